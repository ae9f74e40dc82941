/*
 * Tests the parser one packet at a time: finding the key, checking the declared length, walking
 * the items, and the state left in the Parser afterwards. ParseOnce points parser.input at the
 * bytes, calls Parse and gathers the result, type, bytes consumed and message in an Outcome; the
 * tests then compare that and the parser's own fields. Records stay in a Parser between calls, so
 * table-driven cases create a new one each time. The last tests cover the dispatch tables, the key
 * probe and the trace text.
 */
#include "klv/geoklv_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geoklv_test_support.h"
#include "klv/geoklv_dispatchers.h"

namespace {

using geoklv::KlvSetType;
using geoklv::Parser;
using namespace geoklv_test;

// The keys as Bytes, so that Concat can join them with hand-written lengths and values.
const Bytes kUAS(geoklv::kUASKey.begin(), geoklv::kUASKey.end());
const Bytes kVMTI(geoklv::kVMTIKey.begin(), geoklv::kVMTIKey.end());

// ST 0601's own sample values: time, mission id, heading, sensor latitude, icing, flags,
// version and checksum.
const Bytes kWorkedExample = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01,
                              0x00, 0x00, 0x00, 0x2C, 0x02, 0x08, 0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01,
                              0x80, 0x03, 0x09, 0x4D, 0x49, 0x53, 0x53, 0x49, 0x4F, 0x4E, 0x30, 0x31, 0x05,
                              0x02, 0x71, 0xC2, 0x0D, 0x04, 0x55, 0x95, 0xB6, 0x6D, 0x22, 0x01, 0x01, 0x2F,
                              0x01, 0x31, 0x41, 0x01, 0x0B, 0x01, 0x02, 0xC4, 0xA3};

// In the cases below, 0 means a packet was taken off the input, even one of an unknown type. The
// codes 1, 2 and 3 leave the input where it was.
struct Outcome {
  int32_t result;
  KlvSetType type;
  size_t consumed;  // Bytes taken off the input.
  std::string error;
};

// With the default arguments nothing is filtered: any known set is walked to its end.
Outcome ParseOnce(Parser& parser, const Bytes& data, KlvSetType wanted = KlvSetType::Unknown,
                  const Bytes& wantedTags = {}) {
  // The view borrows the caller's bytes. A test that later compares error positions must therefore
  // hold the packet in a named variable, not pass a temporary.
  parser.input = zvu::BufferView(data.data(), data.size());
  Parser::ParseError error;
  KlvSetType type = KlvSetType::Unknown;
  const int32_t result =
      parser.Parse(error, type, wanted, zvu::BufferView(wantedTags.data(), wantedTags.size()));
  // Parse moves the start of parser.input forward, so the distance from the original start is the
  // number of bytes consumed.
  return {result, type, static_cast<size_t>(parser.input.data() - data.data()), error.message};
}

std::vector<std::string> Messages(const Parser& parser) {
  std::vector<std::string> messages;
  for (const auto& e : parser.errors) messages.push_back(e.message);
  return messages;
}

TEST(GeoklvParser, DecodesTheWorkedExample) {
  Parser parser;
  const Outcome outcome = ParseOnce(parser, kWorkedExample);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.type, KlvSetType::UAS);
  // 16 key bytes, one length byte 0x2C and 44 bytes of items make 61.
  EXPECT_EQ(outcome.consumed, kWorkedExample.size());
  EXPECT_TRUE(parser.errors.empty());
  EXPECT_EQ(parser.UAS.PTS, 1231798102000000u);
  EXPECT_EQ(parser.UAS.Mission_ID, "MISSION01");
  // Heading and latitude are kept as the raw integers from the packet, not converted to degrees.
  EXPECT_EQ(parser.UAS.PlatformHeadingAngle, 0x71C2);
  EXPECT_EQ(parser.UAS.SensorLat, 0x5595B66D);
  EXPECT_EQ(parser.UAS.IcingDetected, 1);
  EXPECT_EQ(parser.UAS.GenericFlagData01, 0x31);
  EXPECT_EQ(parser.UAS.UAS_LSVersionNumber, 11);
  EXPECT_EQ(parser.UAS.Checksum, 0xC4A3);
  EXPECT_EQ(parser.UAS.presentTags, (geoklv::PresentTags{1, 2, 3, 5, 13, 34, 47, 65}));
  // The checksum has the lowest tag but stands last in the packet, so it is lastTag. The
  // comparison above does not depend on the order of arrival.
  EXPECT_EQ(parser.lastTag, 1);
  EXPECT_EQ(parser.packetStart, kWorkedExample.data());
  EXPECT_EQ(parser.packetSize, kWorkedExample.size());
  EXPECT_TRUE(parser.parsed);
  EXPECT_TRUE(parser.complete);
}

