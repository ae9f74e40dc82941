// The control packets an engine puts on a real UDP socket, read by a plain socket on loopback
// as its peer: ACK and keep-alive by their periods on the manual clock, the ACKACK, the loss
// report's words, the drop request and the shutdown, byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "control_fixture.h"
#include "manual_time_source.h"
#include "srtcore/channel.h"
#include "srtcore/core.h"
#include "srtcore/queue.h"
#include "srtcore/sync.h"

namespace {

using srt::ControlTestAccess;
using srt_control_test::ControlPacket;

constexpr int32_t kWirePeer = ControlTestAccess::kPeerIsn;
constexpr int32_t kWireOwn = ControlTestAccess::kOwnIsn;
constexpr int32_t kWirePeerId = 0x2345;

// One datagram as host-order words: the header's four, then the body's.
struct Datagram {
  size_t bytes = 0;
  std::vector<uint32_t> words;

  int type() const { return static_cast<int>((words[0] >> 16) & 0x7FFF); }
};

class ControlWireTest : public ::testing::Test {
 protected:
  ControlWireTest() {
    channel.open(srt::SocketAddress::FromIPv4(INADDR_LOOPBACK, 0));
    queue.init(&channel, &timer);

    peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(peer, reinterpret_cast<sockaddr*>(&address), &length);

    ControlTestAccess::Connect(engine);
    ControlTestAccess::SetTsbpd(engine, false);
    ControlTestAccess::SetPeerAddress(engine, srt::SocketAddress(reinterpret_cast<sockaddr*>(&address), length));
    engine.setQueues(&queue, nullptr);
  }
  ~ControlWireTest() override {
    // A report or an ACK may have put the engine in the send schedule.
    queue.schedule()->remove(&engine);
    engine.setQueues(nullptr, nullptr);
    ::close(peer);
  }

