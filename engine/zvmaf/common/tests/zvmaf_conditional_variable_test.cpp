/*
 * Checks a condition variable that carries its own lock and knows which thread holds it, mostly
 * through scoped guards. Tests with waiters follow one order: start the threads, let
 * GetWaiterCount show that they have arrived, then take the lock, change the shared state and
 * notify. Long time-outs act as limits that a correct run does not reach. Misuse that ends the
 * process runs in death tests, which match the text of the failed condition; milder misuse is
 * checked through captured stderr.
 */
#include "zvmaf/common/zvmaf_conditional_variable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zvmaf_await.h"
#include "zvmaf_child_process.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using zvmaf::ConditionalVariable;
using Guard = zvmaf::ConditionalVariable::LockGuard;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using zvmaf_test::AwaitTrue;

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int CountIn(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Gives each test a fresh object. ConstructorInit is a separate step after construction, and tests
// that make their own object with new or on the stack call it too.
struct CondTest : ::testing::Test {
  CondTest() { cond.ConstructorInit(); }
  ConditionalVariable cond;
};

// Asks from a second thread, because a holder that tries its own lock is refused with a report.
// That thread also gives the lock back, since UnLock demands the holder. The join orders the write
// of taken before its read, so a plain bool will do.
bool FreeForOthers(ConditionalVariable& cond) {
  bool taken = false;
  std::thread([&] {
    taken = cond.TryLock(0);
    if (taken) {
      cond.UnLock();
    }
  }).join();
  return taken;
}

TEST_F(CondTest, GuardLocksForItsScopeAndWaitsGiveTheLockBack) {
  {
    Guard guard(cond);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_TRUE(cond.IHoldLock());
    EXPECT_FALSE(FreeForOthers(cond));
    // A wait that ends at once must still return with the lock held.
    guard.TimedWait(0);
    EXPECT_TRUE(cond.IHoldLock());
  }
  EXPECT_FALSE(cond.IHoldLock());
  EXPECT_TRUE(FreeForOthers(cond));
}

TEST_F(CondTest, TimedWaitRunsOutWithoutASignalAndHoldsTheLockAgain) {
  Guard guard(cond);
  const auto start = Clock::now();
  guard.TimedWait(100);
  const auto elapsed = Clock::now() - start;
  // The lower bound sits 10 ms under the time-out to allow for clock rounding. The upper one is
  // loose enough for a loaded machine but would catch a wait of the wrong magnitude.
  EXPECT_GE(elapsed, 90ms);
  EXPECT_LT(elapsed, 5s);
  EXPECT_TRUE(cond.IHoldLock());
  EXPECT_EQ(cond.GetWaiterCount(), 0);
}

TEST_F(CondTest, SignalWakesAWaiterEarly) {
  std::atomic<bool> woken{false};
  // Written by the waiter and read after join, so it needs no atomic.
  Clock::duration waited{};
  std::thread waiter([&] {
    Guard guard(cond);
    const auto start = Clock::now();
    // A wait that ran its full 20 seconds would break the 10 second limit below, so passing means
    // the signal ended it.
    guard.TimedWait(20000);
    waited = Clock::now() - start;
    woken = cond.IHoldLock();
  });
  // There is no flag to re-check here, so a signal sent before the thread waits would have no
  // effect.
  ASSERT_TRUE(AwaitTrue([&] { return cond.GetWaiterCount() == 1; }));
  {
    // Signal demands the lock. Getting it also means that the counted waiter has given it up and
    // is in its wait.
    Guard guard(cond);
    guard.Signal();
  }
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_LT(waited, 10s);
}

TEST_F(CondTest, CountsWaitersAndBroadcastWakesThemAll) {
  constexpr int kWaiters = 4;
  bool go = false;  // guarded by cond
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  EXPECT_EQ(cond.GetWaiterCount(), 0);
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      Guard guard(cond);
      // The loop tests go again after each wake-up, so a return without a broadcast does no harm.
      while (!go) {
        // Half the waiters use Wait and half TimedWait(-1), so a single broadcast has to reach
        // both kinds.
        if (i % 2 == 0) {
          guard.Wait();
        } else {
          guard.TimedWait(-1);
        }
      }
      ++done;
    });
  }
  ASSERT_TRUE(AwaitTrue([&] { return cond.GetWaiterCount() == kWaiters; }));
  {
    Guard guard(cond);
    EXPECT_EQ(guard.GetWaiterCount(), kWaiters);
    // Set under the lock before the broadcast: a woken waiter needs the same lock to go on, so it
    // sees true.
    go = true;
    guard.Broadcast();
  }
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(done, kWaiters);
  EXPECT_EQ(cond.GetWaiterCount(), 0);
  EXPECT_TRUE(FreeForOthers(cond));
}

