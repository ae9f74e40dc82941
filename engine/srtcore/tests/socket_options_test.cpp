/*
 * Checks the record of socket options: its defaults, what set accepts or refuses, and which other
 * fields a set changes along with its own. The tests go through three small helpers that turn the
 * outcome of set into one number, then read the fields or the captured log lines. A refused value
 * must leave the record as it was and say why in the log. The packet filter tests replace a lookup
 * that is shared by the whole process, so their fixture puts the library's own back.
 */
#include "srtcore/socket_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "log_capture.h"
#include "srtcore/common.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/packet_filter.h"

namespace {

using srt::SocketOptions;

// The error a set throws as its code, 0 when it applied and -1 for an id that is no option.
int OptionSetCode(SocketOptions& options, int id, const void* value, int length) {
  // An id that set does not know is reported by its return value, while a bad value for a known id
  // is thrown. Folding both into one number lets a table row name its expected outcome.
  try {
    return options.set(id, value, length) == 0 ? 0 : -1;
  } catch (const srt::CUDTException& e) {
    return e.GetErrorCode();
  }
}

int OptionSetInt(SocketOptions& options, int id, int32_t value) {
  return OptionSetCode(options, id, &value, sizeof(value));
}

int OptionSetText(SocketOptions& options, int id, const std::string& text) {
  // The length is the text's own, without a terminating zero, so an empty text arrives with length
  // 0.
  return OptionSetCode(options, id, text.data(), static_cast<int>(text.size()));
}

// A new record already describes live mode. LinkedValuesAndPresets relies on the same figures when
// it switches a record to file mode and back: 120 ms latency, 1316 bytes of payload, no linger and
// "live".
TEST(SrtSocketOptions, Defaults) {
  const SocketOptions o;
  EXPECT_EQ(-1, o.ipTtl);
  EXPECT_EQ(-1, o.ipTos);
  EXPECT_EQ(-1, o.ipV6Only);
  EXPECT_TRUE(o.sharePort);
  // The UDP buffers are counted in bytes, the send and receive buffers further down in packets.
  EXPECT_EQ(65536, o.udpSendBufferBytes);
  EXPECT_EQ(8192 * 1500, o.udpRecvBufferBytes);
  EXPECT_EQ(1500, o.mss);
  EXPECT_EQ(1316u, o.payloadSize);
  EXPECT_TRUE(o.sendSync && o.recvSync);
  EXPECT_EQ(25600, o.flightFlagSize);
  EXPECT_EQ(8192, o.sendBufferPackets);
  EXPECT_EQ(8192, o.recvBufferPackets);
  EXPECT_EQ(0, o.linger.onoff);
  EXPECT_FALSE(o.rendezvous);
  EXPECT_EQ(srt::Clock::FromSeconds(3), o.connectTimeout);
  EXPECT_TRUE(o.clockDrift);
  EXPECT_EQ(-1, o.sendTimeoutMs);
  EXPECT_EQ(-1, o.recvTimeoutMs);
  EXPECT_EQ(-1, o.maxBandwidth);
  EXPECT_EQ(0u, o.passphrase.length());
  EXPECT_EQ(0, o.keyLength);
  EXPECT_FALSE(o.sender);
  EXPECT_TRUE(o.messageApi && o.tsbpdMode && o.tooLatePacketDrop && o.nakReport);
  EXPECT_EQ(120, o.recvLatencyMs);
  EXPECT_EQ(0, o.peerLatencyMs);
  EXPECT_EQ(0, o.sendDropExtraMs);
  EXPECT_TRUE(o.strictEncryption);
  EXPECT_EQ(0, o.acceptGroups);
  EXPECT_EQ(5000, o.peerIdleTimeoutMs);
  EXPECT_EQ(60, o.groupMinStableTimeoutMs);
  EXPECT_EQ(1, o.retransmitPolicy);
  EXPECT_EQ(0, o.cipherMode);
  EXPECT_EQ(0, o.inputBandwidth);
  EXPECT_EQ(0, o.minInputRate);
  EXPECT_EQ(25, o.overheadPercent);
  EXPECT_EQ(0, o.maxReorderTolerance);
  EXPECT_EQ(0u, o.kmRefreshRate);
  EXPECT_EQ(0u, o.kmPreAnnounce);
  EXPECT_EQ(0x10504u, o.libVersion);
  EXPECT_EQ(0x10000u, o.minPeerVersion);
  EXPECT_EQ("live", o.congestionType.str());
  EXPECT_TRUE(o.packetFilterConfig.empty());
  EXPECT_TRUE(o.streamId.empty());
}

TEST(SrtSocketOptions, FlagTable) {
  constexpr int B = srt::OPT_PREBIND, C = srt::OPT_PRECONNECT, L = srt::OPT_LIVEUPDATE;
  // The index is the option id. A 0 does not prove that an option exists: ids 10, 11 and 39, which
  // set refuses as no option, have it as well.
  const int flags[62] = {
      B, 0, 0, 0, C, B, B, 0, B, B,  // 0..9
      0, 0, C, 0, 0, B, L, 0, 0, 0,  // 10..19
      0, C, C, C, L, L, C, C, 0, B,  // 20..29
      B, C, L, C, C, 0, C, 0, L, 0,  // 30..39
      0, 0, L, C, C, C, C, C, C, C,  // 40..49
      B, C, C, C, B, C, 0, C, C, 0,  // 50..59
      C, C};
  for (int id = 0; id <= 61; ++id) EXPECT_EQ(flags[id], srt::OptionFlags(id)) << "id " << id;
  // Ids just outside the table give 0 instead of reading past its ends.
  EXPECT_EQ(0, srt::OptionFlags(62));
  EXPECT_EQ(0, srt::OptionFlags(-1));
}

TEST(SrtSocketOptions, SetRulesByTable) {
  struct Case {
    const char* what;
    int id;
    int32_t value;
    int code;  // 0 applied, -1 no option, else the error code
  };
  // 5003 is the code for bad parameters. Many limits are tried from both sides: an overhead of 4
  // or 101 is refused and 5 applied, and a payload of 1457 is refused where 1456 applies. The
  // group's stable time-out may equal the default idle time-out of 5000 but not exceed it.
  // Read-only options give -1 without throwing, the same as ids that are no option.
  const Case cases[] = {
      {"MSS below the smallest", srt::SRTO_MSS, srt::SRT_MIN_MSS - 1, 5003},
      {"MSS at the smallest", srt::SRTO_MSS, srt::SRT_MIN_MSS, 0},
      {"FC below 32", srt::SRTO_FC, 31, 5003},
      {"SNDBUF 0", srt::SRTO_SNDBUF, 0, 5003},
      {"RCVBUF negative", srt::SRTO_RCVBUF, -1, 5003},
      {"SENDTIMEO -2", srt::SRTO_SENDTIMEO, -2, 5003},
      {"RECVTIMEO -1", srt::SRTO_RECVTIMEO, -1, 0},
      {"LATENCY negative", srt::SRTO_LATENCY, -1, 5003},
      {"OHEADBW 4", srt::SRTO_OHEADBW, 4, 5003},
      {"OHEADBW 101", srt::SRTO_OHEADBW, 101, 5003},
      {"OHEADBW 5", srt::SRTO_OHEADBW, 5, 0},
      {"PBKEYLEN 17", srt::SRTO_PBKEYLEN, 17, 5003},
      {"PBKEYLEN 24", srt::SRTO_PBKEYLEN, 24, 0},
      {"IPTTL 0", srt::SRTO_IPTTL, 0, 5003},
      {"IPTTL 256", srt::SRTO_IPTTL, 256, 5003},
      {"IPTTL -1", srt::SRTO_IPTTL, -1, 0},
      {"SENDDROPEXTRA -2", srt::SRTO_SENDDROPEXTRA, -2, 5003},
      {"CONNTIMEO -1", srt::SRTO_CONNTIMEO, -1, 5003},
      {"PAYLOADSIZE -1", srt::SRTO_PAYLOADSIZE, -1, 5003},
      {"PAYLOADSIZE 1457", srt::SRTO_PAYLOADSIZE, 1457, 5003},
      {"PAYLOADSIZE 1456", srt::SRTO_PAYLOADSIZE, 1456, 0},
      {"TRANSMODE 2", srt::SRTO_TRANSMODE, 2, 5003},
      {"KMREFRESHRATE -1", srt::SRTO_KMREFRESHRATE, -1, 5003},
      {"KMPREANNOUNCE -1", srt::SRTO_KMPREANNOUNCE, -1, 5003},
      {"PEERIDLETIMEO -1", srt::SRTO_PEERIDLETIMEO, -1, 5003},
      {"GROUPMINSTABLETIMEO 59", srt::SRTO_GROUPMINSTABLETIMEO, 59, 5003},
      {"GROUPMINSTABLETIMEO above the idle time-out", srt::SRTO_GROUPMINSTABLETIMEO, 6000, 5003},
      {"GROUPMINSTABLETIMEO 5000", srt::SRTO_GROUPMINSTABLETIMEO, 5000, 0},
      {"RETRANSPOLICY 2", srt::SRTO_RETRANSPOLICY, 2, 5003},
      {"BINDTODEVICE", srt::SRTO_BINDTODEVICE, 0, 5003},
      {"INITSEQ is read-only", srt::SRTO_INITSEQ, 1, -1},
      {"SOCKSTATUS is read-only", srt::SRTO_SOCKSTATUS, 1, -1},
      {"KEYSTATE is read-only", srt::SRTO_KEYSTATE, 1, -1},
      {"LIBVERSION is read-only", srt::SRTO_LIBVERSION, 1, -1},
      {"GROUPKIND is read-only", srt::SRTO_GROUPKIND, 1, -1},
      {"10 is no option", 10, 1, -1},
      {"11 is no option", 11, 1, -1},
      {"39 is no option", 39, 1, -1},
      {"62 is no option", 62, 1, -1},
  };
  const srt_test::QuietSrtLog quiet;
  for (const Case& c : cases) {
    SocketOptions options;
    // A second new record supplies the expected defaults. The fields compared are ones that
    // refused rows above try to change, so a value stored before its check would show here.
    SocketOptions untouched;
    EXPECT_EQ(c.code, OptionSetInt(options, c.id, c.value)) << c.what;
    if (c.code != 0) {
      // A refused value leaves the record as it was.
      EXPECT_EQ(0, std::memcmp(&options.mss, &untouched.mss, sizeof(options.mss)));
      EXPECT_EQ(untouched.payloadSize, options.payloadSize) << c.what;
      EXPECT_EQ(untouched.keyLength, options.keyLength) << c.what;
      EXPECT_EQ(untouched.groupMinStableTimeoutMs, options.groupMinStableTimeoutMs) << c.what;
      EXPECT_EQ(untouched.kmPreAnnounce, options.kmPreAnnounce) << c.what;
    }
  }
}

TEST(SrtSocketOptions, LengthRules) {
  SocketOptions options;
  const int64_t wide = 1000;
  const int32_t narrow = 1000;
  // Latency is a 4-byte option and the maximum bandwidth an 8-byte one. A length that does not
  // match is refused in both directions, neither cut nor widened.
  EXPECT_EQ(5003, OptionSetCode(options, srt::SRTO_LATENCY, &wide, 8));
  EXPECT_EQ(5003, OptionSetCode(options, srt::SRTO_MAXBW, &narrow, 4));
  EXPECT_EQ(5003, OptionSetCode(options, srt::SRTO_LATENCY, nullptr, 4));
  // No length: read at the natural size.
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_LATENCY, &narrow, 0));
  EXPECT_EQ(1000, options.recvLatencyMs);
  // With a length of 0 or less the full natural size is read, here 8 bytes, so the caller's
  // pointer must lead to a value of that size.
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_MAXBW, &wide, -1));
  EXPECT_EQ(1000, options.maxBandwidth);

  // A boolean is a byte or an int32; any other length reads as false.
  const int32_t on = 1;
  const uint8_t byteOn = 1;
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_RENDEZVOUS, &on, 4));
  EXPECT_TRUE(options.rendezvous);
  // The odd length is not refused: the call returns 0 and switches the option off, even though the
  // value passed is 1. A caller that gets the size wrong receives no error.
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_RENDEZVOUS, &on, 2));
  EXPECT_FALSE(options.rendezvous);
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_SENDER, &byteOn, 1));
  EXPECT_TRUE(options.sender);

  const srt::Linger linger{1, 30};
  EXPECT_EQ(0, OptionSetCode(options, srt::SRTO_LINGER, &linger, sizeof(linger)));
  EXPECT_EQ(30, options.linger.seconds);

  // The limit of 512 is inclusive and counts bytes of text.
  EXPECT_EQ(5003, OptionSetText(options, srt::SRTO_STREAMID, std::string(513, 's')));
  EXPECT_EQ(0, OptionSetText(options, srt::SRTO_STREAMID, std::string(512, 's')));
  EXPECT_EQ(512u, options.streamId.size());
  // A text has no natural size to fall back on, so here a negative length is an error, unlike for
  // the numbers above.
  EXPECT_EQ(5003, OptionSetCode(options, srt::SRTO_STREAMID, "x", -1));
}

