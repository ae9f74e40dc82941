// zvmaf::media::DurationTracker follows the time stamps of one program's video and audio
// samples and adds up how long each has played, bridging discontinuities: a step of 300 ms
// or more between consecutive samples of a stream is not playing time, and after such a jump
// the stream's time line is re-anchored to continue right after its last good time. The
// recording format's seek index feeds every recorded sample to one and places its entries
// by the answers. All times are kept in 90 kHz ticks. The tracker takes no lock.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class DurationTracker {
 public:
  // The jump threshold, 300 ms.
  static constexpr int64_t kThresholdTicks = 27000;

  DurationTracker();

  void Reset();
  // True when the sample (video or audio) continued its stream's time line; `step` (may be
  // null) receives the step from the stream's last time.
  bool FeedTracker(const Sample::Desc& sampleDesc, TimeStamp* step);
  bool FeedTracker(const Sample::Desc& sampleDesc) { return FeedTracker(sampleDesc, nullptr); }
  // Restarts both time lines, keeping the durations and the total; positions count from
  // `reference` from now on.
  bool Rebase(const TimeStamp& reference);

  int64_t GetTotalMS() const;
  int64_t GetVideoDurationMS() const;
  int64_t GetAudioDurationMS() const;
  int64_t GetVideoDuration(const TimeBase& timeBase) const;
  int64_t GetAudioDuration(const TimeBase& timeBase) const;
  int64_t GetPositionMS() const;
  int64_t GetPosition(const TimeBase& timeBase) const;

 private:
  // One stream's time line; every value in ticks, kInValidValue when unset.
  struct StreamState {
    int64_t duration = 0;
    int64_t last = TimeStamp::kInValidValue;
    int64_t anchor = TimeStamp::kInValidValue;
    int64_t offset = TimeStamp::kInValidValue;
    int32_t inSequenceCount = 100;
    int32_t jumpCount = 0;
    bool resyncPending = false;

    void ResetTimeLine();
  };

  int64_t Position() const;

  TimeBase timeBase_{kTimeBase90KHz};
  int64_t total_ = 0;
  StreamState video_;
  int64_t rebaseReference_ = 0;
  int64_t totalAtRebase_ = 0;
  StreamState audio_;
  int64_t threshold_ = kThresholdTicks;
};

}  // namespace media
}  // namespace zvmaf
