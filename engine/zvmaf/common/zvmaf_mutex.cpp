#include "zvmaf/common/zvmaf_mutex.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <system_error>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_lock_guard_impl.h"
#include "zvmaf/common/zvmaf_lock_platform.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_watchdog_thread.h"

namespace zvmaf {

namespace {

using lock_platform::LockOrThrow;

// The caller's platform handle without a library call on every lock and unlock. A forked
// child's only thread keeps the forking thread's handle, so the copy stays right there.
__thread pthread_t cachedSelf = pthread_t();

inline pthread_t Self() {
  if (__builtin_expect(cachedSelf == pthread_t(), 0)) {
    cachedSelf = pthread_self();
  }
  return cachedSelf;
}

}  // namespace

class Mutex::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('MUTX');

  explicit PIMPL(Mutex* self);
  // Runs the shut-down of ShutDown when nobody did.
  ~PIMPL();

  // The checks that precede destruction. Run while the owner's handle still points here,
  // since a holder that releases the lock meanwhile calls back through it.
  void ShutDown();

  void Lock();
  bool TryLock(int64_t timeOutMS);
  void UnLock();
  bool IHoldLock();
  int64_t LockHolderTID();
  void ReportLockHolderConfig(int reportMS);
  void ReportLockHolderWatchDogCB();

 private:
  bool IHoldLockActual() const {
    return locked_.load(std::memory_order_acquire) &&
           pthread_equal(lockHolderThread_.load(std::memory_order_relaxed), Self()) != 0;
  }
  void RecordHolder();

  Mutex* self_;
  SharedPointer<WatchDogThread> reportLockHolderWatchDog_;
  pthread_mutex_t mutex_;
  // Guards the watchdog handle. The holder record needs no lock of its own: only the
  // thread holding mutex_ writes it (so mutex_ orders the writes), and a thread reading it
  // can only ever find its own handle there while it really holds the lock. This keeps
  // the record within a few cycles of the bare lock.
  pthread_mutex_t stateMutex_;
  std::atomic<bool> locked_;
  std::atomic<int64_t> lockHolderTID_;
  std::atomic<pthread_t> lockHolderThread_;
  uint32_t magic_;
  bool shutDown_;
};

Mutex::PIMPL::PIMPL(Mutex* self)
    : self_(self),
      reportLockHolderWatchDog_(),
      locked_(false),
      lockHolderTID_(-1),
      lockHolderThread_(),
      magic_(MAGIC),
      shutDown_(false) {
  ZVMAF_ASSERT(self_ != NULL);
  lock_platform::InitMutex(&mutex_);
  lock_platform::InitMutex(&stateMutex_);
}

Mutex::PIMPL::~PIMPL() {
  if (!shutDown_) {
    ShutDown();
  }
  reportLockHolderWatchDog_.reset();
  pthread_mutex_unlock(&mutex_);
  pthread_mutex_destroy(&stateMutex_);
  pthread_mutex_destroy(&mutex_);
}

void Mutex::PIMPL::ShutDown() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!TryLock(0)) {
    ZVMAF_ERROR_PRINTF("Destroying Lock While it is Being Held. FIX ME!\n");
    if (!TryLock(0)) {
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
}

void Mutex::PIMPL::RecordHolder() {
  // Runs with mutex_ just acquired: the previous holder cleared the record before it let go.
  if (locked_.load(std::memory_order_relaxed)) {
    ZVMAF_ASSERT_FAILED("locked_ == false");
  }
  lockHolderTID_.store(Thread::GetThreadID(), std::memory_order_relaxed);
  lockHolderThread_.store(Self(), std::memory_order_relaxed);
  locked_.store(true, std::memory_order_release);
}

void Mutex::PIMPL::Lock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const int rc = pthread_mutex_lock(&mutex_);
  if (rc != 0) {
    throw std::system_error(rc, std::system_category());
  }
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  RecordHolder();
}

bool Mutex::PIMPL::TryLock(int64_t timeOutMS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (timeOutMS < 0) {
    Lock();
    return true;
  }
  if (timeOutMS == 0) {
    if (pthread_mutex_trylock(&mutex_) != 0) {
      return false;
    }
  } else if (lock_platform::TimedLock(&mutex_, lock_platform::MonotonicDeadline(timeOutMS)) != 0) {
    return false;
  }
  RecordHolder();
  return true;
}

