// zvmaf::URI::MaskSecrets: the one rule that blanks the secrets of a URL text (the SRT
// passphrase, keys, RIST secrets, a user password) wherever the text leaves a component. It
// stands alone (target zvmaf_uri_mask, on uriparser only) so that the UI masks its own lines
// with the same rule without taking in the engine's start-up or schemas.
#pragma once

#include <functional>
#include <string>

namespace zvmaf {
namespace URI {

// What MaskSecrets writes in place of a secret unless told otherwise.
inline constexpr char kDefaultSecretMarker[] = "*****";

// A copy of a URL text with its secret values replaced by `marker`: the password of the user
// information (everything between the first ":" after "://" and the last "@" that a host
// follows), and query, path-parameter or fragment values of passphrase, password, secret,
// token and key… items, each up to the next "&" whatever it holds. In the query of a transport
// with a secret (srt://, rist://, qvtp://; the scheme is the one before the text's first "://")
// only what the transport reads stands (zvmaf_uri_keys.h): its query, from the first "?" to the
// end of the text and split at "&" alone as the transport splits it, shows a key it reads with
// a value it reads that is no secret; a secret's, another tool's or a misspelt key with its
// value masked; and any other item (one that may hold a secret: "passphrase:SECRET", a secret
// pasted without its key, a value that took the settings after a "?" or ";") masked whole.
// Empty values stay empty. Works on any text, parseable or not.
std::string MaskSecrets(const std::string& text, const char* marker = kDefaultSecretMarker);
std::string MaskSecrets(const char* text, const char* marker = kDefaultSecretMarker);

// MaskSecrets for a line that holds URLs among other words: the same rule for every URL of the
// line, where a URL of a transport ends at a blank or a quote that follows a value it reads.
std::string MaskSecretsInLine(const std::string& line, const char* marker = kDefaultSecretMarker);

// The text that takes the place of one secret value, given its key ("" for the password of the
// user information) and the value as the text holds it (never empty, still percent-encoded).
using SecretReplacer = std::function<std::string(const std::string& key, const std::string& value)>;

// A copy of text with every value that MaskSecrets would blank replaced by what `replace`
// makes of it; the rest of the text is kept byte for byte. The UI stores its secrets this way.
std::string ReplaceSecrets(const std::string& text, const SecretReplacer& replace);

}  // namespace URI
}  // namespace zvmaf
