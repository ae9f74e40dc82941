// The SRT reader's hand-off from the input's worker to the consumer: the worker's sink stores
// 1316-byte messages (seven transport packets) into the reader's default page pool and the
// consumer takes each page in place. Beside it, the plain way the pool is measured against: a
// mutex, a condition variable and a deque of copies of the same depth (the target is at least
// 0.7 of its messages per second).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_pages.h"

namespace {

constexpr size_t kMessageSize = 1316;
constexpr int kMessagesPerIteration = 20000;

void BM_SrtReaderPages_Handoff1316(benchmark::State& state) {
  const zvmaf::Reader::OpenParams defaults;
  zvmaf::kovisrt::ReaderPages pages(zvmaf::SharedPointer<zvmaf::Clock>(), zvmaf::SharedPointer<zvmaf::Logger>(),
                                    nullptr, nullptr);
  pages.Allocate(static_cast<uint64_t>(defaults.bufferEntrySize), static_cast<uint64_t>(defaults.bufferEntryCount));
  const std::vector<uint8_t> message(kMessageSize, 0x47);
  uint64_t sum = 0;
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kMessagesPerIteration; ++i) pages.Store(message.data(), message.size());
    });
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      if (pages.ReadStep(true, UINT64_MAX) != zvmaf::STATUS_SUCCESS) state.SkipWithError("read failed");
      sum += pages.Data()[pages.Length() - 1];
    }
    worker.join();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerIteration);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerIteration * kMessageSize);
}
BENCHMARK(BM_SrtReaderPages_Handoff1316)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexConditionDequeOfCopies1316(benchmark::State& state) {
  const zvmaf::Reader::OpenParams defaults;
  const size_t depth = static_cast<size_t>(defaults.bufferEntryCount);
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> queue;
  const std::vector<uint8_t> message(kMessageSize, 0x47);
  uint64_t sum = 0;
  for (auto _ : state) {
    std::thread worker([&] {
      for (int i = 0; i < kMessagesPerIteration; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return queue.size() < depth; });
        queue.emplace_back(message);
        changed.notify_all();
      }
    });
    for (int i = 0; i < kMessagesPerIteration; ++i) {
      std::vector<uint8_t> taken;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !queue.empty(); });
        taken.swap(queue.front());
        queue.pop_front();
        changed.notify_all();
      }
      sum += taken.back();
    }
    worker.join();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerIteration);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessagesPerIteration * kMessageSize);
}
BENCHMARK(BM_MutexConditionDequeOfCopies1316)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
