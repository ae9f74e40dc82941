#include "zvmaf/common/zvmaf_conditional_variable.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_lock_guard_impl.h"
#include "zvmaf/common/zvmaf_lock_platform.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {

namespace {

using lock_platform::LockOrThrow;
using lock_platform::MonotonicDeadline;

// A condition variable that waits with any platform mutex: it keeps its own mutex for the
// platform condition and takes it before giving up the caller's lock, so a notification
// sent by the lock's next holder cannot slip between the release and the wait.
class AnyLockCondition : private NonCopyable {
 public:
  AnyLockCondition() {
    lock_platform::InitMutex(&internal_);
    lock_platform::InitMonotonicCondition(&condition_);
  }
  ~AnyLockCondition() {
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&internal_);
  }

  void Wait(pthread_mutex_t* lock) {
    LockOrThrow(&internal_);
    pthread_mutex_unlock(lock);
    pthread_cond_wait(&condition_, &internal_);
    pthread_mutex_unlock(&internal_);
    pthread_mutex_lock(lock);
  }

  void WaitUntil(pthread_mutex_t* lock, const struct timespec& deadline) {
    LockOrThrow(&internal_);
    pthread_mutex_unlock(lock);
    (void)pthread_cond_timedwait(&condition_, &internal_, &deadline);
    pthread_mutex_unlock(&internal_);
    pthread_mutex_lock(lock);
  }

  // Taking the internal mutex waits out a waiter that has given up the caller's lock and is
  // not yet asleep; the notification then follows with it released, so that a waiter woken on
  // another core does not at once block on it again.
  void NotifyOne() {
    LockOrThrow(&internal_);
    pthread_mutex_unlock(&internal_);
    pthread_cond_signal(&condition_);
  }

  void NotifyAll() {
    LockOrThrow(&internal_);
    pthread_mutex_unlock(&internal_);
    pthread_cond_broadcast(&condition_);
  }

 private:
  pthread_mutex_t internal_;
  pthread_cond_t condition_;
};

}  // namespace

class ConditionalVariable::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

  PIMPL();
  // Runs the shut-down of ShutDown when nobody did.
  ~PIMPL();

  // The checks and the release of waiting threads that precede destruction. Run while the
  // owner's handle still points here, since waiters leaving call back through it.
  void ShutDown();

  void Lock();
  bool TryLock();
  bool TryLock(int64_t timeOutMS);
  void UnLock();
  bool IHoldLock();
  int64_t GetWaiterCount() const { return waiterCount_.load(std::memory_order_relaxed); }
  void Signal();
  void Broadcast();
  void Wait();
  void TimedWait(int64_t timeOutMS);
  void WaitUntilNS(int64_t deadlineNS);

 private:
  bool IHoldLockActual() const {
    return locked_ && pthread_equal(lockHolderThread_, pthread_self()) != 0;
  }
  void RecordHolder();
  void ReportAlreadyHeld();
  // The two halves around a wait, reporting as `function` (Wait or TimedWait): giving up the
  // holder record and counting the waiter, then taking both back.
  void EnterWait(const char* function);
  void LeaveWait(const char* function);

  pthread_mutex_t mutex_;
  AnyLockCondition condition_;
  pthread_mutex_t stateMutex_;
  bool locked_;
  pthread_t lockHolderThread_;
  std::atomic<int64_t> waiterCount_;
  uint32_t magic_;
  bool shutDown_;
};

ConditionalVariable::PIMPL::PIMPL()
    : condition_(),
      locked_(false),
      lockHolderThread_(),
      waiterCount_(0),
      magic_(MAGIC),
      shutDown_(false) {
  lock_platform::InitMutex(&mutex_);
  lock_platform::InitMutex(&stateMutex_);
}

ConditionalVariable::PIMPL::~PIMPL() {
  if (!shutDown_) {
    ShutDown();
  }
  pthread_mutex_unlock(&mutex_);
  pthread_mutex_destroy(&stateMutex_);
  pthread_mutex_destroy(&mutex_);
}

