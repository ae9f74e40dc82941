#include "zvmaf/io/zvmaf_cbuffer2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;
using PIMPL = zvmaf::CBuffer2::PIMPL;

// The buffer under the lock its owner would hold.
struct LockedBuffer {
  explicit LockedBuffer(uint64_t size) : pimpl(size) {}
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

std::vector<uint8_t> SeededBytes(uint64_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
  return bytes;
}

TEST(CBuffer2, AClearedBufferIsOneFreeRegionWithSeekingOn) {
  LockedBuffer b(100);
  bool faulty = true;
  const std::string state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
  EXPECT_THAT(state, HasSubstr("ZVMAF::CBUFFER2:\n  HeaderSize=16 BufferSize=100\n"
                               "  EntryCount=1 EntrySize=24 TotalEntrySize=24\n"
                               "  CanSeek=Yes Count=0 Size=0 WriteSizeMax=100:100\n"
                               "  EntryMap:\n    0: Type=FREE Offset=0 Loc=0x"));
  EXPECT_THAT(state, HasSubstr(" Size=100\n"));
  EXPECT_THAT(state, Not(HasSubstr("ReadList")));
  EXPECT_THAT(state, Not(HasSubstr("ErrorList")));
}

TEST(CBuffer2, RefusesWhatCannotBeWritten) {
  LockedBuffer b(10);
  std::unique_lock<std::mutex> lock(b.mutex);
  const uint8_t byte = 1;
  EXPECT_FALSE(b.pimpl.Write(lock, nullptr, 4));
  EXPECT_FALSE(b.pimpl.Write(lock, &byte, 0));
  const std::vector<uint8_t> big(11, 0);
  EXPECT_FALSE(b.pimpl.Write(lock, big.data(), big.size()));
  EXPECT_FALSE(b.pimpl.ReadAdvance());  // Nothing written yet.
}

TEST(CBuffer2, ReadRecordsStayAsASeekRunUntilAWriteNeedsTheirRoom) {
  LockedBuffer b(100);
  const auto a = SeededBytes(30, 1);
  ASSERT_TRUE(b.Write(a));
  ASSERT_TRUE(b.Write(SeededBytes(30, 2)));
  ASSERT_TRUE(b.Write(SeededBytes(20, 3)));
  ASSERT_TRUE(b.pimpl.ReadAdvance());
  ASSERT_TRUE(b.pimpl.ReadAdvance());

  uint64_t count = 0;
  uint64_t size = 0;
  EXPECT_TRUE(b.pimpl.SeekInfo(count, size));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(size, 60u);  // Contiguous from offset 0.
  EXPECT_EQ(b.pimpl.WriteSizeMax(false), 20u);
  EXPECT_EQ(b.pimpl.WriteSizeMax(true), 60u);

  std::string crc;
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
  ASSERT_TRUE(b.Write(SeededBytes(50, 4)));
  EXPECT_FALSE(b.pimpl.SeekInfo(count, size));
  EXPECT_EQ(count, 0u);
  state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
  EXPECT_THAT(state, HasSubstr("CanSeek=No Count=2 Size=70"));
  EXPECT_THAT(state, HasSubstr("0: Type=USED Offset=0 "));
  // Without seeking, the next record that does not fit is refused.
  EXPECT_FALSE(b.Write(SeededBytes(40, 5)));
}

TEST(CBuffer2, FreedRegionsJoinWhateverOrderTheyComeBackIn) {
  LockedBuffer b(100);
  b.pimpl.DisableSeek();
  ASSERT_TRUE(b.Write(SeededBytes(30, 1)));  // 0..30
  ASSERT_TRUE(b.Write(SeededBytes(30, 2)));  // 30..60
  ASSERT_TRUE(b.Write(SeededBytes(40, 3)));  // 60..100
  ASSERT_TRUE(b.pimpl.ReadAdvance());  // 0..30 free
  ASSERT_TRUE(b.Write(SeededBytes(20, 4)));  // 0..20, read last
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.pimpl.ReadAdvance());
  // The last region freed (0..20) ends where the free space (20..100) starts.
  EXPECT_EQ(b.pimpl.WriteSizeMax(false), 100u);
  EXPECT_TRUE(b.Write(SeededBytes(100, 5)));
  ASSERT_TRUE(b.pimpl.ReadAdvance());
  // A region that reaches into free space is refused, at either end.
  EXPECT_FALSE(b.pimpl.FreeActual(PIMPL::Entry{90, 20}));
  EXPECT_FALSE(b.pimpl.FreeActual(PIMPL::Entry{0, 1}));
  bool faulty = true;
  const std::string state = b.State(&faulty);
  EXPECT_FALSE(faulty) << state;
}

