// The circular buffer reader: records and fragment flags by write mode, the rewind to the
// stream's beginning and when it is given up, full buffers and undone writes, the reasons of
// empty reads and how fast a waiting read learns them, busy sides, write positions, Reset,
// the statistics and the refused opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_bitrate_tracker.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_input_stats.h"

namespace {

using zvmaf::CBufferReader;
using zvmaf::SharedPointer;
using Handle = zvmaf::Reader::OutputHandle;

CBufferReader::OpenParams Params(uint32_t mode, int64_t entrySize = 1500, int64_t entryCount = 8) {
  CBufferReader::OpenParams params;
  params.writeMode = mode;
  params.bufferEntrySize = entrySize;
  params.bufferEntryCount = entryCount;
  return params;
}

SharedPointer<CBufferReader> Open(const CBufferReader::OpenParams& params,
                                  const SharedPointer<zvmaf::Clock>& clock = SharedPointer<zvmaf::Clock>()) {
  SharedPointer<CBufferReader> buffer;
  EXPECT_TRUE(CBufferReader::Create(buffer, params, clock));
  return buffer;
}

std::vector<uint8_t> Bytes(size_t size, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), seed);
  return bytes;
}

struct Delivered {
  int64_t size;
  int64_t offset;
  bool fragment, start, end;
  bool operator==(const Delivered& o) const {
    return size == o.size && offset == o.offset && fragment == o.fragment && start == o.start && end == o.end;
  }
};

Delivered Describe(const Handle* h) {
  return {h->GetDataSize(), h->GetOffset(), h->IsFragment(), h->IsFragmentStart(), h->IsFragmentEnd()};
}

// Takes every record that is there now; the output lines of the empty read are swallowed.
std::vector<Delivered> Drain(CBufferReader& buffer) {
  std::vector<Delivered> seen;
  const Handle* handle = nullptr;
  testing::internal::CaptureStdout();
  while (buffer.ReadNonBlocking(&handle) == zvmaf::STATUS_SUCCESS) seen.push_back(Describe(handle));
  testing::internal::GetCapturedStdout();
  return seen;
}

TEST(CBufferReader, FragmentWritesKeepTheirBoundariesAndReplayAfterARewind) {
  SharedPointer<CBufferReader> buffer = Open(Params(CBufferReader::WRITE_MODE_FRAG));
  const auto bytes = Bytes(3500, 7);
  size_t written = 0;
  ASSERT_EQ(buffer->Write(bytes.data(), bytes.size(), written), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(written, 3500u);
  ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);
  const std::vector<Delivered> expected = {{1500, 0, true, true, false},
                                      {1500, 1500, true, false, false},
                                      {500, 3000, true, false, true},
                                      {100, 3500, true, true, true}};
  // Record reads lend the pool in place: the bytes are the written ones.
  const Handle* first = buffer->Read();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(first->GetDataPointer(), first->GetDataPointer() + 1500),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1500));
  std::vector<Delivered> seen{Describe(first)};
  for (const Delivered& s : Drain(*buffer)) seen.push_back(s);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(buffer->GetPosition(), 3600);

  testing::internal::CaptureStderr();
  EXPECT_EQ(buffer->Seek(0, 0), 0);
  EXPECT_EQ(buffer->GetPosition(), 0);
  EXPECT_EQ(Drain(*buffer), expected);
  EXPECT_EQ(buffer->Seek(0, 2), -1);
  EXPECT_EQ(buffer->Seek(5, 1), -1);
  EXPECT_EQ(buffer->Seek(0, 7), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot Seek to End in Buffered Live Stream.\n"), std::string::npos);
  EXPECT_NE(err.find("InValid seek() Whence.\n"), std::string::npos);

  // A copying read never crosses a record boundary in this mode.
  ASSERT_EQ(buffer->Write(bytes.data(), 3500), zvmaf::STATUS_SUCCESS);
  std::vector<uint8_t> out(4000);
  EXPECT_EQ(buffer->Read(out.data(), out.size()), 1500);
  EXPECT_EQ(buffer->Read(out.data(), 1000), 1000);
  EXPECT_EQ(buffer->Read(out.data(), 4000), 500);  // The rest of that record.
  EXPECT_EQ(buffer->Read(out.data(), 4000), 500);
  EXPECT_EQ(out[0], bytes[3000]);
}

