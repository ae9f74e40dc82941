// What the SRT library's fuzz targets share: loopback addresses, the words of a datagram in
// network order, and the end of a target whose harness could not be set up.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "srtcore/srt.h"

inline sockaddr_in SrtFuzzLoopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

inline void SrtFuzzPutWord(std::vector<uint8_t>& datagram, size_t at, uint32_t value) {
  const uint32_t word = htonl(value);
  std::memcpy(datagram.data() + at, &word, 4);
}

inline uint32_t SrtFuzzWord(const std::vector<uint8_t>& datagram, size_t at) {
  uint32_t word;
  std::memcpy(&word, datagram.data() + at, 4);
  return ntohl(word);
}

// A harness that cannot be set up is no input's fault: the target stops at once.
[[noreturn]] inline void SrtFuzzSetupFailed(const char* what) {
  std::fprintf(stderr, "%s: %s failed: %s\n", program_invocation_short_name, what, srt_last_error_message());
  std::abort();
}
