// The SRT output: payload sizes by MSS, the bytes kept between buffered writes and none kept
// by chunked ones, writes without a caller, a caller that goes, the loss report, the reopen
// pacing on a manual clock (after a listener nobody answered, after a peer that went before
// any data, after a stream, and after one pushed off within a second), and a statistics clear
// asked for before anyone connected.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "iostats/zvmaf_kovisrt.pb.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"
#include "zvmaf_free_port.h"
#include "zvmaf_kovisrt_test_support.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_udp_relay.h"

namespace {

namespace io = zvmaf::kovisrt::io;
namespace kp = zvmaf::kovisrt::proto;
using OutReader = zvmaf::kovisrt::Reader;
using zvmaf_test::CapturingLogger;

std::string OutPort() { return std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)); }

io::SrtOutput::OpenParams OutputParams(const std::string& url, const zvmaf::SharedPointer<CapturingLogger>& log) {
  io::SrtOutput::OpenParams params;
  EXPECT_TRUE(params.SetUri(url)) << url;
  params.LogTarget = log;
  return params;
}

void OpenReader(OutReader& reader, const std::string& url) {
  OutReader::OpenParams params;
  params.url = url;
  EXPECT_TRUE(params.SetUri(url)) << url;
  EXPECT_EQ(reader.Open(params), zvmaf::STATUS_SUCCESS) << url;
}

// The messages a reader has received by now (one page each), waiting up to `limit` for the
// first.
std::vector<std::string> Messages(OutReader& reader, std::chrono::milliseconds limit) {
  std::vector<std::string> messages;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const OutReader::OutputHandle* handle = nullptr;
    if (reader.ReadNonBlocking(&handle) == zvmaf::STATUS_SUCCESS) {
      messages.emplace_back(reinterpret_cast<const char*>(handle->GetDataPointer()),
                            static_cast<size_t>(handle->GetDataSize()));
      continue;
    }
    if (!messages.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return messages;
}

std::string Counting(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
  return bytes;
}

TEST(SrtOutput, BeforeOpenAndWithoutACaller) {
  auto log = CapturingLogger::Create();
  io::SrtOutput output;
  const std::string unit(1316, 'u');
  EXPECT_EQ(output.WriteMSSBuffered(unit.data(), unit.size()), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(output.Write(unit.data(), unit.size()), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(output.GetState(), io::CLOSED_STATE);
  EXPECT_EQ(output.GetStatus(), zvmaf::STATUS_UNINITIALIZED);
  EXPECT_EQ(output.ClearStats(), zvmaf::STATUS_UNINITIALIZED);
  output.Close();

  ASSERT_EQ(output.Open(OutputParams("srt://:" + OutPort(), log)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));
  EXPECT_EQ(output.GetState(), io::OPENING_STATE);
  EXPECT_EQ(output.GetStatus(), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(output.WriteMSSBuffered(unit.data(), unit.size()), zvmaf::STATUS_ERROR);
  EXPECT_EQ(output.Write(unit.data(), unit.size()), zvmaf::STATUS_ERROR);
  // Opening again closes the first worker and socket.
  ASSERT_EQ(output.Open(OutputParams("srt://:" + OutPort(), log)), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(log->Count("KOVISrtOutput Thread"), 3u);
  output.Close();
  EXPECT_EQ(log->Count("KOVISrtOutput Thread"), 4u);
  EXPECT_EQ(log->Count("fatal error"), 0u);
}

// Payload sizes by the MSS the output is given (0: unset).
struct PayloadCase {
  int32_t mss;
  size_t payload;
};

// Opens `output` as a listener with `mss` and `reader` as its caller, connected.
void ConnectCaller(io::SrtOutput& output, OutReader& reader, int32_t mss) {
  const std::string port = OutPort();
  io::SrtOutput::OpenParams params = OutputParams("srt://:" + port, CapturingLogger::Create());
  params.MSS = mss;
  ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
  OpenReader(reader, "srt://127.0.0.1:" + port);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetState() == io::CONNECTED_STATE; })) << mss;
}

TEST(SrtOutput, BufferedWritesSendWholePayloadsOfTheMSS) {
  for (const PayloadCase& c :
       {PayloadCase{0, 1316}, PayloadCase{1400, 1316}, PayloadCase{1360, 1316}, PayloadCase{1000, 956}}) {
    io::SrtOutput output;
    OutReader reader;
    ConnectCaller(output, reader, c.mss);
    if (HasFatalFailure()) return;
    const std::string data = Counting(3 * c.payload + 10);
    // A write of less than a payload sends nothing; the next completes it.
    ASSERT_EQ(output.WriteMSSBuffered(data.data(), c.payload - 1), zvmaf::STATUS_SUCCESS);
    EXPECT_TRUE(Messages(reader, std::chrono::milliseconds(150)).empty()) << c.mss;
    ASSERT_EQ(output.WriteMSSBuffered(data.data() + c.payload - 1, data.size() - (c.payload - 1)),
              zvmaf::STATUS_SUCCESS);
    std::vector<std::string> messages;
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      for (const std::string& m : Messages(reader, std::chrono::milliseconds(50))) messages.push_back(m);
      return messages.size() >= 3;
    })) << c.mss;
    EXPECT_EQ(messages.size(), 3u) << c.mss;
    std::string joined;
    for (const std::string& message : messages) {
      EXPECT_EQ(message.size(), c.payload) << c.mss;
      joined += message;
    }
    EXPECT_TRUE(joined == data.substr(0, 3 * c.payload)) << c.mss;
    reader.Close();
    output.Close();
  }
}

