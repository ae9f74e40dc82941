// A listener opened and closed again and again on one port while a stranger of our own
// (tests/handshake_flood.h) completes handshakes at it as fast as it takes them, on the real clock:
// the port's receive worker is then often inside a handshake for the listener when its close
// comes. Every close returns, each within 100 ms of its own, and a proper caller is accepted on
// that port afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "handshake_flood.h"
#include "srtcore/api.h"
#include "srtcore/srt.h"
#include "zvmaf_threads.h"
#include "zvmaf_udp_peer.h"

namespace {

using CloseClock = std::chrono::steady_clock;

// Ends the program when a close has not returned within its limit. A close that waits for
// ever holds the library's locks: the test could neither go on nor end (the library's stop at
// exit waits for the same worker), and would hang its runner instead of failing.
class CloseWatchdog {
 public:
  explicit CloseWatchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
  ~CloseWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  CloseWatchdog(const CloseWatchdog&) = delete;
  CloseWatchdog& operator=(const CloseWatchdog&) = delete;

  void Arm(int close) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      close_ = close;
      since_ = CloseClock::now();
    }
    changed_.notify_all();
  }
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    close_ = -1;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (close_ < 0) {
        changed_.wait(lock);
        continue;
      }
      const int close = close_;
      if (changed_.wait_until(lock, since_ + limit_, [&] { return done_ || close_ != close; })) continue;
      std::fprintf(stderr, "FAILED: close %d of the listener has not returned within %lld s\n", close,
                   static_cast<long long>(limit_.count()));
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  int close_ = -1;
  CloseClock::time_point since_;
  std::thread thread_;
};

// Completes handshakes at a listener from one UDP socket as fast as the listener takes them,
// on a thread of its own, until stopped: a few CONCLUSIONs and a marker, and the next ones once
// the marker is answered. Sent faster than the port's worker takes them, they would only wait
// at the port, seconds of them under the thread checker.
class FloodingStranger {
 public:
  FloodingStranger(const sockaddr_in& listener, const char* host)
      : thread_([this, listener, host] {
          constexpr int kRound = 8;
          srt_test::HandshakeFlood flood(listener, host);
          if (!flood.bound()) return;
          // A listener's cookie for an address is the same as the one before it within their
          // first minute, so the first one serves every listener on the port.
          for (int i = 0; i < 20 && !cookie_ && !stop_; ++i) cookie_ = flood.FetchCookie(100);
          while (cookie_ && !stop_) {
            for (int i = 0; i < kRound; ++i) flood.Conclude();
            flood.SendMarker();
            // A marker the port had no room for is sent again after a second.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!flood.MarkerAnswered() && !stop_ && std::chrono::steady_clock::now() < deadline) flood.Drain(1);
            accepted_ = flood.accepted().size();
            concluded_ = flood.concluded();
          }
        }) {}
  ~FloodingStranger() { Stop(); }
  FloodingStranger(const FloodingStranger&) = delete;
  FloodingStranger& operator=(const FloodingStranger&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool HasCookie() const { return cookie_; }
  size_t Accepted() const { return accepted_; }
  size_t Concluded() const { return concluded_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> cookie_{false};
  std::atomic<size_t> accepted_{0};
  std::atomic<size_t> concluded_{0};
  std::thread thread_;
};

// Listens on `address` (a port of 0 takes a free one, written back); the socket, or invalid.
SRTSOCKET ListenAt(sockaddr_in& address, int backlog) {
  const SRTSOCKET listener = srt_socket();
  int length = sizeof(address);
  if (srt_bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      srt_local_address(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      srt_listen(listener, backlog) != 0) {
    ADD_FAILURE() << "listen on port " << ntohs(address.sin_port) << ": " << srt_last_error_message();
    srt_close_socket(listener);
    return SRT_INVALID_SOCK;
  }
  return listener;
}

TEST(SrtListenerClose, EveryCloseReturnsWhileHandshakesArriveAndACallerIsAcceptedAfter) {
  constexpr int kCloses = 1000;
  // A few accepted handshakes a listener: each one costs a socket for about two seconds.
  constexpr int kBacklog = 4;
  ASSERT_GE(srt_library_start(), 0);
  sockaddr_in address = zvmaf_test::LoopbackAddress(0);
  SRTSOCKET listener = ListenAt(address, kBacklog);
  ASSERT_NE(SRT_INVALID_SOCK, listener);

  // From another loopback address than the proper caller's, so that the connections the
  // listener holds unconfirmed for the stranger's host are none of the caller's.
  FloodingStranger stranger(address, "127.0.0.2");
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return stranger.HasCookie(); })) << "the listener gave no cookie";

