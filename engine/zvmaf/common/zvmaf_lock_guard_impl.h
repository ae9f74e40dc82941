// The members of the guard templates of zvmaf_lock_guard.h. Included only by the two lock
// units, which instantiate them for their own GuardTraits.
#pragma once

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_lock_guard.h"

namespace zvmaf {
namespace lock_guard {

// The lock call of a scoped guard's constructor: a failure is reported (naming the
// guard's `function`) and passed on.
template <typename Traits, typename Call>
void LockReportingFailure(const char* function, Call call) {
  try {
    call();
  } catch (...) {
    ZVMAF_ERROR_PRINTF_IN(function, "%s", Traits::LOCKING_FAILED);
    // Rethrown out of the guard's constructor, so the guard never comes to exist and its
    // destructor does not run; no unlock can follow a lock that failed.
    throw;
  }
}

// The unlock in a scoped guard's destructor: a failed unlock leaves the lock in an unknown
// state, which ends the process.
template <typename Traits, typename Lockable>
void UnLockOrAbort(const char* function, Lockable& lockable) {
  // The exception is caught here because one leaving a destructor would end the process without
  // the report naming the guard.
  try {
    lockable.UnLock();
  } catch (...) {
    ZVMAF_ERROR_PRINTF_IN(function, "%s", Traits::UNLOCKING_FAILED);
    ZVMAF_ERROR_PRINTF_IN(function, "ABORTING.\n");
    DebugStackTraceToStdErrAndAbort("ABORTING");
  }
}

// ---- LockGuard
// The family-specific members are also guarded inside: some compilers instantiate
// constrained members in an explicit instantiation all the same.

template <typename Traits>
LockGuard<Traits>::LockGuard(Lockable& lockable, bool lockNow, int64_t timeOutMS)
    : lockable_(&lockable), locked_(false), magic_(MAGIC) {
  // The body runs after all members are set, so locked_ is already false if the lock attempt
  // throws.
  ConstructorInit(lockNow, timeOutMS);
}

// Unlocks only if this guard still holds the lock; a guard that was unlocked early, or whose timed
// attempt failed, leaves the lock alone.
template <typename Traits>
LockGuard<Traits>::~LockGuard() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (locked_) {
    locked_ = false;
    lockable_->UnLock();
  }
}

template <typename Traits>
void LockGuard<Traits>::ConstructorInit(bool lockNow, int64_t timeOutMS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // With lockNow false the guard starts unlocked and timeOutMS is ignored; Lock or TryLock can
  // take the lock later.
  if (lockNow) {
    locked_ = lockable_->TryLock(timeOutMS);
  }
  if constexpr (Traits::CONDITION) {
    // Only a negative time-out must end with the lock held. With 50, for example, a failed attempt
    // passes this test and leaves locked_ false for the caller to see.
    if (lockNow && timeOutMS < 0 && !locked_) {
      ZVMAF_ASSERT_FAILED("locked_ || timeOutMS >= 0");
    }
  }
}

// Not re-entrant through the same guard: it must be unlocked on entry. The flag is set only after
// the lock call returns, so a call that throws leaves the guard unlocked.
template <typename Traits>
void LockGuard<Traits>::Lock() {
  ZVMAF_ASSERT(!locked_);
  lockable_->Lock();
  locked_ = true;
}

template <typename Traits>
bool LockGuard<Traits>::TryLock(int64_t timeOutMS) {
  ZVMAF_ASSERT(!locked_);
  // The result is stored as well as returned, so the destructor unlocks after a success even if
  // the caller ignores the return value.
  locked_ = lockable_->TryLock(timeOutMS);
  return locked_;
}

template <typename Traits>
void LockGuard<Traits>::UnLock() {
  ZVMAF_ASSERT(locked_);
  lockable_->UnLock();
  locked_ = false;
}

// The tolerant form of Lock: a guard that already holds the lock is left as it is instead of
// failing the assertion. RAIIEnforce relies on this, since it cannot know the guard's state at
// scope end.
template <typename Traits>
void LockGuard<Traits>::LockIfUnLocked() {
  if (!locked_) {
    lockable_->Lock();
    locked_ = true;
  }
}

template <typename Traits>
void LockGuard<Traits>::UnLockIfLocked() {
  if (locked_) {
    lockable_->UnLock();
    locked_ = false;
  }
}

template <typename Traits>
int64_t LockGuard<Traits>::LockHolderTID() const requires(!Traits::CONDITION) {
  if constexpr (!Traits::CONDITION) return lockable_->LockHolderTID();
  return 0;
}

template <typename Traits>
void LockGuard<Traits>::ReportLockHolderConfig(int reportMS) requires(!Traits::CONDITION) {
  if constexpr (!Traits::CONDITION) lockable_->ReportLockHolderConfig(reportMS);
}

template <typename Traits>
void LockGuard<Traits>::ReportLockHolderConfig() requires(!Traits::CONDITION) {
  if constexpr (!Traits::CONDITION) lockable_->ReportLockHolderConfig();
}

template <typename Traits>
int64_t LockGuard<Traits>::GetWaiterCount() const requires(Traits::CONDITION) {
  if constexpr (Traits::CONDITION) return lockable_->GetWaiterCount();
  return 0;
}

// locked_ is left true across the wait, so the guard still counts as the holder afterwards and
// will unlock at the end of its scope.
template <typename Traits>
void LockGuard<Traits>::Wait() requires(Traits::CONDITION) {
  ZVMAF_ASSERT(locked_);
  if constexpr (Traits::CONDITION) lockable_->Wait();
}

template <typename Traits>
void LockGuard<Traits>::TimedWait(int64_t timeOutMS) requires(Traits::CONDITION) {
  ZVMAF_ASSERT(locked_);
  if constexpr (Traits::CONDITION) lockable_->TimedWait(timeOutMS);
}

template <typename Traits>
void LockGuard<Traits>::Signal() requires(Traits::CONDITION) {
  ZVMAF_ASSERT(locked_);
  if constexpr (Traits::CONDITION) lockable_->Signal();
}

template <typename Traits>
void LockGuard<Traits>::Broadcast() requires(Traits::CONDITION) {
  ZVMAF_ASSERT(locked_);
  if constexpr (Traits::CONDITION) lockable_->Broadcast();
}

// ---- LockGuardH

template <typename Traits>
typename LockGuardH<Traits>::Lockable& LockGuardH<Traits>::Checked(
    const SharedPointer<Lockable>& lockable) {
  if (!lockable.HasObject()) {
    ZVMAF_ASSERT_FAILED(Traits::EMPTY_HANDLE_ASSERTION);
  }
  return lockable.GetRef();
}

// The base is initialised first and locks through the by-value parameter, which keeps the lock
// alive until it is moved into lockable_. Moving it any earlier would leave Checked with an empty
// handle.
template <typename Traits>
LockGuardH<Traits>::LockGuardH(SharedPointer<Lockable> lockable, bool lockNow, int64_t timeOutMS)
    : LockGuard<Traits>(Checked(lockable), lockNow, timeOutMS),
      lockable_(std::move(lockable)),
      magic_(MAGIC) {}

template <typename Traits>
LockGuardH<Traits>::~LockGuardH() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // The unlock must come before the reset, which may destroy the lock. The base destructor runs
  // after this one and finds locked_ false, so it no longer touches the lock.
  this->UnLockIfLocked();
  lockable_.reset();
}

