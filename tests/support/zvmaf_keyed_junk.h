// A hostile peer of a keyed RIST receiver: from `host` (a loopback address of its own, so that
// it is told apart from the proper sender), `perSecond` datagrams a second to 127.0.0.1:`port`,
// each a GRE header with the key and sequence bits set and a nonce, as an encrypting peer's
// packets have: packets that pass as encrypted. They are too short for librist to decrypt, and
// it writes a line for each. SendUndecryptable sends, from the same address, packets long
// enough that librist decrypts them: what a sender with another key sends.
//
// SendLoopRecord sends what takes librist's reading thread into a loop it never leaves: a
// feedback record whose length field, 0xFFFF, makes its size 0 where librist counts it in 16
// bits. In the clear, with the key bit alone or with a nonce of 0, as a stranger sends it
// without knowing the key (librist reads such packets as they come), or with no key bit at all,
// as anyone sends it to an endpoint without a secret; or encrypted with the
// receiver's own secret, as what a stranger's junk decrypts to by chance, about one packet in
// three hundred thousand. librist reads the first packet of a new address as a peer's greeting,
// so the record goes twice.
//
// KeyedJunk sends what is due when it is pumped, so that a test that may start no thread (one
// that starts programs through QProcess under the thread checker) floods from its own loop;
// KeyedJunkFlood pumps it from a thread of its own and counts that thread's processor time, so
// that a test can tell the receiver's cost from the flood's.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zvmaf_test {

class KeyedJunk {
 public:
  static constexpr size_t kShortSize = 16;
  static constexpr size_t kLongSize = 200;
  static constexpr int kBurst = 20;
  // How the loop record is sent.
  // kUnkeyed: a plain GRE header, as every packet to an endpoint without a secret comes.
  enum class Loop { kKeyBitAlone, kNonceZero, kEncrypted, kUnkeyed };

  KeyedJunk(uint16_t port, int perSecond, const char* host = "127.0.0.2")
      : perSecond_(perSecond), noise_(port), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &from.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0;
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    nonce_ = NonZero();
    for (int i = 0; i < kBurst; ++i) {
      Fill(packets_[i], kShortSize, nonce_);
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
    Fill(packet, kLongSize, NonZero());
    for (int i = 0; i < count; ++i) {
      ::sendto(fd_, packet, sizeof(packet), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof(to_));
      for (size_t b = 8; b < kLongSize; ++b) packet[b] = static_cast<uint8_t>(noise_());
    }
  }

  // The loop record, sent `how`; kEncrypted with the receiver's `secret` and key size. False
  // when it cannot be made.
  bool SendLoopRecord(Loop how, const std::string& secret = std::string(), int keyBits = 128) {
    // The reduced header's virtual ports (a sender's flow and its feedback), then the record:
    // version 2, a type librist does not know, length 0xFFFF; then room for more.
    const uint8_t record[] = {0x07, 0xB3, 0x07, 0xB1, 0x80, 0xEA, 0xFF, 0xFF};
    const uint32_t nonce = how == Loop::kNonceZero ? 0 : NonZero();
    for (uint32_t seq = 1; seq <= 2; ++seq) {
      const uint8_t bits = how == Loop::kUnkeyed ? 0x00 : how == Loop::kKeyBitAlone ? 0x20 : 0x30;
      std::vector<uint8_t> packet = {bits, 0x08, 0x88, 0xB6};
      if (how == Loop::kNonceZero || how == Loop::kEncrypted) {
        for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<uint8_t>(nonce >> shift));
        for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<uint8_t>(seq >> shift));
      }
      const size_t payload = packet.size();
      packet.insert(packet.end(), record, record + sizeof(record));
      packet.resize(packet.size() + 16, 0);
      if (how == Loop::kEncrypted && !Encrypt(packet, payload, secret, keyBits)) return false;
      if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof(to_)) < 0) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  // Key and sequence bits, version 1, the main profile's protocol type, `nonce`; the sequence
  // number and the rest noise.
  void Fill(uint8_t* packet, size_t size, uint32_t nonce) {
    for (size_t b = 0; b < size; ++b) packet[b] = static_cast<uint8_t>(noise_());
    const uint8_t header[8] = {0x30,
                               0x08,
                               0x88,
                               0xB6,
                               static_cast<uint8_t>(nonce >> 24),
                               static_cast<uint8_t>(nonce >> 16),
                               static_cast<uint8_t>(nonce >> 8),
                               static_cast<uint8_t>(nonce)};
    std::memcpy(packet, header, sizeof(header));
  }

  uint32_t NonZero() {
    uint32_t value = 0;
    while (value == 0) value = static_cast<uint32_t>(noise_());
    return value;
  }

  // Encrypts `packet` from `payload` on as an encrypting peer of `secret` does: the key drawn
  // from the secret with the nonce's bytes as salt, the payload in counter mode from the
  // sequence number (GRE version 1: the number's bytes first in the counter).
  static bool Encrypt(std::vector<uint8_t>& packet, size_t payload, const std::string& secret, int keyBits) {
    uint8_t key[32] = {};
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), packet.data() + 4, 4, 1024, EVP_sha256(),
                          keyBits / 8, key) != 1) {
      return false;
    }
    uint8_t counter[16] = {};
    std::memcpy(counter, packet.data() + 8, 4);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) return false;
    int length = 0;
    const bool done =
        EVP_EncryptInit_ex(context, keyBits == 256 ? EVP_aes_256_ctr() : EVP_aes_128_ctr(), nullptr, key, counter) ==
            1 &&
        EVP_EncryptUpdate(context, packet.data() + payload, &length, packet.data() + payload,
                          static_cast<int>(packet.size() - payload)) == 1;
    EVP_CIPHER_CTX_free(context);
    return done;
  }

  const int perSecond_;
  std::mt19937 noise_;
  uint32_t nonce_ = 0;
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
  bool SendLoopRecord(KeyedJunk::Loop how, const std::string& secret = std::string(), int keyBits = 128) {
    return junk_.SendLoopRecord(how, secret, keyBits);
  }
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