  std::mt19937 random(20240917);
  // The close is made anywhere from at once to two milliseconds after the listen: the worker
  // takes the handshakes that waited for a listener during the first of them.
  std::uniform_int_distribution<int> holdUs(0, 2000);
  // A close's time is what it did and what it waited for (the handshake the worker was in,
  // the locks it shares with the worker and the collector); the time this thread stood ready
  // while a busy machine ran other programs is taken off.
  const bool runQueueTold = zvmaf_test::RunQueueDelayNS() >= 0;
  std::chrono::nanoseconds longest{};
  std::chrono::nanoseconds longestElapsed{};
  int longestAt = -1;
  {
    CloseWatchdog watchdog(std::chrono::seconds(10));
    for (int i = 0; i < kCloses; ++i) {
      if (i > 0) {
        listener = ListenAt(address, kBacklog);
        ASSERT_NE(SRT_INVALID_SOCK, listener) << "listener " << i;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(holdUs(random)));
      watchdog.Arm(i);
      const int64_t delayBefore = zvmaf_test::RunQueueDelayNS();
      const CloseClock::time_point start = CloseClock::now();
      ASSERT_EQ(0, srt_close_socket(listener)) << srt_last_error_message();
      const CloseClock::duration elapsed = CloseClock::now() - start;
      const std::chrono::nanoseconds setAside(runQueueTold ? zvmaf_test::RunQueueDelayNS() - delayBefore : 0);
      watchdog.Disarm();
      const std::chrono::nanoseconds took = elapsed - setAside;
      if (took > longest) {
        longest = took;
        longestAt = i;
      }
      longestElapsed = std::max<std::chrono::nanoseconds>(longestElapsed, elapsed);
    }
  }
  stranger.Stop();
  auto us = [](std::chrono::nanoseconds d) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  std::printf("%d closes, the longest %lld us of its own (close %d), the longest elapsed %lld us%s; the stranger "
              "sent %zu CONCLUSIONs, %zu were accepted\n",
              kCloses, us(longest), longestAt, us(longestElapsed),
              runQueueTold ? "" : " (the kernel tells no run-queue delay)", stranger.Concluded(),
              stranger.Accepted());
  EXPECT_LT(longest, std::chrono::milliseconds(100));
  // The closes met the worker taking handshakes for their listeners: a listener accepts one
  // or two of them on average here, half of that under the thread checker.
  EXPECT_GE(stranger.Accepted(), static_cast<size_t>(kCloses / 10));

  // The same port, and so the same worker, still takes a caller in, once the connections the
  // stranger made are gone: until then the worker looks at each of them between datagrams,
  // which under the thread checker can take longer than the caller waits for an answer. The
  // stranger's last handshakes may still be taken first: the backlog has room for as many as
  // the listener holds unconfirmed from one host, and the caller's socket is found among them.
  const CloseClock::time_point left = CloseClock::now();
  ASSERT_TRUE(zvmaf_test::AwaitTrue([] { return srt::CUDTUnited::Instance().ListSocketIds().empty(); },
                                    std::chrono::seconds(60)))
      << srt::CUDTUnited::Instance().ListSocketIds().size() << " sockets left";
  std::printf("the stranger's sockets were gone after %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(CloseClock::now() - left).count()));
  constexpr int kFinalBacklog = 32;
  listener = ListenAt(address, kFinalBacklog);
  ASSERT_NE(SRT_INVALID_SOCK, listener);
  const SRTSOCKET caller = srt_socket();
  ASSERT_EQ(0, srt_connect(caller, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
      << srt_last_error_message() << ", reason " << srt_get_reject_reason(caller);
  sockaddr_in callerAddress{};
  int length = sizeof(callerAddress);
  ASSERT_EQ(0, srt_local_address(caller, reinterpret_cast<sockaddr*>(&callerAddress), &length));
  SRTSOCKET taken = SRT_INVALID_SOCK;
  for (int i = 0; i < kFinalBacklog && taken == SRT_INVALID_SOCK; ++i) {
    const SRTSOCKET next = srt_accept(listener, nullptr, nullptr);
    ASSERT_NE(SRT_INVALID_SOCK, next) << srt_last_error_message();
    sockaddr_in peer{};
    length = sizeof(peer);
    if (srt_peer_address(next, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_port == callerAddress.sin_port && peer.sin_addr.s_addr == callerAddress.sin_addr.s_addr) {
      taken = next;
    } else {
      srt_close_socket(next);
    }
  }
  ASSERT_NE(SRT_INVALID_SOCK, taken) << "the caller's socket was not among those accepted";
  const int timeoutMs = 3000;
  ASSERT_EQ(0, srt_set_option(taken, srt::SRTO_RECVTIMEO, &timeoutMs, sizeof(timeoutMs)));
  const std::string message(1316, 'c');
  ASSERT_EQ(1316, srt_sendmsg(caller, message.data(), 1316, -1, 1, 0)) << srt_last_error_message();
  char buffer[1500];
  ASSERT_EQ(1316, srt_recvmsg(taken, buffer, sizeof(buffer))) << srt_last_error_message();
  EXPECT_EQ(message, std::string(buffer, 1316));
  srt_close_socket(caller);
  srt_close_socket(taken);
  srt_close_socket(listener);
  srt_library_stop();
}

}  // namespace