// A stream handed on as it comes: the end of a write goes out with it, after what a buffered
// write held, in payloads of the MSS; the last one shorter.
TEST(SrtOutput, ChunkedWritesLeaveNothingWaiting) {
  for (const PayloadCase& c : {PayloadCase{0, 1316}, PayloadCase{1000, 956}}) {
    io::SrtOutput output;
    OutReader reader;
    ConnectCaller(output, reader, c.mss);
    if (HasFatalFailure()) return;
    const std::string data = Counting(3 * c.payload + 9 + 188);
    ASSERT_EQ(output.WriteMSSBuffered(data.data(), c.payload - 1), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(output.WriteMSSChunked(data.data() + c.payload - 1, 2 * c.payload + 10), zvmaf::STATUS_SUCCESS);
    ASSERT_EQ(output.WriteMSSChunked(data.data() + 3 * c.payload + 9, 188), zvmaf::STATUS_SUCCESS);
    std::vector<std::string> messages;
    zvmaf_test::AwaitTrue([&] {
      for (const std::string& m : Messages(reader, std::chrono::milliseconds(50))) messages.push_back(m);
      return messages.size() >= 5;
    });
    ASSERT_EQ(messages.size(), 5u) << c.mss;
    std::string joined;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].size(), i < 3 ? c.payload : i == 3 ? 9u : 188u) << c.mss << " message " << i;
      joined += messages[i];
    }
    EXPECT_TRUE(joined == data) << c.mss;
    reader.Close();
    output.Close();
  }
}

TEST(SrtOutput, ACallerThatGoesIsDroppedAndTheOthersStillGetTheStream) {
  const std::string port = OutPort();
  auto log = CapturingLogger::Create();
  io::SrtOutput output;
  ASSERT_EQ(output.Open(OutputParams("srt://:" + port, log)), zvmaf::STATUS_SUCCESS);
  OutReader staying;
  auto leaving = std::make_unique<OutReader>();
  kp::ConnectionInfo info;
  // One at a time: the listener keeps a backlog of one.
  OpenReader(staying, "srt://127.0.0.1:" + port);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetConnectionInfo(&info) == 0 && info.stats_size() == 1; }));
  OpenReader(*leaving, "srt://127.0.0.1:" + port);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetConnectionInfo(&info) == 0 && info.stats_size() == 2; }));
  EXPECT_NE(info.stats(0).remote_port(), info.stats(1).remote_port());
  leaving.reset();
  const std::string unit(1316, 'k');
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    EXPECT_EQ(output.Write(unit.data(), unit.size()), zvmaf::STATUS_SUCCESS);
    return log->Count("BROKEN on write, remove.") + log->Count("BROKEN on poll, remove.") == 1;
  }));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetConnectionInfo(&info) == 0 && info.stats_size() == 1; }));
  EXPECT_FALSE(Messages(staying, std::chrono::seconds(2)).empty());
  EXPECT_EQ(log->Count("BROKEN on write, remove.") + log->Count("BROKEN on poll, remove."), 1u);
  staying.Close();
  output.Close();
}

