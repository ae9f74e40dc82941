/*
 * Turns packet timestamps into local delivery times and keeps the base they are counted from.
 * Timestamps passed to updateBaseTime() switch the wrap period on and off, while drift samples are
 * averaged over a span and may shift the base. Readers take lock_ shared and writers take it
 * exclusively, so base, wrap flag and drift are seen in step.
 */
#include "srtcore/tsbpd_time.h"

#include "srtcore/logging.h"

namespace srt {

namespace {

constexpr uint32_t tsbpdWrapEndsFrom = 30000000;
constexpr uint32_t tsbpdWrapEndsUpTo = 60000000;
// Within the last 30 s before 2^32 µs.
constexpr uint32_t tsbpdWrapBeginsAbove = 4264967295u;

}  // namespace

bool DriftAverager::update(int64_t sampleUs) {
  // Cleared on each sample, so an excess is reported just for the sample that completed the span
  // and is not applied to the base again.
  overdrift_ = 0;
  sum_ += sampleUs;
  if (++count_ < SPAN) return false;
  // count_ is widened to int64_t here, so a negative sum divides correctly.
  const int64_t average = sum_ / count_;
  sum_ = 0;
  count_ = 0;
  drift_ = average;
  if (average > MAX_DRIFT_US || average < -MAX_DRIFT_US) {
    overdrift_ = average > 0 ? MAX_DRIFT_US : -MAX_DRIFT_US;
    drift_ = average - overdrift_;
  }
  return true;
}

Duration TsbpdTimeBase::carry(uint32_t timestamp) const {
  // In the wrap period a timestamp up to 60 s is taken as past the wrap; a larger one is a packet
  // from before it.
  return wrapCheck_ && timestamp <= tsbpdWrapEndsUpTo ? Clock::FromMicroseconds(WRAP_PERIOD_US)
                                                      : Duration();
}

void TsbpdTimeBase::enable(TimePoint timeBase, bool wrapCheck, Duration delay) {
  ExclusiveLock lock(lock_);
  on_ = true;
  timeBase_ = timeBase;
  wrapCheck_ = wrapCheck;
  delay_ = delay;
}

void TsbpdTimeBase::adoptGroupTime(TimePoint timeBase, bool wrapCheck, int64_t delayUs,
                                   Duration drift) {
  ExclusiveLock lock(lock_);
  on_ = true;
  timeBase_ = timeBase;
  wrapCheck_ = wrapCheck;
  delay_ = Clock::FromMicroseconds(delayUs);
  drift_.setDrift(Clock::ToMicroseconds(drift));
}

// Leaves on_ and delay_ as they are, unlike adoptGroupTime().
void TsbpdTimeBase::adoptGroupDrift(TimePoint timeBase, bool wrapCheck, Duration drift) {
  ExclusiveLock lock(lock_);
  timeBase_ = timeBase;
  wrapCheck_ = wrapCheck;
  drift_.setDrift(Clock::ToMicroseconds(drift));
}

void TsbpdTimeBase::snapshot(TimePoint& timeBase, bool& wrapCheck, Duration& drift) {
  SharedLock lock(lock_);
  timeBase = timeBase_;
  wrapCheck = wrapCheck_;
  drift = Clock::FromMicroseconds(drift_.drift());
}

TimePoint TsbpdTimeBase::baseFor(uint32_t timestamp) {
  SharedLock lock(lock_);
  return baseForUnlocked(timestamp);
}

// Takes no lock: the caller must hold lock_, as deliveryTime() and recordDriftSample() do.
TimePoint TsbpdTimeBase::baseForUnlocked(uint32_t timestamp) const {
  return timeBase_ + carry(timestamp);
}

TimePoint TsbpdTimeBase::deliveryTime(uint32_t timestamp) {
  SharedLock lock(lock_);
  return baseForUnlocked(timestamp) + Clock::FromMicroseconds(timestamp) + delay_ +
         Clock::FromMicroseconds(drift_.drift());
}

void TsbpdTimeBase::updateBaseTime(uint32_t timestamp) {
  ExclusiveLock lock(lock_);
  // The upper limit keeps late packets from before the wrap, with timestamps near 2^32, from
  // ending the period.
  if (wrapCheck_ && timestamp >= tsbpdWrapEndsFrom && timestamp <= tsbpdWrapEndsUpTo) {
    wrapCheck_ = false;
    // Takes over from the carry in the same locked step, so delivery times of small timestamps do
    // not jump.
    timeBase_ += Clock::FromMicroseconds(WRAP_PERIOD_US);
    SRT_LOG(logs::ts.debug) << "tsbpd wrap period ends with ts=" << timestamp
                            << " - NEW TIME BASE: " << FormatSteadyTime(timeBase_)
                            << " drift: " << drift_.drift() << "us";
  } else if (!wrapCheck_ && timestamp > tsbpdWrapBeginsAbove) {
    wrapCheck_ = true;
    SRT_LOG(logs::ts.debug) << "tsbpd wrap period begins with ts=" << timestamp
                            << " TIME BASE: " << FormatSteadyTime(timeBase_)
                            << " drift: " << drift_.drift() << "us.";
  }
}

bool TsbpdTimeBase::recordDriftSample(uint32_t timestamp, TimePoint arrival, int rttUs) {
  ExclusiveLock lock(lock_);
  if (!on_) return false;
  // The first round trip is the reference for later ones. A value of -1 leaves it unset, so the
  // next sample can supply it.
  if (firstRttUs_ == -1) firstRttUs_ = rttUs;
  const int64_t correction = rttUs < 0 ? 0 : (static_cast<int64_t>(rttUs) - firstRttUs_) / 2;
  // Stored drift is left out, so samples measure the full offset from the base and not the change
  // since the last span.
  const TimePoint expected = baseForUnlocked(timestamp) + Clock::FromMicroseconds(timestamp);
  const int64_t sample = Clock::ToMicroseconds(arrival - expected) - correction;
  if (!drift_.update(sample)) return false;
  timeBase_ += Clock::FromMicroseconds(drift_.overdrift());
  return true;
}

bool TsbpdTimeBase::isEnabled() {
  SharedLock lock(lock_);
  return on_;
}

Duration TsbpdTimeBase::delay() {
  SharedLock lock(lock_);
  return delay_;
}

int64_t TsbpdTimeBase::driftUs() {
  SharedLock lock(lock_);
  return drift_.drift();
}

bool TsbpdTimeBase::wrapCheck() {
  SharedLock lock(lock_);
  return wrapCheck_;
}

TimePoint TsbpdTimeBase::timeBase() {
  SharedLock lock(lock_);
  return timeBase_;
}

}  // namespace srt