TEST(SrtSocketOptions, LinkedValuesAndPresets) {
  SocketOptions options;
  // An MSS above the UDP buffers is lowered to the smaller of them.
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_UDP_SNDBUF, 1200));
  EXPECT_EQ(1500, options.udpSendBufferBytes);  // never below the MSS
  // Assigned directly because set would raise 1300 to the MSS of 1500, as it just did with 1200.
  options.udpSendBufferBytes = 1300;
  // The call succeeds although 9000 is not what gets stored: the smaller UDP buffer, 1300, wins
  // over the request. Callers that need the real MSS have to read it back.
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_MSS, 9000));
  EXPECT_EQ(1300, options.mss);

  SocketOptions buffers;
  // These buffer sizes are given in bytes and kept as packets of 1472 bytes, which is the MSS of
  // 1500 less 28. Here 100 bytes come to 0 packets, so the minimum applies.
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_RCVBUF, 100));
  EXPECT_EQ(32, buffers.recvBufferPackets);  // the minimum; 47104 bytes of 1472
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_RCVBUF, 1472 * 40000));
  EXPECT_EQ(25600, buffers.recvBufferPackets);  // capped at the flight window
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_RCVBUF, 1472 * 100));
  EXPECT_EQ(100, buffers.recvBufferPackets);
  // The division rounds down: one byte more than 50 packets is still 50.
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_SNDBUF, 1472 * 50 + 1));
  EXPECT_EQ(50, buffers.sendBufferPackets);

  // SRTO_LATENCY writes both directions at once. The two single options that follow then change
  // one side each, which the differing values 40 and 50 make visible.
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_LATENCY, 300));
  EXPECT_EQ(300, buffers.recvLatencyMs);
  EXPECT_EQ(300, buffers.peerLatencyMs);
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_RECVLATENCY, 40));
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_PEERSIDELATENCY, 50));
  EXPECT_EQ(40, buffers.recvLatencyMs);
  EXPECT_EQ(50, buffers.peerLatencyMs);
  EXPECT_EQ(0, OptionSetInt(buffers, srt::SRTO_CONNTIMEO, 1500));
  EXPECT_EQ(srt::Clock::FromMilliseconds(1500), buffers.connectTimeout);

  // The transmission mode is a preset that overwrites a whole group of fields. Values set earlier
  // are lost, as the 120 ms of latency that become 0 here, so a caller's own settings belong after
  // it.
  SocketOptions file;
  EXPECT_EQ(0, OptionSetInt(file, srt::SRTO_TRANSMODE, srt::TRANSMODE_FILE));
  EXPECT_FALSE(file.tsbpdMode || file.messageApi || file.tooLatePacketDrop || file.nakReport);
  EXPECT_EQ(0, file.recvLatencyMs);
  EXPECT_EQ(-1, file.sendDropExtraMs);
  EXPECT_EQ(0, file.retransmitPolicy);
  EXPECT_EQ(0u, file.payloadSize);
  EXPECT_EQ(1, file.linger.onoff);
  EXPECT_EQ(180, file.linger.seconds);
  EXPECT_EQ("file", file.congestionType.str());
  // The same record is switched back, so each value checked below has to be restored by the live
  // preset and cannot be a leftover default.
  EXPECT_EQ(0, OptionSetInt(file, srt::SRTO_TRANSMODE, srt::TRANSMODE_LIVE));
  EXPECT_TRUE(file.tsbpdMode && file.messageApi && file.tooLatePacketDrop && file.nakReport);
  EXPECT_EQ(120, file.recvLatencyMs);
  EXPECT_EQ(1316u, file.payloadSize);
  EXPECT_EQ(0, file.linger.onoff);
  EXPECT_EQ("live", file.congestionType.str());

  // "vod" is accepted as another name and stored as "file". An unknown name is refused and leaves
  // the earlier choice in place.
  SocketOptions congestion;
  EXPECT_EQ(0, OptionSetText(congestion, srt::SRTO_CCTYPE, "vod"));
  EXPECT_EQ("file", congestion.congestionType.str());
  EXPECT_EQ(5003, OptionSetText(congestion, srt::SRTO_CCTYPE, "xyz"));
  EXPECT_EQ("file", congestion.congestionType.str());
  EXPECT_EQ(0, OptionSetText(congestion, srt::SRTO_CCTYPE, "live"));
  EXPECT_EQ("live", congestion.congestionType.str());
}

