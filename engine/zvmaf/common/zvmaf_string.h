// zvmaf::String: the engine's free text functions. Every component calls these instead of
// writing its own: predicates and comparisons that accept null pointers, in-place case and
// white-space edits, printf-style formatting into std::string, word pairs and value parsers
// for configuration texts, hexadecimal dumps, shared string handles and a tokenizer.
//
// Text comes in several forms: const std::string& (empty when its first character is NUL),
// std::string* and const char* (null accepted where stated), (pointer, length) ranges and
// string handles. All classification and case mapping use the "C" locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <list>
#include <ostream>
#include <string>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_const_pointer.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_string_inline.h"

namespace zvmaf {
namespace String {

using StringHandle = ::zvmaf::SharedPointer<std::string>;
using ConstStringHandle = ::zvmaf::SharedConstPointer<const std::string>;

// ---------------------------------------------------------------------------------------
// Predicates, comparison and case.

// Character classes for IsMatchCriteria; a text matches when it is non-empty and every
// byte belongs to the class.
using MatchCriteria = uint32_t;
enum : uint32_t {
  MATCH_CRITERIA_UNSET = 0,
  MATCH_CRITERIA_ALNU = 0x414C4E55,  // letters and digits
  MATCH_CRITERIA_ALPH = 0x414C5048,  // letters
  MATCH_CRITERIA_ANPT = 0x414E5054,  // letters, digits, punctuation
  MATCH_CRITERIA_ANPS = 0x414E5053,  // letters, digits, punctuation, white space
  MATCH_CRITERIA_ANY = 0x00414E59,   // any non-empty text
  MATCH_CRITERIA_DIGS = 0x44494753,  // '0' to '9'
  MATCH_CRITERIA_HEXD = 0x48455844,  // hexadecimal digits
  MATCH_CRITERIA_PRIN = 0x5052494E,  // printable
  MATCH_CRITERIA_PRSP = 0x50525350,  // printable or white space
  MATCH_CRITERIA_PUNC = 0x50554E43,  // punctuation
  MATCH_CRITERIA_SPAC = 0x53504143,  // white space
};

// Result codes of ordered engine values (time stamps and the like).
enum : uint32_t {
  COMPARISON_RESULT_UNSET = 0,
  COMPARISON_RESULT_LESS = 0x3C4C4553,     // '<LES'
  COMPARISON_RESULT_EQUAL = 0x3D3D4551,    // '==EQ'
  COMPARISON_RESULT_GREATER = 0x3E475254,  // '>GRT'
  COMPARISON_RESULT_INVALID = 0x494E564C,  // 'INVL'
};
const char* ComparisonResultToCString(uint32_t code);

inline bool IsNull(const void* p) { return p == nullptr; }
inline bool IsNotNull(const void* p) { return p != nullptr; }

bool IsEmpty(const char* text);
bool IsEmpty(const std::string& text);
bool IsEmpty(const std::string* text);
bool IsEmpty(const StringHandle& text);
bool IsEmpty(const ConstStringHandle& text);
bool IsNotEmpty(const char* text);
bool IsNotEmpty(const std::string& text);
bool IsNotEmpty(const std::string* text);
bool IsNotEmpty(const StringHandle& text);
bool IsNotEmpty(const ConstStringHandle& text);

const char* OrDefault(const char* text, const char* defaultText);
const char* OrDefault(const std::string* text, const char* defaultText);
const char* OrDefault(const StringHandle& text, const char* defaultText);
const char* OrDefault(const ConstStringHandle& text, const char* defaultText);
const char* OrEmpty(const char* text);
const char* OrEmpty(const std::string* text);
const char* OrEmpty(const StringHandle& text);
const char* OrEmpty(const ConstStringHandle& text);

// Bytes before the first NUL; 0 for null pointers and handles without a text.
size_t Length(const char* text);
size_t Length(const unsigned char* text);
size_t Length(const std::string& text);
size_t Length(const std::string* text);
size_t Length(const StringHandle& text);
size_t Length(const ConstStringHandle& text);

bool IsWhiteSpace(const char* text);         // null false, empty true
bool IsWhiteSpace(const std::string& text);  // empty true
bool IsWhiteSpace(const std::string* text);  // null false
bool IsWhiteSpace(const StringHandle& text);
bool IsWhiteSpace(const ConstStringHandle& text);
bool IsNotBlank(const char* text);
bool IsNotBlank(const std::string& text);
bool IsNotBlank(const std::string* text);
bool IsNotBlank(const StringHandle& text);
bool IsNotBlank(const ConstStringHandle& text);
bool IsBlank(const char* text);
bool IsBlank(const std::string& text);
bool IsBlank(const std::string* text);
bool IsBlank(const StringHandle& text);
bool IsBlank(const ConstStringHandle& text);

bool IsMatchCriteria(const void* data, size_t length, uint32_t criteria);
bool IsMatchCriteria(const char* text, uint32_t criteria);
bool IsMatchCriteria(const std::string& text, uint32_t criteria);

#define ZVMAF_STRING_CLASS_PREDICATE_(name)          \
  bool name(const std::string& text);                \
  bool name(const char* text);                       \
  bool name(const char* data, size_t length);        \
  bool name(const unsigned char* data, size_t length);
ZVMAF_STRING_CLASS_PREDICATE_(IsAlphabetic)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlphanumeric)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlnumOrPunct)
ZVMAF_STRING_CLASS_PREDICATE_(IsAlnumPunctOrSpace)
ZVMAF_STRING_CLASS_PREDICATE_(IsDigits)
ZVMAF_STRING_CLASS_PREDICATE_(IsHexDigits)
ZVMAF_STRING_CLASS_PREDICATE_(IsPunctuation)
ZVMAF_STRING_CLASS_PREDICATE_(IsSpaces)
ZVMAF_STRING_CLASS_PREDICATE_(IsPrintable)
ZVMAF_STRING_CLASS_PREDICATE_(IsPrintableOrSpace)
#undef ZVMAF_STRING_CLASS_PREDICATE_

