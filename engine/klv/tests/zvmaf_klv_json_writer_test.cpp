/*
 * Checks the number formatting and the compact text output of the KLV JSON writer.
 * FormatShortestDouble is held against fixed texts and then against rapidjson's own writer on
 * pseudo-random doubles, and WriteKLVText against one small document and a NaN.
 */
#include "klv/zvmaf_klv_json_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Shortest(double d) {
  char buffer[32];
  // The function returns the number of characters written, which sets the string's length; a
  // return of zero gives "", as expected for NaN and infinity.
  return std::string(buffer, zvmaf::klv::FormatShortestDouble(d, buffer));
}

// The reference for layout and maximum length, not for the digits themselves.
std::string RapidJson(double d) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.Double(d);
  return buffer.GetString();
}

TEST(KLVTextWriter, NumbersKeepRapidJsonsLayoutWithTheClosestShortestDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {150.0, "150.0"},
      {-10.0, "-10.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.34, "12.34"},
      {0.001234, "0.001234"},
      {1e-7, "1e-7"},
      {1.234e-7, "1.234e-7"},
      {1e30, "1e30"},
      {1.234e33, "1.234e33"},
      {1e21, "1e21"},
      {1e20, "100000000000000000000.0"},
      {5e-324, "5e-324"},
      // Grisu2 ends this one on 6: the same double, one digit further from it.
      {159.97436484321355, "159.97436484321355"},
      {60.176822966978335, "60.176822966978335"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shortest(c.value), c.text);
  }
  EXPECT_EQ(Shortest(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(Shortest(std::numeric_limits<double>::infinity()), "");

  // Whatever the value, the text reads back as the same double, never longer than
  // rapidjson's, and with the same layout (decimal point or exponent where rapidjson has one).
  std::mt19937_64 random(7);
  // The fixed seed repeats the same values on each run. Random bit patterns, unlike random numbers
  // from a range, spread over the whole span of exponents.
  for (int i = 0; i < 20000; ++i) {
    double d;
    const uint64_t bits = random();
    std::memcpy(&d, &bits, sizeof(d));
    // Patterns with all exponent bits set are NaN or infinity and have no JSON text.
    if (!std::isfinite(d)) continue;
    const std::string ours = Shortest(d);
    const std::string theirs = RapidJson(d);
    ASSERT_EQ(std::strtod(ours.c_str(), nullptr), d) << ours;
    ASSERT_LE(ours.size(), theirs.size()) << ours << " " << theirs;
    ASSERT_EQ(ours.find('e') == std::string::npos, theirs.find('e') == std::string::npos)
        << ours << " " << theirs;
  }
}

TEST(KLVTextWriter, WritesCompactTextAndRefusesWhatJsonCannotHold) {
  rapidjson::Document document;
  document.Parse(R"({"a": [1, -2, 150.0, "t\u00e9xt"], "b": {"c": null, "d": true}})");
  std::string text;
  EXPECT_TRUE(zvmaf::klv::WriteKLVText(document, text));
  EXPECT_EQ(text, "{\"a\":[1,-2,150.0,\"t\xC3\xA9xt\"],\"b\":{\"c\":null,\"d\":true}}");

  // JSON has no NaN, so the writer must report failure through its return value.
  rapidjson::Value nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(zvmaf::klv::WriteKLVText(nan, text));
}

}  // namespace
