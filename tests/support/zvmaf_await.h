// Waiting on a condition in tests: poll it until it holds or a generous limit passes, so a
// test never sleeps a fixed time and never hangs; and a call that must end, bounded the same way.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zvmaf_test {

template <typename Predicate>
bool AwaitTrue(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Whether `call` returns within `limit` of real time. It runs on a thread of its own, left
// behind when it does not, so that a wait nothing wakes fails the test instead of hanging it;
// what the call uses must then outlive the test (held by the call itself).
inline bool EndsWithin(std::function<void()> call, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ended = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  return ended.wait_for(limit) == std::future_status::ready;
}

}  // namespace zvmaf_test
