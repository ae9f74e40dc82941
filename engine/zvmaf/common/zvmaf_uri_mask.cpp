#include "zvmaf/common/zvmaf_uri_mask.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_uri_keys.h"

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
std::string TransportKeyText(std::string key) {
  std::replace(key.begin(), key.end(), '+', ' ');
  key = Unescaped(key);
  ToLower(key);
  return key;
}

// The SRT transport takes its passphrase from every key that begins with "pass".
bool IsSRTSecretKey(const std::string& key) {
  return IsSecretKey(key) || StartsWith(TransportKeyText(key), "pass");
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
  const std::string lower = TransportKeyText(key);
  const auto startsWith = [&lower](const char* prefix) { return StartsWith(lower, prefix); };
  if (std::any_of(std::begin(kSizeAndType), std::end(kSizeAndType), startsWith)) return false;
  return IsSecretKey(key) || std::any_of(std::begin(kSecretStarts), std::end(kSecretStarts), startsWith);
}

using SecretKeyTest = bool (*)(const std::string& key);

// Where a URL's items are: before the query (path parameters), in the query, in the fragment.
enum class Part { kParameters, kQuery, kFragment };

// How one scheme's items are read: which keys carry secrets in the query and the fragment,
// and whether the query is split at "&" alone, as the SRT and RIST transports split it, or
// also at ";" and "?".
struct SchemeRule {
  SecretKeyTest isSecret = IsSecretKey;
  bool transport = false;
};

// The scheme that comes right before the text's first "://", in lower case; empty when none.
std::string SchemeOf(const std::string& text) {
  const size_t separator = text.find("://");
  if (separator == std::string::npos) return std::string();
  size_t begin = separator;
  while (begin > 0) {
    const int c = static_cast<unsigned char>(text[begin - 1]);
    if (!Ascii::IsAlnum(c) && c != '+' && c != '-' && c != '.') break;
    --begin;
  }
  std::string scheme = text.substr(begin, separator - begin);
  ToLower(scheme);
  return scheme;
}

SchemeRule RuleOf(const std::string& text) {
  const std::string scheme = SchemeOf(text);
  if (scheme == "srt") return {IsSRTSecretKey, true};
  if (scheme == "rist") return {IsRISTSecretKey, true};
  return {};
}

// The separators that end an item in each part ("#" begins the fragment from the other two,
// "?" the query from the path parameters).
const char* SeparatorsOf(Part part, bool transport) {
  switch (part) {
    case Part::kParameters:
      return "&;?#";
    case Part::kQuery:
      return transport ? "&#" : "&;?#";
    case Part::kFragment:
      break;
  }
  return "&;?#";
}

// One secret value of a text: where it is and the key it was found under ("" for the password).
struct Secret {
  size_t begin;
  size_t end;
  std::string key;
};

// Walks the key=value items of `text` from its first "?", ";" or "#" to its end and notes the
// non-empty value of every secret item. A secret value runs to the next "&" whatever it holds,
// into the fragment too: a raw "#", "?" or ";" in a passphrase is still the passphrase. A
// fragment is no query, but a URL pasted with a misplaced "#" before its query carries the
// query's items there, so they are read by the scheme's rule as well.
void FindItemSecrets(const std::string& text, const SchemeRule& rule, std::vector<Secret>& secrets) {
  const size_t first = text.find_first_of("?;#");
  if (first == std::string::npos) return;
  Part part = text[first] == '#'   ? Part::kFragment
              : text[first] == '?' ? Part::kQuery
              : rule.transport     ? Part::kParameters
                                   : Part::kQuery;
  const auto follow = [&part](char separator) {
    if (separator == '#') part = Part::kFragment;
    if (separator == '?' && part == Part::kParameters) part = Part::kQuery;
  };
  size_t item = first + 1;
  while (item <= text.size()) {
    size_t end = text.find_first_of(SeparatorsOf(part, rule.transport), item);
    if (end == std::string::npos) end = text.size();
    const size_t eq = text.find('=', item);
    // Path parameters are read by the general rule: no transport takes a passphrase there.
    const SecretKeyTest isSecret = part == Part::kParameters ? IsSecretKey : rule.isSecret;
    if (eq < end && isSecret(text.substr(item, eq - item))) {
      end = std::min(text.find('&', eq + 1), text.size());
      if (end > eq + 1) secrets.push_back({eq + 1, end, text.substr(item, eq - item)});
      for (size_t i = eq + 1; i < end; ++i) follow(text[i]);
    }
    if (end < text.size()) follow(text[end]);
    item = end + 1;
  }
}

