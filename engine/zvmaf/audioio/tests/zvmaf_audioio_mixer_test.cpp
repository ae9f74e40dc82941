#include "zvmaf/audioio/zvmaf_audioio_mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "zvmaf_audioio_allocation_helper.h"
#include "zvmaf_await.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::audioio::Mixer;
using zvmaf::audioio::render::CallbackDevice;

int32_t Frame(int16_t left, int16_t right) {
  int16_t pair[2] = {left, right};
  int32_t word = 0;
  std::memcpy(&word, pair, sizeof(word));
  return word;
}

int16_t Left(int32_t word) {
  int16_t pair[2];
  std::memcpy(pair, &word, sizeof(word));
  return pair[0];
}

int16_t Right(int32_t word) {
  int16_t pair[2];
  std::memcpy(pair, &word, sizeof(word));
  return pair[1];
}

// A track's audio: buffers handed out one per fill, then nothing.
struct Source {
  std::mutex mutex;
  std::deque<std::vector<int32_t>> pending;
  std::vector<int32_t> current;
  int32_t samplerate = 48000;
  int32_t rateAdjustPctx100 = 10000;
  std::vector<int64_t> delays;
  std::atomic<int> freed{0};
  // Holds a fill until released, to keep a render pass going.
  std::atomic<bool> block{false};
  std::atomic<bool> inFill{false};

  static void Free(void* data) { ++static_cast<Source*>(data)->freed; }

  static int Fill(Mixer::TrackFillCBResponse* response, int64_t delayMS, void* data) {
    auto* self = static_cast<Source*>(data);
    self->inFill = true;
    zvmaf_test::AwaitTrue([self] { return !self->block.load(); });
    std::lock_guard<std::mutex> guard(self->mutex);
    self->inFill = false;
    self->delays.push_back(delayMS);
    if (self->pending.empty()) {
      return 0;
    }
    self->current = std::move(self->pending.front());
    self->pending.pop_front();
    response->buffer = self->current.data();
    response->frames = self->current.size();
    response->samplerate = self->samplerate;
    response->rateAdjustPctx100 = self->rateAdjustPctx100;
    response->freeCBFunction = &Free;
    response->freeCBData = self;
    return 0;
  }

  void Add(std::vector<int32_t> frames) {
    std::lock_guard<std::mutex> guard(mutex);
    pending.push_back(std::move(frames));
  }
};

// A mixer on a callback device whose render callback keeps every mixed buffer.
class MixerTest : public ::testing::Test {
 protected:
  void Open(int32_t bufferSizeInFrames = 960, uint32_t resamplerType = 0) {
    Mixer::InitParams params;
    params.samplerate = 48000;
    params.bufferSizeInFrames = bufferSizeInFrames;
    params.resamplerType = resamplerType;
    CallbackDevice::InitParams callback;
    callback.renderCBFunction = &Capture;
    callback.renderCBData = this;
    ASSERT_EQ(Mixer::Create(mixer_, params, callback), 0);
    EXPECT_EQ(mixer_->GetOutputSamplerate(), 48000);
  }

  Mixer::TrackHandle* AddTrack(Source& source) {
    Mixer::AddTrackParams params;
    params.fillCBFunction = &Source::Fill;
    params.fillCBData = &source;
    params.metersEnabled = true;
    Mixer::TrackHandle* track = mixer_->AddTrack(&params);
    EXPECT_NE(track, nullptr);
    return track;
  }

  static int Capture(int32_t* frames, uint64_t count, uint32_t, void* data) {
    auto* self = static_cast<MixerTest*>(data);
    std::lock_guard<std::mutex> guard(self->mutex_);
    self->passes_.emplace_back(frames, frames + count);
    return 0;
  }

  // The passes mixed from now on, once `count` have come.
  std::vector<std::vector<int32_t>> NextPasses(size_t count) {
    size_t first = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      first = passes_.size();
    }
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      std::lock_guard<std::mutex> guard(mutex_);
      return passes_.size() >= first + count;
    }));
    std::lock_guard<std::mutex> guard(mutex_);
    return std::vector<std::vector<int32_t>>(passes_.begin() + first,
                                             passes_.begin() + first + count);
  }

  // The sources and the captured passes outlive the mixer, whose render thread pulls the
  // tracks and hands over passes until it goes: the mixer is the last member.
  Source& NewSource() { return sources_.emplace_back(); }
  std::list<Source> sources_;
  std::mutex mutex_;
  std::vector<std::vector<int32_t>> passes_;
  SharedPointer<Mixer> mixer_;
};

