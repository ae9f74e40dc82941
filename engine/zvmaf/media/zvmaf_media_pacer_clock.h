// The time source the pacers are given: monotonic nanoseconds and a bounded wait on a
// condition variable measured in the clock's own milliseconds. The steady clock is the
// default.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace media {

class PacerClock {
 public:
  PacerClock() = default;
  PacerClock(const PacerClock&) = delete;
  PacerClock& operator=(const PacerClock&) = delete;
  virtual ~PacerClock();

  virtual int64_t NowNS() = 0;
  int64_t NowMS() { return NowNS() / 1000000; }
  // The caller holds `cond`'s lock; returns holding it, on a signal or after `timeOutMS`.
  virtual void TimedWait(ConditionalVariable& cond, int64_t timeOutMS);

  static const SharedPointer<PacerClock>& Steady();
  static SharedPointer<PacerClock> OrSteady(const SharedPointer<PacerClock>& clock);
};

}  // namespace media
}  // namespace zvmaf
