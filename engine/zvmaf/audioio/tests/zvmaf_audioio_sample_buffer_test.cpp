/*
 * Tests a resizable block of 4-byte stereo frames, a ring of such blocks, and the conversion of
 * frame counts to milliseconds. A buffer has a size and a read position: the frame count is what
 * remains unread, and the data pointer starts at the read position. The pool passes reads,
 * consumption and single fills to its current buffer, and NextBuffer moves on to the following
 * one. Sizes and fills are followed by checks on the guards, the addresses or the numbered frames.
 */
#include "zvmaf/audioio/zvmaf_audioio_sample_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zvmaf::audioio::SampleBuffer;
using zvmaf::audioio::SampleBufferPool;
using zvmaf::audioio::SamplesToMilliSeconds;

// Gives each unread frame its own index as value, so a later check can tell which frame it sees.
// Call it before Consume, since numbering starts at the read position.
void FillCounting(SampleBuffer& buffer) {
  int32_t* data = buffer.GetData();
  for (uint64_t i = 0; i < buffer.GetFrameCount(); ++i) {
    const int32_t value = static_cast<int32_t>(i);
    std::memcpy(data + i, &value, sizeof(value));
  }
}

int32_t FrameAt(const int32_t* data, uint64_t index) {
  int32_t value = 0;
  std::memcpy(&value, data + index, sizeof(value));
  return value;
}

TEST(SampleBuffer, ReadPositionFollowsConsumeAndResize) {
  SampleBuffer buffer;
  // Without a block the data pointer is null, and both the check and the silence fill report
  // false.
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_FALSE(buffer.CheckBuffer());
  EXPECT_FALSE(buffer.FillBufferSilence());

  ASSERT_EQ(buffer.SetSize(480, true), 0);
  ASSERT_TRUE(buffer.CheckBuffer());
  FillCounting(buffer);
  int32_t* const first = buffer.GetData();
  ASSERT_EQ(buffer.Consume(100), 0);
  // 480 less 100 leaves 380 frames or 1520 bytes, and the pointer moves on by 100 frames to the
  // one numbered 100.
  EXPECT_EQ(buffer.GetFrameCount(), 380u);
  EXPECT_EQ(buffer.GetByteCount(), 380u * 4);
  EXPECT_EQ(buffer.GetData(), first + 100);
  EXPECT_EQ(FrameAt(buffer.GetData(), 0), 100);

  // Shrinking keeps the block and clamps the read position to the new size.
  ASSERT_EQ(buffer.SetSize(50, false), 0);
  // The read position was 100 and is cut to 50, the new size, so nothing is left unread.
  EXPECT_EQ(buffer.GetFrameCount(), 0u);
  EXPECT_EQ(buffer.GetReadPosition(), 50u);

  // Consuming more than is unread stops at the end.
  ASSERT_EQ(buffer.SetSize(50, true), 0);
  ASSERT_EQ(buffer.Consume(1000), 0);
  EXPECT_EQ(buffer.GetReadPosition(), 50u);
  ASSERT_EQ(buffer.Rewind(), 0);
  EXPECT_EQ(buffer.GetFrameCount(), 50u);
}

