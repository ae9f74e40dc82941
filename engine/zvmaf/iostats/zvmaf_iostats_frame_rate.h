// The frame counter of an elementary stream's statistics: frames fed, and the frame rate
// from the average interval between the time stamps of the last 25 frames. A frame without
// a usable time stamp (or one earlier than the frame before) counts with a zero interval.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace iostats {
namespace internals {

class FrameRateMeter {
 public:
  explicit FrameRateMeter(int32_t windowSize) : intervals_(windowSize) {}

  void FeedTimeStamp(const TimeStamp& stamp);
  int64_t GetSampleCount() const { return count_; }
  // 0 until two frames with an interval have been fed.
  double GetFrameRate() const;

 private:
  MovingAverage intervals_;
  int64_t count_ = 0;
  int64_t lastMS_ = TimeStamp::kInValidValue;
  int64_t intervalCount_ = 0;
};

}  // namespace internals
}  // namespace iostats
}  // namespace zvmaf
