// A plain UDP socket on loopback as the other end of what a test drives: it sends datagrams
// to a port and takes the ones that come, each wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zvmaf_test {

// `host` at `port` (host byte order).
inline sockaddr_in LoopbackAddress(uint16_t port, const char* host = "127.0.0.1") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  ::inet_pton(AF_INET, host, &address.sin_addr);
  return address;
}

class UdpPeer {
 public:
  struct Options {
    const char* host = "127.0.0.1";  // where it is bound, at a free port
    int receiveBuffer = 0;           // SO_RCVBUF when not 0, for peers that take bursts
  };

  UdpPeer() : UdpPeer(Options{}) {}
  explicit UdpPeer(const Options& options) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (options.receiveBuffer != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof(options.receiveBuffer));
    }
    sockaddr_in address = LoopbackAddress(0, options.host);
    socklen_t length = sizeof(address);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
             ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    address_ = address;
  }
  ~UdpPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // Whether the socket is bound, at address().
  bool bound() const { return bound_; }
  const sockaddr_in& address() const { return address_; }
  uint16_t port() const { return bound_ ? ntohs(address_.sin_port) : 0; }
  int fd() const { return fd_; }

  // Whether the whole datagram went.
  bool SendTo(const sockaddr* to, socklen_t length, const void* bytes, size_t size) {
    return ::sendto(fd_, bytes, size, 0, to, length) == static_cast<ssize_t>(size);
  }
  bool SendTo(uint16_t port, const void* bytes, size_t size, const char* host = "127.0.0.1") {
    const sockaddr_in to = LoopbackAddress(port, host);
    return SendTo(reinterpret_cast<const sockaddr*>(&to), sizeof(to), bytes, size);
  }
  bool SendTo(uint16_t port, const std::string& bytes, const char* host = "127.0.0.1") {
    return SendTo(port, bytes.data(), bytes.size(), host);
  }
  bool SendTo(uint16_t port, const std::vector<uint8_t>& bytes, const char* host = "127.0.0.1") {
    return SendTo(port, bytes.data(), bytes.size(), host);
  }

  // The next datagram, and the port it came from; false after `waitMS` without one.
  bool Receive(std::string& out, int waitMS = 5000, uint16_t* fromPort = nullptr) {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, waitMS) != 1) return false;
    std::vector<char> buffer(65536);
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) return false;
    if (fromPort != nullptr) *fromPort = ntohs(from.sin_port);
    out.assign(buffer.data(), static_cast<size_t>(got));
    return true;
  }
  // The same, empty when none came.
  std::string Receive(int waitMS = 5000, uint16_t* fromPort = nullptr) {
    std::string out;
    Receive(out, waitMS, fromPort);
    return out;
  }

 private:
  int fd_;
  bool bound_ = false;
  sockaddr_in address_{};
};

}  // namespace zvmaf_test
