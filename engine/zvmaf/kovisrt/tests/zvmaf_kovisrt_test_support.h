// What the kovisrt tests share: a logger that keeps its lines, the SRT library's clock moved
// by hand together with the engine clock the transports are given, and a transport stream
// made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manual_time_source.h"
#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf_await.h"
#include "zvmaf_free_port.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_random.h"
#include "zvmaf_udp_peer.h"

namespace zvmaf_test {

// The SRT library and the transports on one manual clock for a test's scope. The library is
// stopped first, on the steady clock: the sockets that earlier tests of the program left to
// its collector carry times of that clock, which the manual one, starting far behind it, would
// reach only after thousands of seconds. Everything the test opened must be closed before the
// scope ends; the library is then stopped with the clock running on until the stop has ended,
// so that its lingering sockets go.
class ManualSrtTime {
 public:
  ManualSrtTime() { srt_library_start(); }
  ~ManualSrtTime() {
    std::atomic<bool> stopped{false};
    std::thread stopper([&stopped] {
      srt_library_stop();
      stopped = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopped && std::chrono::steady_clock::now() < deadline) AdvanceMS(50);
    EXPECT_TRUE(stopped) << "the SRT library did not stop within 60 s";
    stopper.join();
  }
  ManualSrtTime(const ManualSrtTime&) = delete;
  ManualSrtTime& operator=(const ManualSrtTime&) = delete;

  // The engine clock the transports are given: the library's own manual clock, not owned.
  zvmaf::SharedPointer<zvmaf::Clock> Clock() {
    return zvmaf::SharedPointer<zvmaf::Clock>(&time_->clock(), [](zvmaf::Clock*) {});
  }
  ManualClock& manual() { return time_->clock(); }
  // Moves the clock on by `ms` in one step, with a short real pause after it so that the
  // library's polling waits see the new time.
  void AdvanceMS(int64_t ms) {
    time_->AdvanceMS(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Keeps the clock moving in `stepMS` steps while `call` runs (a close that waits for a worker
  // in an SRT wait); false when it did not return within 10 s of real time.
  bool RunWhile(const std::function<void()>& call, int64_t stepMS = 50) {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      call();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) AdvanceMS(stepMS);
    const bool finished = done;
    caller.join();
    return finished;
  }

 private:
  struct Drained {
    Drained() { srt_library_stop(); }
  };
  Drained drained_;
  srt_test::ScopedManualTime time_;
};

// A listener and a caller of our own SRT library, connected on loopback through the socket
// set-up: `settings` is added to both ends' URLs.
struct SrtSocketPair {
  explicit SrtSocketPair(const std::string& settings = "", int32_t sendBufferBytes = 0) {
    const std::string port = std::to_string(FreePort(SOCK_DGRAM));
    zvmaf::kovisrt::io::BaseOpenParams listen;
    zvmaf::kovisrt::io::BaseOpenParams call;
    EXPECT_TRUE(listen.SetUri("srt://127.0.0.1:" + port + "?mode=listener" + settings));
    EXPECT_TRUE(call.SetUri("srt://127.0.0.1:" + port + "?mode=caller" + settings));
    call.Sender = true;
    call.SRTSendBufferSize = sendBufferBytes;
    zvmaf::kovisrt::io::AddressRotation rotation;
    EXPECT_EQ(zvmaf::kovisrt::io::ActivateSocket(listener, rotation, listen, nullptr), 0);
    EXPECT_EQ(zvmaf::kovisrt::io::ActivateSocket(caller, rotation, call, nullptr), 0);
    EXPECT_TRUE(AwaitTrue([&] {
      if (accepted == SRT_INVALID_SOCK) accepted = srt_accept(listener, nullptr, nullptr);
      return accepted != SRT_INVALID_SOCK && zvmaf::kovisrt::io::IsConnected(caller);
    }));
  }
  ~SrtSocketPair() {
    for (int32_t socket : {caller, accepted, listener}) srt_close_socket(socket);
  }
  SrtSocketPair(const SrtSocketPair&) = delete;
  SrtSocketPair& operator=(const SrtSocketPair&) = delete;

  int32_t listener = SRT_INVALID_SOCK;
  int32_t caller = SRT_INVALID_SOCK;
  int32_t accepted = SRT_INVALID_SOCK;
};

// The lines of a caller's socket activations.
inline constexpr char kScheduledConnect[] = "Scheduled connect to remote SRT endpoint";

// For a transport's worker on `clock` (its own) that waits to open again after its last
// attempt: it sleeps once, until the attempt is due, and the next attempt comes `seconds`
// after that one on the clock, not a millisecond before.
inline void ExpectNextAttemptAfter(ManualClock& clock, CapturingLogger& log, int64_t seconds) {
  const size_t attempts = log.Count(kScheduledConnect);
  ASSERT_TRUE(clock.AwaitSleeping()) << seconds;
  const size_t waits = clock.WaitCount();
  EXPECT_EQ(clock.WaitsMS().back(), seconds * 1000);
  clock.AdvanceMS(seconds * 1000 - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(clock.WaitCount(), waits) << "woke before the attempt was due, " << seconds << " s";
  EXPECT_EQ(log.Count(kScheduledConnect), attempts) << "before " << seconds << " s";
  clock.AdvanceMS(1);
  ASSERT_TRUE(log.AwaitCount(kScheduledConnect, attempts + 1)) << seconds;
}

// A passphrase for a test: `bytes` random bytes as hexadecimal text.
inline std::string RandomPassphrase(size_t bytes = 12) { return zvmaf_test::RandomHex(bytes); }

// A sending end of our own (caller, listener or rendezvous by its URL) made by the socket
// set-up, for the input's tests.
struct SrtTestSender {
  explicit SrtTestSender(const std::string& url) {
    zvmaf::kovisrt::io::BaseOpenParams params;
    EXPECT_TRUE(params.SetUri(url)) << url;
    params.Sender = true;
    zvmaf::kovisrt::io::AddressRotation rotation;
    EXPECT_EQ(zvmaf::kovisrt::io::ActivateSocket(socket, rotation, params, nullptr), 0) << url;
  }
  ~SrtTestSender() { srt_close_socket(socket); }
  SrtTestSender(const SrtTestSender&) = delete;
  SrtTestSender& operator=(const SrtTestSender&) = delete;

  bool AwaitConnected() { return AwaitTrue([&] { return zvmaf::kovisrt::io::IsConnected(socket); }); }
  bool AwaitBroken() {
    return AwaitTrue([&] { return zvmaf::kovisrt::io::GetSocketState(socket) >= SRTS_BROKEN; });
  }
  bool Send(const std::string& data) {
    return zvmaf::kovisrt::io::Send(socket, data.data(), data.size(), nullptr) == 0;
  }

  int32_t socket = SRT_INVALID_SOCK;
};

// A two-second MPEG-TS clip (video and audio) made by ffmpeg once per process.
inline const std::vector<uint8_t>& FfmpegTransportStream() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = ::testing::TempDir() + "kovisrt_clip_" + std::to_string(::getpid()) + ".ts";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
        "-i sine=frequency=1000 -t 2 -c:v mpeg2video -b:v 800k -c:a mp2 -f mpegts '" + path + "'";
    std::vector<uint8_t> data;
    if (std::system(command.c_str()) == 0) {
      std::ifstream file(path, std::ios::binary);
      data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return data;
  }();
  return bytes;
}

}  // namespace zvmaf_test
