// The router's TS muxer on samples our demuxer made of an ffmpeg clip, checked by ffprobe:
// output PIDs, the preload, and the re-open rule of a muxer that cannot open (on a manual
// clock); and the FFmpeg muxer's queue, whose full state holds the producer back.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_ffmpegmuxer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_muxer_common.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsmuxer.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
namespace media = zvmaf::media;

using zvmaf_test::WriteFile;

TEST(RouterPIDs, TheAllocatorStartsAt50AndWrapsAfter8190) {
  zr::MuxerPIDAllocator pids;
  EXPECT_EQ(pids.Next(), 50);
  EXPECT_EQ(pids.Next(), 51);
  for (int32_t pid = 52; pid < 8190; ++pid) pids.Next();
  EXPECT_EQ(pids.Next(), 8190);
  EXPECT_EQ(pids.Next(), 50);
  EXPECT_TRUE(zr::MuxerPIDAllocator::Keepable(20));
  EXPECT_TRUE(zr::MuxerPIDAllocator::Keepable(8190));
  EXPECT_FALSE(zr::MuxerPIDAllocator::Keepable(19));
  EXPECT_FALSE(zr::MuxerPIDAllocator::Keepable(8191));
}

TEST(RouterTSMuxer, KeepsSourcePIDsInRangeAndAllocatesTheRest) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::vector<media::Sample> samples = zviorouter_test::DemuxFile(clip);
  ASSERT_GT(samples.size(), 50u);
  std::string bytes;
  zr::TSMuxer::OpenParams params;
  params.outputCB = [&bytes](const uint8_t* data, uint64_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
    return static_cast<int64_t>(size);
  };
  zvmaf::SharedPointer<zr::TSMuxer> muxer;
  ASSERT_EQ(zr::TSMuxer::Open(muxer, params), zvmaf::STATUS_SUCCESS);
  media::Sample video;
  media::Sample audio;
  for (const media::Sample& sample : samples) {
    EXPECT_EQ(muxer->Mux(sample), zvmaf::STATUS_SUCCESS);
    if (sample.IsVideo()) video = sample;
    if (sample.IsAudio()) audio = sample;
  }
  ASSERT_TRUE(video.HasObject() && audio.HasObject());
  EXPECT_EQ(muxer->GetOutputPID(video), 0x100);
  EXPECT_EQ(muxer->GetOutputPID(audio), 0x32);
  muxer.reset();
  const std::string path = zviorouter_test::ScratchFolder() + "/pids.ts";
  WriteFile(path, bytes);
  EXPECT_EQ(zviorouter_test::ProbeStreams(path), (std::vector<std::string>{"video,0x100", "audio,0x32"}));

  // A stream of another type on a PID another stream holds gets the next allocated one.
  ASSERT_EQ(zr::TSMuxer::Open(muxer, params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(muxer->Mux(video), zvmaf::STATUS_SUCCESS);
  media::MutableSample moved;
  ASSERT_TRUE(moved.CopyFrom(audio));
  ASSERT_TRUE(moved.SetProgramID(audio.GetProgramNumber(), 0x100, audio.GetPMTPID()));
  EXPECT_EQ(muxer->Mux(media::Sample(moved)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(muxer->GetOutputPID(video), 0x100);
  EXPECT_EQ(muxer->GetOutputPID(media::Sample(moved)), 50);
}

TEST(RouterTSMuxer, WritesNothingUntilThePreloadSpansTheStartDelay) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::vector<media::Sample> samples = zviorouter_test::DemuxFile(clip);
  size_t written = 0;
  zr::TSMuxer::OpenParams params;
  params.muxerStartDelayMS = 500;
  params.outputCB = [&written](const uint8_t*, uint64_t size) {
    written += size;
    return static_cast<int64_t>(size);
  };
  zvmaf::SharedPointer<zr::TSMuxer> muxer;
  ASSERT_EQ(zr::TSMuxer::Open(muxer, params), zvmaf::STATUS_SUCCESS);
  int64_t firstVideoMS = zvmaf::TimeStamp::kInValidValue;
  bool spanned = false;
  for (const media::Sample& sample : samples) {
    if (sample.IsVideo() && !zvmaf::TimeStamp::IsValidValue(firstVideoMS)) firstVideoMS = sample.GetTimeStampMS();
    const bool before = zvmaf::TimeStamp::IsValidValue(firstVideoMS) && sample.IsVideo() &&
                        sample.GetTimeStampMS() - firstVideoMS < 450;
    muxer->Mux(sample);
    if (before) {
      EXPECT_EQ(written, 0u) << sample.GetTimeStampMS() - firstVideoMS;
    }
    if (sample.IsVideo() && sample.GetTimeStampMS() - firstVideoMS > 600) spanned = true;
  }
  EXPECT_TRUE(spanned);
  EXPECT_GT(written, 0u);
}

TEST(RouterTSMuxer, AMuxerThatCannotOpenIsTriedAgainAfterItsInterval) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::vector<media::Sample> samples = zviorouter_test::DemuxFile(clip);
  ASSERT_GT(samples.size(), 20u);
  const auto clock = zvmaf_test::ManualClock::Create();
  const auto logger = zviorouter_test::CapturingLogger::Create();
  zr::TSMuxer::OpenParams params;
  params.url = "rtp://[bad:5000";
  params.logger = logger;
  zvmaf::SharedPointer<zr::TSMuxer> muxer;
  ASSERT_EQ(zr::TSMuxer::Open(muxer, params, clock), zvmaf::STATUS_SUCCESS);
  size_t next = 0;
  const auto muxMedia = [&](size_t count) {
    for (size_t fed = 0; fed < count && next < samples.size(); ++next) {
      if (!samples[next].IsMediaSample()) continue;
      // A new stream asks for a new muxer at once; only the first two do that here.
      EXPECT_EQ(muxer->Mux(samples[next]), zvmaf::STATUS_SUCCESS);
      ++fed;
    }
  };
  muxMedia(10);
  const size_t attempts = logger->Count("Opening TS Muxer");
  EXPECT_GE(attempts, 1u);
  clock->AdvanceMS(29000);
  muxMedia(5);
  EXPECT_EQ(logger->Count("Opening TS Muxer"), attempts);
  clock->AdvanceMS(1000);
  muxMedia(1);
  EXPECT_EQ(logger->Count("Opening TS Muxer"), attempts + 1);
}

// A producer that finds the muxer thread's queue full waits; each entry the thread takes
// wakes it. Closing waits for the thread to write what it still holds, and the thread wakes
// that wait when it has. The muxer's clock never moves here, so no timer could end either.
TEST(RouterFFmpegMuxer, WaitsForTheMuxerThreadEndWhenItActs) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const std::vector<media::Sample> samples = zviorouter_test::DemuxFile(clip);
  ASSERT_GT(samples.size(), 100u);
  const auto clock = zvmaf_test::ManualClock::Create();
  zr::FFMPEGMuxer::OpenParams params;
  const std::string path = zviorouter_test::ScratchFolder() + "/queued.ts";
  params.endPoint.mutable_url()->set_url(path);
  params.useMuxerThread = true;
  params.maxQueueEntries = 10;
  params.queueFullPolicy = zr::FFMPEGMuxer::QUEUE_FULL_WAIT;
  zvmaf::SharedPointer<zr::FFMPEGMuxer> muxer;
  ASSERT_EQ(zr::FFMPEGMuxer::Open(muxer, params, clock), zvmaf::STATUS_SUCCESS);
  std::future<size_t> pushed = std::async(std::launch::async, [&] {
    size_t taken = 0;
    for (const media::Sample& sample : samples) taken += muxer->MuxSample(sample) == zvmaf::STATUS_SUCCESS ? 1 : 0;
    return taken;
  });
  // A wait that no wake ends returns after the manual clock's real-time bound, too late here.
  ASSERT_EQ(pushed.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the thread did not wake the producer";
  EXPECT_EQ(pushed.get(), samples.size());
  std::future<void> closed = std::async(std::launch::async, [&] { muxer->Close(); });
  ASSERT_TRUE(zviorouter_test::EndsWithoutTheClock(closed, *clock, 3000)) << "the drained thread did not wake the close";
  EXPECT_FALSE(zviorouter_test::ReadFile(path).empty());
}

}  // namespace
