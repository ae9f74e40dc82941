// What the RIST tests share: a logger that keeps its lines, secrets from OpenSSL, and the
// librist command-line tools (ristsender, ristreceiver) and ffmpeg as real peers in the
// background, each stopped by its own process id.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_log_capture.h"
#include "zvmaf_await.h"
#include "zvmaf_background_program.h"
#include "zvmaf_free_port.h"
#include "zvmaf_keyed_junk.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/librist/zvmaf_librist_config_params.h"
#include "zvmaf_random.h"

namespace zvmaf_librist_test {

using CapturingLogger = zvmaf_test::CapturingLogger;

// The lines holding `text` at `level`.
inline size_t CountAt(CapturingLogger& logger, const std::string& text, zvmaf::LogLevel level) {
  return logger.Count(text, level);
}

// Everything the logger was given, line after line.
inline std::string AllText(CapturingLogger& logger) { return logger.All(); }

inline std::string PortText(uint16_t port) { return std::to_string(port); }

// The endpoint parameters of `url`, which must parse.
inline zvmaf::librist::ConfigParams ParsedParams(const std::string& url) {
  zvmaf::librist::ConfigParams params;
  EXPECT_TRUE(params.SetURI(url)) << url;
  return params;
}

using zvmaf_test::RandomSecret;

using zvmaf_test::BackgroundProgram;

// librist's tools say so once they count their link as connected, and only then send.
inline bool AwaitToolConnected(const BackgroundProgram& tool) {
  return zvmaf_test::AwaitTrue([&] { return tool.Output().find("peer connected count is 1") != std::string::npos; },
                               std::chrono::seconds(5));
}

// Our end's role (listener or caller) and key size (0: plain) against one of librist's tools.
struct RoleAndKey {
  bool listener;
  int keyBits;
};

inline std::string RoleAndKeyName(const RoleAndKey& c) {
  return std::string(c.listener ? "Listener" : "Caller") + "AES" + std::to_string(c.keyBits);
}
inline void PrintTo(const RoleAndKey& c, std::ostream* out) { *out << RoleAndKeyName(c); }
inline std::string RoleAndKeyTestName(const testing::TestParamInfo<RoleAndKey>& info) {
  return RoleAndKeyName(info.param);
}

// The command line of librist's `tool` ("ristsender" or "ristreceiver") facing our end on a
// free `ristPort`, its plain side on a free `udpPort`, and our end's URL: the tool calls when
// we listen and listens ("@" before its address) when we call; both hold the same random
// secret.
struct ToolFacing {
  uint16_t ristPort = 0;
  uint16_t udpPort = 0;
  std::vector<std::string> args;
  std::string url;
  std::string secret;
};

inline ToolFacing MakeToolFacing(const std::string& tool, const RoleAndKey& c) {
  ToolFacing facing;
  const uint16_t ristPort = facing.ristPort = zvmaf_test::FreePort(SOCK_DGRAM);
  const uint16_t udpPort = facing.udpPort = zvmaf_test::FreePort(SOCK_DGRAM);
  facing.secret = RandomSecret();
  facing.args = {tool, "-p", "1", "-S", "0"};
  std::string query;
  if (c.keyBits != 0) {
    query = "?passphrase=" + facing.secret + (c.keyBits == 256 ? "&keylength=256" : "");
    facing.args.insert(facing.args.end(), {"-s", facing.secret, "-e", std::to_string(c.keyBits)});
  }
  const std::string rist = (c.listener ? "rist://127.0.0.1:" : "rist://@127.0.0.1:") + PortText(ristPort);
  const bool sends = tool == "ristsender";
  const std::string udp = (sends ? "udp://@127.0.0.1:" : "udp://127.0.0.1:") + PortText(udpPort);
  facing.args.insert(facing.args.end(), {"-i", sends ? udp : rist, "-o", sends ? rist : udp});
  facing.url = (c.listener ? "rist://@127.0.0.1:" : "rist://127.0.0.1:") + PortText(ristPort) + query;
  return facing;
}

// The datagrams of a test stream: each holds its index in its first four bytes (network
// order) and bytes that follow from the index, so that a reassembled stream shows a lost,
// doubled, reordered or corrupted datagram.
constexpr size_t kDatagramSize = 1316;

inline std::string PatternDatagram(uint32_t index) {
  std::string datagram(kDatagramSize, '\0');
  const uint32_t be = htonl(index);
  std::memcpy(datagram.data(), &be, sizeof(be));
  for (size_t i = sizeof(be); i < datagram.size(); ++i) datagram[i] = static_cast<char>((index * 131 + i) & 0xFF);
  return datagram;
}

// What a received stream holds: the indices of its first and last datagram and whether it is
// exactly the run of datagrams between them, in order.
struct StreamCheck {
  bool intact = false;
  uint32_t first = 0;
  uint32_t last = 0;
  size_t count = 0;
};

inline StreamCheck CheckStream(const std::string& stream) {
  StreamCheck check;
  if (stream.empty() || stream.size() % kDatagramSize != 0) return check;
  check.count = stream.size() / kDatagramSize;
  for (size_t n = 0; n < check.count; ++n) {
    uint32_t be = 0;
    std::memcpy(&be, stream.data() + n * kDatagramSize, sizeof(be));
    const uint32_t index = ntohl(be);
    if (n == 0) check.first = index;
    if (index != check.first + n || stream.compare(n * kDatagramSize, kDatagramSize, PatternDatagram(index)) != 0) {
      return check;
    }
    check.last = index;
  }
  check.intact = true;
  return check;
}

// Sends the test stream to 127.0.0.1:`port` from a thread of its own, one datagram every
// `intervalUS` microseconds, until stopped or `count` datagrams are out.
class PatternSender {
 public:
  PatternSender(uint16_t port, uint32_t count, int intervalUS = 2000) {
    thread_ = std::thread([this, port, count, intervalUS] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(port);
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      auto next = std::chrono::steady_clock::now();
      for (uint32_t i = 0; i < count && !stop_; ++i) {
        const std::string datagram = PatternDatagram(i);
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        sent_ = i + 1;
        next += std::chrono::microseconds(intervalUS);
        std::this_thread::sleep_until(next);
      }
      ::close(fd);
      done_ = true;
    });
  }
  PatternSender(const PatternSender&) = delete;
  PatternSender& operator=(const PatternSender&) = delete;
  ~PatternSender() {
    stop_ = true;
    thread_.join();
  }
  uint32_t Sent() const { return sent_; }
  bool Done() const { return done_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<uint32_t> sent_{0};
  std::thread thread_;
};

using zvmaf_test::KeyedJunkFlood;

// Receives UDP datagrams on 127.0.0.1:`port` on a thread of its own into `Collected`-style
// storage: the bytes in arrival order and each datagram's size.
class UdpCollector {
 public:
  explicit UdpCollector(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0;
    // Room for the whole test stream: the thread below may wait for the lock while a check
    // copies what came, and a full socket buffer drops datagrams.
    const int size = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    timeval timeout{0, 50000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    thread_ = std::thread([this] {
      std::vector<char> buffer(65536);
      while (!stop_) {
        const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got <= 0) continue;
        std::lock_guard<std::mutex> guard(mutex_);
        bytes_.append(buffer.data(), static_cast<size_t>(got));
        sizes_.push_back(static_cast<size_t>(got));
      }
    });
  }
  UdpCollector(const UdpCollector&) = delete;
  UdpCollector& operator=(const UdpCollector&) = delete;
  ~UdpCollector() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool Bound() const { return bound_; }
  std::string Bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
  }
  std::vector<size_t> Sizes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sizes_;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::vector<size_t> sizes_;
  std::thread thread_;
};

// Keeps what a callback is given, for the test's thread to look at.
class Collected {
 public:
  void Append(const void* data, size_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    bytes_.append(static_cast<const char*>(data), size);
    ++blocks_;
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> guard(mutex_);
    return bytes_;
  }
  size_t Blocks() {
    std::lock_guard<std::mutex> guard(mutex_);
    return blocks_;
  }

 private:
  std::mutex mutex_;
  std::string bytes_;
  size_t blocks_ = 0;
};

}  // namespace zvmaf_librist_test