TEST(GeoklvParser, PacketFraming) {
  // The smallest packet that is accepted: 16 key bytes, one length byte and one value byte.
  const Bytes oneByteValue = Concat({kUAS, {0x01, 0x41}});
  struct Case {
    const char* what;
    Bytes data;
    KlvSetType wanted;
    Outcome expected;
  };
  // Bytes before the prefix are consumed along with a complete packet, but when the packet is cut
  // short even those stay, so the input remains whole. A zero length fails with 3 in the short
  // form and 2 in the long form. An unknown key, or a known one that is not the wanted type, is
  // skipped by its length: 16 + 1 + 3 = 20 bytes for the VMTI case.
  const Case cases[] = {
      {"no prefix", {0x01, 0x02, 0x03}, KlvSetType::Unknown, {1, KlvSetType::Unknown, 0, ""}},
      {"cut prefix", {0x00, 0x06, 0x0E, 0x2B}, KlvSetType::Unknown, {1, KlvSetType::Unknown, 0, ""}},
      {"junk goes with the packet",
       Concat({{0xAA, 0xBB}, kWorkedExample}),
       KlvSetType::Unknown,
       {0, KlvSetType::UAS, kWorkedExample.size() + 2, ""}},
      {"18 bytes, one value byte", oneByteValue, KlvSetType::Unknown, {0, KlvSetType::UAS, 18, ""}},
      {"17 bytes",
       Concat({kUAS, {0x01}}),
       KlvSetType::Unknown,
       {2, KlvSetType::Unknown, 0, "Buffer too small to extract KLV"}},
      {"short-form length 0",
       Concat({kUAS, {0x00, 0x00}}),
       KlvSetType::Unknown,
       {3, KlvSetType::Unknown, 0, "Can't extract BER encoded total KLV length"}},
      {"long-form length 0",
       Concat({kUAS, {0x81, 0x00}}),
       KlvSetType::Unknown,
       {2, KlvSetType::Unknown, 0, "Buffer too small to contain data of declared length"}},
      {"length past the data, after junk",
       Concat({{0xAA}, kUAS, {0x05, 0x01}}),
       KlvSetType::Unknown,
       {2, KlvSetType::Unknown, 0, "Buffer too small to contain data of declared length"}},
      {"unknown key",
       Concat({{0x06, 0x0E, 0x2B, 0x34}, Bytes(12, 0x07), {0x01, 0x00}}),
       KlvSetType::Unknown,
       {0, KlvSetType::Unknown, 18, ""}},
      {"VMTI packet while UAS is wanted",
       Concat({kVMTI, {0x03, 0x01, 0x01, 0x00}}),
       KlvSetType::UAS,
       {0, KlvSetType::Unknown, 20, ""}},
  };
  for (const Case& c : cases) {
    Parser parser;
    const Outcome o = ParseOnce(parser, c.data, c.wanted);
    EXPECT_EQ(o.result, c.expected.result) << c.what;
    EXPECT_EQ(o.type, c.expected.type) << c.what;
    EXPECT_EQ(o.consumed, c.expected.consumed) << c.what;
    EXPECT_EQ(o.error, c.expected.error) << c.what;
    // Each Parser is new, so `parsed` becomes true only if this packet's items were walked. A
    // skipped packet returns 0 as well and leaves it false.
    EXPECT_EQ(parser.parsed, c.expected.type != KlvSetType::Unknown) << c.what;
  }

  // An unknown packet leaves `parsed` as the last walked packet left it.
  Parser parser;
  ParseOnce(parser, kWorkedExample);
  ParseOnce(parser, Concat({{0x06, 0x0E, 0x2B, 0x34}, Bytes(12, 0x07), {0x01, 0x00}}));
  EXPECT_TRUE(parser.parsed);
}

