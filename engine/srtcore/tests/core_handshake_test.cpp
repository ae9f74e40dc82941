// The handshake as the engine writes and reads it: the extension blocks, HSREQ/HSRSP, the
// congestion and filter negotiation, the listener's answers and cookie, byte for byte where
// the wire form matters.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_probe.h"
#include "group_probe.h"
#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/group.h"
#include "srtcore/handshake.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/md5.h"
#include "srtcore/packet.h"
#include "srtcore/packet_filter.h"
#include "srtcore/srt.h"

namespace {

using srt::CUDT;
using srt::HandshakeRecord;

// The bytes the channel puts on the wire for host-order payload words.
std::vector<uint8_t> WireBytes(const char* payload, size_t from, size_t to) {
  std::vector<uint8_t> bytes;
  // Steps one whole word at a time, so `to - from` must be a multiple of 4; otherwise the last
  // copy reads past `to`. A call with 48 and 64 gives the 16 bytes of the first four extension
  // words.
  for (size_t offset = from; offset < to; offset += 4) {
    uint32_t word;
    std::memcpy(&word, payload + offset, 4);
    // The payload is kept in host order and swapped here, so expected bytes can be written as they
    // travel: the word 0x00010003 comes out as 00 01 00 03 on any host.
    word = htonl(word);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&word);
    bytes.insert(bytes.end(), b, b + 4);
  }
  return bytes;
}

// A handshake packet over its own buffer.
struct TestHandshake {
  // The packet points into this vector, which is why tests can read back through `buffer` what the
  // engine wrote through `packet`. It must be declared before the packet's constructor call uses
  // it and must not be resized afterwards, since that could move the storage.
  std::vector<char> buffer = std::vector<char>(1456, 0);
  srt::Packet packet;

  TestHandshake() { packet.PackControl(srt::UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size()); }

  // The record followed by `extension` words.
  void set(const HandshakeRecord& record, const std::vector<uint32_t>& extension = {}) {
    packet.SetLength(static_cast<int64_t>(buffer.size()));
    size_t size = buffer.size();
    record.store(buffer.data(), size);
    // Extension words go right behind the 48-byte record, in host order and without a swap. The
    // copy has no bound of its own: the 1456-byte buffer leaves 1408 bytes, so at most 352 words
    // fit.
    if (!extension.empty()) std::memcpy(buffer.data() + 48, extension.data(), extension.size() * 4);
    // The length is what tells the engine how much extension there is: four words give 48 + 16 =
    // 64, and no extension gives exactly 48.
    packet.SetLength(static_cast<int64_t>(48 + extension.size() * 4));
  }
  HandshakeRecord record() const {
    HandshakeRecord r;
    // Loads from the same buffer the engine answers in, using the packet's current length, so
    // after an in-place answer this returns the answer and not the request that was set.
    r.load(buffer.data(), packet.GetLength());
    return r;
  }
};

// The baseline that the extension tests vary. It leaves `type` alone, so a test that feeds the
// record to the engine has to set the flags that announce its blocks, while createSrtHandshake is
// expected to work them out for itself.
HandshakeRecord ConclusionV5() {
  HandshakeRecord record;
  record.version = 5;
  record.reqtype = srt::HS_CONCLUSION;
  record.ISN = 12345;
  record.MSS = 1500;
  record.FLW = 8192;
  record.srcID = 0x1234;
  record.hasExtension = true;
  return record;
}

// A block header holds the command in its upper 16 bits and the content length in words in its
// lower 16. So 0x10003 is command 1 with three words to follow, and 0x50002 with a single word
// left is malformed because it claims two.
TEST(SrtExtensionBlocks, ScanStopsAtTheAreaBound) {
  struct Case {
    const char* name;
    std::vector<uint32_t> area;
    std::vector<srt::BlockScan> steps;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {srt::BlockScan::END}},
      {"one exact block", {0x10003, 1, 2, 3}, {srt::BlockScan::FOUND_LAST}},
      {"two blocks", {0x10003, 1, 2, 3, 0x50001, 7}, {srt::BlockScan::FOUND_MORE, srt::BlockScan::FOUND_LAST}},
      {"truncated last", {0x10003, 1, 2, 3, 0x50002, 7}, {srt::BlockScan::FOUND_MORE, srt::BlockScan::MALFORMED}},
      {"length past the end", {0x1FFFF, 1}, {srt::BlockScan::MALFORMED}},
      {"empty block", {0x90000}, {srt::BlockScan::FOUND_LAST}},
  };
  for (const Case& c : cases) {
    const uint32_t* block = c.area.data();
    size_t remaining = c.area.size();
    srt::ExtensionBlock found;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // `block` and `remaining` carry the position from one call to the next: after the first
      // block of "two blocks", the second call has to start at 0x50001 with two words left.
      const srt::BlockScan step = srt::NextExtensionBlock(block, remaining, found);
      EXPECT_EQ(c.steps[i], step) << c.name << " step " << i;
      if (step == srt::BlockScan::FOUND_LAST || step == srt::BlockScan::FOUND_MORE) {
        // A found block must lie wholly inside the area. The end may be touched but not passed:
        // the empty block 0x90000 has its content start exactly at the end, with length 0.
        EXPECT_LE(found.content + found.length, c.area.data() + c.area.size()) << c.name;
      }
    }
  }
}

TEST(SrtExtensionBlocks, TextsTravelFourCharactersReversed) {
  uint32_t words[2] = {};
  // Seven characters need two words. Each word takes its first character in the lowest byte, so
  // network order shows every group of four backwards, and the one padding zero of the second word
  // leads its group on the wire.
  srt::PackTextWords("abcdefg", 7, words);
  const std::vector<uint8_t> wire = WireBytes(reinterpret_cast<const char*>(words), 0, 8);
  EXPECT_EQ((std::vector<uint8_t>{'d', 'c', 'b', 'a', 0, 'g', 'f', 'e'}), wire);
  EXPECT_EQ("abcdefg", srt::UnpackTextWords(words, 2, false));

  // A stream id keeps inner zero bytes and loses only the padding.
  const char withZero[] = {'x', 0, 'y', 'z', 'w'};
  // Five bytes fill the first word and one byte of the second, leaving three zeros of padding.
  // With the last argument true only those trailing zeros go; with false the text ends at the
  // first zero, which leaves just "x".
  srt::PackTextWords(withZero, sizeof(withZero), words);
  EXPECT_EQ(std::string(withZero, sizeof(withZero)), srt::UnpackTextWords(words, 2, true));
  EXPECT_EQ("x", srt::UnpackTextWords(words, 2, false));
}

