#include "srtcore/handshake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "srtcore/common.h"
#include "srtcore/packet.h"

namespace {

TEST(SrtHandshake, StoresAndLoadsFortyEightBytes) {
  srt::HandshakeRecord record;
  record.version = 5;
  record.type = 0x20003;
  record.ISN = 0x7FFFFFFE;
  record.MSS = 1500;
  record.FLW = 8192;
  record.reqtype = srt::HS_CONCLUSION;
  record.srcID = 0x1234;
  record.cookie = -7;
  record.srcIP[0] = 0x0100007F;
  record.srcIP[3] = 9;

  char small[47];
  size_t size = sizeof(small);
  EXPECT_EQ(-1, record.store(small, size));
  EXPECT_EQ(sizeof(small), size);
  srt::HandshakeRecord loaded;
  EXPECT_EQ(-1, loaded.load(small, sizeof(small)));

  char buffer[64];
  size = sizeof(buffer);
  ASSERT_EQ(0, record.store(buffer, size));
  EXPECT_EQ(48u, size);
  int32_t words[12];
  std::memcpy(words, buffer, 48);
  const int32_t expected[12] = {5, 0x20003, 0x7FFFFFFE, 1500, 8192, -1, 0x1234, -7,
                                0x0100007F, 0, 0, 9};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], words[i]) << "word " << i;

  ASSERT_EQ(0, loaded.load(buffer, 48));
  EXPECT_EQ(handshakeText(record), handshakeText(loaded));
  EXPECT_EQ(9u, loaded.srcIP[3]);
}

TEST(SrtHandshake, AddressWordsGoOutByteSwapped) {
  srt::HandshakeRecord record;
  srt::addressToWords(srt::SocketAddress::FromIPv4(0x0A000001, 1), record.srcIP);  // 10.0.0.1
  char body[48];
  size_t size = sizeof(body);
  ASSERT_EQ(0, record.store(body, size));
  srt::Packet packet;
  packet.PackControl(srt::UMSG_HANDSHAKE, nullptr, body, size);
  packet.ToNetworkOrder();
  const unsigned char expected[16] = {0x01, 0x00, 0x00, 0x0A};
  EXPECT_EQ(0, std::memcmp(expected, body + 32, 16));
  packet.ToHostOrder();
  srt::HandshakeRecord back;
  ASSERT_EQ(0, back.load(body, size));
  EXPECT_EQ(record.srcIP[0], back.srcIP[0]);
}

TEST(SrtHandshake, ValidityBounds) {
  struct Case {
    int32_t version, ISN, MSS, FLW;
    bool valid;
  };
  const Case cases[] = {
      {5, 0, 32, 2, true},           {4, 0x7FFFFFFE, 1500, 8192, true},
      {3, 0, 32, 2, false},          {5, 0x7FFFFFFF, 32, 2, false},
      {5, -1, 32, 2, false},         {5, INT32_MIN, 32, 2, false},
      {5, 0, 31, 2, false},          {5, 0, 32, 1, false},
  };
  for (const Case& c : cases) {
    srt::HandshakeRecord record;
    record.version = c.version;
    record.ISN = c.ISN;
    record.MSS = c.MSS;
    record.FLW = c.FLW;
    EXPECT_EQ(c.valid, record.isValid())
        << c.version << " " << c.ISN << " " << c.MSS << " " << c.FLW;
  }
}