void ConditionalVariable::PIMPL::ShutDown() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!TryLock()) {
    ZVMAF_ERROR_PRINTF("Destroying Lock While it is Being Held. Race Condition!\n");
    if (!TryLock()) {
      ZVMAF_ASSERT_FAILED("TryLock()");
    }
  }
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockOrThrow(&stateMutex_);
  if (!IHoldLockActual()) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED("IHoldLockActual()");
  }
  magic_ = 0;
  shutDown_ = true;
  pthread_mutex_unlock(&stateMutex_);

  if (waiterCount_.load() != 0) {
    ZVMAF_ERROR_PRINTF(
        "Destroying ConditionalVariable With Threads Waiting on the Lock.\n"
        "This is certainly an application bug.\n");
    ZVMAF_ERROR_PRINTF("The Waiting Threads May Crash the Application.\n");
  }
  while (waiterCount_.load() != 0) {
    // A waiter takes the lock back and records itself as its holder before it leaves, so
    // the record must be free for it while this thread gives the lock up.
    LockOrThrow(&stateMutex_);
    locked_ = false;
    lockHolderThread_ = pthread_t();
    pthread_mutex_unlock(&stateMutex_);
    try {
      condition_.NotifyAll();
      condition_.WaitUntil(&mutex_, MonotonicDeadline(100));
    } catch (...) {
      ZVMAF_ERROR_PRINTF("Exception Occurred.\n");
    }
    LockOrThrow(&stateMutex_);
    lockHolderThread_ = pthread_self();
    locked_ = true;
    pthread_mutex_unlock(&stateMutex_);
  }
}

void ConditionalVariable::PIMPL::EnterWait(const char* function) {
  LockOrThrow(&stateMutex_);
  if (!IHoldLockActual()) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED_IN(function, "IHoldLockActual()");
  }
  lockHolderThread_ = pthread_t();
  locked_ = false;
  if (waiterCount_.fetch_add(1) + 1 <= 0) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED_IN(function, "waiterCount_ > 0");
  }
  pthread_mutex_unlock(&stateMutex_);
}

// Back from the wait with the lock: the record must be taken again whatever it costs, or
// the caller would hold a lock the object believes free.
void ConditionalVariable::PIMPL::LeaveWait(const char* function) {
  for (unsigned retryCounter = 0;; ++retryCounter) {
    const int rc = pthread_mutex_lock(&stateMutex_);
    if (rc == 0) {
      break;
    }
    ZVMAF_ERROR_PRINTF_IN(function, "\nException Retry Counter: %u\nException Occurred: %s\n",
                          retryCounter, std::strerror(rc));
    if ((retryCounter + 1) % 10 == 0) {
      Thread::SleepS(1);
    }
  }
  if (waiterCount_.load() <= 0) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED_IN(function, "waiterCount_ > 0");
  }
  waiterCount_.fetch_sub(1);
  if (locked_) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED_IN(function, "locked_ == false");
  }
  lockHolderThread_ = pthread_self();
  locked_ = true;
  pthread_mutex_unlock(&stateMutex_);
}

void ConditionalVariable::PIMPL::RecordHolder() {
  LockOrThrow(&stateMutex_);
  if (locked_) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED("locked_ == false");
  }
  lockHolderThread_ = pthread_self();
  locked_ = true;
  pthread_mutex_unlock(&stateMutex_);
}

void ConditionalVariable::PIMPL::ReportAlreadyHeld() {
  LockOrThrow(&stateMutex_);
  const bool held = IHoldLockActual();
  pthread_mutex_unlock(&stateMutex_);
  if (held) {
    ZVMAF_ERROR_PRINTF("Thread Already Holds this Lock.\n");
  }
}

void ConditionalVariable::PIMPL::Lock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockOrThrow(&stateMutex_);
  if (IHoldLockActual()) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED("!IHoldLock()");
  }
  pthread_mutex_unlock(&stateMutex_);
  LockOrThrow(&mutex_);
  RecordHolder();
}

bool ConditionalVariable::PIMPL::TryLock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ReportAlreadyHeld();
  if (pthread_mutex_trylock(&mutex_) != 0) {
    return false;
  }
  RecordHolder();
  return true;
}

bool ConditionalVariable::PIMPL::TryLock(int64_t timeOutMS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ReportAlreadyHeld();
  if (timeOutMS < 0) {
    Lock();
    return true;
  }
  if (timeOutMS == 0) {
    return TryLock();
  }
  if (lock_platform::TimedLock(&mutex_, MonotonicDeadline(timeOutMS)) != 0) {
    return false;
  }
  RecordHolder();
  return true;
}

void ConditionalVariable::PIMPL::UnLock() {
  LockOrThrow(&stateMutex_);
  if (!IHoldLockActual()) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED("IHoldLockActual()");
  }
  lockHolderThread_ = pthread_t();
  locked_ = false;
  pthread_mutex_unlock(&stateMutex_);
  pthread_mutex_unlock(&mutex_);
}

