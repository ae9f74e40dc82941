// An SRT listener whose caller, our router, dies with no goodbye (SIGKILL, as a crash or a power
// cut ends an encoder) and calls again half a second later: the SRT input and our router's own
// SRT listener input have the new call's stream within 3 s of it, each of three times. The dead
// connection stays until its peer-idle time, the port meanwhile refusing the new call as busy
// ("backlog exceeded"). And the same while a stranger from the caller's own address completes
// silent handshakes 800 times a second from a new port each time, started while the first call
// streams: the streaming caller is never pushed off, none of the strangers takes the input, and
// the caller that comes back keeps its place among them. The same again with the caller behind
// our relay, 50 ms or 300 ms each way, beside strangers from its address 200 or 800 times a
// second (back 1.5 s after its end behind 300 ms, when the listener listens beside its silent
// connection): its first packet comes a round trip after its acceptance, and its place is kept
// that long. A caller whose packets stop for a second and a half beside such strangers (a Wi-Fi
// hand-over) keeps the input, or takes it back, within 3 s of its return. A flood that fills the
// listener's backlog as the router calls keeps it out no longer than a caller's short spacing.
// And the other way round: our router listening, killed and back half a second later, under an
// SRT input calling it (the input itself, or our router's): the input calls again beside its
// silent connection and has the new listener's stream within 3 s of its return.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "handshake_flood.h"
#include "srtcore/handshake.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_free_port.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_udp_peer.h"
#include "zvmaf_udp_relay.h"

namespace {

using Clock = std::chrono::steady_clock;
using zvmaf_test::BackgroundProgram;

// Four seconds of moving pictures, a key frame a second: our router loops it at its pace.
const std::string& Clip() {
  static const std::string path = [] {
    const std::string made = "/tmp/zvmaf_srt_restart_" + std::to_string(::getpid()) + ".ts";
    const zvmaf_test::CommandResult result = zvmaf_test::RunCommand(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 "
        "-preset ultrafast -g 25 -pix_fmt yuv420p -f mpegts " + made + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    return made;
  }();
  return path;
}

// What receives a stream over SRT, listening or calling, and counts what it brings; when it last
// did.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // Listening, or calling, once it is: within 15 s.
  virtual bool Ready() = 0;
  uint64_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  Clock::time_point Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  virtual std::string Said() = 0;

 protected:
  void Add(uint64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ += n;
    last_ = Clock::now();
  }

 private:
  std::mutex mutex_;
  uint64_t count_ = 0;
  Clock::time_point last_;
};

// The SRT input itself on `url`, counting the bytes its sink is handed; ready once it has said
// `readyLine`.
class InputReceiver : public Receiver {
 public:
  InputReceiver(const std::string& url, std::string readyLine) : readyLine_(std::move(readyLine)) {
    zvmaf::kovisrt::io::SrtInput::OpenParams params;
    EXPECT_TRUE(params.SetUri(url));
    params.LogTarget = log_;
    params.sinkCB = [this](const uint8_t*, uint64_t size) -> int64_t {
      Add(size);
      return static_cast<int64_t>(size);
    };
    EXPECT_EQ(input_.Open(params), zvmaf::STATUS_SUCCESS);
  }
  ~InputReceiver() override { input_.Close(); }
  bool Ready() override { return log_->AwaitCount(readyLine_, 1); }
  std::string Said() override { return log_->All(); }

 private:
  std::string readyLine_;
  zvmaf::SharedPointer<zvmaf_test::CapturingLogger> log_ = zvmaf_test::CapturingLogger::Create();
  zvmaf::kovisrt::io::SrtInput input_;
};

// Our router with its SRT input on `url`, routed to a UDP peer here: its datagrams counted;
// ready as the input above.
class RouterReceiver : public Receiver {
 public:
  RouterReceiver(const std::string& url, std::string readyLine)
      : readyLine_(std::move(readyLine)),
        router_({ZVMAF_STREAM_RELAY, url, "udp://127.0.0.1:" + std::to_string(peer_.port())}),
        reader_([this] {
          std::string datagram;
          while (!stop_) {
            if (peer_.Receive(datagram, 50)) Add(1);
          }
        }) {}
  ~RouterReceiver() override {
    stop_ = true;
    reader_.join();
  }
  bool Ready() override {
    return zvmaf_test::AwaitTrue([&] { return router_.Output().find(readyLine_) != std::string::npos; },
                                 std::chrono::seconds(15));
  }
  std::string Said() override { return router_.Output(); }

