// The duration tracker's per-sample rule.
#include "zvmaf/media/zvmaf_media_duration_tracker.h"

#include <cstdlib>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {
bool Valid(int64_t ticks) { return TimeStamp::IsValidValue(ticks); }
int64_t Add(int64_t a, int64_t b) { return TimeStamp::AddValues(a, b); }
int64_t Sub(int64_t a, int64_t b) { return TimeStamp::SubtractValues(a, b); }
int64_t Magnitude(int64_t ticks) { return ticks < 0 ? -ticks : ticks; }
}  // namespace

void DurationTracker::StreamState::ResetTimeLine() {
  // The duration is left alone; only the mapping from stamps to the time line is forgotten.
  last = anchor = offset = TimeStamp::kInValidValue;
  // Starting above 3 makes a new time line count as settled, so its first sample can set the
  // anchor at once.
  inSequenceCount = 100;
  jumpCount = 0;
  resyncPending = false;
}

DurationTracker::DurationTracker() { Reset(); }

void DurationTracker::Reset() {
  total_ = 0;
  video_ = StreamState();
  audio_ = StreamState();
  rebaseReference_ = 0;
  totalAtRebase_ = 0;
  threshold_ = kThresholdTicks;
}

bool DurationTracker::FeedTracker(const Sample::Desc& sampleDesc, TimeStamp* step) {
  const proto::SampleType sampleType = sampleDesc.GetSampleType();
  if (sampleType != proto::SAMPLE_TYPE_VIDEO_CES && sampleType != proto::SAMPLE_TYPE_AUDIO_CES) return false;
  const bool video = sampleType == proto::SAMPLE_TYPE_VIDEO_CES;
  const TimeStamp* stamp = sampleDesc.GetTimeStamp();
  if (stamp == nullptr) {
    ZVMAF_ERROR_PRINTF_IN("FeedTracker", "Get a sample that has no time.\n");
    return false;
  }
  int64_t p = stamp->IsValid() ? stamp->GetValueIn(timeBase_) : TimeStamp::kInValidValue;
  if (!Valid(p)) {
    ZVMAF_ERROR_PRINTF_IN("FeedTracker", "Sample timestamp is invalid\n");
    return false;
  }
  StreamState& s = video ? video_ : audio_;
  const int64_t threshold = threshold_;
  const bool first = !Valid(s.last);
  if (first) {
    if (!video && audio_.duration == 0 && video_.duration > 0 && Valid(video_.offset) && video_.offset >= p) {
      audio_.duration = video_.duration;
      audio_.offset = video_.offset;
      audio_.last = video_.last;
      audio_.anchor = video_.anchor;
    } else {
      // The stream's first stamp maps to 0: p = 900000 gives an offset of -900000, and the step h
      // below comes out as 0.
      s.offset = -p;
      s.last = 0;
      s.anchor = 0;
    }
  }
  // The step is measured on the adjusted time line, before any re-anchoring below changes the
  // offset. With offset -900000 and last 3000, a stamp of 906000 gives h = 3000.
  const int64_t h = Sub(Add(p, s.offset), s.last);
  // A step of exactly the threshold still counts as in sequence here, but further down it adds no
  // duration and the answer is false.
  if (first || Magnitude(h) <= threshold) {
    ++s.inSequenceCount;
  } else {
    s.inSequenceCount = 0;
    ++s.jumpCount;
    const bool notLagging = video ? Add(video_.duration, threshold) >= audio_.duration
                                  : Add(audio_.duration, threshold) >= video_.duration;
    // A forward jump in a stream whose duration trails the other's by more than the threshold asks
    // for no re-anchoring, so the stream may catch up on its old offset.
    if (h <= 0 || s.resyncPending || notLagging) s.resyncPending = true;
  }
  // Re-anchoring waits for four samples in sequence after the jump, so a single stray stamp does
  // not move the time line; four jumps without a re-anchoring force it too.
  if (s.resyncPending && (s.inSequenceCount > 3 || s.jumpCount > 3)) {
    // Maps this sample to one tick after the anchor: anchor 90000 and p = 5000000 give offset
    // -4909999 and an adjusted time of 90001.
    s.offset = Add(Sub(s.anchor, p), 1);
    s.resyncPending = false;
  }
  p = Add(p, s.offset);
  // A time before the start of the line requests re-anchoring. Unless it is the stream's first,
  // the sample is then refused and last stays, so the following samples keep counting as jumps
  // until the fourth.
  if (Valid(p) && p < 0) s.resyncPending = true;
  if (Valid(p) && (p >= 0 || first)) {
    const bool counts = h > 0 && h < threshold;
    if (counts) s.duration = Add(s.duration, h);
    // The anchor follows only settled samples, so during the first samples after a jump it still
    // holds the last good time before it.
    if (s.inSequenceCount > 3) s.anchor = p;
    if (s.jumpCount > 3) {
      s.anchor = p;
      s.jumpCount = 0;
    }
    s.last = p;
    if (counts) {
      // Video steps are added to the total. Audio sets the total to its own time only while that
      // lies within the threshold of the video duration; otherwise its duration is set to video's.
      if (video) {
        total_ = Add(total_, h);
      } else if (Magnitude(Sub(video_.duration, p)) < threshold) {
        total_ = p;
      } else {
        audio_.duration = video_.duration;
      }
    }
    if (step != nullptr) step->Set(h, timeBase_);
    // A small backward step also answers true, although it added no duration.
    return Magnitude(h) < threshold;
  }
  ZVMAF_ERROR_PRINTF_IN("FeedTracker", "Finished with invalid time. (%s @ %lli)\n",
                        sampleDesc.GetSampleTypeFullName(),
                        static_cast<long long>(TimeStamp::ToMS(p, timeBase_)));
  return false;
}

bool DurationTracker::Rebase(const TimeStamp& reference) {
  const int64_t total = total_;
  const int64_t videoDuration = video_.duration;
  const int64_t audioDuration = audio_.duration;
  // Reset also clears the durations and the total, which is why they are saved before it and put
  // back after.
  Reset();
  total_ = total;
  video_.duration = videoDuration;
  audio_.duration = audioDuration;
  rebaseReference_ = reference.GetValueIn(timeBase_);
  totalAtRebase_ = total_;
  return true;
}

// Reference plus the playing time since the rebase: a reference of 450000 set at total 900000
// gives 540000 once the total reaches 990000.
int64_t DurationTracker::Position() const { return Sub(Add(total_, rebaseReference_), totalAtRebase_); }

int64_t DurationTracker::GetTotalMS() const { return TimeStamp::ToMS(total_, timeBase_); }
int64_t DurationTracker::GetVideoDurationMS() const { return TimeStamp::ToMS(video_.duration, timeBase_); }
int64_t DurationTracker::GetAudioDurationMS() const { return TimeStamp::ToMS(audio_.duration, timeBase_); }
int64_t DurationTracker::GetVideoDuration(const TimeBase& timeBase) const {
  return TimeStamp::ConvertValue(video_.duration, timeBase_, timeBase);
}
int64_t DurationTracker::GetAudioDuration(const TimeBase& timeBase) const {
  return TimeStamp::ConvertValue(audio_.duration, timeBase_, timeBase);
}
int64_t DurationTracker::GetPositionMS() const { return TimeStamp::ToMS(Position(), timeBase_); }
int64_t DurationTracker::GetPosition(const TimeBase& timeBase) const {
  return TimeStamp::ConvertValue(Position(), timeBase_, timeBase);
}

}  // namespace media
}  // namespace zvmaf
