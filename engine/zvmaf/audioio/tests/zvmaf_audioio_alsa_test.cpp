// The queue device over ALSA's null plugin, chosen through an ALSA configuration in a
// temporary HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_render_device_wmme.h"
#include "zvmaf_await.h"

namespace {

using zvmaf::audioio::render::Device;
using zvmaf::audioio::render::WMMEDevice;

struct Fills {
  std::mutex mutex;
  std::vector<uint64_t> counts;
};

int RecordFill(int32_t*, uint64_t count, uint32_t, int64_t, void* data) {
  auto* fills = static_cast<Fills*>(data);
  std::lock_guard<std::mutex> guard(fills->mutex);
  fills->counts.push_back(count);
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

}  // namespace