TEST(SrtHandshakeExtensions, CallerConclusionCarriesTheHsreqBlock) {
  CUDT engine(nullptr);
  engine.open();
  TestHandshake hs;
  HandshakeRecord record = ConclusionV5();
  // The length is an input as well as a result: going in it is the room the engine may fill,
  // coming out it is the size written, here 48 for the record plus 16 for a header and three
  // words.
  hs.packet.SetLength(1456);
  ASSERT_TRUE(engine.createSrtHandshake(srt::SRT_CMD_HSREQ, srt::SRT_CMD_KMREQ, nullptr, 0, hs.packet, record));
  ASSERT_EQ(64u, hs.packet.GetLength());
  // The expected block is the header (command 1, three words), version 0x00010504, flags 0xBF,
  // then the latency word. That word has 0x0078, 120 ms, in its upper half for the sender's
  // receiving direction and 0 in its lower half.
  EXPECT_EQ(srt::HS_EXT_HSREQ, hs.record().type);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x01, 0x00, 0x03, 0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00, 0xBF, 0x00,
                                  0x78, 0x00, 0x00}),
            WireBytes(hs.buffer.data(), 48, 64));

  // A stream id adds the configuration flag and its block right after.
  engine.config().streamId.set("abc");
  // The room has to be given again, because the first call shrank the length to 64 and nothing
  // more than that would then fit.
  hs.packet.SetLength(1456);
  record = ConclusionV5();
  ASSERT_TRUE(engine.createSrtHandshake(srt::SRT_CMD_HSREQ, srt::SRT_CMD_KMREQ, nullptr, 0, hs.packet, record));
  ASSERT_EQ(72u, hs.packet.GetLength());
  EXPECT_EQ(srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG, hs.record().type);
  // The stream id block has command 5 and one content word: "abc" is padded to four bytes and
  // appears reversed, padding first. Header and word add 8 bytes to the earlier 64, which gives
  // 72.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x05, 0x00, 0x01, 0x00, 'c', 'b', 'a'}), WireBytes(hs.buffer.data(), 64, 72));
}

TEST(SrtHandshakeExtensions, ResponderAnswersWithTheNegotiatedLatencies) {
  CUDT listener(nullptr);
  listener.open();
  // The caller's HSREQ as above: 120 ms for its receiving direction, 0 proposed for ours.
  const uint32_t request[3] = {0x10504, 0xBF, 0x00780000};
  // The length argument is in bytes, so the three words are 12. The return value is the command to
  // answer with, and the state this call leaves in the engine is what the HSRSP below is built
  // from.
  ASSERT_EQ(srt::SRT_CMD_HSRSP, listener.processSrtMsg_HSREQ(request, 12, 1000, 5));

  TestHandshake hs;
  HandshakeRecord record = ConclusionV5();
  hs.packet.SetLength(1456);
  ASSERT_TRUE(listener.createSrtHandshake(srt::SRT_CMD_HSRSP, srt::SRT_CMD_KMRSP, nullptr, 0, hs.packet, record));
  ASSERT_EQ(64u, hs.packet.GetLength());
  const std::vector<uint8_t> block = WireBytes(hs.buffer.data(), 48, 64);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x02, 0x00, 0x03}), std::vector<uint8_t>(block.begin(), block.begin() + 4));
  // The last word of the answer holds both latencies, 0x78 in each half: the caller's 120 ms
  // stands for one direction, and the listener's own 120 ms wins over the proposed 0 in the other.
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x78, 0x00, 0x78}), std::vector<uint8_t>(block.end() - 4, block.end()));

  // Each direction takes the larger of the two latencies.
  CUDT other(nullptr);
  other.open();
  other.config().peerLatencyMs = 120;
  const uint32_t larger[3] = {0x10504, srt::SRT_OPT_TSBPDSND | srt::SRT_OPT_TSBPDRCV, (200u << 16) | 80u};
  ASSERT_EQ(srt::SRT_CMD_HSRSP, other.processSrtMsg_HSREQ(larger, 12, 0, 5));
  uint32_t words[3] = {};
  ASSERT_EQ(3u, other.fillSrtHandshake(words, 3, srt::SRT_CMD_HSRSP, 5));
  // The halves change places between request and answer, since one side's receiving is the other's
  // sending. The request's upper 200 meets this engine's peer latency of 120 and gives 200 in the
  // lower half; its lower 80 meets the default receiving latency of 120 and gives 120 in the upper
  // half.
  EXPECT_EQ((120u << 16) | 200u, words[2]);
  EXPECT_EQ(srt::SRT_OPT_TSBPDSND | srt::SRT_OPT_TSBPDRCV,
            words[1] & (srt::SRT_OPT_TSBPDSND | srt::SRT_OPT_TSBPDRCV));
}

TEST(SrtHandshakeExtensions, HsreqChecksVersionsFlagsAndLength) {
  // `length` is passed apart from `words` so that a request can be cut short. `hsVersion` is the
  // handshake's version, while the first word is the peer's library version. The two must agree:
  // handshake version 5 from 1.2.9 is refused, and so is version 4 from 1.3.0.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    size_t length;
    int hsVersion;
    bool streamApiAgent;
    int result;
    int reason;
  };
  // With either of these flags the third word, the latencies, is required. That is why 8 bytes are
  // enough when the flags are 0 but are refused when SRT_OPT_TSBPDRCV is set.
  const uint32_t tsbpd = srt::SRT_OPT_TSBPDSND | srt::SRT_OPT_TSBPDRCV;
  const std::vector<Case> cases = {
      {"v5 from 1.2.9", {0x10209, tsbpd, 0}, 12, 5, false, srt::SRT_CMD_REJECT, srt::REJ_ROGUE},
      {"v4 from 1.3.0", {0x10300, tsbpd, 0}, 12, 4, false, srt::SRT_CMD_REJECT, srt::REJ_ROGUE},
      {"too short", {0x10504}, 4, 5, false, srt::SRT_CMD_NONE, srt::REJ_ROGUE},
      {"8 bytes, no TSBPD", {0x10504, 0}, 8, 5, false, srt::SRT_CMD_HSRSP, 0},
      {"8 bytes with TSBPD", {0x10504, srt::SRT_OPT_TSBPDRCV}, 8, 5, false, srt::SRT_CMD_REJECT, srt::REJ_ROGUE},
      {"stream peer, message agent", {0x10504, srt::SRT_OPT_STREAM, 0}, 12, 5, false, srt::SRT_CMD_REJECT,
       srt::REJ_MESSAGEAPI},
      {"message peer, stream agent", {0x10504, 0, 0}, 12, 5, true, srt::SRT_CMD_REJECT, srt::REJ_MESSAGEAPI},
      {"below the minimum version", {0x10000, 0, 0}, 12, 4, false, srt::SRT_CMD_REJECT, srt::REJ_VERSION},
  };
  for (const Case& c : cases) {
    CUDT engine(nullptr);
    engine.open();
    engine.config().messageApi = !c.streamApiAgent;
    // The minimum lies between the versions in the table: 0x10209 passes it and is refused for its
    // handshake version, while 0x10000 falls below it. That last row uses handshake version 4,
    // because version 5 from such an old library would break another rule as well.
    engine.config().minPeerVersion = 0x10100;
    EXPECT_EQ(c.result, engine.processSrtMsg_HSREQ(c.words.data(), c.length, 0, c.hsVersion)) << c.name;
    // The reason is checked apart from the result because they don't map one to one: a request too
    // short to read returns SRT_CMD_NONE, not SRT_CMD_REJECT, yet still leaves REJ_ROGUE behind.
    // An accepted request leaves 0.
    EXPECT_EQ(c.reason, engine.rejectReason()) << c.name;
  }
}

