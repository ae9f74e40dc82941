#include "zvmaf/common/zvmaf_string.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include <strings.h>
#include <sys/types.h>

#include <boost/regex.hpp>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace String {

namespace {

inline bool IsSpaceByte(unsigned char c) { return std::isspace(c) != 0; }

// The C library's tolower of a byte taken as a signed char: bytes 0x80 to 0xFF stay
// negative and unchanged, so they order below ASCII as in the plain comparison.
inline int LowerSigned(char c) {
  const int v = static_cast<signed char>(c);
  return v >= 0 ? std::tolower(v) : v;
}

inline bool IsTextOf(const StringHandle& h) { return h.HasObject() && h.use_count() > 0; }
inline bool IsTextOf(const ConstStringHandle& h) { return h.get() != nullptr && h.use_count() > 0; }

bool ByteInClass(unsigned char c, uint32_t criteria) {
  switch (criteria) {
    case MATCH_CRITERIA_ALNU: return std::isalnum(c) != 0;
    case MATCH_CRITERIA_ALPH: return std::isalpha(c) != 0;
    case MATCH_CRITERIA_ANPT: return std::isalnum(c) != 0 || std::ispunct(c) != 0;
    case MATCH_CRITERIA_ANPS:
      return std::isalnum(c) != 0 || std::ispunct(c) != 0 || std::isspace(c) != 0;
    case MATCH_CRITERIA_ANY: return true;
    case MATCH_CRITERIA_DIGS: return c >= '0' && c <= '9';
    case MATCH_CRITERIA_HEXD: return std::isxdigit(c) != 0;
    case MATCH_CRITERIA_PRIN: return std::isprint(c) != 0;
    case MATCH_CRITERIA_PRSP: return std::isprint(c) != 0 || std::isspace(c) != 0;
    case MATCH_CRITERIA_PUNC: return std::ispunct(c) != 0;
    case MATCH_CRITERIA_SPAC: return std::isspace(c) != 0;
    default: return false;
  }
}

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
size_t Length(const std::string& text) { return std::strlen(text.c_str()); }
size_t Length(const std::string* text) { return text != nullptr ? Length(*text) : 0; }
size_t Length(const StringHandle& text) { return IsTextOf(text) ? Length(*text) : 0; }
size_t Length(const ConstStringHandle& text) { return IsTextOf(text) ? Length(*text) : 0; }

bool IsWhiteSpace(const char* text) {
  if (text == nullptr) return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsSpaceByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}
bool IsWhiteSpace(const std::string& text) {
  for (char c : text) {
    if (!IsSpaceByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}
bool IsWhiteSpace(const std::string* text) { return text != nullptr && IsWhiteSpace(*text); }
bool IsWhiteSpace(const StringHandle& text) { return IsTextOf(text) && IsWhiteSpace(*text); }
bool IsWhiteSpace(const ConstStringHandle& text) { return IsTextOf(text) && IsWhiteSpace(*text); }

bool IsNotBlank(const char* text) { return !IsEmpty(text) && !IsWhiteSpace(text); }
bool IsNotBlank(const std::string& text) { return !IsEmpty(text) && !IsWhiteSpace(text); }
bool IsNotBlank(const std::string* text) { return text != nullptr && IsNotBlank(*text); }
bool IsNotBlank(const StringHandle& text) { return IsTextOf(text) && IsNotBlank(*text); }
bool IsNotBlank(const ConstStringHandle& text) { return IsTextOf(text) && IsNotBlank(*text); }
bool IsBlank(const char* text) { return !IsNotBlank(text); }
bool IsBlank(const std::string& text) { return !IsNotBlank(text); }
bool IsBlank(const std::string* text) { return !IsNotBlank(text); }
bool IsBlank(const StringHandle& text) { return !IsNotBlank(text); }
bool IsBlank(const ConstStringHandle& text) { return !IsNotBlank(text); }

bool IsMatchCriteria(const void* data, size_t length, uint32_t criteria) {
  if (criteria == MATCH_CRITERIA_UNSET) return false;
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
  return IsMatchCriteria(text, Length(text), criteria);
}
bool IsMatchCriteria(const std::string& text, uint32_t criteria) {
  return IsMatchCriteria(text.data(), text.size(), criteria);
}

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

template <typename Map>
int CompareStrings(const std::string& lhs, const std::string& rhs, Map map) {
  const size_t n = std::min(lhs.size(), rhs.size());
  for (size_t i = 0; i < n; ++i) {
    const int l = map(lhs[i]);
    const int r = map(rhs[i]);
    if (l != r) return l >= r ? 1 : -1;
  }
  if (lhs.size() == rhs.size()) return 0;
  return lhs.size() < rhs.size() ? -1 : 1;
}

// Walks the std::string over its full size and the C string up to and including its NUL,
// never past it.
template <typename Map>
int CompareToCString(const std::string& lhs, const char* rhs, Map map) {
  if (rhs == nullptr) ZVMAF_ASSERT_FAILED("rhs != NULL");
  const size_t n = lhs.size();
  if (n == 0) return rhs[0] != '\0' ? -1 : 0;
  if (rhs[0] == '\0') return 1;
  for (size_t i = 0; i < n; ++i) {
    const int l = map(lhs[i]);
    const int r = map(rhs[i]);
    if (l != r) return l >= r ? 1 : -1;
    if (rhs[i] == '\0') {
      // An embedded NUL met the C string's end: the longer side orders after.
      return i + 1 < n ? 1 : 0;
    }
  }
  return rhs[n] != '\0' ? -1 : 0;
}

inline int Plain(char c) { return static_cast<signed char>(c); }

}  // namespace

int Compare(const std::string& lhs, const std::string& rhs) {
  return CompareStrings(lhs, rhs, Plain);
}
int Compare(const std::string& lhs, const char* rhs) { return CompareToCString(lhs, rhs, Plain); }
int Compare(const char* lhs, const std::string& rhs) {
  return -CompareToCString(rhs, lhs, Plain);
}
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

bool AffixTest(const char* text, size_t textLength, const char* affix, size_t affixLength,
               bool atEnd, bool ignoreCase) {
  if (text == nullptr || affix == nullptr || textLength < affixLength) return false;
  const char* start = atEnd ? text + (textLength - affixLength) : text;
  for (size_t i = 0; i < affixLength; ++i) {
    const unsigned char a = static_cast<unsigned char>(start[i]);
    const unsigned char b = static_cast<unsigned char>(affix[i]);
    if (ignoreCase ? std::tolower(a) != std::tolower(b) : a != b) return false;
  }
  return true;
}

}  // namespace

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
ZVMAF_STRING_AFFIX_TEST_(StartsWith, false, false)
ZVMAF_STRING_AFFIX_TEST_(CaseStartsWith, false, true)
ZVMAF_STRING_AFFIX_TEST_(EndsWith, true, false)
ZVMAF_STRING_AFFIX_TEST_(CaseEndsWith, true, true)
#undef ZVMAF_STRING_AFFIX_TEST_

// ---------------------------------------------------------------------------------------
// In-place edits.

void ToLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
void ToUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void TrimLeft(std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpaceByte(static_cast<unsigned char>(text[i]))) ++i;
  if (i == 0) return;
  text.erase(0, i);
}

