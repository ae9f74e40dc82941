// The SRT input: what Open refuses, the reopen pacing on a manual clock (a caller that fails
// at once, a listener on a port another listener holds, a caller refused again and again, one
// let go within a second, the input's and the output's callers refused by a listener that is
// there), one caller at a time with the stream-id check, a listener that
// strangers' silent handshakes, from one port, many ports or many addresses, do not keep from
// its proper caller, the sink's errors, and the connection figures it publishes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handshake_flood.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_stats.h"
#include "zvmaf_free_port.h"
#include "zvmaf_kovisrt_test_support.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_udp_relay.h"

namespace {

namespace io = zvmaf::kovisrt::io;
namespace kp = zvmaf::kovisrt::proto;
using zvmaf_test::CapturingLogger;

// What an input's sink received.
struct Received {
  std::mutex mutex;
  std::string bytes;
  size_t messages = 0;

  io::SrtInput::SinkCallback Sink(int64_t result = 0) {
    return [this, result](const uint8_t* data, uint64_t size) -> int64_t {
      std::lock_guard<std::mutex> lock(mutex);
      bytes.append(reinterpret_cast<const char*>(data), size);
      ++messages;
      return result < 0 ? result : static_cast<int64_t>(size);
    };
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
};

io::SrtInput::OpenParams InputParams(const std::string& url, const zvmaf::SharedPointer<CapturingLogger>& log) {
  io::SrtInput::OpenParams params;
  EXPECT_TRUE(params.SetUri(url)) << url;
  params.LogTarget = log;
  return params;
}

std::string Port() { return std::to_string(zvmaf_test::FreePort(SOCK_DGRAM)); }

TEST(SrtInput, OpenRefusesAnUnusableEndPointOrNoSink) {
  auto log = CapturingLogger::Create();
  io::SrtInput input;
  io::SrtInput::OpenParams params = InputParams("srt://:" + Port(), log);
  testing::internal::CaptureStderr();
  EXPECT_EQ(input.Open(params), zvmaf::STATUS_INVALID_PARAMETERS);
  params.sinkCB = [](const uint8_t*, uint64_t size) { return static_cast<int64_t>(size); };
  params.LocalPort = 0;
  EXPECT_EQ(input.Open(params), zvmaf::STATUS_INVALID_PARAMETERS);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(log->Count("ZVMAF:KOVISRTIO:Input: missing sinkCB.\n", zvmaf::Logger::LEVEL_ERROR), 1u);
  EXPECT_EQ(log->Count("local port is not set"), 1u);
  EXPECT_EQ(log->Count("Thread"), 0u) << "no worker started";
  EXPECT_EQ(input.GetState(), io::CLOSED_STATE);
  EXPECT_EQ(input.Close(), zvmaf::STATUS_SUCCESS);
}

// A caller whose every activation fails at once (no IPv6 address for 127.0.0.1) tries again
// each time 10 s have passed since the last attempt began, and only then.
TEST(SrtInput, AFailingCallerTriesAgainEvery10Seconds) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  io::SrtInput input(clock);
  Received received;
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + Port() + "?ipv6only", log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Socket Open Failure. Counter=1.", 1));
  ASSERT_TRUE(clock->AwaitSleeping());
  for (uint64_t counter = 2; counter <= 3; ++counter) {
    // One wait, until the attempt is due.
    const size_t waits = clock->WaitCount();
    EXPECT_EQ(clock->WaitsMS().back(), 10000);
    clock->AdvanceMS(9999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock->WaitCount(), waits) << "woke before the attempt was due";
    EXPECT_EQ(log->Count("Socket Open Failure. Counter=" + std::to_string(counter) + "."), 0u);
    clock->AdvanceMS(1);
    ASSERT_TRUE(log->AwaitCount("Socket Open Failure. Counter=" + std::to_string(counter) + ".", 1));
    ASSERT_TRUE(clock->AwaitWaitCount(waits + 1));
  }
  EXPECT_EQ(log->Count("Socket Open Failure", zvmaf::Logger::LEVEL_WARNING), 3u);
  EXPECT_EQ(input.GetState(), io::OPENING_STATE);
  EXPECT_EQ(input.GetStatus(), zvmaf::STATUS_ERROR);
  input.Close();
  EXPECT_EQ(log->Count("fatal error"), 0u);
  EXPECT_EQ(input.GetState(), io::CLOSED_STATE);
}

// A second listener on a port the first holds fails to listen (5011); its socket is closed,
// so once the first has gone and 10 s have passed it listens itself and takes a caller.
TEST(SrtInput, ASecondListenerTakesOverTheHeldPort) {
  const std::string port = Port();
  auto log = CapturingLogger::Create();
  Received first;
  Received second;
  auto holder = std::make_unique<io::SrtInput>();
  auto holderLog = CapturingLogger::Create();
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + port + "?mode=listener", holderLog);
  params.sinkCB = first.Sink();
  ASSERT_EQ(holder->Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(holderLog->AwaitCount("Listening on SRT socket", 1));

  auto clock = zvmaf_test::ManualClock::Create();
  io::SrtInput taker(clock);
  params.LogTarget = log;
  params.sinkCB = second.Sink();
  ASSERT_EQ(taker.Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Socket Open Failure. Counter=1.", 1));
  EXPECT_EQ(log->Count("Error starting SRT Listener"), 1u);
  EXPECT_EQ(taker.GetStatus(), zvmaf::STATUS_DUPLICATE_RESOURCE);
  holder.reset();
  ASSERT_TRUE(clock->AwaitSleeping());
  clock->AdvanceMS(10000);
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket 127.0.0.1:" + port, 1));
  EXPECT_EQ(taker.GetStatus(), zvmaf::STATUS_SUCCESS);

  zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port);
  ASSERT_TRUE(sender.AwaitConnected());
  ASSERT_TRUE(sender.Send("taken over"));
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return second.Bytes() == "taken over"; }));
  EXPECT_EQ(taker.GetState(), io::CONNECTED_STATE);
  taker.Close();
}

