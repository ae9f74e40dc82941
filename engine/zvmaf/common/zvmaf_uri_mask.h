// zvmaf::URI::MaskSecrets: the one rule that blanks the secrets of a URL text (the SRT
// passphrase, keys, RIST secrets, a user password) wherever the text leaves a component. It
// stands alone (target zvmaf_uri_mask) so that the UI masks its own lines with the same rule
// without taking in the engine's start-up or schemas.
#pragma once

#include <string>

namespace zvmaf {
namespace URI {

// A copy of a URL text with its secret values blanked: the password of the user
// information, and query or path-parameter values of passphrase, password, secret and key…
// items. Works on any text, parseable or not.
std::string MaskSecrets(const std::string& text);
std::string MaskSecrets(const char* text);

}  // namespace URI
}  // namespace zvmaf