 private:
  std::string readyLine_;
  zvmaf_test::UdpPeer peer_;
  BackgroundProgram router_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct Row {
  const char* name;
  bool router;
  // Silent handshakes a second from the caller's own address, a new port each; 0: none.
  int strangers = 0;
  // Through our relay, each way; 0: no relay.
  int delayMS = 0;
  // Killed, the caller starts again this long after.
  int restartMS = 500;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The row's listener on `port`.
std::unique_ptr<Receiver> ListenerOf(const Row& row, uint16_t port) {
  const std::string at = "srt://:" + std::to_string(port);
  if (row.router) return std::make_unique<RouterReceiver>(at + "?mode=listener&latency=200", "Listening on SRT socket");
  return std::make_unique<InputReceiver>(at + "?latency=200", "Listening on SRT socket");
}

// The way from the caller to the listener: straight, or through our relay with the row's delay
// each way, the caller then calling from one port, the relay's client, each time it calls.
class CallerWay {
 public:
  CallerWay(const Row& row, uint16_t port) : port_(port) {
    if (row.delayMS == 0) return;
    relay_ = std::make_unique<zvmaf_test::UdpRelay>();
    started_ = relay_->Start(zvmaf_test::LoopbackAddress(port));
    relay_->SetDelay(zvmaf_test::UdpRelay::Direction::kToServer, row.delayMS * 1000);
    relay_->SetDelay(zvmaf_test::UdpRelay::Direction::kToClient, row.delayMS * 1000);
    localPort_ = zvmaf_test::FreePort(SOCK_DGRAM);
  }
  ~CallerWay() {
    if (relay_) relay_->Stop();
  }
  bool Started() const { return started_ && (!relay_ || localPort_ != 0); }
  std::string Url() const {
    if (!relay_) return "srt://127.0.0.1:" + std::to_string(port_) + "?latency=200";
    return "srt://127.0.0.1:" + std::to_string(relay_->port()) + "?latency=200&localport=" +
           std::to_string(localPort_);
  }
  // Nothing goes either way while set.
  void SetSilent(bool silent) {
    relay_->SetSilent(zvmaf_test::UdpRelay::Direction::kToServer, silent);
    relay_->SetSilent(zvmaf_test::UdpRelay::Direction::kToClient, silent);
  }

 private:
  uint16_t port_;
  std::unique_ptr<zvmaf_test::UdpRelay> relay_;
  bool started_ = true;
  uint16_t localPort_ = 0;
};

// Our router calling the listener on `way` with the clip.
std::unique_ptr<BackgroundProgram> RouterCalling(const CallerWay& way) {
  return std::make_unique<BackgroundProgram>(std::vector<std::string>{ZVMAF_STREAM_RELAY, Clip(), way.Url()});
}

// The row's strangers at the listener on `port`, from the caller's own address, while the first
// call streams: the port refuses them all as busy, and its stream goes on.
void StrangersBesideTheStream(const Row& row, uint16_t port, Receiver& listener,
                              std::unique_ptr<srt_test::SilentStranger>& stranger) {
  if (row.strangers == 0) return;
  stranger = std::make_unique<srt_test::SilentStranger>(zvmaf_test::LoopbackAddress(port),
                                                        srt_test::StrangerSource{"127.0.0.1", true}, row.strangers, 60);
  const uint64_t before = listener.Count();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(stranger->Accepted(), 0u) << "a stranger was let in beside the streaming caller";
  EXPECT_GT(listener.Count(), before) << "the streaming caller was pushed off";
  EXPECT_LT(Clock::now() - listener.Last(), std::chrono::milliseconds(500)) << "the stream stood still";
}

// Waits, a few seconds at most, until nothing has come for `quiet`.
bool AwaitQuiet(Receiver& listener, std::chrono::milliseconds quiet = std::chrono::milliseconds(150)) {
  return zvmaf_test::AwaitTrue([&] { return Clock::now() - listener.Last() > quiet; }, std::chrono::seconds(3));
}

// The row's listener on a port of its own, our router calling it on the row's way with its
// stream there, and the row's strangers beside it.
class ListenerAndCaller : public ::testing::TestWithParam<Row> {
 protected:
  void StartStreaming() {
    const Row& row = GetParam();
    port = zvmaf_test::FreePort(SOCK_DGRAM);
    ASSERT_NE(port, 0);
    listener = ListenerOf(row, port);
    ASSERT_TRUE(listener->Ready()) << listener->Said();
    way = std::make_unique<CallerWay>(row, port);
    ASSERT_TRUE(way->Started());
    caller = RouterCalling(*way);
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return listener->Count() > 0; }, std::chrono::seconds(15)))
        << listener->Said() << caller->Output();
    ASSERT_NO_FATAL_FAILURE(StrangersBesideTheStream(row, port, *listener, stranger));
  }

