// The platform calls under zvmaf::Mutex and zvmaf::ConditionalVariable, in one place. Every
// deadline is taken on the monotonic clock: a step of the wall clock (NTP, a user setting
// the time) never stretches or cuts a wait, so "waits at most N ms" holds as stated.
// Internal to the two lock units.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <system_error>

#if defined(__SANITIZE_THREAD__)
#define ZVMAF_LOCK_PLATFORM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZVMAF_LOCK_PLATFORM_TSAN 1
#endif
#endif
#if defined(ZVMAF_LOCK_PLATFORM_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace zvmaf {
namespace lock_platform {

inline void LockOrThrow(pthread_mutex_t* mutex) {
  const int rc = pthread_mutex_lock(mutex);
  if (rc != 0) {
    throw std::system_error(rc, std::system_category());
  }
}

// A mutex that spins a moment before it sleeps, where the C library has that kind. The locks
// of these units are held for a few stores at a time, and a condition's waiter, woken while
// its notifier still holds the lock it notified under, finds it free a moment later: put to
// sleep at once, it would be woken a second time by the release, two switches for one wake.
inline void InitMutex(pthread_mutex_t* mutex) {
#if defined(PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP)
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
#else
  pthread_mutex_init(mutex, nullptr);
#endif
}

// A CLOCK_MONOTONIC time in nanoseconds as the deadline of a timed wait or lock.
inline struct timespec MonotonicDeadlineAtNS(int64_t deadlineNS) {
  if (deadlineNS < 0) deadlineNS = 0;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(deadlineNS / 1000000000);
  ts.tv_nsec = static_cast<long>(deadlineNS % 1000000000);
  return ts;
}

// The absolute CLOCK_MONOTONIC time `timeOutMS` from now.
inline struct timespec MonotonicDeadline(int64_t timeOutMS) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return MonotonicDeadlineAtNS(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec +
                               timeOutMS * 1000000);
}

// One acquisition of `mutex` that gives up at `deadline` (CLOCK_MONOTONIC); 0 once held.
inline int TimedLock(pthread_mutex_t* mutex, const struct timespec& deadline) {
#if defined(ZVMAF_LOCK_PLATFORM_TSAN)
  // The thread checker does not intercept this call; it is told about the lock instead.
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const int rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (rc != 0 ? __tsan_mutex_try_lock_failed : 0),
                         0);
  return rc;
#else
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

// A condition variable whose timed waits measure against CLOCK_MONOTONIC.
inline void InitMonotonicCondition(pthread_cond_t* condition) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(condition, &attributes);
  pthread_condattr_destroy(&attributes);
}

}  // namespace lock_platform
}  // namespace zvmaf
