// Costs of the byte-buffer and checksum paths that run per media sample: the transport-stream
// CRC over a large block, and a guarded Malloc buffer's life next to a plain malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_crc.h"

namespace {

std::vector<uint8_t> Block(size_t length) {
  std::vector<uint8_t> data(length);
  uint32_t seed = 1;
  for (uint8_t& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return data;
}

void BM_Crc32Mpeg2_1MiB(benchmark::State& state) {
  const std::vector<uint8_t> data = Block(1 << 20);
  zvmaf::CRC crc(zvmaf::CRC::TYPE_32_VTARVEL);
  for (auto _ : state) {
    crc.Reset();
    benchmark::DoNotOptimize(crc.ProcessBytes(data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32Mpeg2_1MiB);

// One-shot use builds the calculator's table every time.
void BM_Crc32Mpeg2_1MiB_Compute(benchmark::State& state) {
  const std::vector<uint8_t> data = Block(1 << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zvmaf::CRC::Compute(data.data(), data.size(), zvmaf::CRC::TYPE_32_VTARVEL));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32Mpeg2_1MiB_Compute);

void BM_Crc32_1MiB(benchmark::State& state) {
  const std::vector<uint8_t> data = Block(1 << 20);
  zvmaf::CRC crc(zvmaf::CRC::TYPE_32_CRC);
  for (auto _ : state) {
    crc.Reset();
    benchmark::DoNotOptimize(crc.ProcessBytes(data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Crc32_1MiB);

// Sizes of an audio block, a small picture plane and a full-HD luma plane; alignment and
// padding as the decoder layer asks for pictures.
void BM_MallocBufferCreateFree(benchmark::State& state) {
  const auto size = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    zvmaf::SharedPointer<zvmaf::Buffer::Malloc> buffer;
    zvmaf::Buffer::Malloc::Create(buffer, size, 128, 32);
    benchmark::DoNotOptimize(buffer->GetMutableBufferPtr());
  }
}
BENCHMARK(BM_MallocBufferCreateFree)->Arg(4096)->Arg(64 << 10)->Arg(1920 * 1080);

void BM_PlainMallocFree(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size + 128 + 32 + 8);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_PlainMallocFree)->Arg(4096)->Arg(64 << 10)->Arg(1920 * 1080);

}  // namespace
