/*
 * Runs a callback on a worker thread whenever a set time passes without a timer restart. The outer
 * object creates its inner state and the worker on first use, and each public setter passes
 * through CheckPIMPL under mutex_ before it touches that state. Inside, threadCond_ guards the
 * timeout, timer, callback and stop flag shared with the worker. Locks are taken in the order
 * mutex_, then threadCond_, and the worker loop itself takes only the second.
 */
#include "zvmaf/common/zvmaf_watchdog_thread.h"

#include <exception>
#include <new>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

class WatchDogThread::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = WatchDogThread::MAGIC;
  // The worker never sleeps longer than this, so changes take effect within it.
  static constexpr int64_t MAX_WAIT_MS = 100;

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(clock),
        threadCond_(),
        threadState_(THREAD_STATE_UNSET),
        thread_(nullptr),
        timer_(clock),
        timeOutMS_(-1),
        wdFunction_(),
        stopNow_(false),
        magic_(MAGIC) {
    threadCond_.ConstructorInit();
  }

  // Asks the worker to stop and waits until it says it has, which includes waiting out a callback
  // in progress. The callback must therefore not destroy its own watchdog: the worker could not
  // reach the stopped state.
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ConditionalVariable::LockGuard guard(threadCond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    if (thread_ != nullptr) {
      while (threadState_ != THREAD_STATE_STOPPED && threadState_ != THREAD_STATE_UNSET) {
        stopNow_ = true;
        guard.Broadcast();
        guard.TimedWait(MAX_WAIT_MS);
      }
      // The worker has left its loop and released threadCond_; the join is prompt.
      delete thread_;
      thread_ = nullptr;
    }
  }

  // May run once per object, as the asserts demand. The lock is held while the thread is created,
  // so the worker cannot announce itself before this side is waiting.
  bool StartThread() {
    ConditionalVariable::LockGuard guard(threadCond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ZVMAF_ASSERT(thread_ == NULL);
    ZVMAF_ASSERT(threadState_ == THREAD_STATE_UNSET);
    threadState_ = THREAD_STATE_STARTING;
    try {
      thread_ = new Thread([this]() { ThreadFunction(); }, "WatchDogThread");
    } catch (const std::exception&) {
      thread_ = nullptr;
    }
    if (thread_ == nullptr) {
      // Nothing runs that could ever leave the starting state.
      threadState_ = THREAD_STATE_UNSET;
      ZVMAF_ERROR_PRINTF("Error Creating WatchDogThread.\n");
      return false;
    }
    // The loop guards against wakeups that come before the worker has changed the state.
    while (threadState_ == THREAD_STATE_STARTING) {
      guard.Wait();
    }
    if (threadState_ == THREAD_STATE_RUNNING) {
      return true;
    }
    ZVMAF_ERROR_PRINTF("ERROR: Starting WatchDogThread.\n");
    return false;
  }

  void SetCallback(const WDFunction& wdFunction) {
    // The copy is made before locking, so the lock covers only a swap.
    WDFunction replaced(wdFunction);
    {
      ConditionalVariable::LockGuard guard(threadCond_);
      wdFunction_.swap(replaced);
    }
    // The previous callback is destroyed here, outside the lock.
  }

  // A negative value disarms, zero fires once and a positive value repeats. The timer restarts so
  // that the new span counts from now, and the broadcast wakes the worker to recompute its wait.
  bool SetTimeOut(int32_t timeOutMS) {
    ConditionalVariable::LockGuard guard(threadCond_);
    timeOutMS_ = timeOutMS;
    timer_.Start();
    guard.Broadcast();
    return threadState_ == THREAD_STATE_RUNNING;
  }

  // No wakeup is needed, since a restart only moves the deadline later. With a timeout of 250 ms,
  // a restart at 200 moves the firing to about 450.
  void RestartTimer() {
    ConditionalVariable::LockGuard guard(threadCond_);
    timer_.Start();
  }

 private:
  static int64_t Shorter(int64_t a, int64_t b) { return a < b ? a : b; }

  // Holds the lock except while waiting or running the callback. A timeout of 250 ms is waited out
  // in slices of 100, 100 and 50.
  void ThreadFunction() {
    ConditionalVariable::LockGuard guard(threadCond_);
    ZVMAF_ASSERT(!stopNow_);
    threadState_ = THREAD_STATE_RUNNING;
    guard.Broadcast();
    timer_.Start();
    while (!stopNow_) {
      int64_t elapsedMS = timer_.GetElapsedTimeMS();
      if (elapsedMS < 0) {
        ZVMAF_ERROR_PRINTF("TimeMonoticity Failure.\n");
        timer_.Start();
        elapsedMS = 0;
      }
      int64_t waitMS = MAX_WAIT_MS;
      if (timeOutMS_ < 0) {
        waitMS = MAX_WAIT_MS;
      } else if (timeOutMS_ > elapsedMS) {
        waitMS = Shorter(timeOutMS_ - elapsedMS, MAX_WAIT_MS);
      } else {
        // Disarmed before the call, so a timeout that the callback sets itself is not overwritten
        // afterwards.
        if (timeOutMS_ == 0) {
          timeOutMS_ = -1;
        }
        if (wdFunction_) {
          // A copy, so the owner may replace the callback while this call runs.
          WDFunction call(wdFunction_);
          guard.UnLock();
          call();
          guard.Lock();
        }
        // Restarting after the call measures the next span from the callback's end. The timeout is
        // read again below because it may have changed while the lock was released.
        timer_.Start();
        waitMS = timeOutMS_ > 0 ? Shorter(timeOutMS_, MAX_WAIT_MS) : MAX_WAIT_MS;
        // A stop requested during the callback was broadcast while nobody waited; without this
        // test the worker would sleep one more slice.
        if (stopNow_) {
          break;
        }
      }
      clock_->TimedWait(threadCond_, waitMS);
    }
    threadState_ = THREAD_STATE_STOPPED;
    guard.Broadcast();
  }

  const SharedPointer<Clock> clock_;
  ConditionalVariable threadCond_;
  int32_t threadState_;
  Thread* thread_;
  Timer timer_;
  int32_t timeOutMS_;
  WDFunction wdFunction_;
  bool stopNow_;
  uint32_t magic_;
};