TEST(SrtHandshake, RequestTypesAndRejectionReasons) {
  struct Case {
    int32_t type;
    const char* name;
    int reason;
  };
  const Case cases[] = {
      {0, "waveahand", 0},
      {1, "induction", 0},
      {-1, "conclusion", 0},
      {-2, "agreement", 0},
      {-3, "INVALID", 0},
      {2, "INVALID", 0},
      {999, "INVALID", 0},
      {1000, "ERROR:UNKNOWN", 0},
      {1004, "ERROR:ROGUE", 4},
      {1016, "ERROR:TIMEOUT", 16},
      {1017, "ERROR:UNKNOWN", 0},
      {1999, "ERROR:UNKNOWN", 0},
      {2005, "ERROR:PREDEFINED:5", 1005},
      {3001, "ERROR:USERDEFINED:1", 2001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, srt::requestTypeName(c.type)) << c.type;
    EXPECT_EQ(c.reason, srt::reasonFromRequestType(c.type)) << c.type;
  }

  const char* const names[] = {"UNKNOWN", "SYSTEM", "PEER", "RESOURCE", "ROGUE", "BACKLOG",
                               "IPE", "CLOSE", "VERSION", "RDVCOOKIE", "BADSECRET", "UNSECURE",
                               "MESSAGEAPI", "CONGESTION", "FILTER", "GROUP", "TIMEOUT"};
  const char* const texts[] = {"Unknown or erroneous",
                               "Error in system calls",
                               "Peer rejected connection",
                               "Resource allocation failure",
                               "Rogue peer or incorrect parameters",
                               "Listener's backlog exceeded",
                               "Internal Program Error",
                               "Socket is being closed",
                               "Peer version too old",
                               "Rendezvous-mode cookie collision",
                               "Incorrect passphrase",
                               "Password required or unexpected",
                               "MessageAPI/StreamAPI collision",
                               "Congestion controller type collision",
                               "Packet Filter settings error",
                               "Group settings collision",
                               "Connection timeout"};
  for (int reason = 0; reason < 17; ++reason) {
    EXPECT_EQ(names[reason], srt::rejectReasonName(reason));
    EXPECT_EQ(texts[reason], srt::RejectReasonText(reason));
    EXPECT_EQ(std::string("ERROR:") + names[reason], srt::requestTypeName(1000 + reason));
    EXPECT_EQ(reason, srt::reasonFromRequestType(1000 + reason));
  }
  for (int other : {17, 999, -1, -1000}) {
    EXPECT_EQ("Unknown or erroneous", srt::RejectReasonText(other)) << other;
  }
  for (int application : {1000, 2005, 100000}) {
    EXPECT_EQ("Application-defined rejection reason", srt::RejectReasonText(application));
  }
}

TEST(SrtHandshake, TextsOfTheBody) {
  srt::HandshakeRecord v4;
  v4.version = 4;
  v4.type = 2;
  v4.ISN = 100;
  v4.MSS = 1500;
  v4.FLW = 25600;
  v4.reqtype = 1;
  v4.srcID = 33;
  v4.cookie = 0x1abc;
  v4.srcIP[0] = 0x0100007F;  // 127.0.0.1 as it lies in memory
  EXPECT_EQ("version=4 type=0x2 ISN=100 MSS=1500 FLW=25600 reqtype=induction srcID=33 "
            "cookie=1abc srcIP=127.0.0.1.0.0.0.0.0.0.0.0.0.0.0.0.",
            srt::handshakeText(v4));

  srt::HandshakeRecord v5 = v4;
  v5.version = 5;
  v5.type = srt::SRT_MAGIC_CODE | (2 << 16);
  EXPECT_NE(std::string::npos, srt::handshakeText(v5).find("FLAGS: MAGIC"));
  v5.type = 0x20003;
  EXPECT_NE(std::string::npos, srt::handshakeText(v5).find("FLAGS:  hsx kmx AES-128"));
  v5.type = 0;
  EXPECT_NE(std::string::npos, srt::handshakeText(v5).find("FLAGS: NONE"));

  EXPECT_EQ(" config no-pbklen", srt::handshakeFlagsText(4));
  EXPECT_EQ(" hsx AES-256", srt::handshakeFlagsText(0x40001));
  EXPECT_EQ(" AES-192", srt::handshakeFlagsText(0x30000));

  EXPECT_EQ("-TSBPD-snd -TSBPD-rcv -kovicrypt -TLPktDrop -NAKReport -ReXmitFlag -StreamAPI "
            "-FilterCapable ",
            srt::srtFlagsText(0));
  EXPECT_EQ("+TSBPD-snd -TSBPD-rcv +kovicrypt -TLPktDrop -NAKReport -ReXmitFlag -StreamAPI "
            "+FilterCapable +unknown",
            srt::srtFlagsText(0x185));

  const char* const states[] = {"invalid", "waving", "attention", "fine", "initiated",
                                "connected", "invalid"};
  for (int state = 0; state <= 6; ++state) {
    EXPECT_EQ(states[state], srt::rendezvousStateName(state));
  }
}

}  // namespace
