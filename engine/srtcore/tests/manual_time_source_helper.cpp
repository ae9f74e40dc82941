#include "manual_time_source.h"

#include "zvmaf/common/zvmaf_conditional_variable.h"

namespace srt_test {

// One timed wait: the SRT condition it stands for and the engine condition the manual clock
// wakes it through.
struct ManualTimeSource::Waiter {
  srt::Condition* cond = nullptr;
  zvmaf::ConditionalVariable wake;
  bool notified = false;  // under wake's lock
};

ManualTimeSource::ManualTimeSource(int64_t startNS) : clock_(startNS) {}

// The waiter is listed while the caller still holds the SRT mutex, so a notification that
// follows a change made under that mutex always finds it; it takes its own lock only after
// leaving the list's, the order Notified takes them in.
bool ManualTimeSource::WaitUntil(srt::Condition& cond, srt::MutexGuard& guard,
                                 srt::TimePoint deadline) {
  Waiter waiter;
  waiter.cond = &cond;
  waiter.wake.ConstructorInit();
  {
    srt::MutexGuard lock(mutex_);
    waiters_.push_back(&waiter);
  }
  waiter.wake.Lock();
  guard.Unlock();
  if (!waiter.notified) clock_.WaitUntilNS(waiter.wake, deadline.Ticks());
  const bool reached = clock_.NowNS() >= deadline.Ticks();
  waiter.wake.UnLock();
  {
    srt::MutexGuard lock(mutex_);
    waiters_.remove(&waiter);
  }
  guard.Lock();
  return !reached;
}

void ManualTimeSource::Notified(srt::Condition& cond) {
  srt::MutexGuard lock(mutex_);
  for (Waiter* waiter : waiters_) {
    if (waiter->cond != &cond) continue;
    waiter->wake.Lock();
    waiter->notified = true;
    waiter->wake.Broadcast();
    waiter->wake.UnLock();
  }
}

}  // namespace srt_test
