// What the secure FEC transport's tests share: random bytes and keys, hexadecimal text, the
// writer's datagrams as the encoder makes them, and a UDP socket that receives them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "zvmaf_await.h"

#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_fec.h"

namespace zvmaf_test {

inline std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n != 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) out.clear();
  return out;
}

inline std::string HexOf(const std::string& bytes) { return zvmaf::String::ToHexString(bytes, false); }

// An interrupt callback that ends blocking reads after `seconds` of real time, so that a test
// never hangs.
inline std::function<bool()> ReadDeadline(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  return [end] { return std::chrono::steady_clock::now() > end; };
}

// Every datagram the encoder gives for `chunks`, one Encode per chunk, in sending order.
inline std::vector<std::string> EncodeChunks(zvmaf::koviqvtp::FecGroupEncoder& encoder,
                                             const std::vector<std::string>& chunks) {
  std::vector<std::string> datagrams;
  for (const std::string& chunk : chunks) {
    uint32_t consumed = 0;
    encoder.Encode(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), 0, consumed);
    while (zvmaf::koviqvtp::FecPacket* packet = encoder.NextPacket()) {
      datagrams.emplace_back(reinterpret_cast<const char*>(packet->wire), packet->length);
      encoder.PacketSent();
    }
  }
  return datagrams;
}

// The bytes waiting in the kernel for the IPv4 UDP socket bound on `port`; -1 when no
// socket is bound there.
inline int64_t ReceiveQueueBytes(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  while (std::getline(table, line)) {
    // "sl: local-address:port remote-address:port state tx-queue:rx-queue ..."
    unsigned localPort = 0;
    unsigned long long tx = 0;
    unsigned long long rx = 0;
    if (std::sscanf(line.c_str(), " %*s %*[0-9A-Fa-f]:%x %*s %*s %llx:%llx", &localPort, &tx, &rx) == 3 &&
        localPort == port) {
      return static_cast<int64_t>(rx);
    }
  }
  return -1;
}

// Waits until a socket is bound on `port`: a reader's socket layer binds on its own thread.
inline bool AwaitUDPBound(uint16_t port) {
  return AwaitTrue([&] { return ReceiveQueueBytes(port) >= 0; });
}

// Waits until the socket on `port` has taken in everything sent to it.
inline bool AwaitUDPDrained(uint16_t port) {
  return AwaitTrue([&] { return ReceiveQueueBytes(port) <= 0; });
}

// Sends `datagrams` to a socket of this host in bursts small enough for any receive buffer:
// after each burst it waits until the receiving socket has taken everything in.
template <typename Sender>
bool SendPaced(Sender& sender, uint16_t port, const std::vector<std::string>& datagrams, size_t burst = 24) {
  for (size_t i = 0; i < datagrams.size(); ++i) {
    if (!sender.Send(port, datagrams[i])) return false;
    if ((i + 1) % burst == 0 && !AwaitUDPDrained(port)) return false;
  }
  return true;
}

// A UDP socket bound on 127.0.0.1 that takes datagrams as they come.
class UDPReceiver {
 public:
  UDPReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~UDPReceiver() { ::close(fd_); }
  UDPReceiver(const UDPReceiver&) = delete;
  UDPReceiver& operator=(const UDPReceiver&) = delete;

  uint16_t Port() const { return port_; }

  // The next datagram, or nothing after `waitMS` without one.
  bool Receive(std::string& out, int waitMS = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMS) != 1) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n < 0) return false;
    out.assign(buffer, static_cast<size_t>(n));
    return true;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace zvmaf_test
