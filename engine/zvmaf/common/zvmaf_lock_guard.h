// The guard classes of zvmaf::Mutex and zvmaf::ConditionalVariable, written once. Each lock
// names them as its own (Mutex::LockGuard, ConditionalVariable::ScopedLockH, ...) through
// aliases over these templates; what differs between the two families (magic value, report
// texts, exception, the condition operations) comes from the lock's GuardTraits:
//
//   using Lockable   the lock (Lock, TryLock, UnLock, IHoldLock, ...)
//   using Exception  thrown by ScopedLockH for an empty handle, with code 1
//   MAGIC            the guards' magic value
//   CONDITION        true for the condition variable: its guards also wait and signal,
//                    insist on holding the lock when made to block, and have RAIIEnforce
//   LOCKING_FAILED, UNLOCKING_FAILED, INVALID_HANDLE, EMPTY_HANDLE_ASSERTION  the texts
//
// The members are defined in zvmaf_lock_guard_impl.h and instantiated once, in each lock's
// unit.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace lock_guard {

template <typename Traits>
class RAIIEnforce;

// `locked_` tells whether this guard holds the lock, which is what its operations insist on.
// With a time-out of 0 or more the caller tests IsLocked().
template <typename Traits>
class LockGuard : private NonCopyable {
 public:
  using Lockable = typename Traits::Lockable;
  static constexpr uint32_t MAGIC = Traits::MAGIC;
  // Leaves a condition variable's guard locked or unlocked at the end of a scope.
  using RAIIEnforce = std::conditional_t<Traits::CONDITION, lock_guard::RAIIEnforce<Traits>, void>;

  explicit LockGuard(Lockable& lockable, bool lockNow = true, int64_t timeOutMS = -1);
  virtual ~LockGuard();

  void Lock();
  bool TryLock(int64_t timeOutMS = 0);
  void UnLock();
  void LockIfUnLocked();
  void UnLockIfLocked();
  bool IsLocked() const { return locked_; }

  // Mutex guards.
  int64_t LockHolderTID() const requires(!Traits::CONDITION);
  void ReportLockHolderConfig(int reportMS) requires(!Traits::CONDITION);
  void ReportLockHolderConfig() requires(!Traits::CONDITION);

  // Condition-variable guards; each insists that this guard holds the lock.
  int64_t GetWaiterCount() const requires(Traits::CONDITION);
  void Wait() requires(Traits::CONDITION);
  void TimedWait(int64_t timeOutMS) requires(Traits::CONDITION);
  void Signal() requires(Traits::CONDITION);
  void Broadcast() requires(Traits::CONDITION);

 private:
  void ConstructorInit(bool lockNow, int64_t timeOutMS);

  Lockable* lockable_;
  bool locked_;
  uint32_t magic_;
};

// A LockGuard that shares ownership of the lock it holds.
template <typename Traits>
class LockGuardH : public LockGuard<Traits> {
 public:
  using Lockable = typename Traits::Lockable;
  static constexpr uint32_t MAGIC = Traits::MAGIC;

  explicit LockGuardH(SharedPointer<Lockable> lockable, bool lockNow = true,
                      int64_t timeOutMS = -1);
  ~LockGuardH() override;

 private:
  static Lockable& Checked(const SharedPointer<Lockable>& lockable);

  SharedPointer<Lockable> lockable_;
  uint32_t magic_;
};

// Locks for the whole scope.
template <typename Traits>
class ScopedLock : private NonCopyable {
 public:
  using Lockable = typename Traits::Lockable;
  static constexpr uint32_t MAGIC = Traits::MAGIC;

  explicit ScopedLock(Lockable& lockable);
  virtual ~ScopedLock();

 private:
  void ConstructorInit();

  Lockable* lockable_;
  bool locked_;
  uint32_t magic_;
};

// Locks for the whole scope and keeps the lock alive meanwhile; an empty handle throws.
template <typename Traits>
class ScopedLockH : private NonCopyable {
 public:
  using Lockable = typename Traits::Lockable;
  static constexpr uint32_t MAGIC = Traits::MAGIC;

  explicit ScopedLockH(const SharedPointer<Lockable>& lockable);
  virtual ~ScopedLockH();

 private:
  void ConstructorInit();

  SharedPointer<Lockable> lockable_;
  bool locked_;
  uint32_t magic_;
};

// For code that may run with the lock already held: locks only when the calling thread
// does not hold it, and unlocks only what it locked.
template <typename Traits>
class ScopedLockK : private NonCopyable {
 public:
  using Lockable = typename Traits::Lockable;
  static constexpr uint32_t MAGIC = Traits::MAGIC;

  explicit ScopedLockK(Lockable& lockable);
  virtual ~ScopedLockK();

 private:
  void ConstructorInit();

  Lockable* lockable_;
  bool locked_;
  uint32_t magic_;
};

// Leaves a guard locked ('LLOK') or unlocked ('ULOK') at the end of a scope, whatever path the
// scope is left by; 0 does nothing.
template <typename Traits>
class RAIIEnforce {
 public:
  static constexpr uint32_t MAGIC = Traits::MAGIC;
  static constexpr uint32_t MODE_LOCKED = ZVMAF_MAGIC('LLOK');
  static constexpr uint32_t MODE_UNLOCKED = ZVMAF_MAGIC('ULOK');

  RAIIEnforce(LockGuard<Traits>& guard, uint32_t mode);
  virtual ~RAIIEnforce();
  RAIIEnforce(const RAIIEnforce&) = delete;
  RAIIEnforce& operator=(const RAIIEnforce&) = delete;

  void SetMode(uint32_t mode) { mode_ = mode; }
  uint32_t GetMode() const { return mode_; }

 private:
  void ConstructorInit();

  LockGuard<Traits>* guard_;
  uint32_t mode_;
  uint32_t magic_;
};

}  // namespace lock_guard
}  // namespace zvmaf