void Mutex::PIMPL::UnLock() {
  if (!IHoldLockActual()) {
    ZVMAF_ASSERT_FAILED("IHoldLockActual()");
  }
  lockHolderThread_.store(pthread_t(), std::memory_order_relaxed);
  lockHolderTID_.store(-1, std::memory_order_relaxed);
  locked_.store(false, std::memory_order_release);
  pthread_mutex_unlock(&mutex_);
}

bool Mutex::PIMPL::IHoldLock() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return IHoldLockActual();
}

int64_t Mutex::PIMPL::LockHolderTID() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!locked_.load(std::memory_order_acquire)) {
    return 0;
  }
  const int64_t tid = lockHolderTID_.load(std::memory_order_relaxed);
  // Released between the two reads.
  return tid == -1 ? 0 : tid;
}

void Mutex::PIMPL::ReportLockHolderConfig(int reportMS) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  LockOrThrow(&stateMutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(self_ != NULL);
  // The watchdog is made without stateMutex_ held; of two concurrent first calls, the one
  // that stores first wins and the other's watchdog is dropped.
  while (!reportLockHolderWatchDog_.HasObject()) {
    pthread_mutex_unlock(&stateMutex_);
    SharedPointer<WatchDogThread> reportLockHolderWatchDog;
    WatchDogThread::Create(reportLockHolderWatchDog, [this] { ReportLockHolderWatchDogCB(); },
                           -1);
    ZVMAF_ASSERT(reportLockHolderWatchDog.HasObject());
    LockOrThrow(&stateMutex_);
    if (!reportLockHolderWatchDog_.HasObject()) {
      reportLockHolderWatchDog_.Swap(reportLockHolderWatchDog);
    } else {
      pthread_mutex_unlock(&stateMutex_);
      reportLockHolderWatchDog.reset();
      LockOrThrow(&stateMutex_);
    }
  }
  SharedPointer<WatchDogThread> reportLockHolderWatchDog = reportLockHolderWatchDog_;
  pthread_mutex_unlock(&stateMutex_);
  ZVMAF_ASSERT(reportLockHolderWatchDog.HasObject());
  reportLockHolderWatchDog->SetTimeOut(reportMS < 1 ? -1 : reportMS);
}

void Mutex::PIMPL::ReportLockHolderWatchDogCB() {
  const int64_t tid = lockHolderTID_.load(std::memory_order_relaxed);
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self_));
  char text[96];
  if (tid < 1) {
    std::snprintf(text, sizeof(text), "::zvmaf::Mutex[0x%016" PRIX64 "] UnLocked", address);
  } else {
    std::snprintf(text, sizeof(text), "::zvmaf::Mutex[0x%016" PRIX64 "] Locked by TID=%" PRId64,
                  address, tid);
  }
  ZVMAF_INFO_PRINTF("%s\n", text);
}

// ---------------------------------------------------------------------------------------
// Mutex

const char* Mutex::Exception::what() const noexcept {
  return code_ == 1 ? "Invalid Mutex." : "Lock Exception Occurred.";
}

Mutex::Mutex() : pimpl_(), magic_(MAGIC) {}

Mutex::~Mutex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (pimpl_) {
    pimpl_->ShutDown();
  }
  pimpl_.reset();
}

void Mutex::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  pimpl_ = std::make_shared<PIMPL>(this);
  ZVMAF_ASSERT(pimpl_);
}

bool Mutex::Create(SharedPointer<Mutex>& mutex) {
  Mutex* created = new Mutex();
  created->ConstructorInit();
  mutex.reset(created);
  return mutex.HasObject();
}

void Mutex::Lock() { pimpl_->Lock(); }
bool Mutex::TryLock(int64_t timeOutMS) { return pimpl_->TryLock(timeOutMS); }
void Mutex::UnLock() { pimpl_->UnLock(); }
bool Mutex::IHoldLock() { return pimpl_->IHoldLock(); }
int64_t Mutex::LockHolderTID() { return pimpl_->LockHolderTID(); }
void Mutex::ReportLockHolderConfig(int reportMS) { pimpl_->ReportLockHolderConfig(reportMS); }
void Mutex::ReportLockHolderConfig() { pimpl_->ReportLockHolderConfig(-1); }

// ---------------------------------------------------------------------------------------
// Guards

template class lock_guard::LockGuard<Mutex::GuardTraits>;
template class lock_guard::LockGuardH<Mutex::GuardTraits>;
template class lock_guard::ScopedLock<Mutex::GuardTraits>;
template class lock_guard::ScopedLockH<Mutex::GuardTraits>;
template class lock_guard::ScopedLockK<Mutex::GuardTraits>;

}  // namespace zvmaf
