// zvmaf::SpinLock: one process-private POSIX spin lock, for the few places (the signal
// internals) that must not sleep while they wait. It knows no holder and has no guards:
// a thread must not take it twice, and an unlock by another thread goes unnoticed.
#pragma once

#include <cstdint>

#include <pthread.h>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class SpinLock : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SPIN');

  SpinLock();
  virtual ~SpinLock();

  // Initialises the lock and proves that it can be taken and released.
  void ConstructorInit();
  static bool Create(SharedPointer<SpinLock>& spinLock);

  // With `spin`, polls instead of blocking, with one processor pause after every
  // `spinsPerPause` failed attempts (none when `spinsPerPause` <= 0).
  void Lock(bool spin = false, int32_t spinsPerPause = 0);
  bool TryLock();
  void UnLock();

 private:
  pthread_spinlock_t spLockPT;
  uint32_t magic_;
};

}  // namespace zvmaf
