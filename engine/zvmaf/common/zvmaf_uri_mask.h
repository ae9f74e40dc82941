// zvmaf::URI::MaskSecrets: the one rule that blanks the secrets of a URL text (the SRT
// passphrase, keys, RIST secrets, a user password) wherever the text leaves a component. It
// stands alone (target zvmaf_uri_mask, on uriparser only) so that the UI masks its own lines
// with the same rule without taking in the engine's start-up or schemas.
#pragma once

#include <string>

namespace zvmaf {
namespace URI {

// What MaskSecrets writes in place of a secret unless told otherwise.
inline constexpr char kDefaultSecretMarker[] = "*****";

// A copy of a URL text with its secret values replaced by `marker`: the password of the user
// information, and query, path-parameter or fragment values of passphrase, password, secret
// and key… items. In srt:// and rist:// URLs it also covers every query key from which that
// transport takes its passphrase (srt: keys beginning "pass"; rist: keys beginning "pass",
// "pw", "sec" or "enc" that do not name the key size or type), reading the query as the
// transport does. Empty values stay empty. Works on any text, parseable or not.
std::string MaskSecrets(const std::string& text, const char* marker = kDefaultSecretMarker);
std::string MaskSecrets(const char* text, const char* marker = kDefaultSecretMarker);

}  // namespace URI
}  // namespace zvmaf