void TrimRight(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpaceByte(static_cast<unsigned char>(text[n - 1]))) --n;
  text.resize(n);
}

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

void TrimAndCollapse(std::string& text) {
  Trim(text);
  std::string out;
  out.reserve(text.size());
  bool inRun = false;
  for (char c : text) {
    if (IsSpaceByte(static_cast<unsigned char>(c))) {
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
    if (!IsSpaceByte(static_cast<unsigned char>(c))) text[w++] = c;
  }
  text.resize(w);
}

// ---------------------------------------------------------------------------------------
// Formatting.

namespace {

static_assert(PrintfBufferSize >= 4 * 1024, "the first formatting buffer is too small");
static_assert(PrintfBufferSize <= static_cast<size_t>(INT_MAX), "buffer size must fit an int");

// Formats into a buffer sized for the text; the reported length may exceed what a first,
// fixed buffer can hold, in which case the arguments are formatted a second time.
// Returns false for an empty result or a formatting error.
bool FormatV(std::string& text, size_t& reported, const char* format, va_list args) {
  ::zvmaf::AssertStaticConstructorsFinishedOrDie();
  va_list second;
  va_copy(second, args);
  std::unique_ptr<char[]> buffer(new char[PrintfBufferSize + 1]);
  buffer[0] = '\0';
  buffer[PrintfBufferSize] = '\0';
  const int length = ::zvmaf::Compat::VSNPrintf(buffer.get(), PrintfBufferSize, format, args);
  if (length <= 0) {
    va_end(second);
    return false;
  }
  if (static_cast<ssize_t>(length) < static_cast<ssize_t>(PrintfBufferSize)) {
    text.assign(buffer.get(), static_cast<size_t>(length));
    reported = static_cast<size_t>(length);
    va_end(second);
    return true;
  }
  buffer.reset();
  const size_t capacity = static_cast<size_t>(length) + 1024;
  std::unique_ptr<char[]> large(new char[capacity + 1]);
  large[0] = '\0';
  large[capacity] = '\0';
  const int again = ::zvmaf::Compat::VSNPrintf(large.get(), capacity, format, second);
  va_end(second);
  if (again <= 0) return false;
  text.assign(large.get(), static_cast<size_t>(again));
  reported = static_cast<size_t>(again);
  return true;
}

inline std::string UpToNul(const std::string& text) { return std::string(text.c_str()); }

}  // namespace

void VSetF(std::string& dest, const char* format, va_list args) {
  std::string text;
  size_t reported = 0;
  if (FormatV(text, reported, format, args)) dest = UpToNul(text);
}

void VCatF(std::string& dest, const char* format, va_list args) {
  std::string text;
  size_t reported = 0;
  if (FormatV(text, reported, format, args)) dest.append(text.c_str());
}

void SetF(std::string& dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VSetF(dest, format, args);
  va_end(args);
}

void SetF(std::string* dest, const char* format, ...) {
  if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");
  va_list args;
  va_start(args, format);
  VSetF(*dest, format, args);
  va_end(args);
}

void CatF(std::string& dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VCatF(dest, format, args);
  va_end(args);
}

void CatF(std::string* dest, const char* format, ...) {
  if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");
  va_list args;
  va_start(args, format);
  std::string text;
  size_t reported = 0;
  if (FormatV(text, reported, format, args)) dest->append(text.data(), reported);
  va_end(args);
}

void Cat(std::string& dest, const std::string& text) { dest.append(text); }
void Cat(std::string& dest, const char* text) {
  if (text != nullptr) dest.append(text);
}

void CatWithSeparator(std::string& dest, const char* text, const char* separator) {
  if (!IsEmpty(dest) && separator != nullptr) dest.append(separator);
  if (text != nullptr) dest.append(text);
}
void CatWithSeparator(std::string& dest, const std::string& text, const char* separator) {
  if (!IsEmpty(dest) && separator != nullptr) dest.append(separator);
  dest.append(text);
}
void CatWithSeparator(std::string& dest, const std::string& text, const std::string& separator) {
  if (!IsEmpty(dest)) dest.append(separator);
  dest.append(text);
}

std::string FormatContext(const char* prefix, const char* file, int line, const char* function,
                          const char* text) {
  std::string out;
  bool written = false;
  if (!IsEmpty(prefix)) {
    out.append(prefix);
    written = true;
  }
  if (!IsEmpty(file)) {
    out.append(file).append(":");
    written = true;
  }
  if (line >= 0) {
    out.append(std::to_string(line)).append(":");
    written = true;
  }
  if (!IsEmpty(function)) {
    out.append(function).append("():");
    written = true;
  }
  if (!IsEmpty(text)) {
    if (written) out.append(" ");
    out.append(text);
  }
  return out;
}

std::string FormatContext(const char* prefix, const char* file, int line, const char* function,
                          const std::string& text) {
  return FormatContext(prefix, file, line, function, text.c_str());
}

namespace {

template <typename T>
std::string FixedText(T value, int decimals) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << std::fixed << std::setprecision(decimals < 0 ? 0 : decimals) << value;
  return std::move(os).str();
}

}  // namespace

void FromFloat(std::string& dest, float value, int decimals) {
  dest = FixedText(static_cast<double>(value), decimals);
}
std::string FromFloat(float value, int decimals) {
  return FixedText(static_cast<double>(value), decimals);
}
void FromDouble(std::string& dest, double value, int decimals) {
  dest = FixedText(value, decimals);
}
std::string FromDouble(double value, int decimals) { return FixedText(value, decimals); }
void FromLongDouble(std::string& dest, long double value, int decimals) {
  dest = FixedText(value, decimals);
}
std::string FromLongDouble(long double value, int decimals) {
  return FixedText(value, decimals);
}

void FromHexValue(std::string& dest, uint64_t value, bool upperCase) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  if (upperCase) os << std::uppercase;
  os << std::hex << value;
  dest = std::move(os).str();
}
std::string FromHexValue(uint64_t value, bool upperCase) {
  std::string out;
  FromHexValue(out, value, upperCase);
  return out;
}

void FromPointer(std::string& dest, uint64_t value, bool upperCase, const char* prefix) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  if (prefix != nullptr) os << prefix;
  os << std::setw(16) << std::setfill('0') << std::hex;
  if (upperCase) os << std::uppercase;
  os << value;
  dest = std::move(os).str();
}
std::string FromPointer(uint64_t value, bool upperCase, const char* prefix) {
  std::string out;
  FromPointer(out, value, upperCase, prefix);
  return out;
}

void FromUInt64(std::string& dest, uint64_t value) { dest = std::to_string(value); }
std::string FromUInt64(uint64_t value) { return std::to_string(value); }