TEST(GeoklvParser, LocalSetWalk) {
  // A set that ends in a tag with a zero length byte: the error sits after those two bytes.
  {
    Parser parser;
    // Kept in a variable because the error position is compared with its address below.
    const Bytes data = Packet(geoklv::kUASKey, {0x41, 0x01, 0x0B, 0x03, 0x00});
    ParseOnce(parser, data);
    EXPECT_EQ(Messages(parser), std::vector<std::string>{"UAS: data less than 3 bytes"});
    EXPECT_EQ(parser.errors[0].position, data.data() + data.size());
    // The empty tag 3 does not become lastTag; the version before it was the last one read.
    EXPECT_EQ(parser.lastTag, 65);
  }
  // The faults that end a walk keep what came before.
  struct Case {
    Bytes items;
    std::string error;
    const size_t position;  // Offset of the error in the packet.
  };
  // Key and length fill offsets 0 to 16 and the version item 17 to 19, so the faulty tag is at 20,
  // its length at 21 and its value at 22. A length that cannot be read is reported at 21: 0x85
  // promises five length bytes. One that reads well but is too large is reported at 22. Tag 0xC8
  // has no name and appears by number, 200.
  const Case cases[] = {
      {{0x41, 0x01, 0x0B, 0x05, 0x85, 0x00, 0x00},
       "UAS.PlatformHeadingAngle: data BER lenght extraction failed",
       21},
      {{0x41, 0x01, 0x0B, 0x05, 0x05, 0x00, 0x00},
       "UAS: BER-encoded declared length is greater than buffer size",
       22},
      {{0x41, 0x01, 0x0B, 0xC8, 0x85, 0x00}, "UAS.UNKNOWN(200): data BER lenght extraction failed", 21},
      {{0x41, 0x01, 0x0B, 0x05}, "UAS: data less than 3 bytes", 20},
  };
  for (const Case& c : cases) {
    Parser parser;
    const Bytes data = Packet(geoklv::kUASKey, c.items);
    // A walk that breaks off still gives 0; the fault shows up in the error list alone.
    EXPECT_EQ(ParseOnce(parser, data).result, 0);
    EXPECT_EQ(Messages(parser), std::vector<std::string>{c.error});
    EXPECT_EQ(parser.errors[0].position - data.data(), static_cast<ptrdiff_t>(c.position)) << c.error;
    EXPECT_EQ(parser.UAS.UAS_LSVersionNumber, 11);
  }
}

TEST(GeoklvParser, WantedTagsEndTheWalkOnlyWhenExactlyMet) {
  const Bytes time = Item(2, Bytes(8, 0x01));
  const Bytes version = Item(65, {0x0B});
  const Bytes checksum = Item(1, {0x12, 0x34});
  const Bytes wanted = {2};
  {
    // The tags seen grow from {65} to {2, 65} to {1, 2, 65}. At no step are they exactly {2}, so
    // the walk runs to the end although the wanted tag was read.
    Parser parser;
    ParseOnce(parser, Packet(geoklv::kUASKey, Concat({version, time, checksum})), KlvSetType::Unknown,
              wanted);
    EXPECT_EQ(parser.UAS.presentTags, (geoklv::PresentTags{1, 2, 65}));
    EXPECT_EQ(parser.lastTag, 1);
  }
  {
    // With the time first, the tags seen equal {2} after one item and the walk stops there.
    // Version and checksum are not read, so the order of items decides what a wanted list yields.
    Parser parser;
    const Outcome o = ParseOnce(parser, Packet(geoklv::kUASKey, Concat({time, version, checksum})),
                                KlvSetType::Unknown, wanted);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(parser.UAS.presentTags, (geoklv::PresentTags{2}));
    EXPECT_EQ(parser.lastTag, 2);
  }
}

