// A listener output without a passphrase under a flood of completed handshakes from a caller
// of our own that never receives (srtcore's tests/handshake_flood.h), while a proper caller
// streams: the proper caller keeps its rate, the memory the flood took comes back, and the
// lines the flood causes stay few.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "handshake_flood.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "srtcore/admission.h"
#include "zvmaf/common/zvmaf_compat_platform.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf_kovisrt_test_support.h"

namespace {

namespace io = zvmaf::kovisrt::io;
namespace kp = zvmaf::kovisrt::proto;
using Steady = std::chrono::steady_clock;
using zvmaf_test::CapturingLogger;

io::SrtOutput::OpenParams ListenerParams(uint16_t port, const zvmaf::SharedPointer<CapturingLogger>& log) {
  io::SrtOutput::OpenParams params;
  EXPECT_TRUE(params.SetUri("srt://127.0.0.1:" + std::to_string(port) + "?mode=listener"));
  params.LogTarget = log;
  return params;
}

// Connected entries of the output's statistics: its callers.
int Callers(io::SrtOutput& output) {
  kp::ConnectionInfo info;
  return output.GetConnectionInfo(&info) == zvmaf::STATUS_SUCCESS ? info.stats_size() : -1;
}

// A sanitizer's allocator holds what is freed for a while and hands nothing back on a trim:
// there the resident size tells nothing about the library.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeTells = false;
#else
constexpr bool kResidentSizeTells = true;
#endif

double MB(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A stream of 1.6 Mbit/s into the output, in two payloads every 13.16 ms; the bytes it wrote
// so far.
class PacedWriter {
 public:
  static constexpr int64_t kBytesPerSecond = 200000;

  explicit PacedWriter(io::SrtOutput& output)
      : thread_([this, &output] {
          const std::string chunk(2 * 1316, 'w');
          const auto period =
              std::chrono::microseconds(1000000 * static_cast<int64_t>(chunk.size()) / kBytesPerSecond);
          auto next = Steady::now();
          // At most a minute of it.
          for (int i = 0; i < 60 * 80 && !stop_; ++i) {
            output.WriteMSSBuffered(chunk.data(), chunk.size());
            written_ += chunk.size();
            next += period;
            std::this_thread::sleep_until(next);
          }
        }) {}
  ~PacedWriter() {
    stop_ = true;
    thread_.join();
  }
  uint64_t written() const { return written_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> written_{0};
  std::thread thread_;
};

// A proper caller of our own that receives the stream; the bytes it has taken so far.
class ProperCaller {
 public:
  explicit ProperCaller(uint16_t port) {
    io::BaseOpenParams params;
    EXPECT_TRUE(params.SetUri("srt://127.0.0.1:" + std::to_string(port) + "?mode=caller"));
    io::AddressRotation rotation;
    EXPECT_EQ(io::ActivateSocket(socket_, rotation, params, nullptr), 0);
    const int timeoutMs = 100;
    srt_set_option(socket_, srt::SRTO_RECVTIMEO, &timeoutMs, sizeof(timeoutMs));
    thread_ = std::thread([this] {
      char buffer[1500];
      while (!stop_) {
        const int got = srt_recvmsg(socket_, buffer, sizeof(buffer));
        if (got > 0) {
          received_ += static_cast<uint64_t>(got);
        } else if (io::GetSocketState(socket_) >= SRTS_BROKEN) {
          break;
        }
      }
    });
  }
  ~ProperCaller() {
    stop_ = true;
    thread_.join();
    srt_close_socket(socket_);
  }
  uint64_t received() const { return received_; }
  bool connected() const { return io::IsConnected(socket_); }

 private:
  int32_t socket_ = SRT_INVALID_SOCK;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> received_{0};
  std::thread thread_;
};

TEST(SrtOutputFlood, AProperCallerKeepsItsRateAndTheMemoryComesBack) {
  auto log = CapturingLogger::Create();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  io::SrtOutput output;
  ASSERT_EQ(output.Open(ListenerParams(port, log)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));
  PacedWriter writer(output);
  ProperCaller caller(port);
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return caller.received() > 100000; }));
  // Two seconds of streaming, so that everything the stream uses is made.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const size_t before = zvmaf::Compat::GetWorkingSetSize();

  // 300 completed handshakes a second for 6 s from one UDP socket. The rate is taken from the
  // second second on, once the flood's first callers are being fed.
  srt_test::HandshakeFlood flood(zvmaf_test::LoopbackAddress(port));
  ASSERT_TRUE(flood.FetchCookie());
  size_t peak = before;
  const auto floodStart = Steady::now();
  const auto windowStart = floodStart + std::chrono::seconds(1);
  const auto floodEnd = floodStart + std::chrono::seconds(6);
  uint64_t writtenAtWindow = 0;
  uint64_t receivedAtWindow = 0;
  auto nextSample = floodStart;
  for (int i = 0; i < 1800 && Steady::now() < floodEnd + std::chrono::seconds(2); ++i) {
    std::this_thread::sleep_until(floodStart + std::chrono::microseconds(3333) * i);
    if (writtenAtWindow == 0 && Steady::now() >= windowStart) {
      writtenAtWindow = writer.written();
      receivedAtWindow = caller.received();
    }
    flood.Conclude();
    flood.Drain();
    if (Steady::now() >= nextSample) {
      peak = std::max(peak, zvmaf::Compat::GetWorkingSetSize());
      nextSample += std::chrono::milliseconds(100);
    }
  }
  const auto windowEnd = Steady::now();
  const double written = static_cast<double>(writer.written() - writtenAtWindow);
  const double received = static_cast<double>(caller.received() - receivedAtWindow);
  const double seconds = std::chrono::duration<double>(windowEnd - windowStart).count();
  flood.Drain(10);

