/*
 * Exercises a circular record buffer through its implementation class, judging it by return values
 * and by the text StateToString writes. Records go in whole with Write and are taken oldest first
 * with ReadAdvance; a record already read stays behind as a seek region until a write needs its
 * bytes, unless seeking is off. StateToString returns true when it finds the state faulty, so the
 * tests start their flag at true and expect false. The last test compares the buffer with a plain
 * deque after each random step.
 */
#include "zvmaf/common/zvmaf_cbuffer2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;
using PIMPL = zvmaf::CBuffer2::PIMPL;

// The buffer under the lock its owner would hold.
struct Buffer {
  explicit Buffer(uint64_t size) : pimpl(size) {}
  bool Write(const std::vector<uint8_t>& bytes) {
    std::unique_lock<std::mutex> lock(mutex);
    return pimpl.Write(lock, bytes.data(), bytes.size());
  }
  std::string State(bool* faulty = nullptr) {
    std::string text;
    const bool bad = pimpl.StateToString(text);
    if (faulty != nullptr) *faulty = bad;
    return text;
  }
  std::mutex mutex;
  PIMPL pimpl;
};

// Fills a record with consecutive values from the seed, wrapping at 256: Bytes(3, 254) gives 254,
// 255, 0.
std::vector<uint8_t> Bytes(uint64_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return bytes;
}

TEST(CBuffer2, AClearedBufferIsOneFreeRegionWithSeekingOn) {
  Buffer b(100);
  bool faulty = true;
  const std::string state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
  // The address after "Loc=0x" differs from run to run, so the match stops there and a second one
  // picks up the size that follows it.
  EXPECT_THAT(state, HasSubstr("ZVMAF::CBUFFER2:\n  HeaderSize=16 BufferSize=100\n"
                               "  EntryCount=1 EntrySize=24 TotalEntrySize=24\n"
                               "  CanSeek=Yes Count=0 Size=0 WriteSizeMax=100:100\n"
                               "  EntryMap:\n    0: Type=FREE Offset=0 Loc=0x"));
  EXPECT_THAT(state, HasSubstr(" Size=100\n"));
  EXPECT_THAT(state, Not(HasSubstr("ReadList")));
  EXPECT_THAT(state, Not(HasSubstr("ErrorList")));
}

TEST(CBuffer2, RefusesWhatCannotBeWritten) {
  Buffer b(10);
  std::unique_lock<std::mutex> lock(b.mutex);
  const uint8_t byte = 1;
  EXPECT_FALSE(b.pimpl.Write(lock, nullptr, 4));
  EXPECT_FALSE(b.pimpl.Write(lock, &byte, 0));
  const std::vector<uint8_t> big(11, 0);
  EXPECT_FALSE(b.pimpl.Write(lock, big.data(), big.size()));
  EXPECT_FALSE(b.pimpl.ReadAdvance());  // Nothing written yet.
}

TEST(CBuffer2, ReadRecordsStayAsASeekRunUntilAWriteNeedsTheirRoom) {
  Buffer b(100);
  const auto a = Bytes(30, 1);
  ASSERT_TRUE(b.Write(a));
  ASSERT_TRUE(b.Write(Bytes(30, 2)));
  ASSERT_TRUE(b.Write(Bytes(20, 3)));
  ASSERT_TRUE(b.pimpl.ReadAdvance());
  ASSERT_TRUE(b.pimpl.ReadAdvance());

  // The layout is now seek 0..30, seek 30..60, unread 60..80 and free 80..100.
  uint64_t count = 0;
  uint64_t size = 0;
  EXPECT_TRUE(b.pimpl.SeekInfo(count, size));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(size, 60u);  // Contiguous from offset 0.
  EXPECT_EQ(b.pimpl.WriteSizeMax(false), 20u);
  // 60 and not 80: the unread record at 60..80 parts the seek run from the free tail, and the two
  // do not join across the end of the buffer.
  EXPECT_EQ(b.pimpl.WriteSizeMax(true), 60u);

  std::string crc;
  // The state text shows a CRC as eight hex digits padded with zeros, so the expected text is
  // built the same way.
  zvmaf::String::ToHexString(crc, zvmaf::CRC::Compute(a.data(), a.size(), zvmaf::CRC::TYPE_32_CRC),
                             8, '0');
  bool faulty = true;
  std::string state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
  EXPECT_THAT(state, HasSubstr("0: Type=SEEK Offset=0 Loc=0x"));
  EXPECT_THAT(state, HasSubstr(" Size=30 CRC=0x" + crc + "\n"));
  EXPECT_THAT(state, HasSubstr("2: Type=USED Offset=60 Loc=0x"));
  EXPECT_THAT(state, HasSubstr("  ReadList:\n    0: Offset=60 Loc=0x"));

  // 50 bytes fit nowhere but in the seek run, which gives way.
  ASSERT_TRUE(b.Write(Bytes(50, 4)));
  EXPECT_FALSE(b.pimpl.SeekInfo(count, size));
  EXPECT_EQ(count, 0u);
  state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
  // Unread are the third record's 20 bytes and the new 50. What stays free is 50..60 and 80..100,
  // so the 40-byte record below fits in neither piece.
  EXPECT_THAT(state, HasSubstr("CanSeek=No Count=2 Size=70"));
  EXPECT_THAT(state, HasSubstr("0: Type=USED Offset=0 "));
  // Without seeking, the next record that does not fit is refused.
  EXPECT_FALSE(b.Write(Bytes(40, 5)));
}

