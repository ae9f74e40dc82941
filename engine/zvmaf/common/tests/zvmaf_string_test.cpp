/*
 * Pins down the engine's text helpers: comparison, predicates, edits, formatting, parsing, binary
 * dumps, shared text handles and tokenizing. Three distinctions run through the tests: null
 * against empty text, C strings that end at a NUL against std::string with embedded ones, and
 * failed parses that keep or change their output. Tests of reported errors capture stderr around
 * the call, and an empty capture proves a quiet failure. The fixture near the end switches the
 * process's C locale and must put it back, because later tests share it.
 */
#include "zvmaf/common/zvmaf_string.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace {

using namespace ::zvmaf::String;  // NOLINT
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

const char* const kNull = nullptr;

std::list<std::string> L(std::initializer_list<const char*> items) {
  std::list<std::string> out;
  for (const char* i : items) out.emplace_back(i);
  return out;
}

TEST(StringCompare, ThreeWayResultsFollowSignedBytes) {
  struct Case {
    std::string lhs;
    std::string rhs;
    int expected;
  };
  // Bytes compare as signed values: \x80 is -128 and sorts before "a", which is 97. An unsigned
  // comparison would give 1 there.
  const Case cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},        {"\x80", "a", -1}, {"", "a", -1},     {"a", "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.lhs, c.rhs), c.expected) << c.lhs << " vs " << c.rhs;
    EXPECT_EQ(Compare(c.lhs, c.rhs.c_str()), c.expected) << c.lhs << " vs C " << c.rhs;
    // Exchanging the sides must flip the sign, so one table covers both argument orders.
    EXPECT_EQ(Compare(c.rhs.c_str(), c.lhs), -c.expected) << "C " << c.rhs << " vs " << c.lhs;
  }
  // The C string's terminator meets the left byte as the value 0.
  EXPECT_EQ(Compare(std::string("ab\x80"), "ab"), -1);
  EXPECT_EQ(Compare(std::string("abc"), "ab"), 1);
  // An embedded NUL where the C string ends never reads past the terminator.
  EXPECT_EQ(Compare(std::string("ab\0x", 4), "ab"), 1);
  EXPECT_EQ(Compare(std::string("ab\0", 3), "ab"), 0);
  // Between two std::strings the length counts, so three bytes are greater than two. Against the C
  // string the trailing NUL meets the terminator and the result is 0.
  EXPECT_EQ(Compare(std::string("ab\0", 3), std::string("ab")), 1);
  EXPECT_LT(Compare("a", "b"), 0);
  EXPECT_GT(Compare("b", "a"), 0);
}

TEST(StringCompare, CaseInsensitiveFormsAndEquality) {
  EXPECT_EQ(CaseCompare(std::string("ABC"), std::string("abd")), -1);
  EXPECT_EQ(CaseCompare(std::string("ABC"), "abc"), 0);
  EXPECT_EQ(CaseCompare("abd", std::string("ABC")), 1);
  EXPECT_TRUE(CaseIsEqual("Yes", "YES"));
  EXPECT_TRUE(CaseIsEqual(std::string("Yes"), "YES"));
  EXPECT_FALSE(IsEqual("Yes", "YES"));
  EXPECT_FALSE(IsEqual(std::string("Yes"), std::string("YES")));
  EXPECT_TRUE(IsEqualCString(std::string("x"), "x"));
}

TEST(StringCompareDeathTest, NullCStringNextToStdStringAborts) {
  EXPECT_DEATH(Compare(std::string("a"), kNull), "rhs != NULL");
  // The message names rhs even though the null is the left argument here.
  EXPECT_DEATH(CaseCompare(kNull, std::string("a")), "rhs != NULL");
}

TEST(StringPredicates, EmptinessWhiteSpaceAndNulls) {
  EXPECT_TRUE(IsEmpty(kNull));
  EXPECT_FALSE(IsNotEmpty(""));
  // Emptiness depends on the first byte: a leading NUL makes the text empty although its size is
  // 3.
  EXPECT_TRUE(IsEmpty(std::string("\0ab", 3)));
  EXPECT_TRUE(IsEmpty(static_cast<const std::string*>(nullptr)));
  EXPECT_TRUE(IsWhiteSpace(""));
  // Null is blank but not white space, whereas "" is both. IsSpaces further down is stricter and
  // wants at least one character.
  EXPECT_FALSE(IsWhiteSpace(kNull));
  EXPECT_TRUE(IsBlank(kNull));
  EXPECT_TRUE(IsNotBlank(" a "));
  EXPECT_FALSE(IsNotBlank(" \t\n"));
  EXPECT_FALSE(IsSpaces(""));
  EXPECT_TRUE(IsSpaces(" \t"));
  EXPECT_STREQ(OrDefault(kNull, "d"), "d");
  EXPECT_STREQ(OrEmpty(static_cast<const std::string*>(nullptr)), "");
  // Counting stops at the first NUL, so five stored bytes give 2.
  EXPECT_EQ(Length(std::string("ab\0cd", 5)), 2u);
  EXPECT_EQ(Length(kNull), 0u);

  StringHandle none;
  EXPECT_TRUE(IsEmpty(none));
  EXPECT_FALSE(IsWhiteSpace(none));
  EXPECT_STREQ(OrDefault(none, "d"), "d");
  EXPECT_EQ(Length(NewHandle("abc")), 3u);
}

