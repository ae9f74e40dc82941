// zvmaf::ConditionalVariable: a lock and a condition in one object. A thread locks it, waits
// on it (giving the lock up while it sleeps) and signals or broadcasts it while holding the
// lock. Every hand-off between engine threads (sample queues, thread start and stop, the
// watchdog) stands on it, nearly always through LockGuard and a loop that re-checks its own
// condition after each (timed) wait: waits may wake spuriously.
//
// It remembers which thread holds it, so an unlock, wait or signal by any other thread stops
// the process at the faulty call instead of corrupting someone else's critical section, and
// it counts the threads currently waiting.
#pragma once

#include <cstdint>
#include <exception>

#include "zvmaf/common/zvmaf_lock_guard.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class ConditionalVariable : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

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
  // The guard used throughout the engine. `locked_` says whether this guard holds the lock,
  // which is what its Wait/Signal operations insist on. Its RAIIEnforce leaves the guard
  // locked ('LLOK') or unlocked ('ULOK') at the end of a scope, whatever path the scope is
  // left by.
  using LockGuard = lock_guard::LockGuard<GuardTraits>;
  // A LockGuard that shares ownership of the ConditionalVariable it locks.
  using LockGuardH = lock_guard::LockGuardH<GuardTraits>;
  // Locks for the whole scope.
  using ScopedLock = lock_guard::ScopedLock<GuardTraits>;
  // Locks for the whole scope and keeps the object alive meanwhile; an empty handle throws.
  using ScopedLockH = lock_guard::ScopedLockH<GuardTraits>;
  // For code that may run with the lock already held: locks only when the calling thread
  // does not hold it, and unlocks only what it locked.
  using ScopedLockK = lock_guard::ScopedLockK<GuardTraits>;

  ConditionalVariable();
  virtual ~ConditionalVariable();

  void ConstructorInit();
  static bool Create(SharedPointer<ConditionalVariable>& cond);

  void Lock();
  // Negative blocks, 0 tries once, positive waits at most that long (a monotonic deadline:
  // a step of the wall clock changes nothing).
  bool TryLock(int64_t timeOutMS = 0);
  void UnLock();
  bool IHoldLock();
  // Read without a lock: a snapshot for diagnostics and shut-down loops.
  int64_t GetWaiterCount() const;

  void Signal();
  void Broadcast();
  void Wait();
  // Does not tell whether it was woken or timed out; callers re-check their condition. The
  // time-out is measured on the monotonic clock.
  void TimedWait(int64_t timeOutMS);
  // The same towards a CLOCK_MONOTONIC deadline in nanoseconds (the steady clock's reading),
  // for waits finer than a millisecond; a deadline passed returns at once.
  void WaitUntilNS(int64_t deadlineNS);

  bool operator==(const ConditionalVariable& other) const { return this == &other; }
  bool operator!=(const ConditionalVariable& other) const { return this != &other; }

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

// What the guards of zvmaf_lock_guard.h need to know of the ConditionalVariable family.
struct ConditionalVariable::GuardTraits {
  using Lockable = ConditionalVariable;
  using Exception = ConditionalVariable::Exception;
  static constexpr uint32_t MAGIC = ConditionalVariable::MAGIC;
  static constexpr bool CONDITION = true;
  static constexpr const char* LOCKING_FAILED = "Excpetion While Locking Conditional Variable.\n";
  static constexpr const char* UNLOCKING_FAILED =
      "Excpetion While Unlocking Conditional Variable.\n";
  static constexpr const char* INVALID_HANDLE = "Invalid Conditional Variable.\n";
  static constexpr const char* EMPTY_HANDLE_ASSERTION = "cond_.HasObject()";
};

// Instantiated once, in zvmaf_conditional_variable.cpp.
extern template class lock_guard::LockGuard<ConditionalVariable::GuardTraits>;
extern template class lock_guard::LockGuardH<ConditionalVariable::GuardTraits>;
extern template class lock_guard::ScopedLock<ConditionalVariable::GuardTraits>;
extern template class lock_guard::ScopedLockH<ConditionalVariable::GuardTraits>;
extern template class lock_guard::ScopedLockK<ConditionalVariable::GuardTraits>;
extern template class lock_guard::RAIIEnforce<ConditionalVariable::GuardTraits>;

}  // namespace zvmaf
