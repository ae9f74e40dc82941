/*
 * Checks a UDP channel over real loopback sockets: what it accepts from the network, how it
 * converts byte order, and which socket options and errors it shows. The other end is either a
 * plain UDP socket, which sees the raw bytes, or a second channel. Addresses are bound with port 0
 * and read back, so test runs do not fight over ports. The last test writes datagrams sent by the
 * channel into a capture file and lets tshark decode them, as a check that does not depend on this
 * library's own parsing.
 */
#include "srtcore/channel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "srtcore/common.h"
#include "srtcore/handshake.h"
#include "srtcore/loss_lists.h"
#include "srtcore/packet.h"
#include "srtcore/unit_queue.h"
#include "zvmaf_command.h"
#include "zvmaf_pcap_writer.h"
#include "zvmaf_tshark.h"
#include "zvmaf_udp_peer.h"

namespace {

// Port 0 lets the system pick a free port; localAddress tells which one it was.
srt::SocketAddress ChannelLoopback(uint16_t port = 0) {
  return srt::SocketAddress::FromIPv4(INADDR_LOOPBACK, port);
}

// A plain UDP socket on 127.0.0.1: the other end of the channel.
class UdpPeer : public zvmaf_test::UdpPeer {
 public:
  srt::SocketAddress srtAddress() const {
    return srt::SocketAddress(reinterpret_cast<const sockaddr*>(&address()), sizeof(sockaddr_in));
  }
  bool SendTo(const srt::SocketAddress& to, const std::vector<uint8_t>& bytes) {
    // The name SendTo in this class hides the one it inherits, so the call has to name the base
    // class.
    return zvmaf_test::UdpPeer::SendTo(to.get(), to.size(), bytes.data(), bytes.size());
  }
  // The next datagram, waiting at most 5 s; empty when none came.
  std::vector<uint8_t> Receive() {
    const std::string bytes = zvmaf_test::UdpPeer::Receive(5000);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

// Waits up to 5 s for a datagram. A timeout gives 0 and an error -1, and both count as not
// readable. Without the wait, receiveFrom could run before the datagram has arrived and report
// RST_AGAIN for the wrong reason.
bool ChannelReadable(const srt::CChannel& channel) {
  pollfd readable{channel.socket(), POLLIN, 0};
  return ::poll(&readable, 1, 5000) == 1;
}

TEST(SrtChannel, ReceiveTakesWhatFitsItsUnit) {
  srt::CChannel channel;
  channel.open(ChannelLoopback());
  srt::SocketAddress local;
  // 16 is the size of an IPv4 socket address.
  ASSERT_EQ(16, channel.localAddress(local));
  UdpPeer peer;
  // Each unit holds 100 bytes of payload. With the 16 bytes of header, 116 is the largest datagram
  // that fits.
  srt::CUnitQueue pool(4, 100);
  struct Case {
    size_t bytes;
    srt::RecvStatus status;
    int32_t length;
  };
  const Case cases[] = {
      {15, srt::RST_AGAIN, -1},   // shorter than a header
      {16, srt::RST_OK, 0},       // a header alone
      {116, srt::RST_OK, 100},    // exactly the unit
      {117, srt::RST_AGAIN, -1},  // one byte more than the unit holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes");
    std::vector<uint8_t> datagram(c.bytes, 0xAB);
    if (c.bytes >= 16) {
      // In network order: sequence 0x102 with a clear top bit, which makes it a data packet; both
      // boundary bits and message number 5; time stamp 0x3E8 = 1000; destination 9.
      const uint8_t header[16] = {0x00, 0x00, 0x01, 0x02, 0xC0, 0, 0, 5, 0, 0, 3, 0xE8, 0, 0, 0, 9};
      std::memcpy(datagram.data(), header, 16);
    }
    ASSERT_TRUE(peer.SendTo(local, datagram));
    ASSERT_TRUE(ChannelReadable(channel));
    srt::Unit* unit = pool.getNextAvailUnit();
    srt::SocketAddress from;
    from.setFamily(AF_INET);
    EXPECT_EQ(c.status, channel.receiveFrom(from, unit->packet));
    // The length is unsigned, so the -1 of a refused datagram shows only after the cast.
    EXPECT_EQ(c.length, static_cast<int32_t>(unit->packet.GetLength()));
    if (c.status == srt::RST_OK) {
      EXPECT_EQ(0x102, unit->packet.GetSequenceNumber());
      EXPECT_EQ(5, unit->packet.GetMessageNumber());
      EXPECT_EQ(1000u, unit->packet.GetTimestamp());
      EXPECT_EQ(9u, unit->packet.GetDestinationId());
      EXPECT_EQ(ntohs(peer.address().sin_port), from.port());
      if (c.length > 0) {
        EXPECT_EQ(0xAB, static_cast<uint8_t>(unit->packet.GetPayload()[0]));
      }
    }
    // The unit was never taken, so the next round can get the same one, with a length of 0 or -1
    // left over from this round.
    unit->packet.SetLength(100);  // the unit is offered whole again
  }

  // Nothing arrived within the wait.
  srt::Unit* unit = pool.getNextAvailUnit();
  srt::SocketAddress from;
  EXPECT_EQ(srt::RST_AGAIN, channel.receiveFrom(from, unit->packet));
  EXPECT_EQ(-1, static_cast<int32_t>(unit->packet.GetLength()));
  // A closed channel is unusable, not empty.
  channel.close();
  EXPECT_EQ(srt::RST_ERROR, channel.receiveFrom(from, unit->packet));
  EXPECT_EQ(-1, channel.sendto(ChannelLoopback(1), unit->packet));
}

// Sending swaps the body words to network order in the packet itself and swaps them back
// afterwards, so the caller can use or resend the packet. Two channels would also agree if neither
// swapped; the loss report in TsharkReadsOurPackets checks the order on the wire.
TEST(SrtChannel, ControlBodiesArriveInHostOrder) {
  srt::CChannel sender;
  sender.open(ChannelLoopback());
  srt::CChannel receiver;
  receiver.open(ChannelLoopback());
  srt::SocketAddress to;
  receiver.localAddress(to);
  uint32_t body[3] = {0x80000005u, 9, 0x01020304};
  srt::Packet packet;
  packet.PackControl(srt::UMSG_LOSSREPORT, nullptr, body, sizeof(body));
  packet.SetDestinationId(0x0ABCDEF0);
  // 16 bytes of header and three words of 4 bytes.
  EXPECT_EQ(28, sender.sendto(to, packet));
  EXPECT_EQ(0x80000005u, body[0]);  // back in host order after the send
  EXPECT_EQ(srt::UMSG_LOSSREPORT, packet.GetControlType());

  srt::CUnitQueue pool(2, 64);
  srt::Unit* unit = pool.getNextAvailUnit();
  srt::SocketAddress from;
  from.setFamily(AF_INET);
  ASSERT_TRUE(ChannelReadable(receiver));
  ASSERT_EQ(srt::RST_OK, receiver.receiveFrom(from, unit->packet));
  ASSERT_EQ(12u, unit->packet.GetLength());
  EXPECT_TRUE(unit->packet.IsControl());
  EXPECT_EQ(srt::UMSG_LOSSREPORT, unit->packet.GetControlType());
  EXPECT_EQ(0x0ABCDEF0u, unit->packet.GetDestinationId());
  uint32_t words[3];
  // Copying the payload into words avoids reading it through a pointer that may not be aligned for
  // 32 bits.
  std::memcpy(words, unit->packet.GetPayload(), sizeof(words));
  EXPECT_EQ(0x80000005u, words[0]);
  EXPECT_EQ(9u, words[1]);
  EXPECT_EQ(0x01020304u, words[2]);
}

TEST(SrtChannel, OpensAppliesOptionsAndReportsFailures) {
  srt::CChannel unopened;
  try {
    unopened.getIpTTL();
    ADD_FAILURE() << "no error";
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(5003, e.GetErrorCode());
  }
  EXPECT_THROW(unopened.getIpToS(), srt::CUDTException);

  srt::ChannelConfig config;
  config.ipTtl = 64;
  config.ipTos = 0x10;
  config.udpRecvBufferSize = 200000;
  srt::CChannel channel;
  // The settings are handed over before open, which applies them to the new socket.
  channel.applyConfig(config);
  channel.open(AF_INET);
  srt::SocketAddress local;
  channel.localAddress(local);
  EXPECT_NE(0, local.port());
  EXPECT_EQ(64, channel.getIpTTL());
  EXPECT_EQ(0x10, channel.getIpToS());
  // Linux reports twice the size asked for, so only a lower bound can be checked.
  EXPECT_GE(channel.udpReceiveBufferSize(), 200000);

  // The port is taken: binding there again fails as a set-up failure with the system's error.
  srt::CChannel second;
  try {
    second.open(local);
    ADD_FAILURE() << "bound twice";
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(1003, e.GetErrorCode());
    EXPECT_EQ(EADDRINUSE, e.getErrno());
  }
  // A failed open leaves no socket behind.
  EXPECT_EQ(-1, second.socket());

  // IPv6: IPv6-only applied before binding; the hop limit and, on the unspecified address,
  // the IPv4 TTL too.
  srt::ChannelConfig v6config;
  v6config.ipTtl = 33;
  v6config.ipV6Only = 1;
  srt::CChannel v6;
  v6.applyConfig(v6config);
  v6.open(AF_INET6);
  // If the option cannot be read, the value stays -1 and the comparison with the expected value
  // fails.
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t length = sizeof(value);
    ::getsockopt(v6.socket(), level, name, &value, &length);
    return value;
  };
  EXPECT_EQ(1, option(IPPROTO_IPV6, IPV6_V6ONLY));
  EXPECT_EQ(33, option(IPPROTO_IPV6, IPV6_UNICAST_HOPS));
  EXPECT_EQ(33, option(IPPROTO_IP, IP_TTL));
  EXPECT_EQ(33, v6.getIpTTL());

  // On an IPv4-mapped address only the IPv4 TTL; the hop limit keeps the system's value.
  srt::ChannelConfig mappedConfig;
  mappedConfig.ipTtl = 33;
  // A socket limited to IPv6 cannot be bound to an IPv4-mapped address, so the limit has to be off
  // here.
  mappedConfig.ipV6Only = 0;
  srt::SocketAddress mapped;
  mapped.setFamily(AF_INET6);
  ASSERT_EQ(1, ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6().sin6_addr));
  srt::CChannel onMapped;
  onMapped.applyConfig(mappedConfig);
  onMapped.open(mapped);
  int ttl = -1, hops = -1;
  socklen_t length = sizeof(int);
  ::getsockopt(onMapped.socket(), IPPROTO_IP, IP_TTL, &ttl, &length);
  // getsockopt writes the size it used into length, so it is set again for each call.
  length = sizeof(int);
  ::getsockopt(onMapped.socket(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, &length);
  EXPECT_EQ(33, ttl);
  EXPECT_NE(33, hops);
}

// What tshark shows of one packet in its PDML output.
class PdmlPacket {
 public:
  explicit PdmlPacket(std::string xml) : xml_(std::move(xml)) {}
  // The "show" text of the first field of that name; empty when there is none.
  std::string Show(const std::string& field) const {
    // The closing quote is part of the search text, so a field name does not match a longer name
    // that begins with it.
    const size_t at = xml_.find("name=\"" + field + "\"");
    if (at == std::string::npos) return "";
    const size_t end = xml_.find('>', at);
    const size_t show = xml_.find(" show=\"", at);
    // A show attribute behind the end of this tag belongs to another field and must not be taken
    // for this one.
    if (show == std::string::npos || show > end) return "";
    // Skips the 7 characters of the attribute's name, equals sign and opening quote; the value
    // runs to the next quote.
    const size_t from = show + 7;
    return xml_.substr(from, xml_.find('"', from) - from);
  }
  bool Contains(const std::string& text) const { return xml_.find(text) != std::string::npos; }

