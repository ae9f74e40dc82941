// What keeps packets without encryption out of a receiver with a secret, and a feedback record
// that stops librist's reading out of an endpoint without one: the filters on a real UDP socket
// (both address families), the lines of librist's that name its socket, and the rule of when the
// packets kept out are named, on given counts and times.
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

// Feedback records as librist walks them, each 4 bytes of header (its length field the last
// two) and the length field's count of 4 bytes more.
std::string Record(uint16_t lengthField, uint8_t type = 0xC9) {
  std::string record = {'\x81', static_cast<char>(type), static_cast<char>(lengthField >> 8),
                        static_cast<char>(lengthField & 0xFF)};
  if (lengthField < 0x100) record.resize(4 + 4 * lengthField, '\x5A');
  return record;
}
// A main-profile packet without a secret: the GRE header with `bits` (and the fields they
// announce, each `field`), the reduced header's ports, then `payload`.
std::string Gre(const std::string& payload, uint8_t bits = 0x00, uint16_t protocol = 0x88B6,
                const std::string& field = "\x11\x22\x33\x44") {
  std::string packet = {static_cast<char>(bits), '\x08', static_cast<char>(protocol >> 8),
                        static_cast<char>(protocol & 0xFF)};
  // librist reads a key field only beside a sequence number.
  for (const uint8_t announced : {0x80, 0x10, 0x30}) {
    if ((bits & announced) == announced) packet += field;
  }
  return packet + std::string("\x07\xb3\x07\xb1", 4) + payload;
}