TEST(SrtHandshakeExtensions, InterpretRefusesWhatItCannotUse) {
  const uint32_t hsreq = srt::BlockHeader(srt::SRT_CMD_HSREQ, 3);
  const std::vector<uint32_t> request = {hsreq, 0x10504, 0xBF, 0x00780000};
  struct Case {
    const char* name;
    int32_t typeFlags;
    std::vector<uint32_t> extension;
    bool withPassphrase;
    bool accepted;
    int reason;
  };
  // The rows separate what is skipped from what is refused. A complete block of an unknown command
  // is passed over, but one that claims more words than are left is refused when met while looking
  // for the HSREQ. A configuration block that overruns after a good HSREQ leaves the handshake
  // accepted.
  const std::vector<Case> cases = {
      {"HSREQ only", srt::HS_EXT_HSREQ, request, false, true, 0},
      {"exactly 48 bytes", srt::HS_EXT_HSREQ, {}, false, false, srt::REJ_ROGUE},
      {"no flags", 0, request, false, false, srt::REJ_ROGUE},
      {"truncated HSREQ", srt::HS_EXT_HSREQ, {hsreq, 0x10504}, false, false, srt::REJ_ROGUE},
      {"short HSREQ content", srt::HS_EXT_HSREQ, {srt::BlockHeader(srt::SRT_CMD_HSREQ, 2), 0x10504, 0xBF}, false,
       false, srt::REJ_ROGUE},
      {"only an unknown block", srt::HS_EXT_HSREQ, {srt::BlockHeader(9, 1), 0}, false, true, 0},
      {"unknown block cut short", srt::HS_EXT_HSREQ, {srt::BlockHeader(9, 2), 0}, false, false, srt::REJ_ROGUE},
      {"peer declares key material", srt::HS_EXT_HSREQ | srt::HS_EXT_KMREQ, request, false, false,
       srt::REJ_UNSECURE},
      {"agent has a passphrase", srt::HS_EXT_HSREQ, request, true, false, srt::REJ_UNSECURE},
      {"congestion block", srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG,
       {hsreq, 0x10504, 0xBF, 0x00780000, srt::BlockHeader(srt::SRT_CMD_CONGCTL, 1), 0x656C6966}, false, false,
       srt::REJ_CONGESTION},
      {"filter block of an unknown type", srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG,
       {hsreq, 0x10504, 0xBF, 0x00780000, srt::BlockHeader(srt::SRT_CMD_FILTER, 1), 0x007A7978}, false, false,
       srt::REJ_FILTER},
      {"group block too short", srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG,
       {hsreq, 0x10504, 0xBF, 0x00780000, srt::BlockHeader(srt::SRT_CMD_GROUP, 1), 0}, false, false,
       srt::REJ_ROGUE},
      {"configuration overruns", srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG,
       {hsreq, 0x10504, 0xBF, 0x00780000, srt::BlockHeader(srt::SRT_CMD_SID, 200), 0}, false, true, 0},
  };
  for (const Case& c : cases) {
    CUDT engine(nullptr);
    engine.open();
    // The encryption rows mirror each other: a peer that declares key material to an agent without
    // a passphrase, and an agent with a passphrase whose peer declares none, both end in
    // REJ_UNSECURE.
    if (c.withPassphrase) engine.config().passphrase.set("0123456789", 10);
    HandshakeRecord record = ConclusionV5();
    record.type = c.typeFlags;
    TestHandshake hs;
    hs.set(record, c.extension);
    // 99 is a value the call has to overwrite. The count must be 0 on refusals too, so a caller
    // that reads it after a failed call doesn't find what it held before.
    size_t kmWords = 99;
    EXPECT_EQ(c.accepted, engine.interpretSrtHandshake(record, hs.packet, nullptr, &kmWords)) << c.name;
    EXPECT_EQ(c.reason, engine.rejectReason()) << c.name;
    EXPECT_EQ(0u, kmWords) << c.name;
  }
}