void EscapeText(std::string& dest, const void* data, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  dest.clear();
  if (data == nullptr || length == 0) return;
  dest.reserve(length * 2);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    switch (c) {
      case '\t': dest.append("\\t"); break;
      case '\n': dest.append("\\n"); break;
      case '\v': dest.append("\\v"); break;
      case '\f': dest.append("\\f"); break;
      case '\r': dest.append("\\r"); break;
      case ' ': dest.append("\\s"); break;
      default:
        if (std::isprint(c)) {
          dest.push_back('.');
          dest.push_back(static_cast<char>(c));
        } else {
          dest.push_back(kHex[c >> 4]);
          dest.push_back(kHex[c & 15]);
        }
    }
  }
}
void EscapeText(std::string& dest, const std::string& text) {
  EscapeText(dest, text.data(), text.size());
}
void EscapeText(std::string& dest, const char* text) {
  if (text == nullptr) ZVMAF_ASSERT_FAILED("text != NULL");
  EscapeText(dest, text, std::strlen(text));
}
void EscapeText(std::string& dest, const StringHandle& text) { EscapeText(dest, text.GetRef()); }
void EscapeText(std::string& dest, const ConstStringHandle& text) {
  if (text.get() == nullptr) ZVMAF_ASSERT_FAILED("object != NULL");
  EscapeText(dest, *text);
}
std::string EscapeText(const void* data, size_t length) {
  std::string out;
  EscapeText(out, data, length);
  return out;
}
std::string EscapeText(const std::string& text) {
  std::string out;
  EscapeText(out, text);
  return out;
}
std::string EscapeText(const char* text) {
  std::string out;
  EscapeText(out, text);
  return out;
}
std::string EscapeText(const StringHandle& text) {
  std::string out;
  EscapeText(out, text);
  return out;
}
std::string EscapeText(const ConstStringHandle& text) {
  std::string out;
  EscapeText(out, text);
  return out;
}

void EscapeTextList(std::string& dest, const std::list<std::string>& texts) {
  dest.clear();
  size_t index = 0;
  for (const std::string& text : texts) {
    if (index > 0) dest.push_back(' ');
    dest.append("[").append(std::to_string(index)).append("]:").append(EscapeText(text));
    ++index;
  }
}
std::string EscapeTextList(const std::list<std::string>& texts) {
  std::string out;
  EscapeTextList(out, texts);
  return out;
}

// ---------------------------------------------------------------------------------------
// Tri-states and words.

namespace {

const char* TriStateName(int value) {
  switch (value) {
    case TRISTATE_VALUE_UNSET: return "TRISTATE_UNSET";
    case TRISTATE_VALUE_TRUE: return "TRISTATE_TRUE";
    case TRISTATE_VALUE_FALSE: return "TRISTATE_FALSE";
    default: return "UNKNOWN";
  }
}

const char* const kTriStateTrueWords[] = {
    "true", "t", "yes", "y", "on", "enabled", "enable", "en", "e", "able", "success", "1",
    "TRISTATE_TRUE", "TRISTATE_YES", "TRISTATE_ON", "TRISTATE_ENABLE", "TRISTATE_ENABLED",
    "TRISTATE_SUCCESS", nullptr};
const char* const kTriStateFalseWords[] = {
    "false", "f", "no", "n", "off", "disabled", "disable", "dis", "d", "fail", "failed",
    "failure", "0", "TRISTATE_FALSE", "TRISTATE_NO", "TRISTATE_OFF", "TRISTATE_DISABLE",
    "TRISTATE_DISABLED", "TRISTATE_FAIL", "TRISTATE_FAILED", "TRISTATE_FAILURE", nullptr};
const char* const kTriStateUnsetWords[] = {
    "unset", "unknown", "unk", "un", "u", "k", "-", "-1", ".", "float", "floating", "void",
    "TRISTATE_UNSET", "TRISTATE_FLOATING", "TRISTATE_FLOAT", "TRISTATE_UNKNOWN",
    "TRISTATE_VOID", nullptr};

const char* const kBoolTrueWords[] = {"y",      "yes",     "true", "t",       "on", "en", "e",
                                      "enable", "enabled", "able", "success", "1",  nullptr};
const char* const kBoolFalseWords[] = {"n",        "no",       "false",  "f",      "off",
                                       "dis",      "disable",  "disabled", "fail", "failed",
                                       "failure",  "0",        nullptr};
const char* const kDefaultWords[] = {"def", "default", "auto", nullptr};

bool InTable(const char* const* table, const char* text) {
  if (text == nullptr) return false;
  for (; *table != nullptr; ++table) {
    if (::strcasecmp(*table, text) == 0) return true;
  }
  return false;
}

}  // namespace

const char* TriStateToCString(int value, const char* trueText, const char* falseText,
                              const char* unsetText) {
  switch (value) {
    case TRISTATE_VALUE_TRUE: return trueText;
    case TRISTATE_VALUE_FALSE: return falseText;
    case TRISTATE_VALUE_UNSET: return unsetText;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported TriState '%s'.\n", TriStateName(value));
      return unsetText;
  }
}

const char* TriStateToCString(int value, const std::string& trueText,
                              const std::string& falseText, const std::string& unsetText) {
  return TriStateToCString(value, trueText.c_str(), falseText.c_str(), unsetText.c_str());
}

void TriStateToString(std::string& dest, int value, const char* trueText, const char* falseText,
                      const char* unsetText) {
  dest.clear();
  const char* chosen = nullptr;
  switch (value) {
    case TRISTATE_VALUE_TRUE: chosen = trueText; break;
    case TRISTATE_VALUE_FALSE: chosen = falseText; break;
    case TRISTATE_VALUE_UNSET: chosen = unsetText; break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported TriState '%s'.\n", TriStateName(value));
      return;
  }
  if (chosen != nullptr) dest.assign(chosen);
}

void TriStateToString(std::string& dest, int value, const std::string& trueText,
                      const std::string& falseText, const std::string& unsetText) {
  TriStateToString(dest, value, trueText.c_str(), falseText.c_str(), unsetText.c_str());
}

std::string TriStateToString(int value, const std::string& trueText, const std::string& falseText,
                             const std::string& unsetText) {
  std::string out;
  TriStateToString(out, value, trueText, falseText, unsetText);
  return out;
}

std::string TriStateToString(int value, const char* trueText, const char* falseText,
                             const char* unsetText) {
  std::string out;
  TriStateToString(out, value, trueText, falseText, unsetText);
  return out;
}

