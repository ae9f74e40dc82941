// zvmaf::Compat's internet-address functions: one set of conversions between address texts
// and binary addresses on every platform, served by the engine's own BSD-style routines
// (bsd/inet_net_pton). A second, resolver-library style reader can be selected through
// InetPToNHelper and is held against the first by the self-test.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zvmaf {
namespace Compat {

// Implementation selectors of InetPToNHelper; any other value selects BSD.
enum : int32_t {
  INET_IMPL_DEFAULT = 0,
  INET_IMPL_BSD = 0x42534400,  // 'BSD\0'
  INET_IMPL_ISC = 0x49534300,  // 'ISC\0'
};

// The address in network order, or INADDR_NONE for an invalid or null text.
uint32_t InetAddr(const char* text);
int InetAToN(const char* text, struct in_addr* addr);
// Dotted decimal in one static buffer shared by all threads; use the buffer form there.
const char* InetNToA(struct in_addr in);
// -1 when the buffer is null or smaller than 18 bytes, else 0.
int InetNToA(struct in_addr in, char* buffer, size_t size);
int InetPToN(int family, const char* text, void* destination);
const char* InetNtoP(int family, const void* source, char* destination, int size);
int InetNetPToN(int family, const char* text, void* destination, size_t size);
char* InetNetNToP(int family, const void* source, int bits, char* destination, size_t size);
int InetAFSize(int family);
size_t InetAFSizeT(int family);

// Trims the text, takes AF_INET6 when it holds ':' (else AF_INET), checks the room and
// converts with the selected implementation. -1 with errno for a call it cannot serve.
int InetPToNHelper(int* family, const std::string& text, void* destination, int size,
                   int32_t selector);
int InetPToNHelper(int* family, const char* text, void* destination, int size, int32_t selector);
int InetPToNHelper(int* family, const char* text, void* destination, int32_t selector);

bool InetUnitTest(bool verbose);

}  // namespace Compat
}  // namespace zvmaf