// -1, 0 or +1, bytes compared as signed chars; the C-string/C-string forms pass the C
// library's value through. A null C string next to a std::string aborts.
int Compare(const std::string& lhs, const std::string& rhs);
int Compare(const std::string& lhs, const char* rhs);
int Compare(const char* lhs, const std::string& rhs);
int Compare(const char* lhs, const char* rhs);
int CaseCompare(const std::string& lhs, const std::string& rhs);
int CaseCompare(const std::string& lhs, const char* rhs);
int CaseCompare(const char* lhs, const std::string& rhs);
int CaseCompare(const char* lhs, const char* rhs);

bool IsEqual(const std::string& lhs, const std::string& rhs);
bool IsEqual(const std::string& lhs, const char* rhs);
bool IsEqual(const char* lhs, const std::string& rhs);
bool IsEqual(const char* lhs, const char* rhs);
bool IsEqualCString(const std::string& lhs, const char* rhs);
bool CaseIsEqual(const std::string& lhs, const std::string& rhs);
bool CaseIsEqual(const std::string& lhs, const char* rhs);
bool CaseIsEqual(const char* lhs, const std::string& rhs);
bool CaseIsEqual(const char* lhs, const char* rhs);

#define ZVMAF_STRING_AFFIX_TEST_(name)                          \
  bool name(const std::string& text, const std::string& affix); \
  bool name(const std::string& text, const char* affix);        \
  bool name(const char* text, const std::string& affix);        \
  bool name(const char* text, const char* affix);
ZVMAF_STRING_AFFIX_TEST_(StartsWith)
ZVMAF_STRING_AFFIX_TEST_(CaseStartsWith)
ZVMAF_STRING_AFFIX_TEST_(EndsWith)
ZVMAF_STRING_AFFIX_TEST_(CaseEndsWith)
#undef ZVMAF_STRING_AFFIX_TEST_

void ToLower(std::string& text);
void ToUpper(std::string& text);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
void Trim(std::string& text);
void TrimAndCollapse(std::string& text);
void RemoveWhiteSpace(std::string& text);

// ---------------------------------------------------------------------------------------
// Formatted text.

// Size of the first formatting buffer; longer texts are formatted a second time.
constexpr size_t PrintfBufferSize = 32768;

