// The sanitizers' settings for this program, read by their runtimes before main. Qt hands work
// between its own threads under locks the thread checker cannot see, and the system's D-Bus
// and OpenGL libraries keep allocations until the end: what is reported inside them is not
// ours. The settings of the environment still apply on top of these.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 ignore_noninstrumented_modules=1";
}

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:QCoreApplicationPrivate::sendPostedEvents\n"
         "race:QDBusConnectionPrivate\n"
         "race:libdbus-1.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n";
}
