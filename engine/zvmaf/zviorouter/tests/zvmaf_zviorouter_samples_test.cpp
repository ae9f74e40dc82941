// The router's sample path, driven through the push input: the asset-data filter, the
// descriptor loops of the PMTs handed on, the program filter and the end of the input as the
// sample callback sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_zviorouter_test_support.h"

namespace {

namespace zr = zvmaf::zviorouter;
namespace media = zvmaf::media;
using zr::ZVIORouter;

media::Sample::Desc StreamDesc(int32_t pid, media::proto::SampleType type) {
  media::Sample::Desc desc(media::ProgramID(1, pid, 4096), type);
  if (type == media::proto::SAMPLE_TYPE_DATA_CES) desc.GetDataSampleDesc()->SetDataType(media::proto::DATA_TYPE_PRIVATE);
  return desc;
}

media::Sample MediaSample(int32_t pid, media::proto::SampleType type, int32_t program = 1) {
  media::MutableSample sample;
  media::Sample::Desc desc = StreamDesc(pid, type);
  desc.SetProgramNumber(program);
  EXPECT_TRUE(sample.NewMediaSample(desc));
  return media::Sample(sample);
}

struct LoopStream {
  int32_t pid;
  media::proto::SampleType type;
  int32_t tsStreamType;
  std::string loop;
};

media::Sample PMTSample(const std::vector<LoopStream>& streams) {
  media::PMT pmt;
  pmt.SetProgramNumber(1);
  pmt.SetPMTProgramID(4096);
  for (const LoopStream& stream : streams) {
    EXPECT_TRUE(pmt.AddStream(StreamDesc(stream.pid, stream.type)));
    EXPECT_TRUE(pmt.SetTSStreamInfoLast(stream.tsStreamType, stream.loop));
  }
  media::MutableSample sample;
  EXPECT_TRUE(sample.NewPMT(pmt));
  return media::Sample(sample);
}

media::Sample PATSample(std::initializer_list<int32_t> programs) {
  media::PAT pat;
  int32_t pid = 4096;
  for (int32_t program : programs) pat.AddProgram(program, pid++);
  media::MutableSample sample;
  EXPECT_TRUE(sample.NewPAT(pat));
  return media::Sample(sample);
}

// What the sample callback was given, in order.
class Delivered {
 public:
  ZVIORouter::SampleOutputCallback Callback() {
    return [this](const media::Sample& sample, int32_t status) {
      std::lock_guard<std::mutex> lock(mutex_);
      samples_.push_back(sample);
      statuses_.push_back(status);
    };
  }
  std::vector<media::Sample> Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
  }
  std::vector<int32_t> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::vector<media::Sample> samples_;
  std::vector<int32_t> statuses_;
};

zvmaf::SharedPointer<ZVIORouter> PushRouter(Delivered& delivered) {
  ZVIORouter::OpenParams params;
  params.config.set_input_method("push");
  params.sampleOutputCallback = delivered.Callback();
  zvmaf::SharedPointer<ZVIORouter> router;
  EXPECT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_RUNNING; }));
  return router;
}

const std::string kRegistration("\x05\x04HEVC", 6);
const std::string kLanguage("\x0a\x04" "eng\x00", 6);

TEST(RouterSamplePath, PMTsLoseTheDescriptorsTheMuxersWriteThemselves) {
  Delivered delivered;
  const auto router = PushRouter(delivered);
  ASSERT_EQ(router->PushSample(PMTSample({{256, media::proto::SAMPLE_TYPE_VIDEO_CES, 36, kRegistration + kLanguage},
                                          {257, media::proto::SAMPLE_TYPE_DATA_CES, 21, kRegistration + kLanguage},
                                          {258, media::proto::SAMPLE_TYPE_AUDIO_CES, 15, std::string("\x0a\x09x", 3)}})),
            zvmaf::STATUS_SUCCESS);
  const std::vector<media::Sample> samples = delivered.Samples();
  ASSERT_EQ(samples.size(), 1u);
  ASSERT_TRUE(samples[0].IsPMT());
  const media::PMT& pmt = *samples[0].GetPMT();
  EXPECT_EQ(pmt.GetTSStreamDescriptor(0, media::PMT::KEY_MODE_INDEX), kLanguage);
  EXPECT_EQ(pmt.GetTSStreamDescriptor(1, media::PMT::KEY_MODE_INDEX), kRegistration + kLanguage);
  // A loop that does not parse is dropped whole.
  EXPECT_FALSE(pmt.GetStream(2, media::PMT::KEY_MODE_INDEX)->ts_stream_descriptor().has_stream_descriptor());
  EXPECT_EQ(pmt.GetTSStreamType(0, media::PMT::KEY_MODE_INDEX), 36);
}