// What may stand in a host name or an IPv4 address, and inside the brackets of an IPv6
// address (a zone name included).
bool IsHostChar(int c) {
  return Ascii::IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}
bool IsAddressChar(int c) { return IsHostChar(c) || c == ':'; }

// What may follow a host and its port: the path, query or fragment, or the end of the URL
// inside a longer text (a blank, a quote, a bracket or a comma). Not "&", "=" or "@", which
// say that the "@" before belongs to a query value or to the user information.
bool EndsHost(int c) {
  return c == '/' || c == '?' || c == '#' || c == ';' || Ascii::IsSpace(c) || c == '"' || c == '\'' ||
         c == '<' || c == '>' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == ',' || c == '|' || c == '\\' || c == '`';
}

// Whether text from `at` on reads as a host (a name, an address or a bracketed IPv6 address,
// possibly empty) with an optional port, up to the end of the text or of the authority.
bool HostFollows(const std::string& text, size_t at) {
  size_t p = at;
  if (p < text.size() && text[p] == '[') {
    ++p;
    while (p < text.size() && IsAddressChar(static_cast<unsigned char>(text[p]))) ++p;
    if (p >= text.size() || text[p] != ']') return false;
    ++p;
  } else {
    while (p < text.size() && IsHostChar(static_cast<unsigned char>(text[p]))) ++p;
  }
  // A port that is no number still ends the host: the URL is bad, its password no less secret.
  if (p < text.size() && text[p] == ':') {
    ++p;
    while (p < text.size() && IsHostChar(static_cast<unsigned char>(text[p]))) ++p;
  }
  return p == text.size() || EndsHost(static_cast<unsigned char>(text[p]));
}

// Notes the password of "scheme://user:password@host". The user information ends at the last
// "@" that a host follows, whatever comes before it: a password may hold a raw "/", "?", "#"
// or "@". Where a path or query holds an "@" with what reads as a host after it, more than the
// password is taken; that errs on the side of hiding.
void FindPassword(const std::string& text, std::vector<Secret>& secrets) {
  const size_t scheme = text.find("://");
  if (scheme == std::string::npos) return;
  const size_t start = scheme + 3;
  for (size_t at = text.size(); at-- > start;) {
    if (text[at] != '@' || !HostFollows(text, at + 1)) continue;
    // User information without a colon holds no password.
    const size_t colon = text.find(':', start);
    if (colon != std::string::npos && colon + 1 < at) secrets.push_back({colon + 1, at, std::string()});
    return;
  }
}

// ---- the query of a transport with a secret ------------------------------------------------

// Characters that end a URL inside a line of text: a URL escapes them.
bool EndsUrlInLine(int c) { return Ascii::IsSpace(c) || c == '\'' || c == '"' || c == '<' || c == '>' || c == '`'; }

// One "&"-item of a transport's query as it may be printed: a key the transport reads with a
// value it reads and that is no secret, whole; a secret's key with its value masked; another
// tool's key or a slip of one of ours with its value masked; anything else (a key that may
// hold the secret it was meant to carry, an item without "=" that is no key of ours) masked
// whole. Empty values stay empty.
std::string MaskItem(const std::string& item, KeyScheme scheme, const std::string& mask) {
  if (item.empty()) return item;
  const size_t eq = item.find('=');
  const std::string rawKey = item.substr(0, eq);
  const std::string key = Unescaped(rawKey);
  const KeyVerdict verdict = JudgeKey(scheme, key);
  if (eq == std::string::npos) return verdict == KeyVerdict::kRead ? item : mask;
  const std::string rawValue = item.substr(eq + 1);
  const std::string keyWithMaskedValue = rawKey + "=" + (rawValue.empty() ? std::string() : mask);
  switch (verdict) {
    case KeyVerdict::kRead: {
      const URI::TransportKey& entry = *FindTransportKey(scheme, key);
      const std::string value = Unescaped(rawValue);
      if (entry.form != ValueForm::kSecret && !RunsSettingsTogether(value) && ValueShown(entry.form, value)) return item;
      return keyWithMaskedValue;
    }
    case KeyVerdict::kForeign: return keyWithMaskedValue;
    case KeyVerdict::kNearMiss: break;
  }
  return ShownKey(scheme, key, "") == key && !key.empty() ? keyWithMaskedValue : mask;
}