// A producer's mark: the next write that goes in begins a break, which the read that reaches
// its first record tells once, copied or in place; a write refused keeps the mark for the one
// after it. A continuous buffer runs writes together and takes no mark.
TEST(CBufferReader, AMarkedWriteIsToldByTheReadThatReachesItOnce) {
  for (const uint32_t mode : {CBufferReader::WRITE_MODE_FRAG, CBufferReader::WRITE_MODE_CONT}) {
    SCOPED_TRACE(mode == CBufferReader::WRITE_MODE_FRAG ? "fragments" : "continuous");
    CBufferReader::OpenParams params = Params(mode);
    params.bufferEntryCount = 4;
    SharedPointer<CBufferReader> buffer = Open(params);
    const auto bytes = Bytes(3500, 7);
    ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(buffer->MarkBreak(zvmaf::Reader::BREAK_NEW_SOURCE), zvmaf::STATUS_SUCCESS);
    size_t written = 0;
    // Three records more than the pool has free: refused, undone.
    EXPECT_NE(buffer->Write(bytes.data(), 6000, written, 0), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(buffer->Write(bytes.data(), 3000), zvmaf::STATUS_SUCCESS);
    std::vector<std::pair<int64_t, uint32_t>> reads;
    std::vector<uint8_t> out(4000);
    for (int i = 0; i < 3; ++i) {
      const int64_t n = buffer->ReadWithin(out.data(), out.size(), 0);
      if (n <= 0) break;
      reads.emplace_back(n, buffer->TakeReadBreak());
    }
    if (mode == CBufferReader::WRITE_MODE_FRAG) {
      EXPECT_EQ(reads, (std::vector<std::pair<int64_t, uint32_t>>{
                           {100, 0}, {1500, zvmaf::Reader::BREAK_NEW_SOURCE}, {1500, 0}}));
    } else {
      ASSERT_FALSE(reads.empty());
      for (const auto& read : reads) EXPECT_EQ(read.second, 0u);
    }
    EXPECT_EQ(buffer->TakeReadBreak(), zvmaf::Reader::BREAK_NONE);
  }
}

// A record lent whole by a record read is done with: a copying read after it goes on with the
// bytes behind it, in every write mode and after either kind of record read.
TEST(CBufferReader, ACopyReadAfterARecordReadGivesTheNextBytes) {
  for (const uint32_t mode : {CBufferReader::WRITE_MODE_FRAG, CBufferReader::WRITE_MODE_CONT}) {
    for (const bool blocking : {true, false}) {
      SCOPED_TRACE(std::string(mode == CBufferReader::WRITE_MODE_CONT ? "continuous" : "fragments") +
                   (blocking ? ", Read()" : ", ReadNonBlocking"));
      SharedPointer<CBufferReader> buffer = Open(Params(mode, 1000, 8));
      const auto bytes = Bytes(4000, 3);
      ASSERT_EQ(buffer->Write(bytes.data(), bytes.size()), zvmaf::STATUS_SUCCESS);
      const Handle* record = nullptr;
      if (blocking) {
        record = buffer->Read();
      } else {
        ASSERT_EQ(buffer->ReadNonBlocking(&record), zvmaf::STATUS_SUCCESS);
      }
      ASSERT_NE(record, nullptr);
      ASSERT_EQ(record->GetDataSize(), 1000);
      EXPECT_EQ(record->GetDataPointer()[0], bytes[0]);
      std::vector<uint8_t> out(1500);
      // A fragment write's copy read stops at its record; a continuous one runs on.
      const int64_t expected = mode == CBufferReader::WRITE_MODE_CONT ? 1500 : 1000;
      ASSERT_EQ(buffer->Read(out.data(), out.size()), expected);
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected),
                std::vector<uint8_t>(bytes.begin() + 1000, bytes.begin() + 1000 + expected));
      EXPECT_EQ(buffer->GetPosition(), 1000 + expected);
    }
  }
}