TEST(SrtSocketOptions, KeyMaterialRefreshAndPreAnnounce) {
  srt_test::SrtLogCapture log;
  SocketOptions options;
  // The pre-announce may be at most (refresh - 1) / 2, for 1000 this is 499. The unset
  // pre-announce of 0 counts as its default of 4096, which is above that, so it is lowered and the
  // change is logged.
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_KMREFRESHRATE, 1000));
  EXPECT_EQ(1000u, options.kmRefreshRate);
  EXPECT_EQ(499u, options.kmPreAnnounce);
  EXPECT_TRUE(log.Has("SRTO_KMREFRESHRATE=0x3e8: setting SRTO_KMPREANNOUNCE=0x1f3"));
  // Setting the refresh lowers a pre-announce that is too large, but setting the pre-announce
  // itself above the limit is refused: 600 exceeds 499, while exactly 499 applies.
  EXPECT_EQ(5003, OptionSetInt(options, srt::SRTO_KMPREANNOUNCE, 600));
  EXPECT_TRUE(log.Has("SRTO_KMPREANNOUNCE=0x258 exceeds KmRefresh/2, 0x1f3 - OPTION REJECTED."));
  EXPECT_EQ(499u, options.kmPreAnnounce);
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_KMPREANNOUNCE, 499));
  // The default pre-announce (4096) needs a refresh of at least 8193.
  EXPECT_EQ(5003, OptionSetInt(options, srt::SRTO_KMPREANNOUNCE, 0));
  EXPECT_TRUE(log.Has("SRTO_KMPREANNOUNCE=0x1000 exceeds KmRefresh/2, 0x1f3 - OPTION REJECTED."));
  // With 8193 the limit is 8192 / 2 = 4096, so the default now just fits. The 0 passed afterwards
  // is stored as 0, not as the number it stands for.
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_KMREFRESHRATE, 8193));
  EXPECT_EQ(499u, options.kmPreAnnounce);  // below half: kept
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_KMPREANNOUNCE, 0));
  EXPECT_EQ(0u, options.kmPreAnnounce);

  // A refresh of 0 means the default; a pre-announce above half of it is lowered.
  SocketOptions large;
  EXPECT_EQ(0, OptionSetInt(large, srt::SRTO_KMPREANNOUNCE, 0x7FFFFF));
  EXPECT_EQ(5003, OptionSetInt(large, srt::SRTO_KMPREANNOUNCE, 0x800000));
  // The log still holds the refresh line written for the first record, which would make the next
  // check fail.
  log.Clear();
  EXPECT_EQ(0, OptionSetInt(large, srt::SRTO_KMREFRESHRATE, 0));
  EXPECT_FALSE(log.Has("SRTO_KMREFRESHRATE"));  // 0x7FFFFF is what half of the default allows
  // For 101 the limit is 100 / 2 = 50, or 0x32 in the log line, and the large pre-announce set
  // above is cut down to it.
  EXPECT_EQ(0, OptionSetInt(large, srt::SRTO_KMREFRESHRATE, 101));
  EXPECT_EQ(50u, large.kmPreAnnounce);
  EXPECT_TRUE(log.Has("SRTO_KMREFRESHRATE=0x65: setting SRTO_KMPREANNOUNCE=0x32"));
}

