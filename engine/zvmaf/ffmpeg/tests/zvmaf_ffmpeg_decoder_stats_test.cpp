// What the decoder driver and its decoders count into their statistics: the samples the
// mode passes or drops, the key-frame wait, every decoded input and every picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf_ffmpeg_clip_fixture.h"
#include "zvmaf_input_stats.h"

namespace {

using Driver = zvmaf::FFMPEG::DeCoder::Driver;
using zvmaf::IOStats;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

// Sends a short H.264 clip through a driver that has one statistics object in slot 1 and another
// in slot 3, then compares the exported counters with what the test itself fed in and got out. The
// program tables go in first, then one sample of a foreign stream, then the clip, with the output
// emptied after each clip sample. Counters are exported while the driver still exists; the last
// check needs it released.
zvmaf::SharedPointer<IOStats> InlineStats() { return zvmaf_test::InlineStats(false); }

// Adds up matching counters of the path itself and of each elementary stream below it, so a caller
// need not know at which level an event was booked. One on the path and two on a stream give 3; no
// match gives 0.
uint64_t Count(const zvmaf::iostats::proto::SStats& path, const std::string& category,
               const std::string& subCategory) {
  uint64_t count = 0;
  const auto add = [&](const auto& counters) {
    for (const auto& counter : counters) {
      if (counter.category() == category && counter.sub_category() == subCategory) {
        count += counter.count();
      }
    }
  };
  add(path.opcounters());
  for (const auto& es : path.esstats()) add(es.opcounters());
  return count;
}

zvmaf::iostats::proto::IOStats Export(const zvmaf::SharedPointer<IOStats>& stats) {
  zvmaf::iostats::proto::IOStats message;
  // EXPECT rather than ASSERT, since a fatal GoogleTest assertion cannot be used in a function
  // that returns a value.
  EXPECT_TRUE(stats->ToProtobufMessage(message, false));
  return message;
}

TEST(DecoderStatistics, TheModeCountsWhatItPassesAndTheDecoderWhatItDecodes) {
  const std::string path = zvmaf_test::MakeClip(
      "stats_h264.ts", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -c:v libx264 -preset veryfast -g 25 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_GT(samples.size(), 10u);
  const zvmaf::media::Sample::Desc& desc = *samples.front().GetSampleDesc();

  const zvmaf::SharedPointer<IOStats> modeStats = InlineStats();
  const zvmaf::SharedPointer<IOStats> decoderStats = InlineStats();
  Driver::InitParams params;
  params.mode = Driver::MODE_PLAYER;
  params.statsSlots[1].ioStats = modeStats;
  params.statsSlots[3].trackerCodes = true;
  params.statsSlots[3].ioStats = decoderStats;
  zvmaf::SharedPointer<Driver> driver;
  ASSERT_EQ(Driver::Create(driver, params), zvmaf::STATUS_SUCCESS);

  // GoogleTest allows one capture per stream at a time, so nothing may return from the test before
  // the matching GetCaptured calls.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The PAT names the PMT's PID and the PMT lists the clip's stream. Both are built from the first
  // sample's description, so they agree with the samples that follow.
  zvmaf::media::PAT pat;
  pat.AddProgram(desc.GetProgramNumber(), desc.GetPMTPID());
  driver->DeCode(Sample(MutableSample(pat)));
  zvmaf::media::PMT pmt;
  pmt.SetProgramNumber(desc.GetProgramNumber());
  pmt.SetPMTProgramID(desc.GetPMTPID());
  pmt.AddStream(desc);
  driver->DeCode(Sample(MutableSample(pmt)));
  // A sample of a stream that was not selected is dropped by the mode.
  MutableSample other;
  zvmaf::media::VideoSampleDesc video;
  video.SetVideoType(mp::VIDEO_TYPE_H264);
  // Same program and PMT as the clip, but stream 4000 is not in the PMT sent above.
  other.NewMediaSample(zvmaf::media::ProgramID(desc.GetProgramNumber(), 4000, desc.GetPMTPID()),
                       video);
  driver->DeCode(Sample(other));
  int pictures = 0;
  for (const Sample& sample : samples) {
    driver->DeCode(sample);
    MutableSample output;
    // One input may give no output or several, so the loop runs until nothing more comes. Only
    // pictures are counted, whatever else the driver hands out.
    while (driver->GetOutput(output) == zvmaf::STATUS_SUCCESS) {
      if (output.GetSampleType() == mp::SAMPLE_TYPE_PICTURE) ++pictures;
    }
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // Without a picture the equality with the decoder's output count below could hold as 0 == 0.
  ASSERT_GT(pictures, 0);

  const zvmaf::iostats::proto::IOStats mode = Export(modeStats);
  EXPECT_EQ(Count(mode.output_stats(), "Filter", "Drop"), 1u);
  // Program tables count as tables, the other samples by their verdict.
  EXPECT_EQ(Count(mode.output_stats(), "Filter", "PassThru"), samples.size());
  EXPECT_EQ(mode.output_stats().pat_count(), 1u);
  EXPECT_EQ(mode.output_stats().pmt_count(), 1u);

  EXPECT_EQ(decoderStats->GetState(), zvmaf::iostats::proto::STATE_RUNNING);
  const zvmaf::iostats::proto::IOStats decoder = Export(decoderStats);
  EXPECT_EQ(Count(decoder.output_stats(), "Process", "Success"), static_cast<uint64_t>(pictures));
  // Not an equality: the driver is not drained, so the decoder may have taken inputs whose
  // pictures have not come out.
  EXPECT_GE(Count(decoder.input_stats(), "Process", "Success"), static_cast<uint64_t>(pictures));
  // Timings are accepted on the path or on its first stream; the size check comes first because
  // esstats(0) needs an existing entry.
  EXPECT_GT(decoder.input_stats().process_ms().sample_count() +
                (decoder.input_stats().esstats_size() > 0
                     ? decoder.input_stats().esstats(0).process_ms().sample_count()
                     : 0),
            0u);
  // The test's own pointer keeps the statistics alive, so their state can still be read once the
  // driver is released.
  driver.reset();
  EXPECT_EQ(decoderStats->GetState(), zvmaf::iostats::proto::STATE_SHUTDOWN);
}

}  // namespace
