// A loopback port for tests and benchmarks that start a peer of their own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace zvmaf_test {

// A socket of the type (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 at `port` (0: one the
// system picks); -1 when the port is taken.
inline int BindLoopback(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type, 0);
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

// The ports the system hands out to sockets that bind none themselves: a client's, a connected
// sender's. Tests run side by side make many of those, so a port a test means to hand to the
// program it starts is never taken from this range: any other test could be given it meanwhile.
inline void EphemeralPorts(int& low, int& high) {
  low = 32768;
  high = 60999;
  FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
  if (file == nullptr) return;
  int a = 0;
  int b = 0;
  if (std::fscanf(file, "%d %d", &a, &b) == 2 && a > 0 && b >= a && b <= 65535) {
    low = a;
    high = b;
  }
  std::fclose(file);
}

// A first port to try, apart for each process and call, so that tests started together
// seldom try the same ones.
inline uint32_t PortSeed() {
  static std::atomic<uint32_t> calls{0};
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t x = now ^ (static_cast<uint64_t>(::getpid()) << 32) ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

// A first port P on 127.0.0.1, outside the system's ephemeral range, with P to P + `span` - 1
// all free for the type a moment ago; 0 when none was found.
inline uint16_t FreePortSpan(int type, int span) {
  int low = 0;
  int high = 0;
  EphemeralPorts(low, high);
  // The widest stretch outside the ephemeral range, above the well-known and registered
  // ports most services take.
  int first = 20000;
  int last = low - 1;
  if (65535 - high > last - first) {
    first = high + 1;
    last = 65535;
  }
  last -= span - 1;
  // Without room outside it, the system's own choice is the best there is.
  const bool outside = last - first >= 1000;
  const uint32_t count = outside ? static_cast<uint32_t>(last - first + 1) : 1;
  uint32_t at = PortSeed() % count;
  for (int attempt = 0; attempt < 200; ++attempt, at = (at + 7919) % count) {
    int base = first + static_cast<int>(at);
    if (!outside) {
      const int fd = BindLoopback(type, 0);
      if (fd < 0) return 0;
      sockaddr_in address{};
      socklen_t length = sizeof(address);
      base = ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? ntohs(address.sin_port) : 0;
      ::close(fd);
      if (base == 0 || base > 65535 - (span - 1)) continue;
    }
    int held[16];
    int taken = 0;
    bool free = true;
    for (int i = 0; i < span && i < 16 && free; ++i) {
      const int fd = BindLoopback(type, static_cast<uint16_t>(base + i));
      free = fd >= 0;
      if (free) held[taken++] = fd;
    }
    for (int i = 0; i < taken; ++i) ::close(held[i]);
    if (free) return static_cast<uint16_t>(base);
  }
  return 0;
}

// A port of the socket type (SOCK_DGRAM, SOCK_STREAM) on 127.0.0.1 that nothing held a moment
// ago, outside the system's ephemeral range; 0 when none was found.
inline uint16_t FreePort(int type) { return FreePortSpan(type, 1); }

// A UDP socket bound to 127.0.0.1 at `port`; -1 when the port is taken.
inline int BindLoopbackUdp(uint16_t port) { return BindLoopback(SOCK_DGRAM, port); }

// A UDP port P on 127.0.0.1 with P to P + `span` - 1 all free a moment ago (a transport that
// takes the ports above its own); 0 when none was found.
inline uint16_t FreeUdpPortRange(int span) { return FreePortSpan(SOCK_DGRAM, span); }

}  // namespace zvmaf_test
