// The audio service on its own, over the mixer's null device: the prebuffer holds back the
// start of the sound (and its start again after a pause), once the track plays every decoded
// buffer goes on to the mixer however short the backlog, and the ready list takes only the
// next buffers of a long one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/audioio/zvmaf_audioio_mixer.h"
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
using zvmaf::player::AudioService;
using zvmaf::player::DecodedMediaQueue;
using zvmaf::player::State;

// 24 ms of 48 kHz stereo sound at the given time.
zvmaf::media::Sample Sound(int64_t ptsIn90KHz) {
  constexpr int kFrames = 1152;
  zvmaf::media::AudioSampleDesc desc;
  desc.SetAudioType(zvmaf::media::proto::AUDIO_TYPE_LPCM);
  desc.SetSampleFormat(zvmaf::proto::BYTE_ORDER_S16LE);
  desc.SetBufferLayout(zvmaf::media::proto::BUFFER_LAYOUT_INTERLEAVED);
  desc.SetChannels(2);
  desc.SetSampleRate(48000);
  desc.SetPresentationTimeStamp(zvmaf::TimeStamp(ptsIn90KHz, zvmaf::TimeBase(1, 90000)));
  *desc.GetDuration() = zvmaf::TimeStamp(kFrames, zvmaf::TimeBase(1, 48000));
  zvmaf::media::MutableSample sample;
  sample.NewMediaSample(zvmaf::media::ProgramID(1, 257, 4096), desc);
  std::vector<int16_t> pcm(kFrames * 2, 1000);
  sample.AllocateSampleBuffer(pcm.data(), pcm.size() * sizeof(int16_t), 32, 32);
  return zvmaf::media::Sample(sample);
}

// The audio service, woken by a buffer's insert, reads the queued total at once to know
// whether its prebuffer is full: the buffer is in that total by then. Holding the service's
// lock keeps the insert waiting where it wakes the service.
TEST(DecodedMediaQueue, SoundIsCountedBeforeItsInsertWakesTheAudioService) {
  SharedPointer<DecodedMediaQueue> queue;
  ASSERT_EQ(DecodedMediaQueue::Create(queue, zvmaf_test::CapturingLogger::Create()), zvmaf::STATUS_SUCCESS);
  zvmaf::ConditionalVariable service;
  service.ConstructorInit();
  queue->audio->AddInsertionListener(&service);
  service.Lock();
  std::thread decoder([&] { EXPECT_EQ(zvmaf::player::QueueDecodedSample(*queue, Sound(90000), 1000, nullptr), 0); });
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->audio->GetCount() == 1; }));
  EXPECT_EQ(queue->GetQueuedAudioMS(), 24);
  service.UnLock();
  decoder.join();
  EXPECT_EQ(queue->GetQueuedAudioMS(), 24);
  queue->audio->RemoveInsertionListener(&service);
}

// The audio service of a live stream (or, given, one played on demand) with latency 160 (a
// prebuffer of 80 ms) over a mixer on the null device, playing; the mixer runs or, so that
// nothing is taken, not.
class AudioServiceTest : public ::testing::Test {
 protected:
  void Play(bool mixerRuns, int32_t streamMode = zvmaf::player::Engine::STREAM_MODE_LIVE) {
    streamMode_.store(streamMode);
    zvmaf::audioio::Mixer::InitParams init;
    init.outputType = 'NULL';
    init.samplerate = 48000;
    ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer_, init), zvmaf::STATUS_SUCCESS);
    if (mixerRuns) {
      ASSERT_EQ(mixer_->Start(), zvmaf::STATUS_SUCCESS);
    }
    ASSERT_EQ(DecodedMediaQueue::Create(queue_, logger_), zvmaf::STATUS_SUCCESS);
    state_->Set(State::PLAYING);
    service_.reset(new AudioService(logger_, stats_, streamMode_));
    zvmaf::player::Engine::OpenParams params;
    params.audioMixer = mixer_;
    params.logger = logger_;
    params.timeSource = time_;
    ASSERT_EQ(service_->Open(params, queue_, clock_, state_), zvmaf::STATUS_SUCCESS);
    service_->SetLatency(160);
    ASSERT_EQ(service_->Start(), zvmaf::STATUS_SUCCESS);
  }

  void TearDown() override {
    if (service_ != nullptr) {
      zvmaf::ConditionalVariable::LockGuard guard(service_->GetCond());
      service_->CloseActual();
    }
  }

  SharedPointer<zvmaf::audioio::Mixer> mixer_;
  SharedPointer<zvmaf_test::CapturingLogger> logger_ = zvmaf_test::CapturingLogger::Create();
  SharedPointer<DecodedMediaQueue> queue_;
  // The player's time source, the steady clock unless a test gives one.
  SharedPointer<zvmaf::Clock> time_;
  SharedPointer<zvmaf::player::Clock> clock_{new zvmaf::player::Clock(logger_)};
  SharedPointer<State> state_{new State()};
  zvmaf::player::MyIOStats stats_;
  std::atomic<int32_t> streamMode_{zvmaf::player::Engine::STREAM_MODE_LIVE};
  std::unique_ptr<AudioService> service_;
};