TEST(CBuffer2, FreedRegionsJoinWhateverOrderTheyComeBackIn) {
  Buffer b(100);
  b.pimpl.DisableSeek();
  ASSERT_TRUE(b.Write(Bytes(30, 1)));  // 0..30
  ASSERT_TRUE(b.Write(Bytes(30, 2)));  // 30..60
  ASSERT_TRUE(b.Write(Bytes(40, 3)));  // 60..100
  ASSERT_TRUE(b.pimpl.ReadAdvance());  // 0..30 free
  // Only the freed 0..30 can take this record, so the newest record now has the lowest offset.
  ASSERT_TRUE(b.Write(Bytes(20, 4)));  // 0..20, read last
  // Reads follow the order of writing: 30..60, then 60..100, then 0..20. The free space grows from
  // 20..30 to 20..60 to 20..100 before the last piece joins it at the front.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.pimpl.ReadAdvance());
  // The last region freed (0..20) ends where the free space (20..100) starts.
  EXPECT_EQ(b.pimpl.WriteSizeMax(false), 100u);
  EXPECT_TRUE(b.Write(Bytes(100, 5)));
  ASSERT_TRUE(b.pimpl.ReadAdvance());
  // A region that reaches into free space is refused, at either end.
  EXPECT_FALSE(b.pimpl.FreeActual(PIMPL::Entry{90, 20}));
  EXPECT_FALSE(b.pimpl.FreeActual(PIMPL::Entry{0, 1}));
  bool faulty = true;
  const std::string state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
}

TEST(CBuffer2, StaysConsistentThroughRandomTraffic) {
  Buffer b(997);
  // A fixed seed gives the same traffic on each run, so a reported step number can be reached
  // again.
  std::mt19937 random(12345);
  std::deque<std::vector<uint8_t>> model;  // Records not yet read, oldest first.
  for (int step = 0; step < 3000; ++step) {
    if (step % 500 == 0) {
      b.pimpl.Clear();
      model.clear();
    }
    // About two writes to one read keep the buffer near full, so refused writes and reused seek
    // regions both occur. A refused write leaves the model as it was.
    if (random() % 3 != 0) {
      const auto record = Bytes(1 + random() % 200, static_cast<uint8_t>(step));
      if (b.Write(record)) model.push_back(record);
    } else {
      // ReadAdvance must succeed exactly when the model holds a record, so it is compared before
      // the model drops its oldest one.
      EXPECT_EQ(b.pimpl.ReadAdvance(), !model.empty());
      if (!model.empty()) model.pop_front();
    }
    bool faulty = true;
    const std::string state = b.State(&faulty);
    ASSERT_FALSE(faulty) << "step " << step << "\n" << state;
    uint64_t size = 0;
    for (const auto& record : model) size += record.size();
    // The space after each number closes it; without it an expected Size=12 would also match
    // Size=120.
    ASSERT_THAT(state, HasSubstr(" Count=" + std::to_string(model.size()) +
                                 " Size=" + std::to_string(size) + " "));
    if (model.empty()) {
      // Nothing unread: the whole buffer can be written, by giving up the seek run if need be.
      ASSERT_EQ(b.pimpl.WriteSizeMax(true), 997u) << state;
    }
  }
}

}  // namespace