TEST(SampleBuffer, GrowingPastTheSizeKeepsTheFramesAndRewritesTheGuards) {
  SampleBuffer buffer;
  ASSERT_EQ(buffer.SetSize(16, true), 0);
  FillCounting(buffer);
  // Size 0 keeps the block, so the next larger size reallocates from it.
  ASSERT_EQ(buffer.SetSize(0, true), 0);
  EXPECT_TRUE(buffer.CheckBuffer());
  // The 16 frames written before the size went to 0 have to survive the move into the larger
  // block, whose end guard now lies elsewhere.
  ASSERT_EQ(buffer.SetSize(960, true), 0);
  EXPECT_TRUE(buffer.CheckBuffer());
  EXPECT_EQ(buffer.GetFrameCount(), 960u);
  for (uint64_t i = 0; i < 16; ++i) {
    EXPECT_EQ(FrameAt(buffer.GetData(), i), static_cast<int32_t>(i));
  }
  // The plain form starts a fresh block.
  ASSERT_EQ(buffer.SetSize(8), 0);
  EXPECT_EQ(buffer.GetFrameCount(), 8u);
  EXPECT_TRUE(buffer.FillBufferSilence());
  EXPECT_EQ(FrameAt(buffer.GetData(), 7), 0);
  EXPECT_EQ(buffer.UnInit(), 0);
  EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(SampleBuffer, AnImpossibleSizeLeavesTheBufferAsItWas) {
  SampleBuffer buffer;
  ASSERT_EQ(buffer.SetSize(10, true), 0);
  // This many frames at 4 bytes each does not fit in 64 bits. With true the refusal leaves the old
  // block in place.
  EXPECT_EQ(buffer.SetSize(UINT64_MAX / 2, true), -2000);
  EXPECT_EQ(buffer.GetFrameCount(), 10u);
  EXPECT_TRUE(buffer.CheckBuffer());
  // The plain form gives up the old block even when the new size is refused, so no data remains.
  EXPECT_EQ(buffer.SetSize(UINT64_MAX / 2), -2000);
  EXPECT_EQ(buffer.GetData(), nullptr);
}

// What the pool's fills passed on: an address and a count for each call, but just the latest rate
// and delay. It has no lock, as the fills run inside the pool call.
struct FillRecord {
  std::vector<int32_t*> frames;
  std::vector<uint64_t> counts;
  int64_t delay = 0;
  uint32_t rate = 0;
};

int RecordPoolFill(int32_t* frames, uint64_t count, uint32_t rate, int64_t delayMS, void* data) {
  auto* record = static_cast<FillRecord*>(data);
  record->frames.push_back(frames);
  record->counts.push_back(count);
  record->rate = rate;
  record->delay = delayMS;
  return 0;
}

TEST(SampleBufferPool, RingOfBuffersAndItsFills) {
  SampleBufferPool pool;
  EXPECT_EQ(pool.GetChannels(), 0);
  EXPECT_EQ(pool.GetData(), nullptr);
  // Before Init, calls with a status answer -1000 and those with a yes or no answer false.
  EXPECT_EQ(pool.Consume(1), -1000);
  EXPECT_EQ(pool.SetSize(1, true), -1000);
  EXPECT_FALSE(pool.NextBuffer());
  EXPECT_FALSE(pool.CheckBuffers());
  EXPECT_FALSE(pool.FillAllBuffersSilence());
  // Neither a buffer length nor a buffer count of zero is accepted, and the refused pool stays
  // without buffers.
  EXPECT_EQ(pool.Init(0, 20), -1004);
  EXPECT_EQ(pool.Init(480, 0), -1004);
  EXPECT_EQ(pool.GetCount(), 0u);

  ASSERT_EQ(pool.Init(480, 20), 0);
  EXPECT_EQ(pool.GetChannels(), 2);
  EXPECT_EQ(pool.GetBytesPerFrame(), 4);
  EXPECT_TRUE(pool.CheckBuffers());
  EXPECT_EQ(pool.GetFrameCount(), 480u);
  // With 20 buffers the valid indexes are 0 to 19.
  EXPECT_EQ(pool.GetBufferData(20), nullptr);
  int32_t* const first = pool.GetData();
  // Twenty steps through twenty buffers come back to index 0 and to the same address.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool.NextBuffer());
  }
  EXPECT_EQ(pool.GetCurrentIndex(), 0u);
  EXPECT_EQ(pool.GetData(), first);

  FillRecord record;
  ASSERT_TRUE(pool.Consume(80) == 0);
  // A fill covers the unread part of the current buffer: 400 frames, starting 80 frames in.
  ASSERT_TRUE(pool.FillBuffer(&RecordPoolFill, 48000, 25, &record));
  ASSERT_EQ(record.counts.size(), 1u);
  EXPECT_EQ(record.counts[0], 400u);
  EXPECT_EQ(record.frames[0], first + 80);
  EXPECT_EQ(record.rate, 48000u);
  EXPECT_EQ(record.delay, 25);

  // Cleared so that the counts below belong to FillBuffers alone.
  record = FillRecord();
  ASSERT_TRUE(pool.FillBuffers(&RecordPoolFill, 44100, 7, &record));
  ASSERT_EQ(record.counts.size(), 20u);
  for (uint64_t i = 0; i < 20; ++i) {
    EXPECT_EQ(record.frames[i], pool.GetBufferData(i));
  }
  EXPECT_TRUE(pool.FillAllBuffersSilence());
  EXPECT_EQ(pool.UnInit(), 0);
  EXPECT_EQ(pool.GetCount(), 0u);
  EXPECT_FALSE(pool.FillBuffer(&RecordPoolFill, 48000, 0, &record));
}

TEST(SamplesToMilliSeconds, TruncatesAndFallsBackOnUnknownRates) {
  struct Case {
    uint64_t frames;
    int32_t rate;
    int64_t fallback;
    int64_t expected;
  };
  // The result is frames times 1000 over rate, rounded down: 479 at 48000 Hz is 9.98 and gives 9.
  // A rate of zero or below gives the fallback, except that zero frames give 0 even at rate 0. A
  // count too large to convert gives the fallback too.
  const Case cases[] = {
      {480, 48000, 99, 10},   {0, 48000, 99, 0},    {480, 0, -1, -1},  {0, 0, -1, 0},
      {479, 48000, 0, 9},     {1200, 48000, 0, 25}, {441, 44100, 0, 10}, {1, -5, 7, 7},
      {UINT64_MAX, 48000, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SamplesToMilliSeconds(c.frames, c.rate, c.fallback), c.expected)
        << c.frames << " frames at " << c.rate;
  }
}

}  // namespace
