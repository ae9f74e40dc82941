// A loopback port for tests and benchmarks that start a peer of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zvmaf_test {

// A port of the socket type (SOCK_DGRAM, SOCK_STREAM) on 127.0.0.1 that nothing held a moment
// ago; 0 when the system gave none.
inline uint16_t FreePort(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A UDP socket bound to 127.0.0.1 at `port`; -1 when the port is taken.
inline int BindLoopbackUdp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A UDP port P on 127.0.0.1 with P to P + `span` - 1 all free a moment ago (a transport that
// takes the ports above its own); 0 when none was found.
inline uint16_t FreeUdpPortRange(int span) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint16_t base = FreePort(SOCK_DGRAM);
    if (base == 0 || base > 65535 - span) continue;
    bool free = true;
    int held[16];
    int count = 0;
    for (int i = 0; i < span && i < 16 && free; ++i) {
      const int fd = BindLoopbackUdp(static_cast<uint16_t>(base + i));
      free = fd >= 0;
      if (free) held[count++] = fd;
    }
    for (int i = 0; i < count; ++i) ::close(held[i]);
    if (free) return base;
  }
  return 0;
}

}  // namespace zvmaf_test
