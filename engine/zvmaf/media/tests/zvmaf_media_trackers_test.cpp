// The frame-rate tracker with the broadcast-rate alignment, and the duration tracker, on
// hand-made time lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_duration_tracker.h"
#include "zvmaf/media/zvmaf_media_framerate_tracker.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace {

using zvmaf::Quotient;
using zvmaf::TimeStamp;
using zvmaf::media::DurationTracker;
using zvmaf::media::FrameRate;
using zvmaf::media::FrameRateTracker;
using zvmaf::media::Sample;

constexpr int32_t k90KHz = 90000;

zvmaf::SharedPointer<FrameRateTracker> MakeTracker() {
  zvmaf::SharedPointer<FrameRateTracker> tracker;
  EXPECT_TRUE(FrameRateTracker::Create(tracker, 25));
  return tracker;
}

// ---- Frame-rate tracker.

TEST(FrameRateTracker, MeasuresRateDurationAndPixelClockFamily) {
  struct Case {
    const char* name;
    std::vector<int64_t> steps;  // repeated cyclically
    double rate;
    int64_t durationMS;
    int32_t hint;
  };
  const Case cases[] = {
      {"25 fps", {3600}, 25.0, 40, 1},
      {"29.97 fps", {3003}, 29.97, 33, 2},
      {"mixed steps", {3600, 3003}, 0.0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvmaf::SharedPointer<FrameRateTracker> tracker = MakeTracker();
    EXPECT_EQ(tracker->GetFrameRate(), 0.0);
    EXPECT_EQ(tracker->GetAverageFrameDurationMS(), 0);
    EXPECT_EQ(tracker->GetPixelClockHint(), 0);
    int64_t t = 0;
    for (int i = 0; i < 40; ++i) {
      tracker->Feed(t, 1, k90KHz);
      t += c.steps[i % c.steps.size()];
    }
    EXPECT_EQ(tracker->GetSampleCount(), 40);
    EXPECT_EQ(tracker->GetPixelClockHint(), c.hint);
    if (c.durationMS >= 0) {
      EXPECT_NEAR(tracker->GetFrameRate(), c.rate, 0.001);
      EXPECT_EQ(tracker->GetAverageFrameDurationMS(), c.durationMS);
    }
  }
  zvmaf::SharedPointer<FrameRateTracker> tracker = MakeTracker();
  for (int i = 0; i < 10; ++i) tracker->Feed(i * 3003, zvmaf::TimeBase(1, k90KHz));
  FrameRate rate;
  tracker->GetFrameRate(rate);
  EXPECT_EQ(rate.GetNumerator(), 2997);
  EXPECT_EQ(rate.GetDenominator(), 100);
}

TEST(FrameRateTracker, InvalidAndBackwardTimesAddNoDuration) {
  zvmaf::SharedPointer<FrameRateTracker> tracker = MakeTracker();
  // Invalid stamps count as samples and add a 0 to the average: with nothing else fed the
  // rate stays 0.
  for (int i = 0; i < 5; ++i) tracker->Feed(0, 0, 0);
  EXPECT_EQ(tracker->GetSampleCount(), 5);
  EXPECT_EQ(tracker->GetFrameRate(), 0.0);
  tracker->Reset();
  EXPECT_EQ(tracker->GetSampleCount(), 0);

  // A step back of 10 s becomes the new reference; the steps around it stay 3600.
  int64_t t = 900000;
  for (int i = 0; i < 10; ++i, t += 3600) tracker->Feed(t, 1, k90KHz);
  t = 0;
  for (int i = 0; i < 10; ++i, t += 3600) tracker->Feed(t, 1, k90KHz);
  EXPECT_NEAR(tracker->GetFrameRate(), 25.0, 0.001);
  EXPECT_EQ(tracker->GetPixelClockHint(), 1);

  // The hint carries over a reset: a fractional step now makes the flags disagree.
  tracker->Reset();
  tracker->Feed(0, 1, k90KHz);
  tracker->Feed(3003, 1, k90KHz);
  EXPECT_EQ(tracker->GetPixelClockHint(), 0);
}

TEST(FrameRateAlignment, SnapsToTheBroadcastTableOrApproximates) {
  struct Case {
    double rate;
    uint32_t pixelClockIn;
    int32_t hint;
    bool matched;
    int32_t num, den;
    int32_t ratioNum, ratioDen;
    uint32_t pixelClockOut;
  };
  const Case cases[] = {
      {29.97, 0, 0, true, 30000, 1001, 1, 2, 2},
      {12.5, 0, 0, true, 125, 10, 1, 4, 1},         // unreduced, as the table holds it
      {59.941, 0, 0, true, 60000, 1001, 1, 1, 2},   // within 0.002 above 50
      {47.952, 0, 0, false, 48000, 1001, 0, 0, 2},  // the row says 47.95
      {29.97, 1, 0, false, 30, 1, 0, 0, 1},         // its row skipped; approximated over 1000
      {29.97, 5, 0, true, 30000, 1001, 1, 2, 2},    // out of range: taken as any family
      {30.0, 1, 0, false, 30, 1, 0, 0, 1},
      {33.333, 0, 1, false, 33333, 1000, 0, 0, 1},  // whole-millisecond hint: thousandths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " clock " << c.pixelClockIn << " hint " << c.hint);
    FrameRate aligned;
    Quotient ratio(7, 7);
    uint32_t pixelClock = c.pixelClockIn;
    EXPECT_EQ(zvmaf::media::AlignFrameRate(c.rate, aligned, ratio, pixelClock, 1, c.hint), c.matched);
    EXPECT_EQ(aligned.GetNumerator(), c.num);
    EXPECT_EQ(aligned.GetDenominator(), c.den);
    EXPECT_EQ(ratio.GetNumerator(), c.ratioNum);
    EXPECT_EQ(ratio.GetDenominator(), c.ratioDen);
    EXPECT_EQ(pixelClock, c.pixelClockOut);
  }
}

TEST(FrameRateAlignment, ApproximatesOverOneThousandOrOneThousandAndOne) {
  struct Case {
    double rate;
    int32_t family;
    int32_t num, den;
  };
  const Case cases[] = {
      {30.0, 0, 30000, 1001}, {25.0, 0, 25, 1},      {29.97, 0, 30000, 1001}, {30.0, 1, 30, 1},
      {24.0, 2, 24000, 1001},       {23.976, 2, 24000, 1001}, {12.34, 1, 617, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " family " << c.family);
    const FrameRate rate = zvmaf::media::ApproximateFrameRate(c.rate, c.family);
    EXPECT_EQ(rate.GetNumerator(), c.num);
    EXPECT_EQ(rate.GetDenominator(), c.den);
  }
}

TEST(FrameRateTracker, AlignsItsOwnRate) {
  zvmaf::SharedPointer<FrameRateTracker> tracker = MakeTracker();
  for (int i = 0; i < 30; ++i) tracker->Feed(i * 3003, 1, k90KHz);
  FrameRate aligned;
  Quotient ratio;
  uint32_t pixelClock = 0;
  EXPECT_TRUE(tracker->AlignFrameRate(aligned, pixelClock, ratio));
  EXPECT_EQ(aligned.GetNumerator(), 30000);
  EXPECT_EQ(aligned.GetDenominator(), 1001);
  EXPECT_EQ(pixelClock, 2u);
}

// ---- Duration tracker.

Sample::Desc TrackedVideo(int64_t ticks90k) {
  Sample::Desc desc;
  desc.SetSampleTypeToVideoCES();
  desc.SetTimeStamp(TimeStamp(ticks90k, 1, k90KHz));
  return desc;
}

Sample::Desc TrackedAudio(int64_t ticks90k) {
  Sample::Desc desc;
  desc.SetSampleTypeToAudioCES();
  desc.SetTimeStamp(TimeStamp(ticks90k, 1, k90KHz));
  return desc;
}

TEST(DurationTracker, AddsUpInSequenceVideo) {
  DurationTracker tracker;
  for (int i = 0; i < 26; ++i) EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(int64_t{i} * 3600))) << i;
  EXPECT_EQ(tracker.GetVideoDurationMS(), 1000);
  EXPECT_EQ(tracker.GetTotalMS(), 1000);
  EXPECT_EQ(tracker.GetVideoDuration(zvmaf::TimeBase(1, 25)), 25);
  EXPECT_EQ(tracker.GetAudioDurationMS(), 0);
}