std::string MaskQueries(const std::string& text, const std::string& mask, bool inLine);

// The query of the transport URL whose "?" is at `question`, from there to the end of the text
// (a URL given alone) or of the URL (a line, where the rest is read again for further URLs).
std::string MaskQueryFrom(const std::string& text, size_t question, KeyScheme scheme, const std::string& mask,
                          bool inLine) {
  std::string out = text.substr(0, question + 1);
  size_t at = question + 1;
  while (true) {
    const size_t amp = text.find('&', at);
    const size_t end = amp == std::string::npos ? text.size() : amp;
    if (inLine) {
      size_t cut = at;
      while (cut < end && !EndsUrlInLine(static_cast<unsigned char>(text[cut]))) ++cut;
      if (cut < end) {
        const std::string readable = text.substr(at, cut - at);
        // A value the transport reads ends the URL at the blank or quote after it; any other
        // item may have taken the rest with it, and is masked to its end.
        if (MaskItem(readable, scheme, mask) == readable) {
          return out + readable + MaskQueries(text.substr(cut), mask, true);
        }
      }
    }
    out += MaskItem(text.substr(at, end - at), scheme, mask);
    if (amp == std::string::npos) return out;
    out += '&';
    at = amp + 1;
  }
}

// Every query of a transport with a secret in text: of its first URL where the text is a URL,
// of every URL in it where it is a line.
std::string MaskQueries(const std::string& text, const std::string& mask, bool inLine) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 3)) {
    size_t begin = at;
    while (begin > 0) {
      const int c = static_cast<unsigned char>(text[begin - 1]);
      if (!Ascii::IsAlnum(c) && c != '+' && c != '-' && c != '.') break;
      --begin;
    }
    const KeyScheme scheme = KeySchemeOf(text.substr(begin, at - begin));
    if (scheme != KeyScheme::kNone) {
      size_t question = at + 3;
      while (question < text.size() && text[question] != '?' &&
             !(inLine && EndsUrlInLine(static_cast<unsigned char>(text[question])))) {
        ++question;
      }
      if (question < text.size() && text[question] == '?') {
        return MaskQueryFrom(text, question, scheme, mask, inLine);
      }
    }
    if (!inLine) break;
  }
  return text;
}

}  // namespace

std::string ReplaceSecrets(const std::string& text, const SecretReplacer& replace) {
  // The password and the items are looked for in the whole text, each as if the other were
  // not there, and whatever either takes is replaced: a "?" or "#" in a password cannot hide
  // a query secret, nor a query value holding an "@" the end of a passphrase.
  std::vector<Secret> secrets;
  FindPassword(text, secrets);
  FindItemSecrets(text, RuleOf(text), secrets);
  std::sort(secrets.begin(), secrets.end(),
            [](const Secret& a, const Secret& b) { return a.begin < b.begin; });
  std::string out;
  size_t done = 0;
  for (size_t i = 0; i < secrets.size();) {
    const Secret& first = secrets[i];
    size_t end = first.end;
    for (++i; i < secrets.size() && secrets[i].begin <= end; ++i) end = std::max(end, secrets[i].end);
    out.append(text, done, first.begin - done);
    out += replace(first.key, text.substr(first.begin, end - first.begin));
    done = end;
  }
  out.append(text, done, std::string::npos);
  return out;
}

std::string MaskSecrets(const std::string& text, const char* marker) {
  const std::string mask = marker != nullptr ? marker : kDefaultSecretMarker;
  const std::string secretsMasked =
      ReplaceSecrets(text, [&mask](const std::string&, const std::string&) { return mask; });
  return MaskQueries(secretsMasked, mask, false);
}
std::string MaskSecrets(const char* text, const char* marker) {
  return text != nullptr ? MaskSecrets(std::string(text), marker) : std::string();
}

std::string MaskSecretsInLine(const std::string& line, const char* marker) {
  const std::string mask = marker != nullptr ? marker : kDefaultSecretMarker;
  const std::string secretsMasked =
      ReplaceSecrets(line, [&mask](const std::string&, const std::string&) { return mask; });
  return MaskQueries(secretsMasked, mask, true);
}

}  // namespace URI
}  // namespace zvmaf