// The filter of an endpoint without a secret (and of a sender with one, beside the encrypted
// packets it lets through), on a real UDP socket: it keeps out a packet whose
// feedback records librist would go round for ever (a record whose size counts as 0 in 16 bits)
// wherever the record stands, one whose last record header is cut short and one of more records
// than any peer sends, and lets through the stream's packets whatever their sequence number, a
// peer's feedback, other packets and a record that runs past the packet (librist refuses it).
// The rule in code gives the same verdicts; what is kept out is counted.
TEST(PlainPacketFilter, KeepsOutFeedbackRecordsThatHoldTheReader) {
  using internals::RecordFraming;
  struct Datagram {
    const char* what;
    RecordFraming framing;
    std::string bytes;
    bool through;
  };
  const std::string report = Record(6, 0xC8) + Record(2, 0xCA);  // a sender report, a description
  std::string many;
  for (int i = 0; i < internals::kMostFeedbackRecords; ++i) many += Record(0);
  const std::string streamPacket(
      "\x80\x21\x3f\xff"
      "\x00\x00\x00\x01"
      "\x12\x34\x56\x78"
      "\x47\x1f\xff\x10",
      16);
  const std::vector<Datagram> datagrams = {
      {"a peer's feedback", RecordFraming::kGre, Gre(report), true},
      {"the loop record first", RecordFraming::kGre, Gre(Record(0xFFFF) + report), false},
      {"the loop record last", RecordFraming::kGre, Gre(report + Record(0xFFFF, 0xEA)), false},
      {"0x3FFF counts as 0 too", RecordFraming::kGre, Gre(Record(0x3FFF)), false},
      {"0x7FFF", RecordFraming::kGre, Gre(report + Record(0x7FFF)), false},
      {"0xBFFF", RecordFraming::kGre, Gre(Record(0xBFFF)), false},
      {"0x1FFF runs past the packet", RecordFraming::kGre, Gre(report + Record(0x1FFF)), true},
      {"a record running past the packet", RecordFraming::kGre, Gre(Record(7) + Record(0xFFFF)).substr(0, 30),
       true},
      {"a record header cut short", RecordFraming::kGre, Gre(report + "\x81\xc9\xff"), false},
      {"a record header of one byte", RecordFraming::kGre, Gre(report + "\x81"), false},
      {"no record", RecordFraming::kGre, Gre(""), true},
      {"the stream's packet", RecordFraming::kGre, Gre(streamPacket), true},
      {"the stream's packet with the marker", RecordFraming::kGre, Gre("\x80\xa1\xff\xff" + report), true},
      {"the loop record after a checksum, key and sequence", RecordFraming::kGre, Gre(Record(0xFFFF), 0xB0),
       false},
      {"the key bit alone announces no field", RecordFraming::kGre, Gre(Record(0xFFFF), 0x20), false},
      {"the sequence bit alone announces one", RecordFraming::kGre,
       Gre(Record(1), 0x10, 0x88B6, "\x81\xc9\xff\xff"), true},
      {"those fields are no records", RecordFraming::kGre, Gre(Record(1), 0xB0, 0x88B6, "\x81\xc9\xff\xff"),
       true},
      {"as many records as a peer may send", RecordFraming::kGre, Gre(many), true},
      {"one more", RecordFraming::kGre, Gre(many + Record(0)), false},
      {"a keepalive", RecordFraming::kGre, Gre(Record(0xFFFF), 0x00, 0x88B5), true},
      {"a GRE header longer than the packet", RecordFraming::kGre, Gre("", 0xB0).substr(0, 10), true},
      {"a GRE header cut short", RecordFraming::kGre, std::string("\x00\x08\x88", 3), true},
      {"nothing", RecordFraming::kGre, std::string(), true},
      {"simple profile: a peer's feedback", RecordFraming::kRtp, report, true},
      {"simple profile: the loop record", RecordFraming::kRtp, report + Record(0xFFFF), false},
      {"simple profile: the stream's packet", RecordFraming::kRtp, streamPacket, true},
      {"simple profile: a header cut short", RecordFraming::kRtp, std::string("\x81\xc9\xff", 3), false},
      {"simple profile: nothing", RecordFraming::kRtp, std::string(), true},
      {"with a secret: an encrypted packet", RecordFraming::kGreBesideEncrypted,
       Gre(Record(0xFFFF), 0x30, 0x88B6, "\x01\x02\x03\x04"), true},
      {"with a secret: the loop record with the key bit alone", RecordFraming::kGreBesideEncrypted,
       Gre(Record(0xFFFF), 0x20), false},
      {"with a secret: a peer's feedback in the clear", RecordFraming::kGreBesideEncrypted, Gre(report),
       true},
      {"with a secret: the loop record in the clear", RecordFraming::kGreBesideEncrypted, Gre(Record(0xFFFF)),
       false},
      {"with a secret: a nonce of 0 is read in the clear", RecordFraming::kGreBesideEncrypted,
       Gre(Record(0xFFFF), 0x30, 0x88B6, std::string(4, '\0')), false},
      {"with a secret: feedback with a nonce of 0", RecordFraming::kGreBesideEncrypted,
       Gre(report, 0x30, 0x88B6, std::string(4, '\0')), true},
      {"with a secret: too short for its nonce", RecordFraming::kGreBesideEncrypted,
       std::string("\x30\x08\x88\xb6\x00", 5), false},
      {"with a secret: nothing", RecordFraming::kGreBesideEncrypted, std::string(), false},
  };
  for (const RecordFraming framing :
       {RecordFraming::kGre, RecordFraming::kRtp, RecordFraming::kGreBesideEncrypted}) {
    for (const int family : {AF_INET, AF_INET6}) {
      SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
      LoopbackSocket receiver(family);
      LoopbackSocket peer(family);
      ASSERT_TRUE(internals::KeepOutLoopRecords(receiver.fd, framing));
      std::vector<std::string> expected;
      int64_t kept = 0;
      for (const Datagram& d : datagrams) {
        if (d.framing != framing) continue;
        const auto* bytes = reinterpret_cast<const uint8_t*>(d.bytes.data());
        EXPECT_EQ(internals::RecordsHoldTheReader(bytes, d.bytes.size(), framing), !d.through) << d.what;
        ASSERT_EQ(::sendto(peer.fd, d.bytes.data(), d.bytes.size(), 0,
                           reinterpret_cast<sockaddr*>(&receiver.address), receiver.length),
                  static_cast<ssize_t>(d.bytes.size()));
        if (d.through) expected.push_back(d.what);
        kept += d.through ? 0 : 1;
      }
      std::vector<std::string> received;
      char buffer[1024];
      for (ssize_t got; (got = ::recv(receiver.fd, buffer, sizeof(buffer), 0)) >= 0;) {
        const std::string bytes(buffer, static_cast<size_t>(got));
        std::string what = "(not sent)";
        for (const Datagram& d : datagrams) {
          if (d.framing == framing && d.bytes == bytes) what = d.what;
        }
        received.push_back(what);
      }
      EXPECT_EQ(received, expected);
      EXPECT_EQ(internals::DroppedPackets(receiver.fd), kept);
    }
  }
  EXPECT_FALSE(internals::KeepOutLoopRecords(-1, RecordFraming::kGre));
  EXPECT_FALSE(internals::RecordsHoldTheReader(nullptr, 0, RecordFraming::kRtp));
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
