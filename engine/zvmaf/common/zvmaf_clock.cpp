#include "zvmaf/common/zvmaf_clock.h"

#include <time.h>

#include "zvmaf/common/zvmaf_conditional_variable.h"

namespace zvmaf {

namespace {

// CLOCK_MONOTONIC, the clock the condition variable's and mutex's deadlines are taken on.
class SteadyClock final : public Clock {
 public:
  int64_t NowNS() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
};

}  // namespace

Clock::~Clock() = default;

void Clock::TimedWait(ConditionalVariable& cond, int64_t timeOutMS) { cond.TimedWait(timeOutMS); }

void Clock::WaitUntilNS(ConditionalVariable& cond, int64_t deadlineNS) {
  const int64_t leftNS = deadlineNS - NowNS();
  if (leftNS <= 0) return;
  cond.WaitUntilNS(Steady()->NowNS() + leftNS);
}

const SharedPointer<Clock>& Clock::Steady() {
  // Never destroyed: timing objects of other units' static destructors may still read it.
  static const SharedPointer<Clock>* const steady = new SharedPointer<Clock>(new SteadyClock());
  return *steady;
}

SharedPointer<Clock> Clock::OrSteady(const SharedPointer<Clock>& clock) {
  return clock.HasObject() ? clock : Steady();
}

}  // namespace zvmaf