  uint16_t port = 0;
  std::unique_ptr<Receiver> listener;
  std::unique_ptr<CallerWay> way;
  std::unique_ptr<BackgroundProgram> caller;
  std::unique_ptr<srt_test::SilentStranger> stranger;
};

class SrtListenerRestart : public ListenerAndCaller {};

TEST_P(SrtListenerRestart, ACallerKilledAndBackHalfASecondLaterIsThereWithin3SecondsOfItsCall) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartStreaming());

  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    caller->Kill(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(row.restartMS));
    const size_t strangersBefore = stranger ? stranger->Accepted() : 0;
    const auto start = Clock::now();
    caller = RouterCalling(*way);
    // The stream has stopped (what was on its way has come): what comes from here on is the
    // new call's, which is a round trip of the handshake at least away.
    ASSERT_TRUE(AwaitQuiet(*listener)) << "the killed caller's stream went on";
    const uint64_t before = listener->Count();
    const bool back =
        zvmaf_test::AwaitTrue([&] { return listener->Count() > before; }, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s, call %d: the stream came back %.2f s after the caller started again, %zu strangers let in "
                "meanwhile\n",
                row.name, call, seconds, stranger ? stranger->Accepted() - strangersBefore : 0);
    ASSERT_TRUE(back) << listener->Said() << caller->Output();
    EXPECT_LT(seconds, 3.0) << caller->Output();
    if (stranger) {
      EXPECT_GT(stranger->Accepted(), strangersBefore) << "no stranger reached the listener";
    }
    // It plays on: a second later its stream still comes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(Clock::now() - listener->Last(), std::chrono::milliseconds(500)) << "the new call was let go";
  }
}

class SrtCallerOutage : public ListenerAndCaller {};

// The caller's packets stop for 1.5 s either way (a Wi-Fi hand-over, a routing change) while
// strangers from its own address complete silent handshakes: the listener opens beside it once
// it has been silent a while and takes the strangers on probation, but none of them takes the
// input; the caller's stream comes again within 3 s of its return, each of three times.
TEST_P(SrtCallerOutage, ACallerWhosePacketsStopASecondAndAHalfHasTheInputWithin3SecondsOfItsReturn) {
  const Row& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartStreaming());

  for (int outage = 1; outage <= 3; ++outage) {
    SCOPED_TRACE("outage " + std::to_string(outage));
    const size_t strangersBefore = stranger->Accepted();
    way->SetSilent(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // What the listener still held has been handed on: what comes from here on came after.
    ASSERT_TRUE(AwaitQuiet(*listener)) << "the stream went on through the outage";
    const uint64_t before = listener->Count();
    const auto returned = Clock::now();
    way->SetSilent(false);
    const bool back =
        zvmaf_test::AwaitTrue([&] { return listener->Count() > before; }, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - returned).count();
    const size_t strangersDuring = stranger->Accepted() - strangersBefore;
    std::printf("%s, outage %d: the stream came again %.2f s after the caller's packets, %zu strangers let in "
                "since the outage began\n",
                row.name, outage, seconds, strangersDuring);
    ASSERT_TRUE(back) << listener->Said() << caller->Output();
    EXPECT_LT(seconds, 3.0) << caller->Output();
    EXPECT_GT(strangersDuring, 0u) << "no stranger reached the listener while the caller was silent";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(Clock::now() - listener->Last(), std::chrono::milliseconds(500)) << "the caller was let go";
  }
}

// Whether `d` is a caller's CONCLUSION: a handshake control packet asking to conclude.
bool IsConclusion(const zvmaf_test::UdpRelay::Datagram& d) {
  if (d.size < 16 + srt::HandshakeRecord::SIZE) return false;
  const auto word = [&](size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, d.data + at, 4);
    return ntohl(value);
  };
  return word(0) == 0x80000000u && static_cast<int32_t>(word(16 + 20)) == srt::HS_CONCLUSION;
}

class SrtListenerBacklog : public ::testing::TestWithParam<Row> {};

