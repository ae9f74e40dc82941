/*
 * Copies the command line into strings, checking each argument in one forward pass over its bytes
 * that decodes no code points.
 */
#include "utils.h"

#include <cstdint>

std::vector<std::string> Utf8CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view argument(argv[i]);
    // emplace_back matters here: std::string converts from a string_view only explicitly.
    arguments.emplace_back(IsValidUtf8(argument) ? argument : std::string_view());
  }
  return arguments;
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* end = p + text.size();
  while (p < end) {
    const uint8_t lead = *p++;
    if (lead < 0x80) continue;
    int continuation;
    // The second byte's range also rules out overlong forms, surrogates (U+D800..U+DFFF) and
    // code points above U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms, so they fail below, as do stray continuation
    // bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must come before *p is read: a final E2 82 needs two bytes after the lead, has one, and
    // fails.
    if (end - p < continuation) return false;
    if (*p < low || *p > high) return false;
    for (int i = 0; i < continuation; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}