// Replace (SetF) or append to (CatF) the destination; an empty result or a formatting
// error leaves it unchanged.
void SetF(std::string& dest, const char* format, ...) __attribute__((format(printf, 2, 3)));
void SetF(std::string* dest, const char* format, ...) __attribute__((format(printf, 2, 3)));
void CatF(std::string& dest, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends exactly the formatted length, embedded NULs included.
void CatF(std::string* dest, const char* format, ...) __attribute__((format(printf, 2, 3)));
void VSetF(std::string& dest, const char* format, va_list args);
void VCatF(std::string& dest, const char* format, va_list args);

void Cat(std::string& dest, const std::string& text);
void Cat(std::string& dest, const char* text);
// The separator goes in only when the destination already holds text.
void CatWithSeparator(std::string& dest, const char* text, const char* separator);
void CatWithSeparator(std::string& dest, const std::string& text, const char* separator);
void CatWithSeparator(std::string& dest, const std::string& text, const std::string& separator);

// "prefix" "file:" "line:" "function():" " text"; null/empty texts and negative lines are
// left out.
std::string FormatContext(const char* prefix, const char* file, int line, const char* function,
                          const char* text);
std::string FormatContext(const char* prefix, const char* file, int line, const char* function,
                          const std::string& text);

void FromFloat(std::string& dest, float value, int decimals);
std::string FromFloat(float value, int decimals);
void FromDouble(std::string& dest, double value, int decimals);
std::string FromDouble(double value, int decimals);
void FromLongDouble(std::string& dest, long double value, int decimals);
std::string FromLongDouble(long double value, int decimals);
void FromHexValue(std::string& dest, uint64_t value, bool upperCase);
std::string FromHexValue(uint64_t value, bool upperCase);
void FromPointer(std::string& dest, uint64_t value, bool upperCase, const char* prefix);
std::string FromPointer(uint64_t value, bool upperCase, const char* prefix);
void FromUInt64(std::string& dest, uint64_t value);
std::string FromUInt64(uint64_t value);

// Two visible characters per byte: \t \n \v \f \r \s for white space, "." and the byte for
// other printable bytes, two upper-case hex digits for the rest.
void EscapeText(std::string& dest, const void* data, size_t length);
void EscapeText(std::string& dest, const std::string& text);
void EscapeText(std::string& dest, const char* text);
void EscapeText(std::string& dest, const StringHandle& text);
void EscapeText(std::string& dest, const ConstStringHandle& text);
std::string EscapeText(const void* data, size_t length);
std::string EscapeText(const std::string& text);
std::string EscapeText(const char* text);
std::string EscapeText(const StringHandle& text);
std::string EscapeText(const ConstStringHandle& text);
void EscapeTextList(std::string& dest, const std::list<std::string>& texts);
std::string EscapeTextList(const std::list<std::string>& texts);

// ---------------------------------------------------------------------------------------
// Word pairs, tri-states and value parsers.

// Tri-state values as the common message schema numbers them.
enum : int {
  TRISTATE_VALUE_UNSET = 0,
  TRISTATE_VALUE_TRUE = 1,
  TRISTATE_VALUE_FALSE = 2,
};

const char* TriStateToCString(int value, const char* trueText, const char* falseText,
                              const char* unsetText);
const char* TriStateToCString(int value, const std::string& trueText,
                              const std::string& falseText, const std::string& unsetText);
void TriStateToString(std::string& dest, int value, const char* trueText, const char* falseText,
                      const char* unsetText);
void TriStateToString(std::string& dest, int value, const std::string& trueText,
                      const std::string& falseText, const std::string& unsetText);
std::string TriStateToString(int value, const std::string& trueText, const std::string& falseText,
                             const std::string& unsetText);
std::string TriStateToString(int value, const char* trueText, const char* falseText,
                             const char* unsetText);

#define ZVMAF_STRING_WORD_PAIR_(id, trueWord, falseWord)                                   \
  inline const char* BoolTo##id(bool value) { return value ? trueWord : falseWord; }       \
  inline void BoolTo##id(std::string& dest, bool value) { dest = BoolTo##id(value); }      \
  inline std::string BoolTo##id##String(bool value) { return BoolTo##id(value); }          \
  inline const char* TriStateTo##id(int value, const char* unsetText) {                    \
    return TriStateToCString(value, trueWord, falseWord, unsetText);                       \
  }                                                                                        \
  inline void TriStateTo##id(std::string& dest, int value, const char* unsetText) {        \
    TriStateToString(dest, value, trueWord, falseWord, unsetText);                         \
  }                                                                                        \
  inline std::string TriStateTo##id##String(int value, const char* unsetText) {            \
    return TriStateToString(value, trueWord, falseWord, unsetText);                        \
  }
