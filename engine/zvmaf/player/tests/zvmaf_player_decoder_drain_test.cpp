// The decoder service's waits on the player's time source: the deinterlacer holds back the
// last picture of an input that falls silent until the service drains it, once the converter
// has taken nothing for 200 ms, and the decoder what it holds for reordering once a live
// input has gone quiet; on a clock moved by hand those pictures come when the clock gets
// there. A picture of a file whose queue is full waits for room, and the wait ends when
// room is made or the service stops, with the clock where it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "../../ffmpeg/tests/zvmaf_ffmpeg_clip_fixture.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf/player/zvmaf_player_state.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::media::Sample;
using zvmaf::player::DecodedMediaQueue;
using zvmaf::player::DecoderService;
using zvmaf::player::NodeStats;
using zvmaf::player::State;

// A decoder service on a clock moved by hand, its pictures converted to RGBA into its own
// decoded media queue; closed when the rig goes.
struct DecoderRig {
  DecoderRig() { EXPECT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS); }
  ~DecoderRig() {
    zvmaf::ConditionalVariable::LockGuard guard(service.GetCond());
    service.CloseActual();
  }
  // Opens the service (deinterlacing or not), starts it and spools `samples` to it at once.
  void Start(const std::vector<Sample>& samples, bool deinterlace) {
    state->Set(State::PLAYING);
    zvmaf::player::Engine::OpenParams params;
    params.logger = logger;
    params.timeSource = time;
    params.pictureFormat = zvmaf::media::proto::PIXEL_FORMAT_RGBA;
    params.deinterlace = deinterlace;
    ASSERT_TRUE(queue.HasObject());
    ASSERT_EQ(service.Open(params, queue, state), zvmaf::STATUS_SUCCESS);
    if (streamMode != nullptr) service.SetStreamMode(streamMode);
    ASSERT_EQ(service.SetSampleDesc(*samples.front().GetSampleDesc()), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(service.Start(), zvmaf::STATUS_SUCCESS);
    for (const Sample& sample : samples) ASSERT_EQ(service.SpoolUntold(sample), zvmaf::STATUS_SUCCESS);
    service.TellSpooled();
  }

  const SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
  const SharedPointer<zvmaf_test::ManualClock> time = zvmaf_test::ManualClock::Create();
  SharedPointer<DecodedMediaQueue> queue;
  const SharedPointer<State> state{new State()};
  // Set before Start when the service is to follow a stream mode.
  const std::atomic<int32_t>* streamMode = nullptr;
  DecoderService service{NodeStats(), NodeStats(), NodeStats(), logger};
};

TEST(DecoderService, TheLastPictureOfAnInputFallenSilentIsDrainedOnThePlayersClock) {
  const std::string path = zvmaf_test::MakeClip(
      "drain_mpeg2.ts",
      "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -c:v mpeg2video -flags +ildct+ilme -top 1 -bf 0 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(samples.size(), 3u);

  DecoderRig rig;
  rig.Start(samples, true);
  if (HasFatalFailure()) return;
  const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
  const SharedPointer<DecodedMediaQueue>& queue = rig.queue;

  // With every compressed picture decoded, the service waits through the clock for the drain.
  ASSERT_TRUE(time->AwaitWaitCount(1) && time->AwaitSleeping()) << "the service does not wait on its clock";
  EXPECT_EQ(time->WaitsMS().back(), 200);
  const int64_t before = queue->video->GetCount();
  std::printf("%lld of %zu pictures out before the drain\n", static_cast<long long>(before), samples.size());
  time->AdvanceMS(200);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->video->GetCount() == before + 1; }))
      << queue->video->GetCount() << " pictures out after the drain";
}

