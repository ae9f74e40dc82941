#include "srtcore/windows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace srt::arrival_filters {

namespace {

int32_t UpperMedian(const int32_t* values, int count) {
  std::vector<int32_t> copy(values, values + count);
  std::nth_element(copy.begin(), copy.begin() + count / 2, copy.end());
  return copy[count / 2];
}

// Rounded up and held within int32: a burst of packets arriving within the same microsecond
// must not overflow the conversion.
int CeilToInt(double value) {
  if (!(value > 0)) return 0;
  const double up = std::ceil(value);
  return up >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(up);
}

}  // namespace

int32_t IntervalUs(TimePoint from, TimePoint to) {
  const int64_t us = Clock::ToMicroseconds(to - from);
  return static_cast<int32_t>(std::clamp<int64_t>(us, INT32_MIN, INT32_MAX));
}

int ReceiveSpeed(const int32_t* intervals, const int32_t* sizes, int count, int64_t headerSize,
                 int& bytesPerSecond) {
  const int64_t median = UpperMedian(intervals, count);
  const int64_t lower = median / 8;
  const int64_t upper = median * 8;
  int64_t kept = 0;
  int64_t sum = 0;
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    if (intervals[i] > lower && intervals[i] < upper) {
      ++kept;
      sum += intervals[i];
      bytes += sizes[i];
    }
  }
  if (kept <= count / 2) {
    bytesPerSecond = 0;
    return 0;
  }
  const double mean = static_cast<double>(sum) / static_cast<double>(kept);
  bytesPerSecond = CeilToInt(1000000.0 / (static_cast<double>(sum) /
                                          static_cast<double>(bytes + headerSize * kept)));
  return CeilToInt(1000000.0 / mean);
}

int LinkCapacity(const int32_t* probes, int count) {
  const int64_t median = UpperMedian(probes, count);
  const int64_t lower = median / 8;
  const int64_t upper = median * 8;
  int64_t kept = 0;
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    if (probes[i] > lower && probes[i] < upper) {
      ++kept;
      sum += probes[i];
    }
  }
  // Pairs that arrived within one microsecond count as one microsecond apart.
  const double mean = std::max(1.0, static_cast<double>(median + sum) / static_cast<double>(kept + 1));
  return CeilToInt(1000000.0 / mean);
}

}  // namespace srt::arrival_filters