TEST(CBuffer2, StaysConsistentThroughRandomTraffic) {
  LockedBuffer b(997);
  std::mt19937 random(12345);
  std::deque<std::vector<uint8_t>> model;  // Records not yet read, oldest first.
  for (int step = 0; step < 3000; ++step) {
    if (step % 500 == 0) {
      b.pimpl.Clear();
      model.clear();
    }
    if (random() % 3 != 0) {
      const auto record = SeededBytes(1 + random() % 200, static_cast<uint8_t>(step));
      if (b.Write(record)) model.push_back(record);
    } else {
      EXPECT_EQ(b.pimpl.ReadAdvance(), !model.empty());
      if (!model.empty()) model.pop_front();
    }
    bool faulty = true;
    const std::string state = b.State(&faulty);
    ASSERT_FALSE(faulty) << "step " << step << "\n" << state;
    uint64_t size = 0;
    for (const auto& record : model) size += record.size();
    ASSERT_THAT(state, HasSubstr(" Count=" + std::to_string(model.size()) +
                                 " Size=" + std::to_string(size) + " "));
    if (model.empty()) {
      // Nothing unread: the whole buffer can be written, by giving up the seek run if need be.
      ASSERT_EQ(b.pimpl.WriteSizeMax(true), 997u) << state;
    }
  }
}

// ---- The buffer class over its bookkeeping.

std::string Entry(zvmaf::CBuffer2& buffer) {
  size_t size = 0;
  const void* data = buffer.Read(size);
  return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
}

TEST(CBuffer2Buffer, ReportsTheStandardCRCOfAnEntry) {
  zvmaf::CBuffer2 buffer(64);
  ASSERT_TRUE(buffer.Write("123456789", 9));
  bool errorsFound = true;
  const std::string report = buffer.ToString(errorsFound);
  EXPECT_FALSE(errorsFound) << report;
  EXPECT_THAT(report, HasSubstr("  ReadList:\n    0: Offset=0 Loc=0x"));
  EXPECT_THAT(report, HasSubstr(" Size=9 CRC=0xCBF43926\n"));
}

TEST(CBuffer2Buffer, KeepsTheBeginningForOneRewindUntilAWriteNeedsItsRoom) {
  zvmaf::CBuffer2 buffer(1000);
  EXPECT_EQ(buffer.BufferSize(), 1000u);
  const std::string a(400, 'a');
  const std::string b(400, 'b');
  const std::string c(300, 'c');
  ASSERT_TRUE(buffer.Write(a.data(), a.size()));
  ASSERT_TRUE(buffer.Write(std::make_pair(static_cast<const void*>(b.data()), b.size())));
  EXPECT_FALSE(buffer.Write(c.data(), c.size()));  // 200 bytes free, nothing read yet.
  EXPECT_EQ(buffer.WriteSizeMax(true), 200u);
  EXPECT_EQ(Entry(buffer), a);
  ASSERT_TRUE(buffer.ReadAdvance());
  size_t count = 0;
  size_t size = 0;
  EXPECT_TRUE(buffer.SeekInfo(count, size));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(size, 400u);
  EXPECT_TRUE(buffer.SeekStart());  // The read entry comes back first.
  EXPECT_EQ(buffer.ReadCount(), 2u);
  EXPECT_EQ(buffer.ReadSize(), 800u);
  EXPECT_EQ(Entry(buffer), a);
  ASSERT_TRUE(buffer.ReadAdvance());
  // The 300 bytes take the kept 400 at offset 0: no rewind from now on.
  ASSERT_TRUE(buffer.Write(c.data(), c.size()));
  EXPECT_FALSE(buffer.CanSeekStart());
  EXPECT_FALSE(buffer.SeekStart());
  EXPECT_THAT(buffer.ToString(), HasSubstr("    0: Type=USED Offset=0 "));
  EXPECT_EQ(Entry(buffer), b);
  ASSERT_TRUE(buffer.ReadAdvance());
  EXPECT_EQ(Entry(buffer), c);
  ASSERT_TRUE(buffer.ReadAdvance());
  EXPECT_FALSE(buffer.ReadAdvance());
  EXPECT_EQ(Entry(buffer), "");
  // Freed space joins up: the whole block takes one write.
  const std::string whole(1000, 'w');
  EXPECT_TRUE(buffer.Write(whole.data(), whole.size()));
  EXPECT_FALSE(buffer.Write(whole.data(), 1001));

  // The same size only clears; seeking is on again.
  buffer.Init(1000);
  EXPECT_EQ(buffer.ReadCount(), 0u);
  EXPECT_TRUE(buffer.CanSeekStart());
  EXPECT_TRUE(buffer.DisableSeek());
  EXPECT_FALSE(buffer.DisableSeek());
  EXPECT_TRUE(buffer.Clear());
  EXPECT_TRUE(buffer.CanSeekStart());
  buffer.Init(0);
  EXPECT_EQ(buffer.BufferSize(), 0u);
}

