// Callers and listeners of this library over loopback through the C interface: the attempts
// that end before a connection is agreed, on the manual clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "manual_time_source.h"
#include "srtcore/handshake.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_peer.h"

namespace {

using zvmaf_test::LoopbackAddress;

class SrtConnectAttempt : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(srt_library_start(), 0); }
  void TearDown() override { srt_library_stop(); }

  // A listener on 127.0.0.1 and a free port; its address in `address`.
  SRTSOCKET Listen(sockaddr_in& address, const std::string& passphrase = "") {
    const SRTSOCKET listener = srt_socket();
    EXPECT_NE(SRT_INVALID_SOCK, listener);
    if (!passphrase.empty()) {
      EXPECT_EQ(0, srt_set_option(listener, srt::SRTO_PASSPHRASE, passphrase.data(),
                                  static_cast<int>(passphrase.size())));
    }
    address = LoopbackAddress(0);
    EXPECT_EQ(0, srt_bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    int length = sizeof(address);
    EXPECT_EQ(0, srt_local_address(listener, reinterpret_cast<sockaddr*>(&address), &length));
    EXPECT_EQ(0, srt_listen(listener, 1));
    return listener;
  }

  struct Outcome {
    int result = 0;
    int error = 0;
    int reason = 0;
  };

  // A blocking connect on its own thread. An answer comes in real time, so the clock stands
  // still for a while first; then it moves in 100 ms steps (at most 20 s of it), each after a
  // pause in which a late answer still counts before the attempt's time-out.
  Outcome Connect(SRTSOCKET caller, const sockaddr_in& target) {
    Outcome outcome;
    std::atomic<bool> done{false};
    std::thread connecting([&] {
      outcome.result = srt_connect(caller, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
      outcome.error = srt_last_error_code(nullptr);
      outcome.reason = srt_get_reject_reason(caller);
      done = true;
    });
    auto finished = [&done] { return done.load(); };
    zvmaf_test::AwaitTrue(finished, std::chrono::seconds(1));
    for (int step = 0; step < 200 && !done; ++step) {
      if (!zvmaf_test::AwaitTrue(finished, std::chrono::milliseconds(10))) time_->AdvanceMS(100);
    }
    connecting.join();
    return outcome;
  }

  srt_test::ScopedManualTime time_;
};

TEST_F(SrtConnectAttempt, SilentPortTimesOut) {
  // A UDP socket that never answers.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address = LoopbackAddress(0);
  ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));

  const SRTSOCKET caller = srt_socket();
  const Outcome outcome = Connect(caller, address);
  EXPECT_EQ(-1, outcome.result);
  EXPECT_EQ(1001, outcome.error);
  EXPECT_EQ(16, outcome.reason);
  EXPECT_EQ(0, srt_close_socket(caller));
  ::close(silent);
}

TEST_F(SrtConnectAttempt, NonBlockingAttemptRepeatsItsRequestUntilTheDeadline) {
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address = LoopbackAddress(0);
  ASSERT_EQ(0, ::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));

  const SRTSOCKET caller = srt_socket();
  const bool blocking = false;
  ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_RCVSYN, &blocking, 1));
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  EXPECT_EQ(SRTS_CONNECTING, srt_socket_status(caller));

  // Each request the silent peer gets, by its time stamp (µs of the caller's clock): the
  // time it was sent, however late the peer reads it.
  std::vector<int64_t> sentUs;
  auto drain = [&] {
    uint8_t datagram[2048];
    ssize_t got;
    while ((got = ::recv(silent, datagram, sizeof(datagram), MSG_DONTWAIT)) >= 16) {
      sentUs.push_back((int64_t{datagram[8]} << 24) | (datagram[9] << 16) | (datagram[10] << 8) | datagram[11]);
    }
  };
  for (int64_t now = 0; now <= 3500 && srt_socket_status(caller) == SRTS_CONNECTING; now += 50) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    drain();
    time_->AdvanceMS(50);
  }
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return srt_socket_status(caller) == SRTS_BROKEN; }));
  EXPECT_EQ(srt::REJ_TIMEOUT, srt_get_reject_reason(caller));
  drain();
  // A request at the start, then one every 250 ms or a little more: about a dozen in 3 s.
  EXPECT_GE(sentUs.size(), 8u);
  EXPECT_LE(sentUs.size(), 13u);
  for (size_t i = 1; i < sentUs.size(); ++i) {
    EXPECT_GE(sentUs[i] - sentUs[i - 1], 250000) << "request " << i;
  }
  EXPECT_EQ(0, srt_close_socket(caller));
  ::close(silent);
}

TEST_F(SrtConnectAttempt, EncryptionIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    const char* listenerPassphrase;
    const char* callerPassphrase;
  };
  const Case cases[] = {
      {"listener with a passphrase", "listener secret", ""},
      {"caller with a passphrase", "", "caller secret1"},
  };
  for (const Case& c : cases) {
    sockaddr_in address;
    const SRTSOCKET listener = Listen(address, c.listenerPassphrase);
    const SRTSOCKET caller = srt_socket();
    const std::string passphrase = c.callerPassphrase;
    if (!passphrase.empty()) {
      ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_PASSPHRASE, passphrase.data(),
                                  static_cast<int>(passphrase.size())));
    }
    const Outcome outcome = Connect(caller, address);
    EXPECT_EQ(-1, outcome.result) << c.name;
    EXPECT_EQ(1002, outcome.error) << c.name;
    EXPECT_EQ(srt::REJ_UNSECURE, outcome.reason) << c.name;
    EXPECT_EQ(0, srt_close_socket(caller));
    EXPECT_EQ(0, srt_close_socket(listener));
  }
}

}  // namespace