TEST(DurationTracker, BridgesAJumpAndReAnchorsAfterItsFourthSample) {
  DurationTracker tracker;
  int64_t t = 0;
  for (int i = 0; i < 5; ++i, t += 3600) ASSERT_TRUE(tracker.FeedTracker(TrackedVideo(t)));
  const int64_t before = tracker.GetVideoDurationMS();
  EXPECT_EQ(before, 160);

  // 10 s forward: not playing time; resync pending.
  t += 900000;
  zvmaf::TimeStamp step;
  EXPECT_FALSE(tracker.FeedTracker(TrackedVideo(t), &step));
  EXPECT_EQ(step.GetValue(), 900000 + 3600);
  EXPECT_EQ(tracker.GetVideoDurationMS(), before);
  // In sequence after the jump: counted again; at the fourth the time line moves back to
  // one tick after the last anchored time, and its step still counts.
  for (int i = 0; i < 3; ++i) {
    t += 3600;
    EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(t)));
  }
  EXPECT_EQ(tracker.GetVideoDurationMS(), before + 120);
  t += 3600;
  EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(t), &step));
  EXPECT_EQ(step.GetValue(), 3600);
  for (int i = 0; i < 5; ++i) {
    t += 3600;
    EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(t)));
  }
  EXPECT_EQ(tracker.GetVideoDurationMS(), before + 160 + 200);
  EXPECT_EQ(tracker.GetTotalMS(), tracker.GetVideoDurationMS());
}

