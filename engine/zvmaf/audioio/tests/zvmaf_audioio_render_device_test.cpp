/*
 * Tests the audio output devices, from the names of their types and the choice made by the factory
 * to the timing of the callback and null devices. The timing tests run on a manual clock, so time
 * passes for the device just when the test advances it. The device calls LogFill for samples and
 * CountRender for output, and both write to one FillLog that the test reads afterwards. Calls on a
 * device that is not initialised answer -1000.
 */
#include "zvmaf/audioio/zvmaf_audioio_render_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_render_device_callback.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf::SharedPointer;
using zvmaf::audioio::render::CallbackDevice;
using zvmaf::audioio::render::ConvertFrameCount;
using zvmaf::audioio::render::Device;
using zvmaf::audioio::render::NullDevice;

TEST(RenderDeviceTypes, NamesAndEnvironmentValues) {
  struct Case {
    // Types are multi-character constants packed into 32 bits. A three-letter code is shifted up
    // by one byte, so its lowest byte is zero.
    uint32_t type;
    const char* name;
  };
  // Code 0 reads as UNSET, and a code without a name of its own as UNKNOWN. Naming is not the
  // inverse of the parsing below: WASAPI parses to 'WASA', yet that code is named UNKNOWN.
  const Case names[] = {
      {0, "UNSET"},          {'NULL', "NULL"},         {'CALL', "CALLBACK"},
      {'DSND', "DIRECT_SOUND"}, {'WMME', "WMME"},      {'DSHW', "DIRECT_SHOW"},
      {'WASA', "UNKNOWN"},   {'CORF', "UNKNOWN"},      {'CORG', "UNKNOWN"},
      {'NAL' << 8, "NAS"},   {'NAS' << 8, "UNKNOWN"},  {'OSS' << 8, "DSP"},
      {'ALSA', "ALSA"},      {'JACK', "JACK"},         {'XXXX', "UNKNOWN"},
  };
  for (const Case& c : names) {
    EXPECT_STREQ(Device::TypeToString(c.type), c.name) << std::hex << c.type;
  }
  // Matching ignores case and accepts several spellings for one type, as with directsound and
  // DIRECT_SOUND. A word that is not recognised gives 0, the same answer as a null pointer.
  const Case values[] = {
      {'DSND', "directsound"}, {'DSND', "DIRECT_SOUND"}, {'NULL', "NONE"},   {'NULL', "null"},
      {'WASA', "WASAPI"},      {'CORG', "CoreAudio3"},   {'NAL' << 8, "NAS"}, {'ESD' << 8, "esound"},
      {0, "PULSE"},            {0, ""},
  };
  for (const Case& c : values) {
    EXPECT_EQ(Device::TypeFromEnvironmentValue(c.name), c.type) << c.name;
  }
  EXPECT_EQ(Device::TypeFromEnvironmentValue(nullptr), 0u);
}

TEST(RenderDeviceFactory, ExplicitTypesBuildThatDeviceOrNothing) {
  SharedPointer<Device> device;
  // A device held before is released even when nothing results.
  ASSERT_TRUE(Device::Create(device, 'NULL'));
  EXPECT_EQ(device->GetOutputType(), Device::TYPE_NULL);
  EXPECT_FALSE(Device::Create(device, 'JACK'));
  EXPECT_FALSE(device.HasObject());
  EXPECT_FALSE(Device::Create(device, 'ALSA'));
  EXPECT_FALSE(Device::Create(device, 'WASA'));
  ASSERT_TRUE(Device::Create(device, 'CALL'));
  EXPECT_EQ(device->GetOutputType(), Device::TYPE_CALLBACK);
}

