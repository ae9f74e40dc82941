#include "zvmaf/common/zvmaf_utils.h"

#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

namespace {

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Converts pairs into `bytes` (room for length / 2). An invalid high digit counts as 0 and
// an invalid low digit adds nothing; the first faulty pair still yields its byte and ends
// the walk. Returns the number of bytes written and whether every pair was valid.
size_t ConvertPairs(unsigned char* bytes, const char* src, size_t length, bool* valid) {
  *valid = true;
  size_t written = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const int high = HexNibble(src[i]);
    const int low = HexNibble(src[i + 1]);
    bytes[written++] =
        static_cast<unsigned char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
    if (high < 0 || low < 0) {
      *valid = false;
      break;
    }
  }
  return written;
}

const char* const kFalseWords[] = {"false", "f", "no",      "n",        "off",
                                   "d",     "dis", "disable", "disabled", "0", nullptr};
const char* const kTrueWords[] = {"true", "t",  "yes",    "y",       "on",
                                  "e",    "en", "enable", "enabled", "1", nullptr};

bool InWords(const char* const* words, const char* text) {
  for (; *words != nullptr; ++words) {
    if (Ascii::CaseCompare(*words, text) == 0) return true;
  }
  return false;
}

}  // namespace

bool AsciiHexToBinaryDataActual(Array<unsigned char>& out, const char* src, size_t length) {
  if (src == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  // A fresh array is value-initialised, so whatever no valid pair writes reads as zero
  // instead of leftover heap contents.
  Array<unsigned char> bytes(length / 2);
  bool valid = length % 2 == 0;
  if (valid && length > 0) ConvertPairs(bytes.GetData(), src, length, &valid);
  Array<unsigned char>::Swap(out, bytes);
  return valid;
}
bool AsciiHexToBinaryData(Array<unsigned char>& out, const char* src, size_t length) {
  return AsciiHexToBinaryDataActual(out, src, length);
}
bool AsciiHexToBinaryData(Array<unsigned char>& out, const std::string& src) {
  return AsciiHexToBinaryDataActual(out, src.data(), src.size());
}
bool AsciiHexToBinaryData(Array<unsigned char>& out, const char* src) {
  if (src == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  return AsciiHexToBinaryDataActual(out, src, std::strlen(src));
}

bool AsciiHexToBinaryDataActual(std::string& out, const char* src, size_t length) {
  if (src == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  out.clear();
  if (length == 0) return true;
  if (length % 2 != 0) return false;
  std::string bytes(length / 2, '\0');
  bool valid = false;
  const size_t written =
      ConvertPairs(reinterpret_cast<unsigned char*>(bytes.data()), src, length, &valid);
  bytes.resize(written);
  out.swap(bytes);
  return valid;
}

bool AsciiHexToBinaryData(std::string& out, const char* src, size_t length) {
  return AsciiHexToBinaryDataActual(out, src, length);
}
bool AsciiHexToBinaryData(std::string& out, const std::string& src) {
  return AsciiHexToBinaryDataActual(out, src.data(), src.size());
}
bool AsciiHexToBinaryData(std::string& out, const char* src) {
  if (src == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  return AsciiHexToBinaryDataActual(out, src, std::strlen(src));
}

void ToBinaryString(std::string& out, const Array<unsigned char>& array) {
  out.clear();
  for (uint64_t i = 0; i < array.GetSize(); ++i) out.push_back(static_cast<char>(array.AtActual(i)));
}

bool ParseBoolWord(bool defaultValue, const char* text) {
  if (text == nullptr) return defaultValue;
  if (defaultValue) return !InWords(kFalseWords, text);
  return InWords(kTrueWords, text);
}

bool ParseBoolWord(bool defaultValue, const std::string& text) {
  return ParseBoolWord(defaultValue, text.c_str());
}

void IPv4AddressToString(std::string& out, uint32_t address) {
  out = std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
        "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}
std::string IPv4AddressToString(uint32_t address) {
  std::string out;
  IPv4AddressToString(out, address);
  return out;
}
void IPv4AddressAndPortToString(std::string& out, uint32_t address, uint16_t port) {
  IPv4AddressToString(out, address);
  out.append(":").append(std::to_string(port));
}
std::string IPv4AddressAndPortToString(uint32_t address, uint16_t port) {
  std::string out;
  IPv4AddressAndPortToString(out, address, port);
  return out;
}

int64_t BitsPerSecond(int64_t bytes, int64_t duration, int32_t numerator, int32_t denominator) {
  if (numerator <= 0 || denominator <= 0 || duration <= 0 || bytes < 0) return -1;
  return bytes * numerator * 8 / (duration * denominator);
}

int64_t BitsPerSecond(int64_t bytes, int64_t duration, const Quotient& rate) {
  return BitsPerSecond(bytes, duration, rate.GetNumerator(), rate.GetDenominator());
}

void* ReallocDiscard(void* pointer, size_t size) {
  if (pointer == nullptr || size <= 4) return std::realloc(pointer, size);
  // Shrinking first lets the allocator move the block without copying what we discard.
  void* small = std::realloc(pointer, 4);
  return std::realloc(small != nullptr ? small : pointer, size);
}

}  // namespace zvmaf
