// Allocation-failure tests ask for more memory than any machine has and expect a null result,
// as without a sanitizer, instead of the end of the test. The sanitizer runtime is a shared
// library that reads these hooks before main, so they must be visible to it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

#if defined(__SANITIZE_THREAD__)
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

// Under the thread checker a temporary file is opened with open(), which the checker sees, in
// place of the C library's mkstemp(), which opens it where the checker does not look
// (GoogleTest's output capture makes its file so). libuv closes its descriptors with a raw
// system call that the checker does not see either: a number that the socket sessions' loop
// last registered with epoll, closed and then given out again by mkstemp() would look like a
// race between the loop's last use of it and the test's first. open() tells the checker that
// the number is a new file.
extern "C" __attribute__((visibility("default"))) int mkstemp(char* pattern) {
  static std::atomic<uint64_t> counter{0};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t length = strlen(pattern);
  if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    uint64_t value = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                     (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (size_t i = length - 6; i < length; ++i) {
      pattern[i] = kLetters[value % (sizeof(kLetters) - 1)];
      value /= sizeof(kLetters) - 1;
    }
    const int fd = open(pattern, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}
#endif