// A group member reading the listener's answer checks encryption first, then the congestion
// type, then the group; a lenient agent that lets a peer without key material in still makes
// the other two checks.
TEST(SrtHandshakeExtensions, TheFinalChecksRefuseForEncryptionThenCongestionThenTheGroup) {
  struct Case {
    const char* name;
    bool passphrase;
    bool strict;
    const char* congestion;
    int reason;
  };
  // Each row takes away one obstacle so that the next check shows. With a passphrase and strict
  // encryption the missing key material refuses first; lenient, the same answer fails on "file"
  // against an undeclared type; with "live" on this side only the missing group block is left.
  const Case cases[] = {
      {"all three missing, enforced encryption", true, true, "file", srt::REJ_UNSECURE},
      {"all three missing, lenient", true, false, "file", srt::REJ_CONGESTION},
      {"no key material expected", false, true, "file", srt::REJ_CONGESTION},
      {"only the group missing", false, true, "live", srt::REJ_GROUP},
      {"only the group missing, lenient without key material", true, false, "live", srt::REJ_GROUP},
  };
  // The group and its links live in the library's socket table, so unlike the tests on a bare
  // engine this one needs the library running. The stop at the end pairs with this start, after
  // the links and the group are closed.
  ASSERT_GE(srt_library_start(), 0);
  const SRTSOCKET group = srt_group_create(SRT_GTYPE_BROADCAST);
  for (const Case& c : cases) {
    const SRTSOCKET link = srt_socket();
    {
      // The inner block ends the hold on the group as soon as the link has joined, so it isn't
      // kept while the handshake is read or while the link and the group are closed.
      srt::GroupBusyGuard held(srt::CUDTUnited::Instance().AcquireGroup(group, true));
      ASSERT_NE(nullptr, srt_test::GroupProbe::join(*held.get(), link));
    }
    // A reference into the socket's own engine, not a copy. It is used up to the reason check and
    // not after srt_close_socket, which may end the socket's life.
    CUDT& engine = srt::CUDTUnited::Instance().FindSocket(link, true)->core();
    // An HSRSP is an answer to the initiator, so the engine is put on that side by hand; no
    // connection attempt has done it here.
    srt_test::EngineProbe::setHandshakeSide(engine, srt::HSD_INITIATOR);
    if (c.passphrase) engine.config().passphrase.set("0123456789", 10);
    engine.config().strictEncryption = c.strict;
    engine.config().congestionType.set(c.congestion);
    // The answer: an HSRSP block and nothing else.
    HandshakeRecord record = ConclusionV5();
    record.type = srt::HS_EXT_HSREQ;
    TestHandshake hs;
    // The block is complete in itself, with both latencies at 120 ms, so the HSRSP gives no cause
    // for refusal. The key material, congestion and group blocks are what is left out.
    hs.set(record, {srt::BlockHeader(srt::SRT_CMD_HSRSP, 3), 0x10504, 0xBF, 0x00780078});
    EXPECT_FALSE(engine.interpretSrtHandshake(record, hs.packet, nullptr, nullptr)) << c.name;
    EXPECT_EQ(c.reason, engine.rejectReason()) << c.name;
    srt_close_socket(link);
  }
  srt_close_socket(group);
  srt_library_stop();
}

// ---- The congestion-control and packet-filter blocks: types that must match, the filter
// configuration adopted or merged (and the payload size it costs), every way a block is refused.

// The HSREQ block every version-5 conclusion carries, then `blocks`.
std::vector<uint32_t> NegotiationArea(const std::vector<std::vector<uint32_t>>& blocks) {
  // These four words come first in every area. Interpret relies on that size: anything beyond four
  // words makes it announce configuration blocks.
  std::vector<uint32_t> area = {srt::BlockHeader(srt::SRT_CMD_HSREQ, 3), 0x10504, 0xBF, 0x00780000};
  for (const std::vector<uint32_t>& block : blocks) area.insert(area.end(), block.begin(), block.end());
  return area;
}

std::vector<uint32_t> TextBlock(int command, const std::string& text) {
  // One header word and the text rounded up to whole words, zeroed so the padding is zero: "file"
  // makes two words, a text of 20 characters six. The text must not be empty, as there would be no
  // second element to write to; tests needing an empty block write its header directly.
  std::vector<uint32_t> block(1 + srt::TextWords(text.size()), 0);
  block[0] = srt::BlockHeader(command, block.size() - 1);
  srt::PackTextWords(text.data(), text.size(), &block[1]);
  return block;
}

struct NegotiationResult {
  bool accepted;
  int reason;
};

// Reads a conclusion with `area` after its body on `engine`.
NegotiationResult Interpret(CUDT& engine, const std::vector<uint32_t>& area) {
  HandshakeRecord record = ConclusionV5();
  // The flag has to follow the area, because a handshake that carries configuration blocks
  // announces them in its type. With nothing beyond the HSREQ block the engine sees a peer that
  // sent no configuration at all.
  record.type = srt::HS_EXT_HSREQ | (area.size() > 4 ? srt::HS_EXT_CONFIG : 0);
  TestHandshake hs;
  hs.set(record, area);
  const bool accepted = engine.interpretSrtHandshake(record, hs.packet, nullptr, nullptr);
  // An accepted handshake leaves the reason at 0, so the tables can state both values and catch a
  // reason set along the way but not acted on.
  return {accepted, engine.rejectReason()};
}

TEST(SrtNegotiation, CongestionTypesMustMatchAndAPeerWithoutABlockIsLive) {
  struct Case {
    const char* name;
    const char* agent;
    std::vector<std::vector<uint32_t>> blocks;
    bool accepted;
    int reason;
    const char* line;
  };
  // The same block serves as a match for a "file" agent, a mismatch for a "live" one, and, sent
  // twice, as a repeat, which is refused even though both copies agree.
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
      {"twenty bytes", "file", {TextBlock(srt::SRT_CMD_CONGCTL, std::string(20, 'f'))}, false, srt::REJ_ROGUE,
       "interpretSrtHandshake: CONGESTION-control type length 20 is 0 or > 16 - PROTOCOL ERROR, REJECTING"},
      {"empty block", "file", {{srt::BlockHeader(srt::SRT_CMD_CONGCTL, 0)}}, false, srt::REJ_ROGUE,
       "type length 0 is 0 or > 16"},
      {"repeated", "file", {fileBlock, fileBlock}, false, srt::REJ_ROGUE, "CONGCTL BLOCK REPEATED!"},
  };
  for (const Case& c : cases) {
    // A capture for each row, made before the engine: a line logged by an earlier row can't
    // satisfy a later one, and nothing logged while the engine is set up is missed.
    srt_test::SrtLogCapture log;
    CUDT engine(nullptr);
    engine.open();
    engine.config().congestionType.set(c.agent);
    const NegotiationResult result = Interpret(engine, NegotiationArea(c.blocks));
    EXPECT_EQ(c.accepted, result.accepted) << c.name;
    EXPECT_EQ(c.reason, result.reason) << c.name;
    // An empty text means the row makes no claim about the log, not that the log must be empty.
    if (*c.line != '\0') {
      EXPECT_TRUE(log.Has(c.line)) << c.name;
    }
  }
}