// A connection that carried a stream and broke opens again at once: its peer may be back
// already (a sender replaced). Nothing moves the input's clock here, so the spacing of
// attempts (10 s on that clock) would hold it.
TEST(SrtInput, AListenerWhoseCallerWentListensAgainAtOnce) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  Received received;
  const std::string port = Port();
  io::SrtInput listener(clock);
  io::SrtInput::OpenParams params = InputParams("srt://:" + port, log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(listener.Open(params), zvmaf::STATUS_SUCCESS);
  std::string expected;
  size_t listens = 0;
  for (const std::string text : {"first sender ", "second sender"}) {
    // Between two callers the port answers that it is taken, as it does while one is served.
    ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", ++listens)) << text;
    zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port);
    ASSERT_TRUE(sender.AwaitConnected()) << text;
    ASSERT_TRUE(sender.Send(text));
    expected += text;
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == expected; })) << received.Bytes();
  }
  EXPECT_EQ(log->Count("Accept SRT Input Connection socket"), 2u);
  listener.Close();
}

// A listener names a caller the library refused for its passphrase, once for its host however
// often it calls, and takes nothing of it: another passphrase, none, or one where the input has
// none. A caller with the input's passphrase plays and is not named.
TEST(SrtInput, AListenerNamesTheCallersRefusedForTheirPassphrase) {
  const std::string passphrase = zvmaf_test::RandomPassphrase();
  struct Case {
    const char* what;
    bool inputHasPassphrase;
    std::string callerQuery;
    const char* named;
  };
  const Case cases[] = {
      {"another passphrase", true, "?passphrase=" + zvmaf_test::RandomPassphrase(),
       " was refused: its passphrase does not match.\n"},
      {"no passphrase", true, "", " was refused: it has no passphrase.\n"},
      {"one at an input without", false, "?passphrase=" + passphrase,
       " was refused: it has a passphrase, and this input has none.\n"},
      {"the input's passphrase", true, "?passphrase=" + passphrase, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = CapturingLogger::Create();
    Received received;
    const std::string port = Port();
    io::SrtInput listener;
    io::SrtInput::OpenParams params =
        InputParams("srt://:" + port + (c.inputHasPassphrase ? "?passphrase=" + passphrase : ""), log);
    params.sinkCB = received.Sink();
    ASSERT_EQ(listener.Open(params), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));
    const std::string call = "srt://127.0.0.1:" + port + c.callerQuery;
    if (c.named == nullptr) {
      zvmaf_test::SrtTestSender sender(call);
      ASSERT_TRUE(sender.AwaitConnected());
      ASSERT_TRUE(sender.Send("the stream"));
      EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == "the stream"; })) << received.Bytes();
      EXPECT_EQ(log->Count("was refused"), 0u) << log->All();
      listener.Close();
      continue;
    }
    // The same host calls twice, from two ports.
    std::string firstSource;
    for (int attempt = 0; attempt < 2; ++attempt) {
      zvmaf_test::SrtTestSender sender(call);
      sockaddr_in local{};
      int length = sizeof(local);
      ASSERT_EQ(srt_local_address(sender.socket, reinterpret_cast<sockaddr*>(&local), &length), 0);
      ASSERT_TRUE(sender.AwaitBroken()) << attempt;
      EXPECT_EQ(srt_get_reject_reason(sender.socket), c.inputHasPassphrase && !c.callerQuery.empty()
                                                          ? SRT_REJ_BADSECRET
                                                          : SRT_REJ_UNSECURE);
      if (attempt == 0) {
        firstSource = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
        ASSERT_TRUE(log->AwaitCount(c.named, 1)) << log->All();
      }
    }
    EXPECT_EQ(log->Count("ZVMAF:KOVISRTIO:Input: A caller from " + firstSource + c.named,
                         zvmaf::Logger::LEVEL_ERROR),
              1u)
        << log->All();
    EXPECT_EQ(log->Count("was refused"), 1u) << "once for the host";
    EXPECT_EQ(received.Bytes(), "");
    listener.Close();
  }
}