TEST_F(MixerTest, CopiesTheFirstTrackAddsTheOthersWithSaturation) {
  Open(2400);  // 1200 frames a pass
  Source& a = NewSource();
  Source& b = NewSource();
  Mixer::TrackHandle* trackA = AddTrack(a);
  Mixer::TrackHandle* trackB = AddTrack(b);
  a.Add(std::vector<int32_t>(100, Frame(30000, -30000)));
  b.Add(std::vector<int32_t>(50, Frame(30000, -30000)));
  ASSERT_EQ(mixer_->StartTrack(trackA), 0);
  ASSERT_EQ(mixer_->StartTrack(trackB), 0);
  ASSERT_EQ(mixer_->Start(), 0);
  std::vector<int32_t> pass;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& p : passes_) {
      if (Left(p[0]) != 0) {
        pass = p;
        return true;
      }
    }
    return false;
  }));
  ASSERT_EQ(pass.size(), 1200u);
  for (size_t i = 0; i < pass.size(); ++i) {
    const int16_t expected = i < 50 ? 32767 : i < 100 ? 30000 : 0;
    ASSERT_EQ(Left(pass[i]), expected) << i;
    ASSERT_EQ(Right(pass[i]), -expected) << i;
  }
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return a.freed == 1 && b.freed == 1; }));
  int32_t left = 0;
  int32_t right = 0;
  ASSERT_EQ(mixer_->GetTrackMeters(trackA, &left, &right), 0);
  EXPECT_GT(left, 800);
}

TEST_F(MixerTest, PlaysLeftoversFirstAndTellsTheirDelay) {
  Open(960);  // 480 frames a pass, 10 ms
  Source& a = NewSource();
  Mixer::TrackHandle* track = AddTrack(a);
  std::vector<int32_t> ramp(1024);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = Frame(static_cast<int16_t>(i + 1), 0);
  }
  ASSERT_EQ(mixer_->Start(), 0);
  NextPasses(1);
  {
    std::lock_guard<std::mutex> guard(a.mutex);
    a.pending.push_back(ramp);
    a.delays.clear();
  }
  ASSERT_EQ(mixer_->StartTrack(track), 0);
  std::vector<std::vector<int32_t>> passes;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(mutex_);
    for (size_t i = 0; i + 2 < passes_.size(); ++i) {
      if (Left(passes_[i][0]) == 1) {
        passes.assign(passes_.begin() + i, passes_.begin() + i + 3);
        return true;
      }
    }
    return false;
  }));
  for (size_t i = 0; i < 480; ++i) {
    ASSERT_EQ(Left(passes[0][i]), static_cast<int16_t>(i + 1));
    ASSERT_EQ(Left(passes[1][i]), static_cast<int16_t>(i + 481));
    ASSERT_EQ(Left(passes[2][i]), i < 64 ? static_cast<int16_t>(i + 961) : 0);
  }
  // Pass 1 asks with the device delay (10 ms) and gets 1024 frames; pass 2 is covered by
  // the 544 left over; pass 3 asks with the 64 still queued (1 ms) on top.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(a.mutex);
    return a.delays.size() >= 2;
  }));
  {
    std::lock_guard<std::mutex> guard(a.mutex);
    EXPECT_EQ(a.delays[0], 10);
    EXPECT_EQ(a.delays[1], 11);
  }
  // What the last pass left: the device's delay, and nothing of the track's queued any more.
  int64_t deviceMS = -1;
  int64_t queuedMS = -1;
  EXPECT_EQ(mixer_->GetTrackPlaybackDelay(track, &deviceMS, &queuedMS), 0);
  EXPECT_EQ(deviceMS, 10);
  EXPECT_EQ(queuedMS, 0);
  EXPECT_EQ(mixer_->GetTrackPlaybackDelay(nullptr, &deviceMS, &queuedMS), -1008);
}