TEST(SrtSocketOptions, RefusalsSayWhy) {
  struct Case {
    int id;
    int32_t value;
    const char* area;
    const char* line;
  };
  const Case cases[] = {
      {srt::SRTO_FC, 31, "SRT.km", "SRTO_FC: minimum allowed value is 32 (provided: 31)"},
      {srt::SRTO_PAYLOADSIZE, 1500, "SRT.ac", "SRTO_PAYLOADSIZE: value exceeds 1456, maximum payload per MTU."},
      {srt::SRTO_GROUPMINSTABLETIMEO, 59, "SRT.qm",
       "group option: SRTO_GROUPMINSTABLETIMEO min allowed value is 60 ms."},
      {srt::SRTO_GROUPMINSTABLETIMEO, 5001, "SRT.ac",
       "group option: SRTO_GROUPMINSTABLETIMEO(5001) exceeds SRTO_PEERIDLETIMEO(5000)"},
      {srt::SRTO_BINDTODEVICE, 0, "SRT.km", "SRTO_BINDTODEVICE is not supported on that platform"},
      {srt::SRTO_KMREFRESHRATE, -5, "SRT.ac", "SRTO_KMREFRESHRATE=-5 can't be negative"},
      {srt::SRTO_KMPREANNOUNCE, -5, "SRT.ac", "SRTO_KMPREANNOUNCE=-5 can't be negative"},
  };
  for (const Case& c : cases) {
    // A new capture for each row makes the line count below belong to that one refusal.
    srt_test::SrtLogCapture log;
    SocketOptions options;
    EXPECT_EQ(5003, OptionSetInt(options, c.id, c.value)) << c.line;
    EXPECT_TRUE(log.Has(c.line)) << c.line;
    const auto lines = log.lines();
    // Exactly one line is expected, so a refusal that is reported twice fails too. It must be an
    // error, carry the row's area code and name set as its function.
    ASSERT_EQ(1u, lines.size()) << c.line;
    EXPECT_EQ(srt::LOG_ERROR, lines[0].level);
    EXPECT_NE(std::string::npos, lines[0].text.find(std::string("*E:") + c.area)) << lines[0].text;
    EXPECT_EQ("set", lines[0].function);
  }
  // The flight-window error carries the thread's last system error.
  const srt_test::QuietSrtLog quiet;
  // Set just before the call, because the exception picks up the value errno has when the option
  // is refused.
  errno = EINVAL;
  SocketOptions options;
  try {
    const int32_t v = 31;
    options.set(srt::SRTO_FC, &v, 4);
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(EINVAL, e.getErrno());
  }

  // Without AES-GCM TSBPD may be switched off; with it, not, and the payload loses 16 bytes.
  srt_test::SrtLogCapture log;
  SocketOptions gcm;
  // Written straight into the field, so the checks below depend on nothing but the stored mode.
  // The value 2 selects AES-GCM, and 1 is used further down as a mode without it.
  gcm.cipherMode = 2;
  EXPECT_EQ(5003, OptionSetInt(gcm, srt::SRTO_TSBPDMODE, 0));
  EXPECT_TRUE(log.Has("Can't disable TSBPD as long as AES GCM is enabled."));
  EXPECT_TRUE(gcm.tsbpdMode);
  EXPECT_EQ(5003, OptionSetInt(gcm, srt::SRTO_PAYLOADSIZE, 1441));
  EXPECT_TRUE(log.Has("SRTO_PAYLOADSIZE: value exceeds 1456 bytes decreased by 16 required for AES-GCM."));
  // 1456 less the 16 bytes that AES-GCM requires leaves 1440 as the largest payload, and 1441 was
  // refused above.
  EXPECT_EQ(0, OptionSetInt(gcm, srt::SRTO_PAYLOADSIZE, 1440));
  gcm.cipherMode = 1;
  EXPECT_EQ(0, OptionSetInt(gcm, srt::SRTO_TSBPDMODE, 0));
  EXPECT_FALSE(gcm.tsbpdMode);
}