// A caller whose stream broke calls again at once and, refused, a second later rather than
// ten: in this process the closed listener's port answers that it is taken until the library
// has collected it, as a listener that restarts does for a moment.
TEST(SrtInput, ACallerWhoseListenerWentCallsAgainWithinASecond) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  Received received;
  const std::string port = Port();
  io::SrtInput caller(clock);
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + port, log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(caller.Open(params), zvmaf::STATUS_SUCCESS);
  std::string expected;
  for (const std::string text : {"first listener ", "second listener"}) {
    io::SrtOutput peer;
    io::SrtOutput::OpenParams peerParams;
    ASSERT_TRUE(peerParams.SetUri("srt://:" + port + "?mode=listener"));
    peerParams.LogTarget = CapturingLogger::Create();
    ASSERT_EQ(peer.Open(peerParams), zvmaf::STATUS_SUCCESS);
    int seconds = 0;
    while (!zvmaf_test::AwaitTrue([&] { return peer.GetState() == io::CONNECTED_STATE; },
                                  std::chrono::milliseconds(1500)) &&
           seconds < 5) {
      clock->AdvanceMS(1000);
      ++seconds;
    }
    std::printf("%s: connected after %d s on the input's clock\n", text.c_str(), seconds);
    ASSERT_EQ(peer.GetState(), io::CONNECTED_STATE) << text;
    ASSERT_EQ(peer.Write(text.data(), text.size()), zvmaf::STATUS_SUCCESS);
    expected += text;
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == expected; })) << received.Bytes();
    // A stream carried for a second, not one pushed off at once.
    clock->AdvanceMS(1000);
    peer.Close();
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return caller.GetState() == io::OPENING_STATE; })) << text;
  }
  caller.Close();
}

TEST(SrtInput, AListenerWithAStreamIdTakesOnlyThatCaller) {
  const std::string port = Port();
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput input;
  io::SrtInput::OpenParams params = InputParams("srt://:" + port + "?streamid=cam1", log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  {
    zvmaf_test::SrtTestSender stranger("srt://127.0.0.1:" + port + "?streamid=cam2");
    ASSERT_TRUE(log->AwaitCount("Rejecting Connection Remote StreamID (cam1 != cam2).", 1));
    ASSERT_TRUE(stranger.AwaitBroken());
    zvmaf_test::SrtTestSender longer("srt://127.0.0.1:" + port + "?streamid=cam1x");
    ASSERT_TRUE(log->AwaitCount("Rejecting Connection Remote StreamID (cam1 != cam1x).", 1));
    zvmaf_test::SrtTestSender odd("srt://127.0.0.1:" + port + "?streamid=a%2Fb");
    ASSERT_TRUE(log->AwaitCount("Rejecting Connection Remote StreamID (cam1 != HexStr:612F62).", 1));
  }
  EXPECT_EQ(log->Count("Accept SRT Input Connection"), 0u);
  EXPECT_EQ(received.Bytes(), "");

  // A caller takes the input with its first message.
  zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port + "?streamid=cam1");
  ASSERT_TRUE(sender.AwaitConnected());
  ASSERT_TRUE(sender.Send("one"));
  ASSERT_TRUE(log->AwaitCount("Accept SRT Input Connection socket", 1));
  EXPECT_TRUE(log->AwaitCount("New Input connection: clienthost 127.0.0.1, clientservice", 1));
  ASSERT_TRUE(sender.Send("two"));
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == "onetwo"; }));
  EXPECT_EQ(received.messages, 2u);
  // The caller took the listener's place: a second caller hears at once that it is taken.
  zvmaf_test::SrtTestSender late("srt://127.0.0.1:" + port + "?streamid=cam1&conntimeo=10000");
  EXPECT_TRUE(late.AwaitBroken());
  EXPECT_EQ(srt_get_reject_reason(late.socket), srt::REJ_BACKLOG);
  ASSERT_TRUE(sender.Send("three"));
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == "onetwothree"; }));
  input.Close();
}

