// Two-thread hand-off through SharedObjectList beside the same work on a plain
// std::mutex + std::condition_variable + std::deque queue, so the queue's bookkeeping (holder
// tracking, listener support, status codes) can be weighed against the bare minimum. The
// Ratio benchmark runs both in the same iteration and reports the queue's throughput as a
// fraction of the plain queue's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "zvmaf/common/zvmaf_shared_object_list_impl.h"

namespace {

using Handle = zvmaf::SharedPointer<int>;
using Queue = zvmaf::SharedObjectList<Handle, Handle>;
using Seconds = std::chrono::duration<double>;

constexpr int64_t kCapacity = 64;
constexpr int kItems = 50000;

// Producer pushes kItems handles, consumer takes them all; returns the wall time.
double HandOffSharedObjectList(const Handle& item) {
  zvmaf::SharedPointer<Queue> queue;
  Queue::Create(queue, kCapacity);
  Queue* q = queue.Get();
  const auto start = std::chrono::steady_clock::now();
  std::thread consumer([q] {
    zvmaf::ConditionalVariable::LockGuard guard(q->GetCond());
    Handle out;
    for (int taken = 0; taken < kItems;) {
      if (q->RemoveListEntryActual(out, true, false) == zvmaf::STATUS_SUCCESS) {
        ++taken;
      } else {
        guard.TimedWait(100);
      }
    }
  });
  for (int i = 0; i < kItems; ++i) {
    while (q->PushBack(item, 100) != zvmaf::STATUS_SUCCESS) {
    }
  }
  consumer.join();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

class PlainQueue {
 public:
  void Push(const std::shared_ptr<int>& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    notFull_.wait(lock, [this] { return static_cast<int64_t>(items_.size()) < kCapacity; });
    items_.push_back(item);
    notEmpty_.notify_one();
  }
  std::shared_ptr<int> Pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [this] { return !items_.empty(); });
    std::shared_ptr<int> item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable notFull_;
  std::condition_variable notEmpty_;
  std::deque<std::shared_ptr<int>> items_;
};

double HandOffPlainQueue(const std::shared_ptr<int>& item) {
  PlainQueue queue;
  const auto start = std::chrono::steady_clock::now();
  std::thread consumer([&queue] {
    for (int i = 0; i < kItems; ++i) benchmark::DoNotOptimize(queue.Pop());
  });
  for (int i = 0; i < kItems; ++i) queue.Push(item);
  consumer.join();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

void BM_HandOffSharedObjectList(benchmark::State& state) {
  Handle item(new int(1));
  for (auto _ : state) {
    state.SetIterationTime(HandOffSharedObjectList(item));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_HandOffSharedObjectList)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HandOffPlainQueue(benchmark::State& state) {
  auto item = std::make_shared<int>(1);
  for (auto _ : state) {
    state.SetIterationTime(HandOffPlainQueue(item));
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_HandOffPlainQueue)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both hand-offs in each iteration, so machine load affects them alike.
void BM_HandOffRatio(benchmark::State& state) {
  Handle handle(new int(1));
  auto plainItem = std::make_shared<int>(1);
  double queueSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    const double q = HandOffSharedObjectList(handle);
    const double p = HandOffPlainQueue(plainItem);
    queueSeconds += q;
    plainSeconds += p;
    state.SetIterationTime(q + p);
  }
  // Throughput of the queue relative to the plain queue (1.0: equal; above: faster).
  state.counters["queue_vs_plain"] = queueSeconds > 0 ? plainSeconds / queueSeconds : 0;
  state.counters["queue_items_per_s"] =
      queueSeconds > 0 ? static_cast<double>(state.iterations()) * kItems / queueSeconds : 0;
  state.counters["plain_items_per_s"] =
      plainSeconds > 0 ? static_cast<double>(state.iterations()) * kItems / plainSeconds : 0;
}
BENCHMARK(BM_HandOffRatio)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
