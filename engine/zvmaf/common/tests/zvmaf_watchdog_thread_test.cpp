#include "zvmaf/common/zvmaf_watchdog_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"

namespace {

using zvmaf_test::AwaitTrue;
using zvmaf_test::ManualClock;

// A watchdog on a clock the test moves: it records the clock's time (milliseconds since the
// watchdog was made) of every call.
class ManualWatchDog {
 public:
  explicit ManualWatchDog(int32_t timeOutMS, std::function<void()> extra = nullptr)
      : clock(ManualClock::Create()), startMS_(clock->NowMS()), extra_(std::move(extra)) {
    EXPECT_TRUE(zvmaf::WatchDogThread::Create(
        watchDog, [this] { OnCall(); }, timeOutMS, zvmaf::SharedPointer<zvmaf::Clock>(clock)));
    // The worker's first sleep begins before Create returns, and the time-out that Create
    // sets wakes it into a second one.
    EXPECT_TRUE(clock->AwaitWaitCount(2));
  }

  std::vector<int64_t> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Runs `change` (which wakes the worker) and waits until the worker sleeps again.
  bool Poke(const std::function<bool()>& change) {
    const size_t waits = clock->WaitCount();
    const bool result = change();
    return clock->AwaitWaitCount(waits + 1) && result;
  }

  zvmaf::SharedPointer<ManualClock> clock;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;

 private:
  void OnCall() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(clock->NowMS() - startMS_);
    }
    if (extra_) extra_();
  }

  const int64_t startMS_;
  std::function<void()> extra_;
  std::mutex mutex_;
  std::vector<int64_t> calls_;
};

using Calls = std::vector<int64_t>;

TEST(WatchDogThread, NegativeTimeOutNeverCallsUntilOneIsSet) {
  ManualWatchDog w(-1);
  ASSERT_TRUE(w.clock->RunFor(300));
  EXPECT_EQ(w.Calls(), Calls{});
  // Without a time-out the worker still wakes every 100 ms (twice at the start, see above).
  EXPECT_EQ(w.clock->WaitsMS(), (std::vector<int64_t>{100, 100, 100, 100, 100}));

  ASSERT_TRUE(w.Poke([&] { return w.watchDog->SetTimeOut(1000); }));
  ASSERT_TRUE(w.clock->RunFor(3000));
  // Each period counts from the end of the previous call.
  EXPECT_EQ(w.Calls(), (Calls{1300, 2300, 3300}));

  ASSERT_TRUE(w.Poke([&] { return w.watchDog->ClearTimeOut(); }));
  ASSERT_TRUE(w.clock->RunFor(3000));
  EXPECT_EQ(w.Calls(), (Calls{1300, 2300, 3300}));
}

TEST(WatchDogThread, ZeroTimeOutCallsExactlyOnce) {
  ManualWatchDog w(0);
  ASSERT_TRUE(AwaitTrue([&] { return w.Calls().size() == 1; }));
  ASSERT_TRUE(w.clock->RunFor(1000));
  EXPECT_EQ(w.Calls(), Calls{0});
  ASSERT_TRUE(w.Poke([&] { return w.watchDog->SetTimeOut(0); }));  // Re-arming gives one more.
  ASSERT_TRUE(AwaitTrue([&] { return w.Calls().size() == 2; }));
  ASSERT_TRUE(w.clock->RunFor(1000));
  EXPECT_EQ(w.Calls(), (Calls{0, 1000}));
}

TEST(WatchDogThread, RestartsPostponeTheCall) {
  ManualWatchDog w(1000);
  for (int i = 0; i < 3; ++i) {  // 1.5 s of restarts, every half time-out.
    ASSERT_TRUE(w.clock->RunFor(500));
    EXPECT_TRUE(w.watchDog->RestartTimer());
  }
  ASSERT_TRUE(w.clock->RunFor(999));
  EXPECT_EQ(w.Calls(), Calls{});
  ASSERT_TRUE(w.clock->RunFor(1));
  EXPECT_EQ(w.Calls(), Calls{2500});  // A time-out after the last restart.
}

TEST(WatchDogThread, WakesEvery100MillisecondsAndExactlyAtTheTimeOut) {
  ManualWatchDog w(-1);
  const size_t before = w.clock->WaitCount();
  ASSERT_TRUE(w.Poke([&] { return w.watchDog->SetTimeOut(250); }));
  ASSERT_TRUE(w.clock->RunFor(500));
  EXPECT_EQ(w.Calls(), (Calls{250, 500}));
  const std::vector<int64_t> waits = w.clock->WaitsMS();
  // From the new time-out on: 100, 200, 250 (call), then the same again.
  EXPECT_EQ(std::vector<int64_t>(waits.begin() + static_cast<long>(before), waits.end()),
            (std::vector<int64_t>{100, 100, 50, 100, 100, 50, 100}));
}

// Plain-function forms reach the same worker.
std::atomic<int> plainWatchCalls{0};
void PlainCallback() { ++plainWatchCalls; }
void ArgCallback(void* arg) { ++*static_cast<std::atomic<int>*>(arg); }

struct Watched {
  std::atomic<int> calls{0};
  void OnTimeOut() { ++calls; }
};

TEST(WatchDogThread, CallbackForms) {
  plainWatchCalls = 0;
  std::atomic<int> argCalls{0};
  Watched watched;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> a;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> b;
  zvmaf::SharedPointer<zvmaf::WatchDogThread> c;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(a, &PlainCallback, 0));
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(b, &ArgCallback, &argCalls, 0));
  ASSERT_TRUE(zvmaf::WatchDogThread::CreateMemberFunction(c, &watched, &Watched::OnTimeOut, 0));
  EXPECT_TRUE(AwaitTrue([&] {
    return plainWatchCalls.load() == 1 && argCalls.load() == 1 && watched.calls.load() == 1;
  }));
}

TEST(WatchDogThread, CallbackMayChangeItsOwnTimeOut) {
  std::atomic<zvmaf::WatchDogThread*> self{nullptr};
  // Would dead-lock if a watchdog lock were held during the call.
  ManualWatchDog w(-1, [&] { self.load()->SetTimeOut(-1); });
  self = w.watchDog.Get();
  ASSERT_TRUE(w.Poke([&] { return w.watchDog->SetTimeOut(50); }));
  ASSERT_TRUE(w.clock->RunFor(1000));
  EXPECT_EQ(w.Calls(), Calls{50});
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
  std::atomic<bool> destroying{false};
  std::atomic<bool> finished{false};
  zvmaf::SharedPointer<zvmaf::WatchDogThread> watchDog;
  ASSERT_TRUE(zvmaf::WatchDogThread::Create(
      watchDog,
      [&] {
        inCallback = true;
        AwaitTrue([&] { return destroying.load(); });
        // A destruction that did not wait would finish in this time.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished = true;
      },
      0));
  ASSERT_TRUE(AwaitTrue([&] { return inCallback.load(); }));
  destroying = true;
  watchDog.reset();
  EXPECT_TRUE(finished.load());
}

}  // namespace