TEST(StringPredicates, CharacterClasses) {
  EXPECT_FALSE(IsDigits(""));
  EXPECT_TRUE(IsDigits("0123"));
  EXPECT_FALSE(IsDigits("12a"));
  EXPECT_TRUE(IsHexDigits("09afAF"));
  EXPECT_FALSE(IsAlphabetic("ab1"));
  EXPECT_TRUE(IsAlnumOrPunct("a1-b"));
  EXPECT_FALSE(IsAlnumOrPunct("a b"));
  EXPECT_TRUE(IsAlnumPunctOrSpace("a b-1"));
  EXPECT_FALSE(IsPrintable("a\x01"));
  EXPECT_FALSE(IsPrintable("\xE9"));  // high bytes belong to no class in the "C" locale
  const unsigned char bytes[] = {'1', '2'};
  // The counted form reads exactly two bytes; the array has no terminator to stop at.
  EXPECT_TRUE(IsDigits(bytes, 2));
  EXPECT_FALSE(IsDigits(static_cast<const unsigned char*>(nullptr), 2));

  EXPECT_TRUE(IsMatchCriteria("x", MATCH_CRITERIA_ANY));
  EXPECT_FALSE(IsMatchCriteria("", MATCH_CRITERIA_ANY));
  CaptureStderr();
  // Criteria of 0 fail without a message, while an unknown nonzero value fails and is reported.
  EXPECT_FALSE(IsMatchCriteria("x", 0u));
  EXPECT_EQ(GetCapturedStderr(), "");
  CaptureStderr();
  EXPECT_FALSE(IsMatchCriteria("x", 0x12345678u));
  EXPECT_NE(GetCapturedStderr().find("FIXME: UnKnown Match Criteria.\n"), std::string::npos);
}

TEST(StringPredicates, PrefixAndSuffix) {
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith(std::string("abc"), "ab"));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_TRUE(EndsWith("abc", "bc"));
  EXPECT_FALSE(EndsWith("a", "abc"));
  EXPECT_TRUE(CaseEndsWith("FILE.TS", ".ts"));
  EXPECT_TRUE(CaseStartsWith(std::string("SRT://x"), std::string("srt")));
  EXPECT_FALSE(CaseStartsWith("sr", "srt"));
}

