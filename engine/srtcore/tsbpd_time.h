// The time base of timestamp-based delivery, held by each receive buffer: turns a packet's
// 32-bit microsecond timestamp into the local time at which the packet is due, across the
// timestamp's wrap every 2^32 µs (about 71.6 minutes), and follows the drift between the
// peer's clock and ours, moving the base by at most 5000 µs per 1000 samples.
#pragma once

#include <cstdint>

#include "srtcore/clock.h"
#include "srtcore/sync.h"

namespace srt {

class DriftAverager {
 public:
  static constexpr uint32_t SPAN = 1000;
  static constexpr int64_t MAX_DRIFT_US = 5000;

  // True when the sample completed a span and a new drift was computed.
  bool update(int64_t sampleUs);
  int64_t drift() const { return drift_; }
  int64_t overdrift() const { return overdrift_; }
  void setDrift(int64_t driftUs) { drift_ = driftUs; }

 private:
  int64_t drift_ = 0;
  int64_t overdrift_ = 0;
  int64_t sum_ = 0;
  uint32_t count_ = 0;
};

class TsbpdTimeBase {
 public:
  static constexpr int64_t WRAP_PERIOD_US = int64_t{1} << 32;

  // Timestamp-based delivery on, at connection set-up.
  void enable(TimePoint timeBase, bool wrapCheck, Duration delay);
  // A socket joining a group takes the group's timing.
  void adoptGroupTime(TimePoint timeBase, bool wrapCheck, int64_t delayUs, Duration drift);
  void adoptGroupDrift(TimePoint timeBase, bool wrapCheck, Duration drift);
  void snapshot(TimePoint& timeBase, bool& wrapCheck, Duration& drift);

  TimePoint baseFor(uint32_t timestamp);
  TimePoint baseForUnlocked(uint32_t timestamp) const;
  // Time base (with the wrap carry) + timestamp + delay + drift.
  TimePoint deliveryTime(uint32_t timestamp);
  // Follows the wrap state with the timestamp of each packet read or dropped and of each
  // keepalive.
  void updateBaseTime(uint32_t timestamp);
  // From each ACKACK: the peer's timestamp, when it arrived and the RTT sample (µs, -1 none).
  bool recordDriftSample(uint32_t timestamp, TimePoint arrival, int rttUs);

  bool isEnabled();
  Duration delay();
  int64_t driftUs();
  bool wrapCheck();
  TimePoint timeBase();

 private:
  Duration carry(uint32_t timestamp) const;

  int32_t firstRttUs_ = -1;
  bool on_ = false;
  Duration delay_;
  TimePoint timeBase_;
  bool wrapCheck_ = false;
  DriftAverager drift_;
  SharedMutex lock_;
};

}  // namespace srt