// The engine's hand-off pattern: a queue under the lock, the consumer re-checking after
// each short timed wait. Nothing may be lost, duplicated or reordered.
TEST_F(CondTest, HandsItemsOverInOrder) {
  constexpr int kItems = 20000;
  std::deque<int> queue;
  std::vector<int> received;
  std::thread consumer([&] {
    Guard guard(cond);
    while (static_cast<int>(received.size()) < kItems) {
      if (queue.empty()) {
        // The short time-out means that a missed notification costs at most a delay here; the loop
        // looks at the queue again either way.
        guard.TimedWait(100);
        continue;
      }
      received.push_back(queue.front());
      queue.pop_front();
    }
  });
  // The guard lives for one turn of the loop, so the consumer gets a chance at the lock between
  // items.
  for (int i = 0; i < kItems; ++i) {
    Guard guard(cond);
    queue.push_back(i);
    if (i % 2 == 0) {
      guard.Signal();
    } else {
      guard.Broadcast();
    }
  }
  consumer.join();
  ASSERT_EQ(received.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; ++i) {
    // Value i at place i, with the size already checked, rules out loss, duplication and
    // reordering together.
    ASSERT_EQ(received[i], i);
  }
}

// Two threads hand a turn back and forth, each waiting without a time-out: a notification
// sent by the lock's next holder while the other thread is still on its way into the wait
// must reach it, or both wait for ever. The child process's time-out bounds a lost one.
TEST(CondRace, NotificationRacingAnUntimedWaitIsNeverLost) {
  const zvmaf_test::ChildResult child = zvmaf_test::RunInChild(
      [] {
        ConditionalVariable cond;
        cond.ConstructorInit();
        constexpr int kRounds = 5000;
        int turn = 0;  // Even: the first thread's turn, odd: the second's.
        auto player = [&](int parity) {
          // Each player raises turn once per round, so the two leave it at 2 * 5000 = 10000. A
          // player may go on when the parity of turn equals its own.
          for (int round = 0; round < kRounds; ++round) {
            Guard guard(cond);
            while (turn % 2 != parity) {
              guard.Wait();
            }
            ++turn;
            // Alternates the two calls, so both are exposed to the race.
            if (round % 2 == 0) {
              guard.Signal();
            } else {
              guard.Broadcast();
            }
          }
        };
        std::thread second(player, 1);
        player(0);
        second.join();
        // The child reports through its exit code, 0 when no turn was lost or taken twice.
        return turn == 2 * kRounds ? 0 : 1;
      },
      zvmaf_test::ChildExit::kImmediate, 20);
  EXPECT_FALSE(child.timedOut) << "a notification was lost";
  EXPECT_TRUE(child.ExitedWith(0)) << child.status << child.err;
}

TEST_F(CondTest, TimedTryLockAgainstAnotherHolder) {
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    Guard guard(cond);
    held = true;
    while (!release) {
      std::this_thread::sleep_for(1ms);
    }
  });
  // Without this the attempts below could come before the holder and succeed.
  ASSERT_TRUE(AwaitTrue([&] { return held.load(); }));
  for (int64_t timeOutMS : {0, 50}) {
    const auto start = Clock::now();
    // With a time-out the constructor may fail to get the lock; the guard then exists unlocked and
    // has nothing to release.
    Guard guard(cond, true, timeOutMS);
    EXPECT_FALSE(guard.IsLocked()) << timeOutMS;
    // For 50 the attempt must last at least 50 * 9 / 10 = 45 ms; for 0 there is no minimum.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeOutMS * 9 / 10));
  }
  // The delay lets the next attempt normally begin while the lock is still held, so it has to wait
  // and then succeed.
  std::thread releaser([&] {
    std::this_thread::sleep_for(30ms);
    release = true;
  });
  {
    Guard guard(cond, true, 20000);
    EXPECT_TRUE(guard.IsLocked());
  }
  releaser.join();
  holder.join();
}

