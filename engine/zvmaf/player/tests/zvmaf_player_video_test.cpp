// The video service on its own, at the start of a program with sound whose sound has not yet
// set the clock: a live stream's first picture reaches the host at once and the next waits for
// the sound; a stream played on demand keeps even its first back for the sound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf/player/zvmaf_player_state.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::player::DecodedMediaQueue;
using zvmaf::player::Engine;
using zvmaf::player::State;
using zvmaf::player::VideoService;

constexpr int64_t kPictureTicks = 3600;  // 25 pictures a second

zvmaf::media::Sample Picture(int64_t ptsIn90KHz) {
  zvmaf::media::PictureSampleDesc desc;
  desc.SetPixelFormat(zvmaf::media::proto::PIXEL_FORMAT_YUV420P);
  desc.SetResolution(16, 16);
  desc.SetFrameRate(25, 1);
  desc.SetPresentationTimeStamp(zvmaf::TimeStamp(ptsIn90KHz, zvmaf::TimeBase(1, 90000)));
  *desc.GetDuration() = zvmaf::TimeStamp(kPictureTicks, zvmaf::TimeBase(1, 90000));
  zvmaf::media::MutableSample sample;
  EXPECT_TRUE(sample.NewMediaSample(zvmaf::media::ProgramID(1, 256, 4096), desc));
  const std::vector<uint8_t> planes(16 * 16 * 3 / 2, 128);
  EXPECT_EQ(sample.AllocateSampleBuffer(planes.data(), planes.size(), 32, 32), zvmaf::STATUS_SUCCESS);
  return zvmaf::media::Sample(sample);
}

struct Shown {
  int64_t pts;
  bool clockAnchored;
};

TEST(VideoService, ALiveStreamShowsItsFirstPictureBeforeTheSoundSetsTheClock) {
  struct Case {
    int32_t streamMode;
    bool firstShownAtOnce;
  };
  const Case cases[] = {
      {Engine::STREAM_MODE_LIVE, true},
      {Engine::STREAM_MODE_ON_DEMAND, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streamMode);
    const SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
    SharedPointer<DecodedMediaQueue> queue;
    ASSERT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS);
    queue->SetSoundExpected(true);
    const SharedPointer<zvmaf::player::Clock> clock(new zvmaf::player::Clock(logger));
    const SharedPointer<State> state(new State());
    state->Set(State::PLAYING);
    zvmaf::player::MyIOStats stats;
    std::atomic<int32_t> streamMode{c.streamMode};
    std::mutex mutex;
    std::vector<Shown> shown;
    Engine::OpenParams params;
    params.logger = logger;
    params.renderVideoCB = [&](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() == nullptr) return;
      const bool anchored = clock->IsAnchored();
      std::lock_guard<std::mutex> guard(mutex);
      shown.push_back({sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz(), anchored});
    };
    auto count = [&] {
      std::lock_guard<std::mutex> guard(mutex);
      return shown.size();
    };
    std::unique_ptr<VideoService> service(new VideoService(logger, stats, streamMode));
    ASSERT_EQ(service->Open(params, queue, clock, state), zvmaf::STATUS_SUCCESS);

    const int64_t first = 90000;
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue, Picture(first), 1000, nullptr), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue, Picture(first + kPictureTicks), 1000, nullptr),
              zvmaf::STATUS_SUCCESS);
    if (c.firstShownAtOnce) {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return count() >= 1; }));
    } else {
      // Kept back a while (half a second at most): it has not come by the time the sound
      // sets the clock below.
      ASSERT_FALSE(zvmaf_test::AwaitTrue([&] { return count() >= 1; }, std::chrono::milliseconds(100)));
    }
    EXPECT_FALSE(clock->IsAnchored());
    EXPECT_EQ(count(), c.firstShownAtOnce ? 1u : 0u) << "a picture came before the sound set the clock";
    // The sound heard is the first picture's.
    clock->UpdateAudioTimeStamp(zvmaf::TimeStamp(first, zvmaf::TimeBase(1, 90000)));
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return count() >= 2; }));
    {
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(shown[0].pts, first);
      EXPECT_EQ(shown[0].clockAnchored, !c.firstShownAtOnce);
      EXPECT_EQ(shown[1].pts, first + kPictureTicks);
      EXPECT_TRUE(shown[1].clockAnchored);
    }
    zvmaf::ConditionalVariable::LockGuard guard(service->GetCond());
    service->CloseActual();
  }
}

}  // namespace
