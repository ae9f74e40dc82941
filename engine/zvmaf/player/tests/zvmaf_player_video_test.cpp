// The video service on its own, at the start of a program with sound whose sound has not yet
// set the clock: the first picture reaches the host at once, live or on demand, and the next
// waits for the sound (a file's sound can start a second late where the sound server takes
// that long to start a stream, and its picture waited as long). On a clock
// moved by hand, a picture due while the render service still holds the one before is handed
// over when that one goes, to the host or to a flush; an early picture is slept for once,
// and that sleep ends early for what moves its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf/player/zvmaf_player_state.h"
#include "zvmaf_await.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"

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

// A video service on its own with what it stands on: a decoded-media queue, a clock on
// `time` (the real one when none is given), a playing state and the stream mode. Open hands
// its pictures to `render`, whose host must outlive the rig. Closed when the rig goes, after
// `beforeClose` (a host that holds the render thread lets it go there).
struct VideoRig {
  explicit VideoRig(int32_t mode, SharedPointer<zvmaf_test::ManualClock> manual = nullptr)
      : time(std::move(manual)), clock(new zvmaf::player::Clock(logger, time)), streamMode(mode) {
    EXPECT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS);
    state->Set(State::PLAYING);
  }
  ~VideoRig() {
    if (beforeClose) beforeClose();
    if (!service) return;
    zvmaf::ConditionalVariable::LockGuard guard(service->GetCond());
    service->CloseActual();
  }
  int Open(std::function<void(const zvmaf::media::Sample&)> render) {
    if (!queue) return zvmaf::STATUS_INVALID_STATE;
    Engine::OpenParams params;
    params.logger = logger;
    params.timeSource = time;
    params.renderVideoCB = std::move(render);
    service.reset(new VideoService(logger, stats, streamMode));
    return service->Open(params, queue, clock, state);
  }
  int Queue(int64_t ptsIn90KHz) {
    return zvmaf::player::QueueDecodedSample(*queue, Picture(ptsIn90KHz), 1000, nullptr);
  }

  const SharedPointer<zvmaf_test::CapturingLogger> logger = zvmaf_test::CapturingLogger::Create();
  const SharedPointer<zvmaf_test::ManualClock> time;
  SharedPointer<DecodedMediaQueue> queue;
  const SharedPointer<zvmaf::player::Clock> clock;
  const SharedPointer<State> state{new State()};
  zvmaf::player::MyIOStats stats;
  std::atomic<int32_t> streamMode;
  std::unique_ptr<VideoService> service;
  std::function<void()> beforeClose;
};

struct Shown {
  int64_t pts;
  bool clockAnchored;
};

TEST(VideoService, TheFirstPictureIsShownBeforeTheSoundSetsTheClock) {
  for (const int32_t streamMode : {Engine::STREAM_MODE_LIVE, Engine::STREAM_MODE_ON_DEMAND}) {
    SCOPED_TRACE(streamMode);
    // Before the rig: the service, closed with the rig, may call the host until then.
    std::mutex mutex;
    std::vector<Shown> shown;
    VideoRig rig(streamMode);
    rig.queue->SetSoundExpected(true);
    auto count = [&] {
      std::lock_guard<std::mutex> guard(mutex);
      return shown.size();
    };
    ASSERT_EQ(rig.Open([&](const zvmaf::media::Sample& sample) {
                if (sample.GetPictureSampleDesc() == nullptr) return;
                const bool anchored = rig.clock->IsAnchored();
                std::lock_guard<std::mutex> guard(mutex);
                shown.push_back({sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz(), anchored});
              }),
              zvmaf::STATUS_SUCCESS);

    const int64_t first = 90000;
    ASSERT_EQ(rig.Queue(first), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(rig.Queue(first + kPictureTicks), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return count() >= 1; })) << "the first picture waited for the sound";
    // The second is due a picture's time after the first, and the clock runs for neither.
    EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return count() >= 2; }, std::chrono::milliseconds(100)));
    EXPECT_FALSE(rig.clock->IsAnchored());
    EXPECT_EQ(count(), 1u) << "a picture came before the sound set the clock";
    // The sound heard is the first picture's.
    rig.clock->UpdateAudioTimeStamp(zvmaf::TimeStamp(first, zvmaf::TimeBase(1, 90000)));
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return count() >= 2; }));
    {
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(shown[0].pts, first);
      EXPECT_FALSE(shown[0].clockAnchored);
      EXPECT_EQ(shown[1].pts, first + kPictureTicks);
      EXPECT_TRUE(shown[1].clockAnchored);
    }
  }
}