TEST(StringEdits, TrimCollapseRemoveAndCase) {
  struct Case {
    const char* input;
    // The pointer's type picks the overload that edits a std::string in place, so the table can
    // name the functions directly.
    void (*edit)(std::string&);
    const char* expected;
  };
  // Trim leaves inner blanks alone, while TrimAndCollapse turns each inner run of white space into
  // one space: " a\t b\n\n c " becomes "a b c". The byte \xE9 passes through ToUpper unchanged
  // because only ASCII letters have a case here.
  const Case cases[] = {
      {"  a  b  ", Trim, "a  b"},
      {"  a  b  ", TrimAndCollapse, "a b"},
      {" a\t b\n\n c ", TrimAndCollapse, "a b c"},
      {" a\tb\nc", RemoveWhiteSpace, "abc"},
      {"    ", TrimLeft, ""},
      {"  x ", TrimLeft, "x "},
      {"  x \t", TrimRight, "  x"},
      {"aBc\xE9", ToUpper, "ABC\xE9"},
      {"AbC", ToLower, "abc"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    c.edit(text);
    EXPECT_EQ(text, c.expected) << "input '" << c.input << "'";
  }
  EXPECT_EQ(TrimAndCollapseCopy("  a \t b "), "a b");
  EXPECT_EQ(ToLowerCopy(kNull), "");
}

TEST(StringCompare, ComparisonResultNames) {
  EXPECT_STREQ(ComparisonResultToCString(0), "UNSET");
  EXPECT_STREQ(ComparisonResultToCString(0x3C4C4553), "LESS-THAN");
  EXPECT_STREQ(ComparisonResultToCString(0x3D3D4551), "EQUAL-TO");
  EXPECT_STREQ(ComparisonResultToCString(0x3E475254), "GREATER-THAN");
  EXPECT_STREQ(ComparisonResultToCString(0x494E564C), "INVALID");
  EXPECT_STREQ(ComparisonResultToCString(0x12345678), "UNKOWN FIXME!!!!");
}

TEST(StringFormat, SetFAndCatF) {
  std::string dest = "abc";
  SetF(dest, "%d", 7);
  EXPECT_EQ(dest, "7");
  dest = "abc";
  SetF(dest, "%s", "");
  EXPECT_EQ(dest, "abc");  // an empty result leaves the destination alone
  dest = "x";
  CatF(dest, "%s-%d", "y", 3);
  EXPECT_EQ(dest, "xy-3");
  SetF(&dest, "%s", "p");
  EXPECT_EQ(dest, "p");

  // The pointer form appends the whole formatted length; the reference form stops at a NUL.
  std::string byRef = "a";
  std::string byPtr = "a";
  // The %c with 0 puts a NUL inside the result, which is b, NUL, c. The reference form adds just
  // the b, the pointer form all three bytes, for a size of 4.
  CatF(byRef, "b%cc", 0);
  CatF(&byPtr, "b%cc", 0);
  EXPECT_EQ(byRef, "ab");
  EXPECT_EQ(byPtr, std::string("ab\0c", 4));
}

TEST(StringFormat, TextsAroundTheFirstBufferSizeAreStoredWhole) {
  // With its terminator, a text of PrintfBufferSize - 1 characters needs exactly PrintfBufferSize
  // bytes, so the second length is the first that cannot fit. The third is far beyond it.
  for (size_t length : {PrintfBufferSize - 1, PrintfBufferSize, PrintfBufferSize + 5000}) {
    const std::string big(length, 'q');
    std::string dest;
    SetF(dest, "%s", big.c_str());
    EXPECT_EQ(dest.size(), length);
    EXPECT_EQ(dest, big);
    std::string appended = "<";
    CatF(&appended, "%s>", big.c_str());
    EXPECT_EQ(appended.size(), length + 2);
  }
}

TEST(StringFormat, CatWithSeparatorAndFormatContext) {
  std::string d;
  // The separator is written only if the destination already has text. It does not depend on the
  // added text: "a" with a null or empty addition still becomes "a," or "a|".
  CatWithSeparator(d, "b", ",");
  EXPECT_EQ(d, "b");
  d = "a";
  CatWithSeparator(d, "b", ",");
  EXPECT_EQ(d, "a,b");
  d = "a";
  CatWithSeparator(d, kNull, ",");
  EXPECT_EQ(d, "a,");
  d = "a";
  CatWithSeparator(d, "b", kNull);
  EXPECT_EQ(d, "ab");
  d = "a";
  CatWithSeparator(d, std::string(""), std::string("|"));
  EXPECT_EQ(d, "a|");

  EXPECT_EQ(FormatContext("ERROR:", "a.cpp", 12, "Open", "failed"), "ERROR:a.cpp:12:Open(): failed");
  EXPECT_EQ(FormatContext(nullptr, nullptr, -1, "Open", "failed"), "Open(): failed");
  EXPECT_EQ(FormatContext(nullptr, nullptr, -1, nullptr, "failed"), "failed");
  EXPECT_EQ(FormatContext(nullptr, nullptr, -1, nullptr, kNull), "");
  EXPECT_EQ(FormatContext(nullptr, nullptr, 0, nullptr, kNull), "0:");
  EXPECT_EQ(FormatContext("", "", -5, "f", std::string()), "f():");
}

TEST(StringFormat, NumberTexts) {
  EXPECT_EQ(FromDouble(7, -3), "7");
  EXPECT_EQ(FromDouble(3.14159, 2), "3.14");
  EXPECT_EQ(FromFloat(0.5f, 3), "0.500");
  EXPECT_EQ(FromLongDouble(2.5L, 1), "2.5");
  // The digits are filled with zeros to 16 places, and a null prefix means none. The upper-case
  // flag changes the digits.
  EXPECT_EQ(FromPointer(255, false, "0x"), "0x00000000000000ff");
  EXPECT_EQ(FromPointer(255, true, nullptr), "00000000000000FF");
  EXPECT_EQ(FromHexValue(255, false), "ff");
  EXPECT_EQ(FromHexValue(255, true), "FF");
  EXPECT_EQ(FromUInt64(18446744073709551615ull), "18446744073709551615");
}

TEST(StringFormat, EscapeTextWritesTwoCharactersPerByte) {
  // Every byte takes two columns, so four bytes give eight characters: a becomes .a, the tab \t,
  // the space \s, and 0x01 the hex digits 01.
  EXPECT_EQ(EscapeText(std::string("a\t \x01", 4)), ".a\\t\\s01");
  EXPECT_EQ(EscapeText(std::string("\n\v\f\r\xff")), "\\n\\v\\f\\r" "FF");
  EXPECT_EQ(EscapeText(nullptr, 0), "");
  EXPECT_EQ(EscapeTextList(L({"a", "b\n"})), "[0]:.a [1]:.b\\n");
  EXPECT_EQ(EscapeTextList(L({})), "");
}

TEST(StringInline, HexAndDecimalHelpers) {
  std::string d = "old";
  AssignHexString(d, uint32_t{10}, 8, '0');
  EXPECT_EQ(d, "0000000A");
  AssignHexString(d, uint32_t{0xFFFFFFFF}, 2, '0');
  EXPECT_EQ(d, "FFFFFFFF");
  AssignHexString(d, uint16_t{255}, 2, '0');
  EXPECT_EQ(d, "FF");
  AssignHexString(d, uint16_t{7}, 2, '0');
  EXPECT_EQ(d, "07");
  AssignHexString(d, uint32_t{7}, 3, ' ');
  EXPECT_EQ(d, "  7");
  AssignHexString(d, uint32_t{0}, 0, '0');
  EXPECT_EQ(d, "0");
  EXPECT_EQ(ToString(0), "0");
  EXPECT_EQ(ToString(-1), "-1");
  // The magnitude of INT32_MIN does not fit in int32_t, so a conversion that negated the value
  // first would overflow.
  EXPECT_EQ(ToString(INT32_MIN), "-2147483648");
  d = "old";
  AssignToString(d, 42);
  EXPECT_EQ(d, "42");
}

TEST(StringWords, PairsAndTriStates) {
  EXPECT_STREQ(BoolToYesNo(true), "Yes");
  EXPECT_EQ(BoolToYesNoString(false), "No");
  EXPECT_STREQ(BoolToOneZero(false), "0");
  // State 1 is on, 2 is off and 0 is unset, which yields the caller's fallback text.
  EXPECT_STREQ(TriStateToONOFF(2, "?"), "OFF");
  EXPECT_STREQ(TriStateToONOFF(0, "?"), "?");
  std::string d = "x";
  BoolToenableddisabled(d, true);
  EXPECT_EQ(d, "enabled");

  CaptureStderr();
  EXPECT_STREQ(TriStateToCString(3, "t", "f", "u"), "u");
  EXPECT_NE(GetCapturedStderr().find("FIXME: UnSupported TriState 'UNKNOWN'.\n"),
            std::string::npos);
  d = "keep";
  CaptureStderr();
  // For an unsupported state this form empties the destination, whereas TriStateToCString above
  // returns the caller's "u".
  TriStateToString(d, 3, "t", "f", "u");
  // Ends the capture and drops the text. gtest permits one stderr capture at a time, so leaving it
  // open would break the next CaptureStderr().
  GetCapturedStderr();
  EXPECT_EQ(d, "");
  TriStateToString(d, 1, kNull, "f", "u");
  EXPECT_EQ(d, "");  // a null text gives the empty text
}

TEST(StringWords, TriStateAndBoolWordTests) {
  struct Case {
    const char* text;
    int expected;
  };
  // The default 9 is not a state, so it marks words that were not recognized. " yes" gets it
  // because this function does not trim.
  const Case cases[] = {{"TRUE", 1},  {"Disabled", 2}, {"-1", 0},       {"k", 0},
                        {"maybe", 9}, {" yes", 9},     {"TriState_On", 1}, {"d", 2}};
  for (const Case& c : cases) EXPECT_EQ(ParseTriState(c.text, 9), c.expected) << c.text;
  EXPECT_EQ(ParseTriState(kNull, 9), 9);
  // "float" counts as a tri-state word but not as a boolean one, so the two word sets differ.
  EXPECT_TRUE(IsTriStateWord("float"));
  EXPECT_FALSE(IsBoolWord("float"));
  EXPECT_TRUE(IsBoolWord("OFF"));
  EXPECT_TRUE(IsBoolTrueWord("Enabled"));
  EXPECT_TRUE(IsBoolFalseWord("d"));
  EXPECT_FALSE(IsBoolFalseWord("maybe"));
  EXPECT_FALSE(IsBoolWord(kNull));
  EXPECT_TRUE(WordToBool("maybe", true));
}

TEST(StringParsers, Booleans) {
  struct Case {
    const char* text;
    const char* defaultText;
    bool ok;
    bool value;
  };
  // Outer blanks are trimmed, but "yes please" is refused as a whole. "default" switches to the
  // default text, and if that is again "default" the parse fails instead of looping. "d" is
  // refused here although IsBoolFalseWord accepts it.
  const Case cases[] = {
      {"  Yes  ", nullptr, true, true}, {"OFF", nullptr, true, false},
      {"success", nullptr, true, true}, {"maybe", nullptr, false, false},
      {"yes please", nullptr, false, false}, {"", nullptr, false, false},
      {"default", "no", true, false},   {"auto", nullptr, false, false},
      {"default", "default", false, false}, {"d", nullptr, false, false},
  };
  for (const Case& c : cases) {
    bool out = !c.value;  // sentinel: must stay when the parse fails
    CaptureStderr();
    const bool ok = ParseBool(&out, c.text, c.defaultText);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.value : !c.value) << c.text;
    // The nested parse of a default text has no default of its own and fails quietly.
    EXPECT_EQ(err, "") << c.text;
  }
}

