// The audio service on its own, over the mixer's null device: the prebuffer holds back the
// start of the sound (and its start again after a pause), once the track plays every decoded
// buffer goes on to the mixer however short the backlog, and the ready list takes only the
// next buffers of a long one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "zvmaf_player_test_logger.h"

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

TEST(AudioService, ThePrebufferHoldsBackTheStartOnlyAndAShortBacklogStillPlays) {
  zvmaf::audioio::Mixer::InitParams init;
  init.outputType = 'NULL';
  init.samplerate = 48000;
  SharedPointer<zvmaf::audioio::Mixer> mixer;
  ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(mixer->Start(), zvmaf::STATUS_SUCCESS);
  const auto logger = zvmaf_test::CapturingLogger::Create();
  SharedPointer<DecodedMediaQueue> queue;
  ASSERT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS);
  SharedPointer<zvmaf::player::Clock> clock(new zvmaf::player::Clock(logger));
  SharedPointer<State> state(new State());
  state->Set(State::PLAYING);
  zvmaf::player::MyIOStats stats;
  const std::atomic<int32_t> live{zvmaf::player::Engine::STREAM_MODE_LIVE};
  AudioService service(logger, stats, live);
  zvmaf::player::Engine::OpenParams params;
  params.audioMixer = mixer;
  params.logger = logger;
  ASSERT_EQ(service.Open(params, queue, clock, state), zvmaf::STATUS_SUCCESS);
  service.SetLatency(160);  // a prebuffer of 80 ms
  ASSERT_EQ(service.Start(), zvmaf::STATUS_SUCCESS);

  int64_t pts = 90000;
  auto decode = [&](int buffers) {
    for (int i = 0; i < buffers; ++i, pts += 24 * 90) {
      ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue, Sound(pts), 1000, nullptr), zvmaf::STATUS_SUCCESS);
    }
  };
  auto taken = [&] { return zvmaf_test::AwaitTrue([&] { return queue->GetQueuedAudioMS() == 0; }, std::chrono::seconds(3)); };
  auto waits = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return queue->GetQueuedAudioMS() > 0;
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
  state->Set(State::PAUSED);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger->Count("Audio track stopped.") > 0; }));
  state->Set(State::PLAYING);
  decode(1);
  EXPECT_TRUE(waits());
  decode(3);
  EXPECT_TRUE(taken());
  {
    zvmaf::ConditionalVariable::LockGuard guard(service.GetCond());
    service.CloseActual();
  }
}

// With the mixer not running nothing is taken: once the track plays, the ready list takes
// the next 40 ms or so (two 24 ms buffers) and the rest of the backlog stays in the decoded
// list, where the latency manager keeps it. A ready list filled to its ten samples would have
// taken the whole quarter of a second.
TEST(AudioService, TheReadyListTakesOnlyTheNextBuffersAndTheBacklogStaysDecoded) {
  zvmaf::audioio::Mixer::InitParams init;
  init.outputType = 'NULL';
  init.samplerate = 48000;
  SharedPointer<zvmaf::audioio::Mixer> mixer;
  ASSERT_EQ(zvmaf::audioio::Mixer::Create(mixer, init), zvmaf::STATUS_SUCCESS);
  const auto logger = zvmaf_test::CapturingLogger::Create();
  SharedPointer<DecodedMediaQueue> queue;
  ASSERT_EQ(DecodedMediaQueue::Create(queue, logger), zvmaf::STATUS_SUCCESS);
  SharedPointer<zvmaf::player::Clock> clock(new zvmaf::player::Clock(logger));
  SharedPointer<State> state(new State());
  state->Set(State::PLAYING);
  zvmaf::player::MyIOStats stats;
  const std::atomic<int32_t> live{zvmaf::player::Engine::STREAM_MODE_LIVE};
  AudioService service(logger, stats, live);
  zvmaf::player::Engine::OpenParams params;
  params.audioMixer = mixer;
  params.logger = logger;
  ASSERT_EQ(service.Open(params, queue, clock, state), zvmaf::STATUS_SUCCESS);
  service.SetLatency(160);
  ASSERT_EQ(service.Start(), zvmaf::STATUS_SUCCESS);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(zvmaf::player::QueueDecodedSample(*queue, Sound(90000 + i * 24 * 90), 1000, nullptr),
              zvmaf::STATUS_SUCCESS);
  }
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return queue->GetQueuedAudioMS() == 192; }, std::chrono::seconds(3)))
      << queue->GetQueuedAudioMS() << " ms left decoded";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(queue->GetQueuedAudioMS(), 192);
  {
    zvmaf::ConditionalVariable::LockGuard guard(service.GetCond());
    service.CloseActual();
  }
}

}  // namespace
