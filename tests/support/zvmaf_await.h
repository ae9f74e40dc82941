// Waiting on a condition in tests: poll it until it holds or a generous limit passes, so a
// test never sleeps a fixed time and never hangs.
#pragma once

#include <chrono>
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

}  // namespace zvmaf_test
