/*
 * Checks the arithmetic of wrapping sequence and message numbers, and how a packet keeps its
 * header words, its payload and its readable text. The number tests run tables of pairs around the
 * wrap and around the distance at which a pair starts to count as wrapped. The packet tests mostly
 * wrap a local array as payload, so a change made in place shows in that array. They build their
 * packets directly, with no engine or socket, and pass no state from one test to the next.
 */
#include "srtcore/packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "srtcore/handshake.h"

namespace {

constexpr int32_t kSeqMax = srt::SeqNo::MAX;

// The offset is the signed number of steps from a to b, and the span counts both ends going
// forward. From kSeqMax - 2 to 3 there are 6 steps and 7 numbers. Going forward from 10 to 5 runs
// through the wrap, so that span is 0x80000000 - 5 + 1 = 0x7FFFFFFC, while the offset is simply
// -5.
TEST(SrtSeqNo, ArithmeticWrapsAtThirtyOneBits) {
  struct Case {
    int32_t a, b;
    int compareSign, offset, span;
  };
  const Case cases[] = {
      {5, 5, 0, 0, 1},
      {10, 5, 1, -5, 0x7FFFFFFC},
      {5, 6, -1, 1, 2},
      {kSeqMax, 0, -1, 1, 2},  // 0 comes after max
      {1, kSeqMax, 1, -2, kSeqMax},
      {kSeqMax - 2, 3, -1, 6, 7},
      // exactly the threshold apart: taken as wrapped, the sign flips
      {0, 0x3FFFFFFF, 1, -0x40000001, 0x40000000},
      {0x3FFFFFFF, 0, -1, 0x40000001, 0x40000002},
      // one below the threshold: face value
      {0, 0x3FFFFFFE, -1, 0x3FFFFFFE, 0x3FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    const int32_t cmp = srt::SeqNo::compare(c.a, c.b);
    // The size of the result carries no promise, so just its sign is compared.
    EXPECT_EQ(c.compareSign, (cmp > 0) - (cmp < 0));
    EXPECT_EQ(c.offset, srt::SeqNo::offset(c.a, c.b));
    EXPECT_EQ(c.span, srt::SeqNo::span(c.a, c.b));
  }
  EXPECT_EQ(0, srt::SeqNo::next(kSeqMax));
  EXPECT_EQ(kSeqMax, srt::SeqNo::previous(0));
  // 0x7FFFFFFE plus 3 steps through the maximum and 0 to 1; unlike the message numbers, sequence
  // numbers include 0.
  EXPECT_EQ(1, srt::SeqNo::add(0x7FFFFFFE, 3));
  EXPECT_EQ(kSeqMax, srt::SeqNo::add(kSeqMax - 4, 4));
  EXPECT_EQ(0, srt::SeqNo::add(kSeqMax - 4, 5));
}

TEST(SrtSeqNo, OffsetAndAddAgreeAcrossTheWrap) {
  for (int32_t a : {0, 1, 1000, kSeqMax - 1000, kSeqMax}) {
    // The largest step is 0x3FFFFFFE because at 0x3FFFFFFF the pair would count as wrapped and the
    // offset would come back negative.
    for (int32_t n : {0, 1, 2, 999, 1001, 0x3FFFFFFE}) {
      const int32_t b = srt::SeqNo::add(a, n);
      EXPECT_GE(b, 0);
      EXPECT_EQ(n, srt::SeqNo::offset(a, b)) << a << "+" << n;
      EXPECT_EQ(n + 1, srt::SeqNo::span(a, b)) << a << "+" << n;
      EXPECT_EQ(n == 0 ? 0 : 1, srt::SeqNo::compare(b, a) > 0 ? 1 : 0) << a << "+" << n;
    }
  }
}

// As 0 is skipped, the ring has 0x3FFFFFF numbers, and that is what the offset adds or takes away
// on a wrap. From 1 to 0x2000000 the plain distance 0x1FFFFFF reaches the threshold, so the result
// is 0x1FFFFFF - 0x3FFFFFF = -0x2000000.
TEST(SrtMsgNo, WrapsAtTwentySixBitsSkippingZero) {
  EXPECT_EQ(1, srt::MsgNo::next(0x3FFFFFF));
  EXPECT_EQ(2, srt::MsgNo::next(1));
  struct Case {
    int32_t a, b, offset;
  };
  const Case cases[] = {
      {5, 9, 4},
      {9, 5, -4},
      {0x3FFFFFF, 1, 1 - 0x3FFFFFF + 0x3FFFFFF},  // wrapped forward: 1 step
      {1, 0x3FFFFFF, 0x3FFFFFF - 1 - 0x3FFFFFF},  // wrapped backward
      {1, 0x1FFFFFF, 0x1FFFFFF - 1},              // below the threshold
      {1, 0x2000000, 0x2000000 - 1 - 0x3FFFFFF},  // at the threshold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.offset, srt::MsgNo::offset(c.a, c.b)) << c.a << " to " << c.b;
  }
}

TEST(SrtPacket, MessageWordFieldsAndKeyFlags) {
  srt::Packet packet;
  // From the top, the word holds two position bits, the in-order bit 29, two key bits, the
  // retransmit bit 26 and the 26-bit number. This one adds up to 0xE4000005.
  packet.SetMessageWord(0xC0000000u | srt::MSGNO_PACKET_INORDER | srt::MSGNO_REXMIT | 5);
  EXPECT_EQ(srt::PB_SOLO, packet.GetPosition());
  EXPECT_TRUE(packet.GetInOrder());
  EXPECT_TRUE(packet.GetRetransmitted());
  EXPECT_EQ(5, packet.GetMessageNumber(true));
  EXPECT_EQ(5 | 0x4000000, packet.GetMessageNumber(false));  // bit 26 belongs to the number

  packet.SetEncryptionKeyFlags(2);
  EXPECT_EQ(srt::EK_ODD, packet.GetEncryptionKeyFlags());
  EXPECT_EQ(0xE4000005u | (2u << 27), packet.GetMessageWord());
  // The third bit of 7 would land on bit 29 and change the in-order flag if it were not masked
  // off.
  packet.SetEncryptionKeyFlags(7);  // only the two low bits count
  EXPECT_EQ(3, packet.GetEncryptionKeyFlags());
  packet.SetRetransmitted(false);
  EXPECT_FALSE(packet.GetRetransmitted());
  EXPECT_EQ(5, packet.GetMessageNumber(false));

  packet.SetSequenceNumber(0x12345678);
  EXPECT_FALSE(packet.IsControl());
  EXPECT_EQ(0x12345678, packet.GetSequenceNumber());
}

// Word 0 is the control bit with the type in the upper half, so type 3 gives 0x80030000. Which
// types take the info into word 1, and which accept a body, depends on the type: a congestion
// warning drops both even when they are passed.
TEST(SrtPacket, PackControlFillsWordsAndBodyByType) {
  int32_t body[3] = {1, 2, 3};
  const int32_t info = 0x1234;
  struct Case {
    int type;
    const int32_t* info;
    bool withBody;
    uint32_t word0, word1;
    bool padBody;  // the 4-byte pad word instead of the body
  };
  const Case cases[] = {
      {srt::UMSG_HANDSHAKE, &info, true, 0x80000000u, 0, false},  // word 1 untouched
      {srt::UMSG_KEEPALIVE, nullptr, false, 0x80010000u, 0, true},
      {srt::UMSG_KEEPALIVE, &info, false, 0x80010000u, 0x1234, true},
      {srt::UMSG_ACK, &info, true, 0x80020000u, 0x1234, false},
      {srt::UMSG_LOSSREPORT, &info, true, 0x80030000u, 0, false},
      {srt::UMSG_CGWARNING, &info, true, 0x80040000u, 0, true},
      {srt::UMSG_SHUTDOWN, &info, true, 0x80050000u, 0, true},
      {srt::UMSG_ACKACK, &info, true, 0x80060000u, 0x1234, true},
      {srt::UMSG_DROPREQ, &info, true, 0x80070000u, 0x1234, false},
      {srt::UMSG_PEERERROR, &info, false, 0x80080000u, 0x1234, true},
      {srt::UMSG_EXT, &info, true, 0xFFFF1234u, 0, false},  // the subtype in word 0
      {srt::UMSG_EXT, &info, false, 0xFFFF1234u, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << (c.withBody ? " with body" : ""));
    srt::Packet packet;
    packet.PackControl(c.type, c.info, c.withBody ? body : nullptr, sizeof(body));
    EXPECT_TRUE(packet.IsControl());
    EXPECT_EQ(c.word0, packet.header()[0]);
    EXPECT_EQ(c.word1, packet.header()[1]);
    // For the extension type this must give the type itself and not the subtype 0x1234 from the
    // low half of word 0.
    EXPECT_EQ(c.type, packet.GetControlType());
    if (c.padBody) {
      EXPECT_EQ(4u, packet.GetLength());
      EXPECT_NE(static_cast<void*>(body), packet.GetPayload());
      // Starts at 1 so that the zero found afterwards is known to come from the packet.
      uint32_t pad = 1;
      std::memcpy(&pad, packet.GetPayload(), 4);
      EXPECT_EQ(0u, pad);
    } else {
      EXPECT_EQ(sizeof(body), packet.GetLength());
      EXPECT_EQ(static_cast<void*>(body), packet.GetPayload());
    }
  }
}

TEST(SrtPacket, ByteOrderTurnsHeaderAndControlWordsOnly) {
  // A control packet with a 6-byte body: one whole word turns, the 2-byte tail keeps its order.
  unsigned char body[6] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  srt::Packet control;
  control.PackControl(srt::UMSG_LOSSREPORT, nullptr, body, sizeof(body));
  control.SetTimestamp(0x01020304);
  control.ToNetworkOrder();
  // Read as bytes, the header shows the wire order: byte 0 has the control bit, byte 1 the type,
  // and bytes 8 to 11 the timestamp.
  const unsigned char* header = reinterpret_cast<const unsigned char*>(control.header());
  EXPECT_EQ(0x80, header[0]);
  EXPECT_EQ(0x03, header[1]);
  EXPECT_EQ(0x01, header[8]);
  EXPECT_EQ(0x04, header[11]);
  const unsigned char turned[6] = {0x04, 0x03, 0x02, 0x01, 0xAA, 0xBB};
  EXPECT_EQ(0, std::memcmp(turned, body, 6));
  control.ToHostOrder();
  const unsigned char original[6] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  EXPECT_EQ(0, std::memcmp(original, body, 6));
  EXPECT_EQ(0x01020304u, control.GetTimestamp());
  EXPECT_EQ(srt::UMSG_LOSSREPORT, control.GetControlType());

  // A data payload is never touched.
  char payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  srt::Packet data;
  data.SetPayload(payload, sizeof(payload));
  data.SetSequenceNumber(7);
  data.ToNetworkOrder();
  EXPECT_EQ(htonl(7), data.header()[0]);
  const char same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(same, payload, 8));
  data.ToHostOrder();
  EXPECT_EQ(7, data.GetSequenceNumber());

  // A packet marked "nothing received" has no body to turn.
  srt::Packet failed;
  failed.PackControl(srt::UMSG_ACK, nullptr, body, sizeof(body));
  // The body is back in its first order here, so turning even one word of it would show in the
  // comparison.
  failed.SetLength(-1);
  failed.ToHostOrder();
  EXPECT_EQ(0, std::memcmp(original, body, 6));
}

// AllocatePayload keeps its buffer while the current length equals the size asked for. After
// SetLength(50) a request for 100 therefore makes a new one; the test does not compare the
// addresses, since an allocator may return the same one again.
TEST(SrtPacket, PayloadOwnership) {
  srt::Packet packet;
  packet.AllocatePayload(100);
  char* first = packet.GetPayload();
  packet.AllocatePayload(100);
  EXPECT_EQ(first, packet.GetPayload());  // same size, same buffer
  packet.SetLength(50);
  packet.AllocatePayload(100);  // the length no longer matches: a new buffer
  EXPECT_EQ(100u, packet.GetLength());

  std::memcpy(packet.GetPayload(), "abc", 3);
  packet.SetSequenceNumber(42);
  packet.peerAddress() = srt::SocketAddress::FromIPv4(0x7F000001, 9000);
  const auto copy = packet.Clone();
  EXPECT_NE(packet.GetPayload(), copy->GetPayload());
  EXPECT_EQ(0, std::memcmp("abc", copy->GetPayload(), 3));
  EXPECT_EQ(100u, copy->GetLength());
  EXPECT_EQ(42, copy->GetSequenceNumber());
  EXPECT_EQ(9000, copy->peerAddress().port());

  // The buffer now belongs to the caller, who has to free it with delete[]; the packet is left
  // with no payload and length 0.
  char* released = packet.ReleasePayload();
  ASSERT_NE(nullptr, released);
  EXPECT_EQ(nullptr, packet.GetPayload());
  EXPECT_EQ(0u, packet.GetLength());
  delete[] released;

  char borrowed[4];
  packet.SetPayload(borrowed, sizeof(borrowed));
  EXPECT_EQ(nullptr, packet.ReleasePayload());  // not the packet's to give away
}

TEST(SrtPacket, TextsOfPackets) {
  EXPECT_EQ("PB_SOLO ORD_REQUIRED EK_NOENC SN_ORIGINAL",
            srt::Packet::MessageFlagsText(0xE0000005u));
  // In 0x1C000000 bits 26, 27 and 28 are set: a retransmitted packet whose two key bits are both
  // on, which the text shows as an error.
  EXPECT_EQ("PB_SUBSEQUENT ORD_RELAXED EK*ERROR SN_REXMIT",
            srt::Packet::MessageFlagsText(0x1C000000u));

  uint32_t losses[2] = {0x80000005u, 9};
  srt::Packet report;
  report.PackControl(srt::UMSG_LOSSREPORT, nullptr, losses, sizeof(losses));
  report.SetDestinationId(77);
  // PackControl leaves word 1 alone for a loss report, so it is set by hand to show in the text,
  // in hex and in decimal. The entry with its top bit set starts a range and is printed as <5>.
  report.header()[1] = 0xff;
  EXPECT_EQ("TARGET=@77 CONTROL: size=8 type=lossreport ARG: 0xff 255 [ <5> 9 ]",
            report.PacketText());

  char payload[16] = {};
  payload[0] = 1;
  srt::Packet data;
  data.SetPayload(payload, sizeof(payload));
  data.SetSequenceNumber(12);
  data.SetMessageWord(0xC0000003u);
  data.SetDestinationId(0xFFFFFFFFu);
  EXPECT_EQ("TARGET=@4294967295 DATA: size=16 00000001 #3 %12 PB_SOLO ORD_RELAXED EK_NOENC "
            "SN_ORIGINAL",
            data.PacketText());

  // The text of a handshake packet is made by reading the stored 48 bytes back, so it must equal
  // the text of the record they came from.
  srt::HandshakeRecord hs;
  hs.version = 4;
  hs.type = 2;
  hs.MSS = 1500;
  hs.FLW = 8192;
  hs.reqtype = srt::HS_INDUCTION;
  char buffer[48];
  size_t size = sizeof(buffer);
  ASSERT_EQ(0, hs.store(buffer, size));
  srt::Packet handshake;
  handshake.PackControl(srt::UMSG_HANDSHAKE, nullptr, buffer, size);
  EXPECT_EQ("TARGET=@0 CONTROL: size=48 type=handshake HS: " + srt::handshakeText(hs),
            handshake.PacketText());
}

}  // namespace
