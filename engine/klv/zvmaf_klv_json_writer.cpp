/*
 * Serialises a rapidjson value to compact text, with doubles formatted by the code here.
 * WriteKLVText lets the value walk itself through KLVTextWriter, whose Double method calls
 * FormatShortestDouble for each double; other types take rapidjson's own path.
 * FormatShortestDouble gets its digits from std::to_chars and then only lays them out, as a plain
 * decimal or with an exponent. A number that JSON cannot hold produces zero characters, which the
 * writer turns into a false result that ends the walk.
 */
#include "klv/zvmaf_klv_json_writer.h"

#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zvmaf {
namespace klv {

namespace {

// Writes no plus sign and no leading zeros: 33 gives "33" and -7 gives "-7". Three digits are
// enough, as the exponent of a double does not go beyond them.
char* WriteExponent(int k, char* out) {
  if (k < 0) {
    *out++ = '-';
    k = -k;
  }
  if (k >= 100) *out++ = static_cast<char>('0' + k / 100);
  // Tested on the whole k, so the zero in the middle of 105 is still written.
  if (k >= 10) *out++ = static_cast<char>('0' + (k / 10) % 10);
  *out++ = static_cast<char>('0' + k % 10);
  return out;
}

}  // namespace

// The result is not zero-terminated; the caller must use the returned count. The longest layout is
// a sign, "0.", five zeros and 17 digits, 25 characters in all, which fits the 32 bytes asked of
// the caller.
size_t FormatShortestDouble(double d, char* buffer) {
  if (!std::isfinite(d)) return 0;
  char* out = buffer;
  // signbit also detects negative zero, which a comparison with 0 would miss; it is written as
  // "-0.0" and so reads back with its sign.
  if (std::signbit(d)) {
    *out++ = '-';
    d = -d;
  }
  if (d == 0) {
    std::memcpy(out, "0.0", 3);
    return static_cast<size_t>(out + 3 - buffer);
  }
  // Shortest round-trip digits in scientific form: "1.5997436484321355e+02".
  char scientific[40];
  // Without a precision argument to_chars yields the shortest digits that read back as the same
  // double, independent of the locale. It adds no terminator, and the digit loop and atoi below
  // rely on the one set next.
  const auto result =
      std::to_chars(scientific, scientific + sizeof(scientific), d, std::chars_format::scientific);
  *result.ptr = '\0';
  char digits[24];
  int length = 0;
  const char* p = scientific;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  // Reads the part after the 'e' with its sign, so "+02" gives 2.
  const int exponent = std::atoi(p + 1);
  // For 150 the scientific text is 1.5e+02: digits "15", length 2, exponent 2, so k is 1 and kk is
  // 3. That takes the first layout below, which pads one zero and gives "150.0".
  const int k = exponent - (length - 1);  // value = digits x 10^k
  const int kk = length + k;              // 10^(kk-1) <= value < 10^kk

  // kk counts the digits before the decimal point. Whole numbers up to 21 such digits are written
  // out; 1e21 has kk = 22 and falls through to "1e21". The ".0" keeps the number recognisable as a
  // double when it is read back.
  if (0 <= k && kk <= 21) {  // 1234e7 -> 12340000000.0
    std::memcpy(out, digits, static_cast<size_t>(length));
    std::memset(out + length, '0', static_cast<size_t>(kk - length));
    out += kk;
    std::memcpy(out, ".0", 2);
    out += 2;
  } else if (0 < kk && kk <= 21) {  // 1234e-2 -> 12.34
    std::memcpy(out, digits, static_cast<size_t>(kk));
    out += kk;
    *out++ = '.';
    std::memcpy(out, digits + kk, static_cast<size_t>(length - kk));
    out += length - kk;
  } else if (-6 < kk && kk <= 0) {  // 1234e-6 -> 0.001234
    // 1e-6 has kk = -5 and becomes "0.000001", with five zeros after the point; 1e-7 has kk = -6,
    // just outside the range, and is written as "1e-7".
    std::memcpy(out, "0.", 2);
    out += 2;
    std::memset(out, '0', static_cast<size_t>(-kk));
    out += -kk;
    std::memcpy(out, digits, static_cast<size_t>(length));
    out += length;
  } else if (length == 1) {  // 1e30
    *out++ = digits[0];
    *out++ = 'e';
    out = WriteExponent(kk - 1, out);
  } else {  // 1234e30 -> 1.234e33
    *out++ = digits[0];
    *out++ = '.';
    std::memcpy(out, digits + 1, static_cast<size_t>(length - 1));
    out += length - 1;
    *out++ = 'e';
    // The point now stands behind the first digit, so the exponent is one less than kk, the number
    // of digits before the point.
    out = WriteExponent(kk - 1, out);
  }
  return static_cast<size_t>(out - buffer);
}

// Replaces the previous contents of `text` even on failure, so the caller must look at the result
// before using it.
bool WriteKLVText(const rapidjson::Value& value, std::string& text) {
  rapidjson::StringBuffer buffer;
  KLVTextWriter<rapidjson::StringBuffer> writer(buffer);
  // Accept is a template on the handler type, so it calls KLVTextWriter's own Double although that
  // method is not virtual. The writer must therefore be passed under its own type; through a
  // reference to the base class, rapidjson's number formatting would be used. Integers do not
  // reach Double.
  const bool complete = value.Accept(writer);
  text.assign(buffer.GetString(), buffer.GetSize());
  return complete;
}

}  // namespace klv
}  // namespace zvmaf
