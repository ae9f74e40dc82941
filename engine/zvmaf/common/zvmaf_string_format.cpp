// zvmaf::String, printf-style formatting into std::string and the report prefixes.
#include "zvmaf/common/zvmaf_string.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <locale>
#include <memory>
#include <sstream>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace String {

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
        if (Ascii::IsPrint(c)) {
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

}  // namespace String
}  // namespace zvmaf