// A track's rate adjustment makes the frames it stands for over the track's buffers: 1 %
// more of a hundred 480-frame buffers is 48480 frames, and an adjustment of less than a
// frame per buffer adds up over them (made a whole number of frames per buffer, 1 % more
// came out 1.04 %, 0.13 % more 0.21 %, and 0.02 % less nothing at all).
TEST_F(MixerTest, RateAdjustmentMakesTheFramesItStandsFor) {
  struct Case {
    int32_t pctx100;
    uint64_t frames;
  };
  for (const Case& c : {Case{10100, 48480}, Case{10013, 48062}, Case{9998, 47990}}) {
    SCOPED_TRACE(c.pctx100);
    mixer_.reset();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      passes_.clear();
    }
    Open(960);
    Source& a = NewSource();
    a.rateAdjustPctx100 = c.pctx100;
    for (int i = 0; i < 100; ++i) {
      a.Add(std::vector<int32_t>(480, Frame(1000, 1000)));
    }
    Mixer::TrackHandle* track = AddTrack(a);
    ASSERT_EQ(mixer_->StartTrack(track), 0);
    ASSERT_EQ(mixer_->Start(), 0);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return a.freed == 100; }));
    NextPasses(3);
    ASSERT_EQ(mixer_->Stop(), 0);
    uint64_t sounding = 0;
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& pass : passes_) {
      for (int32_t frame : pass) {
        sounding += Left(frame) == 1000 ? 1 : 0;
      }
    }
    EXPECT_NEAR(static_cast<double>(sounding), static_cast<double>(c.frames), 1.0);
  }
}

TEST_F(MixerTest, VolumeMuteAndTheirLimits) {
  Open(960);
  EXPECT_EQ(mixer_->SetVolume(300), -1004);
  EXPECT_EQ(mixer_->GetVolume(), 255u);
  ASSERT_EQ(mixer_->SetVolume(128), 0);
  Source& a = NewSource();
  Mixer::TrackHandle* track = AddTrack(a);
  EXPECT_EQ(mixer_->SetTrackVolume(track, 256), -1004);
  EXPECT_EQ(mixer_->GetTrackVolume(track), 255u);
  ASSERT_EQ(mixer_->StartTrack(track), 0);
  ASSERT_EQ(mixer_->Start(), 0);
  a.Add(std::vector<int32_t>(480, Frame(1001, -1001)));
  std::vector<int32_t> pass;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& p : passes_) {
      if (Left(p[0]) != 0) {
        pass = p;
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(Left(pass[0]), 500);
  EXPECT_EQ(Right(pass[0]), -501);  // the arithmetic shift rounds down
  ASSERT_EQ(mixer_->Mute(), 0);
  EXPECT_TRUE(mixer_->IsMuted());
  NextPasses(1);
  a.Add(std::vector<int32_t>(480, Frame(1000, 1000)));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return a.freed == 2; }));
  for (const auto& p : NextPasses(2)) {
    EXPECT_EQ(Left(p[0]), 0);
  }
  EXPECT_EQ(mixer_->GetVolume(), 128u);

  // Foreign and stale handles are refused.
  Mixer other;
  EXPECT_EQ(other.StartTrack(track), -1000);
  EXPECT_EQ(mixer_->StartTrack(reinterpret_cast<Mixer::TrackHandle*>(&other)), -1008);
  ASSERT_EQ(mixer_->RemoveTrack(track), 0);
  EXPECT_EQ(mixer_->RemoveTrack(track), -1008);
  EXPECT_EQ(mixer_->AddTrack(nullptr), nullptr);
}

TEST_F(MixerTest, FlushAndRemoveTrackWaitForTheRunningPass) {
  Open(960);
  Source& a = NewSource();
  Mixer::TrackHandle* track = AddTrack(a);
  ASSERT_EQ(mixer_->StartTrack(track), 0);
  a.block = true;
  ASSERT_EQ(mixer_->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return a.inFill.load(); }));
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    EXPECT_EQ(mixer_->Flush(), 0);
    EXPECT_EQ(mixer_->RemoveTrack(track), 0);
    flushed = true;
  });
  // While the pass holds the track, neither may go through.
  EXPECT_FALSE(zvmaf_test::AwaitTrue([&] { return flushed.load(); }, std::chrono::milliseconds(50)));
  a.block = false;
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return flushed.load(); }));
  flusher.join();
  const size_t fills = a.delays.size();
  NextPasses(3);
  EXPECT_EQ(a.delays.size(), fills);  // the removed track is asked no more
}