  // Once the flood's callers are dropped and collected, the process is back near its size.
  size_t after = zvmaf::Compat::GetWorkingSetSize();
  const bool shrank = !kResidentSizeTells || zvmaf_test::AwaitTrue(
                                                 [&] {
                                                   flood.Drain();
                                                   after = zvmaf::Compat::GetWorkingSetSize();
                                                   peak = std::max(peak, after);
                                                   return after <= before + (size_t{32} << 20);
                                                 },
                                                 std::chrono::seconds(12));
  // For the figure printed: what is left once the collector has had a few more cycles.
  size_t settled = after;
  if (kResidentSizeTells)
    zvmaf_test::AwaitTrue(
        [&] {
          settled = std::min(settled, zvmaf::Compat::GetWorkingSetSize());
          return settled <= before + (size_t{4} << 20);
        },
        std::chrono::seconds(3));
  std::printf("flood: %zu handshakes, %zu accepted, %zu refused; %.1f MB sent to it\n", flood.concluded(),
              flood.accepted().size(), flood.refused(srt::REJ_BACKLOG),
              static_cast<double>(flood.dataBytes()) / 1e6);
  std::printf("proper caller during the flood: %.0f of %.0f bytes/s (%.0f %%) over %.1f s\n",
              received / seconds, written / seconds, 100.0 * received / written, seconds);
  std::printf("resident: before %.1f MB, peak %.1f MB, after %.1f MB, settled %.1f MB\n", MB(before),
              MB(peak), MB(after), MB(settled));
  EXPECT_GE(received, 0.8 * written) << "the proper caller's share of the stream during the flood";
  EXPECT_TRUE(shrank) << "before " << MB(before) << " MB, after " << MB(after) << " MB";
  EXPECT_TRUE(caller.connected());
  EXPECT_GT(flood.accepted().size(), 0u) << "the flood's callers were admitted, fed and dropped";
  output.Close();
}

// A flood the output accepts writes the first lines of each kind, not one a caller; a minute
// later the next line of a kind tells how many were left out.
TEST(SrtOutputFlood, TheLinesCallersCauseStayFew) {
  zvmaf_test::ManualSrtTime time;
  auto log = CapturingLogger::Create();
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  io::SrtOutput output(time.Clock());
  ASSERT_EQ(output.Open(ListenerParams(port, log)), zvmaf::STATUS_SUCCESS);
  ASSERT_TRUE(log->AwaitCount("Listening on SRT socket", 1));

  const size_t admitted = srt::UNCONFIRMED_PER_HOST;
  auto flood = [&] {
    srt_test::HandshakeFlood callers(zvmaf_test::LoopbackAddress(port));
    ASSERT_TRUE(callers.FetchCookie());
    // One at a time: the output's accept queue holds one.
    for (size_t i = 0; i < admitted; ++i) {
      const int before = Callers(output);
      callers.Conclude();
      ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
        callers.Drain();
        return Callers(output) > before;
      })) << i;
    }
    // Unconfirmed, they are all dropped after the proof time; the clock stands while the
    // output's worker takes them off its list.
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
      time.AdvanceMS(20);
      for (const int32_t socket : callers.accepted()) {
        if (srt_socket_status(socket) == SRTS_CONNECTED) return false;
      }
      return true;
    }));
    ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return output.GetState() != io::CONNECTED_STATE; }));
  };
  const char* const kinds[] = {"Accept SRT Output Connection socket", "New Output connection",
                               "to poll (on poll event)", "BROKEN on poll"};
  flood();
  for (const char* kind : kinds) EXPECT_EQ(log->Count(kind), 5u) << kind;

  time.AdvanceMS(61000);
  log->Clear();
  flood();
  const std::string note = std::to_string(admitted - 5) + " more lines like the next were left out";
  const std::vector<CapturingLogger::Line> lines = log->Lines();
  for (const char* kind : kinds) {
    bool told = false;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i + 1].message.find(kind) != std::string::npos) {
        told = lines[i].message.find(note) != std::string::npos;
        break;
      }
    }
    EXPECT_TRUE(told) << kind << "\n" << log->All();
  }
  // The worker waits in the library on the manual clock: it runs on while the output closes.
  EXPECT_TRUE(time.RunWhile([&] { output.Close(); }));
}

}  // namespace
