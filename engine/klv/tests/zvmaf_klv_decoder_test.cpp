/*
 * Feeds hand-built byte packets to the KLV decoder and compares the JSON it produces, or the text
 * of the exception it throws, with literals. Most packet tests build items as raw bytes, let
 * `UASPacket` add the key, length and checksum, and read the outcome through `Decode`,
 * `DecodeError` or `FirstItem`. The byte-level helpers (lengths, tags, hex keys, checksum) are
 * also called directly with boundary values. All tests that use the built-in dictionary share one
 * parsed copy, and the last test checks the contents of that copy.
 */
#include "klv/zvmaf_klv_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "klv/zvmaf_klv_json_writer.h"
#include "klv/zvmaf_klv_uas_dictionary.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zvmaf::klv::DecodePackets;
using zvmaf::klv::InvalidDictionary;
using zvmaf::klv::InvalidKLVPacket;

// The same sixteen bytes appear twice: here as they stand in a packet, and in `kUASName` as the
// spaced hex text that names the packet in the result. Lookups such as `result[kUASName]` depend
// on the two agreeing.
const Bytes kUASKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01,
                       0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};
const char kUASName[] = "06 0E 2B 34 02 0B 01 01 0E 01 03 01 01 00 00 00";

// ST 0601's own sample values: time, mission id, platform heading, sensor latitude, icing,
// generic flags, version and checksum 0xC4A3.
const Bytes kWorkedExamplePacket = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01,
                              0x00, 0x00, 0x00, 0x2C, 0x02, 0x08, 0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01,
                              0x80, 0x03, 0x09, 0x4D, 0x49, 0x53, 0x53, 0x49, 0x4F, 0x4E, 0x30, 0x31, 0x05,
                              0x02, 0x71, 0xC2, 0x0D, 0x04, 0x55, 0x95, 0xB6, 0x6D, 0x22, 0x01, 0x01, 0x2F,
                              0x01, 0x31, 0x41, 0x01, 0x0B, 0x01, 0x02, 0xC4, 0xA3};

// Compared as text, so member order and number formatting count too. The heading shows the
// arithmetic: 71 C2 is 29122, and 29122 * 360 / 65535 gives 159.97436. The checksum appears twice,
// once on the set and once as its last item; C4 A3 is 50339.
const char kWorkedExampleJson[] =
    R"({"06 0E 2B 34 02 0B 01 01 0E 01 03 01 01 00 00 00":{"type":"lds","checksum":50339,)"
    R"("items":[{"type":"item","value":"1231798102000000","displayValue":"2009-01-12T22:08:22",)"
    R"("name":"Time","key":"2"},{"type":"item","value":"MISSION01","displayValue":"MISSION01",)"
    R"("name":"Mission ID","key":"3"},{"type":"item","value":159.97436484321355,)"
    R"("displayValue":"159.97°","name":"Platform Heading Angle","key":"5"},{"type":"item",)"
    R"("value":60.176822966978335,"displayValue":"060°10'37\" N","name":"Sensor Latitude",)"
    R"("key":"13"},{"type":"item","value":"No icing Detected","name":"Icing Detected",)"
    R"("key":"34"},{"type":"item","value":{"1":{"type":"item","value":"on",)"
    R"("name":"Laser Range"}},"key":"47"},{"type":"item","value":11,"displayValue":11,)"
    R"("name":"UAS LDS Version Number","key":"65"},{"type":"item","value":50339,)"
    R"("displayValue":50339,"name":"Checksum","key":"1"}]}})";

// Parsed on the first call and kept until the process exits, so the returned reference stays valid
// for every test. A parse error is not reported here; the dictionary test at the end asserts that
// there is none.
const rapidjson::Document& BuiltInDictionary() {
  static const rapidjson::Document* dictionary = [] {
    auto* d = new rapidjson::Document;
    d->Parse(zvmaf::klv::GetUASDictionaryText());
    return d;
  }();
  return *dictionary;
}

// A failed write is recorded as a test failure but does not stop the caller, which still gets
// whatever text was written.
std::string ToJson(const rapidjson::Value& value) {
  std::string text;
  EXPECT_TRUE(zvmaf::klv::WriteKLVText(value, text));
  return text;
}