TEST_F(AudioServiceTest, ThePrebufferHoldsBackTheStartOnlyAndAShortBacklogStillPlays) {
  Play(true);

  int64_t pts = 90000;
  auto decode = [&](int buffers) {
    for (int i = 0; i < buffers; ++i, pts += 24 * 90) {
      ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(pts), 1000, nullptr), zvmaf::STATUS_SUCCESS);
    }
  };
  auto taken = [&] { return zvmaf_test::AwaitTrue([&] { return queue_->GetQueuedAudioMS() == 0; }, std::chrono::seconds(3)); };
  auto waits = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return queue_->GetQueuedAudioMS() > 0;
  };
  // 48 ms decoded is short of the prebuffer: nothing starts. 96 ms is enough.
  decode(2);
  EXPECT_TRUE(waits());
  decode(2);
  EXPECT_TRUE(taken());
  // Playing, one 24 ms buffer at a time reaches the mixer, far short of the prebuffer.
  for (int i = 0; i < 3; ++i) {
    decode(1);
    EXPECT_TRUE(taken()) << "buffer " << i << " waits";
  }
  // After a pause the prebuffer holds back the start again.
  state_->Set(State::PAUSED);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count("Audio track stopped.") > 0; }));
  state_->Set(State::PLAYING);
  decode(1);
  EXPECT_TRUE(waits());
  decode(3);
  EXPECT_TRUE(taken());
}

// With the mixer not running nothing is taken: once the track plays, a live stream's ready
// list takes the next 40 ms or so (two 24 ms buffers) and the rest of the backlog stays in the
// decoded list, where the latency manager keeps it; a ready list filled to its ten samples
// would have taken the whole quarter of a second. A stream played on demand has no latency to
// keep: its ready list takes its ten samples, of twelve decoded.
TEST_F(AudioServiceTest, TheReadyListTakesOnlyTheNextBuffersAndTheBacklogStaysDecoded) {
  const struct {
    int32_t streamMode;
    int64_t leftDecodedMS;
  } cases[] = {{zvmaf::player::Engine::STREAM_MODE_LIVE, 240}, {zvmaf::player::Engine::STREAM_MODE_ON_DEMAND, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.streamMode);
    Play(false, c.streamMode);
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(90000 + i * 24 * 90), 1000, nullptr),
                zvmaf::STATUS_SUCCESS);
    }
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue_->GetQueuedAudioMS() == c.leftDecodedMS; },
                                      std::chrono::seconds(3)))
        << queue_->GetQueuedAudioMS() << " ms left decoded";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(queue_->GetQueuedAudioMS(), c.leftDecodedMS);
    TearDown();
    service_.reset();
  }
}

// The service sleeps until there is something to do: in steady play, until the mixer takes a
// live stream's ready list down (at each sample) or that of a stream played on demand down to
// its low mark (every eight samples or so), which it then tops up; it wakes neither on a timer
// nor for the decoder queueing more while the ready list needs nothing. Two seconds of sound
// decoded ahead play out (the mixer's taking wakes the service: without that, the backlog
// would wait for good); checking every 5 ms it woke some 400 times.
TEST_F(AudioServiceTest, InSteadyPlayItWakesOnlyForTheSamplesTheMixerTakes) {
  constexpr int kBuffers = 80;
  const struct {
    int32_t streamMode;
    uint64_t mostWakeUps;  // a few more than the takes that wake it, while the prebuffer fills
  } cases[] = {{zvmaf::player::Engine::STREAM_MODE_LIVE, kBuffers + 8},
               {zvmaf::player::Engine::STREAM_MODE_ON_DEMAND, kBuffers / 4 + 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.streamMode);
    Play(true, c.streamMode);
    for (int i = 0; i < kBuffers; ++i) {
      ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(90000 + i * 24 * 90), 1000, nullptr),
                zvmaf::STATUS_SUCCESS);
    }
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return queue_->GetQueuedAudioMS() == 0; }))
        << queue_->GetQueuedAudioMS() << " ms still decoded";
    const uint64_t wakeUps = service_->GetWakeUps();
    std::printf("stream mode %d: %llu wake-ups for %d buffers\n", c.streamMode,
                static_cast<unsigned long long>(wakeUps), kBuffers);
    EXPECT_LE(wakeUps, c.mostWakeUps);
    TearDown();
    service_.reset();
  }
}

