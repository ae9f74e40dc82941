// A zvmaf::Clock that a test moves by hand. Give it to the class under test in place of the
// steady clock; the class reads its time from it and waits through it, and a test then
// checks timing rules (periods, time-outs, windows) without sleeping: it advances the clock
// and awaits what should follow. A thread waiting through the clock wakes as soon as the
// clock reaches its deadline; the clock also records every wait it was asked for, so a test
// can await "the worker has gone back to sleep" and check how long it meant to sleep.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf_test {

class ManualClock : public zvmaf::Clock {
 public:
  // Starts at an arbitrary, large time, so that a stamp of 0 is never "now".
  static constexpr int64_t START_NS = 1000000000000;

  static zvmaf::SharedPointer<ManualClock> Create(int64_t startNS = START_NS);

  explicit ManualClock(int64_t startNS = START_NS) : nowNS_(startNS) {}

  int64_t NowNS() override;
  // Waits until the clock reaches now + `timeOutMS` (never for a negative one) or `cond` is
  // signalled. Bounded in real time all the same (20 s), so a test that forgets to move the
  // clock fails instead of hanging.
  void TimedWait(zvmaf::ConditionalVariable& cond, int64_t timeOutMS) override;
  // The same wait towards a deadline of this clock to the nanosecond; a deadline already
  // reached does not wait (it is still recorded).
  void WaitUntilNS(zvmaf::ConditionalVariable& cond, int64_t deadlineNS) override;

  // Moves the clock on and wakes every wait whose deadline it reaches.
  void AdvanceMS(int64_t milliSeconds) { AdvanceNS(milliSeconds * 1000000); }
  void AdvanceNS(int64_t nanoSeconds);
  // Sets the reading, also backwards: a clock that steps back is what some tests are about.
  void SetNS(int64_t nanoSeconds);
  // For a worker that always goes back to sleep (a watchdog, a periodic loop): lets
  // `milliSeconds` pass in the steps its sleeps ask for, each time waiting until the woken
  // worker has acted and sleeps again, so that afterwards everything due in that time has
  // happened. False when the worker did not sleep again within 10 s of real time.
  bool RunFor(int64_t milliSeconds);

  // The waits asked for so far, in milliseconds, in the order they began.
  std::vector<int64_t> WaitsMS();
  size_t WaitCount();
  // Waits (at most `limit` of real time) until `count` waits have begun in all, and answers
  // whether they have; the usual way to know that a worker has acted on an advance and gone
  // back to sleep.
  bool AwaitWaitCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the last wait that began is still under way, i.e. its thread sleeps now.
  bool AwaitSleeping(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Waiter {
    zvmaf::ConditionalVariable* cond;
    int64_t deadlineNS;
    bool woken;
  };

  void WakeDueWaiters();
  // Waits as TimedWait does once the waiter's deadline and its record are set.
  void WaitAs(zvmaf::ConditionalVariable& cond, int64_t deadlineNS, int64_t recordedMS);

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t nowNS_;
  std::list<Waiter*> waiters_;
  std::vector<int64_t> waitsMS_;
};

}  // namespace zvmaf_test