TEST(CBufferReader, ContinuousWritesRunTogetherAndTheEndPublishesTheLastRecord) {
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_CONT);
  const SharedPointer<zvmaf::IOStats> stats = zvmaf_test::InlineStats();
  ASSERT_TRUE(stats.HasObject());
  params.ioStats = stats;
  params.url = "srt://127.0.0.1:9000?passphrase=top1secret9";
  params.useEndPointTrackers = true;
  std::vector<std::pair<int64_t, int64_t>> published;
  params.outputCB = [&](const Handle& h) { published.emplace_back(h.GetOffset(), h.GetDataSize()); };
  SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  SharedPointer<CBufferReader> buffer = Open(params, clock);
  EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_RUNNING);
  EXPECT_EQ(stats->GetInputEndPoint(0)->GetURL().find("top1secret9"), std::string::npos);

  const auto bytes = Bytes(2000, 1);
  ASSERT_EQ(buffer->Write(bytes.data(), 1000), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(published.empty());  // Not a full record yet.
  EXPECT_EQ(buffer->GetWriteOffset(), 1000);
  ASSERT_EQ(buffer->Write(bytes.data() + 1000, 1000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(published, (std::vector<std::pair<int64_t, int64_t>>{{0, 1500}}));

  // A copying read wants 4000 bytes: it takes what is there and waits for the rest.
  std::vector<uint8_t> out(4000);
  std::atomic<int64_t> got{0};
  testing::internal::CaptureStdout();
  std::thread consumer([&] { got = buffer->Read(out.data(), out.size()); });
  ASSERT_TRUE(clock->AwaitSleeping());
  EXPECT_EQ(got, 0);
  // The end of the stream publishes the last 500 bytes like any record: counted, and seen by
  // the output callback.
  EXPECT_EQ(buffer->SetEOS(), zvmaf::STATUS_SUCCESS);
  consumer.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, 2000);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 2000), bytes);
  EXPECT_EQ(published, (std::vector<std::pair<int64_t, int64_t>>{{0, 1500}, {1500, 500}}));
  EXPECT_EQ(stats->GetInputEndPoint(0)->GetAddBitrateTracker()->GetTotalBytes(), 2000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(buffer->Read(out.data(), out.size()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ZVMAF:CBuffer:Reader: Read EOS.\n");
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_EOS);
  buffer.reset();
  EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_SHUTDOWN);
}

