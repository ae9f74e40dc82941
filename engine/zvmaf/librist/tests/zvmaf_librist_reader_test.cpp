#include "zvmaf/librist/zvmaf_librist_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/librist/zvmaf_librist_sender.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_librist_test_support.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_input_stats.h"

namespace {

using zvmaf::IOStats;
using zvmaf::SharedPointer;
using zvmaf_librist_test::BackgroundProgram;
using zvmaf_librist_test::PortText;
using zvmaf_librist_test::AllText;
using zvmaf_librist_test::CapturingLogger;
using zvmaf_librist_test::CountAt;
using zvmaf_librist_test::CheckStream;
using zvmaf_librist_test::PatternDatagram;
using zvmaf_librist_test::PatternSender;
using RistReader = zvmaf::librist::Reader;
namespace iostats = zvmaf::iostats::proto;

zvmaf::Reader::OpenParams ReaderParams(const std::string& url, const SharedPointer<CapturingLogger>& logger) {
  zvmaf::Reader::OpenParams params;
  params.url = url;
  params.logger = logger;
  return params;
}

IOStats::Handle InputStats() { return zvmaf_test::InlineStats(); }

iostats::IOStats Exported(const IOStats::Handle& object) {
  iostats::IOStats message;
  EXPECT_TRUE(object->ToProtobufMessage(message, false));
  return message;
}

// From nothing to a stream: ristsender feeds the reader's listener and the demultiplexer's
// reads get every datagram once and in order, one block per record run; the statistics show
// the canonical URL with its passphrase obscured and a running reader.
TEST(RistReader, DeliversRistsendersStreamThroughItsReads) {
  // Our listener and ristsender, each with the other's 256-bit key.
  const auto facing = zvmaf_librist_test::MakeToolFacing("ristsender", {true, 256});
  const uint16_t ristPort = facing.ristPort;
  const std::string& secret = facing.secret;
  auto logger = CapturingLogger::Create();
  const IOStats::Handle stats = InputStats();
  // Blanks around the URL are no matter.
  zvmaf::Reader::OpenParams params = ReaderParams("  " + facing.url + " ", logger);
  params.ioStats = stats;
  // The reads below wait for data: past this a block that never came ends them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  params.interruptCB = [deadline] { return std::chrono::steady_clock::now() > deadline; };
  RistReader reader;
  ASSERT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  const std::string shown = "rist://127.0.0.1:" + PortText(ristPort) + "?mode=listener&keylength=256&passphrase=OBSCURED";
  {
    const iostats::IOStats message = Exported(stats);
    ASSERT_EQ(message.input_stats().endpoints_size(), 1);
    EXPECT_EQ(message.input_stats().endpoints(0).url(), shown);
    EXPECT_EQ(message.input_stats().endpoints(0).state(), iostats::STATE_RUNNING);
  }
  EXPECT_EQ(reader.GetType(), zvmaf::Reader::TYPE_NETWORK);
  const zvmaf::Reader::OutputHandle* handle = nullptr;
  EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(handle, nullptr);

  BackgroundProgram sender(facing.args);
  ASSERT_TRUE(zvmaf_librist_test::AwaitToolConnected(sender)) << sender.Output();
  constexpr uint32_t kCount = 500;
  PatternSender udp(facing.udpPort, kCount);
  // A record run per block: each handle is one whole datagram.
  std::string stream;
  for (uint32_t i = 0; i < kCount; ++i) {
    const zvmaf::Reader::OutputHandle* record = reader.Read();
    ASSERT_NE(record, nullptr) << i;
    ASSERT_EQ(record->GetDataSize(), static_cast<int64_t>(zvmaf_librist_test::kDatagramSize)) << i;
    EXPECT_TRUE(record->IsFragmentStart() && record->IsFragmentEnd()) << i;
    stream.append(reinterpret_cast<const char*>(record->GetDataPointer()), static_cast<size_t>(record->GetDataSize()));
  }
  const auto check = CheckStream(stream);
  EXPECT_TRUE(check.intact);
  EXPECT_EQ(check.first, 0u);
  EXPECT_EQ(check.last, kCount - 1);

  EXPECT_EQ(reader.Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Exported(stats).input_stats().endpoints(0).state(), iostats::STATE_SHUTDOWN);
  EXPECT_EQ(AllText(*logger).find(secret), std::string::npos);
  EXPECT_EQ(logger->Count("ZVMAF:LIBRIST:Reader LIBRIST Reader Thread ("), 2u);
}

// The slots of a reader that is not open, open and closed again; a URL the RIST parser
// refuses leaves it closed with the reason, its secret masked.
TEST(RistReader, AnswersEachSlotByItsState) {
  auto logger = CapturingLogger::Create();
  RistReader reader;
  const auto closedAnswers = [&reader] {
    const zvmaf::Reader::OutputHandle* handle = nullptr;
    char byte = 0;
    EXPECT_EQ(reader.GetType(), zvmaf::Reader::TYPE_UNSET);
    EXPECT_EQ(reader.Start(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(reader.Pause(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(reader.UnPause(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(reader.Read(&byte, 1), -1);
    EXPECT_EQ(reader.Read(), nullptr);
    EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_UNOPENED);
    EXPECT_EQ(reader.Seek(0, 1), -1);
    EXPECT_EQ(reader.GetPosition(), -1);
    EXPECT_EQ(reader.Close(), zvmaf::STATUS_SUCCESS);
  };
  closedAnswers();

  const std::string secret = zvmaf_librist_test::RandomSecret();
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.Open(ReaderParams("srt://127.0.0.1:5000?passphrase=" + secret, logger)),
            zvmaf::STATUS_INVALID_PARAMETERS);
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CountAt(*logger, "ZVMAF:LIBRIST:Reader: Error Parsing URI 'srt://127.0.0.1:5000?passphrase=OBSCURED'.\n",
                    zvmaf::Logger::LEVEL_ERROR),
            1u);
  EXPECT_NE(console.find("ZVMAF:LIBRIST:Reader: Error 'INVALID-PARAMETERS' Opening Reader.\n"), std::string::npos);
  EXPECT_EQ(console.find(secret), std::string::npos);
  closedAnswers();
  SharedPointer<RistReader> created;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RistReader::Create(created, ReaderParams("rist://u:" + secret + "@h:1", logger)));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(created);
  EXPECT_EQ(CountAt(*logger, "ZVMAF:LIBRIST:Reader: Error 'INVALID-PARAMETERS' Opening RIST Reader 'rist://u:OBSCURED@h:1'.\n",
                    zvmaf::Logger::LEVEL_NOTICE),
            1u);
  ASSERT_TRUE(RistReader::Create(created));
  EXPECT_EQ(created->Start(), zvmaf::STATUS_UNOPENED);

  const std::string url = "rist://@127.0.0.1:" + PortText(zvmaf_test::FreePort(SOCK_DGRAM));
  ASSERT_EQ(reader.Open(ReaderParams(url, logger)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.GetType(), zvmaf::Reader::TYPE_NETWORK);
  EXPECT_EQ(reader.Start(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.Pause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.UnPause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_SUCCESS);
  // Opening again closes the first receiver before the second binds the same port.
  const size_t stoppedBefore = logger->Count("RIST Receiver Thread (");
  ASSERT_EQ(reader.Open(ReaderParams(url, logger)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(logger->Count("Stopped.\n"), 2u);
  EXPECT_EQ(logger->Count("RIST Receiver Thread ("), stoppedBefore + 2);
  EXPECT_EQ(logger->Count("Could not bind"), 0u);
  EXPECT_EQ(reader.Close(), zvmaf::STATUS_SUCCESS);
  closedAnswers();
}

// A reader kind built on this one that gives Pause a meaning of its own.
class PauseCountingReader : public RistReader {
 public:
  zvmaf::Status Pause() override {
    ++pauses;
    return RistReader::Pause();
  }
  int pauses = 0;
};

// UnPause answers by itself, open or not: unpausing never pauses.
TEST(RistReader, UnPauseAnswersWithoutPausing) {
  PauseCountingReader reader;
  EXPECT_EQ(reader.UnPause(), zvmaf::STATUS_UNOPENED);
  auto logger = CapturingLogger::Create();
  ASSERT_EQ(reader.Open(ReaderParams("rist://@127.0.0.1:" + PortText(zvmaf_test::FreePort(SOCK_DGRAM)), logger)),
            zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.UnPause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.pauses, 0);
  EXPECT_EQ(reader.Pause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.pauses, 1);
}

// The caller's interrupt: the worker, looking every 100 ms of its clock, reports it once and
// releases a waiting read, which answers INTERRUPTED; the reader stays open until closed.
TEST(RistReader, InterruptReleasesAWaitingReadOnce) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto logger = CapturingLogger::Create();
  std::atomic<bool> interrupt{false};
  zvmaf::Reader::OpenParams params =
      ReaderParams("rist://@127.0.0.1:" + PortText(zvmaf_test::FreePort(SOCK_DGRAM)), logger);
  params.interruptCB = [&interrupt] { return interrupt.load(); };
  RistReader reader(clock);
  ASSERT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  std::atomic<int64_t> readResult{0};
  std::thread consumer([&] {
    char buffer[64];
    readResult = reader.Read(buffer, sizeof(buffer));
  });
  ASSERT_TRUE(clock->AwaitSleeping());
  interrupt = true;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(clock->RunFor(100));
  consumer.join();
  EXPECT_EQ(readResult.load(), -1);
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_INTERRUPTED);
  const std::string interrupted = "ZVMAF:LIBRIST:Reader: Reader Interrupted.\n";
  // The read may see the callback itself before the worker's look comes round.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return CountAt(*logger, interrupted, zvmaf::Logger::LEVEL_ERROR) == 1; }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(clock->RunFor(100));
  EXPECT_EQ(CountAt(*logger, interrupted, zvmaf::Logger::LEVEL_ERROR), 1u);
  EXPECT_EQ(reader.Start(), zvmaf::STATUS_SUCCESS);
}

// With nobody reading, the buffer fills: the first block that does not fit is reported with
// its count and bytes, later losses are counted silently until 10 s of the clock have passed
// since that report. What was stored before is intact. On a busy machine RIST may lose blocks
// on the way (librist says "Lost N packets"), so the buffer is filled in rounds, each sent at
// the sender's pace and followed by a wait for what RIST still delivers, until the data
// callback has seen it full; the later count is bounded by what was sent after that.
TEST(RistReader, ReportsOverrunsAtMostEveryTenSeconds) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto logger = CapturingLogger::Create();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  std::atomic<uint32_t> stored{0};
  // The index each stored block carries, in the order stored: RIST may hand over a block late
  // on a busy machine, so the order of the reads is checked against this one.
  std::mutex storedMutex;
  std::vector<uint32_t> storedIndexes;
  // After what its data callback fills, so that it is closed before they go: the last blocks
  // sent may still be stored while the test ends.
  RistReader reader(clock);
  zvmaf::Reader::OpenParams params = ReaderParams("rist://@127.0.0.1:" + PortText(port), logger);
  params.outputCB = [&](const zvmaf::Reader::OutputHandle& handle) {
    const auto check = CheckStream(std::string(reinterpret_cast<const char*>(handle.GetDataPointer()),
                                               static_cast<size_t>(handle.GetDataSize())));
    {
      std::lock_guard<std::mutex> guard(storedMutex);
      storedIndexes.push_back(check.intact ? check.first : UINT32_MAX);
    }
    stored++;
  };
  ASSERT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  zvmaf::librist::Sender::OpenParams senderParams;
  ASSERT_TRUE(senderParams.SetURI("rist://127.0.0.1:" + PortText(port)));
  SharedPointer<zvmaf::librist::Sender> sender = zvmaf::librist::Sender::Create(senderParams);
  ASSERT_TRUE(sender);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return sender->GetState() == zvmaf::librist::CONTEXT_STATE_RUNNING; }));
  // 6826 records of 1500 bytes: one block of 1316 bytes each.
  constexpr uint32_t kRecords = 6826;
  constexpr uint32_t kLost = 40;
  uint32_t sent = 0;
  const auto send = [&sender, &sent](uint32_t count) {
    auto next = std::chrono::steady_clock::now();
    for (const uint32_t end = sent + count; sent < end; ++sent) {
      const std::string datagram = PatternDatagram(sent);
      ASSERT_EQ(sender->Write(datagram.data(), datagram.size()), zvmaf::STATUS_SUCCESS);
      next += std::chrono::microseconds(150);
      std::this_thread::sleep_until(next);
    }
  };
  // Until `done` holds or nothing more has been stored for two seconds (RIST holds each block
  // for a second).
  const auto settle = [&stored](const std::function<bool()>& done) {
    uint32_t seen = stored.load();
    auto changed = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() - changed < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stored.load() != seen) {
        seen = stored.load();
        changed = std::chrono::steady_clock::now();
      }
    }
  };
  for (int round = 0; round < 20 && stored < kRecords; ++round) {
    send(kRecords - stored);
    settle([&] { return stored == kRecords; });
  }
  ASSERT_EQ(stored.load(), kRecords);
  EXPECT_EQ(logger->Count("Buffer Overrun."), 0u);
  const uint32_t full = sent;
  const std::string first = "ZVMAF:LIBRIST:Reader: Buffer Overrun. Data Lost. Count=1 Bytes=1316\n";
  // The first block that does not fit, and more behind it.
  for (int more = 0; more < 20 && logger->Count(first) == 0; ++more) {
    send(1 + kLost);
    settle([&] { return logger->Count(first) == 1; });
  }
  ASSERT_EQ(logger->Count(first), 1u);
  // The rest of the lost blocks follow within the sender's pace.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(logger->Count("Buffer Overrun."), 1u);
  clock->AdvanceMS(10000);
  // A few, in case one is lost on the way: the first that arrives is reported.
  send(5);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return logger->Count("Buffer Overrun.") == 2; }, std::chrono::seconds(5)));
  const std::string all = AllText(*logger);
  const size_t at = all.rfind("Buffer Overrun. Data Lost. Count=");
  ASSERT_NE(at, std::string::npos);
  unsigned long long count = 0;
  unsigned long long bytes = 0;
  ASSERT_EQ(std::sscanf(all.c_str() + at, "Buffer Overrun. Data Lost. Count=%llu Bytes=%llu", &count, &bytes), 2);
  EXPECT_GE(count, 2u);
  EXPECT_LE(count, sent - full);
  EXPECT_EQ(bytes, count * 1316);
  EXPECT_EQ(stored.load(), kRecords);
  // Every stored block whole and read in the order it was stored (reading frees records, which
  // the last blocks sent may take).
  std::vector<uint32_t> expected;
  {
    std::lock_guard<std::mutex> guard(storedMutex);
    expected = storedIndexes;
  }
  ASSERT_EQ(expected.size(), kRecords);
  uint32_t read = 0;
  const zvmaf::Reader::OutputHandle* handle = nullptr;
  while (read < kRecords && reader.ReadNonBlocking(&handle) == zvmaf::STATUS_SUCCESS) {
    ASSERT_EQ(handle->GetDataSize(), static_cast<int64_t>(zvmaf_librist_test::kDatagramSize));
    const auto check = CheckStream(std::string(reinterpret_cast<const char*>(handle->GetDataPointer()),
                                               static_cast<size_t>(handle->GetDataSize())));
    ASSERT_TRUE(check.intact) << "record " << read;
    ASSERT_EQ(expected[read], check.first) << "record " << read;
    read++;
  }
  EXPECT_EQ(read, kRecords);
}

}  // namespace
