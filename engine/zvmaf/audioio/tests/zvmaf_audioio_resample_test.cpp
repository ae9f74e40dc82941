#include "zvmaf/audioio/zvmaf_audioio_resample.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zvmaf::audioio::ResampleAudioStereo;

// Frame i carries i on the left and -i on the right, so an output frame names the input
// frame it was taken from.
std::vector<int32_t> IndexFrames(uint64_t count) {
  std::vector<int32_t> frames(count);
  for (uint64_t i = 0; i < count; ++i) {
    const int16_t pair[2] = {static_cast<int16_t>(i & 0x7fff), static_cast<int16_t>(-(i & 0x7fff))};
    std::memcpy(&frames[i], pair, sizeof(pair));
  }
  return frames;
}

int16_t Left(const std::vector<int32_t>& frames, uint64_t i) {
  int16_t pair[2];
  std::memcpy(pair, &frames[i], sizeof(pair));
  return pair[0];
}

int16_t Right(const std::vector<int32_t>& frames, uint64_t i) {
  int16_t pair[2];
  std::memcpy(pair, &frames[i], sizeof(pair));
  return pair[1];
}

TEST(ResampleAudioStereo, StepsThroughTheInputInFixedPoint) {
  struct Case {
    int32_t inputRate;
    int32_t outputRate;
    uint64_t inputFrames;
    uint64_t produced;
    // Input frames taken by the first and the last output frame.
    int16_t first;
    int16_t last;
  };
  const Case cases[] = {
      {48000, 48000, 480, 480, 0, 479},
      {44100, 48000, 441, 480, 0, 440},
      {48000, 44100, 480, 441, 0, 479},
      {48000, 48480, 1024, 1034, 0, 1023},  // a 1 % rate adjustment
      {48000, 47520, 1024, 1014, 0, 1023},
      // Past 65535 input frames, which 32-bit arithmetic would wrap into a few thousand.
      {48000, 48000, 70000, 70000, 0, 69999 & 0x7fff},
      {44100, 48000, 70000, 76191, 0, 69999 & 0x7fff},
      // Above twice the input rate the last output frames would lie past the input; they
      // repeat its last frame.
      {8000, 48000, 10, 62, 0, 9},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> input = IndexFrames(c.inputFrames);
    std::vector<int32_t> output(c.produced + 16, 0x7fff7fff);
    uint64_t count = output.size();
    ASSERT_EQ(ResampleAudioStereo(output.data(), &count, c.outputRate, input.data(), c.inputFrames,
                                  c.inputRate, 256),
              0)
        << c.inputRate << " -> " << c.outputRate;
    ASSERT_EQ(count, c.produced) << c.inputRate << " -> " << c.outputRate;
    EXPECT_EQ(Left(output, 0), c.first);
    EXPECT_EQ(Left(output, count - 1), c.last) << c.inputRate << " -> " << c.outputRate;
    // Nearest sample only: every frame is an input frame, in order, none skipped backwards.
    for (uint64_t i = 1; i < count; ++i) {
      ASSERT_EQ(Right(output, i), -Left(output, i));
      if (c.inputFrames <= 0x7fff) {
        ASSERT_GE(Left(output, i), Left(output, i - 1));
      }
    }
    EXPECT_EQ(output[count], 0x7fff7fff) << "written past the produced frames";
  }
}

TEST(ResampleAudioStereo, InPlaceConversionBothWays) {
  // Expanding in place: the output overlaps the input, written from the end.
  std::vector<int32_t> buffer = IndexFrames(441);
  buffer.resize(480);
  uint64_t count = buffer.size();
  ASSERT_EQ(ResampleAudioStereo(buffer.data(), &count, 48000, buffer.data(), 441, 44100, 256), 0);
  ASSERT_EQ(count, 480u);
  const std::vector<int32_t> input = IndexFrames(441);
  std::vector<int32_t> separate(480);
  uint64_t separateCount = separate.size();
  ASSERT_EQ(ResampleAudioStereo(separate.data(), &separateCount, 48000, input.data(), 441, 44100,
                                256),
            0);
  EXPECT_EQ(buffer, separate);

  // Shrinking in place reads ahead of what it writes.
  buffer = IndexFrames(480);
  count = buffer.size();
  ASSERT_EQ(ResampleAudioStereo(buffer.data(), &count, 44100, buffer.data(), 480, 48000, 256), 0);
  ASSERT_EQ(count, 441u);
  EXPECT_EQ(Left(buffer, 440), 479);

  // Equal rates at unity in place leave the frames alone.
  buffer = IndexFrames(480);
  const std::vector<int32_t> before = buffer;
  count = buffer.size();
  ASSERT_EQ(ResampleAudioStereo(buffer.data(), &count, 48000, buffer.data(), 480, 48000, 256), 0);
  EXPECT_EQ(count, 480u);
  EXPECT_EQ(buffer, before);
}

