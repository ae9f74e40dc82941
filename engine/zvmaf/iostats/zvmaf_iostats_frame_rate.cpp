/*
 * Turns time stamps into a frame count and a rate: each stamp after the first adds one interval in
 * milliseconds to a moving average, which GetFrameRate inverts.
 */
#include "zvmaf/iostats/zvmaf_iostats_frame_rate.h"

#include <limits>

namespace zvmaf {
namespace iostats {
namespace internals {

void FrameRateMeter::FeedTimeStamp(const TimeStamp& stamp) {
  if (count_ < std::numeric_limits<int64_t>::max()) ++count_;
  const int64_t nowMS = stamp.IsValid() ? stamp.GetMS() : TimeStamp::kInValidValue;
  int64_t interval = 0;
  if (TimeStamp::IsValidValue(nowMS) && TimeStamp::IsValidValue(lastMS_) && nowMS >= lastMS_) {
    interval = nowMS - lastMS_;
  }
  // The last stamp also follows a backward step: stamps 100, 40, 80 give intervals 0 and 40.
  if (TimeStamp::IsValidValue(nowMS)) lastMS_ = nowMS;
  if (count_ > 1) {
    intervals_.AddSample(interval);
    ++intervalCount_;
  }
}

double FrameRateMeter::GetFrameRate() const {
  if (intervalCount_ < 1) return 0.0;
  MovingAverage::Average average;
  intervals_.GetAverage(&average);
  const double intervalMS = static_cast<double>(average.whole) + average.thousandths / 1000.0;
  return intervalMS > 0.0 ? 1000.0 / intervalMS : 0.0;
}

}  // namespace internals
}  // namespace iostats
}  // namespace zvmaf