// The one line that the key length refusal writes, as it reaches standard error.
TEST(SrtSocketOptions, BadKeyLengthThrowsAndWritesItsLine) {
  // The capture has to start before the option is set and end before the checks, so that their own
  // output does not mix with the line. The exception's text and code are copied out for that
  // reason; without an exception the code stays 0 and the first check fails.
  testing::internal::CaptureStderr();
  SocketOptions options;
  const int32_t value = 17;
  std::string what;
  int code = 0;
  try {
    options.set(srt::SRTO_PBKEYLEN, &value, sizeof(value));
  } catch (const srt::CUDTException& e) {
    what = e.what();
    code = e.GetErrorCode();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(5003, code);
  EXPECT_EQ("Operation not supported: Bad parameters", what);
  EXPECT_TRUE(srt_test::SrtIsLogLine(
      err, "", "*E:SRT.ac: Invalid value for option SRTO_PBKEYLEN: 17; allowed are: 0, 16, 24, 32\n"))
      << err;
  EXPECT_EQ(0, options.keyLength);
}

TEST(SrtSocketOptions, PassphraseBoundsAndWiping) {
  // Captures from debug level up, so that the search at the end of the test covers detailed lines
  // as well as errors.
  srt_test::SrtLogCapture log(srt::LOG_DEBUG);
  const std::string secret80(80, 'k');
  struct Case {
    size_t length;
    bool accepted;
  };
  // Accepted lengths run from 10 to 80, both included, and 0 clears the passphrase. Lengths 9 and
  // 81 lie just outside.
  const Case cases[] = {{9, false}, {10, true}, {80, true}, {81, false}, {0, true}};
  for (const Case& c : cases) {
    SocketOptions options;
    const std::string secret(c.length, 'p');
    EXPECT_EQ(c.accepted ? 0 : 5003, OptionSetText(options, srt::SRTO_PASSPHRASE, secret))
        << c.length;
    // A refused passphrase leaves the record empty, not filled with a shortened copy.
    EXPECT_EQ(c.accepted ? c.length : 0u, options.passphrase.length()) << c.length;
    if (c.accepted && c.length > 0) {
      EXPECT_EQ(srt::SecretRecord::KIND_PASSPHRASE, options.passphrase.kind());
    }
  }

  SocketOptions options;
  // The longest secret goes in first so that the shorter one cannot cover it: 11 bytes replace 80,
  // and the other 69 have to be wiped.
  ASSERT_EQ(0, OptionSetText(options, srt::SRTO_PASSPHRASE, secret80));
  ASSERT_EQ(0, OptionSetText(options, srt::SRTO_PASSPHRASE, "shortsecret"));
  // Replaced: the longer secret's tail is gone, not left behind the new one.
  const uint8_t* bytes = options.passphrase.bytes();
  EXPECT_EQ(0, std::memcmp(bytes, "shortsecret", 11));
  // The check runs to the record's full capacity and not just to the old length. The pointer is
  // used again after the next set, which counts on the bytes being kept inside the record.
  for (size_t i = 11; i < srt::SecretRecord::CAPACITY; ++i) ASSERT_EQ(0, bytes[i]) << i;
  ASSERT_EQ(0, OptionSetText(options, srt::SRTO_PASSPHRASE, ""));
  for (size_t i = 0; i < srt::SecretRecord::CAPACITY; ++i) ASSERT_EQ(0, bytes[i]) << i;

  // Freed: the storage it lay in holds no trace of it.
  alignas(srt::SecretRecord) unsigned char storage[sizeof(srt::SecretRecord)];
  // The record is built in an array that belongs to the test, so its bytes can still be looked at
  // once it is destroyed. Placement new has no matching delete, hence the direct destructor call.
  auto* record = new (storage) srt::SecretRecord();
  record->set(secret80.data(), secret80.size());
  record->~SecretRecord();
  EXPECT_EQ(std::string::npos,
            std::string(reinterpret_cast<char*>(storage), sizeof(storage)).find("kkkk"));

  // Four letters in a row are enough to find even part of a secret: the shortest non-empty one
  // above has nine. This covers refused passphrases as well as accepted ones.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(std::string::npos, line.text.find("pppp")) << line.text;
    EXPECT_EQ(std::string::npos, line.text.find("kkkk")) << line.text;
    EXPECT_EQ(std::string::npos, line.text.find("shortsecret")) << line.text;
  }
}