// The router's SRT caller output, writing a counting stream every 5 ms from `Start` on.
class StreamingCaller {
 public:
  explicit StreamingCaller(const std::string& url) {
    io::SrtOutput::OpenParams params;
    EXPECT_TRUE(params.SetUri(url)) << url;
    params.LogTarget = CapturingLogger::Create();
    EXPECT_EQ(output_.Open(params), zvmaf::STATUS_SUCCESS);
    thread_ = std::thread([this] {
      // A minute at most.
      for (int i = 0; i < 12000 && !stop_; ++i) {
        const std::string chunk(1316, static_cast<char>('a' + i % 26));
        output_.Write(chunk.data(), chunk.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~StreamingCaller() {
    stop_ = true;
    thread_.join();
    output_.Close();
  }
  // Connection attempts so far.
  uint64_t Attempts() {
    kp::ConnectionInfo info;
    return output_.GetConnectionInfo(&info) == zvmaf::STATUS_SUCCESS ? info.reconnect_counter() : 0;
  }

 private:
  io::SrtOutput output_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The heap in use, small blocks and mapped ones (0 where the allocator does not say).
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A stranger completes silent handshakes at the listener from one address, from the proper
// caller's own host: twice a second, and 200 a second, faster than the latency after which a
// message is readable. Each is accepted and kept on probation while the listener goes on
// answering; the proper caller that comes after takes the input with its first message, and
// so does the one that comes back after it went (an encoder restarted). The strangers cost the
// listener no full receive buffers while the flood goes on.
TEST(SrtInput, SilentStrangersDoNotKeepTheProperCallerOut) {
  for (const int perSecond : {2, 200}) {
    SCOPED_TRACE(std::to_string(perSecond) + " handshakes a second");
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    auto log = CapturingLogger::Create();
    Received received;
    io::SrtInput input;
    io::SrtInput::OpenParams params = InputParams("srt://:" + std::to_string(port) + "?latency=200", log);
    params.sinkCB = received.Sink();
    ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));

    const size_t heapBefore = HeapInUse();
    std::atomic<size_t> heapPeak{0};
    auto stranger = std::make_unique<srt_test::SilentStranger>(zvmaf_test::LoopbackAddress(port), perSecond, 60, [&] {
      heapPeak = std::max(heapPeak.load(), HeapInUse());
    });
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return stranger->Accepted() >= 2; }));

    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?latency=200";
    size_t bytesBefore = 0;
    for (const char* which : {"first", "back"}) {
      const auto start = std::chrono::steady_clock::now();
      auto caller = std::make_unique<StreamingCaller>(url);
      const bool arrived = zvmaf_test::AwaitTrue([&] { return received.Bytes().size() > bytesBefore; },
                                                 std::chrono::seconds(15));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%d a second: the %s proper caller's stream arrived after %.2f s, %zu strangers accepted so far\n",
                  perSecond, which, seconds, stranger->Accepted());
      ASSERT_TRUE(arrived) << which << "\n" << log->All();
      EXPECT_EQ(caller->Attempts(), 1u) << which << ": let in on its first call";
      EXPECT_EQ(input.GetState(), io::CONNECTED_STATE);
      caller.reset();
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return input.GetState() == io::OPENING_STATE; })) << which;
      bytesBefore = received.Bytes().size();
    }
    // The flood goes on a while at the listener that answers it again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const size_t accepted = stranger->Accepted();
    stranger.reset();
    // Strangers were let in, and none of them took the input.
    EXPECT_GE(accepted, 2u);
    EXPECT_EQ(log->Count("Accept SRT Input Connection socket"), 2u);
    const std::string bytes = received.Bytes();
    EXPECT_EQ(bytes.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    const double grownMB = (static_cast<double>(heapPeak.load()) - static_cast<double>(heapBefore)) / (1 << 20);
    std::printf("%d a second: %zu strangers accepted, the heap grew by %.1f MB at most during the flood\n",
                perSecond, accepted, grownMB);
    EXPECT_LT(grownMB, 64.0);
    input.Close();
  }
}

// Writes a message of 'a's through `output` every 20 ms until `received` has had one; false when
// none came within the wait.
bool WriteUntilReceived(io::SrtOutput& output, Received& received) {
  const std::string message(1316, 'a');
  return zvmaf_test::AwaitTrue([&] {
    output.Write(message.data(), message.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !received.Bytes().empty();
  });
}

// `input` listening on `port` with a latency of 200 ms, its messages into `received`.
void Listen(io::SrtInput& input, uint16_t port, const zvmaf::SharedPointer<CapturingLogger>& log,
            Received& received) {
  io::SrtInput::OpenParams params = InputParams("srt://:" + std::to_string(port) + "?latency=200", log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));
}

// Strangers complete silent handshakes 800 times a second, each from a new port of one host, or
// each from a new address: eight newcomers come within 10 ms, faster than the proper caller's
// first packet. They start while the first caller holds the input, so that they come at their
// rate from the moment it listens again. The router's output then calls, again and again as an
// encoder that restarts does, through a relay that holds its packets back 60 ms as a loaded
// machine does, widening the time between its acceptance and its first data: each time, its
// stream arrives within 3 s of its call.
TEST(SrtInput, StrangersFromManyPortsOrAddressesDoNotPushTheReturningCallerOff) {
  struct Case {
    const char* name;
    srt_test::StrangerSource source;
  };
  for (const Case& c : {Case{"a new port of one host each", {"127.0.0.2", true}}, Case{"a new address each", {""}}}) {
    SCOPED_TRACE(c.name);
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    auto log = CapturingLogger::Create();
    Received received;
    io::SrtInput input;
    ASSERT_NO_FATAL_FAILURE(Listen(input, port, log, received));

    auto first = std::make_unique<StreamingCaller>("srt://127.0.0.1:" + std::to_string(port) + "?latency=200");
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return !received.Bytes().empty(); })) << log->All();
    srt_test::SilentStranger stranger(zvmaf_test::LoopbackAddress(port), c.source, 800, 120);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.reset();
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return stranger.Accepted() >= 50; }))
        << stranger.Concluded() << " handshakes concluded";

    for (int round = 1; round <= 10; ++round) {
      SCOPED_TRACE("call " + std::to_string(round));
      zvmaf_test::UdpRelay relay;
      ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(port)));
      relay.SetDelay(zvmaf_test::UdpRelay::Direction::kToServer, 60000);
      const size_t bytesBefore = received.Bytes().size();
      const size_t strangersBefore = stranger.Accepted();
      const auto start = std::chrono::steady_clock::now();
      auto caller = std::make_unique<StreamingCaller>("srt://127.0.0.1:" + std::to_string(relay.port()) +
                                                      "?latency=200");
      const bool arrived = zvmaf_test::AwaitTrue([&] { return received.Bytes().size() > bytesBefore; },
                                                 std::chrono::seconds(15));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%s, call %d: the stream arrived after %.2f s and %llu calls, %zu strangers accepted meanwhile\n",
                  c.name, round, seconds, static_cast<unsigned long long>(caller->Attempts()),
                  stranger.Accepted() - strangersBefore);
      ASSERT_TRUE(arrived) << log->All();
      EXPECT_LT(seconds, 3.0);
      EXPECT_GT(stranger.Accepted(), strangersBefore) << "the strangers stood still";
      caller.reset();
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return input.GetState() == io::OPENING_STATE; }));
      relay.Stop();
    }
    const size_t accepted = stranger.Accepted();
    std::printf("%s: %zu handshakes concluded, %zu accepted\n", c.name, stranger.Concluded(), accepted);
    // Eleven callers took the input, and none of the strangers did.
    EXPECT_EQ(log->Count("Accept SRT Input Connection socket"), 11u);
    const std::string bytes = received.Bytes();
    EXPECT_EQ(bytes.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    input.Close();
  }
}