TEST(DurationTracker, TheThresholdStepAndSamplesItCannotUse) {
  DurationTracker tracker;
  ASSERT_TRUE(tracker.FeedTracker(TrackedVideo(0)));
  // Exactly 300 ms: in sequence for the count, but not playing time.
  EXPECT_FALSE(tracker.FeedTracker(TrackedVideo(DurationTracker::kThresholdTicks)));
  EXPECT_EQ(tracker.GetVideoDurationMS(), 0);
  EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(DurationTracker::kThresholdTicks + 3600)));
  EXPECT_EQ(tracker.GetVideoDurationMS(), 40);

  Sample::Desc data;
  data.SetSampleTypeToDataCES();
  data.SetTimeStamp(TimeStamp(100, 1, k90KHz));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tracker.FeedTracker(data));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  Sample::Desc none;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tracker.FeedTracker(none));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  Sample::Desc invalid;
  invalid.SetSampleTypeToVideoCES();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(tracker.FeedTracker(invalid));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Sample timestamp is invalid\n"), std::string::npos);
}

TEST(DurationTracker, AudioJoinsTheVideoTimeLineAndRebaseSetsThePosition) {
  DurationTracker tracker;
  // Video from 0 has offset 0, so audio starting at 0 takes over video's time line (and its
  // duration) instead of starting one of its own.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(tracker.FeedTracker(TrackedVideo(int64_t{i} * 3600)));
  EXPECT_EQ(tracker.GetVideoDurationMS(), 400);
  EXPECT_FALSE(tracker.FeedTracker(TrackedAudio(0))) << "400 ms behind video's last time";
  EXPECT_EQ(tracker.GetAudioDurationMS(), 400);
  // Audio on a time line of its own (video offset below its time) starts at 0.
  DurationTracker apart;
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(apart.FeedTracker(TrackedVideo(900000 + int64_t{i} * 3600)));
  EXPECT_TRUE(apart.FeedTracker(TrackedAudio(900000)));
  EXPECT_EQ(apart.GetAudioDurationMS(), 0);

  const int64_t total = tracker.GetTotalMS();
  EXPECT_TRUE(tracker.Rebase(TimeStamp(5000, 1, 1000)));
  EXPECT_EQ(tracker.GetTotalMS(), total);
  EXPECT_EQ(tracker.GetPositionMS(), 5000);
  EXPECT_EQ(tracker.GetPosition(zvmaf::TimeBase(1, 1)), 5);
  EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(0)));
  EXPECT_TRUE(tracker.FeedTracker(TrackedVideo(3600)));
  EXPECT_EQ(tracker.GetPositionMS(), 5040);
}

}  // namespace