// A small filter type for the option tests: it asks for 4 bytes of header and refuses a
// configuration without cols. The type is static because the caller gets a pointer to it, and a
// name it does not know gives null.
const srt::PacketFilterType* OptionTestFilterLookup(const std::string& name) {
  static const srt::PacketFilterType fec{
      4, [](const srt::FilterConfig& config, size_t /*receiveBufferPackets*/, std::string& error) {
        if (config.parameters.count("cols") == 0) {
          error = "cols missing";
          return false;
        }
        return true;
      }};
  return name == "testfec" ? &fec : nullptr;
}

// The tests swap the option's lookup of filter types; the library's own comes back after.
class PacketFilterOptionTest : public testing::Test {
 protected:
  // Done in the destructor so that it also happens when an assertion ends a test early. Otherwise
  // later tests in the same process would find the replaced lookup or none.
  ~PacketFilterOptionTest() override { srt::PacketFilter::RegisterBuiltinFilters(); }
};

TEST_F(PacketFilterOptionTest, RefusedWhileNoFilterIsInstalled) {
  // With no lookup even the built-in name "fec" is unknown, so a well-formed text is refused with
  // the same message as a wrong one.
  srt::SetPacketFilterLookup(nullptr);
  srt_test::SrtLogCapture log;
  SocketOptions options;
  EXPECT_EQ(5003, OptionSetText(options, srt::SRTO_PACKETFILTER, "fec,cols:10,rows:5"));
  EXPECT_TRUE(log.Has("SRTO_PACKETFILTER: Incorrect syntax. Use: FILTERTYPE[,KEY:VALUE...]. "
                      "FILTERTYPE (fec) must be installed (or builtin)"));
  EXPECT_TRUE(options.packetFilterConfig.empty());
}

