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

// The stamps of the pictures the service hands to the host. Made before the rig: the service,
// closed with the rig, may call the host until then.
class ShownStamps {
 public:
  std::function<void(const zvmaf::media::Sample&)> Recorder() {
    return [this](const zvmaf::media::Sample& sample) {
      if (sample.GetPictureSampleDesc() == nullptr) return;
      std::lock_guard<std::mutex> guard(mutex_);
      stamps_.push_back(sample.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    };
  }
  std::vector<int64_t> Now() {
    std::lock_guard<std::mutex> guard(mutex_);
    return stamps_;
  }

 private:
  std::mutex mutex_;
  std::vector<int64_t> stamps_;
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
    ShownStamps shown;
    VideoRig rig(Engine::STREAM_MODE_ON_DEMAND, zvmaf_test::ManualClock::Create());
    const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
    auto shownNow = [&] { return shown.Now(); };
    ASSERT_EQ(rig.Open(shown.Recorder()), zvmaf::STATUS_SUCCESS);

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

// A live stream whose sender paused, on a clock that moves only when the test moves it: the
// sound heard at the first picture set the clock, which ran on for a second without it. A
// sender that stopped then has its last pictures come together (the decoder gives them out
// once the input has gone quiet), late, and nothing after them: each is shown, a frame after
// the one before, where all but the newest were dropped as late. A stream that goes on brings
// its pictures before their sound: the first waits for the sound, is shown at its time on the
// clock the sound sets, and the pictures run on from there, where it was shown at once and the
// next stood still while the clock went back to the sound. Pictures that keep coming without
// their sound start the clock themselves after half a second.
TEST(VideoService, ALiveStreamsPicturesAfterItsSenderPausedAreEachShownAtTheirTime) {
  constexpr int64_t kFirst = 90000;
  constexpr int64_t kMS = 90;
  enum class After { kStopped, kGoesOn, kGoesOnWithoutSound };
  const auto run = [&](After after) {
    ShownStamps shown;
    VideoRig rig(Engine::STREAM_MODE_LIVE, zvmaf_test::ManualClock::Create());
    rig.queue->SetSoundExpected(true);
    const SharedPointer<zvmaf_test::ManualClock>& time = rig.time;
    auto shownNow = [&] { return shown.Now(); };
    ASSERT_EQ(rig.Open(shown.Recorder()), zvmaf::STATUS_SUCCESS);
    rig.clock->UpdateAudioTimeStamp(zvmaf::TimeStamp(kFirst, zvmaf::TimeBase(1, 90000)));
    rig.queue->NoteCompressedPicture(time->NowNS());
    ASSERT_EQ(rig.Queue(kFirst), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() == 1; }));
    time->AdvanceMS(1000);

    std::vector<int64_t> expected{kFirst};
    if (after == After::kStopped) {
      // Queued together, as the decoder gives them out.
      rig.state->Set(State::PAUSED);
      for (int64_t i = 1; i <= 3; ++i) ASSERT_EQ(rig.Queue(kFirst + i * kPictureTicks), zvmaf::STATUS_SUCCESS);
      rig.state->Set(State::PLAYING);
      for (int64_t i = 1; i <= 3; ++i) {
        expected.push_back(kFirst + i * kPictureTicks);
        ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() == expected.size(); }))
            << shownNow().size() - 1 << " of the last pictures shown";
        ASSERT_EQ(shownNow(), expected);
        if (i < 3) {
          ASSERT_TRUE(time->AwaitSleeping()) << "the next picture is not held for a frame";
          EXPECT_EQ(time->WaitsMS().back(), 40);
          time->AdvanceMS(40);
        }
      }
    } else {
      rig.queue->NoteCompressedPicture(time->NowNS());
      ASSERT_EQ(rig.Queue(kFirst + kPictureTicks), zvmaf::STATUS_SUCCESS);
      ASSERT_TRUE(time->AwaitSleeping()) << "the picture does not wait";
      EXPECT_EQ(shownNow().size(), 1u) << "the picture came before its sound";
      expected.push_back(kFirst + kPictureTicks);
      if (after == After::kGoesOn) {
        // The sound heard again is that of 100 ms before the picture.
        rig.clock->AnchorAudioAgain(zvmaf::TimeStamp(kFirst + kPictureTicks - 100 * kMS, zvmaf::TimeBase(1, 90000)));
        ASSERT_TRUE(time->AwaitSleeping());
        EXPECT_EQ(shownNow().size(), 1u) << "the picture was shown before its time";
        time->AdvanceMS(100);
      } else {
        // The pictures come on (the newest noted as coming on while the test runs); the sound
        // does not. The picture looks again at least every 120 ms.
        rig.queue->NoteCompressedPicture(time->NowNS() + int64_t{10} * 1000000000);
        for (int step = 0; step < 10 && shownNow().size() == 1; ++step) {
          const size_t waits = time->WaitCount();
          time->AdvanceMS(130);
          ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() > 1 || time->WaitCount() > waits; }));
          if (shownNow().size() == 1) EXPECT_LE(step, 3) << "held past half a second";
        }
      }
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return shownNow().size() == 2; })) << "the picture is not shown";
      if (after == After::kGoesOnWithoutSound) {
        EXPECT_EQ(rig.clock->GetSource(), zvmaf::player::Clock::SOURCE_VIDEO);
      }
    }
    EXPECT_EQ(shownNow(), expected);
  };
  for (const After after : {After::kStopped, After::kGoesOn, After::kGoesOnWithoutSound}) {
    SCOPED_TRACE(after == After::kStopped ? "the sender stopped"
                 : after == After::kGoesOn ? "the stream goes on"
                                           : "the stream goes on without its sound");
    run(after);
  }
}

}  // namespace
