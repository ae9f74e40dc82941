// Uncontended cost of the engine's Mutex (which also keeps a holder record) beside the
// standard mutex on the same machine in the same run. The "ratio" counter of
// BM_MutexOverStdMutexRatio is the Mutex's lock/unlock time divided by std::mutex's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>

#include "zvmaf/common/zvmaf_mutex.h"

namespace {

void BM_StdMutexLockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_MutexLockUnlock(benchmark::State& state) {
  zvmaf::Mutex mutex;
  mutex.ConstructorInit();
  for (auto _ : state) {
    mutex.Lock();
    mutex.UnLock();
  }
}
BENCHMARK(BM_MutexLockUnlock);

void BM_MutexLockGuard(benchmark::State& state) {
  zvmaf::Mutex mutex;
  mutex.ConstructorInit();
  for (auto _ : state) {
    zvmaf::Mutex::LockGuard guard(mutex);
    benchmark::DoNotOptimize(&guard);
  }
}
BENCHMARK(BM_MutexLockGuard);

// Alternates batches of both so that frequency changes and noise hit them alike.
void BM_MutexOverStdMutexRatio(benchmark::State& state) {
  constexpr int kBatch = 4096;
  using Clock = std::chrono::steady_clock;
  std::mutex stdMutex;
  zvmaf::Mutex mutex;
  mutex.ConstructorInit();
  Clock::duration stdTime{};
  Clock::duration mutexTime{};
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      stdMutex.lock();
      stdMutex.unlock();
    }
    stdTime += Clock::now() - start;
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      mutex.Lock();
      mutex.UnLock();
    }
    mutexTime += Clock::now() - start;
  }
  const double pairs = static_cast<double>(state.iterations()) * kBatch;
  const double stdNS = std::chrono::duration<double, std::nano>(stdTime).count() / pairs;
  const double mutexNS = std::chrono::duration<double, std::nano>(mutexTime).count() / pairs;
  state.counters["std_ns"] = stdNS;
  state.counters["mutex_ns"] = mutexNS;
  state.counters["ratio"] = stdNS > 0 ? mutexNS / stdNS : 0;
}
BENCHMARK(BM_MutexOverStdMutexRatio);

}  // namespace