TEST(SrtNegotiation, APeersFilterIsAdoptedOrMergedOrRefused) {
  // The "fec" type has to be registered before a configuration naming it can be read; without this
  // the adopted and merged rows would be refused like the "xfec" one.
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
  // The leading zeros make the text long without changing its number. The peer's text, 57 bytes,
  // still fits in a block, but merging adds the defaults: 42 bytes of names and separators plus 42
  // digits make 84, over the limit of 64.
  const std::string zeros10 = "0000000000000000000010";  // reads as 10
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
    // The side decides how two different texts are settled. An initiator takes over the
    // responder's answer, a responder merges both and fills in defaults, and in rendezvous the
    // texts must be equal whichever side is set.
    srt_test::EngineProbe::setHandshakeSide(engine, c.side);
    std::vector<std::vector<uint32_t>> blocks;
    for (const std::string& text : c.peer) blocks.push_back(TextBlock(srt::SRT_CMD_FILTER, text));
    const NegotiationResult result = Interpret(engine, NegotiationArea(blocks));
    EXPECT_EQ(c.accepted, result.accepted) << c.name;
    EXPECT_EQ(c.accepted ? 0 : srt::REJ_FILTER, result.reason) << c.name;
    // A refusal leaves the agent's configuration as it was before the refused block. In the "two
    // blocks" row that is the first block's text, because it had already been adopted when the
    // repeat was met.
    EXPECT_EQ(c.result, engine.config().packetFilterConfig.str()) << c.name;
    // The payload size stays at 1316 on refusal and on success alike: the filter's 4 extra bytes
    // still fit below a full payload, so nothing has to be taken off.
    EXPECT_EQ(1316u, engine.config().payloadSize) << c.name;
    if (*c.line != '\0') {
      EXPECT_TRUE(log.Has(c.line)) << c.name;
    }
  }

  // Texts of no length, or longer than a filter text may be: the peer's malformed handshake.
  for (size_t words : {size_t{0}, size_t{17}}) {
    // 17 words are 68 bytes, one word more than the 64-byte limit, and 0 words is a bare header.
    // Both are faults of form, so the reason is REJ_ROGUE and not the REJ_FILTER given for a text
    // that was read and turned down.
    CUDT engine(nullptr);
    engine.open();
    std::vector<uint32_t> block(1 + words, 0x63636363);
    block[0] = srt::BlockHeader(srt::SRT_CMD_FILTER, words);
    const NegotiationResult result = Interpret(engine, NegotiationArea({block}));
    EXPECT_FALSE(result.accepted) << words;
    EXPECT_EQ(srt::REJ_ROGUE, result.reason) << words;
  }
}

TEST(SrtNegotiation, TheFiltersHeaderComesOutOfAFullPayload) {
  srt::PacketFilter::RegisterBuiltinFilters();
  srt_test::SrtLogCapture log;
  CUDT engine(nullptr);
  engine.open();
  // The default of 1316 would leave room for the filter's header, so the size is raised to a full
  // payload to force the cut: 1456 - 4 = 1452. It is set after open and before the handshake that
  // applies the filter.
  engine.config().payloadSize = 1456;
  ASSERT_TRUE(Interpret(engine, NegotiationArea({TextBlock(srt::SRT_CMD_FILTER, "fec,cols:10")})).accepted);
  EXPECT_EQ(1452u, engine.config().payloadSize);
  EXPECT_TRUE(log.Has("checkApplyFilterConfig: Due to filter-required extra 4 bytes, SRTO_PAYLOADSIZE fixed to 1452 bytes"));
}

// ---- The listener's answers.

srt::SocketAddress Loopback(uint16_t port) { return srt::SocketAddress::FromIPv4(0x7F000001, port); }

HandshakeRecord CallerRequest(int32_t reqtype, int32_t cookie) {
  HandshakeRecord record;
  // The first request of a caller goes out as version 4 with type 2, and only the conclusion uses
  // version 5 with extension flags in `type`. The listener's version and type checks depend on
  // this pairing.
  record.version = reqtype == srt::HS_INDUCTION ? 4 : 5;
  record.type = reqtype == srt::HS_INDUCTION ? 2 : srt::HS_EXT_HSREQ;
  record.ISN = 777;
  record.MSS = 1500;
  record.FLW = 8192;
  record.reqtype = reqtype;
  record.srcID = 0x2345;
  record.cookie = cookie;
  srt::addressToWords(Loopback(5000), record.srcIP);
  return record;
}

TEST(SrtListener, InductionIsAnsweredInPlaceWithTheCookie) {
  srt_test::ScopedManualTime time;
  CUDT listener(nullptr);
  listener.open();
  TestHandshake hs;
  const HandshakeRecord request = CallerRequest(srt::HS_INDUCTION, 0);
  hs.set(request);
  hs.packet.SetLength(64);  // what the caller sent stays the answer's length

  // The request's buffer is reused for the answer, so `request` is kept apart to compare against;
  // after this call `hs` no longer holds what the caller sent.
  EXPECT_EQ(0, listener.processConnectRequest(Loopback(40000), hs.packet));
  const HandshakeRecord answer = hs.record();
  EXPECT_EQ(5, answer.version);
  EXPECT_EQ(srt::SRT_MAGIC_CODE, answer.type);
  // Works because the manual clock stands still: the cookie computed here falls in the same minute
  // as the one put in the answer.
  EXPECT_EQ(listener.makeCookie(Loopback(40000), 0, 0), answer.cookie);
  EXPECT_EQ(request.ISN, answer.ISN);
  EXPECT_EQ(request.MSS, answer.MSS);
  EXPECT_EQ(request.FLW, answer.FLW);
  EXPECT_EQ(request.srcID, answer.srcID);
  // The answer still has the caller's id in srcID, and the packet header is addressed to that same
  // id so that the caller's side can match it to its socket.
  EXPECT_EQ(static_cast<uint32_t>(request.srcID), hs.packet.GetDestinationId());
  EXPECT_EQ(64u, hs.packet.GetLength());

  // Keyed with the library's secret: not the plain digest of the cookie's text.
  uint8_t digest[16];
  // The text is the caller's address, its port and the minute, which is 0 on the manual clock at
  // the start. Comparing the first four digest bytes shows whether the cookie depends on anything
  // beyond this text.
  srt::digestText("127.0.0.1:40000:0", digest);
  int32_t plain;
  std::memcpy(&plain, digest, 4);
  EXPECT_NE(plain, answer.cookie);
}

