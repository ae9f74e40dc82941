// Allocation-failure tests ask for more memory than any machine has and expect a null result,
// as without a sanitizer, instead of the end of the test. The sanitizer runtime is a shared
// library that reads these hooks before main, so they must be visible to it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