 private:
  std::string xml_;
};

// Cuts the text into one piece for each packet element. Without a closing tag the last piece is
// left out, so a cut-off output shows up as a wrong number of packets.
std::vector<PdmlPacket> PdmlPackets(const std::string& pdml) {
  std::vector<PdmlPacket> packets;
  for (size_t at = pdml.find("<packet>"); at != std::string::npos;) {
    const size_t end = pdml.find("</packet>", at);
    if (end == std::string::npos) break;
    packets.emplace_back(pdml.substr(at, end - at));
    at = pdml.find("<packet>", end);
  }
  return packets;
}

// Packets sent by the channel, as the peer received them, go into a capture file that one
// run of tshark's SRT dissector reads back.
TEST(SrtChannel, TsharkReadsOurPackets) {
  srt::CChannel channel;
  channel.open(ChannelLoopback());
  srt::SocketAddress local;
  channel.localAddress(local);
  UdpPeer peer;
  // Another run of this program (ctest in parallel, a second build) writes its own capture.
  const std::string path =
      ::testing::TempDir() + "srt_channel_packets_" + std::to_string(getpid()) + ".pcap";
  zvmaf_test::PcapWriter pcap;
  ASSERT_TRUE(pcap.Open(path));
  int64_t stamp = 1700000000000000;
  // Captures the datagram the peer received, not the packet in memory, so the file holds the byte
  // order of the wire. A failed ASSERT leaves only this lambda and the test goes on; the packet
  // count checked after tshark has run would then differ.
  auto sendAndCapture = [&](srt::Packet& packet) {
    ASSERT_EQ(static_cast<int>(16 + packet.GetLength()), channel.sendto(peer.srtAddress(), packet));
    const std::vector<uint8_t> datagram = peer.Receive();
    ASSERT_EQ(16 + packet.GetLength(), datagram.size());
    ASSERT_TRUE(pcap.WriteUdp(local.sin(), peer.address(), datagram.data(), datagram.size(),
                              stamp += 1000));
  };

  // 1: a data packet.
  char payload[32] = "live payload";
  srt::Packet data;
  data.SetPayload(payload, sizeof(payload));
  // Shown by tshark in decimal as 305419896.
  data.SetSequenceNumber(0x12345678);
  data.SetMessageWord(srt::MSGNO_PACKET_BOUNDARY | srt::MSGNO_PACKET_INORDER | 5);
  data.SetTimestamp(1000);
  data.SetDestinationId(0x0ABCDEF0);
  sendAndCapture(data);

  // 2: the INDUCTION, 64 bytes on the wire.
  srt::HandshakeRecord induction;
  induction.version = 4;
  induction.type = 2;
  induction.ISN = 0x1000;
  induction.MSS = 1500;
  induction.FLW = 8192;
  induction.reqtype = srt::HS_INDUCTION;
  induction.srcID = 0x2A;
  srt::addressToWords(ChannelLoopback(), induction.srcIP);
  char body[48];
  size_t size = sizeof(body);
  ASSERT_EQ(0, induction.store(body, size));
  srt::Packet handshake;
  // The body of 48 bytes and the header of 16 make the 64 bytes checked below.
  handshake.PackControl(srt::UMSG_HANDSHAKE, nullptr, body, size);
  sendAndCapture(handshake);

  // 3: losses 5, 7, 8, 9 as a loss report.
  srt::ReceiverLossList losses(64);
  losses.insert(5, 5);
  losses.insert(7, 9);
  int32_t words[8];
  int count = 0;
  losses.exportRanges(words, count, 8);
  // A single loss takes one word and a range takes two, so 5 and 7 to 9 give three words.
  ASSERT_EQ(3, count);
  srt::Packet report;
  report.PackControl(srt::UMSG_LOSSREPORT, nullptr, words, static_cast<size_t>(count) * 4);
  sendAndCapture(report);

  // 4..: every other control type as PackControl makes it.
  const int others[] = {srt::UMSG_KEEPALIVE, srt::UMSG_ACK,     srt::UMSG_CGWARNING,
                        srt::UMSG_SHUTDOWN,  srt::UMSG_ACKACK,  srt::UMSG_DROPREQ,
                        srt::UMSG_PEERERROR, srt::UMSG_EXT};
  int32_t controlBody[7] = {100, 200, 300, 400, 500, 600, 700};
  int32_t hsreq[3] = {0x10504, 0xBF, (120 << 16) | 120};  // version, flags, latencies
  for (int type : others) {
    // For UMSG_EXT this value is the kind of extension; the other types get a plain 7.
    const int32_t info = type == srt::UMSG_EXT ? srt::EXT_HSREQ : 7;
    srt::Packet control;
    if (type == srt::UMSG_EXT) {
      control.PackControl(type, &info, hsreq, sizeof(hsreq));
    } else {
      const bool withBody = type == srt::UMSG_ACK || type == srt::UMSG_DROPREQ;
      // An ACK carries all seven words, 28 bytes, and a drop request the first two, 8 bytes. The
      // other types here pass no body.
      control.PackControl(type, &info, withBody ? controlBody : nullptr,
                          type == srt::UMSG_ACK ? 28 : 8);
    }
    sendAndCapture(control);
  }
  // The file has to be closed before tshark reads it, so that every record is in it.
  ASSERT_TRUE(pcap.Close());

  const zvmaf_test::CommandResult tshark =
      zvmaf_test::ReadCapture(path, zvmaf_test::DecodeAs({ntohs(peer.address().sin_port)}, "srt") + " -T pdml");
  ASSERT_EQ(0, tshark.exitCode) << tshark.out;
  const std::vector<PdmlPacket> packets = PdmlPackets(tshark.out);
  // One data packet, the handshake, the loss report and eight further control types.
  ASSERT_EQ(11u, packets.size()) << tshark.out;
  for (const PdmlPacket& packet : packets) EXPECT_FALSE(packet.Contains("_ws.malformed"));

  EXPECT_EQ("305419896", packets[0].Show("srt.seqno"));
  EXPECT_EQ("5", packets[0].Show("srt.msgno"));
  // Both boundary bits set, a message of one packet.
  EXPECT_EQ("3", packets[0].Show("srt.pb"));
  EXPECT_EQ("1", packets[0].Show("srt.msg.order"));
  EXPECT_EQ("0x0abcdef0", packets[0].Show("srt.id"));
  EXPECT_EQ("1000", packets[0].Show("srt.timestamp"));

  EXPECT_TRUE(packets[1].Contains("size=\"64\"")) << "the handshake datagram is 64 bytes";
  EXPECT_EQ("4", packets[1].Show("srt.hs.version"));
  EXPECT_EQ("1", packets[1].Show("srt.hs.reqtype"));
  EXPECT_EQ("1500", packets[1].Show("srt.hs.mtu"));
  EXPECT_EQ("127.0.0.1", packets[1].Show("srt.hs.peerip"));

  EXPECT_TRUE(packets[2].Contains("Loss sequence: 5")) << "loss report";
  EXPECT_TRUE(packets[2].Contains("Loss sequence range: 7-9")) << "loss report";

  // Must list the types in the order they were sent. The data packet comes first and has no
  // control type, so entry i belongs to packet i + 1, which is number i + 2 when counted from 1.
  const int types[] = {srt::UMSG_HANDSHAKE, srt::UMSG_LOSSREPORT, srt::UMSG_KEEPALIVE,
                       srt::UMSG_ACK,       srt::UMSG_CGWARNING,  srt::UMSG_SHUTDOWN,
                       srt::UMSG_ACKACK,    srt::UMSG_DROPREQ,    srt::UMSG_PEERERROR,
                       srt::UMSG_EXT};
  for (size_t i = 0; i < std::size(types); ++i) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%04x", types[i]);
    EXPECT_EQ(hex, packets[i + 1].Show("srt.type")) << "packet " << i + 2;
  }
}

}  // namespace