// A peer whose source paused sends nothing but a keep-alive each second, and is there all the
// same: what it sends after three seconds of pause arrives on the connection it had. The input
// listening, its caller pausing beside strangers from its own address, 200 silent handshakes a
// second: they take no place of it, and no listener opens beside it. The input calling, its
// listener pausing: no call goes out beside it.
TEST(SrtInput, APeerThatOnlyKeepsAliveKeepsItsConnection) {
  struct Case {
    const char* name;
    bool inputListens;
  };
  for (const Case& c : {Case{"the input listening", true}, Case{"the input calling", false}}) {
    SCOPED_TRACE(c.name);
    const std::string port = Port();
    auto log = CapturingLogger::Create();
    Received received;
    io::SrtInput input;
    io::SrtOutput output;
    io::SrtOutput::OpenParams params;
    ASSERT_TRUE(params.SetUri(c.inputListens ? "srt://127.0.0.1:" + port + "?latency=200"
                                             : "srt://:" + port + "?mode=listener&latency=200"));
    params.LogTarget = CapturingLogger::Create();
    if (c.inputListens) {
      ASSERT_NO_FATAL_FAILURE(Listen(input, static_cast<uint16_t>(std::stoi(port)), log, received));
      ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
    } else {
      ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
      io::SrtInput::OpenParams calling = InputParams("srt://127.0.0.1:" + port + "?latency=200", log);
      calling.sinkCB = received.Sink();
      ASSERT_EQ(input.Open(calling), zvmaf::STATUS_SUCCESS);
    }
    ASSERT_TRUE(WriteUntilReceived(output, received)) << log->All();

    std::unique_ptr<srt_test::SilentStranger> stranger;
    if (c.inputListens) {
      stranger = std::make_unique<srt_test::SilentStranger>(zvmaf_test::LoopbackAddress(static_cast<uint16_t>(
                                                                std::stoi(port))),
                                                            srt_test::StrangerSource{"127.0.0.1", true}, 200, 60);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string after(1316, 'b');
    ASSERT_EQ(output.Write(after.data(), after.size()), zvmaf::STATUS_SUCCESS);
    const bool arrived = zvmaf_test::AwaitTrue([&] { return received.Bytes().find('b') != std::string::npos; },
                                               std::chrono::seconds(5));
    if (stranger) {
      std::printf("%zu strangers' handshakes concluded during the pause, %zu accepted\n", stranger->Concluded(),
                  stranger->Accepted());
    }
    ASSERT_TRUE(arrived) << log->All();
    kp::ConnectionInfo info;
    ASSERT_EQ((c.inputListens ? output.GetConnectionInfo(&info) : input.GetConnectionInfo(&info)),
              zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(info.reconnect_counter(), 1u) << "the paused peer's connection went";
    EXPECT_EQ(log->Count("beside it"), 0u) << log->All();
    EXPECT_EQ(log->Count("takes its place"), 0u);
    if (c.inputListens) {
      EXPECT_EQ(log->Count("Accept SRT Input Connection socket"), 1u);
    }
    stranger.reset();
    output.Close();
    input.Close();
  }
}

// A caller that a listener refuses from its first call on, busy with the caller it serves
// ("backlog exceeded") or for a wrong passphrase, calls again a second after its last attempt
// began, then two seconds after that one: the listener is there and likely to take it soon,
// where one that never answered is called again only after ten. The router's output and the
// input calling alike; the refusal's reason is told.
TEST(SrtCallers, RefusedByAListenerThatIsThereCallAgainAfterASecondThenTwo) {
  struct Case {
    const char* name;
    bool input;
    bool busy;
    const char* told;
  };
  for (const Case& c : {Case{"the output, refused as busy", false, true, "1005"},
                        Case{"the input calling, refused as busy", true, true, "1005"},
                        Case{"the output, refused for its passphrase", false, false, "1010"}}) {
    SCOPED_TRACE(c.name);
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    const std::string secret = zvmaf_test::RandomPassphrase();
    // The listener: an input whose caller streams, or an output with a passphrase.
    Received held;
    io::SrtInput listener;
    std::unique_ptr<StreamingCaller> holder;
    io::SrtOutput locked;
    if (c.busy) {
      ASSERT_NO_FATAL_FAILURE(Listen(listener, port, CapturingLogger::Create(), held));
      holder = std::make_unique<StreamingCaller>("srt://127.0.0.1:" + std::to_string(port) + "?latency=200");
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return !held.Bytes().empty(); }));
    } else {
      io::SrtOutput::OpenParams params;
      ASSERT_TRUE(params.SetUri("srt://:" + std::to_string(port) + "?mode=listener&passphrase=" + secret));
      params.LogTarget = CapturingLogger::Create();
      ASSERT_EQ(locked.Open(params), zvmaf::STATUS_SUCCESS);
    }

    auto clock = zvmaf_test::ManualClock::Create();
    auto log = CapturingLogger::Create();
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?conntimeo=1000" +
                            (c.busy ? "" : "&passphrase=" + zvmaf_test::RandomPassphrase());
    Received received;
    io::SrtInput calling(clock);
    io::SrtOutput output(clock);
    if (c.input) {
      io::SrtInput::OpenParams params = InputParams(url, log);
      params.sinkCB = received.Sink();
      ASSERT_EQ(calling.Open(params), zvmaf::STATUS_SUCCESS);
    } else {
      io::SrtOutput::OpenParams params;
      ASSERT_TRUE(params.SetUri(url));
      params.LogTarget = log;
      ASSERT_EQ(output.Open(params), zvmaf::STATUS_SUCCESS);
    }
    ASSERT_TRUE(log->AwaitCount(zvmaf_test::kScheduledConnect, 1));
    for (const int64_t seconds : {1, 2}) zvmaf_test::ExpectNextAttemptAfter(*clock, *log, seconds);
    EXPECT_TRUE(log->AwaitCount(std::string("rejected by the listener 127.0.0.1:") + std::to_string(port) + ": " +
                                    c.told,
                                1))
        << log->All();
    calling.Close();
    output.Close();
    EXPECT_EQ(received.Bytes(), "");
  }
}