// Statistics asked for on several threads while the writer streams to a caller: each clear
// asked for is counted, and what the calls share they take one at a time.
TEST(SrtOutput, StatisticsFromSeveralThreadsWhileWriting) {
  const std::string port = OutPort();
  io::SrtOutput output;
  ASSERT_EQ(output.Open(OutputParams("srt://:" + port, CapturingLogger::Create())), zvmaf::STATUS_SUCCESS);
  OutReader reader;
  OpenReader(reader, "srt://127.0.0.1:" + port);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetState() == io::CONNECTED_STATE; }));
  constexpr int kCalls = 300;
  std::thread clearing([&] {
    kp::ConnectionInfo info;
    for (int i = 0; i < kCalls; ++i) {
      output.ClearStats();
      output.GetConnectionInfo(&info);
    }
  });
  std::thread reading([&] {
    kp::ConnectionInfo info;
    for (int i = 0; i < kCalls; ++i) output.GetConnectionInfo(&info);
  });
  const std::string unit(1316, 's');
  for (int i = 0; i < kCalls; ++i) output.Write(unit.data(), unit.size());
  clearing.join();
  reading.join();
  kp::ConnectionInfo info;
  ASSERT_EQ(output.GetConnectionInfo(&info), zvmaf::STATUS_SUCCESS);
  EXPECT_GE(info.stats_clear_counter(), 1u);
  EXPECT_LE(info.stats_clear_counter(), static_cast<uint64_t>(kCalls));
  EXPECT_EQ(info.stats_size(), 1);
  EXPECT_FALSE(Messages(reader, std::chrono::seconds(2)).empty());
  reader.Close();
  output.Close();
}

// What could not be sent is counted and reported at most once a second, naming 1000 ms,
// covering everything since the last report.
TEST(SrtOutput, UnsentBytesAreReportedOnceASecond) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  const uint16_t readerPort = zvmaf_test::FreePort(SOCK_DGRAM);
  zvmaf_test::UdpRelay relay;
  ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(readerPort)));
  OutReader reader;
  OpenReader(reader, "srt://:" + std::to_string(readerPort));
  io::SrtOutput output(clock);
  ASSERT_EQ(output.Open(OutputParams("srt://127.0.0.1:" + std::to_string(relay.port()) + "?srtsend=2944", log)),
            zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetState() == io::CONNECTED_STATE; }));
  // No acknowledgement comes back: the two-packet send buffer stays full.
  relay.SetSilent(zvmaf_test::UdpRelay::Direction::kToServer, true);
  relay.SetSilent(zvmaf_test::UdpRelay::Direction::kToClient, true);
  const std::string unit(1316, 'z');
  uint64_t unsent = 0;
  const auto writeUntilShort = [&] {
    for (int i = 0; i < 100; ++i) {
      if (output.Write(unit.data(), unit.size()) != zvmaf::STATUS_SUCCESS) {
        unsent += unit.size();
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(writeUntilShort());
  clock->AdvanceMS(300);
  ASSERT_TRUE(writeUntilShort());
  EXPECT_EQ(log->Count("SRT writer lost"), 0u);
  clock->AdvanceMS(900);
  ASSERT_TRUE(writeUntilShort());
  EXPECT_EQ(log->Count("SRT writer lost " + std::to_string(unsent) + " bytes in 1000MS.",
                       zvmaf::Logger::LEVEL_WARNING),
            1u)
      << log->All();
  ASSERT_TRUE(writeUntilShort());
  EXPECT_EQ(log->Count("SRT writer lost"), 1u);
  output.Close();
  reader.Close();
  relay.Stop();
}

// A caller output on a manual clock, connected to a reader of ours that listens.
class SrtOutputCaller : public testing::Test {
 protected:
  void SetUp() override {
    OpenReader(*reader_, "srt://:" + port_);
    ASSERT_EQ(output_.Open(OutputParams("srt://127.0.0.1:" + port_ + "?conntimeo=1000", log_)),
              zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output_.GetState() == io::CONNECTED_STATE; }));
  }
  void TearDown() override { output_.Close(); }

  zvmaf::SharedPointer<zvmaf_test::ManualClock> clock_ = zvmaf_test::ManualClock::Create();
  zvmaf::SharedPointer<CapturingLogger> log_ = CapturingLogger::Create();
  const std::string port_ = OutPort();
  std::unique_ptr<OutReader> reader_ = std::make_unique<OutReader>();
  io::SrtOutput output_{clock_};
};

