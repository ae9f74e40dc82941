// Whether a test program is built with the thread checker or the address checker. A test
// whose assertions hold only at the program's own speed (playback at a clip's pace, a
// real-time device) skips itself under the thread checker with its reason; its threads are
// still checked by the tests that run. A bound that only allows for a slower build widens
// under either (ZVMAF_TEST_SANITIZED).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZVMAF_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVMAF_TEST_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZVMAF_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZVMAF_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ZVMAF_TEST_THREAD_SANITIZER) || defined(ZVMAF_TEST_ADDRESS_SANITIZER)
#define ZVMAF_TEST_SANITIZED 1
#endif

// GTEST_SKIP() with the reason under the thread checker, nothing otherwise.
#if defined(ZVMAF_TEST_THREAD_SANITIZER)
#define ZVMAF_SKIP_UNDER_THREAD_SANITIZER(reason) GTEST_SKIP() << "under the thread checker: " << (reason)
#else
#define ZVMAF_SKIP_UNDER_THREAD_SANITIZER(reason) static_cast<void>(0)
#endif