// An input calling whose connection hears nothing (the way back from its listener cut) calls
// again beside it after 1.25 s; a call beside it that nobody answers is made again only a second
// after it failed, on the input's clock: a listener that is gone is not called without end while
// the connection waits for its peer-idle time. The silence and the connection time-out run on
// the library's clock.
TEST(SrtCallers, ACallBesideASilentConnectionThatNobodyAnswersIsMadeAgainASecondLater) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  io::SrtOutput listener;
  io::SrtOutput::OpenParams listening;
  ASSERT_TRUE(listening.SetUri("srt://:" + std::to_string(port) + "?mode=listener&latency=200"));
  listening.LogTarget = CapturingLogger::Create();
  ASSERT_EQ(listener.Open(listening), zvmaf::STATUS_SUCCESS);
  // The relay answers its first client alone: the calls beside the connection, from other
  // ports, reach nobody.
  zvmaf_test::UdpRelay relay;
  ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(port)));

  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput calling(clock);
  io::SrtInput::OpenParams params =
      InputParams("srt://127.0.0.1:" + std::to_string(relay.port()) + "?latency=200&conntimeo=1000", log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(calling.Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(WriteUntilReceived(listener, received)) << log->All();

  relay.SetSilent(zvmaf_test::UdpRelay::Direction::kToClient, true);
  const char* beside = "calling again beside it";
  ASSERT_TRUE(log->AwaitCount(beside, 1, std::chrono::seconds(5))) << log->All();
  ASSERT_TRUE(log->AwaitCount("no answer from the listener", 1, std::chrono::seconds(5))) << log->All();
  // Its connection still silent, the input calls beside it again only once its clock moves on.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(log->Count(beside), 1u) << "called again before a second had passed on its clock";
  clock->AdvanceMS(1000);
  EXPECT_TRUE(log->AwaitCount(beside, 2, std::chrono::seconds(3))) << log->All();
  EXPECT_EQ(log->Count("BROKEN"), 0u) << "the silent connection went before the test was done";
  calling.Close();
  listener.Close();
  relay.Stop();
}

// A caller whose stream broke calls again at once; refused again and again (a listener that
// came back with another passphrase), a second later, then two, four, eight, and ten seconds
// from then on, telling the refusal's reason once. A stream carried again brings the short
// spacing back, and the refusals left untold are counted in one line.
TEST(SrtInput, ACallerRefusedAgainAndAgainCallsLessOften) {
  auto clock = zvmaf_test::ManualClock::Create();
  auto log = CapturingLogger::Create();
  Received received;
  const std::string port = Port();
  const std::string right = zvmaf_test::RandomPassphrase();
  const std::string wrong = zvmaf_test::RandomPassphrase();
  auto listener = [&](const std::string& passphrase) {
    auto output = std::make_unique<io::SrtOutput>();
    io::SrtOutput::OpenParams peerParams;
    EXPECT_TRUE(peerParams.SetUri("srt://:" + port + "?mode=listener&passphrase=" + passphrase));
    peerParams.LogTarget = CapturingLogger::Create();
    EXPECT_EQ(output->Open(peerParams), zvmaf::STATUS_SUCCESS);
    return output;
  };
  const std::string scheduled = zvmaf_test::kScheduledConnect;
  auto carry = [&](io::SrtOutput& peer, const std::string& text) {
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return peer.GetState() == io::CONNECTED_STATE; }));
    ASSERT_EQ(peer.Write(text.data(), text.size()), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes().find(text) != std::string::npos; }));
    // For a second: a stream, not a connection pushed off at once.
    clock->AdvanceMS(1000);
  };
  auto nextAttemptAfter = [&](int64_t seconds) { zvmaf_test::ExpectNextAttemptAfter(*clock, *log, seconds); };

  auto peer = listener(right);
  io::SrtInput caller(clock);
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + port + "?passphrase=" + right, log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(caller.Open(params), zvmaf::STATUS_SUCCESS);
  carry(*peer, "first stream");
  peer.reset();
  peer = listener(wrong);
  ASSERT_TRUE(log->AwaitCount(scheduled, 2)) << "at once, on a clock that stands";
  for (const int64_t seconds : {1, 2, 4, 8, 10, 10}) nextAttemptAfter(seconds);
  ASSERT_TRUE(log->AwaitCount("1010 Incorrect passphrase", 1));
  EXPECT_EQ(log->Count("1010 Incorrect passphrase"), 1u) << log->All();
  // The last attempt is refused, and the caller asleep until the next, before the listener
  // with the right passphrase comes: else that attempt could reach it.
  ASSERT_TRUE(clock->AwaitSleeping());

  peer.reset();
  peer = listener(right);
  ASSERT_TRUE(clock->AwaitSleeping());
  clock->AdvanceMS(10000);
  carry(*peer, "second stream");
  EXPECT_EQ(log->Count("more failed connections for the reasons told before"), 1u) << log->All();
  const size_t attempts = log->Count(scheduled);
  peer.reset();
  ASSERT_TRUE(log->AwaitCount(scheduled, attempts + 1)) << "at once again";
  nextAttemptAfter(1);
  caller.Close();
}

