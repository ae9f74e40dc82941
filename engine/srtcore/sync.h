// The SRT library's synchronisation primitives over the system's pthreads: a mutex with its
// scoped, unlockable guard, a condition whose timed waits go through the clock's source, an
// event (a mutex and a condition in one), the send worker's sleep timer and a reader/writer
// lock.
#pragma once

#include <pthread.h>

#include <atomic>

#include "srtcore/clock.h"

namespace srt {

class Mutex {
 public:
  // Throws CUDTException (3, 2, 0) when the system cannot create it.
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  int Lock();  // the system's result, 0 when locked
  int Unlock();
  bool TryLock();
  pthread_mutex_t* Native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Locks its mutex for a scope and may give it up and take it again inside it.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& mutex);
  ~MutexGuard();
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

  // Only after Unlock; otherwise throws CUDTException (3, 1, 0).
  void Lock();
  // Only while held; otherwise throws CUDTException (3, 1, 0).
  void Unlock();
  Mutex& mutex() { return mutex_; }
  bool IsHeld() const { return lockResult_ == 0; }

 private:
  Mutex& mutex_;
  int lockResult_;  // 0 held, -1 released, else the failed lock's error
};

class Condition {
 public:
  // Ready for use: timed waits measure on the monotonic clock.
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Init after Destroy makes the condition usable again; both may be called once too often.
  // Throws std::runtime_error("pthread_cond_init monotonic failed") when the system refuses.
  void Init();
  void Destroy();

  void Wait(MutexGuard& guard);
  // True when woken (or spuriously), false when the time passed.
  bool WaitFor(MutexGuard& guard, Duration d);
  // False at once when the time has already come.
  bool WaitUntil(MutexGuard& guard, TimePoint t);
  void NotifyOne();
  void NotifyAll();

  pthread_cond_t* Native() { return &cond_; }

 private:
  pthread_cond_t cond_;
  bool initialised_ = false;
};

// A mutex and a condition.
class SyncEvent {
 public:
  Mutex& mutex() { return mutex_; }
  Condition& condition() { return cond_; }

  bool LockWaitUntil(TimePoint t);
  bool LockWaitFor(Duration d);
  void LockWait();
  bool WaitFor(MutexGuard& guard, Duration d) { return cond_.WaitFor(guard, d); }
  void Wait(MutexGuard& guard) { cond_.Wait(guard); }
  void NotifyOne() { cond_.NotifyOne(); }
  void NotifyAll() { cond_.NotifyAll(); }

 private:
  Mutex mutex_;
  Condition cond_;
};

// Sleeps until a time that an Interrupt may bring forward to now; the send worker sleeps on
// one towards its earliest scheduled packet.
class SleepTimer {
 public:
  // Returns once the clock has reached `t` or an Interrupt came; always true.
  bool SleepUntil(TimePoint t);
  // Ends a SleepUntil at its next check.
  void Interrupt();
  // Wakes one sleeper, which checks its time and sleeps on.
  void Tick();

 private:
  Mutex mutex_;
  Condition cond_;
  TimePoint scheduled_;
};

// A reader/writer lock: a writer waits for the readers present to leave and keeps new ones out.
// It is the system's reader/writer lock, so that the thread checker sees its holders and the
// order in which it is taken with the library's other locks.
class SharedMutex {
 public:
  // Throws CUDTException (3, 2, 0) when the system cannot create it.
  SharedMutex();
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  // LockExclusive and LockShared throw CUDTException (3, 1, 0) where the system refuses the
  // lock (to a thread that holds it exclusively already), instead of waiting for ever.
  void LockExclusive();
  bool TryLockExclusive();
  // Does nothing unless held exclusively.
  void UnlockExclusive();
  void LockShared();
  bool TryLockShared();
  // Does nothing while no reader holds it: the count never falls below 0.
  void UnlockShared();
  int ReaderCount();

 private:
  pthread_rwlock_t lock_;
  std::atomic<int> readerCount_{0};
  std::atomic<bool> exclusive_{false};
};

class ExclusiveLock {
 public:
  explicit ExclusiveLock(SharedMutex& m) : m_(m) { m_.LockExclusive(); }
  ~ExclusiveLock() { m_.UnlockExclusive(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SharedMutex& m_;
};

class SharedLock {
 public:
  explicit SharedLock(SharedMutex& m) : m_(m) { m_.LockShared(); }
  ~SharedLock() { m_.UnlockShared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SharedMutex& m_;
};

}  // namespace srt
