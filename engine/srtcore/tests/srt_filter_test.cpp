// Packet filters and congestion types negotiated between two of our sockets through the UDP
// relay: a caller with the FEC filter repairing what the relay drops for a listener that has
// none, the retransmission levels, a handshake asking for more than a filter may hold, the
// congestion types that must match, and file mode at both ends carrying a file sent by path.
// The relay's capture, read back by tshark, shows the FEC packets and the handshake blocks.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "srt_relay_fixture.h"
#include "srtcore/api.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/packet.h"
#include "zvmaf_command.h"

namespace {

using srt::SeqNo;

uint32_t FltWord(const uint8_t* data, size_t index) {
  const uint8_t* w = data + index * 4;
  return (uint32_t{w[0]} << 24) | (uint32_t{w[1]} << 16) | (uint32_t{w[2]} << 8) | w[3];
}

// The conclusions of one direction (the first ones: the clock may let a request repeat).
std::vector<const ConnPacket*> FltConclusions(const std::vector<ConnPacket>& packets, bool up) {
  return ConnOfKind(ConnSelect(packets, up, 0), false);
}

class SrtFecConnection : public SrtRelayedConnection {
 protected:
  // Drops, once each, the first sending of the data packets this many packets after the first
  // data packet; FEC packets (message number 0) and retransmissions go through.
  void DropData(const std::set<int32_t>& offsets) {
    relay_.DropMatching(kConnUp, [this, offsets](const UdpRelay::Datagram& d) {
      if (d.size < 16 || (d.data[0] & 0x80) != 0) return false;
      const uint32_t word1 = FltWord(d.data, 1);
      if ((word1 & 0x03FFFFFF) == 0 || (word1 & 0x04000000) != 0) return false;
      const int32_t sequence = static_cast<int32_t>(FltWord(d.data, 0));
      if (firstData_ < 0) firstData_ = sequence;
      if (offsets.count(SeqNo::offset(firstData_, sequence)) == 0) return false;
      dropped_.insert(sequence);
      return true;
    }, static_cast<int>(offsets.size()));
  }

  static void SetFilter(SRTSOCKET socket, const std::string& text) {
    ASSERT_EQ(0, srt_set_option(socket, srt::SRTO_PACKETFILTER, text.data(), static_cast<int>(text.size())))
        << srt_last_error_message();
  }
  static std::string FilterOf(SRTSOCKET socket) {
    char text[80] = {};
    int length = sizeof(text);
    EXPECT_EQ(0, srt_get_option(socket, srt::SRTO_PACKETFILTER, text, &length));
    return std::string(text, static_cast<size_t>(length));
  }
  static SRT_TRACEBSTATS Stats(SRTSOCKET socket) {
    SRT_TRACEBSTATS stats{};
    EXPECT_EQ(0, srt_bstats(socket, &stats, 0));
    return stats;
  }
  // Message i as SendMessages made it.
  static void ExpectMessages(const std::vector<std::string>& delivered, size_t count) {
    ASSERT_EQ(count, delivered.size());
    for (size_t i = 0; i < count; ++i) {
      ASSERT_EQ(std::string(1316, static_cast<char>('a' + i % 26)), delivered[i]) << "message " << i;
    }
  }