TEST(GeoklvParser, DecoderErrorsCountTheTagOnlyWithAFallback) {
  Parser parser;
  // Tag 13 with three bytes stores 1 (fallback); tag 126 with two bytes stores nothing; tags
  // 66 and 73 are accepted silently; tag 0 and VMTI-less tags beyond the table are unknown.
  const Bytes data = Packet(
      geoklv::kUASKey, Concat({Item(13, {0x00, 0x00, 0x01}), Item(126, {0x05, 0x06}), Item(66, {0x01}),
                               Item(73, {}), Item(0, {0x01, 0x02}), Item(144, {0x09}), Item(34, {0x80})}));
  ParseOnce(parser, data);
  EXPECT_EQ(parser.UAS.SensorLat, 1);
  // The refused item leaves the field at 0, and its tag is missing from the list below.
  EXPECT_EQ(parser.UAS.SensorControlMode, 0);
  // The byte 0x80 reads back as 128, not as a negative number.
  EXPECT_EQ(parser.UAS.IcingDetected, 0x80);
  EXPECT_EQ(parser.UAS.presentTags, (geoklv::PresentTags{13, 34, 66, 73}));
  EXPECT_EQ(Messages(parser),
            (std::vector<std::string>{"UAS.SensorLat CHECK FAILED: size=3 (expected size = 4)",
                                      "UAS.SensorControlMode CHECK FAILED: size=2 (expected size = 1)",
                                      "UAS.*: unknown tag value: 0 size=2",
                                      "UAS.*: unknown tag value: 144 size=1"}));
  // The flag goes with the list of present tags: the error whose fallback stored a value belongs
  // to listed tag 13, the other to unlisted tag 126.
  EXPECT_TRUE(parser.errors[0].fallbackUsed);
  EXPECT_FALSE(parser.errors[1].fallbackUsed);
}

// A VMTI packet of one target with the members `complete` asks for.
Bytes VMTIPacket(const Bytes& target) {
  // Everything except the target is fixed and valid, so a change in `complete` can come from the
  // target alone. Tag 8, the frame width, is 0x0500 = 1280.
  return Packet(geoklv::kVMTIKey,
                Concat({Item(2, Bytes(8, 0x01)), Item(5, {0x01}), Item(8, {0x05, 0x00}),
                        Item(9, {0x02, 0xD0}), Item(101, Element(target)), Item(1, {0x01, 0x02})}));
}

TEST(GeoklvParser, CompleteNeedsEveryTargetLocatedAndRated) {
  struct Case {
    Bytes target;  // Id, then items.
    bool complete;
  };
  // A target is located by tag 1, or by row and column, tags 19 and 20, together; the row alone is
  // not enough. It is rated by a confidence in tag 5, where 0 counts as no rating.
  const Case cases[] = {
      {Concat({{0x01}, Item(1, {0x10}), Item(5, {0x50})}), true},
      {Concat({{0x01}, Item(19, {0x10}), Item(20, {0x20}), Item(5, {0x50})}), true},
      {Concat({{0x01}, Item(19, {0x10}), Item(5, {0x50})}), false},
      {Concat({{0x01}, Item(1, {0x10}), Item(5, {0x00})}), false},
  };
  for (const Case& c : cases) {
    Parser parser;
    EXPECT_EQ(ParseOnce(parser, VMTIPacket(c.target)).type, KlvSetType::VMTI);
    // No case records an error, so an incomplete packet is not the same as a faulty one.
    EXPECT_TRUE(parser.errors.empty());
    EXPECT_EQ(parser.complete, c.complete);
  }
  // Records accumulate: a second packet is complete from what only the first carried.
  Parser parser;
  ParseOnce(parser, kWorkedExample);
  ParseOnce(parser, Packet(geoklv::kUASKey, Item(65, {0x0C})));
  EXPECT_TRUE(parser.complete);
  EXPECT_EQ(parser.UAS.Mission_ID, "MISSION01");
}

