// zvmaf::String, tri-states, word pairs and the value parsers of configuration texts.
#include "zvmaf/common/zvmaf_string.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include <boost/regex.hpp>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_regex.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace String {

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
    if (Ascii::CaseCompare(*table, text) == 0) return true;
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

// Matches one pattern (compiled once), capturing group `groups` texts. A rejected pattern is
// reported under the caller's name; matching errors (too complex an input) count as no match.
bool MatchWhole(const char* function, const char* pattern, const std::string& text,
                std::string* first, std::string* second) {
  const boost::regex* re = nullptr;
  try {
    re = &Regex::Compiled(pattern);
  } catch (const boost::regex_error& e) {
    std::fprintf(stderr, "ERROR:%s:%d:%s(): Invalid Regular Expression:\n    '%s'\n", __FILE__,
                 __LINE__, function, e.what());
    std::fflush(stderr);
    return false;
  }
  boost::smatch m;
  try {
    if (!boost::regex_match(text, m, *re)) return false;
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

}  // namespace String
}  // namespace zvmaf
