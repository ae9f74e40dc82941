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

  // The guard used throughout the engine. `locked_` says whether this guard holds the lock,
  // which is what its Wait/Signal operations insist on.
  class LockGuard : private NonCopyable {
   public:
    explicit LockGuard(ConditionalVariable& cond, bool lockNow = true, int64_t timeOutMS = -1);
    virtual ~LockGuard();

    void Lock();
    bool TryLock(int64_t timeOutMS = 0);
    void UnLock();
    void LockIfUnLocked();
    void UnLockIfLocked();
    bool IsLocked() const { return locked_; }
    int64_t GetWaiterCount() const;

    void Wait();
    void TimedWait(int64_t timeOutMS);
    void Signal();
    void Broadcast();

    // Leaves the guard locked ('LLOK') or unlocked ('ULOK') at the end of a scope, whatever
    // path the scope is left by.
    class RAIIEnforce {
     public:
      static constexpr uint32_t MODE_LOCKED = ZVMAF_MAGIC('LLOK');
      static constexpr uint32_t MODE_UNLOCKED = ZVMAF_MAGIC('ULOK');

      RAIIEnforce(LockGuard& guard, uint32_t mode);
      virtual ~RAIIEnforce();
      RAIIEnforce(const RAIIEnforce&) = delete;
      RAIIEnforce& operator=(const RAIIEnforce&) = delete;

      void SetMode(uint32_t mode) { mode_ = mode; }
      uint32_t GetMode() const { return mode_; }

     private:
      void ConstructorInit();

      LockGuard* guard_;
      uint32_t mode_;
      uint32_t magic_;
    };

   private:
    void ConstructorInit(bool lockNow, int64_t timeOutMS);

    ConditionalVariable* cond_;
    bool locked_;
    uint32_t magic_;
  };

  // A LockGuard that shares ownership of the ConditionalVariable it locks.
  class LockGuardH : public LockGuard {
   public:
    explicit LockGuardH(SharedPointer<ConditionalVariable> cond, bool lockNow = true,
                        int64_t timeOutMS = -1);
    ~LockGuardH() override;

   private:
    static ConditionalVariable& Checked(const SharedPointer<ConditionalVariable>& cond);

    SharedPointer<ConditionalVariable> cond_;
    uint32_t magic_;
  };

  // Locks for the whole scope.
  class ScopedLock : private NonCopyable {
   public:
    explicit ScopedLock(ConditionalVariable& cond);
    virtual ~ScopedLock();

   private:
    void ConstructorInit();

    ConditionalVariable* cond_;
    bool locked_;
    uint32_t magic_;
  };

  // Locks for the whole scope and keeps the object alive meanwhile; an empty handle throws.
  class ScopedLockH : private NonCopyable {
   public:
    explicit ScopedLockH(const SharedPointer<ConditionalVariable>& cond);
    virtual ~ScopedLockH();

   private:
    void ConstructorInit();

    SharedPointer<ConditionalVariable> cond_;
    bool locked_;
    uint32_t magic_;
  };

  // For code that may run with the lock already held: locks only when the calling thread
  // does not hold it, and unlocks only what it locked.
  class ScopedLockK : private NonCopyable {
   public:
    explicit ScopedLockK(ConditionalVariable& cond);
    virtual ~ScopedLockK();

   private:
    void ConstructorInit();

    ConditionalVariable* cond_;
    bool locked_;
    uint32_t magic_;
  };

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

  bool operator==(const ConditionalVariable& other) const { return this == &other; }
  bool operator!=(const ConditionalVariable& other) const { return this != &other; }

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