TEST(GeoklvDispatchers, TablesAndNames) {
  const geoklv::Dispatchers& d = geoklv::GetDispatchers();
  // These counts must be changed along with the tables whenever a tag is added or removed.
  EXPECT_EQ(d.Map(KlvSetType::VMTI).size(), 16u);
  EXPECT_EQ(d.Map(KlvSetType::VTrack).size(), 14u);
  EXPECT_EQ(d.Map(KlvSetType::UAS).size(), 143u);
  EXPECT_EQ(d.Map(KlvSetType::SM).size(), 17u);
  // 143 distinct tags with 1 as the lowest and 143 as the highest leave no gap in the UAS table.
  EXPECT_EQ(d.Map(KlvSetType::UAS).begin()->first, 1);
  EXPECT_EQ(d.Map(KlvSetType::UAS).rbegin()->first, 143);
  for (KlvSetType type : {KlvSetType::VMTI, KlvSetType::VTrack, KlvSetType::UAS, KlvSetType::SM}) {
    for (const auto& [tag, function] : d.Map(type)) {
      // Every tag with a decoder must also have a name at level 0. The cast prints the tag as a
      // number, as a byte-sized value would be streamed as a character.
      EXPECT_FALSE(geoklv::TagName(tag, type, 0).empty()) << int(tag);
      EXPECT_NE(function, nullptr);
    }
  }
  EXPECT_EQ(geoklv::TagName(139, KlvSetType::UAS, 0), "ActivePayloads");
  // The last argument is the nesting level: 104 has a name inside a target but none at the top of
  // the packet.
  EXPECT_EQ(geoklv::TagName(104, KlvSetType::VMTI, 1), "VTracker_LS");
  EXPECT_EQ(geoklv::TagName(104, KlvSetType::VMTI, 0), "");
  EXPECT_EQ(geoklv::TagName(24, KlvSetType::VTrack, 1), "MIURL");
  EXPECT_EQ(geoklv::TagName(15, KlvSetType::SM, 1), "");
  // Where there is no name, the answer is an empty string, also for an unknown set.
  EXPECT_EQ(geoklv::TagName(1, KlvSetType::Unknown, 0), "");
}

TEST(GeoklvDispatchers, ProbeKlvKey) {
  // Starts at a type that none of the probes should yield, so the checks below see what the probe
  // really wrote.
  KlvSetType type = KlvSetType::SM;
  EXPECT_EQ(geoklv::ProbeKlvKey(zvu::BufferView(kUAS.data(), 16), &type), 0u);
  const Bytes uas = Concat({kUAS, {0x03, 1, 2, 3}});
  // The result is the size of the whole packet: 16 key bytes, one length byte and three value
  // bytes.
  EXPECT_EQ(geoklv::ProbeKlvKey(zvu::BufferView(uas.data(), uas.size()), &type), 20u);
  EXPECT_EQ(type, KlvSetType::UAS);
  const Bytes other = Concat({{0x06, 0x0E, 0x2B, 0x34}, Bytes(12, 0), {0x01, 0x09}});
  EXPECT_EQ(geoklv::ProbeKlvKey(zvu::BufferView(other.data(), other.size()), &type), 18u);
  // A key that has the common prefix but is not known still gets its size, 18, with the type set
  // to Unknown.
  EXPECT_EQ(type, KlvSetType::Unknown);
  // Five bytes are declared and two are there, so the probe answers 0. The type pointer may be
  // null.
  const Bytes tooLong = Concat({kUAS, {0x05, 1, 2}});
  EXPECT_EQ(geoklv::ProbeKlvKey(zvu::BufferView(tooLong.data(), tooLong.size()), nullptr), 0u);
  const Bytes notKlv = Concat({Bytes(16, 0), {0x01, 0x09}});
  EXPECT_EQ(geoklv::ProbeKlvKey(zvu::BufferView(notKlv.data(), notKlv.size()), nullptr), 0u);
}

TEST(GeoklvParser, TraceNamesEveryItemAndItsOutcome) {
  Parser parser;
  const Bytes data =
      Packet(geoklv::kUASKey, {0x41, 0x01, 0x0B, 0x0D, 0x03, 0x00, 0x00, 0x01, 0xC8, 0x01, 0x00});
  // The flag is global, so it is switched off again before the comparison; otherwise later tests
  // would write traces too.
  geoklv::traceEnabled = true;
  testing::internal::CaptureStderr();
  ParseOnce(parser, data);
  const std::string trace = testing::internal::GetCapturedStderr();
  geoklv::traceEnabled = false;
  // The number after # is one more than the bytes walked by the end of that item: the items end
  // after 3, 8 and 11 bytes, giving 4, 9 and 12. The size 11 covers the items without key and
  // length.
  EXPECT_EQ(trace,
            ": PARSING TABLE : UAS size=11\n"
            "#4: UAS.UAS_LSVersionNumber[65]: parsing ok, size=1\n"
            "#9: UAS.SensorLat[13]: parse error [UAS.SensorLat CHECK FAILED: size=3 (expected size = 4)] "
            "-- fallback parsing used\n"
            "#12: UAS.?[200]: unknown tag -- skipping up to 1\n"
            ": END TABLE : UAS remaining size=0\n");
}

}  // namespace
