// zvmaf::IPAddress: whether a text is a numeric IPv4 or IPv6 address, and the one form an IPv6
// text is kept and printed in, through the engine's own address conversions
// (zvmaf_compat_inet). The URI parser keeps its hosts in that form; the host resolver
// (zvmaf/io/zvmaf_resolver.h) answers with it.
#pragma once

#include <string>

namespace zvmaf {
namespace IPAddress {

// False for a null or empty text.
bool IsIPv4(const char* text);
bool IsIPv6(const char* text);
// The compressed lower-case form ("::ffff:a.b.c.d" for an IPv4-mapped address), or the empty
// text when the text is no IPv6 address.
std::string NormalizeIPv6(const std::string& text);

}  // namespace IPAddress
}  // namespace zvmaf
