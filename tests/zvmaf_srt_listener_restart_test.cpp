// An SRT listener whose caller, our router, dies with no goodbye (SIGKILL, as a crash or a power
// cut ends an encoder) and calls again half a second later: the SRT input and our router's own
// SRT listener input have the new call's stream within 3 s of it, each of three times. The dead
// connection stays until its peer-idle time, the port meanwhile refusing the new call as busy
// ("backlog exceeded"). And the same while a stranger from the caller's own address completes
// silent handshakes 800 times a second from a new port each time, started while the first call
// streams: the streaming caller is never pushed off, none of the strangers takes the input, and
// the caller that comes back keeps its place among them. And a flood that fills the listener's
// backlog as the router calls keeps it out no longer than a caller's short spacing.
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

// What listens on a port and counts what its callers' streams bring; when it last did.
class Listener {
 public:
  virtual ~Listener() = default;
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

// The SRT input itself, counting the bytes its sink is handed.
class InputListener : public Listener {
 public:
  explicit InputListener(uint16_t port) {
    zvmaf::kovisrt::io::SrtInput::OpenParams params;
    EXPECT_TRUE(params.SetUri("srt://:" + std::to_string(port) + "?latency=200"));
    params.LogTarget = log_;
    params.sinkCB = [this](const uint8_t*, uint64_t size) -> int64_t {
      Add(size);
      return static_cast<int64_t>(size);
    };
    EXPECT_EQ(input_.Open(params), zvmaf::STATUS_SUCCESS);
  }
  ~InputListener() override { input_.Close(); }
  bool Ready() override { return log_->AwaitCount("Listening on SRT socket", 1); }
  std::string Said() override { return log_->All(); }

 private:
  zvmaf::SharedPointer<zvmaf_test::CapturingLogger> log_ = zvmaf_test::CapturingLogger::Create();
  zvmaf::kovisrt::io::SrtInput input_;
};

// Our router listening, its SRT input routed to a UDP peer here: its datagrams counted.
class RouterListener : public Listener {
 public:
  explicit RouterListener(uint16_t port)
      : router_({ZVMAF_STREAM_RELAY, "srt://:" + std::to_string(port) + "?mode=listener&latency=200",
                 "udp://127.0.0.1:" + std::to_string(peer_.port())}),
        reader_([this] {
          std::string datagram;
          while (!stop_) {
            if (peer_.Receive(datagram, 50)) Add(1);
          }
        }) {}
  ~RouterListener() override {
    stop_ = true;
    reader_.join();
  }
  bool Ready() override {
    return zvmaf_test::AwaitTrue([&] { return router_.Output().find("Listening on SRT socket") != std::string::npos; },
                                 std::chrono::seconds(15));
  }
  std::string Said() override { return router_.Output(); }

 private:
  zvmaf_test::UdpPeer peer_;
  BackgroundProgram router_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct Row {
  const char* name;
  bool router;
  bool strangers;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The row's listener on `port`.
std::unique_ptr<Listener> ListenerOf(const Row& row, uint16_t port) {
  if (row.router) return std::make_unique<RouterListener>(port);
  return std::make_unique<InputListener>(port);
}

class SrtListenerRestart : public ::testing::TestWithParam<Row> {};

TEST_P(SrtListenerRestart, ACallerKilledAndBackHalfASecondLaterIsThereWithin3SecondsOfItsCall) {
  const Row& row = GetParam();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  ASSERT_NE(port, 0);
  const std::unique_ptr<Listener> listener = ListenerOf(row, port);
  ASSERT_TRUE(listener->Ready()) << listener->Said();
  const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?latency=200";
  auto caller = std::make_unique<BackgroundProgram>(std::vector<std::string>{ZVMAF_STREAM_RELAY, Clip(), url});
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return listener->Count() > 0; }, std::chrono::seconds(15)))
      << listener->Said() << caller->Output();

  std::unique_ptr<srt_test::SilentStranger> stranger;
  if (row.strangers) {
    // While the caller streams, the port refuses them all as busy; its stream goes on.
    stranger = std::make_unique<srt_test::SilentStranger>(zvmaf_test::LoopbackAddress(port),
                                                          srt_test::StrangerSource{"127.0.0.1", true}, 800, 60);
    const uint64_t before = listener->Count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(stranger->Accepted(), 0u) << "a stranger was let in beside the streaming caller";
    EXPECT_GT(listener->Count(), before) << "the streaming caller was pushed off";
    EXPECT_LT(Clock::now() - listener->Last(), std::chrono::milliseconds(500)) << "the stream stood still";
  }

  for (int call = 1; call <= 3; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    caller->Kill(SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The stream has stopped: what comes from here on is the new call's.
    ASSERT_GT(Clock::now() - listener->Last(), std::chrono::milliseconds(150)) << "the killed caller's stream went on";
    const uint64_t before = listener->Count();
    const size_t strangersBefore = stranger ? stranger->Accepted() : 0;
    const auto start = Clock::now();
    caller = std::make_unique<BackgroundProgram>(std::vector<std::string>{ZVMAF_STREAM_RELAY, Clip(), url});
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
  const std::unique_ptr<Listener> listener = ListenerOf(row, port);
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

INSTANTIATE_TEST_SUITE_P(Listeners, SrtListenerBacklog,
                         ::testing::Values(Row{"Input", false, false}, Row{"Router", true, false}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Listeners, SrtListenerRestart,
                         ::testing::Values(Row{"Input", false, false}, Row{"Router", true, false},
                                           Row{"InputWithStrangers", false, true},
                                           Row{"RouterWithStrangers", true, true}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