TEST(SrtListener, CookieHoldsForThisAndThePreviousMinuteOnly) {
  srt_test::ScopedManualTime time;
  CUDT listener(nullptr);
  listener.open();
  const srt::SocketAddress caller = Loopback(40001);
  // The last argument shifts the minute the cookie is made for: 0 is the current one and -1 the
  // one before. A port that differs by one must already give another cookie.
  const int32_t first = listener.makeCookie(caller, 0, 0);
  EXPECT_EQ(first, listener.makeCookie(caller, 0, 0));
  EXPECT_NE(first, listener.makeCookie(Loopback(40002), 0, 0));

  // Moves from minute 0 to minute 1, where the current cookie is a new one and the first is found
  // by looking one minute back.
  time->AdvanceMS(60000);
  EXPECT_EQ(first, listener.makeCookie(caller, 0, -1));
  TestHandshake hs;
  hs.set(CallerRequest(srt::HS_CONCLUSION, first));
  // Past the cookie check: the socket table has no listener of that id, so the answer is a
  // rejection written back for the caller.
  EXPECT_EQ(srt::REJ_IPE, listener.processConnectRequest(caller, hs.packet));
  // A rejection travels in the request type as the failure base plus the reason, and the packet is
  // cut to the bare 48-byte record.
  EXPECT_EQ(static_cast<int>(srt::HS_FAILURE_BASE) + srt::REJ_IPE, hs.record().reqtype);
  EXPECT_EQ(48u, hs.packet.GetLength());

  time->AdvanceMS(60000);
  // Minute 2 now, so the accepted cookies are those of minutes 2 and 1 and the one from minute 0
  // has expired. The conclusion has to be written again because the previous rejection overwrote
  // it in place.
  hs.set(CallerRequest(srt::HS_CONCLUSION, first));
  EXPECT_EQ(srt::REJ_RDVCOOKIE, listener.processConnectRequest(caller, hs.packet));
  EXPECT_EQ(srt::HS_CONCLUSION, hs.record().reqtype);  // not answered
}

TEST(SrtListener, RefusesRoguePacketsAndOtherVersions) {
  srt_test::ScopedManualTime time;
  CUDT listener(nullptr);
  listener.open();
  const srt::SocketAddress caller = Loopback(40003);
  // A current cookie, so that none of the refusals below can come from the cookie check.
  const int32_t cookie = listener.makeCookie(caller, 0, 0);
  struct Case {
    const char* name;
    int32_t version;
    int32_t type;
    int32_t mss;
    int result;
    int32_t answered;  // 0: nothing written back
  };
  const std::vector<Case> cases = {
      {"version 4 of type 1", 4, 1, 1500, srt::REJ_ROGUE, static_cast<int>(srt::HS_FAILURE_BASE) + srt::REJ_ROGUE},
      {"version 3 fails the validity check", 3, 2, 1500, srt::REJ_ROGUE, 0},
      {"version 6", 6, 2, 1500, srt::REJ_VERSION, static_cast<int>(srt::HS_FAILURE_BASE) + srt::REJ_VERSION},
      {"invalid MSS", 5, 1, 31, srt::REJ_ROGUE, 0},
  };
  for (const Case& c : cases) {
    HandshakeRecord request = CallerRequest(srt::HS_CONCLUSION, cookie);
    request.version = c.version;
    request.type = c.type;
    request.MSS = c.mss;
    TestHandshake hs;
    hs.set(request);
    EXPECT_EQ(c.result, listener.processConnectRequest(caller, hs.packet)) << c.name;
    // Without an answer the packet must still show the caller's own request type. A record that
    // fails the validity check is dropped silently, while one that is well formed but unacceptable
    // gets its reason written back.
    EXPECT_EQ(c.answered != 0 ? c.answered : srt::HS_CONCLUSION, hs.record().reqtype) << c.name;
  }

  TestHandshake shortPacket;
  shortPacket.set(CallerRequest(srt::HS_INDUCTION, 0));
  // One byte less than the 48-byte record: enough to be refused before any field is read, although
  // the buffer behind it holds a proper request.
  shortPacket.packet.SetLength(47);
  EXPECT_EQ(srt::REJ_ROGUE, listener.processConnectRequest(caller, shortPacket.packet));

  // Given a payload and never packed as control, so it is refused for its kind and not for its
  // length, which at 64 would be enough for a record.
  srt::Packet data;
  std::vector<char> payload(64, 0);
  data.SetPayload(payload.data(), payload.size());
  EXPECT_EQ(srt::REJ_ROGUE, listener.processConnectRequest(caller, data));
}

}  // namespace