// A caller whose connection came up and went within a second (a listener that lets it go for
// others), before its first message or after one, calls again a second after its last attempt
// began, then two seconds after that one: not at once, and not ten seconds later as after a
// listener that never answered.
TEST(SrtInput, ACallerLetGoWithinASecondCallsAgainAfterASecondThenTwo) {
  for (const bool message : {false, true}) {
    SCOPED_TRACE(message ? "after a message" : "before its first message");
    auto clock = zvmaf_test::ManualClock::Create();
    auto log = CapturingLogger::Create();
    Received received;
    const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
    auto peer = std::make_unique<io::SrtOutput>();
    io::SrtOutput::OpenParams peerParams;
    ASSERT_TRUE(peerParams.SetUri("srt://:" + std::to_string(port) + "?mode=listener"));
    peerParams.LogTarget = CapturingLogger::Create();
    ASSERT_EQ(peer->Open(peerParams), zvmaf::STATUS_SUCCESS);
    // Through a relay, which shows when the caller's side of the connection is up: a control
    // packet other than a handshake (a keep-alive) comes only from a connected caller.
    zvmaf_test::UdpRelay relay;
    std::atomic<bool> spoke{false};
    relay.Observe(zvmaf_test::UdpRelay::Direction::kToServer, [&](const zvmaf_test::UdpRelay::Datagram& d) {
      uint32_t first = 0;
      if (d.size >= 4) std::memcpy(&first, d.data, 4);
      first = ntohl(first);
      if ((first & 0x80000000u) != 0 && ((first >> 16) & 0x7FFF) != 0) spoke = true;
    });
    ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(port)));
    io::SrtInput caller(clock);
    io::SrtInput::OpenParams params =
        InputParams("srt://127.0.0.1:" + std::to_string(relay.port()) + "?conntimeo=1000", log);
    params.sinkCB = received.Sink();
    ASSERT_EQ(caller.Open(params), zvmaf::STATUS_SUCCESS);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return peer->GetState() == io::CONNECTED_STATE; }));
    if (message) {
      ASSERT_EQ(peer->Write("brief", 5), zvmaf::STATUS_SUCCESS);
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return received.Bytes() == "brief"; }));
    } else {
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return spoke.load(); }));
    }
    peer.reset();
    for (const int64_t seconds : {1, 2}) zvmaf_test::ExpectNextAttemptAfter(*clock, *log, seconds);
    caller.Close();
    relay.Stop();
  }
}

// A caller nobody answers says so, naming the listener it called and how long it waited.
TEST(SrtInput, ACallerNobodyAnswersSaysWhomItCalledAndHowLong) {
  const std::string port = Port();
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput input;
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + port + "?conntimeo=1000", log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  EXPECT_TRUE(log->AwaitCount("SRT connection failed: no answer from the listener 127.0.0.1:" + port +
                                  " within 1000 ms.",
                              1))
      << log->All();
  input.Close();
}

TEST(SrtInput, ASinkErrorIsReportedForEachMessageAndTheConnectionStays) {
  const std::string port = Port();
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput input;
  io::SrtInput::OpenParams params = InputParams("srt://:" + port, log);
  params.sinkCB = received.Sink(-1);
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port);
  ASSERT_TRUE(sender.AwaitConnected());
  for (const char* message : {"a", "b", "c"}) ASSERT_TRUE(sender.Send(message));
  EXPECT_TRUE(log->AwaitCount("sinkCB returned error (-1).", 3));
  EXPECT_EQ(input.GetState(), io::CONNECTED_STATE);
  input.Close();
}

