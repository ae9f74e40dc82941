// Steps the SRT tests that connect real sockets share: a listener on loopback, and the manual
// clock moved on in steps (the datagrams and the workers go in real time, so each step of the
// clock gives them a little real time after it).
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "manual_time_source.h"
#include "srtcore/srt.h"
#include "zvmaf_await.h"

namespace srt_test {

// Binds `socket` to 127.0.0.1 on a free port and listens; `address` is where it listens.
inline bool ListenOnLoopback(SRTSOCKET socket, sockaddr_in& address) {
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof(address);
  return srt_bind(socket, reinterpret_cast<sockaddr*>(&loopback), sizeof(loopback)) == 0 &&
         srt_local_address(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         srt_listen(socket, 4) == 0;
}

// Runs the clock on in steps of `stepMs`, at most `ms` of it, until `done` holds. After each
// step the workers get up to `settle` of real time to bring it about before the clock moves
// again, so that what a step causes happens at that step's time however busy the machine.
inline bool AdvanceUntil(ManualTimeSource& time, const std::function<bool()>& done, int64_t ms, int64_t stepMs = 1,
                         std::chrono::milliseconds settle = std::chrono::milliseconds(20)) {
  for (int64_t elapsed = 0; !done(); elapsed += stepMs) {
    if (elapsed >= ms) return false;
    time.AdvanceMS(stepMs);
    zvmaf_test::AwaitTrue(done, settle);
  }
  return true;
}

// Stops the library: closing waits out lingering sockets on the library's clock, which runs on
// meanwhile.
inline void StopLibraryAdvancing(ManualTimeSource& time) {
  std::atomic<bool> stopped{false};
  std::thread stopper([&stopped] {
    srt_library_stop();
    stopped = true;
  });
  for (int i = 0; i < 2000 && !stopped; ++i) {
    time.AdvanceMS(100);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  stopper.join();
}

}  // namespace srt_test
