#include "zvmaf/common/zvmaf_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace zvmaf {
namespace {

TEST(Utils, HexTextToBytes) {
  struct Case {
    const char* text;
    bool ok;
    std::string textOut;   // what the text output holds
    std::string arrayOut;  // what the array output holds (zero-filled where nothing was read)
  };
  const Case cases[] = {
      {"", true, "", ""},
      {"0", false, "", ""},
      {"0aFf", true, std::string("\x0a\xff", 2), std::string("\x0a\xff", 2)},
      {"123", false, "", std::string("\0", 1)},
      {"0g12", false, std::string("\0", 1), std::string("\0\0", 2)},
      {"g112", false, std::string("\x01", 1), std::string("\x01\0", 2)},
      {"0x12", false, std::string("\0", 1), std::string("\0\0", 2)},
      {" 12", false, "", std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(AsciiHexToBinaryData(out, c.text), c.ok) << c.text;
    EXPECT_EQ(out, c.textOut) << c.text;
    Array<unsigned char> array(7);
    array[0] = 0xEE;
    EXPECT_EQ(AsciiHexToBinaryData(array, std::string(c.text)), c.ok) << c.text;
    std::string bytes;
    ToBinaryString(bytes, array);
    EXPECT_EQ(bytes, c.arrayOut) << c.text;
  }
}

// Bytes the conversion leaves are zero, never earlier heap contents.
TEST(Utils, HexConversionZeroFillsWhatItLeaves) {
  for (int round = 0; round < 4; ++round) {
    {
      // Leave recognisable garbage on the heap where the next array may land.
      Array<unsigned char> garbage(500);
      std::memset(garbage.GetData(), 0xA5, 500);
    }
    Array<unsigned char> array;
    EXPECT_FALSE(AsciiHexToBinaryData(array, std::string(1001, '1')));
    ASSERT_EQ(array.GetSize(), 500u);
    for (uint64_t i = 0; i < array.GetSize(); ++i) ASSERT_EQ(array[i], 0) << i;
    EXPECT_FALSE(AsciiHexToBinaryData(array, "zz" + std::string(998, '1')));
    for (uint64_t i = 0; i < array.GetSize(); ++i) ASSERT_EQ(array[i], 0) << i;
  }
}

TEST(UtilsDeathTest, NullHexSourceAborts) {
  std::string out;
  EXPECT_DEATH(AsciiHexToBinaryData(out, static_cast<const char*>(nullptr)), "src != NULL");
}

TEST(Utils, BoolWords) {
  for (const char* off : {"OFF", "Disabled", "d", "0", "no", "F"}) {
    EXPECT_FALSE(ParseBoolWord(true, off)) << off;
  }
  for (const char* other : {"maybe", "yes", "", "success"}) EXPECT_TRUE(ParseBoolWord(true, other)) << other;
  for (const char* on : {"Enabled", "Y", "e", "1", "TRUE"}) EXPECT_TRUE(ParseBoolWord(false, on)) << on;
  for (const char* other : {"2", "yes ", "success"}) EXPECT_FALSE(ParseBoolWord(false, other)) << other;
  EXPECT_TRUE(ParseBoolWord(true, static_cast<const char*>(nullptr)));
}

TEST(Utils, AddressesAndBitRates) {
  EXPECT_EQ(IPv4AddressToString(0xC0A80001u), "192.168.0.1");
  EXPECT_EQ(IPv4AddressAndPortToString(0xC0A80001u, 5000), "192.168.0.1:5000");
  EXPECT_EQ(IPv4AddressToString(0), "0.0.0.0");
  std::string out = "old";
  IPv4AddressAndPortToString(out, 0xFFFFFFFFu, 65535);
  EXPECT_EQ(out, "255.255.255.255:65535");

  EXPECT_EQ(BitsPerSecond(1000, 90000, Quotient(90000, 1)), 8000);
  EXPECT_EQ(BitsPerSecond(1000, 0, 90000, 1), -1);
  EXPECT_EQ(BitsPerSecond(-1, 90000, 90000, 1), -1);
  EXPECT_EQ(BitsPerSecond(1000, 90000, Quotient(0, 1)), -1);
  EXPECT_EQ(BitsPerSecond(3, 2, 1, 1), 12);
}

TEST(Utils, ReallocDiscardKeepsTheHead) {
  auto* p = static_cast<char*>(std::malloc(64));
  std::memcpy(p, "abcdefgh", 8);
  p = static_cast<char*>(ReallocDiscard(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  p = static_cast<char*>(ReallocDiscard(p, 2));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
  std::free(p);
}

}  // namespace
}  // namespace zvmaf