// A flood that fills the listener's backlog the moment our router concludes its handshake: a
// stranger's silent CONCLUSIONs, a few hundred at once, reach the port just before the router's.
// Refused as busy, the router calls again a second later rather than ten, and its stream comes
// within 3 s of its call.
TEST_P(SrtListenerBacklog, AFloodThatFillsItKeepsTheCallerOutNoLongerThanTheShortSpacing) {
  const Row& row = GetParam();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const std::unique_ptr<Receiver> listener = ListenerOf(row, port);
  ASSERT_TRUE(listener->Ready()) << listener->Said();
  srt_test::HandshakeFlood flood(zvmaf_test::LoopbackAddress(port), "127.0.0.5");
  ASSERT_TRUE(flood.bound() && flood.FetchCookie());
  zvmaf_test::UdpRelay relay;
  std::atomic<bool> flooded{false};
  relay.Observe(zvmaf_test::UdpRelay::Direction::kToServer, [&](const zvmaf_test::UdpRelay::Datagram& d) {
    if (!IsConclusion(d) || flooded.exchange(true)) return;
    for (int i = 0; i < 600; ++i) flood.Conclude();
  });
  ASSERT_TRUE(relay.Start(zvmaf_test::LoopbackAddress(port)));

  // From one port, so that the relay, which knows one client, carries the router's calls after
  // a refusal too.
  const auto start = Clock::now();
  BackgroundProgram caller({ZVMAF_STREAM_RELAY, Clip(),
                            "srt://127.0.0.1:" + std::to_string(relay.port()) + "?latency=200&localport=" +
                                std::to_string(zvmaf_test::FreePort(SOCK_DGRAM))});
  const bool arrived = zvmaf_test::AwaitTrue([&] { return listener->Count() > 0; }, std::chrono::seconds(20));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string said = caller.Output();
  const bool refused = said.find("1005") != std::string::npos;
  std::printf("%s: the stream came %.2f s after the call, %s\n", row.name, seconds,
              refused ? "refused as busy first" : "taken at its first call");
  ASSERT_TRUE(flooded) << "the router concluded no handshake";
  ASSERT_TRUE(arrived) << listener->Said() << said;
  EXPECT_LT(seconds, 3.0) << said;
  relay.Stop();
}

// The row's input calling `port`: the SRT input itself, or our router's.
std::unique_ptr<Receiver> CallerOf(const Row& row, uint16_t port) {
  const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?latency=200";
  if (row.router) return std::make_unique<RouterReceiver>(url, "Scheduled connect");
  return std::make_unique<InputReceiver>(url, "Scheduled connect");
}

// Our router listening with the clip on `port`.
std::unique_ptr<BackgroundProgram> RouterListening(uint16_t port) {
  return std::make_unique<BackgroundProgram>(std::vector<std::string>{
      ZVMAF_STREAM_RELAY, Clip(), "srt://:" + std::to_string(port) + "?mode=listener&latency=200"});
}

class SrtListenerKilled : public ::testing::TestWithParam<Row> {};

// Our router listening, killed with no goodbye and back half a second later on its port, three
// times: the input calling it hears nothing on its connection, calls again beside it, and has
// the new listener's stream within 3 s of the listener's return, long before its connection's
// peer-idle time.
TEST_P(SrtListenerKilled, ACallingInputHasTheStreamWithin3SecondsOfTheListenersReturn) {
  const Row& row = GetParam();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  auto listener = RouterListening(port);
  const std::unique_ptr<Receiver> input = CallerOf(row, port);
  ASSERT_TRUE(input->Ready()) << input->Said();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return input->Count() > 0; }, std::chrono::seconds(15)))
      << input->Said() << listener->Output();

  for (int restart = 1; restart <= 3; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    listener->Kill(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(AwaitQuiet(*input)) << "the killed listener's stream went on";
    const uint64_t before = input->Count();
    const auto start = Clock::now();
    listener = RouterListening(port);
    const bool back = zvmaf_test::AwaitTrue([&] { return input->Count() > before; }, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s, restart %d: the stream came back %.2f s after the listener started again\n", row.name,
                restart, seconds);
    ASSERT_TRUE(back) << input->Said() << listener->Output();
    EXPECT_LT(seconds, 3.0) << input->Said();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(Clock::now() - input->Last(), std::chrono::milliseconds(500)) << "the new connection went";
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, SrtListenerBacklog,
                         ::testing::Values(Row{"Input", false}, Row{"Router", true}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Listeners, SrtListenerRestart,
                         ::testing::Values(Row{"Input", false}, Row{"Router", true},
                                           Row{"InputWithStrangers", false, 800},
                                           Row{"RouterWithStrangers", true, 800},
                                           Row{"InputBehind50msWith800Strangers", false, 800, 50},
                                           // Back once the listener listens beside the silent
                                           // connection, as a caller that restarts more slowly.
                                           Row{"InputBehind300msWith200Strangers", false, 200, 300, 1500},
                                           Row{"RouterBehind300msWith800Strangers", true, 800, 300, 1500}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Listeners, SrtCallerOutage,
                         ::testing::Values(Row{"InputBehind50msWith800Strangers", false, 800, 50},
                                           Row{"RouterBehind300msWith800Strangers", true, 800, 300}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The calling input: the SRT input itself, or our router's.
INSTANTIATE_TEST_SUITE_P(Listeners, SrtListenerKilled, ::testing::Values(Row{"Input", false}, Row{"Router", true}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
