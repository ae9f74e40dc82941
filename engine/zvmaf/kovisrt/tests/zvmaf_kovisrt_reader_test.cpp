// The SRT reader: what a read gives while nothing is stored, a read with a time limit, an
// interrupt, a full page pool (the sink waits and drops nothing), reads smaller than a
// message, seeking back to the start, and the connection figures in the exported I/O
// statistics.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_input_stats.h"
#include "zvmaf_kovisrt_test_support.h"
#include "zvmaf_manual_clock.h"

namespace {

using KovisrtReader = zvmaf::kovisrt::Reader;
using zvmaf_test::CapturingLogger;

KovisrtReader::OpenParams ReaderParams(const std::string& url, const zvmaf::SharedPointer<CapturingLogger>& log) {
  KovisrtReader::OpenParams params;
  params.url = url;
  params.SetLogger(log);
  EXPECT_TRUE(params.SetUri(url)) << url;
  return params;
}

std::string ReaderPort() { return std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)); }

// Opens `reader` listening on a free port, with a pool of `pages` (0: its default), and
// connects a sender to it; null, the failure reported, when either does not come about.
std::unique_ptr<zvmaf_test::SrtTestSender> OpenWithSender(KovisrtReader& reader,
                                                          const zvmaf::SharedPointer<CapturingLogger>& log,
                                                          uint64_t pages = 0) {
  const std::string port = ReaderPort();
  KovisrtReader::OpenParams params = ReaderParams("srt://:" + port, log);
  if (pages != 0) params.bufferEntryCount = pages;
  EXPECT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  auto sender = std::make_unique<zvmaf_test::SrtTestSender>("srt://127.0.0.1:" + port);
  if (!sender->AwaitConnected()) {
    ADD_FAILURE() << "the sender did not connect";
    return nullptr;
  }
  return sender;
}

// Messages of `size` bytes, each filled with its own letter.
std::string Messages(int count, size_t size) {
  std::string all;
  for (int i = 0; i < count; ++i) all += std::string(size, static_cast<char>('a' + i));
  return all;
}

std::string ReadBytes(KovisrtReader& reader, size_t total, size_t piece) {
  std::string out;
  std::string buffer(piece, '\0');
  while (out.size() < total) {
    const int64_t count = reader.Read(buffer.data(), buffer.size());
    if (count <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(count));
  }
  return out;
}

TEST(SrtReader, NothingStoredYetAndWhatANewReaderAnswers) {
  KovisrtReader reader;
  const KovisrtReader::OutputHandle* handle = nullptr;
  EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_UNOPENED);
  EXPECT_EQ(reader.Read(), nullptr);
  char byte = 0;
  EXPECT_EQ(reader.Read(&byte, 1), -1);
  EXPECT_EQ(reader.Seek(0, SEEK_CUR), -1);
  EXPECT_EQ(reader.Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.GetType(), zvmaf::Reader::TYPE_NETWORK);
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.Pause(), zvmaf::STATUS_UNIMPLEMENTED);
  EXPECT_EQ(reader.UnPause(), zvmaf::STATUS_UNIMPLEMENTED);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ZVMAF:KOVISRT:Reader: Reader doesn't support generic Reader::Pause method!"),
            std::string::npos);
  EXPECT_NE(err.find("Reader::UnPause method!"), std::string::npos);

  // A caller whose listener is not there opens, and nothing is stored.
  auto log = CapturingLogger::Create();
  ASSERT_EQ(reader.Open(ReaderParams("srt://127.0.0.1:" + ReaderPort(), log)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.Open(ReaderParams("srt://127.0.0.1:1", log)), zvmaf::STATUS_INVALID_REOPEN);
  handle = reinterpret_cast<const KovisrtReader::OutputHandle*>(&byte);
  EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_AGAIN);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_AGAIN);
  EXPECT_EQ(reader.Seek(0, SEEK_SET), -1);
  EXPECT_EQ(reader.Close(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(reader.IsOpen(), zvmaf::STATUS_UNOPENED);
}

TEST(SrtReader, AnInterruptEndsAWaitingReadOnce) {
  auto log = CapturingLogger::Create();
  std::atomic<bool> interrupt{false};
  KovisrtReader::OpenParams params = ReaderParams("srt://:" + ReaderPort(), log);
  params.interruptCB = [&interrupt] { return interrupt.load(); };
  KovisrtReader reader;
  ASSERT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  std::thread later([&interrupt] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    interrupt = true;
  });
  EXPECT_EQ(reader.Read(), nullptr);
  later.join();
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_INTERRUPTED);
  for (int i = 0; i < 3; ++i) {
    char buffer[16];
    EXPECT_EQ(reader.Read(buffer, sizeof(buffer)), -1);
    const KovisrtReader::OutputHandle* handle = nullptr;
    EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_INTERRUPTED);
  }
  reader.Close();
  EXPECT_EQ(log->Count("KOVISRTReader: Read Interrupted.\n"), 1u);
}