bool IsTriStateTrueWord(const char* text) { return InTable(kTriStateTrueWords, text); }
bool IsTriStateTrueWord(const std::string& text) { return IsTriStateTrueWord(text.c_str()); }
bool IsTriStateFalseWord(const char* text) { return InTable(kTriStateFalseWords, text); }
bool IsTriStateFalseWord(const std::string& text) { return IsTriStateFalseWord(text.c_str()); }
bool IsTriStateUnsetWord(const char* text) { return InTable(kTriStateUnsetWords, text); }
bool IsTriStateUnsetWord(const std::string& text) { return IsTriStateUnsetWord(text.c_str()); }
bool IsTriStateWord(const char* text) {
  return IsTriStateTrueWord(text) || IsTriStateFalseWord(text) || IsTriStateUnsetWord(text);
}
bool IsTriStateWord(const std::string& text) { return IsTriStateWord(text.c_str()); }

int ParseTriState(const char* text, int defaultValue) {
  if (IsTriStateTrueWord(text)) return TRISTATE_VALUE_TRUE;
  if (IsTriStateFalseWord(text)) return TRISTATE_VALUE_FALSE;
  if (IsTriStateUnsetWord(text)) return TRISTATE_VALUE_UNSET;
  return defaultValue;
}
int ParseTriState(const std::string& text, int defaultValue) {
  return ParseTriState(text.c_str(), defaultValue);
}

bool IsBoolWord(const char* text) {
  return ::zvmaf::ParseBoolWord(true, text) == ::zvmaf::ParseBoolWord(false, text);
}
bool IsBoolWord(const std::string& text) { return IsBoolWord(text.c_str()); }
bool IsBoolTrueWord(const char* text) { return ::zvmaf::ParseBoolWord(false, text); }
bool IsBoolTrueWord(const std::string& text) { return IsBoolTrueWord(text.c_str()); }
bool IsBoolFalseWord(const char* text) { return !::zvmaf::ParseBoolWord(true, text); }
bool IsBoolFalseWord(const std::string& text) { return IsBoolFalseWord(text.c_str()); }
bool WordToBool(const char* text, bool defaultValue) {
  return ::zvmaf::ParseBoolWord(defaultValue, text);
}
bool WordToBool(const std::string& text, bool defaultValue) {
  return WordToBool(text.c_str(), defaultValue);
}

// ---------------------------------------------------------------------------------------
// Value parsers.

namespace {

const char kWordPattern[] = "^[[:space:]]*([[:alnum:]]+)[[:space:]]*$";
const char kDefaultWordPattern[] = "^[[:space:]]*([[:alpha:]]+)[[:space:]]*$";
const char kSignedPattern[] = "^[[:space:]]*([+-]?[[:digit:]]+)[[:space:]]*$";
const char kUnsignedPattern[] = "^[[:space:]]*([+]?[[:digit:]]+)[[:space:]]*$";
const char kPairSignedPattern[] =
    "^[[:space:]]*([+-]?[[:digit:]]+)[^[:digit:]]+([+-][[:digit:]]+)[[:space:]]*$";
const char kPairPattern[] =
    "^[[:space:]]*([+-]?[[:digit:]]+)[^[:digit:]]+([[:digit:]]+)[[:space:]]*$";

// Compiles and matches one pattern, capturing group `groups` texts. A rejected pattern is
// reported under the caller's name; matching errors (too complex an input) count as no match.
bool MatchWhole(const char* function, const char* pattern, const std::string& text,
                std::string* first, std::string* second) {
  boost::regex re;
  try {
    re.assign(pattern, boost::regex::perl);
  } catch (const boost::regex_error& e) {
    std::fprintf(stderr, "ERROR:%s:%d:%s(): Invalid Regular Expression:\n    '%s'\n", __FILE__,
                 __LINE__, function, e.what());
    std::fflush(stderr);
    return false;
  }
  boost::smatch m;
  try {
    if (!boost::regex_match(text, m, re)) return false;
  } catch (const std::runtime_error&) {
    return false;
  }
  if (first != nullptr) {
    if (m.size() < 2 || !m[1].matched) return false;
    *first = m[1].str();
  }
  if (second != nullptr) {
    if (m.size() < 3 || !m[2].matched) return false;
    *second = m[2].str();
  }
  return true;
}

void ReportUnableToParse(const char* function, const std::string& text) {
  std::fprintf(stderr, "ERROR:%s:%d:%s(): Unable to Parse '%s'.\n", __FILE__, __LINE__, function,
               text.c_str());
  std::fflush(stderr);
}

enum class DefaultStep { kNotDefault, kUseDefault, kFail };

// Decides what a captured default word asks for.
DefaultStep DefaultWordStep(const char* function, const std::string& word,
                            const std::string& text, const char* defaultText,
                            bool allowDefault) {
  if (!InTable(kDefaultWords, word.c_str())) return DefaultStep::kNotDefault;
  if (defaultText == nullptr) return DefaultStep::kFail;
  if (!allowDefault) {
    ReportUnableToParse(function, text);
    return DefaultStep::kFail;
  }
  return DefaultStep::kUseDefault;
}

}  // namespace

bool ParseBoolActual(bool* out, const std::string& text, const char* defaultText,
                     bool allowDefault) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  if (IsEmpty(text)) return false;
  std::string word;
  if (!MatchWhole("ParseBoolActual", kWordPattern, text, &word, nullptr)) return false;
  switch (DefaultWordStep("ParseBoolActual", word, text, defaultText, allowDefault)) {
    case DefaultStep::kUseDefault: return ParseBoolActual(out, defaultText, nullptr, false);
    case DefaultStep::kFail: return false;
    case DefaultStep::kNotDefault: break;
  }
  if (InTable(kBoolTrueWords, word.c_str())) {
    *out = true;
    return true;
  }
  if (InTable(kBoolFalseWords, word.c_str())) {
    *out = false;
    return true;
  }
  return false;
}

bool ParseBool(bool* out, const std::string& text, const char* defaultText) {
  return ParseBoolActual(out, text, defaultText, true);
}

bool ParseIntMaxActual(intmax_t* out, const std::string& text, const char* defaultText,
                       bool allowDefault) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  if (IsEmpty(text)) return false;
  std::string word;
  if (MatchWhole("ParseIntMaxActual", kDefaultWordPattern, text, &word, nullptr)) {
    switch (DefaultWordStep("ParseIntMaxActual", word, text, defaultText, allowDefault)) {
      case DefaultStep::kUseDefault: return ParseIntMaxActual(out, defaultText, nullptr, false);
      case DefaultStep::kFail: return false;
      case DefaultStep::kNotDefault: break;
    }
  }
  std::string number;
  if (!MatchWhole("ParseIntMaxActual", kSignedPattern, text, &number, nullptr)) return false;
  errno = 0;
  char* end = nullptr;
  const intmax_t value = std::strtoimax(number.c_str(), &end, 10);
  const bool overflow = errno != 0;
  *out = value;
  return !overflow && end == number.c_str() + number.size();
}

bool ParseIntMax(intmax_t* out, const std::string& text, const char* defaultText) {
  return ParseIntMaxActual(out, text, defaultText, true);
}

bool ParseInt64(int64_t* out, const std::string& text, const char* defaultText) {
  intmax_t value = 0;
  const bool ok = ParseIntMax(&value, text, defaultText);
  if (ok) *out = static_cast<int64_t>(value);
  return ok;
}

