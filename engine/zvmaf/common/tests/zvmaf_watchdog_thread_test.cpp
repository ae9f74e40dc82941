#include "zvmaf/common/zvmaf_watchdog_thread.h"

#include <gtest/gtest.h>

#include "zvmaf_await.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The watchdog's own timing is what is being tested, so the test polls instead of relying
// on its own sleeps being exact.
using zvmaf_test::AwaitTrue;

TEST(WatchDogThread, NegativeTimeOutNeverCallsUntilOneIsSet) {
  std::atomic<int> calls{0};
  std::atomic<int64_t> firstMS{-1};
  std::atomic<int64_t> thirdMS{-1};
  const auto start = Clock::now();
  auto elapsedMS = [&] {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
  };
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(
      watchDog,
      [&] {
        const int n = ++calls;
        if (n == 1) firstMS = elapsedMS();
        if (n == 3) thirdMS = elapsedMS();
      },
      -1));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(calls.load(), 0);

  EXPECT_TRUE(watchDog->SetTimeOut(100));
  ASSERT_TRUE(AwaitTrue([&] { return calls.load() >= 3; }));
  // Each period counts from the end of the previous call: three calls need three periods.
  EXPECT_GE(firstMS.load(), 300 + 95);
  EXPECT_GE(thirdMS.load() - firstMS.load(), 2 * 95);

  EXPECT_TRUE(watchDog->ClearTimeOut());
  const int afterClear = calls.load();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_LE(calls.load(), afterClear + 1);  // At most one call already under way.
}

TEST(WatchDogThread, ZeroTimeOutCallsExactlyOnce) {
  std::atomic<int> calls{0};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(watchDog, [&] { ++calls; }, 0));
  ASSERT_TRUE(AwaitTrue([&] { return calls.load() == 1; }));
  std::this_thread::sleep_for(milliseconds(350));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(watchDog->SetTimeOut(0));  // Re-arming gives one more.
  ASSERT_TRUE(AwaitTrue([&] { return calls.load() == 2; }));
  std::this_thread::sleep_for(milliseconds(250));
  EXPECT_EQ(calls.load(), 2);
}

TEST(WatchDogThread, RestartsPostponeTheCall) {
  std::atomic<int> calls{0};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(watchDog, [&] { ++calls; }, 1000));
  for (int i = 0; i < 30; ++i) {  // 1.5 s of restarts, twenty times faster than the time-out.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_TRUE(watchDog->RestartTimer());
  }
  const auto lastRestart = Clock::now();
  EXPECT_EQ(calls.load(), 0);
  ASSERT_TRUE(AwaitTrue([&] { return calls.load() >= 1; }));
  EXPECT_GE(Clock::now() - lastRestart, milliseconds(990));
}

// Plain-function forms reach the same worker.
std::atomic<int> plainCalls{0};
void PlainCallback() { ++plainCalls; }
void ArgCallback(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }

struct Watched {
  std::atomic<int> calls{0};
  void OnTimeOut() { ++calls; }
};

TEST(WatchDogThread, CallbackForms) {
  plainCalls = 0;
  std::atomic<int> argCalls{0};
  Watched watched;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> a;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> b;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> c;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(a, &PlainCallback, 0));
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(b, &ArgCallback, &argCalls, 0));
  ASSERT_TRUE(zvmaf::WatchDogThread::CreateMemberFunction(c, &watched, &Watched::OnTimeOut, 0));
  EXPECT_TRUE(AwaitTrue([&] {
    return plainCalls.load() == 1 && argCalls.load() == 1 && watched.calls.load() == 1;
  }));
}

TEST(WatchDogThread, CallbackMayChangeItsOwnTimeOut) {
  std::atomic<int> calls{0};
  std::atomic<zvmaf::WatchDogThread*> self{nullptr};
  std::atomic<bool> returned{false};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(
      watchDog,
      [&] {
        ++calls;
        self.load()->SetTimeOut(-1);  // Would dead-lock if a watchdog lock were held here.
        returned = true;
      },
      -1));
  self = watchDog.Get();
  watchDog->SetTimeOut(50);
  ASSERT_TRUE(AwaitTrue([&] { return returned.load(); }));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(calls.load(), 1);
}

TEST(WatchDogThread, ReplacingTheCallbackReachesTheWorker) {
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(watchDog, [&] { ++first; }, -1));
  EXPECT_TRUE(watchDog->SetCallback([&] { ++second; }));
  EXPECT_TRUE(watchDog->SetTimeOut(0));
  ASSERT_TRUE(AwaitTrue([&] { return second.load() == 1; }));
  EXPECT_EQ(first.load(), 0);
}

TEST(WatchDogThread, DestructionWaitsForARunningCallback) {
  std::atomic<bool> inCallback{false};
  std::atomic<bool> finished{false};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(
      watchDog,
      [&] {
        inCallback = true;
        std::this_thread::sleep_for(milliseconds(200));
        finished = true;
      },
      0));
  ASSERT_TRUE(AwaitTrue([&] { return inCallback.load(); }));
  watchDog.reset();
  EXPECT_TRUE(finished.load());
}

}  // namespace
