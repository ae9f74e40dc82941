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

  // The guard used throughout the engine. With a time-out of 0 or more the caller must test
  // IsLocked(); `locked_` tells whether this guard holds the lock.
  class LockGuard : private NonCopyable {
   public:
    explicit LockGuard(Mutex& mutex, bool lockNow = true, int64_t timeOutMS = -1);
    virtual ~LockGuard();

    void Lock();
    bool TryLock(int64_t timeOutMS = 0);
    void UnLock();
    void LockIfUnLocked();
    void UnLockIfLocked();
    bool IsLocked() const { return locked_; }
    int64_t LockHolderTID() const;
    void ReportLockHolderConfig(int reportMS);
    void ReportLockHolderConfig();

   private:
    void ConstructorInit(bool lockNow, int64_t timeOutMS);

    Mutex* mutex_;
    bool locked_;
    uint32_t magic_;
  };

  // A LockGuard that shares ownership of the Mutex it locks.
  class LockGuardH : private LockGuard {
   public:
    explicit LockGuardH(SharedPointer<Mutex> mutex, bool lockNow = true, int64_t timeOutMS = -1);
    ~LockGuardH() override;

    using LockGuard::IsLocked;
    using LockGuard::Lock;
    using LockGuard::LockIfUnLocked;
    using LockGuard::TryLock;
    using LockGuard::UnLock;
    using LockGuard::UnLockIfLocked;

   private:
    static Mutex& Checked(const SharedPointer<Mutex>& mutex);

    SharedPointer<Mutex> mutex_;
    uint32_t magic_;
  };

  // Locks for the whole scope.
  class ScopedLock : private NonCopyable {
   public:
    explicit ScopedLock(Mutex& mutex);
    virtual ~ScopedLock();

   private:
    void ConstructorInit();

    Mutex* mutex_;
    bool locked_;
    uint32_t magic_;
  };

  // Locks for the whole scope and keeps the Mutex alive meanwhile; an empty handle throws.
  class ScopedLockH : private NonCopyable {
   public:
    explicit ScopedLockH(const SharedPointer<Mutex>& mutex);
    virtual ~ScopedLockH();

   private:
    void ConstructorInit();

    SharedPointer<Mutex> mutex_;
    bool locked_;
    uint32_t magic_;
  };

  // For code that may run with the lock already held: locks only when the calling thread
  // does not hold it, and unlocks only what it locked.
  class ScopedLockK : private NonCopyable {
   public:
    explicit ScopedLockK(Mutex& mutex);
    virtual ~ScopedLockK();

   private:
    void ConstructorInit();

    Mutex* mutex_;
    bool locked_;
    uint32_t magic_;
  };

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

}  // namespace zvmaf