WatchDogThread::WatchDogThread(const SharedPointer<Clock>& clock)
    : mutex_(), clock_(Clock::OrSteady(clock)), pimpl_(), magic_(MAGIC) {
  mutex_.ConstructorInit();
}

WatchDogThread::~WatchDogThread() {
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

void WatchDogThread::ConstructorInit() {
  Mutex::LockGuard guard(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

// The callback goes in before the timeout. In the other order, a zero timeout could be used up
// while there was still nothing to call.
void WatchDogThread::ConstructorInit(const WDFunction& wdFunction, int32_t timeOutMS) {
  ConstructorInit();
  if (!SetCallback(wdFunction)) {
    ZVMAF_ASSERT_FAILED("SetCallback(wdFunction)");
  }
  if (!SetTimeOut(timeOutMS)) {
    ZVMAF_ASSERT_FAILED("SetTimeOut(timeOutMS)");
  }
}

bool WatchDogThread::Create(SharedPointer<WatchDogThread>& watchDog, const WDFunction& wdFunction,
                            int32_t timeOutMS, const SharedPointer<Clock>& clock) {
  WatchDogThread* created = new WatchDogThread(clock);
  created->ConstructorInit(wdFunction, timeOutMS);
  // The handle is changed only once the new watchdog has its callback and timeout.
  watchDog.reset(created);
  return watchDog.HasObject();
}

// The argument is captured as a plain pointer and not owned, so it must stay valid for as long as
// the callback can run.
bool WatchDogThread::Create(SharedPointer<WatchDogThread>& watchDog, void (*function)(void*),
                            void* arg, int32_t timeOutMS) {
  return Create(watchDog, WDFunction([function, arg]() { function(arg); }), timeOutMS);
}

bool WatchDogThread::Create(SharedPointer<WatchDogThread>& watchDog, void (*function)(),
                            int32_t timeOutMS) {
  return Create(watchDog, WDFunction([function]() { function(); }), timeOutMS);
}

// Callers must hold mutex_, or two of them could each create a worker. A failed start drops the
// state again, so the next call makes a fresh attempt.
bool WatchDogThread::CheckPIMPL() {
  if (pimpl_.HasObject()) {
    return true;
  }
  try {
    pimpl_.reset(new PIMPL(clock_));
  } catch (const std::bad_alloc&) {
    pimpl_.reset();
  }
  if (!pimpl_.HasObject()) {
    ZVMAF_ERROR_PRINTF("Allocating WatchDogThread PIMPL State.\n");
    return false;
  }
  if (pimpl_->StartThread()) {
    return true;
  }
  ZVMAF_ERROR_PRINTF("Error Starting WatchDogThread.\n");
  pimpl_.reset();
  return false;
}

bool WatchDogThread::SetCallback(const WDFunction& wdFunction) {
  Mutex::LockGuard guard(mutex_);
  const bool ready = CheckPIMPL();
  if (ready) {
    pimpl_->SetCallback(wdFunction);
  }
  return ready;
}

bool WatchDogThread::SetTimeOut(int32_t timeOutMS) {
  Mutex::LockGuard guard(mutex_);
  return CheckPIMPL() && pimpl_->SetTimeOut(timeOutMS);
}

bool WatchDogThread::RestartTimer() {
  Mutex::LockGuard guard(mutex_);
  const bool ready = CheckPIMPL();
  if (ready) {
    pimpl_->RestartTimer();
  }
  return ready;
}

// Disarms without stopping the worker, and like the other setters starts one if none exists yet.
bool WatchDogThread::ClearTimeOut() { return SetTimeOut(-1); }

}  // namespace zvmaf
