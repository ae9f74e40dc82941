// The time-stamp fixer on its worked example and edge groups, and the per-stream fixer's
// pushes, absorbed gaps and shift as the multiplexers use it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_tsfixer.h"
#include "zvmaf/media/zvmaf_media_tsfixer_stream.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::TimeBase;
using zvmaf::TimeStamp;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
using zvmaf::media::TSFixer;
namespace proto = zvmaf::media::proto;

constexpr int32_t REBA = TSFixer::MODE_REBASE;
constexpr int32_t CHECK = 'CHCK';

SharedPointer<TSFixer> Fixer(TimeBase comp, TimeBase output, int32_t thresholdSeconds = 10) {
  TSFixer::StartParams params;
  params.compTimeBase = comp;
  params.outputTimeBase = output;
  params.thresholdSeconds = thresholdSeconds;
  SharedPointer<TSFixer> fixer;
  EXPECT_TRUE(TSFixer::Create(fixer, params));
  return fixer;
}

TEST(TSFixer, WorkedExampleRepeatsThePreviousTimeAtAJumpAndGoesOn) {
  const TimeBase base(1, 25);
  SharedPointer<TSFixer> fixer = Fixer(base, base);
  const int64_t in[] = {250, 251, 252, 1, 2};
  const int64_t out[] = {0, 1, 2, 2, 3};
  const uint64_t counts[] = {1, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    TSFixer::Request request;
    request.dts = TimeStamp(in[i], base);
    request.pts = TimeStamp(in[i] + 2, base);
    request.mode = REBA;
    TSFixer::Response response;
    testing::internal::CaptureStderr();
    EXPECT_EQ(fixer->FixTS(response, request), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(response.dts.GetValue(), out[i]) << i;
    EXPECT_EQ(response.pts.GetValue(), out[i] + 2) << "the presentation stamp keeps its distance";
    EXPECT_EQ(response.timeLineCount, counts[i]) << i;
  }
}

TEST(TSFixer, OriginsThresholdsAndModes) {
  const TimeBase ms(1, 1000);
  {
    // The origin from the presentation stamp when the decode stamp is missing.
    SharedPointer<TSFixer> fixer = Fixer(ms, ms);
    TimeStamp dts, pts;
    EXPECT_EQ(fixer->FixTS(dts, pts, TimeStamp(), TimeStamp(5000, ms), REBA), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(pts.GetValue(), 0);
    EXPECT_FALSE(dts.IsValid());
  }
  {
    // Nothing to fix on a fresh fixer.
    SharedPointer<TSFixer> fixer = Fixer(ms, ms);
    TimeStamp dts, pts;
    uint64_t count = 7;
    EXPECT_EQ(fixer->FixTS(dts, pts, count, TimeStamp(), TimeStamp(), REBA), zvmaf::STATUS_SUCCESS);
    EXPECT_FALSE(dts.IsValid());
    EXPECT_FALSE(pts.IsValid());
    EXPECT_EQ(count, 0u);
  }
  // A step of exactly the threshold is accepted, one tick more is a jump (either way); a
  // threshold of 0 or less is 10 s.
  for (int32_t thresholdSeconds : {10, 0, -3}) {
    SCOPED_TRACE(thresholdSeconds);
    SharedPointer<TSFixer> fixer = Fixer(ms, ms, thresholdSeconds);
    TimeStamp out;
    uint64_t count = 0;
    fixer->FixTS(out, count, TimeStamp(100000, ms), REBA);
    fixer->FixTS(out, count, TimeStamp(110000, ms), REBA);
    EXPECT_EQ(out.GetValue(), 10000);
    EXPECT_EQ(count, 1u);
    fixer->FixTS(out, count, TimeStamp(120001, ms), REBA);
    EXPECT_EQ(out.GetValue(), 10000);
    EXPECT_EQ(count, 2u);
    fixer->FixTS(out, count, TimeStamp(100000, ms), REBA);  // back by 20 s
    EXPECT_EQ(out.GetValue(), 10000);
    EXPECT_EQ(count, 3u);
    fixer->FixTS(out, count, TimeStamp(100040, ms), REBA);
    EXPECT_EQ(out.GetValue(), 10040);
  }
  {
    // Checking only: the reference stays at the first stamp, far stamps come back invalid.
    SharedPointer<TSFixer> fixer = Fixer(ms, ms);
    TimeStamp out;
    EXPECT_EQ(fixer->FixTS(out, TimeStamp(1000, ms), CHECK), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(fixer->FixTS(out, TimeStamp(9000, ms), CHECK), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(out.GetValue(), 8000);
    EXPECT_EQ(fixer->FixTS(out, TimeStamp(18000, ms), CHECK), zvmaf::STATUS_SUCCESS);
    EXPECT_FALSE(out.IsValid());
  }
  {
    // Unset time bases come from the first stamp: the output is in the input's base.
    SharedPointer<TSFixer> fixer = Fixer(TimeBase(), TimeBase());
    TimeStamp out;
    fixer->FixTS(out, TimeStamp(900000, 1, 90000), REBA);
    fixer->FixTS(out, TimeStamp(903600, 1, 90000), REBA);
    EXPECT_EQ(out.GetValue(), 3600);
    EXPECT_EQ(out.GetTimeBase(), TimeBase(1, 90000));
  }
}

TEST(TSFixer, TimeLineSettingStartsAndStops) {
  const TimeBase ms(1, 1000);
  SharedPointer<TSFixer> fixer = Fixer(ms, ms);
  TimeStamp offset, last;
  EXPECT_EQ(fixer->GetTimeLine(offset, last), zvmaf::STATUS_SUCCESS);
  EXPECT_FALSE(offset.IsValid());
  EXPECT_EQ(fixer->Stop(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(fixer->GetTimeLine(offset, last), zvmaf::STATUS_CLOSED);

  // Set with no reference: the next stamp is accepted however far, and becomes it.
  EXPECT_EQ(fixer->SetTimeLine(TimeStamp(1000, ms), TimeStamp()), zvmaf::STATUS_SUCCESS);
  TimeStamp out;
  uint64_t count = 0;
  EXPECT_EQ(fixer->FixTS(out, count, TimeStamp(500000, ms), REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.GetValue(), 499000);
  EXPECT_EQ(out.GetTimeBase(), ms) << "the lazy start adopts the stamp's base for the output";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fixer->GetTimeLine(offset, last), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(offset.GetValueIn(ms), 1000);
  EXPECT_EQ(last.GetValueIn(ms), 499000);

  // A stamp-less input while a time line is set unsets it; the next stamp starts afresh.
  TimeStamp dts, pts;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fixer->FixTS(dts, pts, count, TimeStamp(), TimeStamp(), REBA), zvmaf::STATUS_RANGE_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("UnExpected State.\n"), std::string::npos);
  EXPECT_EQ(fixer->FixTS(out, count, TimeStamp(700000, ms), REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.GetValue(), 0);
  EXPECT_EQ(count, 1u);

  // Start replaces the state.
  TSFixer::StartParams params;
  params.compTimeBase = ms;
  params.outputTimeBase = ms;
  EXPECT_EQ(fixer->Start(params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(fixer->FixTS(out, count, TimeStamp(42, ms), REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(out.GetValue(), 0);
  EXPECT_EQ(count, 1u);
}

MutableSample MakeSample(proto::SampleType type, int64_t ms, int64_t durationMS = -1) {
  MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(type));
  sample.SetProgramID(1, 256, 4096);
  if (type == proto::SAMPLE_TYPE_VIDEO_CES) sample.SetDecodeTimeStamp(TimeStamp(ms, 1, 1000));
  if (type == proto::SAMPLE_TYPE_DATA_CES) {
    sample.GetSampleDesc()->SetTimeStamp(TimeStamp(ms, 1, 1000));
  } else {
    sample.SetPresentationTimeStamp(TimeStamp(ms + (type == proto::SAMPLE_TYPE_VIDEO_CES ? 80 : 0), 1, 1000));
  }
  if (durationMS > 0) *sample.GetDuration() = TimeStamp(durationMS, 1, 1000);
  return sample;
}

TEST(TSFixer, FixesASamplesOwnStampsInPlace) {
  const TimeBase ms(1, 1000);
  SharedPointer<TSFixer> fixer = Fixer(ms, ms);
  MutableSample audio = MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 3000);
  EXPECT_EQ(fixer->FixTS(audio, REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(audio.GetPresentationTimeStamp()->GetValue(), 0);
  EXPECT_EQ(audio.GetDecodeTimeStamp(), nullptr);

  MutableSample data = MakeSample(proto::SAMPLE_TYPE_DATA_CES, 3500);
  EXPECT_EQ(fixer->FixTS(data, REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(data.GetTimeStampMS(), 3500);

  // The copying form leaves the input as it was.
  const Sample video = MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 3040);
  Sample fixed;
  EXPECT_EQ(fixer->FixTS(fixed, video, REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(fixed.GetDecodeTimeStamp()->GetValue(), 40);
  EXPECT_EQ(fixed.GetPresentationTimeStamp()->GetValue(), 120);
  EXPECT_EQ(video.GetDecodeTimeStamp()->GetValue(), 3040);
}

// ---- The per-stream fixer, both bases microseconds as the multiplexers start it.

SharedPointer<TSFixer::Stream> StreamFixer(int32_t thresholdSeconds, int64_t timeShiftMS = 0) {
  TSFixer::Stream::StartParams params;
  params.compTimeBase = TimeBase(1, 1000000);
  params.outputTimeBase = TimeBase(1, 1000000);
  params.thresholdSeconds = thresholdSeconds;
  params.timeShiftMS = timeShiftMS;
  SharedPointer<TSFixer::Stream> fixer;
  EXPECT_TRUE(TSFixer::Stream::Create(fixer, params));
  return fixer;
}

int64_t Fix(TSFixer::Stream& fixer, const Sample& in) {
  Sample out;
  EXPECT_EQ(fixer.FixTS(out, in, REBA), zvmaf::STATUS_SUCCESS);
  return out.GetTimeStampMS();
}

TEST(TSFixerStream, PushesRepeatedTimesByTheStreamsStep) {
  struct Case {
    proto::SampleType type;
    int64_t durationMS;
    int64_t firstMS;
    int64_t stepMS;
  };
  const Case cases[] = {
      {proto::SAMPLE_TYPE_VIDEO_CES, -1, 0, 33},
      {proto::SAMPLE_TYPE_AUDIO_CES, -1, 0, 40},
      {proto::SAMPLE_TYPE_SUBTITLE_CES, -1, 0, 10},
      {proto::SAMPLE_TYPE_AUDIO_CES, 21, 0, 21},    // the average of the stream's durations
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.durationMS);
    SharedPointer<TSFixer::Stream> fixer = StreamFixer(5);
    EXPECT_EQ(Fix(*fixer, MakeSample(c.type, 1000, c.durationMS)), c.firstMS);
    EXPECT_EQ(Fix(*fixer, MakeSample(c.type, 1000, c.durationMS)), c.firstMS + c.stepMS);
  }
}

// A looped file's next pass steps every stream back by the pass: each stream goes on a step
// after its last sample, and the others with it. The sample landed on its predecessor's stamp,
// which a muxer refuses: the key frame that opens each pass of a looped file was lost.
TEST(TSFixerStream, AbsorbsAStepBackWithinTheThresholdIntoTheShiftOfEveryStream) {
  SharedPointer<TSFixer::Stream> fixer = StreamFixer(5);
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10000, 40)), 0);
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10000)), 0);
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 12000, 40)), 2000);
  // Two seconds back, as a looped file's next pass: one step after the predecessor, never on
  // it (a muxer refuses a stamp that does not advance), and the shift grows by 2000 + 40.
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10000, 40)), 2040);
  // The stream goes on from there at its own steps, and so does every other stream.
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10040, 40)), 2080);
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10080, 40)), 2120);
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10040)), 40 + 2040);
  // Back by exactly one step: one step after the predecessor too.
  EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10040, 40)), 2160);

  // Back by less than a step, as a looped file's sound overlaps the pass before: the stream
  // goes on from its predecessor at its steps, where the sample moved alone met the next.
  SharedPointer<TSFixer::Stream> overlap = StreamFixer(5);
  EXPECT_EQ(Fix(*overlap, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10000, 21)), 0);
  EXPECT_EQ(Fix(*overlap, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10021, 21)), 21);
  EXPECT_EQ(Fix(*overlap, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10013, 21)), 42);
  EXPECT_EQ(Fix(*overlap, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10034, 21)), 63);

  // A stream further back than the threshold from its own predecessor (the shared time line
  // still takes it, the audio in between kept its reference near): only one step later.
  SharedPointer<TSFixer::Stream> far = StreamFixer(5);
  EXPECT_EQ(Fix(*far, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 10000, 40)), 0);
  EXPECT_EQ(Fix(*far, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 14500, 40)), 4500);
  EXPECT_EQ(Fix(*far, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 10000)), 0);
  EXPECT_EQ(Fix(*far, MakeSample(proto::SAMPLE_TYPE_VIDEO_CES, 9000, 40)), -1000 + 40);
}

TEST(TSFixerStream, ShiftTablesAndTheUnstartedFixer) {
  for (int64_t shift : {-5, 0}) {
    SharedPointer<TSFixer::Stream> fixer = StreamFixer(5, shift);
    EXPECT_EQ(Fix(*fixer, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 1000)), 0);
  }
  SharedPointer<TSFixer::Stream> shifted = StreamFixer(5, 500);
  EXPECT_EQ(Fix(*shifted, MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 1000)), 500);

  // Program tables pass unchanged and do not count.
  MutableSample pat;
  ASSERT_TRUE(pat.NewPAT(zvmaf::media::PAT()));
  Sample out;
  EXPECT_EQ(shifted->FixTS(out, pat, REBA), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(out.IsPAT());

  EXPECT_EQ(shifted->Stop(), zvmaf::STATUS_SUCCESS);
  const Sample in = MakeSample(proto::SAMPLE_TYPE_AUDIO_CES, 1000);
  EXPECT_EQ(shifted->FixTS(out, in, REBA), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_TRUE(out == in);
  Sample same = in;
  EXPECT_EQ(shifted->FixTS(same, REBA), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_TRUE(same == in);
}

}  // namespace