ZVMAF_STRING_WORD_PAIR_(YN, "Y", "N")
ZVMAF_STRING_WORD_PAIR_(yn, "y", "n")
ZVMAF_STRING_WORD_PAIR_(YESNO, "YES", "NO")
ZVMAF_STRING_WORD_PAIR_(YesNo, "Yes", "No")
ZVMAF_STRING_WORD_PAIR_(yesno, "yes", "no")
ZVMAF_STRING_WORD_PAIR_(TF, "T", "F")
ZVMAF_STRING_WORD_PAIR_(tf, "t", "f")
ZVMAF_STRING_WORD_PAIR_(TRUEFALSE, "TRUE", "FALSE")
ZVMAF_STRING_WORD_PAIR_(TrueFalse, "True", "False")
ZVMAF_STRING_WORD_PAIR_(truefalse, "true", "false")
ZVMAF_STRING_WORD_PAIR_(ONOFF, "ON", "OFF")
ZVMAF_STRING_WORD_PAIR_(OnOff, "On", "Off")
ZVMAF_STRING_WORD_PAIR_(onoff, "on", "off")
ZVMAF_STRING_WORD_PAIR_(OneZero, "1", "0")
ZVMAF_STRING_WORD_PAIR_(ENABLEDISABLE, "ENABLE", "DISABLE")
ZVMAF_STRING_WORD_PAIR_(EnableDisable, "Enable", "Disable")
ZVMAF_STRING_WORD_PAIR_(enabledisable, "enable", "disable")
ZVMAF_STRING_WORD_PAIR_(ENABLEDDISABLED, "ENABLED", "DISABLED")
ZVMAF_STRING_WORD_PAIR_(EnabledDisabled, "Enabled", "Disabled")
ZVMAF_STRING_WORD_PAIR_(enableddisabled, "enabled", "disabled")
ZVMAF_STRING_WORD_PAIR_(SUCCESSFAILURE, "SUCCESS", "FAILURE")
ZVMAF_STRING_WORD_PAIR_(SuccessFailure, "Success", "Failure")
ZVMAF_STRING_WORD_PAIR_(successfailure, "success", "failure")
#undef ZVMAF_STRING_WORD_PAIR_

bool IsTriStateTrueWord(const char* text);
bool IsTriStateTrueWord(const std::string& text);
bool IsTriStateFalseWord(const char* text);
bool IsTriStateFalseWord(const std::string& text);
bool IsTriStateUnsetWord(const char* text);
bool IsTriStateUnsetWord(const std::string& text);
bool IsTriStateWord(const char* text);
bool IsTriStateWord(const std::string& text);
// 1 true word, 2 false word, 0 unset word, else the default (no trimming).
int ParseTriState(const char* text, int defaultValue);
int ParseTriState(const std::string& text, int defaultValue);

bool IsBoolWord(const char* text);
bool IsBoolWord(const std::string& text);
bool IsBoolTrueWord(const char* text);
bool IsBoolTrueWord(const std::string& text);
bool IsBoolFalseWord(const char* text);
bool IsBoolFalseWord(const std::string& text);
bool WordToBool(const char* text, bool defaultValue);
bool WordToBool(const std::string& text, bool defaultValue);

inline const char* Either(bool condition, const char* first, const char* second) {
  return condition ? first : second;
}
inline const char* Either(bool condition, const std::string& first, const std::string& second) {
  return condition ? first.c_str() : second.c_str();
}

// Value parsers: true on success, the output written only then. The words "def",
// "default" and "auto" ask for `defaultText` to be parsed instead (once, no nesting).
bool ParseBoolActual(bool* out, const std::string& text, const char* defaultText,
                     bool allowDefault);
bool ParseBool(bool* out, const std::string& text, const char* defaultText);
// On overflow these two fail with the saturated value stored.
bool ParseIntMaxActual(intmax_t* out, const std::string& text, const char* defaultText,
                       bool allowDefault);