// Starts from a new result document on each call, so nothing carries over between packets.
// Exceptions from the decoder pass through to the caller, which is what `DecodeError` relies on.
std::string Decode(const Bytes& data, const rapidjson::Value& dictionary = BuiltInDictionary()) {
  rapidjson::Document result;
  DecodePackets(dictionary, data.data(), data.size(), result);
  return ToJson(result);
}

// The text of the KLV exception that decoding throws, or "" when it throws none.
std::string DecodeError(const Bytes& data, const rapidjson::Value& dictionary = BuiltInDictionary()) {
  // Only the KLV exception family is turned into text; any other exception escapes and fails the
  // test. Since a clean decode returns "", a case that expects an error also fails when nothing is
  // thrown.
  try {
    Decode(data, dictionary);
  } catch (const zvmaf::klv::KLVException& e) {
    return e.what();
  }
  return "";
}

// Lengths below 128 take one byte. Longer ones get a first byte of 0x80 plus the digit count, then
// the digits with the highest first: 70000 is 0x011170 and becomes 83 01 11 70. Inserting each
// digit at the front gives that order.
Bytes BerLength(size_t length) {
  if (length < 0x80) return {static_cast<uint8_t>(length)};
  Bytes digits;
  for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(length));
  digits.insert(digits.begin(), static_cast<uint8_t>(0x80 | digits.size()));
  return digits;
}