namespace {

// ---- The caller's view of the answers.

HandshakeRecord ListenerAnswer(int32_t reqtype) {
  // Built from the caller's request and then turned into the listener's: version 5 even for the
  // induction, where the request had 4, the magic code in `type` or the extension flags, and the
  // listener's own id. The cookie is a recognisable value that the caller must send back.
  HandshakeRecord record = CallerRequest(reqtype, 0x5A5A5A5A);
  record.version = 5;
  record.type = reqtype == srt::HS_INDUCTION ? srt::SRT_MAGIC_CODE : srt::HS_EXT_HSREQ;
  record.srcID = 0x3456;
  return record;
}

TEST(SrtCaller, InductionAnswerTurnsTheRequestIntoAConclusion) {
  srt::CUDT caller(nullptr);
  caller.open();
  // Without this flag any response is rejected, so a test that feeds one to a fresh engine has to
  // pretend that a connection attempt is running.
  srt_test::EngineProbe::connecting(caller) = true;
  srt_test::EngineProbe::request(caller) = CallerRequest(srt::HS_INDUCTION, 0);
  TestHandshake hs;
  hs.set(ListenerAnswer(srt::HS_INDUCTION));
  ASSERT_EQ(srt::CONTINUE, caller.processConnectResponse(hs.packet, nullptr));
  // The stored request is rewritten for the next send: the type moves on to conclusion, the
  // listener's cookie is copied in and the version rises from 4 to 5. The engine also takes the
  // initiator's side, and the caller has to send again, hence CONTINUE and not a finished
  // connection.
  const HandshakeRecord& request = srt_test::EngineProbe::request(caller);
  EXPECT_EQ(srt::HS_CONCLUSION, request.reqtype);
  EXPECT_EQ(0x5A5A5A5A, request.cookie);
  EXPECT_EQ(5, request.version);
  EXPECT_TRUE(request.hasExtension);
  EXPECT_EQ(srt::HSD_INITIATOR, srt_test::EngineProbe::handshakeSide(caller));
}

TEST(SrtCaller, RefusesAnswersItCannotUse) {
  struct Case {
    const char* name;
    int32_t sent;  // the caller's last request
    int32_t reqtype;
    int32_t type;
    int32_t mss;
    srt::ConnectStatus status;
    int reason;
  };
  const int32_t induction = srt::HS_INDUCTION;
  const int32_t conclusion = srt::HS_CONCLUSION;
  // `sent` is the caller's state and `reqtype` the answer, which usually agree; a rejection
  // arrives in place of either. The MSS rows put the bound between 1500 and 1501. In the key
  // length row the extra bit lies above the lower 16 bits, so the magic code is still recognised.
  const std::vector<Case> cases = {
      {"INDUCTION without the magic code", induction, induction, 0, 1500, srt::REJECTED, srt::REJ_ROGUE},
      {"MSS above 1500", induction, induction, srt::SRT_MAGIC_CODE, 1501, srt::REJECTED, srt::REJ_ROGUE},
      {"MSS of 1500", induction, induction, srt::SRT_MAGIC_CODE, 1500, srt::CONTINUE, 0},
      {"listener announces a key length", induction, induction, srt::SRT_MAGIC_CODE | 0x20000, 1500, srt::CONTINUE,
       0},
      {"rejection answer", induction, static_cast<int32_t>(srt::HS_FAILURE_BASE) + srt::REJ_BACKLOG, 0, 1500,
       srt::REJECTED, srt::REJ_BACKLOG},
      {"CONCLUSION with an MSS leaving no payload", conclusion, conclusion, srt::HS_EXT_HSREQ, 75, srt::REJECTED,
       srt::REJ_ROGUE},
  };
  for (const Case& c : cases) {
    srt::CUDT caller(nullptr);
    caller.open();
    srt_test::EngineProbe::connecting(caller) = true;
    // The stored request decides how an answer is read, so it must match the stage: an induction
    // goes out with cookie 0, a conclusion with the cookie the listener gave.
    srt_test::EngineProbe::request(caller) = CallerRequest(c.sent, c.sent == conclusion ? 0x5A5A5A5A : 0);
    HandshakeRecord answer = ListenerAnswer(c.reqtype);
    answer.type = c.type;
    answer.MSS = c.mss;
    TestHandshake hs;
    hs.set(answer);
    EXPECT_EQ(c.status, caller.processConnectResponse(hs.packet, nullptr)) << c.name;
    EXPECT_EQ(c.reason, caller.rejectReason()) << c.name;
  }

  // Other packets while connecting: data is ignored, a shutdown ends the attempt.
  srt::CUDT caller(nullptr);
  caller.open();
  srt_test::EngineProbe::connecting(caller) = true;
  srt::Packet data;
  std::vector<char> payload(64, 0);
  data.SetPayload(payload.data(), payload.size());
  // CONFUSED leaves the attempt running, so the shutdown fed to the same engine next still has
  // something to end.
  EXPECT_EQ(srt::CONFUSED, caller.processConnectResponse(data, nullptr));
  srt::Packet shutdown;
  shutdown.PackControl(srt::UMSG_SHUTDOWN, nullptr, nullptr, 0);
  EXPECT_EQ(srt::REJECTED, caller.processConnectResponse(shutdown, nullptr));
  // Cleared by hand so that the outcome depends on the flag alone: the answer fed in next is the
  // one that gives CONTINUE while connecting.
  srt_test::EngineProbe::connecting(caller) = false;
  TestHandshake hs;
  hs.set(ListenerAnswer(srt::HS_INDUCTION));
  EXPECT_EQ(srt::REJECTED, caller.processConnectResponse(hs.packet, nullptr));  // not connecting
}

TEST(SrtListener, AcceptedSocketRefusesAnMssLeavingNoPayload) {
  srt::CUDT accepted(nullptr);
  accepted.open();
  HandshakeRecord request = CallerRequest(srt::HS_CONCLUSION, 0);
  // The same MSS of 75 that a caller refuses in a conclusion answer; on the accepting side it has
  // to be caught as well, before the connection is set up.
  request.MSS = 75;
  TestHandshake hs;
  hs.set(request);
  EXPECT_THROW(accepted.acceptAndRespond(Loopback(8000), Loopback(40004), hs.packet, request), srt::CUDTException);
  // The record is passed by reference and comes back as the rejection to send, so whoever catches
  // the exception finds the reason in `request`.
  EXPECT_EQ(static_cast<int>(srt::HS_FAILURE_BASE) + srt::REJ_ROGUE, request.reqtype);
  EXPECT_FALSE(accepted.isConnected());
}

}  // namespace