// With a pool of four pages and no reads the sink waits for a page, says so at once and then
// at most every 10 s, and drops nothing: every byte is read afterwards, in order.
TEST(SrtReader, AFullPoolHoldsTheSenderBackAndLosesNothing) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  KovisrtReader reader(clock);
  const std::unique_ptr<zvmaf_test::SrtTestSender> sender = OpenWithSender(reader, log, 4);
  ASSERT_TRUE(sender);
  const std::string sent = Messages(10, 1000);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender->Send(sent.substr(static_cast<size_t>(i) * 1000, 1000)));
  ASSERT_TRUE(log->AwaitCount("Reader InputSink is under pressure! Counter=1.", 1));
  ASSERT_TRUE(clock->AwaitSleeping());
  size_t waits = clock->WaitCount();
  clock->AdvanceMS(9900);
  ASSERT_TRUE(clock->AwaitWaitCount(waits + 1));
  EXPECT_EQ(log->Count("under pressure"), 1u);
  // The sink looks again at its next step: 10 s after the first line, within one step.
  clock->AdvanceMS(350);
  ASSERT_TRUE(log->AwaitCount("Reader InputSink is under pressure! Counter=2.", 1));
  EXPECT_EQ(ReadBytes(reader, sent.size(), 1000), sent);
  reader.Close();
}

// A timed read takes a message that comes while it waits, without the clock moving; one that
// waits its time for nothing answers 0 with TIMEDOUT, and the next read takes what came since.
TEST(SrtReader, ATimedReadWakesForAMessageAndTimesOutAfterItsWait) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  KovisrtReader reader(clock);
  const std::unique_ptr<zvmaf_test::SrtTestSender> sender = OpenWithSender(reader, log);
  ASSERT_TRUE(sender);
  // A wait the input's own timers do not ask for, so the read's is told apart.
  constexpr int64_t kWaitMS = 77;
  const auto awaitWaiting = [&](size_t waits) {
    return zvmaf_test::AwaitTrue([&] {
      const std::vector<int64_t> seen = clock->WaitsMS();
      return static_cast<size_t>(std::count(seen.begin(), seen.end(), kWaitMS)) >= waits;
    });
  };
  char buffer[64];
  int64_t result = -2;
  const auto readOn = [&] {
    return std::thread([&] { result = reader.ReadWithin(buffer, sizeof(buffer), kWaitMS); });
  };

  std::thread waiting = readOn();
  ASSERT_TRUE(awaitWaiting(1));
  ASSERT_TRUE(sender->Send("during the wait"));
  waiting.join();
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(result, 0))), "during the wait");

  waiting = readOn();
  ASSERT_TRUE(awaitWaiting(2));
  clock->AdvanceMS(kWaitMS);
  waiting.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_TIMEDOUT);

  ASSERT_TRUE(sender->Send("after the time-out"));
  ASSERT_TRUE(
      zvmaf_test::AwaitTrue([&] { return (result = reader.ReadWithin(buffer, sizeof(buffer), 0)) != 0; }));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(result, 0))), "after the time-out");
  EXPECT_EQ(reader.GetStatus(), zvmaf::STATUS_SUCCESS);
  reader.Close();
}

