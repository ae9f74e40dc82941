// Delays, timers and stopwatches, on the Qt scheduler and on the manual one tests use, and
// the futures they complete.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "lumenar_app_common/utils/ui_scheduler.h"
#include "testing/manual_scheduler.h"
#include "testing/ui_test_support.h"

using namespace lumenar;
using ondrel_glint::Future;
using ondrel_glint::Promise;

namespace {

Future<int> AddAfter(UiScheduler& scheduler, Future<int> first, int ms) {
  const int value = co_await first;
  co_await delay(scheduler, ms);
  co_return value + 1;
}

Future<int> Rethrows(Future<int> failing) {
  try {
    co_await failing;
  } catch (const std::runtime_error&) {
    co_return -1;
  }
  co_return 0;
}

int destroyedFrames = 0;
struct Tracker {
  ~Tracker() { ++destroyedFrames; }
};

Future<void> WaitsForever(Future<int> never, bool& resumed) {
  Tracker tracker;
  co_await never;
  resumed = true;
}

}  // namespace

TEST(Future, CoroutinesChainOnValuesDelaysAndErrors) {
  ui_testing::ManualScheduler scheduler;
  Promise<int> promise;
  Future<int> result = AddAfter(scheduler, promise.GetFuture(), 100);
  promise.Set(41);
  EXPECT_FALSE(result.IsSettled());
  scheduler.advance(99);
  EXPECT_FALSE(result.IsSettled());
  scheduler.advance(1);
  ASSERT_TRUE(result.IsSettled());
  EXPECT_EQ(result.Get(), 42);

  Promise<int> failing;
  Future<int> caught = Rethrows(failing.GetFuture());
  failing.SetException(std::runtime_error("x"));
  EXPECT_EQ(caught.Get(), -1);
}

TEST(Future, AbandonedPromiseEndsItsWaitersWithoutResuming) {
  destroyedFrames = 0;
  bool resumed = false;
  bool called = false;
  Future<void> waiting;
  {
    Promise<int> never;
    waiting = WaitsForever(never.GetFuture(), resumed);
    never.GetFuture().Then([&](const Future<int>&) { called = true; });
  }
  EXPECT_EQ(destroyedFrames, 1);
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(called);
  EXPECT_FALSE(waiting.IsSettled());
}

TEST(Scheduler, ManualTimersFireInTimeOrderAndCancel) {
  ui_testing::ManualScheduler scheduler;
  std::vector<std::string> fired;
  auto periodic = scheduler.startTimer(1000, true, [&] { fired.push_back("tick@" + std::to_string(scheduler.nowMs())); });
  scheduler.runLater(1500, [&] { fired.push_back("later@" + std::to_string(scheduler.nowMs())); });
  auto once = scheduler.startTimer(3000, false, [&] { fired.push_back("once"); });
  scheduler.advance(2500);
  once->restart();  // 3000 from 2500
  scheduler.advance(1000);
  periodic->cancel();
  scheduler.advance(3000);
  EXPECT_EQ(fired, (std::vector<std::string>{"tick@1000", "later@1500", "tick@2000", "tick@3000", "once"}));
  EXPECT_FALSE(periodic->isActive());

  Stopwatch watch(scheduler);
  watch.start();
  scheduler.advance(300);
  watch.stop();
  scheduler.advance(300);
  EXPECT_EQ(watch.elapsedMs(), 300);
  watch.reset();
  EXPECT_EQ(watch.elapsedMs(), 0);
}

TEST(Scheduler, QtDelayCompletesOnTheEventLoop) {
  QElapsedTimer clock;
  clock.start();
  Future<void> done = delay(UiScheduler::qt(), 20);
  EXPECT_FALSE(done.IsSettled());
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return done.IsSettled(); }));
  EXPECT_GE(clock.elapsed(), 19);
}
