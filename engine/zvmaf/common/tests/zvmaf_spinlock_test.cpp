/*
 * Checks that the spin lock excludes other holders, first with single steps from one or two
 * threads, then with four threads mixing its ways of locking. The fixture runs ConstructorInit()
 * before a test touches the lock, while a lock from Create() is usable at once.
 */
#include "zvmaf/common/zvmaf_spinlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using zvmaf::SpinLock;
using namespace std::chrono_literals;

struct SpinLockTest : ::testing::Test {
  SpinLockTest() { lock.ConstructorInit(); }
  SpinLock lock;
};

// Gives the lock straight back, so the caller finds its state unchanged. The join makes the result
// safe to read.
bool TryFromAnotherThread(SpinLock& lock) {
  bool taken = false;
  std::thread([&] {
    taken = lock.TryLock();
    if (taken) {
      lock.UnLock();
    }
  }).join();
  return taken;
}

TEST_F(SpinLockTest, TryLockTakesAFreeLockOnly) {
  EXPECT_TRUE(lock.TryLock());
  // The lock is not recursive: its own holder is refused as well.
  EXPECT_FALSE(lock.TryLock());
  EXPECT_FALSE(TryFromAnotherThread(lock));
  lock.UnLock();
  EXPECT_TRUE(TryFromAnotherThread(lock));
  EXPECT_TRUE(lock.TryLock());
  lock.UnLock();
}

TEST_F(SpinLockTest, SpinningLockWaitsForTheHoldersUnlock) {
  ASSERT_TRUE(lock.TryLock());
  std::atomic<bool> acquired{false};
  std::thread spinner([&] {
    lock.Lock(true, 100);
    acquired = true;
    lock.UnLock();
  });
  // The pause only gives a faulty lock time to let the spinner in; a spinner that starts late
  // cannot fail the check.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(acquired);
  lock.UnLock();
  spinner.join();
  EXPECT_TRUE(acquired);
}

TEST(SpinLockCreate, CreateFillsTheHandleWithAFreeLock) {
  zvmaf::SharedPointer<SpinLock> lock;
  ASSERT_TRUE(SpinLock::Create(lock));
  EXPECT_TRUE(lock->TryLock());
  lock->UnLock();
  SpinLock* first = lock.Get();
  ASSERT_TRUE(SpinLock::Create(lock));
  EXPECT_NE(lock.Get(), first);
}

// Every way of taking the lock must exclude the others.
TEST_F(SpinLockTest, ExcludesConcurrentWriters) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  int64_t counter = 0;  // plain on purpose: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Adding t spreads the forms: at i = 0 the four threads use cases 0, 1, 2 and 3.
        switch ((i + t) % 4) {
          case 0:
            lock.Lock();
            break;
          case 1:
            lock.Lock(true, 16);
            break;
          case 2:
            lock.Lock(true, 0);
            break;
          default:
            while (!lock.TryLock()) {
            }
            break;
        }
        ++counter;
        lock.UnLock();
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

}  // namespace
