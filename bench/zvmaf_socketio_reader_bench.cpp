// UDP receive throughput through the socket reader beside a plain recvmmsg loop, both fed by
// one loopback sender thread of 1316-byte datagrams. The figure that matters is bytes per
// second; the reader should reach at least half of what the plain loop takes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "zvmaf/io/zvmaf_socketio_reader.h"
#include "zvmaf_free_port.h"

namespace {

constexpr size_t kDatagram = 1316;
constexpr int64_t kPerIteration = 20000;

// Sends 1316-byte datagrams to a loopback port as fast as the kernel takes them.
class Sender {
 public:
  explicit Sender(uint16_t port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] {
      std::vector<char> payload(kDatagram, 'p');
      while (!stop_.load(std::memory_order_relaxed)) {
        ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof(to_));
      }
    });
  }
  ~Sender() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

 private:
  int fd_;
  sockaddr_in to_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// With `bigBuffer` the socket asks for an 8 MiB receive buffer (the system caps it); without,
// it keeps the system's default, as the reader's socket does (the session sets no buffer
// size), so a receiver that is not scheduled for a while loses as many datagrams as the
// reader would.
void PlainRecvmmsg(benchmark::State& state, bool bigBuffer) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int size = 8 << 20;
  if (bigBuffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  Sender sender(port);
  constexpr int kBatch = 32;
  std::vector<std::vector<char>> buffers(kBatch, std::vector<char>(65536));
  std::vector<iovec> iov(kBatch);
  std::vector<mmsghdr> msgs(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    iov[i] = {buffers[i].data(), buffers[i].size()};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t received = 0;
    while (received < kPerIteration) {
      const int n = ::recvmmsg(fd, msgs.data(), kBatch, 0, nullptr);
      for (int i = 0; i < n; ++i) bytes += msgs[i].msg_len;
      received += n > 0 ? n : 0;
    }
  }
  state.SetBytesProcessed(bytes);
  ::close(fd);
}

void BM_PlainRecvmmsg(benchmark::State& state) { PlainRecvmmsg(state, true); }
BENCHMARK(BM_PlainRecvmmsg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRecvmmsgDefaultBuffer(benchmark::State& state) { PlainRecvmmsg(state, false); }
BENCHMARK(BM_PlainRecvmmsgDefaultBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketReader(benchmark::State& state) {
  const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
  zvmaf::SocketIO::Reader reader;
  zvmaf::Reader::OpenParams params;
  params.url = "udp://127.0.0.1:" + std::to_string(port);
  if (reader.Open(params) != zvmaf::STATUS_SUCCESS) {
    state.SkipWithError("the reader did not open");
    return;
  }
  // The session binds on its own loop; the first record says it is there.
  std::unique_ptr<Sender> sender(new Sender(port));
  if (reader.Read() == nullptr) {
    state.SkipWithError("no data");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < kPerIteration; ++i) {
      const zvmaf::Reader::OutputHandle* handle = reader.Read();
      if (handle == nullptr) break;
      bytes += handle->GetDataSize();
    }
  }
  state.SetBytesProcessed(bytes);
  sender.reset();
  reader.Close();
}
BENCHMARK(BM_SocketReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