// A live input gone quiet, half a second of the player's clock without a picture: the decoder
// gives out the pictures it holds for reordering (a stopped sender's last ones, which came only
// with the next sender's pictures, seconds late) up to the first that pictures still to come are
// shown before, and where the input goes on, its pictures after the pause follow them, none
// given out twice and none left out.
TEST(DecoderService, ALiveInputGoneQuietHasThePicturesHeldForReorderingGivenOut) {
  const std::string path = zvmaf_test::MakeClip(
      "quiet_h264.ts", "-f lavfi -i testsrc2=s=160x120:r=25:d=1 -c:v libx264 -preset medium -g 25 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  constexpr size_t kFed = 8;
  ASSERT_GE(samples.size(), kFed + 8);
  std::atomic<int32_t> mode{zvmaf::player::Engine::STREAM_MODE_LIVE};
  DecoderRig rig;
  rig.streamMode = &mode;
  rig.Start(std::vector<Sample>(samples.begin(), samples.begin() + kFed), false);
  if (HasFatalFailure()) return;
  const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
  const SharedPointer<DecodedMediaQueue>& queue = rig.queue;
  ASSERT_TRUE(time->AwaitWaitCount(1) && time->AwaitSleeping()) << "the service does not wait on its clock";
  EXPECT_EQ(time->WaitsMS().back(), 500);
  const int64_t before = queue->video->GetCount();
  std::printf("%lld of %zu pictures out before the input went quiet\n", static_cast<long long>(before), kFed);
  EXPECT_LT(before, static_cast<int64_t>(kFed)) << "the decoder held no picture back";
  time->AdvanceMS(500);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->video->GetCount() > before; }))
      << queue->video->GetCount() << " pictures out once the input went quiet";
  // The input goes on: what comes after the pause is new, and in its place.
  for (size_t i = kFed; i < kFed + 8; ++i) ASSERT_EQ(rig.service.Spool(samples[i]), zvmaf::STATUS_SUCCESS);
  std::vector<int64_t> shown;
  const auto take = [&] {
    Sample picture;
    while (queue->DequeueVideo(picture) == zvmaf::STATUS_SUCCESS) {
      shown.push_back(picture.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    }
    return shown.size() >= kFed + 4;
  };
  EXPECT_TRUE(zvmaf_test::AwaitTrue(take)) << shown.size() << " pictures";
  std::printf("%zu pictures out\n", shown.size());
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i] - shown[i - 1], 3600) << "picture " << i << ": given out twice, out of order or left out";
  }
}

TEST(DecoderService, AFilesPictureWaitsForRoomUntilRoomIsMadeOrTheServiceStops) {
  const std::string path =
      zvmaf_test::MakeClip("room_mpeg2.ts", "-f lavfi -i testsrc2=s=160x120:r=25:d=0.2 -c:v mpeg2video -bf 0 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_GE(samples.size(), 3u);
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "the service stops" : "a picture is taken");
    std::atomic<int32_t> mode{zvmaf::player::Engine::STREAM_MODE_ON_DEMAND};
    DecoderRig rig;
    rig.streamMode = &mode;
    rig.Start(samples, false);
    if (HasFatalFailure()) return;
    const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
    const SharedPointer<DecodedMediaQueue>& queue = rig.queue;

    // The first picture fills the file's queue; the next waits for room in one wait, as long
    // as a picture may wait before it is dropped.
    ASSERT_TRUE(time->AwaitWaitCount(1) && time->AwaitSleeping()) << "the second picture does not wait for room";
    EXPECT_EQ(time->WaitsMS(), std::vector<int64_t>{10000});
    ASSERT_EQ(queue->video->GetCount(), 1);
    if (stop) {
      {
        zvmaf::ConditionalVariable::LockGuard guard(rig.service.GetCond());
        rig.service.CloseActual();
      }
      EXPECT_EQ(time->WaitCount(), 1u);
      continue;
    }
    Sample first;
    ASSERT_EQ(queue->DequeueVideo(first), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->video->GetCount() == 1; }))
        << "the second picture was not queued once there was room";
    Sample second;
    ASSERT_EQ(queue->DequeueVideo(second), zvmaf::STATUS_SUCCESS);
    EXPECT_GT(second.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz(),
              first.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
  }
}

}  // namespace