namespace {

template <typename T>
bool ParseSignedInRange(T* out, const std::string& text, const char* defaultText) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  intmax_t value = 0;
  if (!ParseIntMax(&value, text, defaultText)) return false;
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
    return false;
  }
  *out = static_cast<T>(value);
  return true;
}

template <typename T>
bool ParseUnsignedInRange(T* out, const std::string& text, const char* defaultText) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  uintmax_t value = 0;
  if (!ParseUIntMax(&value, text, defaultText)) return false;
  if (value > std::numeric_limits<T>::max()) return false;
  *out = static_cast<T>(value);
  return true;
}

}  // namespace

bool ParseInt32(int32_t* out, const std::string& text, const char* defaultText) {
  return ParseSignedInRange(out, text, defaultText);
}
bool ParseInt16(int16_t* out, const std::string& text, const char* defaultText) {
  return ParseSignedInRange(out, text, defaultText);
}

bool ParseUIntMaxActual(uintmax_t* out, const std::string& text, const char* defaultText,
                        bool allowDefault) {
  if (out == nullptr) ZVMAF_ASSERT_FAILED("out != NULL");
  if (IsEmpty(text)) return false;
  std::string word;
  if (MatchWhole("ParseUIntMaxActual", kDefaultWordPattern, text, &word, nullptr)) {
    switch (DefaultWordStep("ParseUIntMaxActual", word, text, defaultText, allowDefault)) {
      case DefaultStep::kUseDefault: return ParseUIntMaxActual(out, defaultText, nullptr, false);
      case DefaultStep::kFail: return false;
      case DefaultStep::kNotDefault: break;
    }
  }
  std::string number;
  if (!MatchWhole("ParseUIntMaxActual", kUnsignedPattern, text, &number, nullptr)) return false;
  errno = 0;
  char* end = nullptr;
  const uintmax_t value = std::strtoumax(number.c_str(), &end, 10);
  const bool overflow = errno != 0;
  *out = value;
  return !overflow && end == number.c_str() + number.size();
}

bool ParseUIntMax(uintmax_t* out, const std::string& text, const char* defaultText) {
  return ParseUIntMaxActual(out, text, defaultText, true);
}
bool ParseUInt64(uint64_t* out, const std::string& text, const char* defaultText) {
  uintmax_t value = 0;
  const bool ok = ParseUIntMax(&value, text, defaultText);
  if (ok) *out = static_cast<uint64_t>(value);
  return ok;
}
bool ParseUInt32(uint32_t* out, const std::string& text, const char* defaultText) {
  return ParseUnsignedInRange(out, text, defaultText);
}
bool ParseUInt16(uint16_t* out, const std::string& text, const char* defaultText) {
  return ParseUnsignedInRange(out, text, defaultText);
}

namespace {

// A captured number that must fit in 32 bits; a wider one is refused rather than truncated.
bool ToInt32(const std::string& number, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(number.c_str(), &end, 10);
  if (errno != 0 || end != number.c_str() + number.size()) return false;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

}  // namespace

bool ParseNumXNumActual(int32_t* first, int32_t* second, const std::string& text,
                        const char* defaultText, bool allowDefault) {
  if (first == nullptr) ZVMAF_ASSERT_FAILED("first != NULL");
  if (second == nullptr) ZVMAF_ASSERT_FAILED("second != NULL");
  if (IsEmpty(text)) return false;
  std::string word;
  if (MatchWhole("ParseNumXNumActual", kDefaultWordPattern, text, &word, nullptr)) {
    switch (DefaultWordStep("ParseNumXNumActual", word, text, defaultText, allowDefault)) {
      case DefaultStep::kUseDefault:
        return ParseNumXNumActual(first, second, defaultText, nullptr, false);
      case DefaultStep::kFail: return false;
      case DefaultStep::kNotDefault: break;
    }
  }
  std::string a;
  std::string b;
  // The signed-second pattern goes first so that in "10 x -5" the sign belongs to the number.
  if (!MatchWhole("ParseNumXNumActual", kPairSignedPattern, text, &a, &b) &&
      !MatchWhole("ParseNumXNumActual", kPairPattern, text, &a, &b)) {
    return false;
  }
  int32_t x = 0;
  int32_t y = 0;
  if (!ToInt32(a, &x) || !ToInt32(b, &y)) return false;
  *first = x;
  *second = y;
  return true;
}

bool ParseNumXNum(int32_t* first, int32_t* second, const std::string& text,
                  const char* defaultText) {
  return ParseNumXNumActual(first, second, text, defaultText, true);
}
bool ParseNumXNum(int32_t& first, int32_t& second, const std::string& text,
                  const char* defaultText) {
  return ParseNumXNumActual(&first, &second, text, defaultText, true);
}

bool ParseQuotient(::zvmaf::Quotient& out, const std::string& text, const char* defaultText) {
  int32_t numerator = 0;
  int32_t denominator = 0;
  if (!ParseNumXNum(&numerator, &denominator, text, defaultText)) {
    out.Clear();
    return false;
  }
  out.Set(numerator, denominator);
  return true;
}

// ---------------------------------------------------------------------------------------
// Binary data as text.

PrintBinaryParams::PrintBinaryParams(uint32_t configuration) {
  // Before the library's construction has finished the shared objects may not exist yet.
  if (::zvmaf::StaticConstructorsFinished()) {
    *this = GetConfig(configuration);
    ConstructorInit(CONFIG_DEFAULT);
  } else {
    ConstructorInit(configuration);
  }
}

PrintBinaryParams::~PrintBinaryParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void PrintBinaryParams::ConstructorInit(uint32_t configuration) {
  ZVMAF_INTEGRITY_CHECK(MAGIC == magic_);
  switch (configuration) {
    case CONFIG_DEFAULT:
      break;
    case CONFIG_NGHL:
      format_ = FORMAT_HEXL;
      groupSize_ = 0;
      break;
    case CONFIG_NGHU:
      format_ = FORMAT_HEXU;
      groupSize_ = 0;
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: InValid/UnSupported Configuration.\n");
      break;
  }
}

const PrintBinaryParams& PrintBinaryParams::GetConfig(uint32_t configuration) {
  ::zvmaf::AssertStaticConstructorsFinishedOrDie();
  static const PrintBinaryParams kDefault = [] {
    PrintBinaryParams p;
    return p;
  }();
  static const PrintBinaryParams kLower = [] {
    PrintBinaryParams p;
    p.ConstructorInit(CONFIG_NGHL);
    return p;
  }();
  static const PrintBinaryParams kUpper = [] {
    PrintBinaryParams p;
    p.ConstructorInit(CONFIG_NGHU);
    return p;
  }();
  switch (configuration) {
    case CONFIG_DEFAULT: return kDefault;
    case CONFIG_NGHL: return kLower;
    case CONFIG_NGHU: return kUpper;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: InValid/UnSupported Configuration.\n");
      return kDefault;
  }
}

namespace {

void AppendByte(std::string& dest, unsigned char c, uint32_t format) {
  char buffer[128];
  buffer[0] = '\0';
  switch (format) {
    case PrintBinaryParams::FORMAT_HEXU: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02X", c); break;
    case PrintBinaryParams::FORMAT_HEXL: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02x", c); break;
    case PrintBinaryParams::FORMAT_DECI: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%u", c); break;
    case PrintBinaryParams::FORMAT_PRN1:
      ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), " %c", std::isprint(c) ? c : '.');
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIX ME!!!!\n");
      ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02X", c);
      break;
  }
  dest.append(buffer);
}

