// The per-sample hot path: re-expressing 90 kHz ticks in microseconds, and the wide path
// taken when the product no longer fits 64 bits.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "zvmaf/common/zvmaf_timestamp.h"

namespace {

void BM_ConvertValue90KHzToMicroseconds(benchmark::State& state) {
  const zvmaf::Quotient from(zvmaf::kTimeBase90KHz);
  const zvmaf::Quotient to(zvmaf::kTimeBaseMicroSeconds);
  int64_t ticks = 8589934592;  // About 26 hours of a 90 kHz clock.
  for (auto _ : state) {
    benchmark::DoNotOptimize(zvmaf::TimeStamp::ConvertValue(ticks, from, to));
    ticks += 3003;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertValue90KHzToMicroseconds);

void BM_StampToUS(benchmark::State& state) {
  zvmaf::TimeStamp stamp(8589934592, zvmaf::kTimeBase90KHz);
  for (auto _ : state) {
    benchmark::DoNotOptimize(stamp.ToUS());
    stamp.AddValue(3003);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StampToUS);

void BM_ConvertValueWideProduct(benchmark::State& state) {
  const zvmaf::Quotient from(zvmaf::kTimeBase90KHz);
  const zvmaf::Quotient to(zvmaf::kTimeBase705600000);
  int64_t ticks = int64_t{1} << 40;  // Ticks times 705600000 exceed 64 bits.
  for (auto _ : state) {
    benchmark::DoNotOptimize(zvmaf::TimeStamp::ConvertValue(ticks, from, to));
    ticks += 3003;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertValueWideProduct);

}  // namespace
