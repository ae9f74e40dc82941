// Integer-to-text conversions of zvmaf::String used across the engine (CRC texts, the
// circular buffer's state dump, validation reports) and the joining of a list of texts into
// one numbered block. Every number is written in the classic "C" locale, whatever locale the
// hosting application has set.
#pragma once

#include <cstdint>
#include <ios>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace zvmaf {
namespace String {

namespace conversions_internal {

template <typename T>
inline void HexText(std::string& dest, T value, int width, char fill) {
  static_assert(std::is_integral_v<T>, "HexText takes an integer");
  std::ostringstream os;
  os.imbue(std::locale::classic());
  if (width > 0) {
    os.width(width);
    os.fill(fill);
  }
  // Through the unsigned type of the same width: a negative int32 prints its two's
  // complement, never a sign-extended 64-bit pattern.
  os << std::uppercase << std::hex
     << static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  dest = std::move(os).str();
}

template <typename T>
inline void DecimalText(std::string& dest, T value) {
  static_assert(std::is_integral_v<T>, "DecimalText takes an integer");
  std::ostringstream os;
  os.imbue(std::locale::classic());
  // Widened so that no one-byte type could ever be written as a character.
  if constexpr (std::is_signed_v<T>) {
    os << static_cast<int64_t>(value);
  } else {
    os << static_cast<uint64_t>(value);
  }
  dest = std::move(os).str();
}

inline const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }
inline const char* OrEmpty(const std::string& text) { return text.c_str(); }

}  // namespace conversions_internal

// Upper-case hexadecimal without prefix, at least `width` characters padded on the left with
// `fill`; a wider value is never cut.
inline void ToHexString(std::string& dest, int32_t value, int width, char fill) {
  conversions_internal::HexText(dest, value, width, fill);
}
inline void ToHexString(std::string& dest, uint32_t value, int width, char fill) {
  conversions_internal::HexText(dest, value, width, fill);
}
inline void ToHexString(std::string& dest, uint16_t value, int width, char fill) {
  conversions_internal::HexText(dest, value, width, fill);
}

inline std::string ToString(const std::string& value) { return value; }
inline void ToString(std::string& dest, const std::string& value) { dest = value; }

// The int32 form that returns its text lives in zvmaf_string_inline.h.
inline void ToString(std::string& dest, int32_t value) {
  conversions_internal::DecimalText(dest, value);
}
inline void ToString(std::string& dest, uint32_t value) {
  conversions_internal::DecimalText(dest, value);
}
inline std::string ToString(const uint32_t& value) {
  std::string text;
  ToString(text, value);
  return text;
}
inline void ToString(std::string& dest, int64_t value) {
  conversions_internal::DecimalText(dest, value);
}
inline std::string ToString(const int64_t& value) {
  std::string text;
  ToString(text, value);
  return text;
}
inline void ToString(std::string& dest, uint16_t value) {
  conversions_internal::DecimalText(dest, value);
}
inline void ToString(std::string& dest, uint64_t value) {
  conversions_internal::DecimalText(dest, value);
}

// Joins `list` (texts as std::string or C strings; a null C string counts as empty) into
// `dest`: per item `itemPrefix`, optionally `numberPrefix` + the item's number from 0
// right-aligned to the digit count of the list's size with `fill` + `numberSuffix`, the text
// and `itemSuffix`; `separator` goes between items, not after the last.
template <typename List>
inline void ListToString(std::string& dest, const List& list, const char* itemPrefix,
                         const char* separator, const char* itemSuffix, bool numbered,
                         const char* numberPrefix, const char* numberSuffix, char fill) {
  using conversions_internal::OrEmpty;
  std::string sizeText;
  conversions_internal::DecimalText(sizeText, static_cast<uint64_t>(list.size()));
  const int width = static_cast<int>(sizeText.size());

  std::string text;
  uint64_t number = 0;
  for (const auto& item : list) {
    if (number > 0) text += OrEmpty(separator);
    text += OrEmpty(itemPrefix);
    if (numbered) {
      std::ostringstream os;
      os.imbue(std::locale::classic());
      os.width(width);
      os.fill(fill);
      os << number;
      text += OrEmpty(numberPrefix);
      text += os.str();
      text += OrEmpty(numberSuffix);
    }
    text += OrEmpty(item);
    text += OrEmpty(itemSuffix);
    ++number;
  }
  dest = std::move(text);
}

}  // namespace String
}  // namespace zvmaf
