/*
 * Pins down the number and list formatting: exact digits for each integer width, padding that is a
 * minimum and never a cut, and independence from the global C++ locale. Each call replaces the
 * output string, which is why the tests can reuse one variable throughout.
 */
#include "zvmaf/common/zvmaf_string_conversions.h"

#include <gtest/gtest.h>

#include <locale>
#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace {

TEST(StringConversions, HexTextPadsButNeverCuts) {
  struct Case {
    std::string expected;
    std::string actual;
  };
  std::string s;
  std::vector<Case> cases;
  zvmaf::String::ToHexString(s, int32_t{-1}, 8, '0');
  cases.push_back({"FFFFFFFF", s});
  zvmaf::String::ToHexString(s, int32_t{-1}, 0, '0');  // Two's complement of 32 bits only.
  cases.push_back({"FFFFFFFF", s});
  zvmaf::String::ToHexString(s, uint16_t{10}, 4, '0');
  cases.push_back({"000A", s});
  // The width is a lower bound: eight digits stay whole at width 4, while 10 in the case above is
  // filled up to 000A.
  zvmaf::String::ToHexString(s, uint32_t{0xABCDEF12u}, 4, '0');
  cases.push_back({"ABCDEF12", s});
  zvmaf::String::ToHexString(s, uint32_t{0x2Au}, 6, ' ');
  cases.push_back({"    2A", s});
  zvmaf::String::ToHexString(s, int32_t{0}, 1, '0');
  cases.push_back({"0", s});
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(StringConversions, DecimalTextsOfEveryWidth) {
  std::string s;
  zvmaf::String::ToString(s, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(s, "-9223372036854775808");
  zvmaf::String::ToString(s, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(s, "18446744073709551615");
  zvmaf::String::ToString(s, uint16_t{65535});
  EXPECT_EQ(s, "65535");
  zvmaf::String::ToString(s, int32_t{-42});
  EXPECT_EQ(s, "-42");
  EXPECT_EQ(zvmaf::String::ToString(uint32_t{4000000000u}), "4000000000");
  EXPECT_EQ(zvmaf::String::ToString(int64_t{-1234567}), "-1234567");
  EXPECT_EQ(zvmaf::String::ToString(std::string("copy")), "copy");
}

// A global locale that groups thousands, as many user locales do.
struct Grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The escape is one byte of value 3, meaning groups of three digits; a stream using this locale
  // would print 1234567 as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST(StringConversions, NumbersIgnoreTheGlobalLocale) {
  // The locale takes ownership of the facet, so nothing here deletes it.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
  std::string dec;
  std::string hex;
  std::string list;
  zvmaf::String::ToString(dec, int64_t{1234567});
  zvmaf::String::ToHexString(hex, uint32_t{0x12345678u}, 0, '0');
  zvmaf::String::ListToString(list, std::vector<std::string>(1000, ""), "", "", "", true, "", "",
                              '0');
  // Restored ahead of the checks, so gtest's messages and later tests run under the earlier
  // locale.
  std::locale::global(previous);
  EXPECT_EQ(dec, "1234567");
  EXPECT_EQ(hex, "12345678");
  EXPECT_EQ(list.substr(list.size() - 3), "999");
}

TEST(StringConversions, ListNumbersAlignToTheDigitCountOfTheSize) {
  std::vector<std::string> nine(9, "x");
  std::vector<std::string> ten(10, "x");
  std::string out;
  zvmaf::String::ListToString(out, nine, "", "\n", "", true, "", ": ", ' ');
  EXPECT_EQ(out.substr(0, 4), "0: x");
  EXPECT_EQ(out.substr(out.size() - 4), "8: x");
  // The width comes from the size, not the largest index: 10 has two digits, so even the last
  // number, 9, gets a leading space.
  zvmaf::String::ListToString(out, ten, "", "\n", "", true, "", ": ", ' ');
  EXPECT_EQ(out.substr(0, 5), " 0: x");
  EXPECT_EQ(out.substr(out.size() - 5), " 9: x");
  EXPECT_EQ(out.back(), 'x');  // No separator after the last item.
}

TEST(StringConversions, ListJoinsPrefixesSuffixesAndNullTexts) {
  std::list<const char*> items = {"a", nullptr, "c"};
  std::string out;
  // An item is written as prefix, number prefix, number, number suffix, text, suffix. A null text
  // counts as empty but keeps its number, giving <#1=>.
  zvmaf::String::ListToString(out, items, "<", ",", ">", true, "#", "=", '0');
  EXPECT_EQ(out, "<#0=a>,<#1=>,<#2=c>");
  zvmaf::String::ListToString(out, items, nullptr, nullptr, nullptr, false, nullptr, nullptr, ' ');
  EXPECT_EQ(out, "ac");
  // An empty list still clears the output, which held "ac" from the call before.
  zvmaf::String::ListToString(out, std::vector<std::string>{}, "<", ",", ">", true, "", "", ' ');
  EXPECT_EQ(out, "");
}

}  // namespace