TEST(CBuffer2Buffer, WithoutStateEverythingAnswersNothing) {
  zvmaf::SharedPointer<zvmaf::CBuffer2> buffer = zvmaf::CBuffer2::Create();
  ASSERT_TRUE(buffer.HasObject());
  size_t size = 77;
  EXPECT_EQ(buffer->Read(size), nullptr);
  EXPECT_EQ(size, 77u);
  EXPECT_FALSE(buffer->Write("x", 1));
  EXPECT_FALSE(buffer->ReadAdvance());
  EXPECT_FALSE(buffer->SeekStart());
  EXPECT_FALSE(buffer->DisableSeek());
  EXPECT_FALSE(buffer->Clear());
  EXPECT_EQ(buffer->WriteSizeMax(true), 0u);
  EXPECT_EQ(buffer->BufferSize(), 0u);
  bool errorsFound = false;
  EXPECT_EQ(buffer->ToString(errorsFound), "ZVMAF::CBUFFER2: Uninitialized\n");
  EXPECT_TRUE(errorsFound);
  buffer->Init(16);
  EXPECT_TRUE(buffer->Write("x", 1));
  EXPECT_FALSE(buffer->Write(nullptr, 1));
  EXPECT_FALSE(buffer->Write("x", 0));
}

// A producer thread and a consumer thread (the socket reader's event loop and its reader),
// with the consumer going back to the start now and then while it still can: every byte
// arrives in order and the report stays consistent.
TEST(CBuffer2Buffer, AProducerAndAConsumerWithRewinds) {
  zvmaf::CBuffer2 buffer(9216);
  const int kEntries = 3000;
  auto entryOf = [](int i) { return std::string(1 + (i * 131) % 1400, static_cast<char>('A' + i % 26)); };
  std::atomic<bool> done{false};
  std::atomic<bool> rewound{false};
  std::thread producer([&] {
    for (int i = 0; i < kEntries; ++i) {
      // The first three entries fit beside each other: hold back until the consumer has gone
      // back over them once.
      while (i == 3 && !rewound) std::this_thread::yield();
      const std::string entry = entryOf(i);
      while (!buffer.Write(entry.data(), entry.size())) std::this_thread::yield();
    }
    done = true;
  });
  std::mt19937 random(99);
  int next = 0;
  int rewinds = 0;
  while (next < kEntries) {
    size_t size = 0;
    const void* data = buffer.Read(size);
    if (data == nullptr) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(std::string(static_cast<const char*>(data), size), entryOf(next)) << next;
    ASSERT_TRUE(buffer.ReadAdvance());
    ++next;
    if (next == 3 && !rewound) {
      ASSERT_TRUE(buffer.SeekStart());
      next = 0;
      ++rewinds;
      rewound = true;
    } else if (random() % 50 == 0 && buffer.SeekStart()) {
      next = 0;  // The stream starts again at its first entry.
      ++rewinds;
    }
    if (random() % 100 == 0) {
      bool errorsFound = true;
      const std::string report = buffer.ToString(errorsFound);
      ASSERT_FALSE(errorsFound) << report;
    }
  }
  producer.join();
  EXPECT_TRUE(done);
  EXPECT_GT(rewinds, 0);
  EXPECT_FALSE(buffer.CanSeekStart());
  bool errorsFound = true;
  buffer.ToString(errorsFound);
  EXPECT_FALSE(errorsFound);
}

}  // namespace
