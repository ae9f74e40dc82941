// Bytes as hexadecimal text, for test messages and for comparing with what outside tools print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvmaf_test {

struct HexStyle {
  bool upperCase = false;
  std::string separator;  // between two bytes
  std::string empty;      // what no bytes give
};

inline std::string Hex(const void* data, size_t size, const HexStyle& style = {}) {
  if (size == 0) return style.empty;
  const char* digits = style.upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  text.reserve(size * (2 + style.separator.size()));
  for (size_t i = 0; i < size; ++i) {
    if (i != 0) text += style.separator;
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

inline std::string Hex(const std::string& bytes, const HexStyle& style = {}) {
  return Hex(bytes.data(), bytes.size(), style);
}

inline std::string Hex(const std::vector<uint8_t>& bytes, const HexStyle& style = {}) {
  return Hex(bytes.data(), bytes.size(), style);
}

// The bytes of hexadecimal text, two digits each (as outside tools print them); an odd last
// digit is passed over.
inline std::vector<uint8_t> HexBytes(const std::string& hex) {
  auto value = [](char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return 0;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(value(hex[i]) << 4 | value(hex[i + 1])));
  return bytes;
}

}  // namespace zvmaf_test