bool ParseIntMax(intmax_t* out, const std::string& text, const char* defaultText);
bool ParseInt64(int64_t* out, const std::string& text, const char* defaultText);
bool ParseInt32(int32_t* out, const std::string& text, const char* defaultText);
bool ParseInt16(int16_t* out, const std::string& text, const char* defaultText);
bool ParseUIntMaxActual(uintmax_t* out, const std::string& text, const char* defaultText,
                        bool allowDefault);
bool ParseUIntMax(uintmax_t* out, const std::string& text, const char* defaultText);
bool ParseUInt64(uint64_t* out, const std::string& text, const char* defaultText);
bool ParseUInt32(uint32_t* out, const std::string& text, const char* defaultText);
bool ParseUInt16(uint16_t* out, const std::string& text, const char* defaultText);
// Two integers separated by non-digits ("1920x1080", "16:9", "10 x -5"); each must fit
// in 32 bits.
bool ParseNumXNumActual(int32_t* first, int32_t* second, const std::string& text,
                        const char* defaultText, bool allowDefault);
bool ParseNumXNum(int32_t* first, int32_t* second, const std::string& text,
                  const char* defaultText);
bool ParseNumXNum(int32_t& first, int32_t& second, const std::string& text,
                  const char* defaultText);
// As ParseNumXNum into numerator and denominator; failure clears the quotient to 0/0.
bool ParseQuotient(::zvmaf::Quotient& out, const std::string& text, const char* defaultText);

// ---------------------------------------------------------------------------------------
// Binary data as text.

// Parameters of PrintBinaryData: how bytes are written, grouped, broken into lines and cut.
class PrintBinaryParams {
 public:
  static constexpr uint32_t MAGIC = 0x5354524E;  // 'STRN'
  enum : uint32_t {
    FORMAT_HEXU = 0x48455855,  // "%02X"
    FORMAT_HEXL = 0x4845584C,  // "%02x"
    FORMAT_DECI = 0x44454349,  // "%u"
    FORMAT_PRN1 = 0x50524E31,  // " c" for printable bytes, " ." otherwise
  };
  enum : uint32_t {
    CONFIG_DEFAULT = 0,
    CONFIG_NGHL = 0x4E47484C,  // one unbroken run of lower-case digits
    CONFIG_NGHU = 0x4E474855,  // one unbroken run of upper-case digits
  };

  PrintBinaryParams() { ConstructorInit(CONFIG_DEFAULT); }
  explicit PrintBinaryParams(uint32_t configuration);
  PrintBinaryParams(const PrintBinaryParams&) = default;
  PrintBinaryParams& operator=(const PrintBinaryParams&) = default;
  virtual ~PrintBinaryParams();

  void ConstructorInit(uint32_t configuration);
  // The shared read-only object of a configuration code (the default one for others).
  static const PrintBinaryParams& GetConfig(uint32_t configuration);

  bool append_ = false;
  uint32_t format_ = FORMAT_HEXU;
  uint64_t maxGroups_ = 0;
  uint64_t groupSize_ = 4;
  uint64_t groupsPerLine_ = 23;
  std::string groupSeparator_ = " ";
  std::string lineSeparator_ = "\n";
  std::string extraText_;
  std::string ellipsis_ = "...";
  uint32_t magic_ = MAGIC;
};

void PrintBinaryData(std::string& dest, const char* data, size_t size,
                     const PrintBinaryParams& params);
void PrintBinaryData(std::string& dest, const unsigned char* data, size_t size,
                     const PrintBinaryParams& params);
void PrintBinaryData(std::string& dest, const void* data, size_t size,
                     const PrintBinaryParams& params);
void PrintBinaryData(std::string& dest, const std::string& data, const PrintBinaryParams& params);
void PrintBinaryData(std::string& dest, const char* data, const PrintBinaryParams& params);
std::string PrintBinaryData(const void* data, size_t size, const PrintBinaryParams& params);
std::string PrintBinaryData(const std::string& data, const PrintBinaryParams& params);
std::string PrintBinaryData(const char* data, const PrintBinaryParams& params);
void PrintBinaryData(std::ostream& os, const void* data, size_t size,
                     const PrintBinaryParams& params);
void PrintBinaryData(std::ostream& os, const std::string& data, const PrintBinaryParams& params);
void PrintBinaryData(std::ostream& os, const char* data, const PrintBinaryParams& params);

