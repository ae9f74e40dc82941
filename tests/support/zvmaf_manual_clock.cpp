#include "zvmaf_manual_clock.h"

#include <limits>
#include <thread>

namespace zvmaf_test {

namespace {
constexpr int64_t kRealBoundMS = 20000;
}  // namespace

zvmaf::SharedPointer<ManualClock> ManualClock::Create(int64_t startNS) {
  return zvmaf::SharedPointer<ManualClock>(new ManualClock(startNS));
}

int64_t ManualClock::NowNS() {
  std::lock_guard<std::mutex> lock(mutex_);
  return nowNS_;
}

void ManualClock::TimedWait(zvmaf::ConditionalVariable& cond, int64_t timeOutMS) {
  if (timeOutMS == 0) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waitsMS_.push_back(0);
    }
    changed_.notify_all();
    cond.TimedWait(0);
    return;
  }
  int64_t deadlineNS = std::numeric_limits<int64_t>::max();
  if (timeOutMS > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    deadlineNS = nowNS_ + timeOutMS * 1000000;
  }
  WaitAs(cond, deadlineNS, timeOutMS);
}

void ManualClock::WaitUntilNS(zvmaf::ConditionalVariable& cond, int64_t deadlineNS) {
  int64_t leftNS = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    leftNS = deadlineNS - nowNS_;
  }
  WaitAs(cond, deadlineNS, leftNS <= 0 ? 0 : (leftNS + 999999) / 1000000);
}

// A deadline the clock has reached by the time the waiter registers returns at once.
void ManualClock::WaitAs(zvmaf::ConditionalVariable& cond, int64_t deadlineNS, int64_t recordedMS) {
  Waiter waiter{&cond, deadlineNS, false};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (deadlineNS <= nowNS_) {
      waitsMS_.push_back(recordedMS);
      changed_.notify_all();
      return;
    }
    waiters_.push_back(&waiter);
    waitsMS_.push_back(recordedMS);
  }
  changed_.notify_all();
  // The caller holds cond's lock from here until the wait has given it up, and the clock
  // broadcasts only while holding that lock: an advance cannot slip in between.
  cond.TimedWait(kRealBoundMS);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiters_.remove(&waiter);
  }
  changed_.notify_all();
}

void ManualClock::AdvanceNS(int64_t nanoSeconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nowNS_ += nanoSeconds;
  }
  WakeDueWaiters();
}

void ManualClock::SetNS(int64_t nanoSeconds) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nowNS_ = nanoSeconds;
  }
  WakeDueWaiters();
}

// A waiter's condition variable is taken only with TryLock while this clock's mutex is held:
// the waiter cannot leave (it needs the mutex to deregister), so the object stays alive, and
// a waiter that already woke and holds its lock on the way out is never waited for, which
// would dead-lock. A lock that someone else holds just now is tried again shortly.
void ManualClock::WakeDueWaiters() {
  for (int attempt = 0; attempt < 200000; ++attempt) {
    bool pending = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Waiter* waiter : waiters_) {
        if (waiter->woken || waiter->deadlineNS > nowNS_) continue;
        if (waiter->cond->IHoldLock()) {
          waiter->cond->Broadcast();
        } else if (waiter->cond->TryLock(0)) {
          waiter->cond->Broadcast();
          waiter->cond->UnLock();
        } else {
          pending = true;
          continue;
        }
        waiter->woken = true;
      }
    }
    if (!pending) return;
    std::this_thread::yield();
  }
}

bool ManualClock::RunFor(int64_t milliSeconds) {
  int64_t leftNS = milliSeconds * 1000000;
  for (;;) {
    if (!AwaitSleeping()) return false;
    size_t count = 0;
    int64_t nextNS = std::numeric_limits<int64_t>::max();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count = waitsMS_.size();
      for (const Waiter* waiter : waiters_) {
        if (!waiter->woken && waiter->deadlineNS - nowNS_ < nextNS) {
          nextNS = waiter->deadlineNS - nowNS_;
        }
      }
    }
    if (nextNS > leftNS) {
      AdvanceNS(leftNS);
      return true;
    }
    AdvanceNS(nextNS);
    leftNS -= nextNS;
    if (!AwaitWaitCount(count + 1)) return false;
  }
}

std::vector<int64_t> ManualClock::WaitsMS() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitsMS_;
}

size_t ManualClock::WaitCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitsMS_.size();
}

bool ManualClock::AwaitWaitCount(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return waitsMS_.size() >= count; });
}

bool ManualClock::AwaitSleeping(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const Waiter* waiter : waiters_) {
      if (!waiter->woken) return true;
    }
    return false;
  });
}

}  // namespace zvmaf_test
