// Small number-to-text helpers of zvmaf::String that callers expand in place: fixed-width
// upper-case hexadecimal (percent escapes, CRC and codec-tag texts) and the decimal text of
// an int32. Streams are imbued with the classic locale so the user's locale never leaks in.
#pragma once

#include <cstdint>
#include <ios>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace zvmaf {
namespace String {

// dest = value in upper-case hexadecimal, right-aligned and padded on the left with `fill`
// to `width` characters; a longer value is written whole.
template <typename T>
inline void AssignHexString(std::string& dest, const T& value, int width, char fill) {
  static_assert(std::is_integral_v<T>, "AssignHexString takes an integer");
  std::ostringstream os;
  os.imbue(std::locale::classic());
  if (width > 0) {
    os.width(width);
    os.fill(fill);
  }
  // Widen to an unsigned type: a char would otherwise be written as a character.
  using Unsigned = std::make_unsigned_t<T>;
  os << std::uppercase << std::hex << static_cast<uint64_t>(static_cast<Unsigned>(value));
  dest = std::move(os).str();
}

inline void AssignToString(std::string& dest, const int32_t& value) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  os << value;
  dest = std::move(os).str();
}

inline std::string ToString(const int32_t& value) {
  std::string text;
  AssignToString(text, value);
  return text;
}

}  // namespace String
}  // namespace zvmaf
