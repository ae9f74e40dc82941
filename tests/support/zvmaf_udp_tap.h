// A one-way UDP forwarder on loopback that notes when each sender began: a live sender sends
// to the tap, the tap sends the same datagrams on to the receiver under test, from one socket
// of its own per sender, so that a sender replaced by another process still reaches the
// receiver from another source, as it would without the tap. What the tap adds is the time of
// each sender's first datagram and of its last, which a test of a replaced or stopped sender
// measures the receiver's answer from. It answers nothing and forwards nothing back.
//
// The tap's sockets hold seconds of a stream: a tap that lost datagrams while its thread
// waited for a core on a loaded machine would hand the receiver a damaged stream, and the test
// would take the damage for the receiver's. What a socket dropped all the same is counted
// (`UdpDatagramsDropped`), the receiver's as the tap's, so that a test can tell loss on the
// way from a fault of the receiver.
//
// A span of ports can be tapped at once (RTP with FEC sends to a base port and the even ports
// above it): datagrams to base + k go to the target's base + k for each forwarded offset k;
// the other ports of the span are bound and their datagrams dropped, so that the sender's
// RTCP finds a port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "zvmaf_free_port.h"

namespace zvmaf_test {

// The datagrams the kernel dropped, for want of room, at the UDP sockets bound to `port` on
// this host (IPv4 and IPv6) that are open now: the last column of /proc/net/udp. 0 when none
// is bound or the table cannot be read.
inline uint64_t UdpDatagramsDropped(uint16_t port) {
  uint64_t dropped = 0;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);  // the headings
    while (std::getline(file, line)) {
      // "sl: address:port remote:port st queues ... drops", the port in hexadecimal.
      std::istringstream fields(line);
      std::string slot, local, field, last;
      fields >> slot >> local;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
      while (fields >> field) last = field;
      dropped += std::strtoull(last.c_str(), nullptr, 10);
    }
  }
  return dropped;
}

// Gives a UDP socket room for some seconds of the fastest stream a test sends (tens of
// Mbit/s): past the system's ceiling where this process may, else up to it.
inline void GrowReceiveBuffer(int fd) {
  const int bytes = 16 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  }
}

class UdpTap {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // One source the tap has heard from: its first and its last datagram so far.
  struct Sender {
    Time first;
    Time last;
    uint64_t datagrams = 0;
  };

  UdpTap() = default;
  UdpTap(const UdpTap&) = delete;
  UdpTap& operator=(const UdpTap&) = delete;
  ~UdpTap() { Stop(); }

  // Binds `span` free consecutive ports on 127.0.0.1 and forwards what arrives at the offsets
  // in `forwarded` to 127.0.0.1:`target` + offset. False, with nothing started, when no
  // range was free.
  bool Start(uint16_t target, const std::vector<int>& forwarded = {0}, int span = 1) {
    for (int attempt = 0; attempt < 20 && listening_.empty(); ++attempt) {
      const uint16_t base = FreeUdpPortRange(span);
      if (base == 0) continue;
      std::vector<int> fds;
      for (int i = 0; i < span; ++i) {
        const int fd = BindLoopbackUdp(static_cast<uint16_t>(base + i));
        if (fd < 0) break;
        fds.push_back(fd);
      }
      if (static_cast<int>(fds.size()) != span) {
        for (int fd : fds) ::close(fd);
        continue;
      }
      base_ = base;
      listening_ = fds;
    }
    if (listening_.empty()) return false;
    for (int fd : listening_) GrowReceiveBuffer(fd);
    for (int i = 0; i < span; ++i) {
      int offset = -1;
      for (int k : forwarded) {
        if (k == i) offset = k;
      }
      forwardTo_.push_back(offset < 0 ? 0 : static_cast<uint16_t>(target + offset));
    }
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    if (!running_.exchange(false)) return;
    thread_.join();
    for (int fd : listening_) ::close(fd);
    for (auto& entry : outgoing_) ::close(entry.second);
    listening_.clear();
    outgoing_.clear();
  }

  // Where the sender sends to (the span's base port).
  uint16_t port() const { return base_; }

  // What the tap's own sockets dropped so far; read while the tap runs.
  uint64_t Dropped() const {
    uint64_t dropped = 0;
    for (size_t i = 0; i < listening_.size(); ++i) dropped += UdpDatagramsDropped(static_cast<uint16_t>(base_ + i));
    return dropped;
  }

  // The senders heard so far, by their first datagram.
  std::vector<Sender> Senders() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Sender> senders;
    for (const auto& entry : order_) senders.push_back(senders_.at(entry));
    return senders;
  }

  // The first datagram of the senders first heard after `after`: where a sender that
  // replaced the earlier ones began. False when none has been heard since.
  bool FirstDatagramAfter(Time after, Time& first) const {
    bool found = false;
    for (const Sender& sender : Senders()) {
      if (sender.first > after && (!found || sender.first < first)) {
        first = sender.first;
        found = true;
      }
    }
    return found;
  }

  // The last datagram of any sender heard before `before`.
  bool LastDatagramBefore(Time before, Time& last) const {
    bool found = false;
    for (const Sender& sender : Senders()) {
      if (sender.first < before && (!found || sender.last > last)) {
        last = sender.last;
        found = true;
      }
    }
    return found;
  }

 private:
  // A source: the tap's port it came to and its address.
  using Source = std::pair<int, uint64_t>;

  static uint64_t Key(const sockaddr_in& from) {
    return (static_cast<uint64_t>(from.sin_addr.s_addr) << 16) | from.sin_port;
  }

  void Run() {
    std::vector<pollfd> fds;
    for (int fd : listening_) fds.push_back({fd, POLLIN, 0});
    std::vector<uint8_t> buffer(65536);
    while (running_) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        // What has queued up while the thread waited, a bounded batch a port at a time.
        for (int batch = 0; batch < 64; ++batch) {
          sockaddr_in from{};
          socklen_t length = sizeof(from);
          const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &length);
          if (n < 0) break;
          Forward(static_cast<int>(i), from, buffer.data(), static_cast<size_t>(n));
        }
      }
    }
  }

  void Forward(int index, const sockaddr_in& from, const uint8_t* data, size_t size) {
    const Time now = std::chrono::steady_clock::now();
    // A source is an address and port: a process sending to several ports (RTP with FEC) is
    // several senders, the earliest of which is where it began.
    const uint64_t key = Key(from);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      auto found = senders_.find(key);
      if (found == senders_.end()) {
        order_.push_back(key);
        found = senders_.emplace(key, Sender{now, now, 0}).first;
      }
      found->second.last = now;
      ++found->second.datagrams;
    }
    if (forwardTo_[index] == 0) return;
    const Source source{index, key};
    auto out = outgoing_.find(source);
    if (out == outgoing_.end()) {
      const int fd = BindLoopbackUdp(0);
      if (fd < 0) return;
      out = outgoing_.emplace(source, fd).first;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(forwardTo_[index]);
    ::sendto(out->second, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

  uint16_t base_ = 0;
  std::vector<int> listening_;
  std::vector<uint16_t> forwardTo_;
  std::atomic<bool> running_{false};
  std::thread thread_;
  // The tap's thread alone uses these.
  std::map<Source, int> outgoing_;
  mutable std::mutex mutex_;
  std::map<uint64_t, Sender> senders_;
  std::vector<uint64_t> order_;
};

}  // namespace zvmaf_test
