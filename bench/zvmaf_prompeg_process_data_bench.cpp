// The FEC receive library per datagram on a synthetic L=5, D=5 column FEC stream, without
// losses and with one loss per column of every matrix, beside what any receiver must do at
// least: copy each datagram once and XOR each column's packets once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <set>
#include <vector>

#include "zvmaf/prompeg/pmfecrxlib.h"
#include "zvmaf_prompeg_fec_stream.h"

namespace {

using zvmaf_prompeg_test::Datagram;
using zvmaf_prompeg_test::FecStream;

constexpr int kMatrices = 200;

const FecStream& Stream() {
  static const FecStream stream(5, 5, false, 1000, kMatrices);
  return stream;
}

// One loss in each column of every matrix but the first two.
std::set<int> OnePerColumn() {
  std::set<int> lost;
  for (int k = 2; k < kMatrices; ++k) {
    for (int c = 0; c < 5; ++c) lost.insert(k * 25 + c * 6);
  }
  return lost;
}

void RunProcessData(benchmark::State& state, const std::vector<Datagram>& order) {
  pmfecrxlib::FecLibInit();
  const pmfecrxlib::FecConfig config{12, 1500, 1};
  size_t forwarded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pmfecrxlib::FecHandle* handle = nullptr;
    pmfecrxlib::CreateFecHandle(&config, &handle);
    state.ResumeTiming();
    pmfecrxlib::FecDataExchange x{};
    for (const Datagram& d : order) {
      x.size = pmfecrxlib::kDataExchangeSize;
      x.count = 1;
      x.vectors[0] = {d.bytes.data(), static_cast<int64_t>(d.bytes.size())};
      x.portKind = d.port;
      if (pmfecrxlib::ProcessData(handle, &x) == 1) forwarded += static_cast<size_t>(x.count);
    }
    state.PauseTiming();
    pmfecrxlib::DestroyFecHandle(&handle);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(forwarded);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
  pmfecrxlib::FecLibShutdown();
}

void BM_ProcessDataLossless(benchmark::State& state) { RunProcessData(state, Stream().Order()); }
void BM_ProcessDataOneLossPerColumn(benchmark::State& state) {
  RunProcessData(state, Stream().OrderWithout(OnePerColumn()));
}

// The floor: every datagram copied once, every media packet XORed into its column once.
void BM_CopyAndXorEachColumnOnce(benchmark::State& state) {
  const std::vector<Datagram>& order = Stream().Order();
  std::vector<uint8_t> copy(1500);
  std::vector<std::vector<uint8_t>> columns(5, std::vector<uint8_t>(1344));
  for (auto _ : state) {
    int media = 0;
    for (const Datagram& d : order) {
      std::memcpy(copy.data(), d.bytes.data(), d.bytes.size());
      if (d.port == zvmaf_prompeg_test::kPortMedia) {
        uint8_t* column = columns[media++ % 5].data();
        const size_t words = d.bytes.size() / 8;
        for (size_t w = 0; w < words; ++w) {
          uint64_t a, b;
          std::memcpy(&a, column + 8 * w, 8);
          std::memcpy(&b, copy.data() + 8 * w, 8);
          a ^= b;
          std::memcpy(column + 8 * w, &a, 8);
        }
        for (size_t i = 8 * words; i < d.bytes.size(); ++i) column[i] ^= copy[i];
      }
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(columns);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(order.size()));
}

BENCHMARK(BM_ProcessDataLossless);
BENCHMARK(BM_ProcessDataOneLossPerColumn);
BENCHMARK(BM_CopyAndXorEachColumnOnce);

}  // namespace
