// How soon srt_epoll_wait returns after a readiness of its socket is raised: a reader blocks
// in srt_epoll_wait (no time-out) on a container holding one SRT socket, and another thread
// raises the socket's readable event as the receive path does when a message becomes ready.
// The time from the raise to the reader's return, in real time, over many rounds; beside it a
// second reader blocks on a container of its own, which no round concerns (unrelated_returns
// counts what it reported: nothing). Wanted: the median at most 1 ms (a wait that slept in
// 10 ms steps gave about 8 ms).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "srtcore/api.h"
#include "srtcore/srt.h"

namespace {

using Steady = std::chrono::steady_clock;

double WakePercentileUs(std::vector<int64_t>& samples, double fraction) {
  if (samples.empty()) return 0;
  const size_t at = std::min(samples.size() - 1, static_cast<size_t>(fraction * samples.size()));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return samples[at] / 1e3;
}

void BM_SrtEpollWaitWakesOnReadiness(benchmark::State& state) {
  if (srt_library_start() < 0) {
    state.SkipWithError("the library did not start");
    return;
  }
  const int rounds = static_cast<int>(state.range(0));
  const int events = srt::SRT_EPOLL_READ;
  const SRTSOCKET watched = srt_socket();
  const SRTSOCKET unrelatedSocket = srt_socket();
  const int epoll = srt_epoll_create();
  const int unrelatedEpoll = srt_epoll_create();
  srt_epoll_add_usock(epoll, watched, &events);
  srt_epoll_add_usock(unrelatedEpoll, unrelatedSocket, &events);
  srt::CEPoll& table = srt::CUDTUnited::Instance().epoll();
  std::set<int> subscribers{epoll};

  for (auto _ : state) {
    std::vector<int64_t> wakes;
    std::atomic<int64_t> raisedAt{0};
    std::atomic<int> woken{0};
    std::atomic<bool> done{false};
    std::atomic<int> unrelatedReturns{0};
    std::thread reader([&] {
      for (int i = 0; i < rounds; ++i) {
        SRTSOCKET ready[1];
        int count = 1;
        if (srt_epoll_wait(epoll, ready, &count, nullptr, nullptr, 5000, nullptr, nullptr, nullptr, nullptr) < 0) {
          break;
        }
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
        wakes.push_back(now - raisedAt.load());
        // Cleared, so that the next wait blocks.
        std::set<int> mine{epoll};
        table.update_events(watched, mine, srt::SRT_EPOLL_READ, false);
        ++woken;
      }
    });
    std::thread unrelated([&] {
      while (!done) {
        SRTSOCKET ready[1];
        int count = 1;
        if (srt_epoll_wait(unrelatedEpoll, ready, &count, nullptr, nullptr, 200, nullptr, nullptr, nullptr, nullptr) >= 0) {
          ++unrelatedReturns;
        }
      }
    });
    for (int i = 0; i < rounds; ++i) {
      // The reader is given time to block again before the next raise.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      raisedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
      table.update_events(watched, subscribers, srt::SRT_EPOLL_READ, true);
      for (int spin = 0; spin < 5000 && woken.load() <= i; ++spin) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    reader.join();
    done = true;
    unrelated.join();
    state.counters["rounds"] = static_cast<double>(wakes.size());
    state.counters["median_us"] = WakePercentileUs(wakes, 0.5);
    state.counters["p99_us"] = WakePercentileUs(wakes, 0.99);
    state.counters["unrelated_returns"] = unrelatedReturns.load();
  }
  srt_epoll_close(epoll);
  srt_epoll_close(unrelatedEpoll);
  srt_close_socket(watched);
  srt_close_socket(unrelatedSocket);
  srt_library_stop();
}

BENCHMARK(BM_SrtEpollWaitWakesOnReadiness)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
