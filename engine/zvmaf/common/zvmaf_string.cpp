// zvmaf::String, predicates, comparison and case, in-place edits. The other topics of the same
// header have units of their own: zvmaf_string_format, _words, _binary, _handles, _tokenizer.
#include "zvmaf/common/zvmaf_string.h"

#include <cstring>

#include <strings.h>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace String {

namespace {

inline bool IsSpaceByte(unsigned char c) { return Ascii::IsSpace(c); }

// The C library's tolower of a byte taken as a signed char: bytes 0x80 to 0xFF stay
// negative and unchanged, so they order below ASCII as in the plain comparison.
inline int LowerSigned(char c) {
  const int v = static_cast<signed char>(c);
  // 'A' (65) becomes 97, while byte 0xE9 is -23 here and bypasses Ascii::ToLower.
  return v >= 0 ? Ascii::ToLower(v) : v;
}

// The guard that the handle overloads below run before they dereference. A handle without an
// object counts as null text.
inline bool IsTextOf(const StringHandle& h) { return h.HasObject() && h.use_count() > 0; }
inline bool IsTextOf(const ConstStringHandle& h) { return h.get() != nullptr && h.use_count() > 0; }

// Tests one byte against one class. The criteria are distinct cases, not flags to be combined: the
// mixed classes, such as ANPT, have codes of their own.
bool ByteInClass(unsigned char c, uint32_t criteria) {
  switch (criteria) {
    case MATCH_CRITERIA_ALNU: return Ascii::IsAlnum(c);
    case MATCH_CRITERIA_ALPH: return Ascii::IsAlpha(c);
    case MATCH_CRITERIA_ANPT: return Ascii::IsAlnum(c) || Ascii::IsPunct(c);
    case MATCH_CRITERIA_ANPS:
      return Ascii::IsAlnum(c) || Ascii::IsPunct(c) || Ascii::IsSpace(c);
    case MATCH_CRITERIA_ANY: return true;
    case MATCH_CRITERIA_DIGS: return c >= '0' && c <= '9';
    case MATCH_CRITERIA_HEXD: return Ascii::IsXDigit(c);
    case MATCH_CRITERIA_PRIN: return Ascii::IsPrint(c);
    case MATCH_CRITERIA_PRSP: return Ascii::IsPrint(c) || Ascii::IsSpace(c);
    case MATCH_CRITERIA_PUNC: return Ascii::IsPunct(c);
    case MATCH_CRITERIA_SPAC: return Ascii::IsSpace(c);
    default: return false;
  }
}

// Must list the same codes as ByteInClass. A code added only there is rejected by IsMatchCriteria
// with an error message; one added only here falls to the default there and fails to match without
// a message.
bool IsKnownCriteria(uint32_t criteria) {
  switch (criteria) {
    case MATCH_CRITERIA_ALNU: case MATCH_CRITERIA_ALPH: case MATCH_CRITERIA_ANPT:
    case MATCH_CRITERIA_ANPS: case MATCH_CRITERIA_ANY: case MATCH_CRITERIA_DIGS:
    case MATCH_CRITERIA_HEXD: case MATCH_CRITERIA_PRIN: case MATCH_CRITERIA_PRSP:
    case MATCH_CRITERIA_PUNC: case MATCH_CRITERIA_SPAC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Predicates.

const char* ComparisonResultToCString(uint32_t code) {
  switch (code) {
    case COMPARISON_RESULT_UNSET: return "UNSET";
    case COMPARISON_RESULT_LESS: return "LESS-THAN";
    case COMPARISON_RESULT_EQUAL: return "EQUAL-TO";
    case COMPARISON_RESULT_GREATER: return "GREATER-THAN";
    case COMPARISON_RESULT_INVALID: return "INVALID";
    default: return "UNKOWN FIXME!!!!";
  }
}

// Emptiness is judged the C way in all overloads: null is empty, and so is a std::string whose
// first byte is NUL, whatever its size.
bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }
bool IsEmpty(const std::string& text) { return text.empty() || text[0] == '\0'; }
bool IsEmpty(const std::string* text) { return text == nullptr || IsEmpty(*text); }
bool IsEmpty(const StringHandle& text) { return !IsTextOf(text) || IsEmpty(*text); }
bool IsEmpty(const ConstStringHandle& text) { return !IsTextOf(text) || IsEmpty(*text); }
bool IsNotEmpty(const char* text) { return !IsEmpty(text); }
bool IsNotEmpty(const std::string& text) { return !IsEmpty(text); }
bool IsNotEmpty(const std::string* text) { return !IsEmpty(text); }
bool IsNotEmpty(const StringHandle& text) { return !IsEmpty(text); }
bool IsNotEmpty(const ConstStringHandle& text) { return !IsEmpty(text); }

// The default replaces null, not empty text: an empty string comes back as itself. The result is
// borrowed from `text` or is `defaultText` itself, so it must not be freed, and a pointer into a
// std::string lasts only until that string is changed or destroyed.
const char* OrDefault(const char* text, const char* defaultText) {
  return text != nullptr ? text : defaultText;
}
const char* OrDefault(const std::string* text, const char* defaultText) {
  return text != nullptr ? text->c_str() : defaultText;
}
const char* OrDefault(const StringHandle& text, const char* defaultText) {
  return IsTextOf(text) ? text->c_str() : defaultText;
}
const char* OrEmpty(const char* text) { return OrDefault(text, ""); }
const char* OrEmpty(const std::string* text) { return OrDefault(text, ""); }
const char* OrEmpty(const StringHandle& text) { return OrDefault(text, ""); }
const char* OrDefault(const ConstStringHandle& text, const char* defaultText) {
  return IsTextOf(text) ? text->c_str() : defaultText;
}
const char* OrEmpty(const ConstStringHandle& text) { return OrDefault(text, ""); }

size_t Length(const char* text) { return text != nullptr ? std::strlen(text) : 0; }
size_t Length(const unsigned char* text) {
  return Length(reinterpret_cast<const char*>(text));
}
// Counts up to the first NUL, unlike size(): a std::string holding 'a', NUL, 'b' has size 3 but
// Length 1.
size_t Length(const std::string& text) { return std::strlen(text.c_str()); }
size_t Length(const std::string* text) { return text != nullptr ? Length(*text) : 0; }
size_t Length(const StringHandle& text) { return IsTextOf(text) ? Length(*text) : 0; }
size_t Length(const ConstStringHandle& text) { return IsTextOf(text) ? Length(*text) : 0; }

// Null is not white space, but an empty string is, because the loop finds no byte to object to.
// Callers that need at least one space should use IsSpaces, which rejects empty input.
bool IsWhiteSpace(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsSpaceByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}
bool IsWhiteSpace(const std::string& text) {
  // Walks the full size, so bytes after an embedded NUL are tested too, unlike in the C string
  // overload.
  for (char c : text) {
    if (!IsSpaceByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
bool IsWhiteSpace(const std::string* text) { return text != nullptr && IsWhiteSpace(*text); }
bool IsWhiteSpace(const StringHandle& text) { return IsTextOf(text) && IsWhiteSpace(*text); }
bool IsWhiteSpace(const ConstStringHandle& text) { return IsTextOf(text) && IsWhiteSpace(*text); }

// Needs text that is neither empty nor all white space. For a std::string the IsEmpty half looks
// at the first byte, so one that starts with NUL is blank even when letters follow.
bool IsNotBlank(const char* text) { return !IsEmpty(text) && !IsWhiteSpace(text); }
bool IsNotBlank(const std::string& text) { return !IsEmpty(text) && !IsWhiteSpace(text); }
bool IsNotBlank(const std::string* text) { return text != nullptr && IsNotBlank(*text); }
bool IsNotBlank(const StringHandle& text) { return IsTextOf(text) && IsNotBlank(*text); }
bool IsNotBlank(const ConstStringHandle& text) { return IsTextOf(text) && IsNotBlank(*text); }
// The IsBlank overloads are exact negations, so null and handles without an object are blank,
// although IsWhiteSpace says false for them.
bool IsBlank(const char* text) { return !IsNotBlank(text); }
bool IsBlank(const std::string& text) { return !IsNotBlank(text); }
bool IsBlank(const std::string* text) { return !IsNotBlank(text); }
bool IsBlank(const StringHandle& text) { return !IsNotBlank(text); }
bool IsBlank(const ConstStringHandle& text) { return !IsNotBlank(text); }

// True when every byte belongs to the class. Empty or null input is false for each criterion,
// MATCH_CRITERIA_ANY included.
bool IsMatchCriteria(const void* data, size_t length, uint32_t criteria) {
  if (criteria == MATCH_CRITERIA_UNSET) return false;
  // Comes before the data check, so an unknown code is reported even when there is no data. UNSET
  // has already been turned away without a message.
  if (!IsKnownCriteria(criteria)) {
    ZVMAF_ERROR_PRINTF("FIXME: UnKnown Match Criteria.\n");
    return false;
  }
  if (data == nullptr || length == 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) {
    if (!ByteInClass(bytes[i], criteria)) return false;
  }
  return true;
}
bool IsMatchCriteria(const char* text, uint32_t criteria) {
  // Length gives 0 for null, which the called overload answers with false.
  return IsMatchCriteria(text, Length(text), criteria);
}
bool IsMatchCriteria(const std::string& text, uint32_t criteria) {
  // Passes size(), so an embedded NUL is tested like any other byte instead of ending the text.
  return IsMatchCriteria(text.data(), text.size(), criteria);
}

// Stamps out four overloads for one class. The two with a length read exactly that many bytes and
// need no terminating NUL.
#define ZVMAF_STRING_CLASS_PREDICATE_(name, code)                                         \
  bool name(const std::string& text) { return IsMatchCriteria(text, code); }              \
  bool name(const char* text) { return IsMatchCriteria(text, code); }                     \
  bool name(const char* data, size_t length) { return IsMatchCriteria(data, length, code); } \
  bool name(const unsigned char* data, size_t length) {                                   \
    return IsMatchCriteria(data, length, code);                                           \
  }
ZVMAF_STRING_CLASS_PREDICATE_(IsAlphabetic, MATCH_CRITERIA_ALPH)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlphanumeric, MATCH_CRITERIA_ALNU)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlnumOrPunct, MATCH_CRITERIA_ANPT)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlnumPunctOrSpace, MATCH_CRITERIA_ANPS)
ZVMAF_STRING_CLASS_PREDICATE_(IsDigits, MATCH_CRITERIA_DIGS)
ZVMAF_STRING_CLASS_PREDICATE_(IsHexDigits, MATCH_CRITERIA_HEXD)
ZVMAF_STRING_CLASS_PREDICATE_(IsPunctuation, MATCH_CRITERIA_PUNC)
ZVMAF_STRING_CLASS_PREDICATE_(IsSpaces, MATCH_CRITERIA_SPAC)
ZVMAF_STRING_CLASS_PREDICATE_(IsPrintable, MATCH_CRITERIA_PRIN)
ZVMAF_STRING_CLASS_PREDICATE_(IsPrintableOrSpace, MATCH_CRITERIA_PRSP)
#undef ZVMAF_STRING_CLASS_PREDICATE_

// ---------------------------------------------------------------------------------------
// Comparison.

namespace {

// Compares byte by byte after `map`, which lets the plain and the case-blind order share one loop.
// The result is exactly -1, 0 or 1.
template <typename Map>
int CompareStrings(const std::string& lhs, const std::string& rhs, Map map) {
  const size_t n = std::min(lhs.size(), rhs.size());
  for (size_t i = 0; i < n; ++i) {
    const int l = map(lhs[i]);
    const int r = map(rhs[i]);
    if (l != r) return l >= r ? 1 : -1;
  }
  // One string is a prefix of the other here, and the shorter orders first: "ab" against "abc"
  // gives -1.
  if (lhs.size() == rhs.size()) return 0;
  return lhs.size() < rhs.size() ? -1 : 1;
}

// Walks the std::string over its full size and the C string up to and including its NUL,
// never past it.
template <typename Map>
int CompareToCString(const std::string& lhs, const char* rhs, Map map) {
  if (rhs == nullptr) ZVMAF_ASSERT_FAILED("rhs != NULL");
  const size_t n = lhs.size();
  // An empty left side is settled before the loop: it equals an empty C string and orders before a
  // longer one.
  if (n == 0) return rhs[0] != '\0' ? -1 : 0;
  if (rhs[0] == '\0') return 1;
  for (size_t i = 0; i < n; ++i) {
    const int l = map(lhs[i]);
    const int r = map(rhs[i]);
    // Also stops the walk when the C string ends first: for "abc" against "ab", 'c' meets the NUL
    // at index 2 and the result is 1. No later byte of `rhs` is read.
    if (l != r) return l >= r ? 1 : -1;
    if (rhs[i] == '\0') {
      // An embedded NUL met the C string's end: the longer side orders after.
      return i + 1 < n ? 1 : 0;
    }
  }
  // All n bytes matched and none was NUL, so rhs[n] still lies within the C string. "ab" against
  // "abc" finds 'c' there and gives -1; against "ab" it finds the NUL and gives 0.
  return rhs[n] != '\0' ? -1 : 0;
}

// The explicit signed cast gives the same order on platforms where plain char is unsigned. Byte
// 0xE9 becomes -23 and orders before 'A'.
inline int Plain(char c) { return static_cast<signed char>(c); }

}  // namespace

int Compare(const std::string& lhs, const std::string& rhs) {
  return CompareStrings(lhs, rhs, Plain);
}
int Compare(const std::string& lhs, const char* rhs) { return CompareToCString(lhs, rhs, Plain); }
int Compare(const char* lhs, const std::string& rhs) {
  // Swaps the sides and flips the sign, which is exact because the helper returns only -1, 0 or 1.
  // A null `lhs` reaches the helper's assertion.
  return -CompareToCString(rhs, lhs, Plain);
}
// Both pointers must be non-null. Only the sign of the result has meaning, as strcmp doesn't
// promise -1 or 1.
int Compare(const char* lhs, const char* rhs) { return std::strcmp(lhs, rhs); }
int CaseCompare(const std::string& lhs, const std::string& rhs) {
  return CompareStrings(lhs, rhs, LowerSigned);
}
int CaseCompare(const std::string& lhs, const char* rhs) {
  return CompareToCString(lhs, rhs, LowerSigned);
}
int CaseCompare(const char* lhs, const std::string& rhs) {
  return -CompareToCString(rhs, lhs, LowerSigned);
}
int CaseCompare(const char* lhs, const char* rhs) { return ::zvmaf::Compat::StrCaseCmp(lhs, rhs); }

// The equality tests inherit the preconditions of the matching Compare: a null C string is not
// simply unequal. Between two std::strings the full sizes count, so 'a', NUL, 'b' differs from
// "a".
bool IsEqual(const std::string& lhs, const std::string& rhs) { return Compare(lhs, rhs) == 0; }
bool IsEqual(const std::string& lhs, const char* rhs) { return Compare(lhs, rhs) == 0; }
bool IsEqual(const char* lhs, const std::string& rhs) { return Compare(lhs, rhs) == 0; }
bool IsEqual(const char* lhs, const char* rhs) { return Compare(lhs, rhs) == 0; }
bool IsEqualCString(const std::string& lhs, const char* rhs) { return IsEqual(lhs, rhs); }
bool CaseIsEqual(const std::string& lhs, const std::string& rhs) {
  return CaseCompare(lhs, rhs) == 0;
}
bool CaseIsEqual(const std::string& lhs, const char* rhs) { return CaseCompare(lhs, rhs) == 0; }
bool CaseIsEqual(const char* lhs, const std::string& rhs) { return CaseCompare(lhs, rhs) == 0; }
bool CaseIsEqual(const char* lhs, const char* rhs) { return CaseCompare(lhs, rhs) == 0; }

namespace {

// Shared core of the prefix and suffix tests. An empty affix matches any non-null text, while a
// null on either side matches nothing.
bool AffixTest(const char* text, size_t textLength, const char* affix, size_t affixLength,
               bool atEnd, bool ignoreCase) {
  // The length test must come before the subtraction below, which would wrap around in size_t if
  // the affix were longer than the text.
  if (text == nullptr || affix == nullptr || textLength < affixLength) return false;
  // For "clip.mp4" and ".mp4" the suffix test starts at 8 - 4 = 4; the prefix test starts at 0.
  const char* start = atEnd ? text + (textLength - affixLength) : text;
  for (size_t i = 0; i < affixLength; ++i) {
    const unsigned char a = static_cast<unsigned char>(start[i]);
    const unsigned char b = static_cast<unsigned char>(affix[i]);
    // Case is folded on both sides, so neither argument has to be in lower case beforehand.
    if (ignoreCase ? Ascii::ToLower(a) != Ascii::ToLower(b) : a != b) return false;
  }
  return true;
}

}  // namespace

// Makes the four pairings of std::string and C string. A std::string takes part with its full
// size, embedded NULs included, while a C string ends at its first NUL. Length(nullptr) is 0, and
// AffixTest then rejects the null pointer.
#define ZVMAF_STRING_AFFIX_TEST_(name, atEnd, ignoreCase)                                 \
  bool name(const std::string& text, const std::string& affix) {                          \
    return AffixTest(text.data(), text.size(), affix.data(), affix.size(), atEnd,         \
                     ignoreCase);                                                         \
  }                                                                                       \
  bool name(const std::string& text, const char* affix) {                                 \
    return AffixTest(text.data(), text.size(), affix, Length(affix), atEnd, ignoreCase);  \
  }                                                                                       \
  bool name(const char* text, const std::string& affix) {                                 \
    return AffixTest(text, Length(text), affix.data(), affix.size(), atEnd, ignoreCase);  \
  }                                                                                       \
  bool name(const char* text, const char* affix) {                                        \
    return AffixTest(text, Length(text), affix, Length(affix), atEnd, ignoreCase);        \
  }
// The flags are atEnd, then ignoreCase.
ZVMAF_STRING_AFFIX_TEST_(StartsWith, false, false)
ZVMAF_STRING_AFFIX_TEST_(CaseStartsWith, false, true)
ZVMAF_STRING_AFFIX_TEST_(EndsWith, true, false)
ZVMAF_STRING_AFFIX_TEST_(CaseEndsWith, true, true)
#undef ZVMAF_STRING_AFFIX_TEST_

// ---------------------------------------------------------------------------------------
// In-place edits.

void ToLower(std::string& text) {
  // The cast to unsigned char hands bytes from 0x80 up to Ascii::ToLower as 128 to 255, not as
  // negative numbers. The length stays the same.
  for (char& c : text) c = static_cast<char>(Ascii::ToLower(static_cast<unsigned char>(c)));
}
void ToUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(Ascii::ToUpper(static_cast<unsigned char>(c)));
}

void TrimLeft(std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceByte(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0) return;
  // Finding the whole run first and erasing it once moves the remaining text a single time, not
  // once per space.
  text.erase(0, i);
}

void TrimRight(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpaceByte(static_cast<unsigned char>(text[n - 1]))) --n;
  // n is at most the old size, so this only shortens the text; text made up of spaces ends with n
  // at 0 and becomes empty.
  text.resize(n);
}

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

// Turns each inner run of white space, tabs and line breaks included, into one blank: "  a \t b "
// is trimmed to "a \t b" and ends as "a b".
void TrimAndCollapse(std::string& text) {
  // Trimming first means no run is left at either end, so the loop can't produce a leading or
  // trailing blank.
  Trim(text);
  std::string out;
  // The output is never longer than the trimmed text, so this one reservation is enough.
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    if (IsSpaceByte(static_cast<unsigned char>(c))) {
      // Only the first byte of a run writes a blank; inRun swallows the rest until another kind of
      // byte clears it.
      if (!inRun) out.push_back(' ');
      inRun = true;
    } else {
      out.push_back(c);
      inRun = false;
    }
  }
  text.swap(out);
}

void RemoveWhiteSpace(std::string& text) {
  size_t w = 0;
  for (char c : text) {
    // Compacts in place: w never passes the byte being read, so no unread byte is overwritten. For
    // "a b c" the letters land at 0, 1 and 2.
    if (!IsSpaceByte(static_cast<unsigned char>(c))) text[w++] = c;
  }
  // Cuts off the stale bytes behind the kept ones; in "a b c" w is 3, which leaves "abc".
  text.resize(w);
}

}  // namespace String
}  // namespace zvmaf
