// The steady clock of the pacers.
#include "zvmaf/media/zvmaf_media_pacer_clock.h"

#include <time.h>

namespace zvmaf {
namespace media {

PacerClock::~PacerClock() = default;

// A negative timeout waits for a signal without limit, while zero still takes the timed path.
void PacerClock::TimedWait(ConditionalVariable& cond, int64_t timeOutMS) {
  if (timeOutMS < 0) {
    cond.Wait();
  } else {
    cond.TimedWait(timeOutMS);
  }
}

namespace {
class SteadyPacerClock final : public PacerClock {
 public:
  int64_t NowNS() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying, so a narrower time_t cannot overflow.
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
};
}  // namespace

const SharedPointer<PacerClock>& PacerClock::Steady() {
  // Created on first use and never destroyed, so the reference remains usable by code running
  // during exit.
  static const auto* const clock = new SharedPointer<PacerClock>(new SteadyPacerClock());
  return *clock;
}

SharedPointer<PacerClock> PacerClock::OrSteady(const SharedPointer<PacerClock>& clock) {
  return clock.HasObject() ? clock : Steady();
}

}  // namespace media
}  // namespace zvmaf