// The figures the worker publishes: no entry while it listens, one while a caller is there,
// counted from the clear once one was asked for.
TEST(SrtInput, PublishesItsConnectionFigures) {
  const std::string port = Port();
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput input;
  const std::string secret = zvmaf_test::RandomPassphrase();
  io::SrtInput::OpenParams params = InputParams("srt://:" + port + "?passphrase=" + secret, log);
  params.sinkCB = received.Sink();
  zvmaf::SharedPointer<zvmaf::kovisrt::Stats> stats;
  ASSERT_EQ(input.GetStats(stats), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  kp::ConnectionInfo info;
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return stats->GetConnectionInfo(&info) == 0 && info.has_url(); }));
  EXPECT_EQ(info.url(), "srt://:" + port);
  EXPECT_EQ(info.mode(), kp::CONNECTION_MODE_LISTENER);
  EXPECT_EQ(info.state(), kp::CONNECTION_STATE_CONNECTING);
  EXPECT_EQ(info.reconnect_counter(), 1u);
  EXPECT_EQ(info.stats_size(), 0);
  EXPECT_FALSE(info.has_stats_clear_counter());

  zvmaf_test::SrtTestSender sender("srt://127.0.0.1:" + port + "?passphrase=" + secret);
  ASSERT_TRUE(sender.AwaitConnected());
  ASSERT_TRUE(sender.Send(std::string(1316, 'x')));
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return input.GetConnectionInfo(&info) == 0 && info.stats_size() == 1 && info.stats(0).pkt_recv() >= 1;
  }));
  EXPECT_EQ(info.state(), kp::CONNECTION_STATE_CONNECTED);
  EXPECT_EQ(info.stats(0).key_state(), kp::KEY_STATE_SECURED);
  EXPECT_EQ(info.stats(0).key_length(), kp::KEY_LENGTH_128_BITS);
  EXPECT_FALSE(info.stats(0).has_reconn_count());
  EXPECT_FALSE(info.stats(0).has_history_was_cleared());

  EXPECT_EQ(stats->ClearStats(), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    return input.GetConnectionInfo(&info) == 0 && info.has_stats_clear_counter() && info.stats_size() == 1;
  }));
  EXPECT_EQ(info.stats_clear_counter(), 1u);
  EXPECT_EQ(info.stats(0).history_was_cleared(), zvmaf::proto::TRISTATE_TRUE);
  EXPECT_EQ(info.stats(0).pkt_recv(), 0);
  input.Close();
  EXPECT_EQ(input.GetStats(stats), zvmaf::STATUS_SUCCESS);
}

TEST(SrtInput, CloseWhileACallerWaitsForItsPeerIsQuick) {
  auto log = CapturingLogger::Create();
  Received received;
  io::SrtInput input;
  io::SrtInput::OpenParams params = InputParams("srt://127.0.0.1:" + Port(), log);
  params.sinkCB = received.Sink();
  ASSERT_EQ(input.Open(params), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Scheduled connect", 1));
  EXPECT_EQ(input.GetState(), io::OPENING_STATE);
  const auto start = std::chrono::steady_clock::now();
  input.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(log->Count("fatal error"), 0u);
  EXPECT_EQ(log->Count("KOVISrtInput Thread"), 2u);
}

}  // namespace

// A close ends a worker asleep in the library's epoll at once: with the library's clock
// standing, no step of a wait runs out, so only the wake-up the close gives can end it. For
// the input and the output, listening and calling a port where nobody answers.
TEST(SrtWorkers, ACloseWakesTheWorkerInItsEpollWaitWithTheClockStanding) {
  struct Case {
    const char* name;
    bool output;
    bool listener;
  };
  for (const Case c : {Case{"input listener", false, true}, Case{"input caller", false, false},
                       Case{"output listener", true, true}, Case{"output caller", true, false}}) {
    SCOPED_TRACE(c.name);
    zvmaf_test::ManualSrtTime time;
    auto log = CapturingLogger::Create();
    const std::string port = Port();
    const std::string url = c.listener ? "srt://:" + port : "srt://127.0.0.1:" + port;
    Received received;
    std::unique_ptr<io::SrtInput> input;
    std::unique_ptr<io::SrtOutput> output;
    if (c.output) {
      output = std::make_unique<io::SrtOutput>(time.Clock());
      io::SrtOutput::OpenParams params;
      ASSERT_TRUE(params.SetUri(url));
      params.LogTarget = log;
      ASSERT_EQ(output->Open(params), zvmaf::STATUS_SUCCESS);
    } else {
      input = std::make_unique<io::SrtInput>(time.Clock());
      io::SrtInput::OpenParams params = InputParams(url, log);
      params.sinkCB = received.Sink();
      ASSERT_EQ(input->Open(params), zvmaf::STATUS_SUCCESS);
    }
    ASSERT_TRUE(log->AwaitCount(c.listener ? "Listening on SRT socket" : zvmaf_test::kScheduledConnect, 1));
    // Let the worker go into its wait; the clock does not move from here on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::future<void> closed = std::async(std::launch::async, [&] {
      if (input) input->Close();
      output.reset();
    });
    const bool ended = closed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the close waited for the clock";
    // Frees a close that did wait, so that the test ends.
    if (!ended) {
      ASSERT_TRUE(time.RunWhile([&] { closed.wait(); }));
    }
    closed.get();
    input.reset();
    EXPECT_EQ(log->Count("fatal error"), 0u);
  }
}