// A caller whose peer went before it had anything to send (a listener that let it go at once)
// calls again a second after its last activation began, then two seconds after that, as it
// does after a stream carried briefly: the peer was there. A statistics clear asked for before
// that counts at the next report.
TEST_F(SrtOutputCaller, WhosePeerWentBeforeAnyDataCallsAgainAfterASecondThenTwo) {
  auto& clock = clock_;
  auto& log = log_;
  auto& reader = reader_;
  io::SrtOutput& output = output_;
  EXPECT_EQ(output.ClearStats(), zvmaf::STATUS_SUCCESS);
  kp::ConnectionInfo info;
  ASSERT_EQ(output.GetConnectionInfo(&info), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(info.stats_clear_counter(), 1u);
  ASSERT_EQ(info.stats_size(), 1);
  EXPECT_EQ(info.stats(0).history_was_cleared(), zvmaf::proto::TRISTATE_TRUE);
  EXPECT_FALSE(info.stats(0).has_remote_address());

  reader.reset();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return output.GetConnectionInfo(&info) == 0 && info.reconnect_counter() == 2;
  }));
  EXPECT_EQ(info.state(), kp::CONNECTION_STATE_CONNECTING);
  EXPECT_EQ(info.stats_size(), 0);
  EXPECT_EQ(log->Count("Scheduled connect to remote SRT endpoint"), 1u);
  for (const int64_t seconds : {1, 2}) zvmaf_test::ExpectNextAttemptAfter(*clock, *log, seconds);
}

// A caller that no listener ever answered opens again only once 10 s have passed since its last
// activation began.
TEST(SrtOutput, ACallerNobodyAnswersCallsAgainTenSecondsAfterItsLastAttempt) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  io::SrtOutput output(clock);
  ASSERT_EQ(output.Open(OutputParams("srt://127.0.0.1:" + OutPort() + "?conntimeo=1000", log)),
            zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount(zvmaf_test::kScheduledConnect, 1));
  for (int attempt = 0; attempt < 2; ++attempt) zvmaf_test::ExpectNextAttemptAfter(*clock, *log, 10);
  output.Close();
}

// A caller whose connection carried data for a second calls again at once after its peer
// went, then a second after that attempt, then two.
TEST_F(SrtOutputCaller, WhoseStreamBrokeCallsAgainAtOnceThenSpacedOut) {
  const std::string payload = Counting(1316);
  ASSERT_EQ(output_.Write(payload.data(), payload.size()), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(Messages(*reader_, std::chrono::seconds(5)), std::vector<std::string>{payload});
  clock_->AdvanceMS(1000);

  reader_.reset();
  EXPECT_TRUE(log_->AwaitCount(zvmaf_test::kScheduledConnect, 2)) << "at once, on a clock that stands";
  for (const int64_t seconds : {1, 2}) zvmaf_test::ExpectNextAttemptAfter(*clock_, *log_, seconds);
}

// A caller whose connection carried data for less than a second (a listener that lets it go
// for callers it likes better, again and again) does not call again at once: a second after
// its last attempt, then two, four, eight and ten.
TEST_F(SrtOutputCaller, PushedOffWithinASecondSpacesItsCalls) {
  const std::string payload = Counting(1316);
  ASSERT_EQ(output_.Write(payload.data(), payload.size()), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(Messages(*reader_, std::chrono::seconds(5)), std::vector<std::string>{payload});

  reader_.reset();
  ASSERT_TRUE(clock_->AwaitSleeping());
  EXPECT_EQ(log_->Count(zvmaf_test::kScheduledConnect), 1u) << "called again at once";
  for (const int64_t seconds : {1, 2, 4, 8, 10}) zvmaf_test::ExpectNextAttemptAfter(*clock_, *log_, seconds);
}

}  // namespace