TEST(ResampleAudioStereo, VolumeScalesByArithmeticShift) {
  const int16_t samples[] = {32767, -32768, -1, 1, 255, -255, 1000, 0};
  std::vector<int32_t> buffer(4);
  std::memcpy(buffer.data(), samples, sizeof(samples));
  struct Case {
    uint32_t volume;
    int16_t expected[8];
  };
  const Case cases[] = {
      {256, {32767, -32768, -1, 1, 255, -255, 1000, 0}},
      {255, {32767, -32768, -1, 1, 255, -255, 1000, 0}},
      {128, {16383, -16384, -1, 0, 127, -128, 500, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {64, {8191, -8192, -1, 0, 63, -64, 250, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> output(4);
    uint64_t count = output.size();
    ASSERT_EQ(ResampleAudioStereo(output.data(), &count, 48000, buffer.data(), 4, 48000, c.volume), 0);
    ASSERT_EQ(count, 4u);
    int16_t got[8];
    std::memcpy(got, output.data(), sizeof(got));
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(got[i], c.expected[i]) << "volume " << c.volume << " sample " << i;
    }
  }
}

TEST(ResampleAudioStereo, RefusesBadArgumentsWithoutWriting) {
  std::vector<int32_t> input = IndexFrames(480);
  std::vector<int32_t> output(480, 0x11111111);
  uint64_t count = output.size();
  EXPECT_EQ(ResampleAudioStereo(nullptr, &count, 48000, input.data(), 480, 48000, 256), -100);
  EXPECT_EQ(ResampleAudioStereo(output.data(), nullptr, 48000, input.data(), 480, 48000, 256), -100);
  EXPECT_EQ(ResampleAudioStereo(output.data(), &count, 48000, nullptr, 480, 48000, 256), -100);
  for (const int32_t bad : {999, 64001, 0, -48000}) {
    count = output.size();
    EXPECT_EQ(ResampleAudioStereo(output.data(), &count, bad, input.data(), 480, 48000, 256), -2000);
    EXPECT_EQ(ResampleAudioStereo(output.data(), &count, 48000, input.data(), 480, bad, 256), -2000);
    // The rate check comes before the empty-input answer.
    EXPECT_EQ(ResampleAudioStereo(output.data(), &count, bad, input.data(), 0, 48000, 256), -2000);
  }
  EXPECT_EQ(output[0], 0x11111111);

  count = 100;
  EXPECT_EQ(ResampleAudioStereo(output.data(), &count, 48000, input.data(), 480, 48000, 256), -1001);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(output[0], 0x11111111);

  count = 5;
  EXPECT_EQ(ResampleAudioStereo(output.data(), &count, 48000, input.data(), 0, 48000, 256), 0);
  EXPECT_EQ(count, 0u);
  // The edges of the range are accepted.
  std::vector<int32_t> wide(700);
  count = wide.size();
  EXPECT_EQ(ResampleAudioStereo(wide.data(), &count, 64000, input.data(), 10, 1000, 256), 0);
  EXPECT_EQ(count, 671u);
}

// The rate at which a buffer comes out exactly as many frames as asked for: a frame more or
// less than a whole rate would give, and the count through a real rate change too. Asked for
// more than the fastest rate in range can make, there is none.
TEST(OutputRateForFrames, MakesExactlyTheFramesAskedFor) {
  struct Case {
    uint64_t inputFrames;
    int32_t inputRate;
    uint64_t outputFrames;
  };
  for (const Case& c : {Case{1152, 48000, 1152}, Case{1152, 48000, 1153}, Case{1152, 48000, 1151},
                        Case{480, 48000, 484}, Case{480, 48000, 485}, Case{441, 44100, 480}, Case{1, 48000, 1}}) {
    SCOPED_TRACE(testing::Message() << c.inputFrames << " at " << c.inputRate << " to " << c.outputFrames);
    const int32_t rate = zvmaf::audioio::OutputRateForFrames(c.inputFrames, c.inputRate, c.outputFrames);
    ASSERT_GE(rate, zvmaf::audioio::kResampleMinRate);
    ASSERT_LE(rate, zvmaf::audioio::kResampleMaxRate);
    const std::vector<int32_t> input = IndexFrames(c.inputFrames);
    std::vector<int32_t> output(c.outputFrames + 16);
    uint64_t produced = output.size();
    ASSERT_EQ(ResampleAudioStereo(output.data(), &produced, rate, input.data(), c.inputFrames, c.inputRate, 256), 0);
    EXPECT_EQ(produced, c.outputFrames);
    EXPECT_EQ(zvmaf::audioio::ResampledFrameCount(c.inputFrames, c.inputRate, rate), c.outputFrames);
  }
  EXPECT_EQ(zvmaf::audioio::OutputRateForFrames(480, 48000, 700), 0);
  EXPECT_EQ(zvmaf::audioio::OutputRateForFrames(0, 48000, 480), 0);
}

}  // namespace
