// URLs of the shapes the masking rule knows, built around a marker secret: the password of
// the user information, or the value of a secret key among the path parameters, in the query
// or in the fragment, in any scheme's case, next to other items, IPv6 hosts, ports and paths.
// The secret alternates the marker letters Q and Z, which nothing else in a built URL holds,
// with whatever bytes the fuzzer chooses (all but "&" in an item value, which ends it), so no
// piece of it longer than one byte can survive MaskSecrets unseen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_uri_mask.h"

namespace {

const char* const kSchemes[] = {"srt",  "SRT",  "rist", "Rist", "qvtp",
                                "rtsp", "http", "udp",  "rtmp", "x-y.z+1"};
// Keys every scheme counts as secret, and those only srt:// or rist:// adds.
const char* const kSecretKeys[] = {"passphrase", "Password", "passwd", "pass",   "pwd",          "secret",
                                   "token",      "key",      "keyid",  "KEYHEX", "%70assphrase", " pass "};
const char* const kSrtKeys[] = {"passphrasehexstr", "pass+phrase", "passwordx", "PASSx"};
const char* const kRistKeys[] = {"pw", "sec", "enc", "secretkey", "pwd2", "encryption"};
const char* const kOtherKeys[] = {"mode",  "latency",  "pkt_size",    "buffer",
                                  "cname", "aes-type", "secret-bits", "x"};
const char* const kHosts[] = {"127.0.0.1", "h", "cam.local", "[::1]", "[fe80::1%eth0]", "", "0.0.0.0"};

// Plain text of up to `length` bytes from `alphabet`.
std::string Plain(FuzzedDataProvider& in, const char* alphabet, size_t length) {
  const std::string letters(alphabet);
  std::string out;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, length);
  for (size_t i = 0; i < n; ++i) out += letters[in.ConsumeIntegralInRange<size_t>(0, letters.size() - 1)];
  return out;
}

template <size_t N>
std::string Pick(FuzzedDataProvider& in, const char* const (&list)[N]) {
  return list[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// No marker letter, but the characters that take URLs apart.
constexpr char kValueChars[] = "abcdefghijkmnoprstuvwxy0123456789-._~%+:/@;=";
constexpr char kPathChars[] = "abcdefghijkmnoprstuvwxy0123456789-._~%/:@";

std::string OtherItems(FuzzedDataProvider& in, char separator) {
  std::string out;
  const int n = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < n; ++i) out += Pick(in, kOtherKeys) + "=" + Plain(in, kValueChars, 8) + separator;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string scheme = Pick(in, kSchemes);
  const std::string lower = [&] {
    std::string s = scheme;
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  }();
  const int where = in.ConsumeIntegralInRange<int>(0, 3);  // password, parameter, query, fragment
  const bool inItem = where != 0;

  std::string secret = "Q";
  const size_t pieces = in.ConsumeIntegralInRange<size_t>(0, 12);
  for (size_t i = 0; i < pieces; ++i) {
    char c = static_cast<char>(in.ConsumeIntegral<uint8_t>());
    if (inItem && c == '&') c = '#';
    secret += c;
    secret += i % 2 == 0 ? 'Z' : 'Q';
  }

  std::string key = Pick(in, kSecretKeys);
  if (where >= 2 && in.ConsumeBool()) {
    if (lower == "srt") key = Pick(in, kSrtKeys);
    if (lower == "rist") key = Pick(in, kRistKeys);
  }

  std::string url = Plain(in, " '\"(", 2) + scheme + "://";
  if (where == 0) {
    url += Plain(in, "abcdefghijkmnoprstuvwxy0123456789-._~%@/?#", 8) + ":" + secret + "@";
  } else if (in.ConsumeBool()) {
    url += Plain(in, "abcdefghijkmnop", 6) + "@";
  }
  url += Pick(in, kHosts);
  if (in.ConsumeBool()) url += ":" + std::to_string(in.ConsumeIntegralInRange<int>(0, 70000));
  url += "/" + Plain(in, kPathChars, 10);
  if (where == 1) url += ";" + OtherItems(in, ';') + key + "=" + secret;
  if (where <= 2 || in.ConsumeBool()) url += "?" + OtherItems(in, '&');
  if (where == 2) url += key + "=" + secret + (in.ConsumeBool() ? "&" + OtherItems(in, '&') : std::string());
  if (where == 3) url += "#" + OtherItems(in, '&') + key + "=" + secret;
  url += Plain(in, " '\")", 2);

  const std::string masked = zvmaf::URI::MaskSecrets(url);
  if (masked.find_first_of("QZ") != std::string::npos) __builtin_trap();
  return 0;
}