// No server behind the socket and no ALSA card: the default order ends on the callback
// device, in bounded time, whatever the variable asks for.
TEST(RenderDeviceFactory, DefaultOrderFallsBackToTheCallbackDevice) {
  // mkdtemp overwrites the X characters in place, so the name has to be a writable array and not a
  // string literal.
  char home[] = "/tmp/zvmaf_audio_home_XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  const std::string asoundrc = std::string(home) + "/.asoundrc";
  FILE* file = fopen(asoundrc.c_str(), "w");
  ASSERT_NE(file, nullptr);
  // ALSA reads .asoundrc from the home directory. Sending the default device to card 99 makes
  // opening it fail on a machine that has ordinary sound cards.
  fputs("pcm.!default { type hw card 99 }\n", file);
  fclose(file);
  setenv("HOME", home, 1);
  // The PulseAudio client library takes its server from this variable. The socket path lies in the
  // new, otherwise empty directory, so there is nothing to connect to.
  setenv("PULSE_SERVER", (std::string("unix:") + home + "/no-server").c_str(), 1);
  for (const char* value : {"", "WASAPI", "ALSA", "DIRECTSOUND", "bogus"}) {
    setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", value, 1);
    SharedPointer<Device> device;
    // Type 0 leaves the choice to the variable and the default order, while a nonzero type is
    // tried alone.
    ASSERT_TRUE(Device::Create(device, 0)) << value;
    EXPECT_EQ(device->GetOutputType(), Device::TYPE_CALLBACK) << value;
  }
  // Asking for no output is honoured and gives the null device, where the values above end on the
  // callback device.
  setenv("ZVMAF_AUDIOIO_OUTPUT_TYPE", "none", 1);
  SharedPointer<Device> device;
  ASSERT_TRUE(Device::Create(device, 0));
  EXPECT_EQ(device->GetOutputType(), Device::TYPE_NULL);
  // Explicit types that cannot open give nothing.
  EXPECT_FALSE(Device::Create(device, 'DSND'));
  EXPECT_FALSE(Device::Create(device, 'WMME'));
  // rmdir removes only an empty directory, so the file has to go first.
  unlink(asoundrc.c_str());
  rmdir(home);
}

// Record of what a device asked of its callbacks. The mutex guards the three vectors, which grow
// together so that one index describes one fill. The render count is atomic because CountRender
// raises it without taking the mutex.
struct FillLog {
  std::mutex mutex;
  std::vector<int32_t*> frames;
  std::vector<uint64_t> counts;
  std::vector<int64_t> delays;
  std::atomic<int> renders{0};
};

// Fill callback that logs its arguments and then writes a ramp over the whole buffer. The data
// pointer has to be a FillLog that lives as long as the device may call.
int LogFill(int32_t* frames, uint64_t count, uint32_t, int64_t delayMS, void* data) {
  auto* log = static_cast<FillLog*>(data);
  std::lock_guard<std::mutex> guard(log->mutex);
  log->frames.push_back(frames);
  log->counts.push_back(count);
  log->delays.push_back(delayMS);
  for (uint64_t i = 0; i < count; ++i) {
    frames[i] = static_cast<int32_t>(i);
  }
  return 0;
}

int CountRender(int32_t*, uint64_t, uint32_t, void* data) {
  ++static_cast<FillLog*>(data)->renders;
  return 0;
}

TEST(CallbackDevice, PacesTwoAlternatingBuffersByTheClock) {
  auto clock = zvmaf_test::ManualClock::Create();
  // Declared before the device and so destroyed after it, which keeps the pointer given to both
  // callbacks valid for the device's whole life.
  FillLog log;
  Device::InitParams params;
  params.fillCBFunction = &LogFill;
  params.fillCBData = &log;
  CallbackDevice::InitParams callbackParams;
  callbackParams.renderCBFunction = &CountRender;
  callbackParams.renderCBData = &log;
  SharedPointer<Device> device;
  ASSERT_TRUE(CallbackDevice::Create(device, params, callbackParams, clock));

  // Before Start the thread keeps time but calls nobody.
  ASSERT_TRUE(clock->RunFor(100));
  Device::Stats stats;
  ASSERT_EQ(device->GetStats(stats), 0);
  EXPECT_EQ(stats.samplerate, 48000);
  // 2400 frames are 50 ms at 48000 Hz, split into two buffers of 1200 frames or 25 ms. The 100 ms
  // run above therefore covers at least four of them.
  EXPECT_EQ(stats.bufferSizeInFrames, 2400);
  EXPECT_GE(stats.renderedBuffers, 4u);
  EXPECT_TRUE(log.counts.empty());
  // Buffers are counted before Start although none is filled, so this number is subtracted when
  // the count is compared with the log.
  const uint64_t before = stats.renderedBuffers;

  ASSERT_EQ(device->Start(), 0);
  const size_t waitsBefore = clock->WaitCount();
  ASSERT_TRUE(clock->RunFor(1000));
  const size_t waits = clock->WaitCount() - waitsBefore;
  ASSERT_EQ(device->Stop(), 0);
  {
    std::lock_guard<std::mutex> guard(log.mutex);
    // 1000 ms at 25 ms a buffer makes 40 fills, with one more or less allowed at the edges of the
    // run.
    ASSERT_GE(log.counts.size(), 39u);
    ASSERT_LE(log.counts.size(), 41u);
    // It sleeps until each buffer falls due, and wakes for nothing in between.
    EXPECT_LE(waits, log.counts.size() + 1);
    // Two distinct addresses, together with the check below that neighbours differ, prove strict
    // alternation.
    std::set<int32_t*> addresses(log.frames.begin(), log.frames.end());
    EXPECT_EQ(addresses.size(), 2u);
    for (size_t i = 0; i < log.counts.size(); ++i) {
      EXPECT_EQ(log.counts[i], 1200u);
      // The delay passed to the fill is the length of one buffer: 1200 frames at 48000 Hz are 25
      // ms.
      EXPECT_EQ(log.delays[i], 25);
      if (i > 0) {
        EXPECT_NE(log.frames[i], log.frames[i - 1]);
      }
    }
    EXPECT_EQ(log.renders.load(), static_cast<int>(log.counts.size()));
  }
  ASSERT_EQ(device->GetStats(stats), 0);
  EXPECT_EQ(stats.renderedBuffers - before, log.counts.size());
  EXPECT_EQ(stats.droppedBuffers, 0u);
  EXPECT_EQ(stats.fillIntervalAverageMS, 25);

  // After UnInit the record is left alone; a new Init brings the device back.
  ASSERT_EQ(device->UnInit(), 0);
  Device::Stats untouched;
  // A value the device would not produce here, so an overwritten record would show.
  untouched.renderedBuffers = 77;
  EXPECT_EQ(device->GetStats(untouched), -1000);
  EXPECT_EQ(untouched.renderedBuffers, 77u);
  EXPECT_EQ(device->Start(), -1000);
  EXPECT_EQ(device->Stop(), -1000);
  ASSERT_EQ(device->Init(params), 0);
  EXPECT_EQ(device->GetStats(stats), 0);
}