TEST_F(PacketFilterOptionTest, ChecksTheConfigurationAndMakesRoomForTheHeader) {
  srt::SetPacketFilterLookup(&OptionTestFilterLookup);
  srt_test::SrtLogCapture log;
  SocketOptions options;
  // The payload starts at its maximum so that the filter's header does not fit beside it. With the
  // default of 1316 there would be nothing to lower.
  ASSERT_EQ(0, OptionSetInt(options, srt::SRTO_PAYLOADSIZE, 1456));
  EXPECT_EQ(5003, OptionSetText(options, srt::SRTO_PACKETFILTER, "testfec,rows:2"));
  // The reason comes from the filter's own check and is passed on in the log line. The next text
  // fails earlier, since "rows" has no colon and value.
  EXPECT_TRUE(log.Has("SRTO_PACKETFILTER: Incorrect config: cols missing"));
  EXPECT_EQ(5003, OptionSetText(options, srt::SRTO_PACKETFILTER, "testfec,rows"));
  EXPECT_EQ(1456u, options.payloadSize);

  // Over 64 bytes the text cannot be kept: refused before anything changes, the payload
  // size included.
  const std::string longText = "testfec,cols:10,rows:5,layout:staircase,arq:onreq,extra:" +
                               std::string(9, 'x');
  // Guards the test itself: the text has to be exactly one byte over the limit, so that cutting
  // one "x" below makes it fit.
  ASSERT_EQ(65u, longText.size());
  EXPECT_EQ(5003, OptionSetText(options, srt::SRTO_PACKETFILTER, longText));
  EXPECT_EQ(1456u, options.payloadSize);
  EXPECT_TRUE(options.packetFilterConfig.empty());

  const std::string fits = longText.substr(0, 64);
  EXPECT_EQ(0, OptionSetText(options, srt::SRTO_PACKETFILTER, fits));
  EXPECT_EQ(fits, options.packetFilterConfig.str());
  // 1456 less the filter's 4 bytes of header. The payload is lowered without an error and the
  // change is logged, whereas asking for 1453 afterwards is refused.
  EXPECT_EQ(1452u, options.payloadSize);
  EXPECT_TRUE(log.Has("Due to filter-required extra 4 bytes, SRTO_PAYLOADSIZE fixed to 1452 bytes"));

  EXPECT_EQ(5003, OptionSetInt(options, srt::SRTO_PAYLOADSIZE, 1453));
  EXPECT_TRUE(log.Has("SRTO_PAYLOADSIZE: value exceeds 1456 bytes decreased by 4 required for "
                      "packet filter header"));
  EXPECT_EQ(0, OptionSetInt(options, srt::SRTO_PAYLOADSIZE, 1000));

  srt::SetPacketFilterLookup(nullptr);  // the stored filter is no longer known
  // The same 1000 was accepted a moment ago. Setting the payload size looks the stored filter up
  // again to learn its header size, so it fails once the type cannot be found.
  EXPECT_EQ(5003, OptionSetInt(options, srt::SRTO_PAYLOADSIZE, 1000));
  EXPECT_TRUE(log.Has("SRTO_PAYLOADSIZE: IPE: failing filter configuration installed"));
}

}  // namespace