TEST(CBufferReader, AFullBufferRefusesAndUndoesAWriteOrGivesUpTheRewind) {
  SharedPointer<CBufferReader> buffer = Open(Params(CBufferReader::WRITE_MODE_CONT, 100, 3));
  const auto bytes = Bytes(300);
  ASSERT_EQ(buffer->Write(bytes.data(), 250), zvmaf::STATUS_SUCCESS);
  // 50 bytes sit in the last record; a write that cannot fit is undone and keeps them.
  size_t written = 99;
  EXPECT_EQ(buffer->Write(bytes.data(), 100, written, 0), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer->GetWriteResult(), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(buffer->GetWriteOffset(), 250);
  ASSERT_EQ(buffer->Write(bytes.data() + 250, 50), zvmaf::STATUS_SUCCESS);
  std::vector<uint8_t> out(300);
  EXPECT_EQ(buffer->Read(out.data(), 300), 300);
  EXPECT_EQ(out, bytes);

  // Every record has been read and is kept for a rewind; the next write takes them instead
  // of failing, and the rewind is gone.
  ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(buffer->Seek(0, 0), -1);
  testing::internal::GetCapturedStderr();

  // A partial write keeps what it stored when asked to.
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_FRAG, 100, 2);
  params.allowPartialWrite = true;
  buffer = Open(params);
  EXPECT_EQ(buffer->Write(bytes.data(), 300, written, 0), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(written, 200u);
  EXPECT_EQ(Drain(*buffer), (std::vector<Delivered>{{100, 0, true, true, false}, {100, 100, true, false, true}}));

  // One record per write, or nothing.
  buffer = Open(Params(CBufferReader::WRITE_MODE_NOVR, 100, 4));
  EXPECT_EQ(buffer->Write(bytes.data(), 101, written, 0), zvmaf::STATUS_OVERFLOW);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer->Write(bytes.data(), 100, written, 0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Drain(*buffer), (std::vector<Delivered>{{100, 0, true, true, true}}));

  // A write with a time-out waits for the consumer to give a record back, which it does at
  // its next read.
  SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  buffer = Open(Params(CBufferReader::WRITE_MODE_FRAG, 100, 1), clock);
  ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);
  ASSERT_NE(buffer->Read(), nullptr);  // The only record is the consumer's now.
  EXPECT_EQ(buffer->Write(bytes.data(), 100, written, 0), zvmaf::STATUS_TIMEDOUT);
  std::atomic<int> status{1};
  std::thread producer([&] {
    size_t n = 0;
    status = buffer->Write(bytes.data(), 100, n, 250);
  });
  ASSERT_TRUE(clock->AwaitSleeping());
  clock->AdvanceMS(100);
  ASSERT_TRUE(clock->AwaitSleeping());
  EXPECT_EQ(status, 1);  // Still waiting after one step.
  EXPECT_NE(buffer->Read(), nullptr);
  producer.join();
  EXPECT_EQ(status, zvmaf::STATUS_SUCCESS);
  std::thread late([&] {
    size_t n = 0;
    status = buffer->Write(bytes.data(), 100, n, 250);
  });
  ASSERT_TRUE(clock->AwaitSleeping());
  clock->AdvanceMS(300);
  late.join();
  EXPECT_EQ(status, zvmaf::STATUS_TIMEDOUT);
}

// The writer's interrupt callback is asked before a write takes a record, for a payload that
// fits one record as for a longer one: an interrupted write stores nothing and moves no
// position, and the next one goes on where the stream stood.
TEST(CBufferReader, AnInterruptedWriteStoresNothing) {
  std::atomic<bool> stop{false};
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_FRAG, 100, 4);
  params.writerInterruptCB = [&] { return stop.load(); };
  SharedPointer<CBufferReader> buffer = Open(params);
  const auto bytes = Bytes(150);
  testing::internal::CaptureStdout();
  ASSERT_EQ(buffer->Write(bytes.data(), 50), zvmaf::STATUS_SUCCESS);
  stop = true;
  for (const size_t size : {50u, 150u}) {
    size_t written = 99;
    EXPECT_EQ(buffer->Write(bytes.data(), size, written), zvmaf::STATUS_INTERRUPTED) << size;
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(buffer->GetWriteResult(), zvmaf::STATUS_INTERRUPTED);
  }
  stop = false;
  ASSERT_EQ(buffer->Write(bytes.data() + 50, 50), zvmaf::STATUS_SUCCESS);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ZVMAF:CBuffer:Reader: Writer InterruptCB Signaled.\n"
                 "ZVMAF:CBuffer:Reader: Writer InterruptCB Signaled.\n");
  EXPECT_EQ(buffer->GetWriteOffset(), 100);
  EXPECT_EQ(Drain(*buffer), (std::vector<Delivered>{{50, 0, true, true, true}, {50, 50, true, true, true}}));
}