Bytes ConcatBytes(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A UAS packet of `items`, closed by its checksum item.
Bytes UASPacket(const Bytes& items) {
  // The 4 is the checksum item itself: tag, length and two value bytes. Its tag and length must be
  // in place before the sum is taken, because the sum covers everything from the key up to the two
  // value bytes, which then follow high byte first.
  Bytes packet = ConcatBytes({kUASKey, BerLength(items.size() + 4), items, {0x01, 0x02}});
  // The sum comes from the library being tested, so packets built here cannot reveal an error in
  // the algorithm itself. That is left to the fixed bytes C4 A3 of the worked example and to the
  // computed sum in the 64 KiB test.
  const uint16_t sum = zvmaf::klv::ComputeChecksum(packet.data(), packet.size());
  packet.push_back(static_cast<uint8_t>(sum >> 8));
  packet.push_back(static_cast<uint8_t>(sum));
  return packet;
}

// The first element of the packet's "items" (the item under test) as JSON text.
std::string FirstItem(const Bytes& items) {
  // Index 0 is the item under test only if the dictionary knows its tag. Items without an entry
  // are left out, and the checksum item would then take its place.
  rapidjson::Document result;
  const Bytes packet = UASPacket(items);
  DecodePackets(BuiltInDictionary(), packet.data(), packet.size(), result);
  return ToJson(result[kUASName]["items"][0]);
}

rapidjson::Document ParseJson(const char* text) {
  rapidjson::Document document;
  document.Parse(text);
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

TEST(KLVDecoder, WorkedExampleGivesTheUIsTextByteForByte) {
  // The whole text is compared, so a change in member order, digits or escaping fails even when
  // the JSON means the same.
  const std::string text = Decode(kWorkedExamplePacket);
  EXPECT_EQ(text, kWorkedExampleJson);
  rapidjson::Document reparsed;
  reparsed.Parse(text.c_str(), text.size());
  EXPECT_FALSE(reparsed.HasParseError());

  // Flipping the lowest bit turns the last byte from A3 to A2. The packet then claims C4A2 while
  // its contents still add up to C4A3, so the checksum is the only thing wrong with it.
  Bytes corrupt = kWorkedExamplePacket;
  corrupt.back() ^= 0x01;
  EXPECT_EQ(DecodeError(corrupt), "checksum mismatch");
}

TEST(KLVDecoder, PacketFraming) {
  const Bytes timeOnly = UASPacket({0x02, 0x08, 0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01, 0x80});
  // Drops the outer braces, leaving `"key":{...}`, so that two sets can be joined by a comma into
  // the text expected for a buffer with two packets.
  const std::string timeOnlySet = Decode(timeOnly).substr(1, Decode(timeOnly).size() - 2);
  const std::string example = std::string(kWorkedExampleJson);
  const std::string exampleSet = example.substr(1, example.size() - 2);
  struct Case {
    const char* what;
    Bytes data;
    std::string json;   // Expected text when `error` is empty.
    std::string error;  // Expected exception text.
  };
  // The junk case ends in 06 0E, the first two bytes of the key, so the search has to recover from
  // a partial match. Two packets with the same key give two members of the same name, not a merged
  // or replaced one. In the last case the set holds 05 05 00: the item claims five bytes and one
  // is left.
  const Case cases[] = {
      {"empty buffer", {}, "{}", ""},
      {"no known key", {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02}, "{}", ""},
      {"leading junk", ConcatBytes({{0x00, 0xFF, 0x06, 0x0E}, kWorkedExamplePacket}), example, ""},
      {"two packets, one name twice", ConcatBytes({kWorkedExamplePacket, timeOnly}),
       "{" + exampleSet + "," + timeOnlySet + "}", ""},
      {"no tag 1", ConcatBytes({kUASKey, {0x03, 0x41, 0x01, 0x41}}), "",
       "checksum is not found or not an integer"},
      {"a 1-byte tag 1", ConcatBytes({kUASKey, {0x03, 0x01, 0x01, 0x00}}), "",
       "checksum is not found or not an integer"},
      {"0x81 length past the buffer", ConcatBytes({kUASKey, {0x81, 0x05, 0x01, 0x02}}), "", "Out of range"},
      {"short length past the buffer", ConcatBytes({kUASKey, {0x05, 0x01, 0x02}}), "", "Out of range"},
      {"key ends the buffer", ConcatBytes({{0x11, 0x22}, kUASKey}), "", "Out of range"},
      {"item length past its set", ConcatBytes({kUASKey, {0x03, 0x05, 0x05, 0x00}}), "", "Out of range"},
  };
  for (const Case& c : cases) {
    // An empty `error` marks a case that must decode; the others compare only the exception text
    // and leave `json` empty.
    if (c.error.empty()) {
      EXPECT_EQ(Decode(c.data), c.json) << c.what;
    } else {
      EXPECT_EQ(DecodeError(c.data), c.error) << c.what;
    }
  }
}

TEST(KLVDecoder, ChecksumCoversTheWholePacketBeyond64KiB) {
  // A mission id of 70000 bytes: the sum must run over all of them, not over a count cut to
  // 16 bits.
  Bytes items = ConcatBytes({{0x03}, BerLength(70000), Bytes(70000, 'A')});
  // The items take 70005 bytes (tag, four length bytes, value), so the set length is 70009 and no
  // longer fits in 16 bits either.
  const Bytes packet = UASPacket(items);
  rapidjson::Document result;
  DecodePackets(BuiltInDictionary(), packet.data(), packet.size(), result);
  EXPECT_EQ(result[kUASName]["items"][0]["value"].GetStringLength(), 70000u);

  // 35000 words of 0x0101, and the same count cut to 16 bits, differ.
  const Bytes ones(70000, 0x01);
  // The expected sum is worked out without the library: 35000 * 257 modulo 65536 is 16568. A byte
  // count cut to 16 bits would be 4464, giving 2232 words and a sum of 49336.
  EXPECT_EQ(zvmaf::klv::ComputeChecksum(ones.data(), ones.size()), (35000u * 0x0101u) % 65536u);
}

TEST(KLVDecoder, ItemsOfTheBuiltInDictionary) {
  struct Case {
    Bytes item;
    std::string json;
  };
  // The same bytes mean different things under different tags. 80 00 00 00 is an error pattern for
  // tag 13 but a plain -90 degrees for tag 40, and an empty value is "Out of Range" for tag 16 but
  // null for tag 17. Null values carry no `displayValue`. The nested security set decodes without
  // a checksum of its own, unlike the outer packet.
  const Case cases[] = {
      // The heading is unsigned: 80 00 is 180 degrees, not the error pattern that the signed
      // pitch next to it keeps.
      {{0x05, 0x02, 0x80, 0x00},
       R"({"type":"item","value":180.00274662394142,"displayValue":"180.00°",)"
       R"("name":"Platform Heading Angle","key":"5"})"},
      {{0x05, 0x02, 0xFF, 0xFF},
       R"({"type":"item","value":360.0,"displayValue":"360.00°","name":"Platform Heading Angle","key":"5"})"},
      {{0x06, 0x02, 0x80, 0x00},
       R"({"type":"item","value":"Out of Range","displayValue":"Out of Range",)"
       R"("name":"Platform Pitch Angle","key":"6"})"},
      {{0x08, 0x01, 0x96},
       R"({"type":"item","value":150.0,"displayValue":"150 m/s",)"
       R"("name":"Platform True Airspeed","key":"8"})"},
      {{0x27, 0x01, 0xF6},
       R"({"type":"item","value":-10.0,"displayValue":"-10 °C",)"
       R"("name":"Outside Air Temperature","key":"39"})"},
      {{0x28, 0x04, 0x80, 0x00, 0x00, 0x00},
       R"({"type":"item","value":-90.00000004190952,"displayValue":"090°00'00\" S",)"
       R"("name":"Target Location Latitude","key":"40"})"},
      {{0x0D, 0x04, 0x80, 0x00, 0x00, 0x00},
       R"({"type":"item","value":"Out of Range","displayValue":"Out of Range",)"
       R"("name":"Sensor Latitude","key":"13"})"},
      // The error 2147483648 on two bytes leaves the pattern 00 00.
      {{0x0F, 0x02, 0x00, 0x00},
       R"({"type":"item","value":"Out of Range","displayValue":"Out of Range",)"
       R"("name":"Sensor True Altitude","key":"15"})"},
      {{0x10, 0x00},
       R"({"type":"item","value":"Out of Range","displayValue":"Out of Range",)"
       R"("name":"Sensor Horizontal Field of View","key":"16"})"},
      {{0x11, 0x00}, R"({"type":"item","value":null,"name":"Sensor Vertical Field of View","key":"17"})"},
      {{0x22, 0x01, 0x01},
       R"({"type":"item","value":"No icing Detected","name":"Icing Detected","key":"34"})"},
      {{0x22, 0x01, 0x03}, R"({"type":"item","value":null,"name":"Icing Detected","key":"34"})"},
      {{0x22, 0x02, 0x01, 0x01}, R"({"type":"item","value":null,"name":"Icing Detected","key":"34"})"},
      {{0x24, 0x01, 0xFF},
       R"({"type":"item","value":100.0,"displayValue":"100.00 m/s","name":"Wind Speed",)"
       R"("key":"36"})"},
      {{0x02, 0x07, 0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01},
       R"({"type":"item","value":null,"name":"Time","key":"2"})"},
      // Text from the network is always valid UTF-8 in the result.
      {{0x03, 0x02, 0xC3, 0x28},
       R"({"type":"item","value":"�(","displayValue":"�(","name":"Mission ID","key":"3"})"},
      {{0x30, 0x03, 0x01, 0x01, 0x02},
       R"({"type":"lds","items":[{"type":"item","value":2,"displayValue":2,)"
       R"("name":"Security Classification","key":"1"}]})"},
  };
  for (const Case& c : cases) {
    // No label is needed on failure, because the JSON text carries the name or key of the item.
    EXPECT_EQ(FirstItem(c.item), c.json);
  }

  // Tags 129 (in two bytes) and 66 have no entry: only the checksum remains.
  const Bytes packet = UASPacket({0x81, 0x01, 0x01, 0x07, 0x42, 0x01, 0x07});
  rapidjson::Document result;
  DecodePackets(BuiltInDictionary(), packet.data(), packet.size(), result);
  const rapidjson::Value& items = result[kUASName]["items"];
  // Stops the test here if the count is wrong, since the next check indexes the array.
  ASSERT_EQ(items.Size(), 1u);
  EXPECT_STREQ(items[0]["key"].GetString(), "1");
}

TEST(KLVDecoder, CornerOffsetsAddTheFrameCentreOnlyWhenItCameFirst) {
  // 0x40000000 is 1073741824, and times 180 / 4294967294 that is 45.00000002, hence the tolerance
  // of 1e-6 below.
  const Bytes centre = {0x17, 0x04, 0x40, 0x00, 0x00, 0x00};  // Frame centre latitude 45.0.
  const Bytes corner = {0x1A, 0x02, 0x00, 0x00};              // Offset 0.
  for (bool centreFirst : {true, false}) {
    const Bytes packet = UASPacket(centreFirst ? ConcatBytes({centre, corner}) : ConcatBytes({corner, centre}));
    rapidjson::Document result;
    DecodePackets(BuiltInDictionary(), packet.data(), packet.size(), result);
    const rapidjson::Value& items = result[kUASName]["items"];
    // Items keep their order in the packet, so the corner is at index 1 after the centre and at
    // index 0 before it. When it comes first, its value is the bare offset, 0.0 here.
    const rapidjson::Value& decoded = items[centreFirst ? 1 : 0];
    ASSERT_STREQ(decoded["key"].GetString(), "26");
    EXPECT_NEAR(decoded["value"].GetDouble(), centreFirst ? 45.0 : 0.0, 1e-6) << centreFirst;
  }
}

TEST(KLVDecoder, BERLengths) {
  struct Case {
    Bytes field;
    // Counts the length field as well as the value: 05 needs 6 bytes, one for itself and five
    // behind it.
    size_t available;  // Bytes from the field on.
    uint64_t length;
    size_t fieldSize;  // 0: "Out of range".
  };
  const Bytes nineBytes = {0x88, 0, 0, 0, 0, 0, 0, 0, 1};
  // A first byte of 80 announces no length bytes and reads as length 0. For 82 01 00 the need is 3
  // + 256 = 259, one more than given. With eight FF bytes, adding the field size of 9 in 64 bits
  // would wrap round to 8 and seem to fit in 12, so the check must not rely on that sum. The
  // nine-digit field is refused although its value, 1, would fit.
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{0x05}, 6, 5, 1},
      {{0x05}, 5, 0, 0},  // The value must fit behind the field.
      {{0x80}, 1, 0, 1},
      {{0x81, 0x80}, 130, 128, 2},
      {{0x82, 0x01, 0x00}, 258, 0, 0},
      {nineBytes, 10, 1, 9},
      {{0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 12, 0, 0},  // Never wrapped.
      {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 11, 0, 0},                       // Nine length bytes.
      {{0x84, 0x00}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    Bytes data = c.field;
    // Pads with zeros so that the buffer really holds as many bytes as `available` claims.
    data.resize(std::max(c.available, c.field.size()));
    size_t fieldSize = 0;
    // Zero can serve as the marker for failure because a valid field takes at least one byte.
    if (c.fieldSize == 0) {
      EXPECT_THROW(zvmaf::klv::DecodeBERLength(data.data(), c.available, fieldSize), InvalidKLVPacket)
          << c.available;
      continue;
    }
    EXPECT_EQ(zvmaf::klv::DecodeBERLength(data.data(), c.available, fieldSize), c.length);
    EXPECT_EQ(fieldSize, c.fieldSize);
  }
}

TEST(KLVDecoder, BEROIDTags) {
  struct Case {
    Bytes field;
    uint64_t tag;
    size_t fieldSize;  // 0: "Out of range".
  };
  // Each byte adds seven bits, and a set high bit means another byte follows: 81 01 is 1 * 128 + 1
  // = 129. Leading 80 bytes add nothing but count in the field size. Ten bytes starting with 81
  // give 1 + 9 * 7 = 64 bits, the most that fits; starting with 82 sets bit 64 and must throw.
  const Case cases[] = {
      {{0x05}, 5, 1},
      {{0x81, 0x01}, 129, 2},
      {{0x80, 0x80, 0x01}, 1, 3},
      {{0x81}, 0, 0},
      {{}, 0, 0},
      {{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, UINT64_MAX, 10},
      {{0x82, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0, 0},  // 65 bits.
  };
  for (const Case& c : cases) {
    size_t fieldSize = 0;
    if (c.fieldSize == 0) {
      EXPECT_THROW(zvmaf::klv::DecodeBEROID(c.field.data(), c.field.size(), fieldSize), InvalidKLVPacket);
      continue;
    }
    EXPECT_EQ(zvmaf::klv::DecodeBEROID(c.field.data(), c.field.size(), fieldSize), c.tag);
    EXPECT_EQ(fieldSize, c.fieldSize);
  }
}

TEST(KLVDecoder, HexKeysAndByteHelpers) {
  Bytes bytes;
  // Tokens are split at any of the three kinds of whitespace and may be lower case. A token that
  // is too long keeps its low eight bits, so 1FF gives FF, and one that is not hex gives 00
  // instead of an error.
  zvmaf::klv::ParseHexBytes(" 06\t0E\n2b 1FF zz ", bytes);
  EXPECT_EQ(bytes, (Bytes{0x06, 0x0E, 0x2B, 0xFF, 0x00}));

  Bytes copy;
  // Five bytes were parsed, so asking for six is one too many.
  EXPECT_THROW(zvmaf::klv::CopyBytes(bytes.data(), bytes.size(), 6, copy), InvalidKLVPacket);
  zvmaf::klv::CopyBytes(bytes.data(), bytes.size(), 2, copy);
  EXPECT_EQ(copy, (Bytes{0x06, 0x0E}));
  EXPECT_TRUE(zvmaf::klv::BytesEqual(copy.data(), bytes.data(), 2));
  EXPECT_FALSE(zvmaf::klv::BytesEqual(copy.data(), bytes.data() + 1, 2));
}

TEST(KLVDecoder, DictionaryFaults) {
  struct Case {
    const char* dictionary;
    Bytes data;
    const char* error;
  };
  // The key 01 is matched by the first data byte. 01 00 is an empty set, enough to reach the
  // checks on the top-level entry, while 01 03 05 01 00 holds one item with tag 5 and so reaches
  // the nested entries. The first case fails even on an empty buffer. None of the sets has a
  // checksum, so these errors must surface before a missing checksum is reported.
  const Case cases[] = {
      {R"({})", {}, "No top-level items"},
      {R"({"items": [{"type": "lds"}]})", {0x01, 0x00}, "key is not a string"},
      {R"({"items": [{"key": "01"}]})", {0x01, 0x00}, "type must be a string"},
      {R"({"items": [{"key": "01", "type": "set"}]})", {0x01, 0x00}, "invalid type"},
      {R"({"items": [{"key": "01", "type": "lds", "items": []}]})", {0x01, 0x00}, "name must be a string"},
      {R"({"items": [{"key": "01", "type": "lds", "name": "x"}]})",
       {0x01, 0x03, 0x05, 0x01, 0x00},
       "No top-level LDS items"},
      {R"({"items": [{"key": "01", "type": "lds", "name": "x", "items": [{"key": 5}]}]})",
       {0x01, 0x03, 0x05, 0x01, 0x00},
       "key is not a string"},
      {R"({"items": [{"key": "01", "type": "lds", "name": "x", "items": [{"key": "5"}]}]})",
       {0x01, 0x03, 0x05, 0x01, 0x00},
       "invalid type"},
      {R"({"items": [{"key": "01", "type": "lds", "name": "x",)"
       R"( "items": [{"key": "5", "type": "item"}]}]})",
       {0x01, 0x03, 0x05, 0x01, 0x00},
       "format is not a string"},
  };
  for (const Case& c : cases) {
    const rapidjson::Document dictionary = ParseJson(c.dictionary);
    EXPECT_EQ(DecodeError(c.data, dictionary), c.error) << c.dictionary;
  }
}

TEST(KLVDecoder, TopLevelItemsAndFirstMatchingEntry) {
  // The first entry whose key occurs anywhere wins, even when another key comes earlier.
  const rapidjson::Document dictionary =
      ParseJson(R"({"items": [{"key": "AA", "type": "item", "format": "uint8", "name": "A"},)"
                R"( {"key": "BB", "type": "item", "format": "iso7"}]})");
  // The search for AA succeeds at offset 3, which passes over the earlier BB 01 41, so its "A"
  // never appears. Decoding goes on behind the AA item and there finds BB with 42, the letter B.
  // Top-level items need no checksum.
  EXPECT_EQ(Decode({0xBB, 0x01, 0x41, 0xAA, 0x01, 0x07, 0xBB, 0x01, 0x42}, dictionary),
            R"({"AA":{"type":"item","value":7,"displayValue":7,"name":"A","key":"AA"},)"
            R"("BB":{"type":"item","value":"B","displayValue":"B","key":"BB"}})");
  // An unknown format does not throw, unlike a missing one: the item stays in the result with an
  // `error` text and a null value.
  EXPECT_EQ(Decode({0xAA, 0x01, 0x07}, ParseJson(R"({"items": [{"key": "AA", "type": "item",)"
                                                 R"( "format": "float"}]})")),
            R"({"AA":{"type":"item","error":"float is not a valid format","value":null,)"
            R"("key":"AA"}})");
}

TEST(KLVUASDictionary, ParsesToTheDescribedDocument) {
  const rapidjson::Document& dictionary = BuiltInDictionary();
  ASSERT_FALSE(dictionary.HasParseError());
  ASSERT_EQ(dictionary["items"].Size(), 1u);
  const rapidjson::Value& uas = dictionary["items"][0];
  EXPECT_STREQ(uas["key"].GetString(), kUASName);
  EXPECT_STREQ(uas["name"].GetString(), "uas");
  const rapidjson::Value& items = uas["items"];
  // Keys run from 1 to 72 without 66, which makes 71 entries.
  ASSERT_EQ(items.Size(), 71u);
  int expectedKey = 1;
  for (const auto& item : items.GetArray()) {
    // Steps over the gap, so every entry after it sits one place lower than its key would suggest.
    if (expectedKey == 66) ++expectedKey;
    EXPECT_EQ(item["key"].GetString(), std::to_string(expectedKey));
    EXPECT_EQ(item.HasMember("name"), expectedKey != 47) << expectedKey;
    EXPECT_EQ(item.HasMember("enum"), expectedKey == 34 || expectedKey == 47) << expectedKey;
    ++expectedKey;
  }
  // Below the gap the index is the key minus one: 47 is key 48, 14 is key 15 and 19 is key 20.
  const rapidjson::Value& security = items[47];
  EXPECT_STREQ(security["type"].GetString(), "lds");
  EXPECT_STREQ(security["name"].GetString(), "security");
  EXPECT_EQ(security["items"].Size(), 17u);
  EXPECT_EQ(items[14]["translation"]["error"].GetUint(), 2147483648u);
  EXPECT_STREQ(items[19]["format"].GetString(), "int32");

  // Every multiplier reads back as the double nearest to its fraction.
  struct Multiplier {
    int key;
    double numerator;
    double denominator;
  };
  // Each row is key, numerator and denominator. The operands are whole numbers that a double holds
  // exactly, so the division is the only rounding: 15 / 6553400 stands for 0.15 / 65534 without
  // first rounding 0.15.
  const Multiplier multipliers[] = {
      {5, 360, 65535},       {6, 40, 65534},
      {7, 100, 65534},       {13, 180, 4294967294},
      {14, 360, 4294967294}, {15, 19900, 65535},
      {16, 180, 65535},      {17, 180, 65535},
      {18, 360, 4294967295}, {19, 360, 4294967294},
      {20, 360, 4294967295}, {21, 5000000, 4294967295},
      {22, 10000, 65535},    {23, 180, 4294967294},
      {24, 360, 4294967294}, {25, 19900, 65535},
      {26, 15, 6553400},     {33, 15, 6553400},
      {35, 360, 65535},      {36, 100, 255},
      {37, 5000, 65535},     {38, 19900, 65535},
      {40, 180, 4294967294}, {41, 360, 4294967294},
      {42, 19900, 65535},    {43, 2, 1},
      {45, 4095, 65535},     {46, 4095, 65535},
      {49, 5000, 65535},     {50, 40, 65534},
      {51, 360, 65534},      {52, 40, 65534},
      {53, 5000, 65535},     {54, 19900, 65535},
      {55, 100, 255},        {57, 5000000, 4294967295},
      {58, 10000, 65535},    {64, 360, 65535},
      {67, 180, 4294967294}, {68, 360, 4294967294},
      {69, 19900, 65535},    {71, 360, 65535},
  };
  for (const Multiplier& m : multipliers) {
    // Keys above the gap are shifted by one more: key 71 is at index 69.
    const rapidjson::Value& item = items[m.key < 66 ? m.key - 1 : m.key - 2];
    // Compared exactly, with no tolerance: a dictionary number with too few digits fails here even
    // if it is off only in the last bit.
    EXPECT_EQ(item["translation"]["multiplier"].GetDouble(), m.numerator / m.denominator) << m.key;
  }
}

}  // namespace