// A read without a limit and without an interrupt query waits for its page alone: it makes
// no timed wait on the reader's clock, a message wakes it, and so does a close.
TEST(SrtReader, AnUntimedReadWaitsWithoutATimerForAMessageOrTheClose) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  KovisrtReader reader(clock);
  const std::unique_ptr<zvmaf_test::SrtTestSender> sender = OpenWithSender(reader, log);
  ASSERT_TRUE(sender);
  const size_t waits = clock->WaitCount();
  char buffer[64];
  int64_t result = -2;
  std::thread waiting([&] { result = reader.ReadWithin(buffer, sizeof(buffer), -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(clock->WaitCount(), waits) << "the read woke on a timer";
  ASSERT_TRUE(sender->Send("woken by its page"));
  waiting.join();
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(result, 0))), "woken by its page");

  waiting = std::thread([&] { result = reader.ReadWithin(buffer, sizeof(buffer), -1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(clock->WaitCount(), waits) << "the read woke on a timer";
  std::thread closer([&] { reader.Close(); });
  waiting.join();
  closer.join();
  EXPECT_EQ(result, -1);
}

TEST(SrtReader, SmallReadsTakeAMessageInPiecesAndSeekGoesBackToTheStart) {
  auto log = CapturingLogger::Create();
  KovisrtReader reader;
  const std::unique_ptr<zvmaf_test::SrtTestSender> sender = OpenWithSender(reader, log, 4);
  ASSERT_TRUE(sender);
  const std::string sent = Messages(3, 1000);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender->Send(sent.substr(static_cast<size_t>(i) * 1000, 1000)));

  // 300-byte reads: each message in pieces of 300, 300, 300 and 100.
  std::string buffer(300, '\0');
  std::vector<int64_t> pieces;
  std::string read;
  // A seek back while the first page is still being read starts it over.
  ASSERT_EQ(reader.Read(buffer.data(), buffer.size()), 300);
  EXPECT_EQ(reader.Seek(0, SEEK_CUR), 300);
  EXPECT_EQ(reader.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(reader.Seek(0, SEEK_CUR), 0);
  while (read.size() < 1500) {
    const int64_t count = reader.Read(buffer.data(), buffer.size());
    ASSERT_GT(count, 0);
    pieces.push_back(count);
    read.append(buffer.data(), static_cast<size_t>(count));
  }
  EXPECT_EQ(pieces, (std::vector<int64_t>{300, 300, 300, 100, 300, 300}));
  EXPECT_EQ(read, sent.substr(0, 1800).substr(0, read.size()));
  EXPECT_EQ(reader.Seek(0, SEEK_CUR), 1600);
  EXPECT_EQ(reader.Seek(5, SEEK_CUR), -1);
  EXPECT_EQ(reader.Seek(0, SEEK_END), -1);

  // Back to the first byte: the stream again, then what was still to come.
  EXPECT_EQ(reader.Seek(0, SEEK_SET), 0);
  EXPECT_EQ(ReadBytes(reader, 3000, 1000), sent);

  // Once the first page has been written over, there is no way back.
  const std::string more = Messages(3, 1000);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender->Send(more.substr(static_cast<size_t>(i) * 1000, 1000)));
  EXPECT_EQ(ReadBytes(reader, 3000, 1000), more);
  EXPECT_EQ(reader.Seek(0, SEEK_SET), -1);
  const KovisrtReader::OutputHandle* handle = nullptr;
  EXPECT_EQ(reader.ReadNonBlocking(&handle), zvmaf::STATUS_AGAIN);
  reader.Close();
}

// The first message of a connection after another's (the caller back after it went, or another
// in its place) begins a break of the stream, which the read that reaches it tells once; the
// first connection's does not, nor the messages after.
TEST(SrtReader, TheFirstMessageOfALaterConnectionBeginsABreak) {
  auto log = CapturingLogger::Create();
  KovisrtReader reader;
  const std::string port = ReaderPort();
  ASSERT_EQ(reader.Open(ReaderParams("srt://:" + port, log)), zvmaf::STATUS_SUCCESS);
  auto sender = std::make_unique<zvmaf_test::SrtTestSender>("srt://127.0.0.1:" + port);
  ASSERT_TRUE(sender->AwaitConnected());
  std::vector<uint32_t> breaks;
  std::string buffer(1000, '\0');
  const auto take = [&](int messages) {
    for (int i = 0; i < messages; ++i) {
      ASSERT_EQ(reader.Read(buffer.data(), buffer.size()), 1000);
      breaks.push_back(reader.TakeReadBreak());
    }
  };
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(sender->Send(std::string(1000, 'a')));
  take(2);
  sender.reset();
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 2));
  sender = std::make_unique<zvmaf_test::SrtTestSender>("srt://127.0.0.1:" + port);
  ASSERT_TRUE(sender->AwaitConnected());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(sender->Send(std::string(1000, 'b')));
  take(2);
  EXPECT_EQ(breaks, (std::vector<uint32_t>{0, 0, zvmaf::Reader::BREAK_NEW_SOURCE, 0}));
  EXPECT_EQ(reader.TakeReadBreak(), zvmaf::Reader::BREAK_NONE);
  reader.Close();
}

