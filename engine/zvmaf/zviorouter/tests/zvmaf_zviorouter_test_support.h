// What the router's tests share: loopback sinks that collect what a destination sends (UDP
// datagrams, a TCP stream, what one of our readers takes) with when it came, a scratch
// folder, files, and clips that ffmpeg makes once per test program.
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
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf_background_program.h"
#include "zvmaf_command.h"
#include "zvmaf_files.h"
#include "zvmaf_log_capture.h"
#include "zvmaf_free_port.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_random.h"

namespace zviorouter_test {

inline const std::string& ScratchFolder() { return zvmaf_test::ScratchFolder("zvmaf_zviorouter_test"); }

using zvmaf_test::ReadFile;

// Whether `call`, blocked in a wait on `clock` (which the test does not move that far), ends
// within `limit` of real time, so by a wake and not by a deadline. When it does not, the clock
// jumps `releaseMS` on, so that the call can return and the test fail instead of hanging.
template <typename T>
bool EndsWithoutTheClock(std::future<T>& call, zvmaf_test::ManualClock& clock, int64_t releaseMS,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  if (call.wait_for(limit) == std::future_status::ready) return true;
  clock.AdvanceMS(releaseMS);
  call.wait();
  return false;
}

// A clip ffmpeg makes once per program: `name` in the scratch folder from `arguments` (the
// part of the command line between the inputs and the output name). Empty when ffmpeg failed.
inline std::string Clip(const std::string& name, const std::string& arguments) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  const std::string path = ScratchFolder() + "/" + name;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostats -y " + arguments + " " + path + " 2>&1";
  const zvmaf_test::CommandResult result = zvmaf_test::RunCommand(command);
  made[name] = result.exitCode == 0 ? path : std::string();
  return made[name];
}

// Two seconds of the test pattern and a tone, H.264 and AAC.
inline std::string TestMP4() {
  return Clip("clip.mp4",
              "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 "
              "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k");
}

// The same as a transport stream with the video on PID 0x100 and the audio on 0x13.
inline std::string TestTS() {
  return Clip("clip.ts",
              "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 "
              "-c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -streamid 0:0x100 -streamid 1:0x13 -f mpegts");
}

using zvmaf_test::CapturingLogger;

// Every sample our demuxer makes of a file, in order.
inline std::vector<zvmaf::media::Sample> DemuxFile(const std::string& path) {
  using Factory = zvmaf::FFMPEG::DeMuxer::Factory;
  std::vector<zvmaf::media::Sample> samples;
  Factory::OpenResult result;
  Factory::OpenParamsByURL params;
  params.url = path;
  if (Factory::Create(result, params) != zvmaf::STATUS_SUCCESS || result.deMuxer->Start() != zvmaf::STATUS_SUCCESS) {
    return samples;
  }
  zvmaf::media::Sample sample;
  while (result.deMuxer->GetBitStream(sample, 1500) == zvmaf::STATUS_SUCCESS) samples.push_back(sample);
  return samples;
}

// The distinct "type,id" lines ffprobe gives for the streams of an input.
inline std::vector<std::string> ProbeStreams(const std::string& input, const std::string& entries = "codec_type,id") {
  const zvmaf_test::CommandResult probe = zvmaf_test::RunCommand(
      "ffprobe -v error -show_entries stream=" + entries + " -of csv=p=0 " + input + " 2>/dev/null");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < probe.out.size()) {
    const size_t end = probe.out.find('\n', start);
    const std::string line = probe.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool known = line.empty();
    for (const std::string& seen : lines) known = known || seen == line;
    if (!known) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Binds `fd` to a free loopback port of its type; the port, or 0.
inline uint16_t BindLoopback(int fd, int type) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = zvmaf_test::FreePort(type);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (port != 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return port;
  }
  return 0;
}

// Random bytes from OpenSSL as lower-case hexadecimal text: the tests' secrets and keys.
using zvmaf_test::RandomHex;

// When bytes came: milliseconds on the steady clock and the count.
struct Arrival {
  int64_t ms;
  size_t bytes;
};

