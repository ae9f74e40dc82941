// Throughput of the circular buffer reader as the RIST and Pro-MPEG receive threads use it:
// a producer thread writes 1316-byte records (seven transport packets) in fragment mode into
// the default pool and the consumer copies each out with Read. Beside it, memcpy of the same
// records into a pool-sized block: the floor the buffer's own work is measured against (the
// target is at least a tenth of memcpy's bytes per second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zvmaf/io/zvmaf_cbuffer_reader.h"

namespace {

constexpr size_t kRecordSize = 1316;
constexpr int kRecordsPerIteration = 20000;

void BM_CBufferReader_Frag1316(benchmark::State& state) {
  zvmaf::CBufferReader::OpenParams params;
  params.writeMode = zvmaf::CBufferReader::WRITE_MODE_FRAG;
  params.trackIOStats = false;
  zvmaf::SharedPointer<zvmaf::CBufferReader> buffer;
  if (!zvmaf::CBufferReader::Create(buffer, params)) {
    state.SkipWithError("open failed");
    return;
  }
  const std::vector<uint8_t> record(kRecordSize, 0x47);
  std::vector<uint8_t> out(params.bufferEntrySize);
  for (auto _ : state) {
    std::thread producer([&] {
      for (int i = 0; i < kRecordsPerIteration; ++i) buffer->WriteBlocking(record.data(), record.size());
    });
    for (int i = 0; i < kRecordsPerIteration; ++i) {
      benchmark::DoNotOptimize(buffer->Read(out.data(), out.size()));
    }
    producer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordsPerIteration * kRecordSize);
}
BENCHMARK(BM_CBufferReader_Frag1316)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Memcpy1316IntoPool(benchmark::State& state) {
  const zvmaf::Reader::OpenParams defaults;
  std::vector<uint8_t> pool(static_cast<size_t>(defaults.bufferEntrySize * defaults.bufferEntryCount));
  const std::vector<uint8_t> record(kRecordSize, 0x47);
  const size_t slots = pool.size() / kRecordSize;
  size_t slot = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecordsPerIteration; ++i) {
      std::memcpy(pool.data() + slot * kRecordSize, record.data(), kRecordSize);
      slot = slot + 1 == slots ? 0 : slot + 1;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordsPerIteration * kRecordSize);
}
BENCHMARK(BM_Memcpy1316IntoPool)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// One thread writing and reading in turn: the buffer's own work per record, without any
// hand-off between threads.
void BM_CBufferReader_Frag1316_OneThread(benchmark::State& state) {
  zvmaf::CBufferReader::OpenParams params;
  params.writeMode = zvmaf::CBufferReader::WRITE_MODE_FRAG;
  params.trackIOStats = false;
  zvmaf::SharedPointer<zvmaf::CBufferReader> buffer;
  if (!zvmaf::CBufferReader::Create(buffer, params)) {
    state.SkipWithError("open failed");
    return;
  }
  const std::vector<uint8_t> record(kRecordSize, 0x47);
  std::vector<uint8_t> out(params.bufferEntrySize);
  for (auto _ : state) {
    for (int i = 0; i < kRecordsPerIteration; ++i) {
      buffer->Write(record.data(), record.size());
      benchmark::DoNotOptimize(buffer->Read(out.data(), out.size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRecordsPerIteration * kRecordSize);
}
BENCHMARK(BM_CBufferReader_Frag1316_OneThread)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace
