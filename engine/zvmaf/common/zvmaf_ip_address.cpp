/*
 * Recognises and normalises numeric addresses by converting them to binary and, for the normal
 * form, back to text; the parser's result of 1 is the only one taken as success.
 */
#include "zvmaf/common/zvmaf_ip_address.h"

#include <sys/socket.h>
#include <netinet/in.h>

#include "zvmaf/common/zvmaf_compat_inet.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace IPAddress {

bool IsIPv4(const char* text) {
  struct in_addr a;
  return !String::IsEmpty(text) && Compat::InetPToN(AF_INET, text, &a) == 1;
}

bool IsIPv6(const char* text) {
  struct in6_addr a;
  return !String::IsEmpty(text) && Compat::InetPToN(AF_INET6, text, &a) == 1;
}

std::string NormalizeIPv6(const std::string& text) {
  struct in6_addr a;
  if (Compat::InetPToN(AF_INET6, text.c_str(), &a) != 1) return std::string();
  // Longer than the longest IPv6 text; "2001:DB8:0:0:0:0:0:1" comes out as "2001:db8::1".
  char out[65] = {};
  if (Compat::InetNtoP(AF_INET6, &a, out, sizeof(out)) == nullptr || out[0] == '\0') {
    return std::string();
  }
  // A form that does not read back is no form to keep.
  struct in6_addr again;
  if (Compat::InetPToN(AF_INET6, out, &again) != 1) return std::string();
  return out;
}

}  // namespace IPAddress
}  // namespace zvmaf
