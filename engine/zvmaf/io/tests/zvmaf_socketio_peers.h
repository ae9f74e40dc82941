// Plain loopback peers for the socket tests: free ports, a UDP sender, a TCP client, and a
// collector of what a session's receive callback was given.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/io/zvmaf_socketio_connection.h"
#include "zvmaf_free_port.h"
#include "zvmaf_udp_peer.h"

namespace zvmaf_test {

inline sockaddr_in Loopback(uint16_t port, const char* host = "127.0.0.1") { return LoopbackAddress(port, host); }

// A UDP socket bound to `host` (an ephemeral port), sending to a port on loopback.
class UDPSender : public UdpPeer {
 public:
  explicit UDPSender(const char* host = "127.0.0.1") : UdpPeer(Options{.host = host}) {}
  bool Send(uint16_t port, const std::string& bytes, const char* host = "127.0.0.1") { return SendTo(port, bytes, host); }
  uint16_t Port() const { return port(); }
  int Fd() const { return fd(); }
};

// A blocking TCP client on loopback, optionally from a chosen local address.
class TCPClient {
 public:
  explicit TCPClient(uint16_t port, const char* localHost = nullptr) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (localHost != nullptr) {
      sockaddr_in local = Loopback(0, localHost);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    sockaddr_in to = Loopback(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~TCPClient() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // 0 once the peer closed, -1 on error or time-out.
  ssize_t Receive(std::string& out, size_t limit = 65536) {
    out.resize(limit);
    const ssize_t n = ::recv(fd_, out.data(), limit, 0);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return n;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A TCP listener on loopback that completes connections in the kernel and reads nothing
// until told to: what a caller writes to it piles up unfinished.
class TCPListeningPeer {
 public:
  TCPListeningPeer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in local = Loopback(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    ::listen(fd_, 4);
    socklen_t length = sizeof(local);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~TCPListeningPeer() {
    if (connection_ >= 0) ::close(connection_);
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }
  // Accepts the first connection and reads until `bytes` came or 20 s passed; the bytes read.
  uint64_t AcceptAndRead(uint64_t bytes) {
    connection_ = ::accept(fd_, nullptr, nullptr);
    if (connection_ < 0) return 0;
    timeval timeout{20, 0};
    ::setsockopt(connection_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    while (total < bytes) {
      const ssize_t n = ::recv(connection_, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      total += static_cast<uint64_t>(n);
    }
    return total;
  }

 private:
  int fd_;
  int connection_ = -1;
  uint16_t port_ = 0;
};

// What a receive callback was given, one entry per call.
class Collector {
 public:
  zvmaf::SocketIO::Connection::ReceiveCallback Callback() {
    return [this](const zvmaf::SharedPointer<zvmaf::SocketIO::Connection>& connection, const uint8_t* data,
                  uint64_t size) {
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.emplace_back(reinterpret_cast<const char*>(data), size);
      connIDs_.push_back(connection->GetConnID());
      if (connections_.empty()) connections_.push_back(connection);
    };
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.size();
  }
  std::vector<std::string> Chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  // The connection of the first call, or none.
  zvmaf::SharedPointer<zvmaf::SocketIO::Connection> FirstConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.empty() ? zvmaf::SharedPointer<zvmaf::SocketIO::Connection>() : connections_.front();
  }
  std::string Joined() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& c : chunks_) out += c;
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> chunks_;
  std::vector<uint64_t> connIDs_;
  std::vector<zvmaf::SharedPointer<zvmaf::SocketIO::Connection>> connections_;
};

}  // namespace zvmaf_test
