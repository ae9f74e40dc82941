#include "zvmaf/common/zvmaf_uri_mask.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "zvmaf/common/zvmaf_ascii.h"

namespace zvmaf {
namespace URI {

namespace {

// The text helpers of the foundation, kept here on the C library alone so that this unit
// links without the foundation (the same byte rules: percent escapes by uriparser up to a NUL,
// blanks and letters by <cctype>).
std::string Unescaped(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const char* end = uriUnescapeInPlaceA(buffer.data());
  return std::string(buffer.data(), end != nullptr ? static_cast<size_t>(end - buffer.data()) : 0);
}

void ToLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(Ascii::ToLower(static_cast<unsigned char>(c)));
}

void Trim(std::string& text) {
  auto isSpace = [](char c) { return Ascii::IsSpace(static_cast<unsigned char>(c)); };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool CaseStartsWith(const std::string& text, const char* prefix) {
  std::string lower = text.substr(0, std::char_traits<char>::length(prefix));
  ToLower(lower);
  std::string lowerPrefix = prefix;
  ToLower(lowerPrefix);
  return lower == lowerPrefix;
}

// Keys under which a secret travels in any URL: the usual password words, an access token
// and the qvtp key items.
bool IsSecretKey(const std::string& text) {
  std::string key = Unescaped(text);
  Trim(key);
  ToLower(key);
  return key == "passphrase" || key == "password" || key == "passwd" || key == "pass" ||
         key == "pwd" || key == "secret" || key == "token" || StartsWith(key, "key");
}

// A query key as the SRT and RIST transports read it: "+" is a blank, percent escapes are
// decoded, letters are compared in lower case.
std::string TransportKey(std::string key) {
  std::replace(key.begin(), key.end(), '+', ' ');
  key = Unescaped(key);
  ToLower(key);
  return key;
}

// The SRT transport takes its passphrase from every key that begins with "pass".
bool IsSRTSecretKey(const std::string& key) {
  return IsSecretKey(key) || StartsWith(TransportKey(key), "pass");
}

// The RIST transport takes its passphrase from keys beginning "pass", "pw", "sec" or "enc",
// except those that name the key size or type. Those, and the size keys beginning "key",
// never carry a secret there, so a canonical rist:// text keeps its key length readable.
bool IsRISTSecretKey(const std::string& key) {
  static const char* const kSecretStarts[] = {"pass", "pw", "sec", "enc"};
  static const char* const kSizeAndType[] = {
      "encrypt-b", "encryptb", "enc-b",   "encb",   "encrypt-l", "encryptl",
      "encryption-t", "encryptiont", "enc-l", "encl", "secret-b", "secretb",
      "sec-b",     "secb",     "secret-l", "secretl", "sec-l",   "secl",
      "key-b",     "keyb",     "key-l",    "keyl"};
  const std::string lower = TransportKey(key);
  const auto startsWith = [&lower](const char* prefix) { return StartsWith(lower, prefix); };
  if (std::any_of(std::begin(kSizeAndType), std::end(kSizeAndType), startsWith)) return false;
  return IsSecretKey(key) || std::any_of(std::begin(kSecretStarts), std::end(kSecretStarts), startsWith);
}

using SecretKeyTest = bool (*)(const std::string& key);

// Replaces the non-empty value of every item in text[begin, end) whose key passes
// `isSecret`; an item ends at any of `separators`, its key at its first "=". Returns where
// the range ends after the replacements.
size_t MaskItemsIn(std::string& text, size_t begin, size_t end, const char* separators,
                   SecretKeyTest isSecret, const std::string& marker) {
  size_t itemStart = begin;
  while (itemStart <= end) {
    const size_t itemEnd = std::min(text.find_first_of(separators, itemStart), end);
    const size_t eq = text.find('=', itemStart);
    size_t next = itemEnd;
    if (eq < itemEnd && itemEnd > eq + 1 && isSecret(text.substr(itemStart, eq - itemStart))) {
      text.replace(eq + 1, itemEnd - eq - 1, marker);
      next = eq + 1 + marker.size();
      end = end + next - itemEnd;
    }
    itemStart = next + 1;
  }
  return end;
}

// Blanks the password of "scheme://user:password@host".
void MaskUserInfo(std::string& text, const std::string& marker) {
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return;
  const size_t start = scheme + 3;
  const size_t end = text.find_first_of("/?#", start);
  const size_t authorityEnd = end == std::string::npos ? text.size() : end;
  const size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::string::npos || at < start) return;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos || colon > at) return;
  text.replace(colon + 1, at - colon - 1, marker);
}

// Any scheme: the items after the first "?" or ";" up to the fragment, ended by "&", ";" or
// "?", so path parameters and sloppy queries are covered too.
void MaskItems(std::string& text, const std::string& marker) {
  const size_t start = text.find_first_of("?;");
  if (start == std::string::npos) return;
  MaskItemsIn(text, start + 1, std::min(text.find('#', start), text.size()), "&;?", IsSecretKey,
              marker);
}

// srt:// and rist://: the query is what the transport parses, the text between the first "?"
// and the fragment split at "&" alone, so a value holding ";" or "?" is masked whole. Path
// parameters before the query are masked as for any scheme.
void MaskTransportItems(std::string& text, SecretKeyTest isSecret, const std::string& marker) {
  const size_t hash = std::min(text.find('#'), text.size());
  const size_t query = text.find('?');
  const size_t pathEnd = std::min(query, hash);
  if (query < hash) MaskItemsIn(text, query + 1, hash, "&", isSecret, marker);
  const size_t parameters = text.find(';');
  if (parameters < pathEnd) MaskItemsIn(text, parameters + 1, pathEnd, "&;", IsSecretKey, marker);
}

// The fragment: nothing parses it, but a URL pasted with a misplaced "#" before its query
// carries the query's items there, so its key=value items are masked by the scheme's rule,
// ended by "&", ";", "?" or another "#".
void MaskFragmentItems(std::string& text, SecretKeyTest isSecret, const std::string& marker) {
  const size_t hash = text.find('#');
  if (hash == std::string::npos) return;
  MaskItemsIn(text, hash + 1, text.size(), "&;?#", isSecret, marker);
}

bool HasScheme(const std::string& text, const char* scheme) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  return first != std::string::npos && CaseStartsWith(text.substr(first), scheme);
}

}  // namespace

std::string MaskSecrets(const std::string& text, const char* marker) {
  const std::string mask = marker != nullptr ? marker : kDefaultSecretMarker;
  std::string out = text;
  MaskUserInfo(out, mask);
  SecretKeyTest isSecret = IsSecretKey;
  if (HasScheme(out, "srt://")) {
    isSecret = IsSRTSecretKey;
    MaskTransportItems(out, isSecret, mask);
  } else if (HasScheme(out, "rist://")) {
    isSecret = IsRISTSecretKey;
    MaskTransportItems(out, isSecret, mask);
  } else {
    MaskItems(out, mask);
  }
  MaskFragmentItems(out, isSecret, mask);
  return out;
}
std::string MaskSecrets(const char* text, const char* marker) {
  return text != nullptr ? MaskSecrets(std::string(text), marker) : std::string();
}

}  // namespace URI
}  // namespace zvmaf