// Asleep until the mixer takes its next sample, the service hears of a pause while the mixer
// runs on and finds the player paused at its next passes, taking nothing: it stops and
// flushes the track, and the sound still decoded stays for when the player plays again.
TEST_F(AudioServiceTest, APauseReachesTheServiceAsleepUntilTheMixerTakesASample) {
  Play(true);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(90000 + i * 24 * 90), 1000, nullptr),
              zvmaf::STATUS_SUCCESS);
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count("Audio track started.") > 0; }));
  state_->Set(State::PAUSED);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count("Audio track stopped.") > 0; }));
  EXPECT_GT(queue_->GetQueuedAudioMS(), 0);
}

// A mixer that takes nothing (stopped, or on a device that pulls no sound) calls no fill: the
// service, asleep with its ready list full, hears of a pause from the state itself, stops and
// flushes the track and starts it again on play; a stop wakes it wherever it sleeps.
TEST_F(AudioServiceTest, APauseAndAStopReachTheServiceWhileTheMixerTakesNothing) {
  Play(false);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(90000 + i * 24 * 90), 1000, nullptr),
              zvmaf::STATUS_SUCCESS);
  }
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return queue_->GetQueuedAudioMS() == 192; }))
      << queue_->GetQueuedAudioMS() << " ms left decoded";
  state_->Set(State::PAUSED);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count("Audio track stopped.") == 1; }));
  state_->Set(State::PLAYING);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return logger_->Count("Audio track started.") == 2; }));
  zvmaf::ConditionalVariable::LockGuard guard(service_->GetCond());
  EXPECT_EQ(service_->StopActual(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(logger_->Count("Audio track stopped."), 2);
}

// The sound the mixer takes after a gap of more than 10 ms anchors the clock again, the gap
// measured on the player's time source: on one moved by hand, buffers taken with no time, or
// 10 ms, between them leave the clock where it is, and one taken 11 ms after the last sets it
// to its own time. The mixer does not run; the test takes each buffer as its device thread
// would.
TEST_F(AudioServiceTest, AGapInTheMixersTakingAnchorsTheClockOnTheGivenClock) {
  const SharedPointer<zvmaf_test::ManualClock> time = zvmaf_test::ManualClock::Create();
  time_ = time;
  clock_.reset(new zvmaf::player::Clock(logger_, time));
  Play(false);
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue_, Sound(90000 + i * 24 * 90), 1000, nullptr),
              zvmaf::STATUS_SUCCESS);
  }
  const struct {
    int64_t gapMS;
    bool anchors;
  } takes[] = {{20, true}, {0, false}, {10, false}, {11, true}, {0, false}};
  int64_t pts = 90000;
  int64_t base = clock_->GetBaseTicks();
  int64_t decodedMS = 240;
  for (const auto& take : takes) {
    SCOPED_TRACE(pts);
    // The service has topped the ready list up again (it keeps two buffers) from the decoded.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return queue_->GetQueuedAudioMS() == decodedMS; }))
        << queue_->GetQueuedAudioMS() << " ms left decoded";
    decodedMS -= 24;
    time->AdvanceMS(take.gapMS);
    zvmaf::audioio::Mixer::TrackFillCBResponse response;
    ASSERT_EQ(AudioService::AudioTrackFillCallback(&response, 0, service_.get()), 0);
    ASSERT_NE(response.buffer, nullptr) << "nothing ready to take";
    EXPECT_EQ(clock_->GetBaseTicks(), take.anchors ? pts : base) << "after a gap of " << take.gapMS << " ms";
    base = clock_->GetBaseTicks();
    pts += 24 * 90;
  }
}

}  // namespace
