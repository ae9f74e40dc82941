/*
 * Builds blocking, waking and locking on pthreads, with failed setup reported as exceptions. Timed
 * waits are handed to the clock's TimeSource, and each notification signals the pthread condition
 * before telling an installed source. Waiters must hold the guard of the mutex that protects the
 * state they wait for. The reader/writer lock keeps its own reader count and writer flag beside
 * the system lock, and these decide whether an unlock is passed on.
 */
#include "srtcore/sync.h"

#include <time.h>

#include <cerrno>
#include <stdexcept>

#include "srtcore/common.h"

namespace srt {

Mutex::Mutex() {
  if (::pthread_mutex_init(&mutex_, nullptr) != 0) throw CUDTException(3, 2, 0);
}

Mutex::~Mutex() { ::pthread_mutex_destroy(&mutex_); }

int Mutex::Lock() { return ::pthread_mutex_lock(&mutex_); }

int Mutex::Unlock() { return ::pthread_mutex_unlock(&mutex_); }

bool Mutex::TryLock() { return ::pthread_mutex_trylock(&mutex_) == 0; }

MutexGuard::MutexGuard(Mutex& mutex) : mutex_(mutex), lockResult_(mutex.Lock()) {}

MutexGuard::~MutexGuard() {
  // A guard whose lock failed, or that already gave the mutex up, must not unlock it here.
  if (lockResult_ == 0) mutex_.Unlock();
}

void MutexGuard::Lock() {
  // Only -1, left by Unlock, allows locking again; a guard whose earlier lock failed holds a
  // positive error and throws too.
  if (lockResult_ != -1) throw CUDTException(3, 1, 0);
  lockResult_ = mutex_.Lock();
}

void MutexGuard::Unlock() {
  if (lockResult_ != 0) throw CUDTException(3, 1, 0);
  mutex_.Unlock();
  lockResult_ = -1;
}

Condition::Condition() { Init(); }

Condition::~Condition() { Destroy(); }

void Condition::Init() {
  if (initialised_) return;
  pthread_condattr_t attr;
  bool ok = ::pthread_condattr_init(&attr) == 0;
  // Deadlines on the monotonic clock are not shifted when the system's wall time is changed.
  ok = ok && ::pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0;
  ok = ok && ::pthread_cond_init(&cond_, &attr) == 0;
  ::pthread_condattr_destroy(&attr);
  if (!ok) throw std::runtime_error("pthread_cond_init monotonic failed");
  initialised_ = true;
}

void Condition::Destroy() {
  if (!initialised_) return;
  ::pthread_cond_destroy(&cond_);
  initialised_ = false;
}

void Condition::Wait(MutexGuard& guard) { ::pthread_cond_wait(&cond_, guard.mutex().Native()); }

bool Condition::WaitFor(MutexGuard& guard, Duration d) {
  // The duration becomes a fixed deadline on entry.
  return Clock::Source().WaitUntil(*this, guard, Clock::Now() + d);
}

bool Condition::WaitUntil(MutexGuard& guard, TimePoint t) {
  if (Clock::Now() >= t) return false;
  return Clock::Source().WaitUntil(*this, guard, t);
}

void Condition::NotifyOne() {
  ::pthread_cond_signal(&cond_);
  if (TimeSource* source = Clock::InstalledSource()) source->Notified(*this);
}

void Condition::NotifyAll() {
  ::pthread_cond_broadcast(&cond_);
  if (TimeSource* source = Clock::InstalledSource()) source->Notified(*this);
}

bool SyncEvent::LockWaitUntil(TimePoint t) {
  MutexGuard guard(mutex_);
  return cond_.WaitUntil(guard, t);
}

bool SyncEvent::LockWaitFor(Duration d) {
  MutexGuard guard(mutex_);
  return cond_.WaitFor(guard, d);
}

void SyncEvent::LockWait() {
  MutexGuard guard(mutex_);
  cond_.Wait(guard);
}

bool SleepTimer::SleepUntil(TimePoint t) {
  MutexGuard guard(mutex_);
  scheduled_ = t;
  while (Clock::Now() < scheduled_) cond_.WaitUntil(guard, scheduled_);
  return true;
}

void SleepTimer::Interrupt() {
  MutexGuard guard(mutex_);
  // Moving the deadline to now, under the mutex, is what ends the sleeper's loop; a bare
  // notification, as in Tick, only makes it check and sleep on. An Interrupt with nobody asleep is
  // not remembered, as the next SleepUntil overwrites the deadline.
  scheduled_ = Clock::Now();
  cond_.NotifyAll();
}

void SleepTimer::Tick() { cond_.NotifyOne(); }

SharedMutex::SharedMutex() {
  pthread_rwlockattr_t attr;
  bool ok = ::pthread_rwlockattr_init(&attr) == 0;
  // The system's default lets readers in while a writer waits; a worker that keeps reading
  // would then hold a listener's close or a time base's update off for as long as it reads.
  ok = ok && ::pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) == 0;
  ok = ok && ::pthread_rwlock_init(&lock_, &attr) == 0;
  ::pthread_rwlockattr_destroy(&attr);
  if (!ok) throw CUDTException(3, 2, 0);
}

SharedMutex::~SharedMutex() { ::pthread_rwlock_destroy(&lock_); }

void SharedMutex::LockExclusive() {
  if (::pthread_rwlock_wrlock(&lock_) != 0) throw CUDTException(3, 1, 0);
  exclusive_ = true;
}

bool SharedMutex::TryLockExclusive() {
  if (::pthread_rwlock_trywrlock(&lock_) != 0) return false;
  exclusive_ = true;
  return true;
}

void SharedMutex::UnlockExclusive() {
  // The exchange lets one caller through per exclusive hold, and clears the flag before the lock
  // is released, so the next writer's flag is not wiped.
  if (!exclusive_.exchange(false)) return;
  ::pthread_rwlock_unlock(&lock_);
}

void SharedMutex::LockShared() {
  if (::pthread_rwlock_rdlock(&lock_) != 0) throw CUDTException(3, 1, 0);
  ++readerCount_;
}

bool SharedMutex::TryLockShared() {
  if (::pthread_rwlock_tryrdlock(&lock_) != 0) return false;
  ++readerCount_;
  return true;
}

void SharedMutex::UnlockShared() {
  // A failed exchange reloads the count and the check runs again. If two threads unlock at a count
  // of 1, one takes it to 0 and releases the lock, the other sees 0 and returns.
  int readers = readerCount_.load();
  do {
    if (readers <= 0) return;
  } while (!readerCount_.compare_exchange_weak(readers, readers - 1));
  ::pthread_rwlock_unlock(&lock_);
}

int SharedMutex::ReaderCount() { return readerCount_.load(); }

}  // namespace srt