  // The next datagram the peer gets; bytes 0 when none came within a second (a loopback
  // datagram is there long before).
  Datagram next() {
    Datagram d;
    pollfd p{peer, POLLIN, 0};
    if (::poll(&p, 1, 1000) != 1) return d;
    uint8_t buffer[1500];
    const ssize_t n = ::recv(peer, buffer, sizeof(buffer), 0);
    if (n <= 0) return d;
    d.bytes = static_cast<size_t>(n);
    for (size_t i = 0; i + 4 <= d.bytes; i += 4) {
      uint32_t word;
      std::memcpy(&word, buffer + i, 4);
      d.words.push_back(ntohl(word));
    }
    return d;
  }
  // Nothing waiting now.
  bool quiet() {
    pollfd p{peer, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  srt_test::ScopedManualTime time;
  srt::CChannel channel;
  srt::SleepTimer timer;
  srt::SendQueue queue;
  int peer = -1;
  srt::CUDT engine{nullptr};
};

TEST_F(ControlWireTest, AckEachIntervalOfDataAndKeepaliveAfterOneIdleSecond) {
  int32_t received = kWirePeer;
  for (uint32_t number = 1; number <= 3; ++number) {
    received += 10;
    ControlTestAccess::ReceivedThrough(engine, received - 1);
    time->AdvanceMS(5);
    engine.runPeriodicChecks();
    ASSERT_TRUE(quiet()) << "an ACK before the interval ended";
    time->AdvanceMS(6);
    engine.runPeriodicChecks();
    const Datagram ack = next();
    ASSERT_EQ(44u, ack.bytes);
    EXPECT_EQ(0x80020000u, ack.words[0]);
    EXPECT_EQ(number, ack.words[1]);
    EXPECT_EQ(static_cast<uint32_t>(kWirePeerId), ack.words[3]);
    EXPECT_EQ(static_cast<uint32_t>(received), ack.words[4]);

    // The peer's ACKACK confirms it.
    time->AdvanceMS(1);
    ControlPacket ackack(srt::UMSG_ACKACK, static_cast<int32_t>(number), {});
    engine.dispatchControlPacket(ackack.packet);
  }

  // Idle: nothing until a second after the last packet went, then a keep-alive at the first
  // check after that second, and so on.
  srt::TimePoint lastSent = time->Now() - srt::Clock::FromMilliseconds(1);
  for (int keepalives = 0; keepalives < 2;) {
    time->AdvanceMS(10);
    // The peer keeps talking, so the connection stays.
    ControlPacket peerKeepalive(srt::UMSG_KEEPALIVE, 0, {});
    engine.dispatchControlPacket(peerKeepalive.packet);
    engine.runPeriodicChecks();
    const srt::Duration idle = time->Now() - lastSent;
    if (idle <= srt::Clock::FromMilliseconds(1000)) {
      ASSERT_TRUE(quiet()) << "something sent while idle";
      continue;
    }
    const Datagram keepalive = next();
    ASSERT_EQ(20u, keepalive.bytes);
    EXPECT_EQ(0x80010000u, keepalive.words[0]);
    EXPECT_EQ(static_cast<uint32_t>(kWirePeerId), keepalive.words[3]);
    EXPECT_LE(idle, srt::Clock::FromMilliseconds(1010));
    lastSent = time->Now();
    ++keepalives;
  }
  EXPECT_TRUE(quiet());
}

TEST_F(ControlWireTest, FullAckIsMetByAnAckAck) {
  ControlTestAccess::SentThrough(engine, kWireOwn + 20);
  ControlPacket ack(srt::UMSG_ACK, 9, {kWireOwn, 20000, 5000, 4000, 100, 200, 300});
  engine.dispatchControlPacket(ack.packet);
  const Datagram ackack = next();
  ASSERT_EQ(20u, ackack.bytes);
  EXPECT_EQ(0x80060000u, ackack.words[0]);
  EXPECT_EQ(9u, ackack.words[1]);

  // Within 10 ms only a repeated number is confirmed again.
  time->AdvanceMS(2);
  ControlPacket other(srt::UMSG_ACK, 10, {kWireOwn, 20000, 5000, 4000});
  engine.dispatchControlPacket(other.packet);
  ASSERT_TRUE(quiet());
  engine.dispatchControlPacket(ack.packet);
  EXPECT_EQ(9u, next().words.at(1));
}

TEST_F(ControlWireTest, LossReportWords) {
  engine.reportLossRanges({{5, 5}, {7, 9}, {0x7FFFFFFE, 0x7FFFFFFF}, {12, 12}});
  const Datagram report = next();
  ASSERT_EQ(16u + 24u, report.bytes);
  EXPECT_EQ(0x80030000u, report.words[0]);
  EXPECT_EQ((std::vector<uint32_t>{5, 0x80000007u, 9, 0xFFFFFFFEu, 0x7FFFFFFFu, 12}),
            std::vector<uint32_t>(report.words.begin() + 4, report.words.end()));
}

TEST_F(ControlWireTest, OldLossesAreAnsweredWithADropRequest) {
  ControlTestAccess::SentThrough(engine, kWireOwn + 99);
  ControlTestAccess::SetLastAckReceived(engine, kWireOwn + 50);
  const int32_t rangeStart = static_cast<int32_t>(static_cast<uint32_t>(kWireOwn + 47) | 0x80000000u);
  ControlPacket report(srt::UMSG_LOSSREPORT, 0, {rangeStart, kWireOwn + 52});
  engine.dispatchControlPacket(report.packet);
  const Datagram drop = next();
  ASSERT_EQ(24u, drop.bytes);
  EXPECT_EQ(0x80070000u, drop.words[0]);
  EXPECT_EQ(0u, drop.words[1]);
  EXPECT_EQ(static_cast<uint32_t>(kWireOwn + 47), drop.words[4]);
  EXPECT_EQ(static_cast<uint32_t>(kWireOwn + 49), drop.words[5]);
  EXPECT_EQ(3, engine.sndLossLength());
}

TEST_F(ControlWireTest, ShutdownOnlyToAKnownPeer) {
  engine.sendCtrl(srt::UMSG_SHUTDOWN);
  const Datagram shutdown = next();
  ASSERT_EQ(20u, shutdown.bytes);
  EXPECT_EQ(0x80050000u, shutdown.words[0]);

  ControlTestAccess::SetPeerId(engine, 0);
  engine.sendCtrl(srt::UMSG_SHUTDOWN);
  EXPECT_TRUE(quiet());
}

TEST_F(ControlWireTest, HandshakeGoesWithTheRecordsLength) {
  std::vector<char> record(1456, 0x11);
  for (int length : {48, 64, 80}) {
    engine.sendCtrl(srt::UMSG_HANDSHAKE, nullptr, record.data(), length);
    const Datagram handshake = next();
    EXPECT_EQ(16u + static_cast<size_t>(length), handshake.bytes) << length;
    EXPECT_EQ(0x80000000u, handshake.words.at(0));
  }
}

}  // namespace
