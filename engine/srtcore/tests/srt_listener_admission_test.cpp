// A listener on the manual clock against callers of our own that complete handshakes and
// never receive (tests/handshake_flood.h), beside a proper caller: how many it admits from a
// host and from all hosts, which ones it drops when (silent, fed and never acknowledging,
// speaking but fed nothing), and how few lines a burst of hostile datagrams writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "handshake_flood.h"
#include "log_capture.h"
#include "manual_time_source.h"
#include "srt_end_to_end.h"
#include "srtcore/admission.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_peer.h"

namespace {

using srt_test::HandshakeFlood;

class SrtListenerAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    listener_ = srt_socket();
    const bool no = false;
    ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &no, sizeof(no)));
    sockaddr_in loopback = zvmaf_test::LoopbackAddress(0);
    int length = sizeof(address_);
    ASSERT_EQ(0, srt_bind(listener_, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)));
    ASSERT_EQ(0, srt_local_address(listener_, reinterpret_cast<sockaddr*>(&address_), &length));
    // The accept queue is not what bounds the callers here.
    ASSERT_EQ(0, srt_listen(listener_, 512));
  }
  void TearDown() override {
    for (SRTSOCKET socket : opened_) srt_close_socket(socket);
    srt_close_socket(listener_);
    srt_test::StopLibraryAdvancing(time_.source());
  }

  // `count` CONCLUSIONs from `flood`, and their answers.
  void Conclude(HandshakeFlood& flood, size_t count) {
    ASSERT_TRUE(flood.bound());
    ASSERT_TRUE(flood.FetchCookie());
    const size_t before = flood.answered();
    for (size_t i = 0; i < count; ++i) {
      flood.Conclude();
      // Now and then the listener's worker catches up, so that its port drops nothing.
      flood.Drain(i % 16 == 15 ? 1 : 0);
    }
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      flood.Drain(5);
      return flood.answered() >= before + count;
    }));
  }

  // A caller of this library on the same clock, connected and accepted: {caller, accepted}.
  std::pair<SRTSOCKET, SRTSOCKET> ProperCaller() {
    const SRTSOCKET caller = srt_socket();
    opened_.push_back(caller);
    EXPECT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)))
        << srt_last_error_message();
    SRTSOCKET accepted = SRT_INVALID_SOCK;
    EXPECT_TRUE(zvmaf_test::AwaitTrue([&] {
      accepted = srt_accept(listener_, nullptr, nullptr);
      return accepted != SRT_INVALID_SOCK;
    }));
    opened_.push_back(accepted);
    const bool no = false;
    srt_set_option(caller, srt::SRTO_RCVSYN, &no, sizeof(no));
    return {caller, accepted};
  }

  // Takes whatever waits in the accept queue, so that the sockets can be written to.
  void AcceptAll() {
    for (int i = 0; i < 1000; ++i) {
      const SRTSOCKET accepted = srt_accept(listener_, nullptr, nullptr);
      if (accepted == SRT_INVALID_SOCK) return;
      opened_.push_back(accepted);
    }
  }

  static bool Connected(SRTSOCKET socket) { return srt_socket_status(socket) == SRTS_CONNECTED; }
  static int32_t AcksReceived(SRTSOCKET socket) {
    SRT_TRACEBSTATS stats{};
    return srt_bstats(socket, &stats, 0) == 0 ? stats.receivedAckPacketsTotal : -1;
  }
  static void Feed(SRTSOCKET socket) {
    const std::string message(1316, 'm');
    srt_sendmsg(socket, message.data(), static_cast<int>(message.size()), -1, 1, 0);
  }
  static void ReadAll(SRTSOCKET caller) {
    char buffer[1500];
    for (int i = 0; i < 1000 && srt_recvmsg(caller, buffer, sizeof(buffer)) > 0; ++i) {
    }
  }

  srt_test::ScopedManualTime time_;
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  sockaddr_in address_{};
  std::vector<SRTSOCKET> opened_;
};

TEST_F(SrtListenerAdmission, UnconfirmedCallersAreBoundedPerHostAndInAllUntilTheyAreDropped) {
  srt_test::QuietSrtLog quiet;
  const auto proper = ProperCaller();
  // Fed and acknowledging, the proper caller confirms: it counts against no host.
  for (int i = 0; i < 10; ++i) {
    Feed(proper.second);
    time_->AdvanceMS(20);
    ReadAll(proper.first);
  }
  ASSERT_TRUE(srt_test::AdvanceUntil(
      time_.source(), [&] { return AcksReceived(proper.second) > 0; }, 2000, 10));

  struct Flood {
    const char* host;
    size_t conclusions;
    size_t admitted;
  };
  const size_t perHost = srt::UNCONFIRMED_PER_HOST;
  const Flood floods[] = {
      {"127.0.0.1", perHost + 4, perHost},
      {"127.0.0.2", perHost, perHost},
      {"127.0.0.3", perHost, perHost},
      {"127.0.0.4", perHost + 4, srt::UNCONFIRMED_IN_ALL - 3 * perHost},
      {"127.0.0.5", 3, 0},
  };
  std::vector<int32_t> admitted;
  for (const Flood& f : floods) {
    HandshakeFlood flood(address_, f.host);
    Conclude(flood, f.conclusions);
    EXPECT_EQ(f.admitted, flood.accepted().size()) << f.host;
    EXPECT_EQ(f.conclusions - f.admitted, flood.refused(srt::REJ_BACKLOG)) << f.host;
    admitted.insert(admitted.end(), flood.accepted().begin(), flood.accepted().end());
  }
  ASSERT_EQ(srt::UNCONFIRMED_IN_ALL, admitted.size());
  for (int32_t id : admitted) EXPECT_TRUE(Connected(id)) << id;

  // None of them ever speaks: after the proof time every one is dropped, the proper caller
  // stays, and a host comes in again.
  srt_test::AdvanceUntil(
      time_.source(), [&] { return std::none_of(admitted.begin(), admitted.end(), Connected); },
      srt::PROOF_TIME_MS + 500, 20, std::chrono::milliseconds(2));
  for (int32_t id : admitted) EXPECT_FALSE(Connected(id)) << id;
  EXPECT_TRUE(Connected(proper.first));
  EXPECT_TRUE(Connected(proper.second));
  HandshakeFlood again(address_, "127.0.0.5");
  Conclude(again, 1);
  EXPECT_EQ(1u, again.accepted().size());
}