// A track's fill runs without the track's lock: the thread that owns the track, woken by the
// fill (the audio service, when the mixer takes its sample), can stop, flush and set it while
// the fill still runs, instead of waiting for the pass that waits for it. What that fill then
// hands over came before the flush: it is given back and never heard.
TEST_F(MixerTest, AFillHoldsUpNoOneWhoCallsItsTrackAndAFlushMeanwhileDropsWhatItGave) {
  Open(960);
  Source& a = NewSource();
  Mixer::TrackHandle* track = AddTrack(a);
  ASSERT_EQ(mixer_->StartTrack(track), 0);
  a.block = true;
  ASSERT_EQ(mixer_->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return a.inFill.load(); }));
  a.Add(std::vector<int32_t>(480, Frame(1234, 1234)));
  std::atomic<bool> done{false};
  std::thread owner([&] {
    EXPECT_EQ(mixer_->SetTrackVolume(track, 200), 0);
    EXPECT_FALSE(mixer_->IsTrackMuted(track));
    EXPECT_EQ(mixer_->StopTrack(track), 0);
    EXPECT_EQ(mixer_->FlushTrack(track), 0);
    EXPECT_EQ(mixer_->StartTrack(track), 0);
    done = true;
  });
  // Well within the ten seconds a blocked fill waits at most.
  const bool meanwhile = zvmaf_test::AwaitTrue([&] { return done.load(); }, std::chrono::seconds(5));
  a.block = false;
  owner.join();
  EXPECT_TRUE(meanwhile) << "the track's calls waited for its fill";
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return a.freed == 1; }));
  NextPasses(3);
  EXPECT_EQ(mixer_->GetTrackVolume(track), 200u);
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& pass : passes_) {
    for (int32_t frame : pass) {
      ASSERT_EQ(frame, 0) << "the flushed fill's sound was mixed";
    }
  }
}

TEST_F(MixerTest, XiphorgTrackConvertsToTheDeviceRate) {
  Open(960, Mixer::RESAMPLER_XIPHORG);
  Source& a = NewSource();
  a.samplerate = 44100;
  for (int i = 0; i < 20; ++i) {
    a.Add(std::vector<int32_t>(441, Frame(8000, 8000)));
  }
  Mixer::TrackHandle* track = AddTrack(a);
  ASSERT_EQ(mixer_->StartTrack(track), 0);
  ASSERT_EQ(mixer_->Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return a.freed == 20; }));
  NextPasses(3);
  uint64_t sounding = 0;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const auto& pass : passes_) {
    for (int32_t frame : pass) {
      sounding += Left(frame) != 0 ? 1 : 0;
    }
  }
  // 20 × 10 ms at 48000 Hz, less what the converter keeps back.
  EXPECT_NEAR(static_cast<double>(sounding), 9600.0, 200.0);
}

// The same 24 ms buffer, handed out again and again without allocating, at the device rate
// and with a live stream's rate adjustment wandering around nominal.
struct SteadySource {
  std::vector<int32_t> buffer = std::vector<int32_t>(1152, Frame(1000, -1000));
  std::atomic<uint64_t> fills{0};

  static void Free(void*) {}

  static int Fill(Mixer::TrackFillCBResponse* response, int64_t, void* data) {
    auto* self = static_cast<SteadySource*>(data);
    const uint64_t n = self->fills++;
    response->buffer = self->buffer.data();
    response->frames = self->buffer.size();
    response->samplerate = 48000;
    response->rateAdjustPctx100 = 10000 + static_cast<int32_t>(n % 3) * 20 - 20;
    response->freeCBFunction = &Free;
    response->freeCBData = self;
    return 0;
  }
};

// What the render thread had allocated at each pass, noted by the device's render callback.
struct PassAllocations {
  std::array<uint64_t, 120> counts{};
  std::atomic<size_t> passes{0};

  static int Note(int32_t*, uint64_t, uint32_t, void* data) {
    auto* self = static_cast<PassAllocations*>(data);
    const size_t n = self->passes.load();
    if (n < self->counts.size()) {
      self->counts[n] = zvmaf_test::ThreadAllocations();
      self->passes.store(n + 1);
    }
    return 0;
  }
};