zvmaf::IOStats::Handle InputStats() { return zvmaf_test::InlineStats(); }

std::string ExportedJSON(const zvmaf::IOStats::Handle& object) {
  zvmaf::iostats::proto::IOStats message;
  EXPECT_TRUE(object->ToProtobufMessage(message, false));
  std::string json;
  zvmaf::Protobuf::SerializeToJSONString(json, message);
  return json;
}

// The exported statistics carry the connection: no per-socket entry until a caller is there,
// then one with the key fields; the end point's address never shows the passphrase.
TEST(SrtReader, TheConnectionFiguresReachTheExportedStatistics) {
  auto log = CapturingLogger::Create();
  const std::string port = ReaderPort();
  const std::string secret = zvmaf_test::RandomPassphrase();
  KovisrtReader::OpenParams params = ReaderParams("srt://:" + port + "?passphrase=" + secret + "&keylength=256", log);
  params.ioStats = InputStats();
  KovisrtReader reader;
  ASSERT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS);
  std::string json;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    json = ExportedJSON(params.ioStats);
    return json.find("\"reconnect_counter\":\"1\"") != std::string::npos;
  })) << json;
  EXPECT_NE(json.find("\"state\":\"CONNECTION_STATE_CONNECTING\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"url\":\"srt://:" + port + "\""), std::string::npos) << json;
  EXPECT_NE(json.find("passphrase=OBSCURED"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"stats\""), std::string::npos) << json;
  EXPECT_EQ(json.find(secret), std::string::npos) << json;

  zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port + "?passphrase=" + secret + "&keylength=256");
  ASSERT_TRUE(sender.AwaitConnected());
  ASSERT_TRUE(sender.Send(std::string(1316, 'G')));
  ASSERT_NE(reader.Read(), nullptr);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    json = ExportedJSON(params.ioStats);
    return json.find("\"pkt_recv\":\"1\"") != std::string::npos;
  })) << json;
  for (const char* expected : {"\"state\":\"CONNECTION_STATE_CONNECTED\"", "\"key_state\":\"KEY_STATE_SECURED\"",
                               "\"key_length\":\"KEY_LENGTH_256_BITS\"", "\"mode\":\"CONNECTION_MODE_LISTENER\""}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected << "\n" << json;
  }
  EXPECT_EQ(json.find("reconn_count"), std::string::npos) << json;
  EXPECT_EQ(json.find(secret), std::string::npos) << json;
  reader.Close();
  // The reader's statistics handle is gone with it; the end point then shows none.
  json = ExportedJSON(params.ioStats);
  EXPECT_EQ(json.find("\"srt_stats\""), std::string::npos) << json;
}

}  // namespace