// ---- ScopedLock

template <typename Traits>
ScopedLock<Traits>::ScopedLock(Lockable& lockable)
    : lockable_(&lockable), locked_(false), magic_(MAGIC) {
  ConstructorInit();
}

template <typename Traits>
void ScopedLock<Traits>::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockReportingFailure<Traits>(__func__, [this] { lockable_->Lock(); });
  // Set only once the lock is held; the destructor unlocks on this flag alone.
  locked_ = true;
}

template <typename Traits>
ScopedLock<Traits>::~ScopedLock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (locked_) {
    locked_ = false;
    UnLockOrAbort<Traits>(__func__, *lockable_);
  }
}

// ---- ScopedLockH

template <typename Traits>
ScopedLockH<Traits>::ScopedLockH(const SharedPointer<Lockable>& lockable)
    : lockable_(lockable), locked_(false), magic_(MAGIC) {
  ConstructorInit();
}

// The handle is tested before any use, so an empty one throws with nothing locked. lockable_ is
// this guard's own copy, which keeps the lock alive even if the caller drops its handle during the
// scope.
template <typename Traits>
void ScopedLockH<Traits>::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!lockable_.HasObject() || lockable_.Get() == nullptr) {
    ZVMAF_ERROR_PRINTF("%s", Traits::INVALID_HANDLE);
    throw typename Traits::Exception(1);
  }
  LockReportingFailure<Traits>(__func__, [this] { lockable_->Lock(); });
  locked_ = true;
}

template <typename Traits>
ScopedLockH<Traits>::~ScopedLockH() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (locked_) {
    locked_ = false;
    UnLockOrAbort<Traits>(__func__, *lockable_);
  }
  // Dropped only after the unlock, since this may be the last reference to the lock.
  lockable_.reset();
}

// ---- ScopedLockK

template <typename Traits>
ScopedLockK<Traits>::ScopedLockK(Lockable& lockable)
    : lockable_(&lockable), locked_(false), magic_(MAGIC) {
  ConstructorInit();
}

template <typename Traits>
void ScopedLockK<Traits>::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockReportingFailure<Traits>(__func__, [this] {
    // If an outer guard on this thread already holds the lock, locked_ stays false and this
    // guard's destructor leaves the lock held for the outer one. Otherwise it locks here and
    // unlocks at its own end.
    if (!lockable_->IHoldLock()) {
      lockable_->Lock();
      locked_ = true;
    }
  });
}

template <typename Traits>
ScopedLockK<Traits>::~ScopedLockK() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (locked_) {
    locked_ = false;
    UnLockOrAbort<Traits>(__func__, *lockable_);
  }
}

// ---- RAIIEnforce

template <typename Traits>
RAIIEnforce<Traits>::RAIIEnforce(LockGuard<Traits>& guard, uint32_t mode)
    : guard_(&guard), mode_(mode), magic_(MAGIC) {
  ConstructorInit();
}

template <typename Traits>
void RAIIEnforce<Traits>::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

template <typename Traits>
RAIIEnforce<Traits>::~RAIIEnforce() {
  switch (mode_) {
    case MODE_LOCKED:
      guard_->LockIfUnLocked();
      break;
    case MODE_UNLOCKED:
      guard_->UnLockIfLocked();
      break;
    case 0:
      break;
    // An unknown mode is only reported, and the guard keeps the state it has.
    default:
      ZVMAF_ERROR_PRINTF("InValid|UnKnown Mode.\n");
      break;
  }
}

}  // namespace lock_guard
}  // namespace zvmaf
