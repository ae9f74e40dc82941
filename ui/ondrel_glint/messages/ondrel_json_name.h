// The JSON name of a schema field name: every "_" removed and the letter after it in upper
// case (bitrate_bps: bitrateBps, __deprecated_realtime: DeprecatedRealtime). The message
// classes' generator and the merge both name fields by it.
#pragma once

#include <string>
#include <string_view>

namespace ondrel_glint {

inline std::string JsonName(std::string_view schemaName) {
  std::string out;
  bool upper = false;
  for (char c : schemaName) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace ondrel_glint