// Parameters of ToHexStringOrCopy: data matching `criteria_` is copied, anything else is
// written as hexadecimal.
class ToHexStringOrCopyDesc {
 public:
  static constexpr uint32_t MAGIC = 0x5354524E;  // 'STRN'
  explicit ToHexStringOrCopyDesc(uint32_t criteria);
  ToHexStringOrCopyDesc(const ToHexStringOrCopyDesc&) = default;
  ToHexStringOrCopyDesc& operator=(const ToHexStringOrCopyDesc&) = default;
  virtual ~ToHexStringOrCopyDesc();
  void ConstructorInit();

  bool copyIfMatch_ = true;
  uint32_t criteria_;
  std::string hexPrefix_ = "HexStr:";
  std::string hexSeparator_;
  std::string hexSuffix_;
  std::string copyPrefix_;
  std::string copySuffix_;
  bool upperCase_ = true;
  uint32_t magic_ = MAGIC;
};

// True when the data matched the criteria (copied or suppressed), false when written as hex.
bool ToHexStringOrCopy(std::string& dest, const void* data, size_t size,
                       const ToHexStringOrCopyDesc& desc);
bool ToHexStringOrCopy(std::string& dest, const std::string& data,
                       const ToHexStringOrCopyDesc& desc);
bool ToHexStringOrCopy(std::string& dest, const char* data, const ToHexStringOrCopyDesc& desc);
std::string ToHexStringOrCopy(const void* data, size_t size, const ToHexStringOrCopyDesc& desc);
std::string ToHexStringOrCopy(const std::string& data, const ToHexStringOrCopyDesc& desc);

void ToHexString(std::string& dest, const void* data, size_t size, bool upperCase);
void ToHexString(std::string& dest, const std::string& data, bool upperCase);
void ToHexString(std::string& dest, const char* data, bool upperCase);
std::string ToHexString(const void* data, size_t size, bool upperCase);
std::string ToHexString(const std::string& data, bool upperCase);

// Reads hexadecimal pairs, stepping over characters of `skip` between pairs. A malformed
// text clears the destination unless `keepPartial` keeps the bytes read before the fault.
void FromHexString(std::string& dest, const char* text, const char* skip, bool keepPartial);
void FromHexString(std::string& dest, const std::string& text, const char* skip,
                   bool keepPartial);
std::string FromHexString(const char* text, const char* skip, bool keepPartial);
std::string FromHexString(const std::string& text, const char* skip, bool keepPartial);

// ---------------------------------------------------------------------------------------
// String handles and the Copy family.

void MakeHandleWithEmptyString(StringHandle& dest);
void MakeHandleWithEmptyString(ConstStringHandle& dest);
StringHandle NewHandleWithEmptyString();
ConstStringHandle NewConstHandleWithEmptyString();

// Every operation takes each source kind, into either handle kind or as a new handle.
#define ZVMAF_STRING_HANDLE_SOURCES_(ret, name, ...)                  \
  ret name(__VA_ARGS__ const std::string& src);                       \
  ret name(__VA_ARGS__ const std::string* src);                       \
  ret name(__VA_ARGS__ const StringHandle& src);                      \
  ret name(__VA_ARGS__ const ConstStringHandle& src);                 \
  ret name(__VA_ARGS__ const char* src);                              \
  ret name(__VA_ARGS__ const char* src, size_t length);               \
  ret name(__VA_ARGS__ const unsigned char* src, size_t length);      \
  ret name(__VA_ARGS__ const void* src, size_t length);
#define ZVMAF_STRING_HANDLE_FAMILY_(makeName, newName, newConstName)            \
  ZVMAF_STRING_HANDLE_SOURCES_(void, makeName, StringHandle& dest,)             \
  ZVMAF_STRING_HANDLE_SOURCES_(void, makeName, ConstStringHandle& dest,)        \
  ZVMAF_STRING_HANDLE_SOURCES_(StringHandle, newName)                           \
  ZVMAF_STRING_HANDLE_SOURCES_(ConstStringHandle, newConstName)
