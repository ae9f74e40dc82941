// zvmaf::media::FrameRateTracker measures a stream's frame rate from its sample times: a
// moving average of the time between consecutive samples in 90 kHz ticks gives the rate,
// the average frame duration and a hint whether the stream belongs to the integer family of
// rates (1) or to the 1000/1001 family (2). The player's video service reads the average
// frame duration, the statistics the sample count and the rate. Every operation holds the
// tracker's mutex, so it may be fed on one thread and read on others.
//
// AlignFrameRate snaps a measured rate to the table of broadcast rates; ApproximateFrameRate
// turns a rate into an exact rational over 1000 or 1001.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_dimensions.h"

namespace zvmaf {
namespace media {

class FrameRateTracker : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'FRAT';
  static constexpr int32_t kDefaultWindowSize = 25;
  // Pixel-clock families of AlignFrameRate.
  static constexpr uint32_t kAnyFamily = 0;
  static constexpr uint32_t kIntegerFamily = 1;
  static constexpr uint32_t kNTSCFamily = 2;

  class PIMPL;

  static bool Create(SharedPointer<FrameRateTracker>& tracker, int32_t windowSize);

  ~FrameRateTracker();
  // A window below 2 is taken as 25.
  void ConstructorInit(int32_t windowSize);

  // A new measurement; the pixel-clock hint carries over.
  void Reset();
  void FeedTimeStamp(const TimeStamp& timeStamp);
  void Feed(int64_t ticks, const TimeBase& timeBase);
  void Feed(int64_t ticks, int32_t numerator, int32_t denominator);

  // 0 while there is no measurement.
  double GetFrameRate();
  // The rate to three decimals as a reduced rational.
  void GetFrameRate(FrameRate& out);
  int64_t GetAverageFrameDurationMS();
  int64_t GetSampleCount();
  // 1 when every step was whole milliseconds, 2 when none was, 0 otherwise.
  int32_t GetPixelClockHint();
  // Aligns the current rate (tolerance scale 1, the tracker's hint); an unmatched rate comes
  // back reduced.
  bool AlignFrameRate(FrameRate& aligned, uint32_t& ioPixelClock, Quotient& ratio);

 private:
  FrameRateTracker();

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

// True when the rate lies within the tolerance of a row of the broadcast-rate table; the
// row gives the aligned rate, its ratio to 50 or 60000/1001 and the family. Otherwise the
// ratio is 0/0 and the aligned rate is approximated. `ioPixelClock` (0 any family, 1
// integer, 2 NTSC) selects the rows and tells the family found.
bool AlignFrameRate(double rate, FrameRate& aligned, Quotient& ratio, uint32_t& ioPixelClock,
                    int32_t toleranceScale, int32_t hint);
// The rate as an exact rational over 1000 (family 1), 1001 (family 2) or either.
FrameRate ApproximateFrameRate(double rate, int32_t family);

}  // namespace media
}  // namespace zvmaf
