// The engine's own address-text conversions in their 4.4BSD forms. They live in the
// engine's namespace so they never clash with the C library's functions of the same names,
// and they keep their own rules: a dotted quad may carry leading zeros, read as decimal
// ("012.024.034.011" is 12.24.34.11), where the C library would read octal or refuse.
// Results follow the C-library conventions (1/0/-1 with errno, or the destination/null).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace zvmaf {
namespace bsd {

int inet_pton(int af, const char* src, void* dst);
const char* inet_ntop(int af, const void* src, char* dst, size_t size);
int inet_aton(const char* cp, struct in_addr* addr);
in_addr_t inet_addr(const char* cp);
// Dotted decimal in one static buffer that every call overwrites.
char* inet_ntoa(struct in_addr in);
// Network number with optional "/bits"; returns the prefix length or -1.
int inet_net_pton(int af, const char* src, void* dst, size_t size);
char* inet_net_ntop(int af, const void* src, int bits, char* dst, size_t size);

size_t strlcpy(char* dst, const char* src, size_t size);
size_t strlcat(char* dst, const char* src, size_t size);
long long strtonum(const char* numstr, long long minval, long long maxval, const char** errstrp);

// Binary size of an address family: 4, 16 or 0.
int inet_af_size(int af);

namespace detail {
// The IPv6 text reader shared with the resolver-library variant, which differs only in its
// dotted-quad rule and in accepting a trailing ':' after a group when the text holds "::".
int pton6(const char* src, uint8_t* dst, int (*pton4)(const char*, uint8_t*),
          bool acceptTrailingColon);
int pton4(const char* src, uint8_t* dst);
const char* ntop4(const uint8_t* src, char* dst, size_t size);
const char* ntop6(const uint8_t* src, char* dst, size_t size);
}  // namespace detail

}  // namespace bsd
}  // namespace zvmaf
