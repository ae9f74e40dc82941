// The SRT library's clock moved by hand: a srt::TimeSource on zvmaf_test::ManualClock. While
// one is installed (ScopedManualTime), every reading of srt::Clock::Now is the manual clock's,
// and a timed wait of srt::Condition (so of srt::SleepTimer and every wait built on them)
// wakes as soon as an advance reaches its deadline, or when its condition is notified. A
// wait in poll (an epoll wait that watches system sockets) steps in real time and reads this
// clock after each step, so an advance shows within one step.
#pragma once

#include <cstdint>
#include <list>

#include "srtcore/clock.h"
#include "srtcore/sync.h"
#include "zvmaf_manual_clock.h"

namespace srt_test {

class ManualTimeSource final : public srt::TimeSource {
 public:
  explicit ManualTimeSource(int64_t startNS = zvmaf_test::ManualClock::START_NS);

  zvmaf_test::ManualClock& clock() { return clock_; }
  void AdvanceMS(int64_t ms) { clock_.AdvanceMS(ms); }
  void AdvanceUS(int64_t us) { clock_.AdvanceNS(us * 1000); }
  srt::TimePoint Now() { return srt::TimePoint(clock_.NowNS()); }

  int64_t NowTicks() override { return clock_.NowNS(); }
  bool WaitUntil(srt::Condition& cond, srt::MutexGuard& guard, srt::TimePoint deadline) override;
  void Notified(srt::Condition& cond) override;

 private:
  struct Waiter;

  zvmaf_test::ManualClock clock_;
  srt::Mutex mutex_;  // tells the thread checker when it goes, as std::mutex does not
  std::list<Waiter*> waiters_;
};

// Installs a manual source for the scope of a test and puts the steady one back after it.
class ScopedManualTime {
 public:
  ScopedManualTime() { srt::Clock::InstallSource(&source_); }
  ~ScopedManualTime() { srt::Clock::InstallSource(nullptr); }
  ScopedManualTime(const ScopedManualTime&) = delete;
  ScopedManualTime& operator=(const ScopedManualTime&) = delete;

  ManualTimeSource& source() { return source_; }
  ManualTimeSource* operator->() { return &source_; }

 private:
  ManualTimeSource source_;
};

}  // namespace srt_test