  // Written on the relay's thread, read once the capture has stopped it.
  int32_t firstData_ = -1;
  std::set<int32_t> dropped_;
};

TEST_F(SrtFecConnection, ACallersFecRepairsEveryDropForAListenerWithoutAFilter) {
  // One packet in each row of the first matrix, and a whole row of the second once: the row
  // packets repair the first, the columns the second.
  std::set<int32_t> drops;
  for (int r = 0; r < 5; ++r) drops.insert(r * 10 + (r * 3) % 10);
  for (int j = 0; j < 10; ++j) drops.insert(80 + j);
  DropData(drops);
  Connect([](SRTSOCKET caller) { SetFilter(caller, "fec,cols:10,rows:5"); });
  if (HasFatalFailure()) return;
  EXPECT_EQ("fec,cols:10,rows:5", FilterOf(accepted_)) << "the listener takes the caller's filter";
  SendMessages(200);
  ExpectMessages(ReceiveFor(1000, 200), 200);
  const SRT_TRACEBSTATS sender = Stats(caller_);
  const SRT_TRACEBSTATS receiver = Stats(accepted_);
  const std::vector<ConnPacket> packets = Capture();
  EXPECT_EQ(drops.size(), dropped_.size());
  EXPECT_EQ(static_cast<int>(drops.size()), receiver.filterRebuiltTotal);
  EXPECT_EQ(0, receiver.filterLostTotal);

  // The FEC packets as tshark reads them, against the data packets the relay carried.
  std::map<int32_t, const ConnPacket*> data;
  std::vector<const ConnPacket*> fec;
  for (const ConnPacket& p : packets) {
    if (!p.up || p.IsControl() || p.payload.size() < 16) continue;
    if ((p.Word(1) & 0x03FFFFFF) == 0) {
      fec.push_back(&p);
    } else if ((p.Word(1) & 0x04000000) == 0) {
      data.emplace(static_cast<int32_t>(p.Word(0)), &p);
    }
  }
  EXPECT_EQ(static_cast<int>(fec.size()), sender.filterExtraSentTotal);
  EXPECT_EQ(static_cast<int>(fec.size()), receiver.filterExtraReceivedTotal);
  int rows = 0, columns = 0, rowsChecked = 0;
  for (const ConnPacket* p : fec) {
    EXPECT_EQ("0", p->Show("srt.msgno"));
    EXPECT_EQ("3", p->Show("srt.pb"));
    EXPECT_EQ(std::to_string(p->Word(0)), p->Show("srt.seqno"));
    ASSERT_EQ(16u + 1316 + 4, p->payload.size());
    const int32_t last = static_cast<int32_t>(p->Word(0));
    const int32_t position = SeqNo::offset(firstData_, last);
    if (p->payload[16] != 0xFF) {
      ++columns;
      EXPECT_EQ(position % 10, p->payload[16]) << "a column's packet names its position";
      continue;
    }
    ++rows;
    EXPECT_EQ(9, position % 10) << "a row's packet follows its last member";
    int32_t member = last;
    for (int k = 0; k < 9; ++k) member = SeqNo::previous(member);
    std::vector<const ConnPacket*> members;
    for (int k = 0; k < 10; ++k, member = SeqNo::next(member)) {
      const auto found = data.find(member);
      if (found != data.end()) members.push_back(found->second);
    }
    if (members.size() != 10) continue;  // a member was dropped: the XOR would miss it
    ++rowsChecked;
    uint32_t timestamps = 0;
    std::vector<uint8_t> xored(1316, 0);
    for (const ConnPacket* m : members) {
      timestamps ^= m->Word(2);
      for (size_t i = 16; i < m->payload.size(); ++i) xored[i - 16] ^= m->payload[i];
    }
    EXPECT_EQ(timestamps, p->Word(2));
    EXPECT_EQ(std::vector<uint8_t>(p->payload.begin() + 20, p->payload.end()), xored) << "row ending " << last;
  }
  EXPECT_EQ(20, rows);
  EXPECT_GE(rowsChecked, 13);
  EXPECT_GE(columns, 30);

  // The filter block in both conclusions: type 7, the text four characters a word, reversed.
  for (bool up : {true, false}) {
    const std::vector<const ConnPacket*> conclusions = FltConclusions(packets, up);
    ASSERT_FALSE(conclusions.empty());
    const ConnPacket& conclusion = *conclusions[0];
    int words = 0;
    const size_t block = conclusion.ExtensionBlock(srt::SRT_CMD_FILTER, words);
    ASSERT_EQ(5, words) << (up ? "caller" : "listener");
    EXPECT_EQ("2C 63 65 66", conclusion.Hex(block, block + 4)) << "\"fec,\"";
    // tshark names the block by its type and length only.
    bool shown = false;
    const auto types = conclusion.shows.find("srt.hs.blocktype");
    const size_t blocks = types != conclusion.shows.end() ? types->second.size() : 0;
    for (size_t i = 0; i < blocks; ++i) {
      shown |= conclusion.Value("srt.hs.blocktype", i) == "0007" && conclusion.Show("srt.hs.blocklen", i) == "5";
    }
    EXPECT_TRUE(shown) << conclusion.xml;
  }
}

// Two packets of one row are beyond its repair: "onreq" asks for them again, "never" does not
// ask at all.
class SrtFecLevels : public SrtFecConnection {
 protected:
  void Run(const std::string& arq, bool reported) {
    DropData({12, 13});
    Connect([&arq](SRTSOCKET caller) { SetFilter(caller, "fec,cols:10,arq:" + arq); });
    if (HasFatalFailure()) return;
    SendMessages(40);
    const std::vector<std::string> delivered = ReceiveFor(600, reported ? 40 : SIZE_MAX);
    const SRT_TRACEBSTATS receiver = Stats(accepted_);
    const std::vector<ConnPacket> packets = Capture();
    ASSERT_EQ(2u, dropped_.size());
    const std::vector<const ConnPacket*> reports = ConnSelect(packets, false, 3);
    if (reported) {
      ExpectMessages(delivered, 40);
      ASSERT_FALSE(reports.empty());
      for (int32_t lost : dropped_) {
        EXPECT_NE(std::string::npos, reports[0]->xml.find(std::to_string(lost))) << reports[0]->xml;
      }
      EXPECT_EQ(2, receiver.filterLostTotal);
    } else {
      EXPECT_TRUE(reports.empty()) << reports.size() << " loss reports";
      EXPECT_EQ(0, receiver.sentNakPacketsTotal);
      EXPECT_EQ(0, receiver.filterLostTotal);
      EXPECT_EQ(38u, delivered.size());
    }
    EXPECT_EQ(0, receiver.filterRebuiltTotal);
  }
};

TEST_F(SrtFecLevels, OnRequestAsksForWhatTheRowCannotRepair) { Run("onreq", true); }

TEST_F(SrtFecLevels, NeverSendsNoLossReport) { Run("never", false); }

// Our own caller made to ask for what the socket option would refuse: the listener refuses
// the handshake before it makes anything for it.
TEST_F(SrtFecConnection, AHandshakeOfferingAMillionColumnsIsRefusedWithTheFilterReason) {
  srt_test::SrtLogCapture log;
  Connect([](SRTSOCKET caller) {
    srt::SocketBusyGuard entry(srt::CUDTUnited::Instance().AcquireSocketById(caller, false));
    ASSERT_TRUE(entry);
    entry->core().config().packetFilterConfig.set("fec,cols:1000000");
  }, false);
  EXPECT_EQ(SRTS_BROKEN, srt_socket_status(caller_));
  EXPECT_EQ(srt::REJ_FILTER, srt_get_reject_reason(caller_));
  EXPECT_TRUE(log.Has("checkApplyFilterConfig: peer's filter configuration refused: 'cols' must not exceed 255"));
  EXPECT_TRUE(log.Has("PEER'S FILTER CONFIG [fec,cols:1000000] has been rejected"));
  EXPECT_FALSE(log.Has("IPE: Filter config failed")) << "no filter was begun";
  const bool off = false;
  ASSERT_EQ(0, srt_set_option(listener_, srt::SRTO_RCVSYN, &off, sizeof(off)));
  EXPECT_EQ(SRT_INVALID_SOCK, srt_accept(listener_, nullptr, nullptr));
  const std::vector<ConnPacket> packets = Capture();
  const std::vector<const ConnPacket*> requests = FltConclusions(packets, true);
  ASSERT_FALSE(requests.empty());
  int words = 0;
  const size_t block = requests[0]->ExtensionBlock(srt::SRT_CMD_FILTER, words);
  EXPECT_EQ(4, words);
  EXPECT_EQ("2C 63 65 66", requests[0]->Hex(block, block + 4));
  bool refused = false;
  for (const ConnPacket& p : packets) refused |= !p.up && p.Show("srt.hs.reqtype") == "1014";
  EXPECT_TRUE(refused) << "the listener's answer names the filter";
}

// A live caller whose congestion control alone is "file".
TEST_F(SrtFecConnection, FileAgainstLiveIsRefusedAsACongestionCollision) {
  srt_test::SrtLogCapture log;
  Connect([](SRTSOCKET caller) { ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_CCTYPE, "file", 4)); }, false);
  EXPECT_EQ(srt::REJ_CONGESTION, srt_get_reject_reason(caller_));
  EXPECT_STREQ("Congestion controller type collision", srt_reject_reason_text(srt::REJ_CONGESTION));
  EXPECT_TRUE(log.Has("PEER'S CONGCTL 'file' does not match AGENT'S CONGCTL 'live'"));
  const std::vector<ConnPacket> packets = Capture();
  const std::vector<const ConnPacket*> requests = FltConclusions(packets, true);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ("file", requests[0]->Show("srt.hs.conjestctrl"));
  bool refused = false;
  for (const ConnPacket& p : packets) refused |= !p.up && p.Show("srt.hs.reqtype") == "1013";
  EXPECT_TRUE(refused) << "the listener's answer names the congestion collision";
}