TEST(CBufferReader, AWaitingReadLearnsWhyWithinOneStep) {
  SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  std::atomic<bool> stop{false};
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_FRAG);
  params.interruptCB = [&] { return stop.load(); };
  SharedPointer<CBufferReader> buffer = Open(params, clock);
  testing::internal::CaptureStdout();

  // The interrupt callback is asked at every step of 100 ms of the buffer's clock.
  const Handle* result = reinterpret_cast<const Handle*>(1);
  std::thread consumer([&] { result = buffer->Read(); });
  ASSERT_TRUE(clock->AwaitSleeping());
  // A second reader is refused while the first one waits, and so is a Reset.
  std::vector<uint8_t> out(10);
  EXPECT_EQ(buffer->Read(out.data(), out.size()), zvmaf::STATUS_BUSY);
  EXPECT_EQ(buffer->Read(), nullptr);
  const Handle* other = nullptr;
  EXPECT_EQ(buffer->ReadNonBlocking(&other), zvmaf::STATUS_BUSY);
  EXPECT_EQ(buffer->Reset(), zvmaf::STATUS_BUSY);
  stop = true;
  clock->AdvanceMS(100);
  consumer.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_INTERRUPTED);
  EXPECT_EQ(clock->WaitsMS(), std::vector<int64_t>{100});
  stop = false;

  // The end of the stream and an interruption end a waiting read at once, whatever the clock.
  for (const bool interruptFirst : {false, true}) {
    buffer = Open(Params(CBufferReader::WRITE_MODE_FRAG), clock);
    std::thread waiting([&] { result = buffer->Read(); });
    ASSERT_TRUE(clock->AwaitSleeping());
    if (interruptFirst) buffer->SetInterrupted();
    buffer->SetEOS();
    waiting.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(buffer->GetStatus(), interruptFirst ? zvmaf::STATUS_INTERRUPTED : zvmaf::STATUS_EOS);
    EXPECT_EQ(buffer->ClearEOS(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(buffer->ClearInterrupted(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(buffer->SetIOError(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(buffer->Read(), nullptr);
    EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_IO_ERROR);
    EXPECT_EQ(buffer->ClearIOError(), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(buffer->ReadNonBlocking(&other), zvmaf::STATUS_TIMEDOUT);
  }

  // Close from another thread wakes the waiting read.
  std::thread closed([&] { result = buffer->Read(); });
  ASSERT_TRUE(clock->AwaitSleeping());
  EXPECT_EQ(buffer->Close(), zvmaf::STATUS_SUCCESS);
  closed.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_UNOPENED);
  testing::internal::GetCapturedStdout();
}

TEST(CBufferReader, BusyWriterPositionsAndReset) {
  SharedPointer<zvmaf_test::ManualClock> clock = zvmaf_test::ManualClock::Create();
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_CONT, 100, 1);
  SharedPointer<CBufferReader> buffer = Open(params, clock);
  const auto bytes = Bytes(100);
  ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);
  // The only record is published and unread: a blocking write waits for room.
  std::atomic<int64_t> blocked{0};
  std::thread producer([&] { blocked = buffer->WriteBlocking(bytes.data(), 10); });
  ASSERT_TRUE(clock->AwaitSleeping());
  size_t written = 7;
  EXPECT_EQ(buffer->Write(bytes.data(), 10, written), zvmaf::STATUS_BUSY);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(buffer->GetWriteOffset(), zvmaf::STATUS_BUSY);
  EXPECT_EQ(buffer->SetWriteOffset(5), zvmaf::STATUS_BUSY);
  EXPECT_EQ(buffer->Reset(), zvmaf::STATUS_BUSY);
  std::vector<uint8_t> out(100);
  EXPECT_EQ(buffer->Read(out.data(), 100), 100);
  // The record goes back at the consumer's next read, and the writer goes on.
  const Handle* handle = nullptr;
  EXPECT_EQ(buffer->ReadNonBlocking(&handle), zvmaf::STATUS_TIMEDOUT);
  producer.join();
  EXPECT_EQ(blocked, 10);

  EXPECT_EQ(buffer->SetWriteOffset(-1), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(buffer->SetWriteOffset(1000), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->GetWriteOffset(), 1000);  // 10 bytes are held in the current record.
  EXPECT_EQ(buffer->AddWriteOffset(0), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->AddWriteOffset(-1001), zvmaf::STATUS_INVALID_PARAMETERS);
  // A position past the signed range is refused rather than wrapped negative (the 10 bytes
  // held in the current record come after the new position).
  EXPECT_EQ(buffer->AddWriteOffset(INT64_MAX - 1009), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(buffer->AddWriteOffset(INT64_MAX), zvmaf::STATUS_INVALID_PARAMETERS);
  EXPECT_EQ(buffer->AddWriteOffset(INT64_MAX - 1010), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->GetWriteOffset(), INT64_MAX);

  EXPECT_EQ(buffer->SetEOS(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->Reset(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->GetWriteOffset(), 0);
  EXPECT_EQ(buffer->GetPosition(), 0);
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->ReadNonBlocking(&handle), zvmaf::STATUS_TIMEDOUT);  // EOS is clear.
  ASSERT_EQ(buffer->Write(bytes.data(), 100), zvmaf::STATUS_SUCCESS);   // The record is free.

  testing::internal::CaptureStdout();
  EXPECT_EQ(buffer->ReadNonBlocking(nullptr), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_EQ(buffer->Write(nullptr, 5), zvmaf::STATUS_NULL_POINTER_DEREFERENCE);
  EXPECT_EQ(buffer->Pause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(buffer->UnPause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(buffer->Start(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->GetType(), zvmaf::Reader::TYPE_UNSET);

  auto write = CBufferReader::MakeWriteFunction(buffer);
  EXPECT_EQ(buffer->Read(out.data(), 100), 100);
  EXPECT_EQ(buffer->ReadNonBlocking(&handle), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(write(bytes.data(), 30), 30);

  EXPECT_EQ(buffer->Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->Close(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->Write(bytes.data(), 1), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->Read(out.data(), 1), -1);
  EXPECT_EQ(buffer->Read(), nullptr);
  EXPECT_EQ(buffer->ReadNonBlocking(&handle), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->Seek(0, 1), -1);
  EXPECT_EQ(buffer->GetPosition(), -1);
  EXPECT_EQ(buffer->GetWriteOffset(), -1);
  EXPECT_EQ(buffer->SetEOS(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->Reset(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->Pause(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(buffer->GetType(), -1);
  EXPECT_EQ(write(bytes.data(), 1), -1);
}

TEST(CBufferReader, RefusedOpensLeaveItClosed) {
  struct Case {
    int64_t entrySize;
    int64_t entryCount;
    const char* line;
  };
  const Case cases[] = {
      {0, 10, "bufferEntrySize and bufferEntryCount must be > 0.\n"},
      {1500, 0, "bufferEntrySize and bufferEntryCount must be > 0.\n"},
      // Negative sizes would become huge unsigned ones.
      {-1500, 10, "bufferEntrySize and bufferEntryCount must be > 0.\n"},
      {1500, -1, "bufferEntrySize and bufferEntryCount must be > 0.\n"},
      // A pool past the address range would wrap to a small one.
      {1 << 20, INT64_MAX / 2, "Calcualting Buffer Size.\n"},
      {INT64_MAX, 2, "Calcualting Buffer Size.\n"},
  };
  for (const Case& c : cases) {
    CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_FRAG, c.entrySize, c.entryCount);
    const SharedPointer<zvmaf::IOStats> stats = zvmaf_test::InlineStats(false);
    ASSERT_TRUE(stats.HasObject());
    params.ioStats = stats;
    CBufferReader buffer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(buffer.Open(params), zvmaf::STATUS_INVALID_PARAMETERS) << c.entrySize << "x" << c.entryCount;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find("Error 'INVALID-PARAMETERS' Opening CBufferReader.\n"), std::string::npos);
    EXPECT_EQ(buffer.GetStatus(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(stats->GetState(), zvmaf::iostats::proto::STATE_INIT_ERROR);
  }

  // The factory's buffer form, with its failure.
  zvmaf::Reader::Factory::OpenResult result;
  CBufferReader::OpenParams params = Params(CBufferReader::WRITE_MODE_FRAG, 188, 7);
  params.readerType = zvmaf::Reader::TYPE_NETWORK;
  ASSERT_EQ(zvmaf::Reader::Factory::Create(result, params), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(result.newReader.Get(), result.As<CBufferReader>().Get());
  ASSERT_TRUE(result.newReader.HasObject());
  EXPECT_EQ(result.newReader->GetType(), zvmaf::Reader::TYPE_NETWORK);
  params.bufferEntrySize = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zvmaf::Reader::Factory::Create(result, params), zvmaf::STATUS_ERROR);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.details, "Error Creating CBufferReader.");
  EXPECT_FALSE(result.newReader.HasObject());
}

// A producer and a consumer at full speed: every byte arrives, in order, in every mode.
TEST(CBufferReader, AProducerAndAConsumerAgreeOnEveryByte) {
  for (const uint32_t mode : {CBufferReader::WRITE_MODE_CONT, CBufferReader::WRITE_MODE_FRAG}) {
    SharedPointer<CBufferReader> buffer = Open(Params(mode, 1316, 16));
    const int kWrites = 2000;
    std::thread producer([&] {
      std::vector<uint8_t> record(1000);
      for (int i = 0; i < kWrites; ++i) {
        const size_t size = 1 + (i * 37) % record.size();
        for (size_t j = 0; j < size; ++j) record[j] = static_cast<uint8_t>(i + j);
        ASSERT_EQ(buffer->WriteBlocking(record.data(), size), static_cast<int64_t>(size));
      }
      buffer->SetEOS();
    });
    std::string expected;
    for (int i = 0; i < kWrites; ++i) {
      const size_t size = 1 + (i * 37) % 1000;
      for (size_t j = 0; j < size; ++j) expected += static_cast<char>(static_cast<uint8_t>(i + j));
    }
    std::string got;
    std::vector<uint8_t> out(777);
    testing::internal::CaptureStdout();
    for (;;) {
      const int64_t n = buffer->Read(out.data(), out.size());
      if (n <= 0) break;
      got.append(reinterpret_cast<const char*>(out.data()), n);
    }
    testing::internal::GetCapturedStdout();
    producer.join();
    EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_EOS);
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
  }
}

// Records read in place on another thread, out of a small pool that is refilled all along:
// each one arrives with the stamps, sizes and fragment flags its write gave it, and the
// bytes of that write, never those of an earlier use of the record.
TEST(CBufferReader, RecordsReadInPlaceOnAnotherThreadKeepTheirWrite) {
  const int64_t kRecord = 600;
  SharedPointer<CBufferReader> buffer = Open(Params(CBufferReader::WRITE_MODE_FRAG, kRecord, 6));
  const int kWrites = 3000;
  auto sizeOf = [](int i) { return static_cast<size_t>(1 + (i * 211) % 1500); };  // Up to three records.
  std::thread producer([&] {
    for (int i = 0; i < kWrites; ++i) {
      const std::vector<uint8_t> bytes = Bytes(sizeOf(i), static_cast<uint8_t>(i));
      ASSERT_EQ(buffer->WriteBlocking(bytes.data(), bytes.size()), static_cast<int64_t>(bytes.size()));
    }
    buffer->SetEOS();
  });
  int64_t offset = 0;
  int wrong = 0;
  testing::internal::CaptureStdout();
  for (int i = 0; i < kWrites && wrong == 0; ++i) {
    const std::vector<uint8_t> bytes = Bytes(sizeOf(i), static_cast<uint8_t>(i));
    for (size_t at = 0; at < bytes.size() && wrong == 0; at += kRecord) {
      const Handle* h = buffer->Read();
      ASSERT_NE(h, nullptr) << "write " << i;
      const int64_t size = std::min<int64_t>(kRecord, static_cast<int64_t>(bytes.size() - at));
      const Delivered expected{size, offset, true, at == 0, at + kRecord >= bytes.size()};
      if (!(Describe(h) == expected) || !std::equal(bytes.begin() + at, bytes.begin() + at + size, h->GetDataPointer())) {
        ADD_FAILURE() << "write " << i << " at " << at << ": size " << h->GetDataSize() << " offset " << h->GetOffset();
        ++wrong;
      }
      offset += size;
    }
  }
  EXPECT_EQ(buffer->Read(), nullptr);
  testing::internal::GetCapturedStdout();
  producer.join();
  EXPECT_EQ(buffer->GetStatus(), zvmaf::STATUS_EOS);
}

}  // namespace