TEST_F(CondTest, TryLockByTheHolderReportsAndFails) {
  Guard guard(cond);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cond.TryLock(0));
  const std::string report = testing::internal::GetCapturedStderr();
  // One refused attempt writes the message twice, and the exact count is part of the check.
  EXPECT_EQ(CountIn(report, "Thread Already Holds this Lock.\n"), 2) << report;
  EXPECT_TRUE(cond.IHoldLock());
}

TEST_F(CondTest, ScopedLockKLeavesAnOuterLockAlone) {
  {
    ConditionalVariable::ScopedLock outer(cond);
    {
      // This thread already holds the lock, so inner neither locks again, which would be fatal,
      // nor unlocks at its end. The lock named alone, further down, starts from a free object and
      // does both.
      ConditionalVariable::ScopedLockK inner(cond);
      EXPECT_TRUE(cond.IHoldLock());
    }
    EXPECT_TRUE(cond.IHoldLock());
  }
  EXPECT_FALSE(cond.IHoldLock());
  {
    ConditionalVariable::ScopedLockK alone(cond);
    EXPECT_TRUE(cond.IHoldLock());
  }
  EXPECT_TRUE(FreeForOthers(cond));
}

TEST(CondHandles, GuardsWithHandlesKeepTheObjectAlive) {
  zvmaf::SharedPointer<ConditionalVariable> cond;
  ASSERT_TRUE(ConditionalVariable::Create(cond));
  ConditionalVariable* raw = cond.Get();
  {
    ConditionalVariable::LockGuardH guard(cond);
    // Drops the test's own handle. The guard's handle now keeps the object alive, and raw is valid
    // as long as the guard is.
    cond.reset();
    EXPECT_TRUE(raw->IHoldLock());
    guard.TimedWait(0);
    EXPECT_TRUE(guard.IsLocked());
  }
  ASSERT_TRUE(ConditionalVariable::Create(cond));
  raw = cond.Get();
  // Made with new so that the test picks the moment it ends. The delete must unlock before the
  // last handle goes, since destroying a held object is fatal.
  auto* scoped = new ConditionalVariable::ScopedLockH(cond);
  cond.reset();
  EXPECT_TRUE(raw->IHoldLock());
  delete scoped;

  // An empty handle makes ScopedLockH throw, while LockGuardH ends the process, as a death test
  // further down shows.
  zvmaf::SharedPointer<ConditionalVariable> empty;
  try {
    ConditionalVariable::ScopedLockH lock(empty);
    ADD_FAILURE() << "no exception";
  } catch (const ConditionalVariable::Exception& e) {
    EXPECT_EQ(e.GetCode(), 1);
    EXPECT_STREQ(e.what(), "Invalid Conditional Variable.");
  }
  EXPECT_STREQ(ConditionalVariable::Exception(2).what(), "Lock Exception Occurred.");
}

TEST_F(CondTest, EnforcerLeavesTheGuardInItsMode) {
  using Enforce = Guard::RAIIEnforce;
  // The two named modes force the guard's state whatever it was before. Mode 0 leaves it alone,
  // and an unknown mode does the same but is reported once.
  const struct {
    uint32_t mode;
    bool lockedBefore;
    bool lockedAfter;
    bool reported;
  } cases[] = {
      {Enforce::MODE_UNLOCKED, true, false, false}, {Enforce::MODE_UNLOCKED, false, false, false},
      {Enforce::MODE_LOCKED, false, true, false},   {Enforce::MODE_LOCKED, true, true, false},
      {0, true, true, false},                       {0, false, false, false},
      {ZVMAF_MAGIC('XXXX'), true, true, true},      {ZVMAF_MAGIC('XXXX'), false, false, true},
  };
  for (const auto& c : cases) {
    Guard guard(cond, c.lockedBefore);
    testing::internal::CaptureStderr();
    {
      // Starts with mode 0 and is switched by SetMode, so the outcome after this inner scope
      // depends on the later mode.
      Enforce enforce(guard, 0);
      enforce.SetMode(c.mode);
      EXPECT_EQ(enforce.GetMode(), c.mode);
    }
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(guard.IsLocked(), c.lockedAfter) << c.mode << " " << c.lockedBefore;
    // Asks the object as well, since the guard's own flag could differ from who really holds the
    // lock.
    EXPECT_EQ(cond.IHoldLock(), c.lockedAfter) << c.mode << " " << c.lockedBefore;
    EXPECT_EQ(CountIn(report, "InValid|UnKnown Mode.\n"), c.reported ? 1 : 0) << report;
  }
}