// A copy of the source; null and empty sources give an empty text, never no text.
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandle, NewHandle, NewConstHandle)
// As MakeHandle, then trimmed at both ends.
ZVMAF_STRING_HANDLE_FAMILY_(MakeTrimmedHandle, NewTrimmedHandle, NewConstTrimmedHandle)
// As MakeHandle for a non-empty source; no text otherwise.
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandleIfNotEmpty, NewHandleIfNotEmpty, NewConstHandleIfNotEmpty)
// A non-empty trimmed copy, or no text.
ZVMAF_STRING_HANDLE_FAMILY_(SetTrimmed, NewTrimmedHandleIfNotEmpty, NewConstTrimmedHandleIfNotEmpty)
#undef ZVMAF_STRING_HANDLE_FAMILY_
#undef ZVMAF_STRING_HANDLE_SOURCES_

void Copy(std::string& dest, const std::string& src);
void Copy(std::string& dest, const char* src);
void Copy(std::string& dest, const char* src, size_t length);
void Copy(std::string& dest, const unsigned char* src, size_t length);
void Copy(std::string& dest, const void* src, size_t length);
void Copy(std::string& dest, const StringHandle& src);
void Copy(std::string& dest, const ConstStringHandle& src);
// A null destination is reported and ignored.
void Copy(std::string* dest, const std::string& src);
void Copy(std::string* dest, const char* src);
void Copy(std::string* dest, const char* src, size_t length);
void Copy(std::string* dest, const unsigned char* src, size_t length);
void Copy(std::string* dest, const void* src, size_t length);
void Copy(std::string* dest, const StringHandle& src);
void Copy(std::string* dest, const ConstStringHandle& src);
std::string Copy(const std::string& src);
std::string Copy(const char* src);
std::string Copy(const char* src, size_t length);
std::string Copy(const unsigned char* src, size_t length);
std::string Copy(const void* src, size_t length);
std::string Copy(const StringHandle& src);
std::string Copy(const ConstStringHandle& src);

void CopyEither(std::string& dest, bool condition, const std::string& first,
                const std::string& second);
void CopyEither(std::string& dest, bool condition, const char* first, const char* second);
// The returning std::string form stops at the first NUL of the chosen text.
std::string CopyEither(bool condition, const std::string& first, const std::string& second);
std::string CopyEither(bool condition, const char* first, const char* second);

void ToLowerCopy(std::string& dest, const std::string& src);
void ToLowerCopy(std::string& dest, const char* src);
std::string ToLowerCopy(const std::string& src);
std::string ToLowerCopy(const char* src);
void ToUpperCopy(std::string& dest, const std::string& src);
void ToUpperCopy(std::string& dest, const char* src);
std::string ToUpperCopy(const std::string& src);
std::string ToUpperCopy(const char* src);

void TrimCopy(std::string& dest, const std::string& src);
std::string TrimCopy(const std::string& src);
void TrimLeftCopy(std::string& dest, const std::string& src);
std::string TrimLeftCopy(const std::string& src);
void TrimRightCopy(std::string& dest, const std::string& src);
std::string TrimRightCopy(const std::string& src);
void TrimAndCollapseCopy(std::string& dest, const std::string& src);
std::string TrimAndCollapseCopy(const std::string& src);
void RemoveWhiteSpaceCopy(std::string& dest, const std::string& src);
std::string RemoveWhiteSpaceCopy(const std::string& src);

void Prepend(std::string& dest, const std::string& text);
void Prepend(std::string& dest, const char* text);
void Wrap(std::string& dest, const std::string& prefix, const std::string& suffix);
void Wrap(std::string& dest, const char* prefix, const char* suffix);

// ---------------------------------------------------------------------------------------
// Tokenizer.

// Splits at delimiters: `dropped` ones only separate, `kept` ones also become one-character
// tokens. With keepEmpty, adjacent delimiters yield empty tokens. Always true.
bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              const char* kept, bool keepEmpty);
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              const std::string& kept, bool keepEmpty);
// Words and punctuation: white space dropped, punctuation kept.
bool Tokenize(std::list<std::string>& out, const std::string& text, bool keepEmpty);
bool Tokenize(std::list<std::string>& out, const char* text, bool keepEmpty);
bool Tokenize(std::list<std::string>& out, const std::string& text, const char* dropped,
              bool keepEmpty);
bool Tokenize(std::list<std::string>& out, const std::string& text, const std::string& dropped,
              bool keepEmpty);
bool Tokenize(std::list<std::string>& out, const char* text, const char* dropped, bool keepEmpty);

}  // namespace String
}  // namespace zvmaf
