// The congestion-control and packet-filter blocks of a peer's handshake as the engine reads
// them: the types that must match, the filter configuration adopted or merged (and the payload
// size it costs), and every way a block is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_probe.h"
#include "log_capture.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/packet.h"
#include "srtcore/packet_filter.h"

namespace {

using srt::CUDT;
using srt::HandshakeRecord;

// The HSREQ block every version-5 conclusion carries, then `blocks`.
std::vector<uint32_t> NegotiationArea(const std::vector<std::vector<uint32_t>>& blocks) {
  // The header counts the three words after it and not itself, so the HSREQ block takes four
  // words. Interpret relies on that total to tell whether other blocks follow.
  std::vector<uint32_t> area = {srt::BlockHeader(srt::SRT_CMD_HSREQ, 3), 0x10504, 0xBF, 0x00780000};
  for (const std::vector<uint32_t>& block : blocks) area.insert(area.end(), block.begin(), block.end());
  return area;
}

// One header word, then the text packed into whole words. The text must not be empty, since
// &block[1] needs a text word to point at; the tests write blocks without text by hand.
std::vector<uint32_t> TextBlock(int command, const std::string& text) {
  std::vector<uint32_t> block(1 + srt::TextWords(text.size()), 0);
  block[0] = srt::BlockHeader(command, block.size() - 1);
  srt::PackTextWords(text.data(), text.size(), &block[1]);
  return block;
}

// Both fields are needed to tell the outcomes apart: reason is 0 after an acceptance, but also
// after a refusal for a block of impossible length.
struct NegotiationResult {
  bool accepted;
  int reason;
};

// Reads a conclusion with `area` after its body on `engine`.
NegotiationResult Interpret(CUDT& engine, const std::vector<uint32_t>& area) {
  HandshakeRecord record;
  record.version = 5;
  record.reqtype = srt::HS_CONCLUSION;
  record.ISN = 12345;
  record.MSS = 1500;
  record.FLW = 8192;
  record.hasExtension = true;
  // Four words are the HSREQ block alone, so the configuration flag is raised only when something
  // follows it. An empty CONGCTL block is a fifth word and still raises it.
  record.type = srt::HS_EXT_HSREQ | (area.size() > 4 ? srt::HS_EXT_CONFIG : 0);
  std::vector<char> buffer(1456, 0);
  srt::Packet packet;
  packet.PackControl(srt::UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size());
  size_t size = buffer.size();
  record.store(buffer.data(), size);
  // The extension words start right behind the 48-byte handshake body and go in without a byte
  // swap. The buffer has room for (1456 - 48) / 4 = 352 of them.
  std::memcpy(buffer.data() + 48, area.data(), area.size() * 4);
  // The length is cut to what was written, or the zeros behind it would count as extension words.
  // With HSREQ alone it is 48 + 4 * 4 = 64 bytes.
  packet.SetLength(static_cast<int64_t>(48 + area.size() * 4));
  const bool accepted = engine.interpretSrtHandshake(record, packet, nullptr, nullptr);
  return {accepted, engine.rejectReason()};
}

// Refusals differ in their reason: a mismatch gives REJ_CONGESTION, a repeated block REJ_ROGUE,
// and a type length of 0 or over 16 bytes leaves the reason at 0.
TEST(SrtNegotiation, CongestionTypesMustMatchAndAPeerWithoutABlockIsLive) {
  struct Case {
    const char* name;
    const char* agent;
    std::vector<std::vector<uint32_t>> blocks;
    bool accepted;
    int reason;
    const char* line;
  };
  const std::vector<uint32_t> fileBlock = TextBlock(srt::SRT_CMD_CONGCTL, "file");
  const Case cases[] = {
      {"both live, nothing sent", "live", {}, true, 0, ""},
      {"both file", "file", {fileBlock}, true, 0, ""},
      {"peer says live", "file", {TextBlock(srt::SRT_CMD_CONGCTL, "live")}, false, srt::REJ_CONGESTION,
       "PEER'S CONGCTL 'live' does not match AGENT'S CONGCTL 'file'"},
      {"peer says file to live", "live", {fileBlock}, false, srt::REJ_CONGESTION,
       "PEER'S CONGCTL 'file' does not match AGENT'S CONGCTL 'live'"},
      {"peer says nothing", "file", {}, false, srt::REJ_CONGESTION,
       "HS EXT: Agent uses 'file' congctl, but peer DID NOT DECLARE congctl (assuming 'live')."},
      {"twenty bytes", "file", {TextBlock(srt::SRT_CMD_CONGCTL, std::string(20, 'f'))}, false, 0,
       "interpretSrtHandshake: CONGESTION-control type length 20 is 0 or > 16 - PROTOCOL ERROR, REJECTING"},
      {"empty block", "file", {{srt::BlockHeader(srt::SRT_CMD_CONGCTL, 0)}}, false, 0, "type length 0 is 0 or > 16"},
      {"repeated", "file", {fileBlock, fileBlock}, false, srt::REJ_ROGUE, "CONGCTL BLOCK REPEATED!"},
  };
  for (const Case& c : cases) {
    srt_test::SrtLogCapture log;
    CUDT engine(nullptr);
    engine.open();
    engine.config().congestionType.set(c.agent);
    const NegotiationResult result = Interpret(engine, NegotiationArea(c.blocks));
    EXPECT_EQ(c.accepted, result.accepted) << c.name;
    EXPECT_EQ(c.reason, result.reason) << c.name;
    if (*c.line != '\0') {
      EXPECT_TRUE(log.Has(c.line)) << c.name;
    }
  }
}

// The initiator gives up its own values for the peer's, the responder merges both with the
// defaults and refuses values that collide, and in rendezvous differing texts are refused. A
// responder without a filter adopts the peer's text unchanged.
TEST(SrtNegotiation, APeersFilterIsAdoptedOrMergedOrRefused) {
  srt::PacketFilter::RegisterBuiltinFilters();
  struct Case {
    const char* name;
    std::string agent;
    int side;
    bool rendezvous;
    std::vector<std::string> peer;  // one block each
    bool accepted;
    std::string result;  // the agent's configuration afterwards
    const char* line;
  };
  // The leading zeros lengthen a text without changing its value. In the last case the agent's
  // text has 31 bytes and the peer's 57, both within 64, but merging adds arq:onreq and
  // layout:staircase and reaches 84.
  const std::string zeros10 = "0000000000000000000010";  // reads as 10
  // In "two blocks" the first block is already adopted when the second is found, so the refusal
  // leaves "fec,cols:10" behind. Merged keys come out in alphabetical order: arq, cols, layout,
  // rows.
  const Case cases[] = {
      {"adopted as it came", "", srt::HSD_RESPONDER, false, {"fec,cols:10,rows:5"}, true, "fec,cols:10,rows:5", ""},
      {"the initiator takes the responder's values", "fec,cols:4", srt::HSD_INITIATOR, false, {"fec,cols:8,rows:2"},
       true, "fec,cols:8,rows:2", ""},
      {"the responder merges with the defaults", "fec,cols:10", srt::HSD_RESPONDER, false, {"fec,cols:10,rows:2"},
       true, "fec,arq:onreq,cols:10,layout:staircase,rows:2", ""},
      {"values collide", "fec,cols:10,rows:2", srt::HSD_RESPONDER, false, {"fec,cols:10,rows:3"}, false,
       "fec,cols:10,rows:2", "PEER'S FILTER CONFIG [fec,cols:10,rows:3] has been rejected"},
      {"rendezvous texts differ", "fec,cols:4", srt::HSD_RESPONDER, true, {"fec,cols:4,rows:2"}, false, "fec,cols:4",
       "has been rejected"},
      {"rendezvous texts equal", "fec,cols:4", srt::HSD_INITIATOR, true, {"fec,cols:4"}, true, "fec,cols:4", ""},
      {"two blocks", "", srt::HSD_RESPONDER, false, {"fec,cols:10", "fec,cols:10"}, false, "fec,cols:10",
       "FILTER BLOCK REPEATED!"},
      {"unknown type", "", srt::HSD_RESPONDER, false, {"xfec,cols:10"}, false, "", "has been rejected"},
      {"a bad type parameter", "", srt::HSD_RESPONDER, false, {"fec,cols:4,type:xfec"}, false, "", "has been rejected"},
      // A peer's counts are bounded before anything is made for them.
      {"a million columns", "", srt::HSD_RESPONDER, false, {"fec,cols:1000000"}, false, "",
       "checkApplyFilterConfig: peer's filter configuration refused: 'cols' must not exceed 255"},
      {"a matrix larger than the receive buffer", "", srt::HSD_RESPONDER, false, {"fec,cols:100,rows:100"}, false, "",
       "'cols' x 'rows' = 10000 packets exceeds the receive buffer of 8192 packets"},
      {"rows that cannot be negated", "", srt::HSD_RESPONDER, false, {"fec,cols:10,rows:-2147483648"}, false, "",
       "'rows' out of range"},
      // Merged past what a handshake carries: refused, not left disagreeing.
      {"merged over 64 bytes", "fec,cols:" + zeros10, srt::HSD_RESPONDER, false,
       {"fec,cols:" + zeros10 + ",rows:00000000000000000002"}, false, "fec,cols:" + zeros10,
       "checkApplyFilterConfig: merged filter configuration of 84 bytes exceeds 64 bytes"},
  };
  for (const Case& c : cases) {
    srt_test::SrtLogCapture log;
    CUDT engine(nullptr);
    engine.open();
    engine.config().packetFilterConfig.set(c.agent);
    engine.config().rendezvous = c.rendezvous;
    // The side must be in place before Interpret, because the choice between taking the peer's
    // values and merging them depends on it.
    srt_test::EngineProbe::setHandshakeSide(engine, c.side);
    std::vector<std::vector<uint32_t>> blocks;
    for (const std::string& text : c.peer) blocks.push_back(TextBlock(srt::SRT_CMD_FILTER, text));
    const NegotiationResult result = Interpret(engine, NegotiationArea(blocks));
    EXPECT_EQ(c.accepted, result.accepted) << c.name;
    // Every refusal in this table carries REJ_FILTER, even the repeated block, where a repeated
    // CONGCTL block gives REJ_ROGUE.
    EXPECT_EQ(c.accepted ? 0 : srt::REJ_FILTER, result.reason) << c.name;
    EXPECT_EQ(c.result, engine.config().packetFilterConfig.str()) << c.name;
    // The size stays because 1316 bytes and the filter's 4 still fit in 1456. The next test starts
    // from the full 1456 and loses them.
    EXPECT_EQ(1316u, engine.config().payloadSize) << c.name;
    if (*c.line != '\0') {
      EXPECT_TRUE(log.Has(c.line)) << c.name;
    }
  }

  // Texts of no length, or longer than a filter text may be, end the handshake as they are.
  for (size_t words : {size_t{0}, size_t{17}}) {
    CUDT engine(nullptr);
    engine.open();
    // Filled by hand to reach lengths on both sides of the limits: 17 words are 68 bytes, four
    // more than a filter text may have.
    std::vector<uint32_t> block(1 + words, 0x63636363);
    block[0] = srt::BlockHeader(srt::SRT_CMD_FILTER, words);
    const NegotiationResult result = Interpret(engine, NegotiationArea({block}));
    EXPECT_FALSE(result.accepted) << words;
    // A block of impossible length leaves the reason at 0, unlike the REJ_FILTER of the table
    // above.
    EXPECT_EQ(0, result.reason) << words;
  }
}

TEST(SrtNegotiation, TheFiltersHeaderComesOutOfAFullPayload) {
  srt::PacketFilter::RegisterBuiltinFilters();
  srt_test::SrtLogCapture log;
  CUDT engine(nullptr);
  engine.open();
  // A full payload leaves no room for the filter's header, so adopting the filter has to lower it:
  // 1456 - 4 = 1452.
  engine.config().payloadSize = 1456;
  ASSERT_TRUE(Interpret(engine, NegotiationArea({TextBlock(srt::SRT_CMD_FILTER, "fec,cols:10")})).accepted);
  EXPECT_EQ(1452u, engine.config().payloadSize);
  EXPECT_TRUE(log.Has("checkApplyFilterConfig: Due to filter-required extra 4 bytes, SRTO_PAYLOADSIZE fixed to 1452 bytes"));
}

}  // namespace
