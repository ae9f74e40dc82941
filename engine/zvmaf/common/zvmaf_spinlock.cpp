/*
 * Wraps a POSIX spin lock that is brought up in two stages: the constructor stamps a magic number,
 * then ConstructorInit sets up the pthread lock and takes and releases it once as a self-test.
 * Create runs both stages and hands the object to a shared pointer. A busy lock is an ordinary
 * outcome of an attempt, while any other trylock error goes to the abort path.
 */
#include "zvmaf/common/zvmaf_spinlock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {

namespace {

// A try-lock result that is neither success nor "held" means the lock is broken; nothing
// sensible can follow.
#define ZVMAF_SPIN_TRYLOCK_FAILED_(rc)                                    \
  do {                                                                    \
    ZVMAF_ERROR_PRINTF("UnExpected pthread_spin_trylock() Result.\n");    \
    std::fprintf(stderr, "%s\n", std::strerror(rc));                      \
    std::fflush(stderr);                                                  \
    ZVMAF_ERROR_PRINTF("ABORTING.\n");                                    \
    DebugStackTraceToStdErrAndAbort("ABORTING");                          \
  } while (0)

}  // namespace

// The pthread lock is not set up yet. ConstructorInit must run before the lock is taken and before
// destruction, which passes spLockPT to pthread_spin_destroy.
SpinLock::SpinLock() : spLockPT(), magic_(MAGIC) {}

SpinLock::~SpinLock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  const int rc = pthread_spin_destroy(&spLockPT);
  if (rc != 0) {
    ZVMAF_ERROR_PRINTF("Destorying SpinLock.\n");
    std::fprintf(stderr, "%s\n", std::strerror(rc));
    std::fflush(stderr);
  }
}

void SpinLock::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const int initialised = pthread_spin_init(&spLockPT, PTHREAD_PROCESS_PRIVATE);
  ZVMAF_ASSERT_TEXT(0 == initialised, "0 == pthread_spin_init(&spLockPT, PTHREAD_PROCESS_PRIVATE)");
  if (!TryLock()) {
    ZVMAF_ASSERT_FAILED("TryLock()");
  }
  UnLock();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

bool SpinLock::Create(SharedPointer<SpinLock>& spinLock) {
  SpinLock* created = new SpinLock();
  created->ConstructorInit();
  spinLock.reset(created);
  return spinLock.HasObject();
}

// False means the lock is held, possibly by the calling thread itself, since no holder is
// recorded.
bool SpinLock::TryLock() {
  const int rc = pthread_spin_trylock(&spLockPT);
  if (rc == 0) {
    return true;
  }
  if (rc == EBUSY) {
    return false;
  }
  ZVMAF_SPIN_TRYLOCK_FAILED_(rc);
}

void SpinLock::Lock(bool spin, int32_t spinsPerPause) {
  if (!spin) {
    const int locked = pthread_spin_lock(&spLockPT);
    ZVMAF_ASSERT_TEXT(0 == locked, "0 == pthread_spin_lock(&spLockPT)");
    return;
  }
  int32_t failures = 0;
  for (;;) {
    const int rc = pthread_spin_trylock(&spLockPT);
    if (rc == 0) {
      return;
    }
    if (rc != EBUSY) {
      ZVMAF_SPIN_TRYLOCK_FAILED_(rc);
    }
    // Counts failures since the last pause: with spinsPerPause 3, the pause follows attempts 3, 6,
    // 9 and so on. Testing spinsPerPause first keeps the counter at 0 when pauses are off, so it
    // can't overflow in a long wait.
    if (spinsPerPause > 0 && ++failures >= spinsPerPause) {
      Thread::CPUPause();
      failures = 0;
    }
  }
}

void SpinLock::UnLock() {
  const int unlocked = pthread_spin_unlock(&spLockPT);
  ZVMAF_ASSERT_TEXT(0 == unlocked, "0 == pthread_spin_unlock(&spLockPT)");
}

}  // namespace zvmaf