TEST(StringParsers, IntegersKeepTheOutputOnFailure) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Only a plain decimal number with an optional sign and outer blanks is accepted; hex, exponents
  // and inner blanks fail. 2147483648 is INT32_MAX + 1 and is refused, not wrapped.
  const Case cases[] = {{" 42 ", true, 42},         {"+7", true, 7},        {"-2147483648", true, INT32_MIN},
                        {"0x10", false, 0},         {"4 2", false, 0},      {"1e3", false, 0},
                        {"", false, 0},             {"2147483648", false, 0}, {"abc", false, 0},
                        {"def", false, 0}};
  for (const Case& c : cases) {
    int32_t out = 99;
    CaptureStderr();
    EXPECT_EQ(ParseInt32(&out, c.text, nullptr), c.ok) << c.text;
    EXPECT_EQ(GetCapturedStderr(), "") << c.text;
    EXPECT_EQ(out, c.ok ? c.value : 99) << c.text;
  }
  int32_t viaDefault = 0;
  // "auto" hands the parse over to the default text, so 12 is stored. In the table above "abc" and
  // "def" have no default and fail.
  EXPECT_TRUE(ParseInt32(&viaDefault, "auto", "12"));
  EXPECT_EQ(viaDefault, 12);

  int16_t s16 = 5;
  EXPECT_FALSE(ParseInt16(&s16, "-32769", nullptr));
  EXPECT_EQ(s16, 5);
  intmax_t wide = 0;
  EXPECT_FALSE(ParseIntMax(&wide, "9223372036854775808", nullptr));
  // An exception to the rule that failure keeps the output: this parser has written INTMAX_MAX
  // although it returned false, so callers must check the result before using the value.
  EXPECT_EQ(wide, INTMAX_MAX);  // saturated value stays
  uint32_t u32 = 3;
  // strtoul() would accept "-1" and wrap it to a huge value; this parser must refuse the sign.
  EXPECT_FALSE(ParseUInt32(&u32, "-1", nullptr));
  EXPECT_TRUE(ParseUInt32(&u32, "+5", nullptr));
  EXPECT_EQ(u32, 5u);
  EXPECT_FALSE(ParseUInt32(&u32, "4294967296", nullptr));
  EXPECT_EQ(u32, 5u);
  uint16_t u16 = 0;
  EXPECT_TRUE(ParseUInt16(&u16, "65535", nullptr));
  EXPECT_FALSE(ParseUInt16(&u16, "65536", nullptr));
}