// Destroying the object under waiting threads is an application bug, but it must not take
// the waiters down with it: each leaves its wait holding the lock and releases it.
TEST(CondDestruction, ReleasesThreadsStillWaiting) {
  constexpr int kWaiters = 3;
  auto* cond = new ConditionalVariable();
  cond->ConstructorInit();
  std::atomic<int> left{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      Guard guard(*cond);
      if (i == 0) {
        guard.TimedWait(60000);
      } else {
        guard.Wait();
      }
      // Counts waiters whose guard still owns the lock after the wait, so left shows how each came
      // out and not just that it did.
      left += guard.IsLocked() ? 1 : 0;
    });
  }
  ASSERT_TRUE(AwaitTrue([&] { return cond->GetWaiterCount() == kWaiters; }));
  // A waiter is counted just before it gives the lock up; taking the lock once makes sure
  // the last one really is waiting, since destroying a held object is fatal.
  { Guard settle(*cond); }
  testing::internal::CaptureStderr();
  delete cond;
  const std::string report = testing::internal::GetCapturedStderr();
  for (auto& waiter : waiters) {
    waiter.join();
  }
  EXPECT_EQ(left, kWaiters);
  EXPECT_THAT(report, testing::HasSubstr("Destroying ConditionalVariable With Threads Waiting on "
                                         "the Lock.\nThis is certainly an application bug.\n"));
  EXPECT_THAT(report, testing::HasSubstr("The Waiting Threads May Crash the Application.\n"));
}

TEST(CondDestruction, AnUnusedObjectGoesQuietly) {
  testing::internal::CaptureStderr();
  {
    ConditionalVariable cond;
    cond.ConstructorInit();
    // Declared after cond, the guard is destroyed first and has released the lock when the
    // destructor of cond runs.
    Guard guard(cond);
    guard.TimedWait(0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using CondDeathTest = CondTest;

TEST_F(CondDeathTest, SignallingWithoutTheLockIsFatal) {
  // This style runs the test program afresh for the child instead of merely forking, which matters
  // in a program that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(cond.Signal(), "'IHoldLock\\(\\)'");
  EXPECT_DEATH(cond.Broadcast(), "'IHoldLock\\(\\)'");
}

TEST_F(CondDeathTest, SignallingThroughAGuardWithoutTheLockIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The guard checks its own flag first, so the message names locked_ and not the object's
  // IHoldLock().
  EXPECT_DEATH(
      {
        Guard guard(cond, false);
        guard.Signal();
      },
      "'locked_'");
  EXPECT_DEATH(
      {
        Guard guard(cond, false);
        guard.Wait();
      },
      "'locked_'");
}

TEST_F(CondDeathTest, WaitingWithoutTheLockIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(cond.Wait(), "IHoldLockActual\\(\\)");
  EXPECT_DEATH(cond.TimedWait(10), "IHoldLockActual\\(\\)");
}

TEST_F(CondDeathTest, UnlockingWithoutTheLockIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(cond.UnLock(), "IHoldLockActual\\(\\)");
}

TEST_F(CondDeathTest, LockingTwiceIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        cond.Lock();
        cond.Lock();
      },
      "!IHoldLock\\(\\)");
  // Here the guard's flag stops the second Lock before the object's own check, seen above, is
  // reached.
  EXPECT_DEATH(
      {
        Guard guard(cond);
        guard.Lock();
      },
      "!locked_");
}

TEST(CondHandlesDeathTest, AGuardOnAnEmptyHandleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zvmaf::SharedPointer<ConditionalVariable> empty;
  EXPECT_DEATH(ConditionalVariable::LockGuardH guard(empty), "cond_.HasObject\\(\\)");
}

TEST(CondDestructionDeathTest, DestroyingAHeldObjectIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The warning and the failed TryLock() may stand on different lines, so the pattern allows
  // newlines between them.
  EXPECT_DEATH(
      {
        auto* cond = new ConditionalVariable();
        cond->ConstructorInit();
        cond->Lock();
        delete cond;
      },
      "Destroying Lock While it is Being Held. Race Condition!(.|\n)*TryLock\\(\\)");
}

}  // namespace
