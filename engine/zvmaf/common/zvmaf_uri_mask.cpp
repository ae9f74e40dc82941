#include "zvmaf/common/zvmaf_uri_mask.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace zvmaf {
namespace URI {

namespace {

constexpr char kMask[] = "*****";

// The key unescaped, trimmed and in lower case, as the items' keys are compared.
std::string NormalKey(const std::string& key) {
  std::vector<char> buffer(key.begin(), key.end());
  buffer.push_back('\0');
  const char* end = uriUnescapeInPlaceA(buffer.data());
  std::string out(buffer.data(), end != nullptr ? static_cast<size_t>(end - buffer.data()) : 0);
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  out.erase(out.begin(), std::find_if_not(out.begin(), out.end(), isSpace));
  out.erase(std::find_if_not(out.rbegin(), out.rend(), isSpace).base(), out.end());
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsSecretKey(const std::string& text) {
  const std::string key = NormalKey(text);
  return key == "passphrase" || key == "password" || key == "passwd" || key == "pass" || key == "pwd" ||
         key == "secret" || key.rfind("key", 0) == 0;
}

// Blanks the password of "scheme://user:password@host".
void MaskUserInfo(std::string& text) {
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return;
  const size_t start = scheme + 3;
  const size_t end = text.find_first_of("/?#", start);
  const size_t authorityEnd = end == std::string::npos ? text.size() : end;
  const size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < start) return;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return;
  text.replace(colon + 1, at - colon - 1, kMask);
}

// Blanks the value of every secret item after "?", "&" or ";".
void MaskItems(std::string& text) {
  size_t i = text.find_first_of("?;");
  while (i != std::string::npos && i < text.size()) {
    const size_t itemStart = i + 1;
    const size_t itemEnd = std::min(text.find_first_of("&;#?", itemStart), text.size());
    const size_t eq = text.find('=', itemStart);
    if (eq != std::string::npos && eq < itemEnd && IsSecretKey(text.substr(itemStart, eq - itemStart)) &&
        itemEnd > eq + 1) {
      text.replace(eq + 1, itemEnd - eq - 1, kMask);
      i = eq + 1 + sizeof(kMask) - 1;
    } else {
      i = itemEnd;
    }
    if (i >= text.size() || text[i] == '#') break;
  }
}

}  // namespace

std::string MaskSecrets(const std::string& text) {
  std::string out = text;
  MaskUserInfo(out);
  MaskItems(out);
  return out;
}
std::string MaskSecrets(const char* text) { return text != nullptr ? MaskSecrets(std::string(text)) : std::string(); }

}  // namespace URI
}  // namespace zvmaf
