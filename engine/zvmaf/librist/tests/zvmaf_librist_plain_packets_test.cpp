// What keeps packets without encryption out of a receiver with a secret: the filter on a real
// UDP socket (both address families), the lines of librist's that name its socket, and the rule
// of when the packets kept out are named, on given counts and times.
#include "zvmaf/librist/zvmaf_librist_plain_packets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

namespace internals = zvmaf::librist::internals;

// A bound UDP socket of `family` on loopback and its address; closed at the end.
struct LoopbackSocket {
  explicit LoopbackSocket(int family, int type = SOCK_DGRAM) : fd(::socket(family, type, 0)) {
    timeval timeout{0, 100000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (family == AF_INET) {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(v4);
    } else {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_loopback;
      length = sizeof(v6);
    }
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  }
  ~LoopbackSocket() { ::close(fd); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int fd;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Datagrams as peers send them, the first bytes of their GRE header: librist's main profile
// with a key (128 and 256 bits: the key bit with the sequence bit and a nonce that is not 0,
// after a checksum where the header has one), without one, as librist would read in the clear
// with the key bit set (the key bit alone, a nonce of 0), and too short to tell. Only the
// encrypted come through; the others are counted.
TEST(PlainPacketFilter, KeepsOutWhatIsNotEncryptedAndCountsIt) {
  struct Datagram {
    std::string bytes;
    bool through;
  };
  const std::vector<Datagram> datagrams = {
      {std::string("\x30\x08\x88\xb6" "\x01\x02\x03\x04" "data", 12), true},
      {std::string("\x00\x00\x88\xb6" "data", 8), false},
      {std::string("\x30\x48\x88\xb6" "\x00\x00\x00\x01" "data", 12), true},
      {std::string("\x00\x00\x08\x00", 4), false},
      {std::string("\x30\x08\x08\x00" "\x80\x00\x00\x00", 8), true},
      {std::string("\x80\x21\x00\x01" "rtp", 7), false},
      {std::string("\x20\x08\x88\xb6" "\x01\x02\x03\x04" "data", 12), false},
      {std::string("\x30\x08\x88\xb6" "\x00\x00\x00\x00" "\x00\x00\x00\x01", 12), false},
      {std::string("\xb0\x08\x88\xb6" "\x00\x00\x00\x00" "\x01\x02\x03\x04", 12), true},
      {std::string("\xb0\x08\x88\xb6" "\x01\x02\x03\x04" "\x00\x00\x00\x00", 12), false},
      {std::string("\x30\x08\x88\xb6", 4), false},
      {std::string(1, '\x30'), false},
      {std::string(), false},
  };
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    LoopbackSocket receiver(family);
    LoopbackSocket peer(family);
    EXPECT_EQ(internals::DroppedPackets(receiver.fd), -1) << "no filter yet";
    ASSERT_TRUE(internals::KeepOutPlainPackets(receiver.fd));
    std::vector<std::string> expected;
    int64_t kept = 0;
    for (const Datagram& d : datagrams) {
      ASSERT_EQ(::sendto(peer.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&receiver.address),
                         receiver.length),
                static_cast<ssize_t>(d.bytes.size()));
      if (d.through) expected.push_back(d.bytes);
      kept += d.through ? 0 : 1;
    }
    std::vector<std::string> received;
    char buffer[64];
    for (ssize_t got; (got = ::recv(receiver.fd, buffer, sizeof(buffer), 0)) >= 0;) received.emplace_back(buffer, got);
    EXPECT_EQ(received, expected);
    EXPECT_EQ(internals::DroppedPackets(receiver.fd), kept);
  }
  LoopbackSocket stream(AF_INET, SOCK_STREAM);
  EXPECT_FALSE(internals::KeepOutPlainPackets(stream.fd)) << "a UDP socket only";
  EXPECT_FALSE(internals::KeepOutPlainPackets(-1));
  EXPECT_EQ(internals::DroppedPackets(-1), -1);
}

TEST(PlainPacketFilter, TheSocketIsTheOneLibristsLineNames) {
  struct Case {
    const char* line;
    int socket;
  };
  const Case cases[] = {
      {"Starting in URL listening mode (socket# 7)\n", 7},
      {"Starting in URL connect mode (12)\n", 12},
      {"Starting in URL listening mode (socket# 0)", 0},
      {"Starting in URL connect mode ()\n", -1},
      {"Starting in URL connect mode (7\n", -1},
      {"Starting in URL connect mode (7x)\n", -1},
      {"Starting in URL connect mode (99999999999)\n", -1},
      {"Starting in URL listening mode (3)\n", -1},
      {"Configured the starting socket receive buffer size to 2097152 Bytes.\n", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(internals::SocketOfLine(c.line), c.socket) << c.line;
  EXPECT_EQ(internals::SocketOfLine(nullptr), -1);
}

// Looks at given times: the socket's drop count and the blocks read so far; the report is due
// at the looks marked.
TEST(PlainPackets, ARunOfDropsWithNothingReadIsNamedAndThenOnlyEveryTenSeconds) {
  struct Look {
    int64_t atMS;
    int64_t dropped;
    uint64_t read;
    bool due;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"a sender without the secret", {{0, 3, 0, false}, {100, 8, 0, true}, {200, 30, 0, false}, {10200, 60, 0, true}}},
      {"eight at once", {{0, 0, 0, false}, {100, 8, 0, true}}},
      {"a full buffer while blocks are read", {{0, 20, 5, false}, {100, 40, 9, false}, {200, 60, 12, false}}},
      {"reads between drops start the count again",
       {{0, 5, 0, false}, {100, 6, 1, false}, {200, 12, 1, false}, {300, 14, 1, true}}},
      {"no drops", {{0, 0, 0, false}, {5000, 0, 0, false}}},
      {"a count that starts again (a new socket)", {{0, 50, 0, true}, {100, 2, 0, false}, {200, 5, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    internals::PlainPackets rule;
    for (const Look& look : c.looks) {
      EXPECT_EQ(rule.Look(look.atMS, look.dropped, look.read), look.due) << "at " << look.atMS << " ms";
    }
  }
}

}  // namespace

namespace {

// Looks at given times at the head of a socket's queue: whether a datagram waits and its
// arrival stamp; the reader is told stopped at the look marked, once.
TEST(StalledReading, TheSameDatagramWaitingForSecondsIsToldOnce) {
  struct Look {
    int64_t atMS;
    bool waiting;
    int64_t stampNS;
    bool told;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  constexpr int64_t kStalled = internals::StalledReading::kStalledMS;
  const Case cases[] = {
      {"a reader that stopped",
       {{0, true, 7, false}, {kStalled - 100, true, 7, false}, {kStalled, true, 7, true}, {kStalled + 5000, true, 7, false}}},
      {"a reader that reads: the head changes", {{0, true, 7, false}, {2000, true, 8, false}, {4000, true, 9, false},
                                                  {6000, true, 10, false}}},
      {"an empty queue between", {{0, true, 7, false}, {2000, false, 0, false}, {2100, true, 7, false},
                                  {2100 + kStalled - 1, true, 7, false}, {2100 + kStalled, true, 7, true}}},
      {"nothing waits", {{0, false, 0, false}, {10000, false, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    internals::StalledReading rule;
    for (const Look& look : c.looks) {
      EXPECT_EQ(rule.Look(look.atMS, look.waiting, look.stampNS), look.told) << "at " << look.atMS << " ms";
    }
  }
}

// The head's stamp on a real socket: none before the socket stamps arrivals or with an empty
// queue; the first datagram's, left in the queue, until it is read. (Stamps tell datagrams
// apart, not their order: the system may stamp the first that come after the ask as they are
// read.)
TEST(StalledReading, TheHeadsStampIsTheFirstDatagramsUntilItIsRead) {
  LoopbackSocket receiver(AF_INET);
  LoopbackSocket peer(AF_INET);
  int64_t stamp = 0;
  EXPECT_FALSE(internals::HeadDatagramStamp(receiver.fd, stamp)) << "no stamps asked for";
  ASSERT_TRUE(internals::StampArrivals(receiver.fd));
  EXPECT_FALSE(internals::HeadDatagramStamp(receiver.fd, stamp)) << "nothing waits";
  const auto send = [&](const char* text) {
    ASSERT_GT(::sendto(peer.fd, text, 1, 0, reinterpret_cast<sockaddr*>(&receiver.address), receiver.length), 0);
  };
  send("a");
  ::usleep(2000);
  send("b");
  ::usleep(2000);
  int64_t first = 0;
  ASSERT_TRUE(internals::HeadDatagramStamp(receiver.fd, first));
  ASSERT_TRUE(internals::HeadDatagramStamp(receiver.fd, stamp));
  EXPECT_EQ(stamp, first) << "the peek left the datagram";
  char byte = 0;
  ASSERT_EQ(::recv(receiver.fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'a');
  ASSERT_TRUE(internals::HeadDatagramStamp(receiver.fd, stamp));
  EXPECT_NE(stamp, first) << "the next datagram's";
  EXPECT_FALSE(internals::HeadDatagramStamp(-1, stamp));
}

}  // namespace