void PrintBinaryCore(std::string& dest, const unsigned char* data, size_t size,
                     const PrintBinaryParams& p) {
  if (size > static_cast<size_t>(SSIZE_MAX)) {
    ZVMAF_ASSERT_FAILED(
        "::zvmaf::STL::Limits<ssize_t>::CheckAssigmentOverflow(size) == ::zvmaf::STATUS_SUCCESS");
  }
  uint64_t groups = 0;
  uint64_t inGroup = 0;
  for (size_t i = 0; i < size; ++i) {
    if (groups > 0 && inGroup == 0) {
      const bool lineBreak = p.groupsPerLine_ != 0 && groups % p.groupsPerLine_ == 0;
      dest.append(lineBreak ? p.lineSeparator_ : p.groupSeparator_);
    }
    AppendByte(dest, data[i], p.format_);
    ++inGroup;
    if (p.groupSize_ != 0 && inGroup == p.groupSize_) {
      ++groups;
      inGroup = 0;
    }
    if (i + 1 == size) return;
    if (p.maxGroups_ != 0 && groups >= p.maxGroups_) {
      if (p.ellipsis_.empty()) return;
      const bool lineBreak =
          p.groupsPerLine_ != 0 && groups != 0 && groups % p.groupsPerLine_ == 0;
      dest.append(lineBreak ? p.lineSeparator_ : p.groupSeparator_);
      dest.append(p.ellipsis_);
      return;
    }
  }
}

void PrintBinaryInto(std::string& dest, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  if (!params.append_) dest.clear();
  if (data == nullptr || size == 0) return;
  PrintBinaryCore(dest, static_cast<const unsigned char*>(data), size, params);
}

const char* CheckedSource(const char* data) {
  if (data == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  return data;
}

}  // namespace

void PrintBinaryData(std::string& dest, const char* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const unsigned char* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const std::string& data, const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data.data(), data.size(), params);
}
void PrintBinaryData(std::string& dest, const char* data, const PrintBinaryParams& params) {
  const char* src = CheckedSource(data);
  PrintBinaryInto(dest, src, std::strlen(src), params);
}
std::string PrintBinaryData(const void* data, size_t size, const PrintBinaryParams& params) {
  std::string out;
  if (data != nullptr && size != 0) {
    PrintBinaryCore(out, static_cast<const unsigned char*>(data), size, params);
  }
  return out;
}
std::string PrintBinaryData(const std::string& data, const PrintBinaryParams& params) {
  return PrintBinaryData(data.data(), data.size(), params);
}
std::string PrintBinaryData(const char* data, const PrintBinaryParams& params) {
  const char* src = CheckedSource(data);
  return PrintBinaryData(src, std::strlen(src), params);
}
void PrintBinaryData(std::ostream& os, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  os << PrintBinaryData(data, size, params);
}
void PrintBinaryData(std::ostream& os, const std::string& data, const PrintBinaryParams& params) {
  os << PrintBinaryData(data, params);
}
void PrintBinaryData(std::ostream& os, const char* data, const PrintBinaryParams& params) {
  os << PrintBinaryData(data, params);
}

ToHexStringOrCopyDesc::ToHexStringOrCopyDesc(uint32_t criteria) : criteria_(criteria) {
  ConstructorInit();
}

ToHexStringOrCopyDesc::~ToHexStringOrCopyDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void ToHexStringOrCopyDesc::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool ToHexStringOrCopy(std::string& dest, const void* data, size_t size,
                       const ToHexStringOrCopyDesc& desc) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  dest.clear();
  if (IsMatchCriteria(data, size, desc.criteria_)) {
    if (!desc.copyIfMatch_) return true;
    dest.append(desc.copyPrefix_);
    if (data != nullptr && size != 0) dest.append(static_cast<const char*>(data), size);
    dest.append(desc.copySuffix_);
    return true;
  }
  const char* digits = desc.upperCase_ ? kUpper : kLower;
  dest.append(desc.hexPrefix_);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; bytes != nullptr && i < size; ++i) {
    if (i > 0 && !desc.hexSeparator_.empty()) dest.append(desc.hexSeparator_);
    dest.push_back(digits[bytes[i] >> 4]);
    dest.push_back(digits[bytes[i] & 15]);
  }
  dest.append(desc.hexSuffix_);
  return false;
}
bool ToHexStringOrCopy(std::string& dest, const std::string& data,
                       const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(dest, data.data(), data.size(), desc);
}
bool ToHexStringOrCopy(std::string& dest, const char* data, const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(dest, data, Length(data), desc);
}
std::string ToHexStringOrCopy(const void* data, size_t size, const ToHexStringOrCopyDesc& desc) {
  std::string out;
  ToHexStringOrCopy(out, data, size, desc);
  return out;
}
std::string ToHexStringOrCopy(const std::string& data, const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(data.data(), data.size(), desc);
}

