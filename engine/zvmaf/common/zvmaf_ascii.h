#pragma once

// Character classes and case of single bytes, always as the "C" locale has them.
//
// The C library's <cctype> functions follow the process's locale, and the UI sets the
// user's one at start-up: under a Turkish locale toupper('i') is 'i', under a Latin-1
// locale 0xE9 is printable and has an upper case. Engine texts (URL schemes, keys, names,
// dumps) must not change with that, so the engine classifies bytes here instead.
// Bytes from 0x80 up belong to no class and have no case.

#include <cstddef>

namespace zvmaf {
namespace Ascii {

constexpr bool IsDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(int c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
constexpr bool IsXDigit(int c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Blank, tab, new line, vertical tab, form feed, carriage return.
constexpr bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool IsPrint(int c) { return c >= 0x20 && c < 0x7F; }
constexpr bool IsGraph(int c) { return c > 0x20 && c < 0x7F; }
constexpr bool IsPunct(int c) { return IsGraph(c) && !IsAlnum(c); }
constexpr int ToLower(int c) { return IsUpper(c) ? c + ('a' - 'A') : c; }
constexpr int ToUpper(int c) { return IsLower(c) ? c - ('a' - 'A') : c; }

// strcasecmp and strncasecmp with the "C" locale's case: the difference of the first
// bytes (taken as unsigned and lowered) that differ, 0 when the texts match.
inline int CaseCompare(const char* a, const char* b, size_t n = static_cast<size_t>(-1)) {
  for (size_t i = 0; i < n; ++i) {
    const int x = ToLower(static_cast<unsigned char>(a[i]));
    const int y = ToLower(static_cast<unsigned char>(b[i]));
    if (x != y || x == 0) return x - y;
  }
  return 0;
}

}  // namespace Ascii
}  // namespace zvmaf
