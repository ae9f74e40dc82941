// The queue device over ALSA: its null plugin, chosen through an ALSA configuration in a
// temporary HOME, which takes every frame at once; and ALSA's PulseAudio plugin in front of a
// null sink, which plays at the real rate, so a buffer is done only once played out.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_render_device_wmme.h"
#include "zvmaf/audioio/zvmaf_audioio_waveout_alsa.h"
#include "zvmaf_audioio_pulse_server.h"
#include "zvmaf_await.h"

namespace {

using zvmaf::audioio::render::Device;
using zvmaf::audioio::render::WMMEDevice;

using zvmaf::audioio::WaveOut;

struct Fills {
  std::mutex mutex;
  std::vector<uint64_t> counts;
  std::vector<int64_t> delays;
};

int RecordFill(int32_t* frames, uint64_t count, uint32_t, int64_t delayMS, void* data) {
  auto* fills = static_cast<Fills*>(data);
  std::fill(frames, frames + count, 0);
  std::lock_guard<std::mutex> guard(fills->mutex);
  fills->counts.push_back(count);
  fills->delays.push_back(delayMS);
  return 0;
}

class AlsaNull : public ::testing::Test {
 protected:
  void SetUp() override {
    char home[] = "/tmp/zvmaf_alsa_home_XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    home_ = home;
    FILE* file = fopen((home_ + "/.asoundrc").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("pcm.!default { type null }\n", file);
    fclose(file);
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    unlink((home_ + "/.asoundrc").c_str());
    rmdir(home_.c_str());
  }
  std::string home_;
};

TEST_F(AlsaNull, OpensFillsTenMillisecondBuffersAndCloses) {
  Fills fills;
  Device::InitParams params;
  params.fillCBFunction = &RecordFill;
  params.fillCBData = &fills;
  WMMEDevice device;
  ASSERT_EQ(device.Init(params), 0);
  Device::Stats stats;
  ASSERT_EQ(device.GetStats(stats), 0);
  EXPECT_EQ(stats.samplerate, 48000);
  EXPECT_EQ(stats.bufferSizeInFrames, 9600);
  ASSERT_EQ(device.Start(), 0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(fills.mutex);
    return fills.counts.size() >= 40;
  }));
  {
    std::lock_guard<std::mutex> guard(fills.mutex);
    for (uint64_t count : fills.counts) {
      ASSERT_EQ(count, 480u);
    }
    // Nothing is played here, so a buffer is done by the next poll: the delay stays near one
    // 10 ms wait instead of the queue's 200 ms.
    std::vector<int64_t> late(fills.delays.end() - 20, fills.delays.end());
    std::sort(late.begin(), late.end());
    EXPECT_LE(late[10], 30);
  }
  EXPECT_EQ(device.UnInit(), 0);
  EXPECT_EQ(device.GetStats(stats), -1000);
}

TEST_F(AlsaNull, BufferSizesFollowTheTwentyBufferRule) {
  struct Case {
    int32_t size;
    int32_t rate;
    int expected;
    int32_t reported;
  };
  const Case cases[] = {
      {1001, 48000, 0, 1020},  // raised to a multiple of 20: buffers of 51 frames
      {20, 48000, -1004, 0},   // 0 ms in all
      {0, 0, 0, 9600},         // the defaults
  };
  for (const Case& c : cases) {
    Device::InitParams params;
    params.bufferSizeInFrames = c.size;
    params.samplerate = c.rate;
    WMMEDevice device;
    EXPECT_EQ(device.Init(params), c.expected) << c.size;
    Device::Stats stats;
    if (c.expected == 0) {
      ASSERT_EQ(device.GetStats(stats), 0);
      EXPECT_EQ(stats.bufferSizeInFrames, c.reported);
      EXPECT_EQ(stats.samplerate, 48000);
    }
  }
}

// ALSA's default device is the PulseAudio plugin in front of the test's own server.
class AlsaPaced : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    FILE* file = fopen((server_.Dir() + "/.asoundrc").c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("pcm.!default { type pulse handle_underrun true }\nctl.!default { type pulse }\n", file);
    fclose(file);
  }
  zvmaf_test::PulseServer server_;
};

