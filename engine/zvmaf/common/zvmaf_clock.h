// zvmaf::Clock: monotonic time as a class is given it. A class with timing rules (the Timer,
// the watchdog, a queue's insertion time-out, the bit-rate windows, and every timer, pacer,
// retransmission and latency rule of the components above) takes a SharedPointer<Clock>
// when it is made, and both reads the time and waits through it, never through the system
// directly. By default that is the steady clock (CLOCK_MONOTONIC); a test hands in the
// manual clock of tests/support, moves it by hand, and the waiting code wakes as it moves.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

class ConditionalVariable;

class Clock {
 public:
  Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;
  virtual ~Clock();

  // Nanoseconds since an origin of the clock's own; a steady clock never goes back.
  virtual int64_t NowNS() = 0;
  int64_t NowMS() { return NowNS() / 1000000; }

  // The caller holds `cond`'s lock. Gives it up until `cond` is signalled or broadcast, or
  // until `timeOutMS` milliseconds of this clock have passed (negative: no limit), and
  // returns holding it again; like ConditionalVariable::TimedWait it does not tell which,
  // and it may return early, so the caller re-checks its condition and the time.
  virtual void TimedWait(ConditionalVariable& cond, int64_t timeOutMS);
  // The same wait towards `deadlineNS` of this clock, to the nanosecond, for code that counts
  // its time in finer steps than milliseconds; a deadline already reached returns at once.
  virtual void WaitUntilNS(ConditionalVariable& cond, int64_t deadlineNS);

  // The process's steady clock, shared by everything that is given no other.
  static const SharedPointer<Clock>& Steady();
  // `clock`, or the steady clock when the handle is empty.
  static SharedPointer<Clock> OrSteady(const SharedPointer<Clock>& clock);
};

}  // namespace zvmaf
