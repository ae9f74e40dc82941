// A check of the thread checker's suppression file (make tsan): a counter that a PulseAudio
// main-loop callback and the main thread both bump. "unlocked": the main thread bumps it with
// no lock, a race in our callback that the checker must report through the file; "locked":
// it holds the main loop's lock, as the callback does, and the checker must see that lock and
// report nothing. A file that named PulseAudio's libraries hid the first; one that stopped
// watching their calls reported the second.
#include <pulse/pulseaudio.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTicks = 20;
constexpr auto kBound = std::chrono::seconds(20);

int counter = 0;
// Relaxed: the main thread only watches it; it orders nothing.
std::atomic<int> ticks{0};

// On the main loop's thread, under its lock.
void Tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void*) {
  ++counter;
  if (ticks.fetch_add(1, std::memory_order_relaxed) + 1 < kTicks) {
    struct timeval next;
    gettimeofday(&next, nullptr);
    pa_timeval_add(&next, 1000);
    api->time_restart(event, &next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool locked = argc > 1 && std::strcmp(argv[1], "locked") == 0;
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  if (loop == nullptr) return 2;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
  struct timeval now;
  gettimeofday(&now, nullptr);
  pa_time_event* event = api->time_new(api, &now, &Tick, nullptr);
  if (event == nullptr || pa_threaded_mainloop_start(loop) < 0) return 2;
  // The main thread bumps the counter for as long as the callback runs, so the two overlap.
  const auto start = std::chrono::steady_clock::now();
  while (ticks.load(std::memory_order_relaxed) < kTicks && std::chrono::steady_clock::now() - start < kBound) {
    if (locked) pa_threaded_mainloop_lock(loop);
    ++counter;
    if (locked) pa_threaded_mainloop_unlock(loop);
  }
  pa_threaded_mainloop_lock(loop);
  api->time_free(event);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
  const int ran = ticks.load(std::memory_order_relaxed);
  std::printf("%d callbacks\n", ran);
  return ran == kTicks ? 0 : 3;
}