TEST_F(SrtListenerAdmission, AConnectionIsDroppedWhenItsPeerIsSilentOrNeverAcknowledgesItsData) {
  srt_test::QuietSrtLog quiet;
  const auto proper = ProperCaller();
  HandshakeFlood speaking(address_, "127.0.0.1");
  HandshakeFlood silent(address_, "127.0.0.2");
  Conclude(speaking, 2);
  Conclude(silent, 2);
  ASSERT_EQ(2u, speaking.accepted().size());
  ASSERT_EQ(2u, silent.accepted().size());
  AcceptAll();

  struct Row {
    const char* name;
    SRTSOCKET socket;
    bool fed;
    bool stays;
  };
  const Row rows[] = {
      {"a proper caller, fed", proper.second, true, true},
      {"keep-alives, fed", speaking.accepted()[0], true, false},
      {"keep-alives, fed nothing", speaking.accepted()[1], false, true},
      {"silent, fed", silent.accepted()[0], true, false},
      {"silent, fed nothing", silent.accepted()[1], false, false},
  };
  // Keep-alives every half second, a message every 20 ms to the fed ones, up to just before
  // the proof time and then past it.
  auto run = [&](int64_t fromMs, int64_t toMs) {
    for (int64_t ms = fromMs; ms < toMs; ms += 20) {
      if (ms % 500 == 0) speaking.KeepAlive();
      for (const Row& row : rows) {
        if (row.fed) Feed(row.socket);
      }
      time_->AdvanceMS(20);
      zvmaf_test::AwaitTrue([] { return false; }, std::chrono::milliseconds(2));
      ReadAll(proper.first);
      speaking.Drain();
      silent.Drain();
    }
  };
  run(0, srt::PROOF_TIME_MS - 200);
  for (const Row& row : rows) EXPECT_TRUE(Connected(row.socket)) << row.name << " before its time";
  run(srt::PROOF_TIME_MS - 200, srt::PROOF_TIME_MS + 600);
  for (const Row& row : rows) EXPECT_EQ(row.stays, Connected(row.socket)) << row.name;
  EXPECT_GT(speaking.dataBytes(), 0u) << "the fed ones were fed";
}

// The kinds of line a peer can cause by the datagram: a packet that is no handshake, a
// handshake that fails its check, a caller refused. A burst of each writes five lines, and a
// minute later the next line of each kind tells how many were left out.
TEST_F(SrtListenerAdmission, ABurstOfHostileDatagramsWritesAFewLinesOfEachKind) {
  srt_test::SrtLogCapture log;
  HandshakeFlood refused(address_, "127.0.0.1");
  Conclude(refused, srt::UNCONFIRMED_PER_HOST);
  zvmaf_test::UdpPeer hostile;
  const uint16_t port = ntohs(address_.sin_port);
  auto burst = [&](int count) {
    // A data packet of a handshake's length, and a handshake whose MSS and window are 0.
    const uint32_t dataToZero[20] = {htonl(7), 0, htonl(1000), 0};
    const uint32_t badHandshake[16] = {htonl(0x80000000u),
                                       0,
                                       htonl(1000),
                                       0,
                                       htonl(5),
                                       0,
                                       0,
                                       0,
                                       0,
                                       htonl(static_cast<uint32_t>(srt::HS_CONCLUSION))};
    for (int i = 0; i < count; ++i) {
      hostile.SendTo(port, dataToZero, sizeof(dataToZero));
      hostile.SendTo(port, badHandshake, sizeof(badHandshake));
      if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Conclude(refused, static_cast<size_t>(count));
  };
  const char* const kinds[] = {"the packet received as handshake is not a handshake message",
                               "ROGUE HS RECEIVED", "rsp(REJECT): 1005"};
  auto count = [&](const char* text) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
  };
  constexpr int kBurst = 200;
  burst(kBurst);
  // The listener's worker has taken the whole burst once the last refusal is answered.
  for (const char* kind : kinds) EXPECT_EQ(5u, count(kind)) << kind;
  EXPECT_LT(log.lines().size(), 30u);

  time_->AdvanceMS(61000);
  log.Clear();
  // The sockets admitted first were dropped meanwhile: the host fills its share again first.
  HandshakeFlood refill(address_, "127.0.0.1");
  Conclude(refill, srt::UNCONFIRMED_PER_HOST);
  burst(1);
  const std::string note = std::to_string(kBurst - 5) + " more lines like the next were left out";
  const auto lines = log.lines();
  for (const char* kind : kinds) {
    bool told = false;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i + 1].text.find(kind) != std::string::npos) {
        told = lines[i].text.find(note) != std::string::npos;
        break;
      }
    }
    EXPECT_TRUE(told) << kind;
  }
}

}  // namespace
