// A hostile peer of a keyed RIST receiver: from `host` (a loopback address of its own, so that
// it is told apart from the proper sender), `perSecond` datagrams a second to 127.0.0.1:`port`,
// each a GRE header with the key bit set, as an encrypting peer's packets have, and a nonce:
// packets that pass as encrypted. They are too short for librist to decrypt, and it writes a
// line for each. SendUndecryptable sends, from the same address, packets long enough that
// librist decrypts them: what a sender with another key sends. (librist 0.2.7 may spin for good
// on what such a packet decrypts to, by chance: a flood of them would make a test of chance.)
//
// KeyedJunk sends what is due when it is pumped, so that a test that may start no thread (one
// that starts programs through QProcess under the thread checker) floods from its own loop;
// KeyedJunkFlood pumps it from a thread of its own and counts that thread's processor time, so
// that a test can tell the receiver's cost from the flood's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>

namespace zvmaf_test {

class KeyedJunk {
 public:
  static constexpr size_t kShortSize = 16;
  static constexpr size_t kLongSize = 200;
  static constexpr int kBurst = 20;

  KeyedJunk(uint16_t port, int perSecond, const char* host = "127.0.0.2")
      : perSecond_(perSecond), noise_(port), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &from.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0;
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kBurst; ++i) {
      Fill(packets_[i], kShortSize);
      parts_[i] = {packets_[i], kShortSize};
      messages_[i].msg_hdr.msg_name = &to_;
      messages_[i].msg_hdr.msg_namelen = sizeof(to_);
      messages_[i].msg_hdr.msg_iov = &parts_[i];
      messages_[i].msg_hdr.msg_iovlen = 1;
    }
    began_ = std::chrono::steady_clock::now();
  }
  KeyedJunk(const KeyedJunk&) = delete;
  KeyedJunk& operator=(const KeyedJunk&) = delete;
  ~KeyedJunk() { ::close(fd_); }

  bool Bound() const { return bound_; }
  uint64_t Sent() const { return sent_; }

  // Sends the packets due by now at the rate since the first pump, in bursts.
  void Pump() {
    const auto now = std::chrono::steady_clock::now();
    if (!pumped_) {
      pumped_ = true;
      began_ = now;
    }
    const double seconds = std::chrono::duration<double>(now - began_).count();
    const uint64_t due = static_cast<uint64_t>(seconds * perSecond_);
    while (bound_ && sent_ < due) {
      const int went = ::sendmmsg(fd_, messages_, kBurst, 0);
      if (went <= 0) break;
      sent_ += static_cast<uint64_t>(went);
    }
  }

  // `count` packets that librist decrypts, back to back, with one nonce. What one decrypts to
  // may pass for a packet by chance; librist tells of the first that does not, and reads no
  // more of that nonce.
  void SendUndecryptable(int count) {
    uint8_t packet[kLongSize];
    Fill(packet, kLongSize);
    for (int i = 0; i < count; ++i) {
      ::sendto(fd_, packet, sizeof(packet), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
      for (size_t b = 8; b < kLongSize; ++b) packet[b] = static_cast<uint8_t>(noise_());
    }
  }

 private:
  // Key bit, version 0, the main profile's protocol type; the nonce and the rest noise.
  void Fill(uint8_t* packet, size_t size) {
    for (size_t b = 0; b < size; ++b) packet[b] = static_cast<uint8_t>(noise_());
    const uint8_t header[4] = {0x20, 0x00, 0x88, 0xB6};
    std::memcpy(packet, header, sizeof(header));
  }

  const int perSecond_;
  std::mt19937 noise_;
  int fd_;
  bool bound_ = false;
  sockaddr_in to_{};
  uint8_t packets_[kBurst][kShortSize] = {};
  iovec parts_[kBurst] = {};
  mmsghdr messages_[kBurst] = {};
  bool pumped_ = false;
  std::chrono::steady_clock::time_point began_;
  uint64_t sent_ = 0;
};

class KeyedJunkFlood {
 public:
  KeyedJunkFlood(uint16_t port, int perSecond, const char* host = "127.0.0.2") : junk_(port, perSecond, host) {
    thread_ = std::thread([this] {
      while (!stop_ && junk_.Bound()) {
        junk_.Pump();
        sent_ = junk_.Sent();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      timespec used{};
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
      cpuNS_ = static_cast<int64_t>(used.tv_sec) * 1000000000LL + used.tv_nsec;
    });
  }
  KeyedJunkFlood(const KeyedJunkFlood&) = delete;
  KeyedJunkFlood& operator=(const KeyedJunkFlood&) = delete;
  ~KeyedJunkFlood() { Stop(); }

  bool Bound() const { return junk_.Bound(); }
  uint64_t Sent() const { return sent_; }
  // From the test's thread: the flood's socket serves both.
  void SendUndecryptable(int count) { junk_.SendUndecryptable(count); }
  // Ends the flood; the processor time its thread spent, in nanoseconds.
  int64_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return cpuNS_;
  }

 private:
  KeyedJunk junk_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  int64_t cpuNS_ = 0;
  std::thread thread_;
};

}  // namespace zvmaf_test