TEST(RouterSamplePath, AssetDataIsFilteredUntilAnotherPMTComes) {
  Delivered delivered;
  const auto router = PushRouter(delivered);
  const auto push = [&](const media::Sample& sample) { EXPECT_EQ(router->PushSample(sample), zvmaf::STATUS_SUCCESS); };
  push(PMTSample({{300, media::proto::SAMPLE_TYPE_DATA_CES, 6, ""}}));
  push(MediaSample(300, media::proto::SAMPLE_TYPE_DATA_CES));
  push(MediaSample(256, media::proto::SAMPLE_TYPE_VIDEO_CES));
  EXPECT_EQ(delivered.Samples().size(), 1u);  // the video only
  push(PMTSample({{300, media::proto::SAMPLE_TYPE_DATA_CES, 21, ""}}));
  push(MediaSample(300, media::proto::SAMPLE_TYPE_DATA_CES));
  const std::vector<media::Sample> samples = delivered.Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_TRUE(samples[0].IsVideo());
  EXPECT_TRUE(samples[1].IsPMT());
  EXPECT_TRUE(samples[2].IsData());
  // Images are no output of a demuxer; they are dropped.
  push(MediaSample(301, media::proto::SAMPLE_TYPE_IMAGE_CES));
  EXPECT_EQ(delivered.Samples().size(), 3u);
}

TEST(RouterSamplePath, OnlyTheFirstProgramOfThePATGoesOn) {
  Delivered delivered;
  const auto router = PushRouter(delivered);
  EXPECT_EQ(router->PushSample(PATSample({3, 1})), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(router->PushSample(MediaSample(256, media::proto::SAMPLE_TYPE_VIDEO_CES, 1)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(router->PushSample(MediaSample(256, media::proto::SAMPLE_TYPE_VIDEO_CES, 3)), zvmaf::STATUS_SUCCESS);
  const std::vector<media::Sample> samples = delivered.Samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_TRUE(samples[0].IsPAT());  // PATs reach the callback too
  EXPECT_EQ(samples[1].GetProgramNumber(), 3);
}

TEST(RouterSamplePath, TheCallbackSeesTheEndOnceTheInputHasEndedAndThePacerIsEmpty) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  Delivered delivered;
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.sampleOutputCallback = delivered.Callback();
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_FINISHED; }));
  // The file is read long before the pacer has let its samples go: the last one comes with
  // the end, none before it does.
  const std::vector<int32_t> statuses = delivered.Statuses();
  ASSERT_GT(statuses.size(), 100u);
  EXPECT_EQ(statuses.back(), zvmaf::STATUS_EOS);
  size_t firstEnd = statuses.size();
  for (size_t i = 0; i < statuses.size(); ++i) {
    if (statuses[i] == zvmaf::STATUS_EOS && firstEnd == statuses.size()) firstEnd = i;
    if (firstEnd < i) {
      EXPECT_EQ(statuses[i], zvmaf::STATUS_EOS) << i;
    }
  }
  EXPECT_GT(firstEnd, 100u);
}

// A file is read far faster than it plays, so its reader waits for room in the pacer's queue
// (128 samples and the one the pacer holds) and each sample the pacer hands on wakes it; the
// session's end then waits for the queue to empty, and the delivery that empties it wakes
// that wait. The pacer runs on the router's clock, which the test moves in steps; no
// deadline of either wait could end it.
TEST(RouterSamplePath, AFilePlayedAsLiveGoesOnAsThePacerMakesRoomAndEndsOnceItIsEmpty) {
  const std::string clip = zviorouter_test::TestTS();
  ASSERT_FALSE(clip.empty());
  const auto clock = zvmaf_test::ManualClock::Create();
  const auto logger = zvmaf_test::CapturingLogger::Create();
  Delivered delivered;
  ZVIORouter::OpenParams params;
  params.config.mutable_input()->mutable_url()->set_url(clip);
  params.sampleOutputCallback = delivered.Callback();
  params.logger = logger;
  zvmaf::SharedPointer<ZVIORouter> router;
  ASSERT_EQ(ZVIORouter::Create(router, params, clock), zvmaf::STATUS_SUCCESS);
  const auto ended = [&] {
    const std::vector<int32_t> statuses = delivered.Statuses();
    return !statuses.empty() && statuses.back() == zvmaf::STATUS_EOS;
  };
  const auto inputEnded = [&] { return logger->Count("DeMuxer Signaled EOS") > 0; };
  // The waits without a limit begun so far: the reader's for room among them.
  const auto openWaits = [&] {
    const std::vector<int64_t> waits = clock->WaitsMS();
    return std::count_if(waits.begin(), waits.end(), [](int64_t ms) { return ms < 0; });
  };
  // The first samples go at once, at the pacer's latch.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return !delivered.Statuses().empty(); }));
  // Steps of 100 ms, each once the reader waits for room again, until it has read the file:
  // the queue is still full of samples to come when the input ends.
  for (int step = 0; step < 100 && !inputEnded(); ++step) {
    const auto before = openWaits();
    clock->AdvanceMS(100);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return openWaits() > before || inputEnded(); })) << step;
  }
  ASSERT_TRUE(inputEnded());
  ASSERT_FALSE(ended());
  // The session's thread goes on to wait for the queue to empty; the clock moves until the
  // callback has seen the end (or past every sample's time), and then no more.
  ASSERT_TRUE(logger->AwaitCount("DeMuxer Input (", 2));
  for (int step = 0; step < 100 && !ended(); ++step) {
    const size_t waits = clock->WaitCount();
    clock->AdvanceMS(100);
    clock->AwaitWaitCount(waits + 1, std::chrono::seconds(1));
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue(ended)) << delivered.Statuses().size() << " samples came";
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return router->GetState() == ZVIORouter::STATE_FINISHED; },
                                    std::chrono::seconds(5)));
  EXPECT_GT(delivered.Statuses().size(), 129u + 10u);
}

}  // namespace
