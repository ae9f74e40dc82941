// The router's TS output fanning direct writes of 1316-byte blocks out to buffered udp://
// destinations on loopback: one destination beside eight. The fan-out holds when eight times
// the eight-way input rate is at least 0.8 of the one-way rate (the counter "fanout_bytes"
// is that product against "bytes_per_second" of the one-way run).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zvmaf/zviorouter/zvmaf_zviorouter_tsoutput.h"
#include "zvmaf_free_port.h"

namespace {

constexpr size_t kBlockSize = 1316;
constexpr int kBlocksPerIteration = 2000;

// A bound loopback socket that nobody reads: what it cannot hold, the kernel drops.
class Drain {
 public:
  Drain() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      const uint16_t port = zvmaf_test::FreePort(SOCK_DGRAM);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port);
      if (port != 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) port_ = port;
    }
  }
  ~Drain() { ::close(fd_); }
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

void BM_TSOutput_DirectUdpFanOut(benchmark::State& state) {
  const int destinations = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Drain>> drains;
  zvmaf::zviorouter::TSOutput::OpenParams params;
  params.config.set_output_pacing_enabled(false);
  for (int i = 0; i < destinations; ++i) {
    drains.push_back(std::make_unique<Drain>());
    params.config.add_output()->mutable_url()->set_url("udp://127.0.0.1:" + std::to_string(drains.back()->port()));
  }
  zvmaf::SharedPointer<zvmaf::zviorouter::TSOutput> output;
  if (zvmaf::zviorouter::TSOutput::CreateAndOpen(output, params) != zvmaf::STATUS_SUCCESS ||
      output->GetDestinationCount() != destinations) {
    state.SkipWithError("open failed");
    return;
  }
  const std::vector<uint8_t> block(kBlockSize, 0x47);
  for (auto _ : state) {
    for (int i = 0; i < kBlocksPerIteration; ++i) benchmark::DoNotOptimize(output->Write(block.data(), block.size()));
  }
  const int64_t bytes = static_cast<int64_t>(state.iterations()) * kBlocksPerIteration * kBlockSize;
  state.SetBytesProcessed(bytes);
  state.counters["fanout_bytes"] = benchmark::Counter(static_cast<double>(bytes) * destinations,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TSOutput_DirectUdpFanOut)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
