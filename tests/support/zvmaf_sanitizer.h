// Whether a test program is built with the thread checker. A test whose assertions hold only
// at the program's own speed (playback at a clip's pace, a real-time device) skips itself
// there with its reason; its threads are still checked by the tests that run.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define ZVMAF_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVMAF_TEST_THREAD_SANITIZER 1
#endif
#endif

// GTEST_SKIP() with the reason under the thread checker, nothing otherwise.
#if defined(ZVMAF_TEST_THREAD_SANITIZER)
#define ZVMAF_SKIP_UNDER_THREAD_SANITIZER(reason) GTEST_SKIP() << "under the thread checker: " << (reason)
#else
#define ZVMAF_SKIP_UNDER_THREAD_SANITIZER(reason) static_cast<void>(0)
#endif
