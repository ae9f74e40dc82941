// zvmaf::Mutex: the engine's (non-recursive) mutual-exclusion lock. Besides the lock it keeps
// a record of the holding thread, so any thread can ask whether it holds the lock, an unlock
// by a thread that does not hold it stops the process with a clear message, and an optional
// watchdog can print the holder periodically while hunting a dead-lock.
//
// Classes embed a Mutex by value (running its ConstructorInit in their own constructor) or
// keep one behind a SharedPointer from Create, and hold it for a block through LockGuard.
// The other guards give the same service with other ownership rules.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "zvmaf/common/zvmaf_lock_guard.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class Mutex : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('MUTX');

  class PIMPL;

  class Exception : public std::exception {
   public:
    explicit Exception(int code) : code_(code) {}
    const char* what() const noexcept override;
    int GetCode() const { return code_; }

   private:
    int code_;
  };

  struct GuardTraits;
  // The guard used throughout the engine. With a time-out of 0 or more the caller must test
  // IsLocked(); `locked_` tells whether this guard holds the lock.
  using LockGuard = lock_guard::LockGuard<GuardTraits>;
  // A LockGuard that shares ownership of the Mutex it locks.
  using LockGuardH = lock_guard::LockGuardH<GuardTraits>;
  // Locks for the whole scope.
  using ScopedLock = lock_guard::ScopedLock<GuardTraits>;
  // Locks for the whole scope and keeps the Mutex alive meanwhile; an empty handle throws.
  using ScopedLockH = lock_guard::ScopedLockH<GuardTraits>;
  // For code that may run with the lock already held: locks only when the calling thread
  // does not hold it, and unlocks only what it locked.
  using ScopedLockK = lock_guard::ScopedLockK<GuardTraits>;

  Mutex();
  virtual ~Mutex();

  void ConstructorInit();
  static bool Create(SharedPointer<Mutex>& mutex);

  // Locking twice from the same thread is a bug; ScopedLockK is for code that may.
  void Lock();
  // Negative blocks, 0 tries once, positive waits at most that long (a monotonic deadline:
  // a step of the wall clock changes nothing).
  bool TryLock(int64_t timeOutMS = 0);
  void UnLock();
  bool IHoldLock();
  // The holder's thread id, 0 while unlocked.
  int64_t LockHolderTID();

  // Prints the holder every `reportMS` milliseconds on standard output; below 1 stops it.
  void ReportLockHolderConfig(int reportMS);
  void ReportLockHolderConfig();

 private:
  std::shared_ptr<PIMPL> pimpl_;
  uint32_t magic_;
};

// What the guards of zvmaf_lock_guard.h need to know of the Mutex family.
struct Mutex::GuardTraits {
  using Lockable = Mutex;
  using Exception = Mutex::Exception;
  static constexpr uint32_t MAGIC = Mutex::MAGIC;
  static constexpr bool CONDITION = false;
  static constexpr const char* LOCKING_FAILED = "Excpetion While Locking Mutex.\n";
  static constexpr const char* UNLOCKING_FAILED = "Excpetion While Unlocking Mutex.\n";
  static constexpr const char* INVALID_HANDLE = "Invalid Mutex.\n";
  static constexpr const char* EMPTY_HANDLE_ASSERTION = "mutex_.HasObject()";
};

// Instantiated once, in zvmaf_mutex.cpp.
extern template class lock_guard::LockGuard<Mutex::GuardTraits>;
extern template class lock_guard::LockGuardH<Mutex::GuardTraits>;
extern template class lock_guard::ScopedLock<Mutex::GuardTraits>;
extern template class lock_guard::ScopedLockH<Mutex::GuardTraits>;
extern template class lock_guard::ScopedLockK<Mutex::GuardTraits>;

}  // namespace zvmaf
