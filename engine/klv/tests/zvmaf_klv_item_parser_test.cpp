/*
 * Checks how ItemParser turns raw KLV bytes and a JSON dictionary entry into JSON values. Small
 * helpers parse a dictionary literal, run one ItemParser function and return the outcome as text,
 * so the tables of cases compare strings with strings. The tests cover translation, enumerations
 * and UTF-8 repair on their own, and whole items through DecodeItem. There, bytes of a wrong
 * length show as null or as the error value, whereas a faulty dictionary throws InvalidDictionary
 * with an exact message, except that an unknown format name is reported inside the item.
 */
#include "klv/zvmaf_klv_item_parser.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <locale>
#include <string>
#include <vector>

namespace {

using zvmaf::klv::InvalidDictionary;
using zvmaf::klv::ItemParser;

// A typo in a JSON literal fails the test here and prints the literal, but EXPECT does not stop
// the test, so later failures in the same run may just follow from it.
rapidjson::Document Parse(const char* json) {
  rapidjson::Document document;
  document.Parse(json);
  EXPECT_FALSE(document.HasParseError()) << json;
  return document;
}

// Serializing keeps the JSON type visible: the string "256" comes back with its quotes and the
// number 256 without them, so a comparison notices a change of type.
std::string ValueJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// The message of the InvalidDictionary that `f` throws, or "" when it throws none.
template <typename F>
std::string DictionaryError(F f) {
  // Other exception types are not caught here, so they reach gtest and fail the test instead of
  // passing for "no error".
  try {
    f();
  } catch (const InvalidDictionary& e) {
    return e.what();
  }
  return "";
}

struct Decoded {
  std::string value;
  // A string is stored without quotes and anything else as JSON text, so a JSON null reads as null
  // here.
  std::string display;
};

Decoded Translate(const char* translation, int64_t raw, double defaultAddend = 0) {
  rapidjson::Document doc = Parse(translation);
  rapidjson::Value value;
  rapidjson::Value display;
  // The dictionary document also lends its allocator to the results, so they must be turned into
  // std::string before `doc` goes out of scope.
  ItemParser::Translate<int64_t>(doc, raw, value, display, doc.GetAllocator(), defaultAddend);
  return {ValueJson(value), display.IsString() ? display.GetString() : ValueJson(display)};
}

TEST(KLVItemParser, UInt64ItemsErrorValuesAndMalformedLengths) {
  struct Case {
    const char* item;
    std::vector<uint8_t> raw;
    // Expected JSON text, quotes included, while `display` holds the bare string.
    std::string value;
    std::string display;
  };
  // Without scaling, a 64-bit number is expected as a string, as in 00 .. 01 00 giving "256"; with
  // a multiplier it becomes a real number, 9 * 0.5 = 4.5. The time row is a count of microseconds:
  // 0x3B9ACA00 is 1000000000, which is 1000 seconds or 16 min 40 s after the epoch.
  const std::vector<Case> cases = {
      // The declared error value, as 8 big-endian bytes.
      {R"({"translation": {"error": 4294967295}})",
       {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       R"("Out of Range")",
       "Out of Range"},
      // A shorter value that matches the pattern as far as it goes is the error value too.
      {R"({"translation": {"error": 0}})", {0, 0, 0}, R"("Out of Range")", "Out of Range"},
      {R"({"translation": {"error": 0}})", {0, 0, 1}, "null", "null"},
      {R"({})", {1, 2, 3, 4, 5, 6, 7}, "null", "null"},
      {R"({})", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "null", "null"},
      // Longer than eight bytes is never the error value, however it starts.
      {R"({"translation": {"error": 0}})", {0, 0, 0, 0, 0, 0, 0, 0, 0}, "null", "null"},
      {R"({})", {0, 0, 0, 0, 0, 0, 1, 0}, R"("256")", "256"},
      {R"({"translation": {"error": 0, "multiplier": 0.5}})", {0, 0, 0, 0, 0, 0, 0, 9}, "4.5", "4.5"},
      {R"({"translation": {"unit": "time"}})",
       {0, 0, 0, 0, 0x3B, 0x9A, 0xCA, 0x00},
       R"("1000000000")",
       "1970-01-01T00:16:40"},
  };
  for (const Case& c : cases) {
    rapidjson::Document doc = Parse(c.item);
    rapidjson::Value value;
    rapidjson::Value display;
    ItemParser::DecodeUInt64(doc, c.raw.data(), c.raw.size(), value, display, doc.GetAllocator(), 0);
    EXPECT_EQ(ValueJson(value), c.value) << c.item;
    EXPECT_EQ(display.IsString() ? display.GetString() : ValueJson(display), c.display) << c.item;
  }

  rapidjson::Document bad = Parse(R"({"translation": {"error": "none"}})");
  // Eight zero bytes are a well-formed value, so the exception can come only from the dictionary's
  // "error" text.
  const uint8_t raw[8] = {};
  rapidjson::Value value;
  rapidjson::Value display;
  EXPECT_EQ(
      DictionaryError([&] { ItemParser::DecodeUInt64(bad, raw, 8, value, display, bad.GetAllocator(), 0); }),
      "error is not an integer");
}

TEST(KLVItemParser, TimeIsShownInUTCAndKeptAsTheRawCount) {
  // 2023-11-14 22:13:20.123456 UTC.
  const Decoded d = Translate(R"({"format": "time"})", INT64_C(1700000000123456));
  // The fraction .123456 is dropped from the display but survives in the raw count.
  EXPECT_EQ(d.display, "2023-11-14T22:13:20");
  EXPECT_EQ(d.value, R"("1700000000123456")");

  // "unit" overrides "format".
  EXPECT_EQ(Translate(R"({"format": "time", "unit": "latitude"})", 10).display,
            "010\xC2\xB0"
            "00'00\" N");

  rapidjson::Document doc = Parse(R"({"format": "time"})");
  rapidjson::Value value;
  rapidjson::Value display;
  ItemParser::Translate<uint8_t>(doc, uint8_t{65}, value, display, doc.GetAllocator(), 0);
  EXPECT_STREQ(value.GetString(), "65");  // The number, not the character 'A'.
}

// Rounding to whole seconds must carry upwards. For 10.999999 the remainder is 59 minutes and
// 59.9964 seconds, which rounds to 60 seconds, then to 60 minutes, and so to 11 degrees. The sign
// turns into the letter, zero takes the positive one (E), and degrees are padded to three digits
// for latitudes too.
TEST(KLVItemParser, DegreesMinutesSecondsNeverShowSixty) {
  struct Case {
    const char* translation;
    int64_t raw;
    double multiplier;
    // The expected literals are split after \xB0 because a hex escape swallows the hex digits that
    // follow it; "\xB030" would be read as one escape.
    std::string display;
  };
  // The raw values are scaled by 1e-7 to give fractional degrees.
  const Case cases[] = {
      {"latitude", -335000000, 1e-7,
       "033\xC2\xB0"
       "30'00\" S"},
      {"latitude", 109999990, 1e-7,
       "011\xC2\xB0"
       "00'00\" N"},  // 10.999999: carries twice.
      {"latitude", 105999900, 1e-7,
       "010\xC2\xB0"
       "36'00\" N"},  // 10.59999: 35'59.96" rounds up.
      {"longitude", -1208333333, 1e-7,
       "120\xC2\xB0"
       "50'00\" W"},
      {"longitude", 0, 1e-7,
       "000\xC2\xB0"
       "00'00\" E"},
      {"longitude", 1799999999, 1e-7,
       "180\xC2\xB0"
       "00'00\" E"},
  };
  for (const Case& c : cases) {
    const std::string translation =
        std::string(R"({"format": ")") + c.translation + R"(", "multiplier": 1e-7})";
    EXPECT_EQ(Translate(translation.c_str(), c.raw).display, c.display) << c.raw;
  }
}

// A global locale with a decimal comma, as many user locales have.
struct DecimalComma : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(KLVItemParser, NumbersScaleAndPrintInTheClassicLocale) {
  // The locale object owns the facet and deletes it, so the `new` needs no matching delete.
  // global() returns the locale that was set before, which is kept for restoring.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new DecimalComma));
  // The translations run while the decimal comma is global, since a stream or printf-style call
  // that follows the global locale would print "0,333333" here.
  const Decoded third = Translate(R"({"multiplier": 0.3333333333})", 1);
  const Decoded fixed = Translate(R"({"multiplier": 0.5, "precision": 2, "suffix": " m"})", 25);
  // The multiplier applies before the addend: 10 * 2 - 3 = 17, where the other order would give
  // 14.
  const Decoded added = Translate(R"({"addend": -3, "multiplier": 2})", 10);
  const Decoded addedDouble = Translate(R"({"addend": 0.25})", 1);
  const Decoded defaulted = Translate(R"({})", 1, 2.5);
  // An addend that is an object, or an integer beyond 32 bits, gives way to the set's.
  const Decoded referenced = Translate(R"({"addend": {"key": "23"}})", 1, 2.5);
  // 4294967296 is 2 to the power of 32, so the default 2.5 is used and the result is 1 + 2.5 =
  // 3.5.
  const Decoded wide = Translate(R"({"addend": 4294967296})", 1, 2.5);
  std::locale::global(previous);

  EXPECT_EQ(third.display, "0.333333");  // Six significant digits without a precision.
  EXPECT_EQ(fixed.display, "12.50 m");
  // Precision and suffix shape the display alone; the value remains the unrounded number 25 * 0.5.
  EXPECT_EQ(fixed.value, "12.5");
  EXPECT_EQ(added.display, "17");
  EXPECT_EQ(addedDouble.display, "1.25");
  EXPECT_EQ(defaulted.display, "3.5");
  EXPECT_EQ(referenced.display, "3.5");
  EXPECT_EQ(wide.display, "3.5");
}

// Members of a wrong type are reported, not ignored, even when the raw value itself is fine.
TEST(KLVItemParser, TranslationDictionaryFaults) {
  EXPECT_EQ(DictionaryError([] { Translate(R"({"unit": 5})", 1); }), "unit must be a string");
  EXPECT_EQ(DictionaryError([] { Translate(R"({"format": []})", 1); }), "format must be a string");
  EXPECT_EQ(DictionaryError([] { Translate(R"({"precision": -1})", 1); }),
            "precision must be an unsigned integer");
}

// `signedByte` picks the type that the byte is read as, which decides the text looked up in
// "values": 0xFF becomes "-1" as int8_t and "255" as uint8_t.
std::string Enum(const char* enumObject, std::vector<uint8_t> raw, bool signedByte = false) {
  rapidjson::Document doc = Parse(enumObject);
  rapidjson::Value out;
  if (signedByte) {
    ItemParser::DecodeEnum<int8_t>(doc, raw.data(), raw.size(), out, doc.GetAllocator());
  } else {
    ItemParser::DecodeEnum<uint8_t>(doc, raw.data(), raw.size(), out, doc.GetAllocator());
  }
  return ValueJson(out);
}

TEST(KLVItemParser, EnumerationsByValueAndByBit) {
  const char* values = R"({"values": {"3": "three", "4": null, "-1": "minus one", "255": "all ones"}})";
  EXPECT_EQ(Enum(values, {3}), R"("three")");
  EXPECT_EQ(Enum(values, {4}), "null");
  // A value the dictionary does not list gives null, the same as one listed with null.
  EXPECT_EQ(Enum(values, {5}), "null");
  EXPECT_EQ(Enum(values, {0xFF}, true), R"("minus one")");  // Signed for int8.
  EXPECT_EQ(Enum(values, {0xFF}), R"("all ones")");

  // Bits are numbered from 1 at the least significant end. In 0x03 bit 1 is set, hence "on"; in
  // 0x02 it is clear, hence "off".
  const char* bits = R"({"bits": {"1": {"name": "Flag", "values": {"0": "off", "1": "on"}}}})";
  EXPECT_EQ(Enum(bits, {0x03}), R"({"1":{"type":"item","value":"on","name":"Flag"}})");
  EXPECT_EQ(Enum(bits, {0x02}), R"({"1":{"type":"item","value":"off","name":"Flag"}})");
  // The dictionary describes just bit 2, yet the expected output has a null member for bit 1.
  EXPECT_EQ(Enum(R"({"bits": {"2": {"values": {}}}})", {1}), R"({"1":null})");

  bool malformed = false;
  try {
    // Two bytes cannot be a one-byte enumeration. Called directly, DecodeEnum throws Malformed;
    // through DecodeItem the same mismatch is expected as a null value.
    Enum(values, {1, 2});
  } catch (const ItemParser::Malformed&) {
    malformed = true;
  }
  EXPECT_TRUE(malformed);
}

TEST(KLVItemParser, EnumerationDictionaryFaults) {
  struct Case {
    const char* enumObject;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", "enum's type must be values or bits"},
      {R"({"bits": []})", "bits must be an object"},
      {R"({"bits": {"1": {"values": 1}}})", "bits.<n>.values must be an object"},
      {R"({"bits": {"1": {"values": {"1": 7}}}})", "enum's value must be a string"},
      {R"({"values": []})", "values must be an object"},
      {R"({"values": {"1": 1}})", "enum's value must be a string"},
      {R"([])", "enum must be an object"},
  };
  for (const Case& c : cases) {
    // The raw byte 1 selects the key "1" or bit 1, so the entries with a wrong value type are
    // really reached.
    EXPECT_EQ(DictionaryError([&] { Enum(c.enumObject, {1}); }), c.message) << c.enumObject;
  }
}

// The item object that DecodeItem makes of `raw` with the dictionary entry `item`.
std::string Item(const char* item, const std::vector<uint8_t>& raw) {
  rapidjson::Document doc = Parse(item);
  // Starts as an object because DecodeItem adds members to it. The comparison is on text, so the
  // order of the members matters as well.
  rapidjson::Value out(rapidjson::kObjectType);
  ItemParser::DecodeItem(doc, raw.data(), raw.size(), out, doc.GetAllocator(), 0);
  return ValueJson(out);
}

TEST(KLVItemParser, ItemFormatsErrorPatternsAndLengths) {
  // 32768 is 0x8000, so the bytes 80 00, the shorter 80 and even an empty value match it, while 7F
  // does not and 80 00 00 is too long.
  const char* heading = R"({"format": "uint16", "translation": {"error": 32768}})";
  // 2147483648 is 0x80000000. For a uint16 its low 16 bits count, which are zero, so the bytes 00
  // 00 are the error value.
  const char* altitude = R"({"format": "uint16", "translation": {"error": 2147483648}})";
  struct Case {
    const char* item;
    std::vector<uint8_t> raw;
    const char* json;
  };
  // With a "translation" a small integer comes out as a real number with a display string (32769.0
  // and "32769"); without one, value and displayValue are the same plain integer, such as -2 for
  // FF FE. Malformed lengths leave displayValue out.
  const Case cases[] = {
      {heading, {0x80, 0x00}, R"({"type":"item","value":"Out of Range","displayValue":"Out of Range"})"},
      {heading, {0x80, 0x01}, R"({"type":"item","value":32769.0,"displayValue":"32769"})"},
      {heading, {0x80}, R"({"type":"item","value":"Out of Range","displayValue":"Out of Range"})"},
      {heading, {}, R"({"type":"item","value":"Out of Range","displayValue":"Out of Range"})"},
      {heading, {0x7F}, R"({"type":"item","value":null})"},
      {heading, {0x80, 0x00, 0x00}, R"({"type":"item","value":null})"},
      {altitude, {0x00, 0x00}, R"({"type":"item","value":"Out of Range","displayValue":"Out of Range"})"},
      {R"({"format": "int16", "name": "n", "key": "7"})",
       {0xFF, 0xFE},
       R"({"type":"item","value":-2,"displayValue":-2,"name":"n","key":"7"})"},
      {R"({"format": "uint32"})",
       {0xFF, 0xFF, 0xFF, 0xFF},
       R"({"type":"item","value":4294967295,"displayValue":4294967295})"},
      {R"({"format": "int32"})", {0, 0, 0, 0, 1}, R"({"type":"item","value":null})"},
      {R"({"format": "int8"})", {0xFF}, R"({"type":"item","value":-1,"displayValue":-1})"},
      {R"({"format": "uint8", "enum": {"values": {"1": "one"}}})",
       {0x01, 0x01},
       R"({"type":"item","value":null})"},
      {R"({"format": "iso7"})",
       {0x41, 0x42, 0x00, 0x43},
       R"({"type":"item","value":"ABC","displayValue":"ABC"})"},
      {R"({"format": "iso7"})", {}, R"({"type":"item","value":"","displayValue":""})"},
      {R"({"format": "uint64", "translation": {"format": "time"}})",
       {0x00, 0x04, 0x60, 0x50, 0x58, 0x4E, 0x01, 0x80},
       R"({"type":"item","value":"1231798102000000","displayValue":"2009-01-12T22:08:22"})"},
      {R"({"format": "float"})",
       {0x01},
       R"({"type":"item","error":"float is not a valid format","value":null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Item(c.item, c.raw), c.json) << c.item;
  }
}

TEST(KLVItemParser, TextIsAlwaysValidUtf8) {
  struct Case {
    std::vector<uint8_t> raw;
    std::string text;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence that starts correctly and then breaks off gives one replacement, as F0 9F 98 does.
  // In ED A0 80 the second byte is already not allowed after ED, so the three bytes are replaced
  // one by one.
  const Case cases[] = {
      {{0xC3, 0xA9}, "\xC3\xA9"},
      {{0xC3, 0x28}, fffd + "("},
      {{0xC3, 0x00, 0xA9}, "\xC3\xA9"},  // Zero bytes go first.
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
      {{0xF0, 0x9F, 0x98}, fffd},                             // Cut short at the end.
      {{0xE2, 0x82, 0x41}, fffd + "A"},                       // One replacement per broken sequence.
      {{0xED, 0xA0, 0x80}, fffd + fffd + fffd},               // A surrogate.
      {{0xC0, 0xAF}, fffd + fffd},                            // Overlong.
      {{0xF4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},  // Above U+10FFFF.
      {{0xFF, 0x7F}, fffd + "\x7F"},
  };
  for (const Case& c : cases) {
    rapidjson::Document doc;
    rapidjson::Value value;
    rapidjson::Value display;
    ItemParser::DecodeText(c.raw.data(), c.raw.size(), value, display, doc.GetAllocator());
    // Comparing by length rather than as a C string also notices a zero byte left inside the text.
    EXPECT_EQ(std::string(value.GetString(), value.GetStringLength()), c.text);
    EXPECT_EQ(std::string(display.GetString(), display.GetStringLength()), c.text);
  }
}

TEST(KLVItemParser, ItemDictionaryFaults) {
  struct Case {
    const char* item;
    std::vector<uint8_t> raw;
    const char* message;
  };
  // Error values must be integers that the format's check accepts: 4294967296 is one more than 32
  // bits hold and is refused for uint32, and uint8 takes no error value at all, not even 1.
  const Case cases[] = {
      {R"({"name": "x"})", {0x01}, "format is not a string"},
      {R"({"format": 8})", {0x01}, "format is not a string"},
      {R"({"format": "uint8", "translation": {"error": 1}})", {0x01}, "error number is bigger than 64-bit"},
      {R"({"format": "uint16", "translation": {"error": -1}})", {0x01, 0x02}, "error is not an integer"},
      {R"({"format": "uint32", "translation": {"error": 4294967296}})",
       {0, 0, 0, 1},
       "error is not an integer"},
      {R"({"format": "uint64", "translation": {"error": 0.5}})",
       {0, 0, 0, 0, 0, 0, 0, 1},
       "error is not an integer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DictionaryError([&] { Item(c.item, c.raw); }), c.message) << c.item;
  }
}

}  // namespace