void ToHexString(std::string& dest, const void* data, size_t size, bool upperCase) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = upperCase ? kUpper : kLower;
  dest.clear();
  if (data == nullptr || size == 0) return;
  dest.reserve(size * 2);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    dest.push_back(digits[bytes[i] >> 4]);
    dest.push_back(digits[bytes[i] & 15]);
  }
}
void ToHexString(std::string& dest, const std::string& data, bool upperCase) {
  ToHexString(dest, data.data(), data.size(), upperCase);
}
void ToHexString(std::string& dest, const char* data, bool upperCase) {
  ToHexString(dest, data, Length(data), upperCase);
}
std::string ToHexString(const void* data, size_t size, bool upperCase) {
  std::string out;
  ToHexString(out, data, size, upperCase);
  return out;
}
std::string ToHexString(const std::string& data, bool upperCase) {
  return ToHexString(data.data(), data.size(), upperCase);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void FromHexString(std::string& dest, const char* text, const char* skip, bool keepPartial) {
  dest.clear();
  if (text == nullptr) return;
  const char* p = text;
  for (;;) {
    while (*p != '\0' && HexValue(*p) < 0 && skip != nullptr && std::strchr(skip, *p) != nullptr) {
      ++p;
    }
    if (*p == '\0') return;
    const int high = HexValue(p[0]);
    const int low = high < 0 ? -1 : HexValue(p[1]);  // p[1] may be the NUL: never read past it
    if (high < 0 || low < 0) {
      if (!keepPartial) dest.clear();
      return;
    }
    dest.push_back(static_cast<char>((high << 4) | low));
    p += 2;
  }
}
void FromHexString(std::string& dest, const std::string& text, const char* skip,
                   bool keepPartial) {
  FromHexString(dest, text.c_str(), skip, keepPartial);
}
std::string FromHexString(const char* text, const char* skip, bool keepPartial) {
  std::string out;
  FromHexString(out, text, skip, keepPartial);
  return out;
}
std::string FromHexString(const std::string& text, const char* skip, bool keepPartial) {
  return FromHexString(text.c_str(), skip, keepPartial);
}

// ---------------------------------------------------------------------------------------
// String handles.

namespace {

// Every handle operation first builds its new text, then replaces the destination's share,
// so a handle may be re-made from its own text and other holders keep the old one.
void Attach(StringHandle& dest, std::unique_ptr<std::string> text) {
  dest.reset();
  dest = StringHandle(text.release());
}

std::unique_ptr<std::string> TextOf(const std::string& src) {
  return std::make_unique<std::string>(src);
}
std::unique_ptr<std::string> TextOf(const std::string* src) {
  return src != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const StringHandle& src) {
  return src.Get() != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const ConstStringHandle& src) {
  return src.get() != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const char* src) {
  return src != nullptr ? std::make_unique<std::string>(src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const void* src, size_t length) {
  if (src == nullptr || length == 0) return std::make_unique<std::string>();
  return std::make_unique<std::string>(static_cast<const char*>(src), length);
}

bool SourceEmpty(const std::string& src) { return IsEmpty(src); }
bool SourceEmpty(const std::string* src) { return IsEmpty(src); }
bool SourceEmpty(const StringHandle& src) { return src.Get() == nullptr || IsEmpty(*src); }
bool SourceEmpty(const ConstStringHandle& src) { return src.get() == nullptr || IsEmpty(*src); }
bool SourceEmpty(const char* src) { return IsEmpty(src); }
bool SourceEmpty(const void* src, size_t length) { return src == nullptr || length == 0; }

template <typename... Src>
void MakeHandleT(StringHandle& dest, const Src&... src) {
  Attach(dest, TextOf(src...));
  if (!dest.HasObject()) ZVMAF_ASSERT_FAILED("dest.HasObject()");
}

template <typename... Src>
void MakeTrimmedHandleT(StringHandle& dest, const Src&... src) {
  MakeHandleT(dest, src...);
  Trim(*dest);
}

template <typename... Src>
void MakeHandleIfNotEmptyT(StringHandle& dest, const Src&... src) {
  if (SourceEmpty(src...)) {
    dest.reset();
    return;
  }
  MakeHandleT(dest, src...);
}

template <typename... Src>
void SetTrimmedT(StringHandle& dest, const Src&... src) {
  if (SourceEmpty(src...)) {
    dest.reset();
    return;
  }
  MakeHandleT(dest, src...);
  if (dest.HasObject() && !IsEmpty(*dest)) {
    Trim(*dest);
    if (!IsEmpty(*dest)) return;
  }
  dest.reset();
}

}  // namespace

void MakeHandleWithEmptyString(StringHandle& dest) {
  Attach(dest, std::make_unique<std::string>());
  if (!dest.HasObject()) ZVMAF_ASSERT_FAILED("dest.HasObject()");
}
void MakeHandleWithEmptyString(ConstStringHandle& dest) {
  StringHandle made;
  MakeHandleWithEmptyString(made);
  dest = made;
}
StringHandle NewHandleWithEmptyString() {
  StringHandle h;
  MakeHandleWithEmptyString(h);
  return h;
}
ConstStringHandle NewConstHandleWithEmptyString() { return ConstStringHandle(NewHandleWithEmptyString()); }

// Each operation in its four destination forms for one source kind; the read-only forms
// build the text in a writable handle and then share (or drop) it.
#define ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, params, args) \
  void makeName(StringHandle& dest, ZVMAF_STRING_UNPAREN_ params) { worker(dest, ZVMAF_STRING_UNPAREN_ args); } \
  void makeName(ConstStringHandle& dest, ZVMAF_STRING_UNPAREN_ params) {                \
    StringHandle made;                                                                   \
    worker(made, ZVMAF_STRING_UNPAREN_ args);                                            \
    dest = made;                                                                         \
  }                                                                                      \
  StringHandle newName(ZVMAF_STRING_UNPAREN_ params) {                                   \
    StringHandle h;                                                                      \
    worker(h, ZVMAF_STRING_UNPAREN_ args);                                               \
    return h;                                                                            \
  }                                                                                      \
  ConstStringHandle newConstName(ZVMAF_STRING_UNPAREN_ params) {                         \
    StringHandle h;                                                                      \
    worker(h, ZVMAF_STRING_UNPAREN_ args);                                               \
    return ConstStringHandle(h);                                                         \
  }
#define ZVMAF_STRING_UNPAREN_(...) __VA_ARGS__
#define ZVMAF_STRING_HANDLE_FAMILY_(makeName, newName, newConstName, worker)                      \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const std::string& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const std::string* src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const StringHandle& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const ConstStringHandle& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const char* src), (src))        \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const char* src, size_t length), \
                           (static_cast<const void*>(src), length))                                 \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker,                                 \
                           (const unsigned char* src, size_t length),                               \
                           (static_cast<const void*>(src), length))                                 \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const void* src, size_t length), \
                           (src, length))
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandle, NewHandle, NewConstHandle, MakeHandleT)
ZVMAF_STRING_HANDLE_FAMILY_(MakeTrimmedHandle, NewTrimmedHandle, NewConstTrimmedHandle, MakeTrimmedHandleT)
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandleIfNotEmpty, NewHandleIfNotEmpty, NewConstHandleIfNotEmpty,
                            MakeHandleIfNotEmptyT)
ZVMAF_STRING_HANDLE_FAMILY_(SetTrimmed, NewTrimmedHandleIfNotEmpty, NewConstTrimmedHandleIfNotEmpty,
                            SetTrimmedT)
#undef ZVMAF_STRING_HANDLE_ONE_
#undef ZVMAF_STRING_UNPAREN_
#undef ZVMAF_STRING_HANDLE_FAMILY_

// ---------------------------------------------------------------------------------------
// Copy family.

void Copy(std::string& dest, const std::string& src) { dest = src; }
void Copy(std::string& dest, const char* src) {
  if (IsEmpty(src)) {
    dest.clear();
  } else {
    dest.assign(src);
  }
}
void Copy(std::string& dest, const void* src, size_t length) {
  if (src == nullptr || length == 0) {
    dest.clear();
  } else {
    dest.assign(static_cast<const char*>(src), length);
  }
}
void Copy(std::string& dest, const char* src, size_t length) {
  Copy(dest, static_cast<const void*>(src), length);
}
void Copy(std::string& dest, const unsigned char* src, size_t length) {
  Copy(dest, static_cast<const void*>(src), length);
}
void Copy(std::string& dest, const StringHandle& src) {
  if (src.HasObject()) {
    dest = *src;
  } else {
    dest.clear();
  }
}
void Copy(std::string& dest, const ConstStringHandle& src) {
  if (src.get() != nullptr) {
    dest = *src;
  } else {
    dest.clear();
  }
}

