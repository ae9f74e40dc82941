// Letter-case helpers of the media component for schema names, URL schemes and file
// extensions. They fold ASCII letters only, so the answer never depends on the locale the
// host program set (a Turkish locale would otherwise turn "i" into a letter no enum name has).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zvmaf {
namespace media {
namespace ascii {

constexpr char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline void ToUpper(std::string& text) {
  for (char& c : text) c = ToUpper(c);
}
inline void ToLower(std::string& text) {
  for (char& c : text) c = ToLower(c);
}

inline bool CaseIsEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}
inline bool CaseStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CaseIsEqual(text.substr(0, prefix.size()), prefix);
}
inline bool CaseEndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         CaseIsEqual(text.substr(text.size() - suffix.size()), suffix);
}

// The C library's isprint in the "C" locale.
constexpr bool IsPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace ascii
}  // namespace media
}  // namespace zvmaf
