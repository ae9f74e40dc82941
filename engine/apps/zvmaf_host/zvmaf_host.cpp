// A small host for the engine library: it loads the shared library the way the plugin does,
// so the library's load-time start-up runs and prints its reports, then unloads it. It also
// prints the file-creation mask the start-up left, which a user's stricter mask must survive.
//
//   zvmaf_host [library] [--raise=<signal number>]
//
// With --raise the host sends itself that signal once the library is loaded, so the
// library's own signal handling (crash dump, pause, end of the process) can be watched.
#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ZVMAF_ENGINE_LIBRARY;
  int raiseSignal = 0;
  if (argc > 2 && std::strncmp(argv[2], "--raise=", 8) == 0) {
    raiseSignal = std::atoi(argv[2] + 8);
  }
  std::printf("zvmaf_host: loading '%s'\n", path);
  std::fflush(stdout);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "zvmaf_host: unable to load '%s': %s\n", path, dlerror());
    return EXIT_FAILURE;
  }
  const mode_t mask = umask(0);
  umask(mask);
  std::printf("zvmaf_host: engine library loaded\n");
  std::printf("zvmaf_host: umask %04o\n", static_cast<unsigned>(mask));
  std::fflush(stdout);
  if (raiseSignal > 0) {
    std::printf("zvmaf_host: raising signal %d\n", raiseSignal);
    std::fflush(stdout);
    std::raise(raiseSignal);
  }
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZVMAF_HOST_KEEPS_LIBRARY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZVMAF_HOST_KEEPS_LIBRARY)
  // Under a sanitizer the library stays mapped until exit: once unloaded, the leak checker
  // no longer sees the library's immortal objects as reachable, and the thread checker's
  // atexit interceptor keeps the library's exit handlers registered past the unload.
  (void)handle;
#else
  dlclose(handle);
#endif
  return EXIT_SUCCESS;
}