inline int64_t SteadyMS() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The bytes of each whole second from the first arrival on.
inline std::vector<size_t> BytesPerSecond(const std::vector<Arrival>& arrivals) {
  std::vector<size_t> seconds;
  if (arrivals.empty()) return seconds;
  const int64_t first = arrivals.front().ms;
  const size_t whole = static_cast<size_t>((arrivals.back().ms - first) / 1000);
  seconds.assign(whole, 0);
  for (const Arrival& arrival : arrivals) {
    const size_t second = static_cast<size_t>((arrival.ms - first) / 1000);
    if (second < whole) seconds[second] += arrival.bytes;
  }
  return seconds;
}

// When the bytes a sink took came, kept under its lock.
class ArrivalLog {
 public:
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }

 protected:
  // The caller holds mutex_.
  void Keep(size_t bytes) { arrivals_.push_back({SteadyMS(), bytes}); }

  std::mutex mutex_;

 private:
  std::vector<Arrival> arrivals_;
};

// Collects the datagrams sent to a loopback port on a thread of its own.
class UdpSink : public ArrivalLog {
 public:
  UdpSink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    port_ = BindLoopback(fd_, SOCK_DGRAM);
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::string> Datagrams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
  }
  std::string Bytes() {
    std::string all;
    for (const std::string& datagram : Datagrams()) all += datagram;
    return all;
  }
  size_t ByteCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  void Run() {
    std::vector<char> buffer(65536);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (got <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      datagrams_.emplace_back(buffer.data(), static_cast<size_t>(got));
      bytes_ += static_cast<size_t>(got);
      Keep(static_cast<size_t>(got));
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::string> datagrams_;
  size_t bytes_ = 0;
  std::thread thread_;
};

// ristreceiver listening on a free loopback port and handing the stream on to a UDP sink
// of the test.
class RistReceiverSink {
 public:
  RistReceiverSink()
      : port_(zvmaf_test::FreePort(SOCK_DGRAM)),
        program_({"ristreceiver", "-p", "1", "-S", "0", "-i", "rist://@127.0.0.1:" + std::to_string(port_), "-o",
                  "udp://127.0.0.1:" + std::to_string(udp_.port())}) {}
  uint16_t port() const { return port_; }
  bool Started() const { return program_.Started(); }
  std::string Output() { return program_.Output(); }
  UdpSink& udp() { return udp_; }

 private:
  UdpSink udp_;
  uint16_t port_;
  zvmaf_test::BackgroundProgram program_;
};

// One of our readers, opened by URL, collecting what it takes on a thread of its own. It may
// open before any router does, so it registers the transports it reads itself.
class ReaderSink : public ArrivalLog {
 public:
  explicit ReaderSink(const std::string& url) {
    zvmaf::kovisrt::RegisterReaders();
    zvmaf::koviqvtp::RegisterReaders();
    zvmaf::Reader::OpenParams params;
    params.url = url;
    params.interruptCB = [this] { return stop_.load(); };
    zvmaf::Reader::Factory::OpenResult result;
    opened_ = zvmaf::Reader::Factory::Create(result, params) == zvmaf::STATUS_SUCCESS && result.newReader.HasObject();
    reader_ = result.newReader;
    if (opened_) thread_ = std::thread([this] { Run(); });
  }
  ~ReaderSink() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool opened() const { return opened_; }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  void Run() {
    std::vector<char> buffer(2048);
    while (!stop_) {
      const int64_t n = reader_->Read(buffer.data(), buffer.size());
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer.data(), static_cast<size_t>(n));
      Keep(static_cast<size_t>(n));
    }
  }

  bool opened_ = false;
  zvmaf::SharedPointer<zvmaf::Reader> reader_;
  std::atomic<bool> stop_{false};
  std::string bytes_;
  std::thread thread_;
};

// A TCP listener on a loopback port that takes one connection and keeps what it receives.
class TcpSink {
 public:
  TcpSink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    port_ = BindLoopback(fd_, SOCK_STREAM);
    ::listen(fd_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~TcpSink() {
    stop_ = true;
    thread_.join();
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  bool connected() const { return connected_; }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  size_t ByteCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }

 private:
  void Run() {
    std::vector<char> buffer(65536);
    while (!stop_) {
      pollfd p{peer_ >= 0 ? peer_ : fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (peer_ < 0) {
        peer_ = ::accept(fd_, nullptr, nullptr);
        connected_ = peer_ >= 0;
        continue;
      }
      const ssize_t got = ::recv(peer_, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        if (got == 0) stop_ = true;
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer.data(), static_cast<size_t>(got));
    }
  }

  int fd_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace zviorouter_test