// A host whose first callback keeps the render thread until the test lets it go, and the
// time of each picture it was given, in order.
class HoldingHost {
 public:
  void Show(const zvmaf::media::Sample& sample) {
    if (sample.GetPictureSampleDesc() == nullptr) return;
    std::unique_lock<std::mutex> lock(mutex_);
    shown_.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    changed_.wait(lock, [this] { return !holding_; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  std::vector<int64_t> Shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = true;
  std::vector<int64_t> shown_;
};

// Pictures 40 ms apart without sound, on a clock that moves only when the test moves it. The
// host keeps the first; the second is handed over meanwhile and waits in the render service's
// slot; the third comes due a millisecond early while the second still waits there, and waits
// in turn. That wait ends when the second leaves the slot, with the clock where it is: the
// host let go, or a flush dropped the second (a picture queued after the flush, at the third's
// time, then takes the slot). A wait the release did not end would last until the clock
// reached the picture's time, and so for as long as the test awaits.
TEST(VideoService, APictureWaitingForTheRenderSlotGoesWhenTheSlotIsFreed) {
  constexpr int64_t kFirst = 90000;
  for (const bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "a flush drops the picture in the slot" : "the host takes the picture in the slot");
    HoldingHost host;
    VideoRig rig(Engine::STREAM_MODE_ON_DEMAND, zvmaf_test::ManualClock::Create());
    rig.beforeClose = [&] { host.LetGo(); };
    ASSERT_EQ(rig.Open([&](const zvmaf::media::Sample& sample) { host.Show(sample); }), zvmaf::STATUS_SUCCESS);
    const SharedPointer<zvmaf::player::PictureRenderService> renderer = rig.service->GetRenderer();
    const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;

    for (int64_t i = 0; i < 3; ++i) ASSERT_EQ(rig.Queue(kFirst + i * kPictureTicks), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return host.Shown().size() == 1; }));
    ASSERT_TRUE(time->AwaitSleeping()) << "the second picture does not wait for its time";
    size_t waits = time->WaitCount();
    time->AdvanceMS(40);
    ASSERT_TRUE(time->AwaitWaitCount(waits + 1) && time->AwaitSleeping())
        << "the third picture does not wait for its time";
    EXPECT_TRUE(renderer->HasPendingPicture()) << "the second picture is not in the slot";
    waits = time->WaitCount();
    time->AdvanceMS(39);
    ASSERT_TRUE(time->AwaitWaitCount(waits + 1) && time->AwaitSleeping())
        << "the third picture does not wait for the slot";
    EXPECT_EQ(host.Shown().size(), 1u);

    std::vector<int64_t> expected;
    if (flush) {
      rig.service->Flush();
      EXPECT_FALSE(renderer->HasPendingPicture());
      ASSERT_EQ(rig.Queue(kFirst + 2 * kPictureTicks), zvmaf::STATUS_SUCCESS);
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return renderer->HasPendingPicture(); }))
          << "the picture after the flush was not handed over";
      host.LetGo();
      expected = {kFirst, kFirst + 2 * kPictureTicks};
    } else {
      host.LetGo();
      expected = {kFirst, kFirst + kPictureTicks, kFirst + 2 * kPictureTicks};
    }
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return host.Shown().size() == expected.size(); }))
        << host.Shown().size() << " pictures shown";
    EXPECT_EQ(host.Shown(), expected);
    EXPECT_EQ(renderer->GetOverrunCount(), 0u) << "a picture replaced the one in the slot";
  }
}

