// The fixtures of the SRT tests on the manual clock. SrtOnManualClock: the library started
// for one test and stopped after it, the clock moved on, capture files named after the test.
// SrtRelayFixture adds a listener bound on loopback behind the UDP relay and the relay's
// capture read back by tshark; SrtRelayedConnection a caller connected through the relay with
// the C interface, sending and receiving while the clock runs.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manual_time_source.h"
#include "srt_end_to_end.h"
#include "srt_wire_capture.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"
#include "zvmaf_udp_relay.h"

namespace {

using zvmaf_test::UdpRelay;
constexpr UdpRelay::Direction kConnUp = UdpRelay::Direction::kToServer;
constexpr UdpRelay::Direction kConnDown = UdpRelay::Direction::kToClient;

using ConnPacket = srt_test::WirePacket;

// Every packet of the capture, read by one run of tshark with the relay's two ports as SRT.
std::vector<ConnPacket> ConnCapture(const std::string& path, uint16_t listenerPort, uint16_t relayPort) {
  std::vector<ConnPacket> packets = srt_test::ReadWireCapture(path, {listenerPort, relayPort}, listenerPort);
  EXPECT_FALSE(packets.empty()) << "tshark read nothing from " << path;
  return packets;
}

class SrtOnManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(srt_library_start(), 0);
    started_ = true;
  }

  // Closing waits out lingering sockets on the library's clock: the clock runs on meanwhile.
  void TearDown() override {
    if (started_) srt_test::StopLibraryAdvancing(time_.source());
  }

  // Lets the workers see the clock's new time: a real pause of a few of their poll steps.
  // Only for stretches in which nothing the test looks at is on its way: the datagrams and the
  // workers go in real time, and on a busy machine the clock would run ahead of them.
  void Advance(int64_t ms, int64_t stepMs = 1) {
    for (int64_t done = 0; done < ms; done += stepMs) {
      time_->AdvanceMS(stepMs);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  // Runs the clock on until `done` holds (srt_test::AdvanceUntil).
  bool AdvanceUntil(const std::function<bool()>& done, int64_t ms, int64_t stepMs = 1,
                    std::chrono::milliseconds settle = std::chrono::milliseconds(20)) {
    return srt_test::AdvanceUntil(time_.source(), done, ms, stepMs, settle);
  }

  // A capture file of this test in the temporary folder: `kind`, the test's name, `tag` (when
  // given) and the process id.
  static std::string CapturePath(const std::string& kind, const std::string& tag = std::string()) {
    return ::testing::TempDir() + kind + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
           (tag.empty() ? "" : "_" + tag) + "_" + std::to_string(getpid()) + ".pcap";
  }

  srt_test::ScopedManualTime time_;  // before the library's threads, and after them
  bool started_ = false;
};

class SrtRelayFixture : public SrtOnManualClock {
 protected:
  // `kind` names the capture file.
  explicit SrtRelayFixture(const char* kind) : kind_(kind) {}

  // The listener is made here; the test sets its options, then calls Listen.
  void SetUp() override {
    SrtOnManualClock::SetUp();
    if (HasFatalFailure()) return;
    listener_ = srt_socket();
    pcapPath_ = CapturePath(kind_);
  }

  void TearDown() override {
    relay_.Stop();
    if (!HasFailure()) std::remove(pcapPath_.c_str());  // kept to look at when the test failed
    SrtOnManualClock::TearDown();
  }

  // Binds and listens, then starts the relay towards the listener.
  void Listen() {
    ASSERT_TRUE(srt_test::ListenOnLoopback(listener_, listenerAddress_));
    ASSERT_TRUE(relay_.Start(listenerAddress_, 0, pcapPath_));
  }

  std::vector<ConnPacket> Capture() {
    relay_.Stop();
    return ConnCapture(pcapPath_, ntohs(listenerAddress_.sin_port), relay_.port());
  }

  UdpRelay relay_{&time_->clock()};
  SRTSOCKET listener_ = SRT_INVALID_SOCK;
  SRTSOCKET caller_ = SRT_INVALID_SOCK;
  SRTSOCKET accepted_ = SRT_INVALID_SOCK;
  sockaddr_in listenerAddress_{};
  std::string pcapPath_;
  int sent_ = 0;

 private:
  const char* kind_;
};

class SrtRelayedConnection : public SrtRelayFixture {
 protected:
  SrtRelayedConnection() : SrtRelayFixture("srt_connection") {}

  void SetUp() override {
    SrtRelayFixture::SetUp();
    if (HasFatalFailure()) return;
    ConfigureListener(listener_);
    Listen();
  }

  int64_t ReceivedPackets(SRTSOCKET socket) {
    SRT_TRACEBSTATS stats{};
    return srt_bstats(socket, &stats, 0) == 0 ? stats.receivedPacketsTotal : -1;
  }

  // Options of the listener, set before it binds.
  virtual void ConfigureListener(SRTSOCKET /*listener*/) {}

  // A caller connected through the relay and the listener's socket for it. The exchange goes
  // in real time; the clock moves only when every request has had its answer (or lost it) and
  // the caller still waits, which is when it repeats its request 250 ms later. `configure` sets
  // the caller's options; a caller not `expected` to connect is only waited for.
  void Connect(const std::function<void(SRTSOCKET)>& configure = {}, bool expected = true) {
    caller_ = srt_socket();
    if (configure) configure(caller_);
    const bool off = false;
    ASSERT_EQ(0, srt_set_option(caller_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    const sockaddr_in relay = relay_.clientSideAddress();
    ASSERT_EQ(0, srt_connect(caller_, reinterpret_cast<const sockaddr*>(&relay), sizeof(relay)));
    auto connecting = [this] { return srt_socket_status(caller_) == SRTS_CONNECTING; };
    auto answered = [this] {
      const UdpRelay::Counts up = relay_.counts(kConnUp);
      const UdpRelay::Counts down = relay_.counts(kConnDown);
      return up.received > 0 && down.dropped + down.forwarded >= up.received;
    };
    // Within the caller's 3 s time-out.
    for (int64_t ms = 0; ms < 2000 && connecting(); ms += 10) {
      zvmaf_test::AwaitTrue([&] { return !connecting() || answered(); }, std::chrono::seconds(5));
      if (zvmaf_test::AwaitTrue([&] { return !connecting(); }, std::chrono::milliseconds(5))) break;
      time_->AdvanceMS(10);
    }
    if (!expected) return;
    ASSERT_EQ(SRTS_CONNECTED, srt_socket_status(caller_))
        << "reason " << srt_get_reject_reason(caller_) << ", relay up " << relay_.counts(kConnUp).received
        << " (foreign " << relay_.counts(kConnUp).foreign << "), down " << relay_.counts(kConnDown).received;
    ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
    // The listener answers just before it queues the new socket.
    zvmaf_test::AwaitTrue([this] {
      return (accepted_ = srt_accept(listener_, nullptr, nullptr)) != SRT_INVALID_SOCK;
    }, std::chrono::seconds(5));
    ASSERT_NE(SRT_INVALID_SOCK, accepted_) << srt_last_error_message();
    ASSERT_EQ(0, srt_set_option(accepted_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  }

  // Sends `count` 1316-byte messages from `from` (the caller unless given) and waits until
  // the relay has carried them.
  void SendMessages(int count, SRTSOCKET from = SRT_INVALID_SOCK) {
    if (from == SRT_INVALID_SOCK) from = caller_;
    const UdpRelay::Direction direction = from == caller_ ? kConnUp : kConnDown;
    const uint64_t before = relay_.counts(direction).received;
    for (int i = 0; i < count; ++i) {
      std::vector<char> message(1316, static_cast<char>('a' + (sent_++ % 26)));
      ASSERT_EQ(1316, srt_sendmsg(from, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
    }
    // The sender paces on the library's clock.
    ASSERT_TRUE(AdvanceUntil([&] { return relay_.counts(direction).received >= before + count; }, 1000));
  }

  // The messages the listener's socket delivers while the clock runs on by `ms`, and, when
  // fewer than `enough` came in that time, after it: the delivery thread may not have run yet.
  std::vector<std::string> ReceiveFor(int64_t ms, size_t enough = SIZE_MAX) {
    std::vector<std::string> messages;
    auto read = [&] {
      char buffer[1500];
      int got;
      while ((got = srt_recvmsg(accepted_, buffer, sizeof(buffer))) > 0) messages.emplace_back(buffer, got);
      return messages.size() >= enough;
    };
    for (int64_t done = 0; done < ms && !read(); done += 5) Advance(5);
    if (enough != SIZE_MAX) zvmaf_test::AwaitTrue(read, std::chrono::seconds(5));
    return messages;
  }
};

inline std::vector<const ConnPacket*> ConnSelect(const std::vector<ConnPacket>& packets, bool up, int type) {
  std::vector<const ConnPacket*> chosen;
  for (const ConnPacket& p : packets) {
    if (p.up == up && p.ControlType() == type) chosen.push_back(&p);
  }
  return chosen;
}

// The inductions (or the conclusions) among handshakes, in their order. The clock runs on in
// steps while the exchange travels in real time, so a request may be overtaken by its 250 ms
// repeat: tests look at the first of each kind.
inline std::vector<const ConnPacket*> ConnOfKind(const std::vector<const ConnPacket*>& handshakes, bool induction) {
  std::vector<const ConnPacket*> kind;
  for (const ConnPacket* p : handshakes) {
    if ((p->Show("srt.hs.reqtype") == "1") == induction) kind.push_back(p);
  }
  return kind;
}

}  // namespace