// In real time, the one transfer that does: file mode at both ends, a file sent by path and
// received by path, compared by md5sum.
TEST(SrtFileMode, BothEndsInFileModeConnectAndAFileSentByPathArrivesWhole) {
  ASSERT_GE(srt_library_start(), 0);
  const std::string base = ::testing::TempDir() + "srt_file_" + std::to_string(getpid());
  const std::string source = base + ".in", target = base + ".out", pcap = base + ".pcap";
  constexpr int64_t kSize = 2 * 1024 * 1024 + 123;
  {
    std::mt19937 random(1234);
    std::vector<char> bytes(static_cast<size_t>(kSize));
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(source, std::ios::binary).write(bytes.data(), kSize);
  }
  const int file = srt::TRANSMODE_FILE;
  const SRTSOCKET listener = srt_socket();
  ASSERT_EQ(0, srt_set_option(listener, srt::SRTO_TRANSMODE, &file, sizeof(file)));
  sockaddr_in listenerAddress{};
  ASSERT_TRUE(srt_test::ListenOnLoopback(listener, listenerAddress));
  zvmaf_test::UdpRelay relay;
  ASSERT_TRUE(relay.Start(listenerAddress, 0, pcap));

  const SRTSOCKET caller = srt_socket();
  ASSERT_EQ(0, srt_set_option(caller, srt::SRTO_TRANSMODE, &file, sizeof(file)));
  const sockaddr_in relayAddress = relay.clientSideAddress();
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&relayAddress), sizeof(relayAddress)))
      << srt_last_error_message();
  const SRTSOCKET accepted = srt_accept(listener, nullptr, nullptr);
  ASSERT_NE(SRT_INVALID_SOCK, accepted) << srt_last_error_message();

  int64_t received = -1;
  std::thread receiving([&] {
    int64_t offset = 0;
    received = srt_recvfile_path(accepted, target.c_str(), &offset, kSize, 364000);
  });
  int64_t offset = 0;
  const int64_t sent = srt_sendfile_path(caller, source.c_str(), &offset, kSize, 364000);
  receiving.join();
  EXPECT_EQ(kSize, sent) << srt_last_error_message();
  EXPECT_EQ(kSize, offset);
  EXPECT_EQ(kSize, received);
  const zvmaf_test::CommandResult sums = zvmaf_test::RunCommand("md5sum " + source + " " + target);
  ASSERT_EQ(0, sums.exitCode);
  const size_t second = sums.out.find('\n') + 1;
  ASSERT_GT(sums.out.size(), second + 32) << sums.out;
  EXPECT_EQ(sums.out.substr(0, 32), sums.out.substr(second, 32)) << sums.out;

  // A path that does not open is the file system's failure, on either side.
  offset = 0;
  EXPECT_EQ(-1, srt_sendfile_path(caller, (base + ".missing/x").c_str(), &offset, 10, 364000));
  EXPECT_EQ(4002, srt_last_error_code(nullptr));
  EXPECT_EQ(-1, srt_recvfile_path(accepted, (base + ".missing/x").c_str(), &offset, 10, 364000));
  EXPECT_EQ(4001, srt_last_error_code(nullptr));

  const srt::Linger none{};
  srt_set_option(caller, srt::SRTO_LINGER, &none, sizeof(none));
  srt_set_option(accepted, srt::SRTO_LINGER, &none, sizeof(none));
  srt_close_socket(caller);
  srt_close_socket(accepted);
  srt_close_socket(listener);
  relay.Stop();
  const std::vector<ConnPacket> packets =
      ConnCapture(pcap, ntohs(listenerAddress.sin_port), relay.port());
  for (bool up : {true, false}) {
    const std::vector<const ConnPacket*> conclusions = FltConclusions(packets, up);
    ASSERT_FALSE(conclusions.empty());
    EXPECT_EQ("file", conclusions[0]->Show("srt.hs.conjestctrl")) << (up ? "caller" : "listener");
  }
  srt_library_stop();
  if (!::testing::Test::HasFailure()) {
    for (const std::string& path : {source, target, pcap}) std::remove(path.c_str());
  }
}

}  // namespace