// Without sound, the first picture anchors the clock, which then moves only when the test
// moves it; the next is due 200 ms later, and waited for in one sleep that ends a
// millisecond before its time. What can change that time ends the sleep with the clock where
// it is, and the next picture is shown at its new time: a reset of the clock (the picture
// anchors it again and is due at once), the sound taking the clock (to the picture's time, or
// 100 ms short of it) and a flush (the picture after it due in 100 ms). A sleep that only a
// picture's own time ended would last until the test gave up.
TEST(VideoService, AnEarlyPictureIsSleptForOnceAndWokenByWhatMovesItsTime) {
  constexpr int64_t kFirst = 90000;
  constexpr int64_t kMS = 90;
  struct Case {
    const char* what;
    std::function<void(zvmaf::player::Clock&, VideoService&, DecodedMediaQueue&)> change;
    int64_t shownPts;
    // After the change: shown at once, or after a sleep (the first one going on, or another).
    enum { AT_ONCE, FIRST_SLEEP, NEW_SLEEP } after;
    int64_t sleepMS;
  };
  const Case cases[] = {
      {"nothing: its own time", [](auto&, auto&, auto&) {}, kFirst + 200 * kMS, Case::FIRST_SLEEP, 199},
      {"a clock reset", [](zvmaf::player::Clock& clock, auto&, auto&) { clock.Reset(); }, kFirst + 200 * kMS, Case::AT_ONCE, 0},
      {"the sound takes the clock to the picture's time",
       [](zvmaf::player::Clock& clock, auto&, auto&) {
         clock.UpdateAudioTimeStamp(zvmaf::TimeStamp(kFirst + 200 * kMS, zvmaf::TimeBase(1, 90000)));
       },
       kFirst + 200 * kMS, Case::AT_ONCE, 0},
      {"the sound takes the clock 100 ms on",
       [](zvmaf::player::Clock& clock, auto&, auto&) {
         clock.UpdateAudioTimeStamp(zvmaf::TimeStamp(kFirst + 100 * kMS, zvmaf::TimeBase(1, 90000)));
       },
       kFirst + 200 * kMS, Case::NEW_SLEEP, 99},
      {"a flush",
       [](auto&, VideoService& service, DecodedMediaQueue& queue) {
         service.Flush();
         ASSERT_EQ(zvmaf::player::QueueDecodedSample(queue, Picture(kFirst + 100 * kMS), 1000, nullptr),
                   zvmaf::STATUS_SUCCESS);
       },
       kFirst + 100 * kMS, Case::NEW_SLEEP, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::vector<int64_t> shown;
    VideoRig rig(Engine::STREAM_MODE_ON_DEMAND, zvmaf_test::ManualClock::Create());
    const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
    auto shownNow = [&] {
      std::lock_guard<std::mutex> guard(mutex);
      return shown;
    };
    ASSERT_EQ(rig.Open([&](const zvmaf::media::Sample& sample) {
                if (sample.GetPictureSampleDesc() == nullptr) return;
                std::lock_guard<std::mutex> guard(mutex);
                shown.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
              }),
              zvmaf::STATUS_SUCCESS);

    ASSERT_EQ(rig.Queue(kFirst), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() == 1; }));
    ASSERT_EQ(rig.Queue(kFirst + 200 * kMS), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(time->AwaitWaitCount(1) && time->AwaitSleeping()) << "the picture is not waited for";
    EXPECT_EQ(time->WaitsMS(), std::vector<int64_t>{199});

    c.change(*rig.clock, *rig.service, *rig.queue);
    if (c.after == Case::NEW_SLEEP) {
      ASSERT_TRUE(time->AwaitWaitCount(2) && time->AwaitSleeping()) << "the picture is not waited for again";
    }
    if (c.after != Case::AT_ONCE) {
      EXPECT_EQ(time->WaitsMS().back(), c.sleepMS);
      EXPECT_EQ(shownNow().size(), 1u);
      time->AdvanceMS(c.sleepMS);
    }
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() == 2; })) << "the picture is not shown";
    EXPECT_EQ(shownNow(), (std::vector<int64_t>{kFirst, c.shownPts}));
  }
}

}  // namespace