// A track's buffers and their converted sound are used again pass after pass: once the track
// has held its largest fill, the render thread allocates nothing more (it made a new block
// for each fill, which a loaded machine's allocator may take its time over on the real-time
// thread).
TEST(MixerRenderThread, SteadyPlayAllocatesNothing) {
  if (!zvmaf_test::AllocationsCounted()) {
    GTEST_SKIP() << "allocations are counted in a plain build only";
  }
  SteadySource source;
  PassAllocations allocations;
  {
    Mixer::InitParams params;
    params.samplerate = 48000;
    params.bufferSizeInFrames = 960;  // 480 frames a pass
    params.metersEnabled = true;
    CallbackDevice::InitParams callback;
    callback.renderCBFunction = &PassAllocations::Note;
    callback.renderCBData = &allocations;
    SharedPointer<Mixer> mixer;
    ASSERT_EQ(Mixer::Create(mixer, params, callback), 0);
    Mixer::AddTrackParams trackParams;
    trackParams.fillCBFunction = &SteadySource::Fill;
    trackParams.fillCBData = &source;
    trackParams.metersEnabled = true;
    Mixer::TrackHandle* track = mixer->AddTrack(&trackParams);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(mixer->StartTrack(track), 0);
    ASSERT_EQ(mixer->Start(), 0);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return allocations.passes.load() == allocations.counts.size(); }));
  }
  EXPECT_GT(source.fills.load(), 40u);
  // The first passes make the track's nodes and their blocks.
  const uint64_t settled = allocations.counts[20];
  EXPECT_EQ(allocations.counts.back(), settled)
      << allocations.counts.back() - settled << " allocations in " << allocations.counts.size() - 21
      << " passes of steady play";
}

TEST(Mixer, WithoutStateEveryOperationSaysSo) {
  Mixer mixer;
  EXPECT_EQ(mixer.Start(), -1000);
  EXPECT_EQ(mixer.Flush(), -1000);
  EXPECT_EQ(mixer.SetVolume(10), -1000);
  EXPECT_EQ(mixer.GetVolume(), 0u);
  EXPECT_FALSE(mixer.IsMuted());
  int32_t left = 5;
  EXPECT_EQ(mixer.GetMeters(&left, nullptr), -1000);
  EXPECT_EQ(left, 5);
  Mixer::AddTrackParams params;
  EXPECT_EQ(mixer.AddTrack(&params), nullptr);
}

// The engine's start-up makes the one mixer every player shares with default parameters at
// 48000 Hz and starts it; on a machine without any audio output it still plays, on the
// callback device, and starting it again (as every player's opening does) changes nothing.
TEST(Mixer, TheStartUpMixerRunsWithoutAnyAudioOutput) {
  char home[] = "/tmp/zvmaf_mixer_home_XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const std::string asoundrc = std::string(home) + "/.asoundrc";
  FILE* file = fopen(asoundrc.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("pcm.!default { type hw card 99 }\n", file);
  fclose(file);
  setenv("HOME", home, 1);
  setenv("PULSE_SERVER", (std::string("unix:") + home + "/no-server").c_str(), 1);
  unsetenv("ZVMAF_AUDIOIO_OUTPUT_TYPE");

  Mixer mixer;
  Mixer::InitParams params;
  params.samplerate = 48000;
  ASSERT_EQ(mixer.Init(params), 0);
  EXPECT_EQ(mixer.GetOutputSamplerate(), 48000);
  ASSERT_EQ(mixer.Start(), 0);
  EXPECT_EQ(mixer.Start(), 0);
  Source source;
  source.samplerate = 44100;
  source.Add(std::vector<int32_t>(4410, Frame(1000, -1000)));
  Mixer::AddTrackParams trackParams;
  trackParams.fillCBFunction = &Source::Fill;
  trackParams.fillCBData = &source;
  Mixer::TrackHandle* track = mixer.AddTrack(&trackParams);
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(mixer.StartTrack(track), 0);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(source.mutex);
    return source.delays.size() >= 10;
  }));
  EXPECT_EQ(source.freed.load(), 1);
  EXPECT_EQ(mixer.RemoveTrack(track), 0);
  EXPECT_EQ(mixer.Stop(), 0);
  unlink(asoundrc.c_str());
  rmdir(home);
}

TEST(MixerMeter, HoldsAndDecaysThePeaks) {
  std::vector<int32_t> frames(10, Frame(32767, -32768));
  int32_t peakLeft = 0;
  int32_t peakRight = 0;
  int32_t meterLeft = 0;
  int32_t meterRight = 0;
  zvmaf::audioio::RunMeter(frames.data(), frames.size(), &peakLeft, &peakRight, &meterLeft,
                           &meterRight);
  EXPECT_EQ(meterLeft, 1023);
  EXPECT_EQ(meterRight, 0);  // -32768 alone never moves a meter
  std::vector<int32_t> silence(100, 0);
  zvmaf::audioio::RunMeter(silence.data(), silence.size(), &peakLeft, &peakRight, &meterLeft,
                           &meterRight);
  EXPECT_EQ(peakLeft, 32767 - 100);
}

}  // namespace