TEST_F(AlsaPaced, ABufferIsDoneOnlyOncePlayedOut) {
  constexpr int kBuffers = 20;
  constexpr uint32_t kFrames = 480;  // 10 ms each
  std::vector<int32_t> silence(kBuffers * kFrames, 0);
  WaveOut::Header headers[kBuffers];
  WaveOut::Header* list[kBuffers];
  WaveOut out;
  ASSERT_EQ(out.Open("default", 48000, kBuffers * kFrames), WaveOut::MMSYSERR_NOERROR);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBuffers; ++i) {
    headers[i].data = silence.data() + i * kFrames;
    headers[i].bufferLength = kFrames * 4;
    list[i] = &headers[i];
    ASSERT_EQ(out.PrepareHeader(&headers[i]), WaveOut::MMSYSERR_NOERROR);
    ASSERT_EQ(out.Write(&headers[i]), WaveOut::MMSYSERR_NOERROR);
  }
  // Written is not played: right after queuing, the last buffers are still waiting.
  out.Poll(list, kBuffers);
  EXPECT_EQ(out.UnprepareHeader(&headers[kBuffers - 1]), WaveOut::WAVERR_STILLPLAYING);
  EXPECT_GT(out.GetQueuedFrames(), kFrames * kBuffers / 2);

  // They come done in order, the last no sooner than about the queue's length.
  std::vector<double> doneMS(kBuffers, -1.0);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    out.Poll(list, kBuffers);
    const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bool all = true;
    for (int i = 0; i < kBuffers; ++i) {
      if ((headers[i].flags & WaveOut::WHDR_DONE) != 0) {
        if (doneMS[i] < 0) doneMS[i] = now;
      } else {
        all = false;
      }
    }
    return all;
  }));
  for (int i = 1; i < kBuffers; ++i) {
    EXPECT_GE(doneMS[i], doneMS[i - 1]) << i;
  }
  EXPECT_GE(doneMS[kBuffers - 1], 150.0);
  EXPECT_EQ(out.GetQueuedFrames(), 0u);
  for (WaveOut::Header& header : headers) {
    EXPECT_EQ(out.UnprepareHeader(&header), WaveOut::MMSYSERR_NOERROR);
  }
  EXPECT_EQ(out.Close(), WaveOut::MMSYSERR_NOERROR);
}

TEST_F(AlsaPaced, TheFillCallbackIsHandedTheQueueDelay) {
  Fills fills;
  Device::InitParams params;
  params.fillCBFunction = &RecordFill;
  params.fillCBData = &fills;
  WMMEDevice device;
  ASSERT_EQ(device.Init(params), 0);
  ASSERT_EQ(device.Start(), 0);
  // Played at the real rate, a buffer is refilled every 10 ms or so: 150 fills take
  // about 1.5 s, where the null plugin would take them at once.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    std::lock_guard<std::mutex> guard(fills.mutex);
    return fills.delays.size() >= 150;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  Device::Stats stats;
  ASSERT_EQ(device.GetStats(stats), 0);
  // About 10 ms; a busy machine stretches it.
  EXPECT_GE(stats.fillIntervalAverageMS, 5);
  EXPECT_LE(stats.fillIntervalAverageMS, 40);
  {
    std::lock_guard<std::mutex> guard(fills.mutex);
    std::vector<int64_t> late(fills.delays.end() - 50, fills.delays.end());
    std::sort(late.begin(), late.end());
    // Only the lead is queued, one 10 ms buffer and kOutputStallMS: each buffer spends about
    // that from queuing to played out, plus up to one 10 ms poll (and what a busy machine
    // adds), where all twenty buffers queued behind each other would take their 200 ms.
    EXPECT_GE(late[25], zvmaf::audioio::render::kOutputStallMS);
    EXPECT_LE(late[25], 160);
  }
  EXPECT_EQ(device.UnInit(), 0);
}

}  // namespace