TEST(CallbackDevice, RefusesBuffersTooShortAndSkipsWhatFallsLate) {
  Device::InitParams params;
  params.bufferSizeInFrames = 3;
  // Three frames are too few for the device. Create returns null, and the null device refuses the
  // same parameters with -2000 and stays uninitialised.
  EXPECT_EQ(CallbackDevice::Create(params, CallbackDevice::InitParams()), nullptr);
  NullDevice null;
  EXPECT_EQ(null.Init(params), -2000);
  Device::Stats none;
  EXPECT_EQ(null.GetStats(none), -1000);

  // A clock that jumps past the lead time skips buffers; past two lead times it restarts.
  auto clock = zvmaf_test::ManualClock::Create();
  SharedPointer<Device> device;
  ASSERT_TRUE(CallbackDevice::Create(device, Device::InitParams(), CallbackDevice::InitParams(), clock));
  // The device thread has to be waiting on the clock before time jumps. Otherwise the jump could
  // come before its first deadline is set and nothing would be late.
  ASSERT_TRUE(clock->AwaitSleeping());
  clock->AdvanceMS(25 + 20);  // the second buffer is 20 ms late: more than the 18 ms lead
  // The drop is counted on the device's own thread some time after the clock moves, so the test
  // waits for the counter instead of reading it once.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    Device::Stats stats;
    device->GetStats(stats);
    return stats.droppedBuffers >= 1;
  }));
  // The jump spans 40 buffers of 25 ms, but just one further drop is required, because the
  // schedule starts again instead of skipping them one by one.
  clock->AdvanceMS(1000);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    Device::Stats stats;
    device->GetStats(stats);
    return stats.droppedBuffers >= 2;
  }));
}

TEST(NullDevice, ForwardsToItsCallbackDevice) {
  auto clock = zvmaf_test::ManualClock::Create();
  NullDevice device(clock);
  FillLog log;
  Device::InitParams params;
  params.fillCBFunction = &LogFill;
  params.fillCBData = &log;
  ASSERT_EQ(device.Init(params), 0);
  ASSERT_EQ(device.Start(), 0);
  ASSERT_TRUE(clock->RunFor(100));
  Device::Stats stats;
  ASSERT_EQ(device.GetStats(stats), 0);
  EXPECT_EQ(stats.bufferSizeInFrames, 2400);
  // 100 ms hold four buffers of 25 ms, the same pace as the callback device's.
  EXPECT_GE(stats.renderedBuffers, 4u);
  EXPECT_GE(log.counts.size(), 4u);  // the buffer due at once may precede Start
}

TEST(ConvertFrameCount, UsesTheMixersStepInSixtyFourBits) {
  // 441 frames at 44100 Hz last 10 ms, which is 480 frames at 48000 Hz; the next case is the way
  // back.
  EXPECT_EQ(ConvertFrameCount(441, 44100, 48000), 480u);
  EXPECT_EQ(ConvertFrameCount(480, 48000, 44100), 441u);
  EXPECT_EQ(ConvertFrameCount(70000, 48000, 48000), 70000u);
  // 999 and 64001 lie just outside the accepted rates of 1000 to 64000, and the answer is then 0
  // frames.
  EXPECT_EQ(ConvertFrameCount(480, 999, 48000), 0u);
  EXPECT_EQ(ConvertFrameCount(480, 48000, 64001), 0u);
}

}  // namespace