TEST(StringParsers, NumberPairsStayWithin32Bits) {
  struct Case {
    const char* text;
    bool ok;
    int32_t a;
    int32_t b;
  };
  // The separator may be x, a colon or a minus, with blanks around it. In "-5--6" the first minus
  // is a sign, the second the separator and the third a sign again, giving -5 and -6.
  const Case cases[] = {
      {"1920x1080", true, 1920, 1080}, {"16:9", true, 16, 9},      {"10 x -5", true, 10, -5},
      {"-5--6", true, -5, -6},         {"1920x", false, 0, 0},     {"x1080", false, 0, 0},
      {"2147483647x-2147483648", true, INT32_MAX, INT32_MIN},
      // Wider numbers are refused instead of being cut to 32 bits.
      {"4294967296x1080", false, 0, 0}, {"1920x2147483648", false, 0, 0},
      {"99999999999999999999x1", false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t a = 7;
    int32_t b = 8;
    EXPECT_EQ(ParseNumXNum(&a, &b, c.text, nullptr), c.ok) << c.text;
    // Neither output is written unless both numbers parse: "1920x" starts with a valid number, yet
    // a stays 7.
    EXPECT_EQ(a, c.ok ? c.a : 7) << c.text;
    EXPECT_EQ(b, c.ok ? c.b : 8) << c.text;
  }
}

TEST(StringParsers, Quotients) {
  Quotient q(1, 2);
  EXPECT_TRUE(ParseQuotient(q, "30000/1001", nullptr));
  EXPECT_EQ(q.GetNumerator(), 30000);
  EXPECT_EQ(q.GetDenominator(), 1001);
  EXPECT_FALSE(ParseQuotient(q, "thirty", nullptr));
  // Failure clears the quotient to 0/0, in contrast to the integer parsers, which leave their
  // output alone.
  EXPECT_EQ(q.GetNumerator(), 0);
  EXPECT_EQ(q.GetDenominator(), 0);
}

TEST(StringBinary, PrintBinaryDataLayouts) {
  const unsigned char five[] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
  // The default layout is upper-case hex in groups of four bytes with a space between, so the
  // fifth byte starts a second group.
  EXPECT_EQ(PrintBinaryData(five, 5, PrintBinaryParams()), "0A0B0C0D 0E");

  const unsigned char dead[] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(PrintBinaryData(dead, 4, PrintBinaryParams(PrintBinaryParams::CONFIG_NGHL)), "deadbeef");
  EXPECT_EQ(PrintBinaryData(dead, 4, PrintBinaryParams::GetConfig(PrintBinaryParams::CONFIG_NGHU)),
            "DEADBEEF");

  PrintBinaryParams deci;
  deci.format_ = PrintBinaryParams::FORMAT_DECI;
  deci.groupSize_ = 1;
  const unsigned char two[] = {7, 200};
  EXPECT_EQ(PrintBinaryData(two, 2, deci), "7 200");

  PrintBinaryParams prn;
  prn.format_ = PrintBinaryParams::FORMAT_PRN1;
  prn.groupSize_ = 0;
  // The literal is split because \x01b would take the b as another hex digit. Each byte fills two
  // columns, and the unprintable one shows as a dot.
  EXPECT_EQ(PrintBinaryData(std::string("a\x01" "b"), prn), " a . b");

  PrintBinaryParams cut;
  cut.maxGroups_ = 1;
  cut.groupSize_ = 2;
  const unsigned char seq[] = {1, 2, 3, 4, 5};
  // One group of two bytes is allowed, so bytes 3 to 5 are replaced by the ellipsis. Exactly two
  // bytes fit and get none.
  EXPECT_EQ(PrintBinaryData(seq, 5, cut), "0102 ...");
  EXPECT_EQ(PrintBinaryData(seq, 2, cut), "0102");
  cut.ellipsis_.clear();
  // With no ellipsis text, the space in front of it goes as well.
  EXPECT_EQ(PrintBinaryData(seq, 5, cut), "0102");

  PrintBinaryParams lines;
  lines.maxGroups_ = 2;
  lines.groupsPerLine_ = 2;
  lines.groupSize_ = 1;
  // The line is full after two groups, so the ellipsis for the third byte moves to a new line.
  EXPECT_EQ(PrintBinaryData(seq, 3, lines), "01 02\n...");

  const unsigned char eight[] = {0, 1, 2, 3, 4, 5, 6, 7};
  PrintBinaryParams perLine;
  perLine.groupsPerLine_ = 1;
  EXPECT_EQ(PrintBinaryData(eight, 8, perLine), "00010203\n04050607");

  std::string dest = "pre:";
  PrintBinaryParams append;
  append.append_ = true;
  PrintBinaryData(dest, seq, 1, append);
  EXPECT_EQ(dest, "pre:01");
  // Without append_, even zero bytes of input replace the destination, so the earlier "pre:01" is
  // gone.
  PrintBinaryData(dest, seq, 0, PrintBinaryParams());
  EXPECT_EQ(dest, "");

  std::ostringstream os;
  PrintBinaryData(os, "AB", PrintBinaryParams(PrintBinaryParams::CONFIG_NGHL));
  EXPECT_EQ(os.str(), "4142");

  CaptureStderr();
  PrintBinaryParams bad(0x11111111u);
  EXPECT_NE(GetCapturedStderr().find("FIXME: InValid/UnSupported Configuration.\n"),
            std::string::npos);
  // An unknown configuration is reported and leaves the default group size of four in place.
  EXPECT_EQ(bad.groupSize_, 4u);
}

TEST(StringBinaryDeathTest, NullCStringDumpAborts) {
  std::string d;
  EXPECT_DEATH(PrintBinaryData(d, kNull, PrintBinaryParams()), "src != NULL");
}

TEST(StringBinary, HexStringOrCopyAndBack) {
  ToHexStringOrCopyDesc desc(MATCH_CRITERIA_PRIN);
  std::string d;
  EXPECT_TRUE(ToHexStringOrCopy(d, "abc", desc));
  EXPECT_EQ(d, "abc");
  const unsigned char bin[] = {0x01, 0xFF};
  // The result tells whether the text met the criteria, not whether the call worked: false means
  // that d now holds the marked hex form. Empty text does not match either, which leaves the bare
  // marker.
  EXPECT_FALSE(ToHexStringOrCopy(d, bin, 2, desc));
  EXPECT_EQ(d, "HexStr:01FF");
  EXPECT_FALSE(ToHexStringOrCopy(d, "", desc));
  EXPECT_EQ(d, "HexStr:");
  desc.copyIfMatch_ = false;
  // A match still returns true, but d is emptied when copying is off, so the caller has to go on
  // with its own text.
  EXPECT_TRUE(ToHexStringOrCopy(d, "abc", desc));
  EXPECT_EQ(d, "");
  desc.hexSeparator_ = ":";
  desc.upperCase_ = false;
  EXPECT_EQ(ToHexStringOrCopy(bin, 2, desc), "HexStr:01:ff");

  EXPECT_EQ(ToHexString(bin, 2, true), "01FF");
  EXPECT_EQ(ToHexString(nullptr, 3, true), "");

  struct Case {
    const char* text;
    const char* skip;
    bool keepPartial;
    std::string expected;
  };
  // Two digits make one byte. The odd digit in "0a1" fails the whole text unless keepPartial saves
  // the bytes before it. Skipped characters may stand between pairs but not inside one, so "A:B"
  // yields nothing.
  const Case cases[] = {
      {"0a:1B", ":", false, "\x0a\x1b"},  {"0a1", nullptr, false, ""},
      {"0a1", nullptr, true, "\x0a"},     {"A:B", ":", true, ""},
      {" 0a - 0b ", " -", false, "\x0a\x0b"}, {"0a:zz", ":", false, ""},
      {"", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromHexString(c.text, c.skip, c.keepPartial), c.expected) << c.text;
  }
  EXPECT_EQ(FromHexString(kNull, nullptr, true), "");
}

TEST(StringHandles, EmptyAndNoTextAreDistinct) {
  StringHandle h = NewHandle("x");
  // The plain makers turn null into a handle that holds an empty text. The IfNotEmpty makers leave
  // the handle without an object, so callers can tell the two apart by HasObject().
  MakeHandle(h, kNull);
  ASSERT_TRUE(h.HasObject());
  EXPECT_EQ(h->size(), 0u);

  MakeHandleIfNotEmpty(h, "");
  EXPECT_FALSE(h.HasObject());
  // Filled again so that the next call has something to clear; an already empty handle would pass
  // without any work.
  h = NewHandle("x");
  MakeHandleIfNotEmpty(h, kNull);
  EXPECT_FALSE(h.HasObject());

  SetTrimmed(h, "  abc \t");
  ASSERT_TRUE(h.HasObject());
  EXPECT_EQ(*h, "abc");
  for (const char* blank : {"   ", "", static_cast<const char*>(nullptr)}) {
    SetTrimmed(h, blank);
    EXPECT_FALSE(h.HasObject());
  }
  // Differs from SetTrimmed just above: blank input gives an empty text here, not an empty handle.
  MakeTrimmedHandle(h, "   ");
  ASSERT_TRUE(h.HasObject());
  EXPECT_EQ(*h, "");

  // Three bytes with a leading NUL. The IfNotEmpty forms judge it as a C string and make no
  // object, while NewHandle keeps the three bytes.
  const std::string nulFirst("\0ab", 3);
  EXPECT_FALSE(NewHandleIfNotEmpty(nulFirst).HasObject());
  EXPECT_FALSE(NewTrimmedHandleIfNotEmpty(nulFirst).HasObject());
  EXPECT_EQ(NewHandle(nulFirst)->size(), 3u);

  EXPECT_EQ(NewHandle("abc", size_t{0})->size(), 0u);
  EXPECT_FALSE(NewHandleIfNotEmpty("abc", size_t{0}).HasObject());
  // With an explicit size, that size decides emptiness and the leading NUL does not matter. The
  // trimmed form on the next line still treats the text as empty.
  EXPECT_EQ(NewHandleIfNotEmpty("\0bc", size_t{3})->size(), 3u);
  EXPECT_FALSE(NewTrimmedHandleIfNotEmpty("\0bc", size_t{3}).HasObject());
  EXPECT_TRUE(NewHandleWithEmptyString().HasObject());
}

TEST(StringHandles, ReadOnlyFormsGiveTheSameResults) {
  ConstStringHandle c = NewConstTrimmedHandleIfNotEmpty("  abc ");
  ASSERT_TRUE(c.get() != nullptr);
  EXPECT_EQ(*c, "abc");
  EXPECT_EQ(NewConstTrimmedHandleIfNotEmpty("   ").get(), nullptr);
  EXPECT_EQ(NewConstHandle(kNull)->size(), 0u);
  SetTrimmed(c, "   ");
  EXPECT_EQ(c.get(), nullptr);
  MakeHandle(c, NewHandle("shared"));
  EXPECT_EQ(Copy(c), "shared");
  EXPECT_EQ(Length(c), 6u);
  EXPECT_TRUE(IsNotBlank(c));
  StringHandle w = NewHandle(c);  // a writable copy of a read-only text
  *w = "changed";
  // Had NewHandle shared the object instead of copying it, the write through w would have changed
  // the read-only text too.
  EXPECT_EQ(*c, "shared");
  ConstStringHandle none;
  EXPECT_TRUE(IsEmpty(none));
  EXPECT_STREQ(OrDefault(none, "d"), "d");
  EXPECT_EQ(Copy(none), "");
  EXPECT_TRUE(NewConstHandleWithEmptyString().get() != nullptr);
}

TEST(StringHandles, RemakingFromOwnTextLeavesOtherHoldersAlone) {
  StringHandle h = NewHandle("  padded  ");
  StringHandle other = h;
  // Source and destination are the same handle, so the text must be read before the handle lets go
  // of it. The result needs an object of its own, since trimming in place would change what the
  // other holder sees.
  SetTrimmed(h, h);
  EXPECT_EQ(*h, "padded");
  EXPECT_EQ(*other, "  padded  ");
  EXPECT_NE(h.Get(), other.Get());
}

TEST(StringCopy, FamilyResults) {
  std::string d = "x";
  CaptureStderr();
  // A null destination is reported and skipped; the process goes on.
  Copy(static_cast<std::string*>(nullptr), "abc");
  EXPECT_NE(GetCapturedStderr().find("NULL Pointer Dereference.\n"), std::string::npos);
  StringHandle none;
  Copy(d, none);
  EXPECT_EQ(d, "");
  EXPECT_EQ(Copy(none), "");
  Copy(d, "ab\0c", 4);
  EXPECT_EQ(d, std::string("ab\0c", 4));
  Copy(d, kNull);
  EXPECT_EQ(d, "");

  EXPECT_EQ(CopyEither(false, "a", kNull), "");
  const std::string withNul("a\0b", 3);
  CopyEither(d, true, withNul, std::string());
  EXPECT_EQ(d, withNul);
  // The form that returns a string stops at the NUL and gives "a", although the form above that
  // fills d copied all three bytes.
  EXPECT_EQ(CopyEither(true, withNul, std::string()), "a");

  d = "mid";
  // A null side adds nothing and leaves the other side in effect.
  Wrap(d, kNull, ">");
  EXPECT_EQ(d, "mid>");
  Prepend(d, kNull);
  EXPECT_EQ(d, "mid>");
  Prepend(d, std::string("<"));
  EXPECT_EQ(d, "<mid>");
}

TEST(StringTokenize, DelimitersAndEmptyTokens) {
  struct Case {
    const char* text;
    // Dropped delimiters vanish between tokens, while kept ones become tokens themselves.
    const char* dropped;
    const char* kept;
    bool keepEmpty;
    std::list<std::string> expected;
  };
  // With keepEmpty, a delimiter has a token on each side even if it is empty: "," gives two and
  // "a++b" has one between the plus signs. Empty input still gives none.
  const Case cases[] = {
      {"a,,b", ",", "", false, L({"a", "b"})},
      {"a,,b", ",", "", true, L({"a", "", "b"})},
      {",a", ",", "", true, L({"", "a"})},
      {"a,", ",", "", true, L({"a", ""})},
      {",", ",", "", true, L({"", ""})},
      {"a+b", "", "+", false, L({"a", "+", "b"})},
      {"a++b", "", "+", true, L({"a", "+", "", "+", "b"})},
      {"", ",", "", true, L({})},
  };
  for (const Case& c : cases) {
    // The stale entry proves that the list is replaced, not appended to.
    std::list<std::string> out = L({"stale"});
    EXPECT_TRUE(Tokenize(out, std::string(c.text), c.dropped, c.kept, c.keepEmpty));
    EXPECT_EQ(out, c.expected) << c.text << " keepEmpty=" << c.keepEmpty;
  }
  std::list<std::string> words;
  Tokenize(words, "x = y+1;", false);
  // The form without delimiter arguments drops the blanks but returns =, + and ; as tokens.
  EXPECT_EQ(words, L({"x", "=", "y", "+", "1", ";"}));
  Tokenize(words, kNull, true);
  EXPECT_TRUE(words.empty());
}

// The UI runs with the user's locale; engine texts must read and print the same under it.
// Two locales that change the C library's answers: Turkish (upper case of 'i' is not 'I')
// and German Latin-1 (0xE9 is a printable letter with an upper case).
class StringUnderUserLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array is required, because mkdtemp() replaces the X characters in place with the
    // name it created.
    char pattern[] = "/tmp/zvmaf_locales_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    const std::string make = "localedef -i tr_TR -f UTF-8 " + dir_ + "/tr_TR.UTF-8 >/dev/null 2>&1 && "
                             "localedef -i de_DE -f ISO-8859-1 " + dir_ + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
    // The two commands are joined with &&, so the flag becomes true only if both locales were
    // built. Otherwise SetUp skips the tests.
    made_ = std::system(make.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    // The directory name is empty if mkdtemp() failed, and then there is nothing to remove.
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "localedef could not make the test locales";
    ::setenv("LOCPATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    // setlocale() acts on the whole process, so without this step later tests would run under the
    // Turkish or German rules.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
  }
  static bool Use(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }

  // Static because the suite-level functions fill these before a fixture object exists, and each
  // test then gets a new object.
  static inline std::string dir_;
  static inline bool made_ = false;
};

TEST_F(StringUnderUserLocale, CaseAndWordsStayAsInTheCLocale) {
  ASSERT_TRUE(Use("tr_TR.UTF-8"));
  ASSERT_NE(std::toupper('i'), 'I');  // the locale does what this test is about
  EXPECT_EQ(ToUpperCopy(std::string("file")), "FILE");
  EXPECT_EQ(ToLowerCopy(std::string("FILE")), "file");
  EXPECT_EQ(CaseCompare("FILE", "file"), 0);
  EXPECT_TRUE(CaseStartsWith(std::string("RIST://host"), "rist://"));
  // The first argument is the opposite of the expected answer, so merely handing it back would
  // fail the check.
  EXPECT_TRUE(ParseBoolWord(false, "ENABLED"));
  EXPECT_FALSE(ParseBoolWord(true, "DISABLED"));
  bool parsed = false;
  EXPECT_TRUE(ParseBool(&parsed, "ENABLED", nullptr));
  EXPECT_TRUE(parsed);
  // The limit of 3 covers just "ID:" against "id:", so the differing digits after it play no part.
  EXPECT_EQ(Compat::StrNCaseCmp("ID:1", "id:2", 3), 0);
}

TEST_F(StringUnderUserLocale, HighBytesAreNeitherPrintableNorCased) {
  ASSERT_TRUE(Use("de_DE.ISO-8859-1"));
  // Confirms that this locale does call 0xE9 printable; otherwise the checks below would pass
  // without proving anything.
  ASSERT_NE(std::isprint(0xE9), 0);
  const std::string accented("caf\xe9");
  EXPECT_EQ(ToUpperCopy(accented), "CAF\xe9");
  EXPECT_FALSE(IsMatchCriteria(accented, MATCH_CRITERIA_PRIN));
  EXPECT_FALSE(IsMatchCriteria(accented, MATCH_CRITERIA_ALPH));
  PrintBinaryParams prn;
  prn.format_ = PrintBinaryParams::FORMAT_PRN1;
  prn.groupSize_ = 0;
  EXPECT_EQ(PrintBinaryData(accented, prn), " c a f .");
}

}  // namespace
}  // namespace zvmaf
