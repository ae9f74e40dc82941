// A "data/app.so" that must never be loaded: the tests start the program from the folder that
// holds it. Loaded, it leaves a marker file at once.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void LeaveMarker() {
  if (const char* marker = std::getenv("LUMENAR_TEST_FOREIGN_MARKER")) {
    if (FILE* file = std::fopen(marker, "w")) std::fclose(file);
  }
}

extern "C" __attribute__((visibility("default"))) int GlintAppMain(void*) { return 0; }