#define ZVMAF_STRING_COPY_TO_POINTER_(...)                  \
  if (dest == nullptr) {                                    \
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");      \
    return;                                                 \
  }                                                         \
  Copy(*dest, __VA_ARGS__);
void Copy(std::string* dest, const std::string& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const char* src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const char* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const unsigned char* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const void* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const StringHandle& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const ConstStringHandle& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
#undef ZVMAF_STRING_COPY_TO_POINTER_

std::string Copy(const std::string& src) { return src; }
std::string Copy(const char* src) { return IsEmpty(src) ? std::string() : std::string(src); }
std::string Copy(const void* src, size_t length) {
  std::string out;
  Copy(out, src, length);
  return out;
}
std::string Copy(const char* src, size_t length) {
  return Copy(static_cast<const void*>(src), length);
}
std::string Copy(const unsigned char* src, size_t length) {
  return Copy(static_cast<const void*>(src), length);
}
std::string Copy(const StringHandle& src) {
  return src.HasObject() ? *src : std::string();
}
std::string Copy(const ConstStringHandle& src) {
  return src.get() != nullptr ? *src : std::string();
}

void CopyEither(std::string& dest, bool condition, const std::string& first,
                const std::string& second) {
  dest = condition ? first : second;
}
void CopyEither(std::string& dest, bool condition, const char* first, const char* second) {
  dest.clear();
  const char* chosen = condition ? first : second;
  if (chosen != nullptr) dest.append(chosen);
}
std::string CopyEither(bool condition, const std::string& first, const std::string& second) {
  return std::string((condition ? first : second).c_str());
}
std::string CopyEither(bool condition, const char* first, const char* second) {
  const char* chosen = condition ? first : second;
  return chosen != nullptr ? std::string(chosen) : std::string();
}

void ToLowerCopy(std::string& dest, const std::string& src) {
  dest = src;
  ToLower(dest);
}
void ToLowerCopy(std::string& dest, const char* src) {
  Copy(dest, src);
  ToLower(dest);
}
std::string ToLowerCopy(const std::string& src) {
  std::string out;
  ToLowerCopy(out, src);
  return out;
}
std::string ToLowerCopy(const char* src) {
  std::string out;
  ToLowerCopy(out, src);
  return out;
}
void ToUpperCopy(std::string& dest, const std::string& src) {
  dest = src;
  ToUpper(dest);
}
void ToUpperCopy(std::string& dest, const char* src) {
  Copy(dest, src);
  ToUpper(dest);
}
std::string ToUpperCopy(const std::string& src) {
  std::string out;
  ToUpperCopy(out, src);
  return out;
}
std::string ToUpperCopy(const char* src) {
  std::string out;
  ToUpperCopy(out, src);
  return out;
}

#define ZVMAF_STRING_COPYING_EDIT_(name, edit)                      \
  void name(std::string& dest, const std::string& src) {            \
    dest = src;                                                     \
    edit(dest);                                                     \
  }                                                                 \
  std::string name(const std::string& src) {                        \
    std::string out(src);                                           \
    edit(out);                                                      \
    return out;                                                     \
  }
ZVMAF_STRING_COPYING_EDIT_(TrimCopy, Trim)
ZVMAF_STRING_COPYING_EDIT_(TrimLeftCopy, TrimLeft)
ZVMAF_STRING_COPYING_EDIT_(TrimRightCopy, TrimRight)
ZVMAF_STRING_COPYING_EDIT_(TrimAndCollapseCopy, TrimAndCollapse)
ZVMAF_STRING_COPYING_EDIT_(RemoveWhiteSpaceCopy, RemoveWhiteSpace)
#undef ZVMAF_STRING_COPYING_EDIT_

void Prepend(std::string& dest, const std::string& text) { dest.insert(0, text); }
void Prepend(std::string& dest, const char* text) {
  if (text != nullptr) dest.insert(0, text);
}
void Wrap(std::string& dest, const std::string& prefix, const std::string& suffix) {
  dest.insert(0, prefix);
  dest.append(suffix);
}
void Wrap(std::string& dest, const char* prefix, const char* suffix) {
  if (prefix != nullptr) dest.insert(0, prefix);
  if (suffix != nullptr) dest.append(suffix);
}

// ---------------------------------------------------------------------------------------
// Tokenizer.

namespace {

void TokenizeCore(std::list<std::string>& out, const char* text, const std::string& dropped,
                  const std::string& kept, bool keepEmpty) {
  out.clear();
  if (IsEmpty(text)) return;
  const std::string delimiters = dropped + kept;
  const char* p = text;
  bool justAdded = false;
  while (*p != '\0') {
    const size_t run = std::strcspn(p, delimiters.c_str());
    if (run > 0) {
      out.emplace_back(p, run);
      p += run;
      justAdded = true;
      continue;
    }
    if (keepEmpty && !justAdded) out.emplace_back();
    if (std::strchr(kept.c_str(), *p) != nullptr) out.emplace_back(1, *p);
    ++p;
    justAdded = false;
    if (keepEmpty && *p == '\0') out.emplace_back();
  }
}

const std::string& DefaultDropped() {
  static const std::string text = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) {
      if (std::isspace(c)) s.push_back(static_cast<char>(c));
    }
    return s;
  }();
  return text;
}

const std::string& DefaultKept() {
  static const std::string text = [] {
    std::string s;
    for (int c = 1; c < 256; ++c) {
      if (std::ispunct(c)) s.push_back(static_cast<char>(c));
    }
    return s;
  }();
  return text;
}

inline std::string OrEmptyText(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              const char* kept, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), OrEmptyText(dropped), OrEmptyText(kept), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              const std::string& kept, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), std::string(dropped.c_str()), std::string(kept.c_str()),
               keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, bool keepEmpty) {
  TokenizeCore(out, text.c_str(), DefaultDropped(), DefaultKept(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const char* text, bool keepEmpty) {
  TokenizeCore(out, text != nullptr ? text : "", DefaultDropped(), DefaultKept(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              bool keepEmpty) {
  TokenizeCore(out, text.c_str(), OrEmptyText(dropped), std::string(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              bool keepEmpty) {
  TokenizeCore(out, text.c_str(), std::string(dropped.c_str()), std::string(), keepEmpty);
  return true;
}
bool Tokenize(std::list<std::string>& out, const char* text, const char* dropped, bool keepEmpty) {
  if (text == nullptr) ZVMAF_ASSERT_FAILED("text != NULL");
  TokenizeCore(out, text, OrEmptyText(dropped), std::string(), keepEmpty);
  return true;
}

}  // namespace String
}  // namespace zvmaf