namespace {

TEST(SrtHandshakeExtensions, WritesOnlyTheBlocksThePeerCanTake) {
  struct Case {
    const char* name;
    int hsCommand;
    int responseVersion;  // the peer's last handshake
    bool hsreqReceived;
    int side;
    const char* filter;
    bool peerFilterCapable;
    size_t streamIdLength;
    size_t room;
    bool ok;
    size_t length;
    int32_t type;
    int reason;
  };
  // A successful row may still write no block: towards a version 4 peer, or as an HSRSP with no
  // HSREQ to answer, the bare 48 bytes remain. Lengths add up from there: "fec" needs 8 bytes on
  // top of 64, a stream id of 493 bytes takes 124 words, and an id of 8 bytes would need 76 where
  // the room is 68.
  const std::vector<Case> cases = {
      {"peer speaks version 4", srt::SRT_CMD_HSREQ, 4, false, srt::HSD_INITIATOR, "", false, 0, 1456, true, 48, 2, 0},
      {"HSRSP before any HSREQ", srt::SRT_CMD_HSRSP, 0, false, srt::HSD_RESPONDER, "", false, 0, 1456, true, 48, 0,
       0},
      {"HSREQ from the responder", srt::SRT_CMD_HSREQ, 0, false, srt::HSD_RESPONDER, "", false, 0, 1456, false, 0, 0,
       srt::REJ_IPE},
      {"filter to a peer that cannot take it", srt::SRT_CMD_HSRSP, 0, true, srt::HSD_RESPONDER, "fec", false, 0,
       1456, true, 64, srt::HS_EXT_HSREQ, 0},
      {"filter to a capable peer", srt::SRT_CMD_HSRSP, 0, true, srt::HSD_RESPONDER, "fec", true, 0, 1456, true, 72,
       srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG, 0},
      {"stream id of half the payload", srt::SRT_CMD_HSREQ, 0, false, srt::HSD_INITIATOR, "", false, 494, 1456,
       false, 0, 0, srt::REJ_ROGUE},
      {"stream id just below half", srt::SRT_CMD_HSREQ, 0, false, srt::HSD_INITIATOR, "", false, 493, 1456, true,
       64 + 4 + 124 * 4, srt::HS_EXT_HSREQ | srt::HS_EXT_CONFIG, 0},
      {"no room for the HSREQ block", srt::SRT_CMD_HSREQ, 0, false, srt::HSD_INITIATOR, "", false, 0, 60, false, 0, 0,
       srt::REJ_IPE},
      {"no room for the stream id", srt::SRT_CMD_HSREQ, 0, false, srt::HSD_INITIATOR, "", false, 8, 68, false, 0, 0,
       srt::REJ_IPE},
  };
  for (const Case& c : cases) {
    CUDT engine(nullptr);
    // Must be set before open, which derives the payload size from it; the stream id limit in the
    // table follows from that size.
    engine.config().mss = 1000;  // 988 bytes of payload at open: a stream id must stay below 494
    engine.open();
    srt_test::EngineProbe::response(engine).version = c.responseVersion;
    srt_test::EngineProbe::setHandshakeSide(engine, c.side);
    if (c.hsreqReceived) {
      // The two flag words differ in bit 0x80, which is how the peer says that it can take a
      // filter. The engine learns it by processing a request, so this has to run before the answer
      // is built.
      const uint32_t hsreq[3] = {0x10504, c.peerFilterCapable ? 0xBFu : 0x3Fu, 0x00780000};
      ASSERT_EQ(srt::SRT_CMD_HSRSP, engine.processSrtMsg_HSREQ(hsreq, 12, 0, 5)) << c.name;
    }
    // Set after the request was processed, so the configuration is purely the agent's and the
    // peer's flag alone decides whether its block is written.
    engine.config().packetFilterConfig.set(c.filter);
    engine.config().streamId.set(std::string(c.streamIdLength, 's'));
    TestHandshake hs;
    hs.packet.SetLength(static_cast<int64_t>(c.room));
    HandshakeRecord record = ConclusionV5();
    const bool ok = engine.createSrtHandshake(c.hsCommand, c.hsCommand == srt::SRT_CMD_HSREQ ? srt::SRT_CMD_KMREQ
                                                                                             : srt::SRT_CMD_KMRSP,
                                              nullptr, 0, hs.packet, record);
    EXPECT_EQ(c.ok, ok) << c.name;
    EXPECT_EQ(c.reason, engine.rejectReason()) << c.name;
    // After a failure the length and type in the table are mere fillers, and what is in the buffer
    // isn't promised to be a complete handshake.
    if (!ok) continue;
    EXPECT_EQ(c.length, hs.packet.GetLength()) << c.name;
    EXPECT_EQ(c.type, hs.record().type) << c.name;
    // The record passed in is updated too: the flag must be true exactly when something follows
    // the 48 bytes.
    EXPECT_EQ(c.length > 48, record.hasExtension) << c.name;
  }
}

TEST(SrtHandshakeExtensions, HsrspTakesWhatTheAgentVersionUnderstands) {
  const uint32_t all = srt::SRT_OPT_TSBPDSND | srt::SRT_OPT_TSBPDRCV | srt::SRT_OPT_TLPKTDROP |
                       srt::SRT_OPT_NAKREPORT | srt::SRT_OPT_REXMITFLG;
  struct Case {
    const char* name;
    uint32_t agentVersion;
    uint32_t peerVersion;
    int hsVersion;
    bool tooLateDrop;
    bool nakReport;
    bool rexmitFlag;
  };
  // The peer offers all the flags each time, so the differences come from the agent's version:
  // 1.1.0 takes too-late drop and NAK reports but not the retransmission flag, and 1.0.4 takes
  // none of them. In the last row the peer's version and the handshake version disagree, and
  // nothing is taken over.
  const std::vector<Case> cases = {
      {"agent 1.5.4", 0x10504, 0x10504, 5, true, true, true},
      {"agent 1.1.0", 0x10100, 0x10504, 5, true, true, false},
      {"agent 1.0.4", 0x10004, 0x10504, 5, false, false, false},
      {"version 4 from 1.3.0 is ignored", 0x10504, 0x10300, 4, false, false, false},
  };
  for (const Case& c : cases) {
    CUDT engine(nullptr);
    engine.open();
    engine.config().libVersion = c.agentVersion;
    // With no minimum, the old versions in the table can't be turned away for their age.
    engine.config().minPeerVersion = 0;
    const uint32_t words[3] = {c.peerVersion, all, (120u << 16) | 80u};
    // An HSRSP calls for no reply, so the result is SRT_CMD_NONE whether it was used or ignored;
    // the peer flags are what tells the rows apart.
    EXPECT_EQ(srt::SRT_CMD_NONE, engine.processSrtMsg_HSRSP(words, 12, 0, c.hsVersion)) << c.name;
    EXPECT_EQ(c.tooLateDrop, srt_test::EngineProbe::peerTooLateDrop(engine)) << c.name;
    EXPECT_EQ(c.nakReport, srt_test::EngineProbe::peerNakReport(engine)) << c.name;
    EXPECT_EQ(c.rexmitFlag, srt_test::EngineProbe::peerRexmitFlag(engine)) << c.name;
  }

  // A responder that knows its peer as 1.0.7 never combines NAK reports with too-late drop.
  CUDT responder(nullptr);
  responder.open();
  const uint32_t request[3] = {0x10504, 0xBF, 0x00780000};
  ASSERT_EQ(srt::SRT_CMD_HSRSP, responder.processSrtMsg_HSREQ(request, 12, 0, 5));
  // Has to come after the request, which records the peer as 0x10504 and would overwrite the older
  // version.
  srt_test::EngineProbe::peerSrtVersion(responder) = 0x10007;
  uint32_t answer[3] = {};
  ASSERT_EQ(3u, responder.fillSrtHandshake(answer, 3, srt::SRT_CMD_HSRSP, 5));
  // Of the two features that can't go together for this peer, too-late drop is the one held back,
  // and NAK reports are still offered.
  EXPECT_EQ(0u, answer[1] & srt::SRT_OPT_TLPKTDROP);
  EXPECT_NE(0u, answer[1] & srt::SRT_OPT_NAKREPORT);
}

}  // namespace