bool ConditionalVariable::PIMPL::IHoldLock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockOrThrow(&stateMutex_);
  const bool held = IHoldLockActual();
  pthread_mutex_unlock(&stateMutex_);
  return held;
}

void ConditionalVariable::PIMPL::Signal() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockOrThrow(&stateMutex_);
  if (!IHoldLockActual()) {
    pthread_mutex_unlock(&stateMutex_);
    ZVMAF_ASSERT_FAILED("IHoldLock()");
  }
  pthread_mutex_unlock(&stateMutex_);
  condition_.NotifyOne();
}

void ConditionalVariable::PIMPL::Broadcast() {
  if (!IHoldLock()) {
    ZVMAF_ASSERT_FAILED("IHoldLock()");
  }
  condition_.NotifyAll();
}

void ConditionalVariable::PIMPL::Wait() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  EnterWait(__func__);
  try {
    condition_.Wait(&mutex_);
  } catch (const std::exception& e) {
    ZVMAF_ERROR_PRINTF("Exception Occurred: %s\n", e.what());
  } catch (...) {
    ZVMAF_ERROR_PRINTF("Exception Occurred.\n");
  }
  LeaveWait(__func__);
}

void ConditionalVariable::PIMPL::TimedWait(int64_t timeOutMS) {
  if (timeOutMS < 0) {
    Wait();
    return;
  }
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  EnterWait(__func__);
  try {
    condition_.WaitUntil(&mutex_, MonotonicDeadline(timeOutMS));
  } catch (...) {
    ZVMAF_ERROR_PRINTF("Exception Occurred.\n");
  }
  LeaveWait(__func__);
}

void ConditionalVariable::PIMPL::WaitUntilNS(int64_t deadlineNS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  EnterWait(__func__);
  try {
    condition_.WaitUntil(&mutex_, lock_platform::MonotonicDeadlineAtNS(deadlineNS));
  } catch (...) {
    ZVMAF_ERROR_PRINTF("Exception Occurred.\n");
  }
  LeaveWait(__func__);
}

// ---------------------------------------------------------------------------------------
// ConditionalVariable

const char* ConditionalVariable::Exception::what() const noexcept {
  return code_ == 1 ? "Invalid Conditional Variable." : "Lock Exception Occurred.";
}

ConditionalVariable::ConditionalVariable() : pimpl_(), magic_(MAGIC) {}

ConditionalVariable::~ConditionalVariable() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (pimpl_.HasObject()) {
    pimpl_->ShutDown();
  }
  pimpl_.reset();
}

void ConditionalVariable::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_.reset(new PIMPL());
  ZVMAF_ASSERT(pimpl_.HasObject());
}

bool ConditionalVariable::Create(SharedPointer<ConditionalVariable>& cond) {
  ConditionalVariable* created = new ConditionalVariable();
  created->ConstructorInit();
  cond.reset(created);
  return cond.HasObject();
}

void ConditionalVariable::Lock() { pimpl_->Lock(); }
bool ConditionalVariable::TryLock(int64_t timeOutMS) { return pimpl_->TryLock(timeOutMS); }
void ConditionalVariable::UnLock() { pimpl_->UnLock(); }
bool ConditionalVariable::IHoldLock() { return pimpl_->IHoldLock(); }
int64_t ConditionalVariable::GetWaiterCount() const { return pimpl_->GetWaiterCount(); }
void ConditionalVariable::Signal() { pimpl_->Signal(); }
void ConditionalVariable::Broadcast() { pimpl_->Broadcast(); }
void ConditionalVariable::Wait() { pimpl_->Wait(); }
void ConditionalVariable::TimedWait(int64_t timeOutMS) { pimpl_->TimedWait(timeOutMS); }

void ConditionalVariable::WaitUntilNS(int64_t deadlineNS) { pimpl_->WaitUntilNS(deadlineNS); }

// ---------------------------------------------------------------------------------------
// Guards

template class lock_guard::LockGuard<ConditionalVariable::GuardTraits>;
template class lock_guard::LockGuardH<ConditionalVariable::GuardTraits>;
template class lock_guard::ScopedLock<ConditionalVariable::GuardTraits>;
template class lock_guard::ScopedLockH<ConditionalVariable::GuardTraits>;
template class lock_guard::ScopedLockK<ConditionalVariable::GuardTraits>;
template class lock_guard::RAIIEnforce<ConditionalVariable::GuardTraits>;

}  // namespace zvmaf
