/*
 * Runs zvmaf::Mutex, its guards and its holder report against real threads. A Holder thread
 * supplies the contention, and FreeForOthers probes from a fresh thread, because a try by the
 * owning thread fails too and would prove nothing. Misuse that ends the process is run as death
 * tests in the threadsafe style, where the child starts the test anew instead of continuing a
 * forked copy of a threaded process. The report tests redirect standard output into a pipe and
 * wait for lines to arrive there, so the tap has to be in place before the report is switched on.
 */
#include "zvmaf/common/zvmaf_mutex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zvmaf_await.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf_threads.h"

namespace {

using zvmaf::Mutex;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using zvmaf_test::AwaitTrue;

// Another thread that takes the mutex and keeps it until released.
class Holder {
 public:
  // Starts the thread, then waits until it has the mutex. The thread stores tid_ before held_, so
  // once held_ reads true tid() is the real ID and no longer 0. If another thread keeps the mutex,
  // the wait runs out and the expectation fails.
  explicit Holder(Mutex& mutex)
      : thread_([this, &mutex] {
          mutex.Lock();
          tid_ = zvmaf::Thread::GetThreadID();
          held_ = true;
          while (!release_) {
            std::this_thread::sleep_for(1ms);
          }
          mutex.UnLock();
          held_ = false;
        }) {
    EXPECT_TRUE(AwaitTrue([this] { return held_.load(); }));
  }
  ~Holder() { Release(); }

  // May be called again: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing more. The thread unlocks before it ends, so the mutex is free
  // of this holder when the call returns.
  void Release() {
    release_ = true;
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  int64_t tid() const { return tid_; }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> release_{false};
  std::atomic<int64_t> tid_{0};
  // Has to stay the last member. Members are built in order of declaration, and the thread uses
  // the three atomics above as soon as it starts.
  std::thread thread_;
};

// The test framework builds a new fixture for each test, so no holder or report setting carries
// over. ConstructorInit() runs here because the mutex needs it before its first use.
struct MutexTest : ::testing::Test {
  MutexTest() { mutex.ConstructorInit(); }
  Mutex mutex;
};

// True when a thread other than the caller can take the mutex right now.
bool FreeForOthers(Mutex& mutex) {
  bool taken = false;
  // The join orders the thread's write of the flag before the caller's read, so a plain bool is
  // enough. A successful try is undone at once, which leaves the mutex as it was found.
  std::thread([&] {
    taken = mutex.TryLock(0);
    if (taken) {
      mutex.UnLock();
    }
  }).join();
  return taken;
}

TEST_F(MutexTest, GuardLocksForItsScopeOnly) {
  {
    Mutex::LockGuard guard(mutex);
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_TRUE(mutex.IHoldLock());
    EXPECT_FALSE(FreeForOthers(mutex));
  }
  EXPECT_FALSE(mutex.IHoldLock());
  EXPECT_TRUE(FreeForOthers(mutex));
}

TEST_F(MutexTest, DeferredGuardHoldsNothingUntilLocked) {
  {
    // The false argument builds the guard without taking the mutex.
    Mutex::LockGuard guard(mutex, false);
    EXPECT_FALSE(guard.IsLocked());
    EXPECT_TRUE(FreeForOthers(mutex));
    guard.UnLockIfLocked();  // holds nothing: must not unlock
    guard.Lock();
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_TRUE(mutex.IHoldLock());
    guard.LockIfUnLocked();  // already held: must not lock again
    guard.UnLock();
    EXPECT_FALSE(guard.IsLocked());
    // Takes the mutex again so that the guard leaves the scope holding it. The check after the
    // scope then shows that the destructor unlocks after a manual unlock and relock too.
    EXPECT_TRUE(guard.TryLock(0));
  }
  EXPECT_TRUE(FreeForOthers(mutex));
}

TEST_F(MutexTest, GuardTimeOutsAgainstAnotherHolder) {
  Holder holder(mutex);
  const struct {
    int64_t timeOutMS;
    // Lower bounds sit a little under the timeouts, 45 for 50 and 190 for 200, to leave room for
    // coarse timers. A timeout of 0 has no lower bound, as it need not wait at all.
    std::chrono::milliseconds atLeast;
  } cases[] = {{0, 0ms}, {50, 45ms}, {200, 190ms}};
  for (const auto& c : cases) {
    const auto start = Clock::now();
    {
      Mutex::LockGuard guard(mutex, true, c.timeOutMS);
      EXPECT_FALSE(guard.IsLocked()) << c.timeOutMS;
    }  // must not unlock the holder's lock
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, c.atLeast) << c.timeOutMS;
    EXPECT_LT(elapsed, 5s) << c.timeOutMS;
    // The failed guard has been destroyed by now, so an unchanged holder ID shows that its
    // destructor left the other thread's lock alone.
    EXPECT_EQ(mutex.LockHolderTID(), holder.tid()) << c.timeOutMS;
  }
}

TEST_F(MutexTest, TimedLockSucceedsOnceTheHolderReleases) {
  Holder holder(mutex);
  // The release has to come from a second thread, because this one is blocked inside TryLock until
  // the holder lets go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    holder.Release();
  });
  // Generous: the release comes after about 50 ms.
  EXPECT_TRUE(mutex.TryLock(20000));
  EXPECT_TRUE(mutex.IHoldLock());
  EXPECT_EQ(mutex.LockHolderTID(), zvmaf::Thread::GetThreadID());
  mutex.UnLock();
  // Joined before holder goes out of scope, so that its destructor cannot call Release() while the
  // releaser is still inside it.
  releaser.join();
}

TEST_F(MutexTest, BlockingGuardWaitsForTheHolder) {
  Holder holder(mutex);
  std::atomic<bool> locked{false};
  std::thread waiter([&] {
    Mutex::LockGuard guard(mutex);
    locked = guard.IsLocked() && mutex.IHoldLock();
  });
  // A slow machine cannot make this check fail: the waiter cannot set the flag while the holder
  // has the mutex, however short or long the sleep turns out.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(locked);
  holder.Release();
  waiter.join();
  EXPECT_TRUE(locked);
}

TEST_F(MutexTest, RecordsItsHolder) {
  // 0 stands for "no holder", which is why a real thread ID is required to be greater than 0
  // below.
  EXPECT_EQ(mutex.LockHolderTID(), 0);
  EXPECT_FALSE(mutex.IHoldLock());
  {
    Holder holder(mutex);
    EXPECT_GT(holder.tid(), 0);
    EXPECT_EQ(mutex.LockHolderTID(), holder.tid());
    EXPECT_FALSE(mutex.IHoldLock());
  }
  EXPECT_EQ(mutex.LockHolderTID(), 0);

  mutex.Lock();
  EXPECT_TRUE(mutex.IHoldLock());
  EXPECT_EQ(mutex.LockHolderTID(), zvmaf::Thread::GetThreadID());
  bool otherHolds = true;
  // IHoldLock() answers for the calling thread, so another thread has to get false even though the
  // mutex is held.
  std::thread([&] { otherHolds = mutex.IHoldLock(); }).join();
  EXPECT_FALSE(otherHolds);
  // A holder's own try fails and leaves the record as it was.
  EXPECT_FALSE(mutex.TryLock(0));
  // The mutex is not recursive: the owner's timed try fails like the immediate one above, instead
  // of counting a second lock.
  EXPECT_FALSE(mutex.TryLock(30));
  EXPECT_TRUE(mutex.IHoldLock());
  EXPECT_EQ(mutex.LockHolderTID(), zvmaf::Thread::GetThreadID());
  mutex.UnLock();
  EXPECT_EQ(mutex.LockHolderTID(), 0);
}

// ScopedLockK takes the mutex only if the calling thread does not hold it yet, and unlocks only
// what it took. Inside outer it does nothing at either end; alone it locks and unlocks like an
// ordinary guard.
TEST_F(MutexTest, ScopedLockKLeavesAnOuterLockAlone) {
  {
    Mutex::ScopedLock outer(mutex);
    {
      Mutex::ScopedLockK inner(mutex);
      EXPECT_TRUE(mutex.IHoldLock());
    }
    EXPECT_TRUE(mutex.IHoldLock());
  }
  EXPECT_FALSE(mutex.IHoldLock());
  {
    Mutex::ScopedLockK alone(mutex);
    EXPECT_TRUE(mutex.IHoldLock());
  }
  EXPECT_TRUE(FreeForOthers(mutex));
}

TEST(MutexHandles, GuardsWithHandlesKeepTheMutexAlive) {
  zvmaf::SharedPointer<Mutex> mutex;
  ASSERT_TRUE(Mutex::Create(mutex));
  // The raw pointer owns nothing. It may be used only while the handle or the guard still refers
  // to the object.
  Mutex* raw = mutex.Get();
  {
    Mutex::LockGuardH guard(mutex);
    Mutex::ScopedLockH* scoped = nullptr;
    EXPECT_TRUE(guard.IsLocked());
    EXPECT_TRUE(raw->IHoldLock());
    mutex.reset();  // the guard's own reference keeps the object
    EXPECT_TRUE(raw->IHoldLock());
    guard.UnLock();
    zvmaf::SharedPointer<Mutex> again;
    ASSERT_TRUE(Mutex::Create(again));
    // Built on the heap so that the delete below picks the moment of destruction, after the last
    // outside handle is gone.
    scoped = new Mutex::ScopedLockH(again);
    EXPECT_TRUE(again->IHoldLock());
    again.reset();
    delete scoped;  // unlocks, then drops the last reference
  }
}

// An empty handle makes this guard throw, with code 1 and its own text, whereas LockGuardH ends
// the process. Another code, such as 7, gets the general text.
TEST(MutexHandles, ScopedLockHRefusesAnEmptyHandle) {
  zvmaf::SharedPointer<Mutex> empty;
  try {
    Mutex::ScopedLockH lock(empty);
    ADD_FAILURE() << "no exception";
  } catch (const Mutex::Exception& e) {
    EXPECT_EQ(e.GetCode(), 1);
    EXPECT_STREQ(e.what(), "Invalid Mutex.");
  }
  EXPECT_STREQ(Mutex::Exception(7).what(), "Lock Exception Occurred.");
}

// The old mutex is unlocked before it is replaced, since destroying a held one is fatal. A count
// of 1 shows that the handle is the new object's sole owner.
TEST(MutexHandles, CreateReplacesWhatTheHandleHeld) {
  zvmaf::SharedPointer<Mutex> mutex;
  ASSERT_TRUE(Mutex::Create(mutex));
  Mutex* first = mutex.Get();
  mutex->Lock();
  mutex->UnLock();
  ASSERT_TRUE(Mutex::Create(mutex));
  EXPECT_NE(mutex.Get(), first);
  EXPECT_EQ(mutex.GetReferenceCount(), 1);
}

TEST_F(MutexTest, ExcludesConcurrentWriters) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  int64_t counter = 0;  // plain on purpose: only the mutex protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Spreads three ways of locking over the threads: thread 0 blocks in round 0, uses a timed
        // guard in round 1 and spins on TryLock in round 2, while thread 1 starts with the timed
        // guard. Different kinds therefore compete for the mutex at the same time.
        if ((i + t) % 3 == 0) {
          Mutex::LockGuard guard(mutex);
          ++counter;
        } else if ((i + t) % 3 == 1) {
          Mutex::LockGuard guard(mutex, true, 10000);
          // A failed assertion returns from this lambda only, so the thread stops early and the
          // final total falls short of 6 * 20000 = 120000 as well.
          ASSERT_TRUE(guard.IsLocked());
          ++counter;
        } else {
          Mutex::LockGuard guard(mutex, false);
          while (!guard.TryLock(0)) {
            zvmaf::Thread::CPUPause();
          }
          ++counter;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(mutex.LockHolderTID(), 0);
}

TEST(MutexDestruction, AnUnlockedMutexGoesQuietly) {
  testing::internal::CaptureStderr();
  {
    // The inner scope ends before the captured text is read, so anything the destructor printed
    // would be included.
    Mutex mutex;
    mutex.ConstructorInit();
    mutex.Lock();
    mutex.UnLock();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using MutexDeathTest = MutexTest;

TEST_F(MutexDeathTest, UnlockByANonHolderIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(mutex.UnLock(), "IHoldLockActual\\(\\)");
  // Here the mutex is locked, but by another thread. Being locked is not enough; the caller itself
  // has to be the holder.
  EXPECT_DEATH(
      {
        Holder holder(mutex);
        mutex.UnLock();
      },
      "IHoldLockActual\\(\\)");
}

// Covers Lock() and TryLock() on a guard that already holds. LockIfUnLocked() is the call that
// tolerates this state.
TEST_F(MutexDeathTest, GuardLockingWhileItHoldsIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Mutex::LockGuard guard(mutex);
        guard.Lock();
      },
      "!locked_");
  EXPECT_DEATH(
      {
        Mutex::LockGuard guard(mutex);
        guard.TryLock(0);
      },
      "!locked_");
}

TEST_F(MutexDeathTest, GuardUnlockingWhatItDoesNotHoldIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Mutex::LockGuard guard(mutex, false);
        guard.UnLock();
      },
      "locked_");
}

// A held mutex may not be destroyed, whether the deleting thread holds it or another one does. In
// the patterns (.|\n)* spans the lines between the message and the failed expression.
TEST(MutexDestructionDeathTest, DestroyingAHeldMutexIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Mutex* mutex = new Mutex();
        mutex->ConstructorInit();
        mutex->Lock();
        delete mutex;
      },
      "Destroying Lock While it is Being Held. FIX ME!(.|\n)*TryLock\\(\\)");
  EXPECT_DEATH(
      {
        Mutex* mutex = new Mutex();
        mutex->ConstructorInit();
        Holder holder(*mutex);
        delete mutex;
      },
      "Destroying Lock While it is Being Held. FIX ME!(.|\n)*TryLock\\(\\)");
}

TEST(MutexHandlesDeathTest, AGuardOnAnEmptyHandleIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zvmaf::SharedPointer<Mutex> empty;
  EXPECT_DEATH(Mutex::LockGuardH guard(empty), "mutex_.HasObject\\(\\)");
}

TEST(MutexDestructionDeathTest, UseOfADestroyedMutexFailsItsIntegrityCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The storage outlives the object, so the call after the destructor reads the mark left in these
  // bytes rather than heap memory that was given back.
  alignas(Mutex) unsigned char storage[sizeof(Mutex)];
  EXPECT_DEATH(
      {
        Mutex* mutex = new (storage) Mutex();
        mutex->ConstructorInit();
        mutex->~Mutex();
        mutex->ConstructorInit();
      },
      "Object Integrity Check Failed(.|\n)*magic_ == MAGIC");
}

// Reads what the process writes to standard output while it lives, so a test can await a
// line instead of sleeping a fixed time.
class StdoutTap {
 public:
  StdoutTap() {
    // Pushes out text buffered earlier, which would otherwise end up in the pipe and be counted.
    std::fflush(stdout);
    EXPECT_EQ(pipe(fds_), 0);
    saved_ = dup(STDOUT_FILENO);
    dup2(fds_[1], STDOUT_FILENO);
    // Standard output is now the write end to keep. With this duplicate left open, the reader
    // would never see the end of the stream and the destructor's join would hang.
    close(fds_[1]);
    reader_ = std::thread([this] {
      char buffer[512];
      for (;;) {
        const ssize_t n = read(fds_[0], buffer, sizeof(buffer));
        if (n <= 0) {
          return;
        }
        // Locked only around the append, not around the blocking read, so Text() never has to wait
        // for new output.
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~StdoutTap() {
    // Flushed while standard output is still the pipe, so buffered lines reach the reader.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);  // closes the pipe's last write end: the reader ends
    close(saved_);
    reader_.join();
    close(fds_[0]);
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  int Count(const std::string& part) {
    const std::string text = Text();
    int count = 0;
    // Searches a copy of the text and goes on one character after each hit, so overlapping matches
    // count too: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

// Counts only the watchdog threads: a sanitizer runtime or a test framework may keep
// threads of its own.
size_t WatchDogThreadCount() { return zvmaf_test::ThreadNames().count("WatchDogThread"); }

std::string ReportPrefix(const Mutex& mutex) {
  char text[64];
  // Sixteen upper-case hex digits with leading zeros, so address 0x7F00 gives
  // "::zvmaf::Mutex[0x0000000000007F00] ". That is 35 characters and fits the buffer. The trailing
  // space is part of the prefix, as callers append the message directly.
  std::snprintf(text, sizeof(text), "::zvmaf::Mutex[0x%016" PRIX64 "] ",
                static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&mutex)));
  return text;
}

TEST_F(MutexTest, LockHolderReportFollowsTheHolder) {
  const std::string prefix = ReportPrefix(mutex);
  StdoutTap tap;
  {
    Holder holder(mutex);
    const std::string locked = prefix + "Locked by TID=" + std::to_string(holder.tid()) + "\n";
    Mutex::LockGuard guard(mutex, false);
    // The guard holds nothing and only passes the setting on to its mutex. Waiting for two equal
    // lines shows that the report repeats.
    guard.ReportLockHolderConfig(20);
    EXPECT_TRUE(AwaitTrue([&] { return tap.Count(locked) >= 2; })) << tap.Text();
    EXPECT_THAT(tap.Text(), testing::HasSubstr("INFO:"));
    EXPECT_THAT(tap.Text(), testing::HasSubstr("ReportLockHolderWatchDogCB(): "));
  }
  // The setting outlives both the guard that made it and the holder, so the same report now has to
  // say that the mutex is free.
  const std::string unlocked = prefix + "UnLocked\n";
  EXPECT_TRUE(AwaitTrue([&] { return tap.Count(unlocked) >= 2; })) << tap.Text();
  mutex.ReportLockHolderConfig();  // off
}

TEST_F(MutexTest, LockHolderReportOffPrintsNothingAndKeepsOneWatchdog) {
  StdoutTap tap;
  const size_t before = WatchDogThreadCount();
  // Even a first call that leaves the report off starts the watchdog thread. The later calls, on
  // or off, have to reuse it.
  mutex.ReportLockHolderConfig(0);
  const size_t withWatchdog = WatchDogThreadCount();
  EXPECT_EQ(withWatchdog, before + 1);
  mutex.ReportLockHolderConfig(-5);
  mutex.ReportLockHolderConfig();
  mutex.ReportLockHolderConfig(25);
  EXPECT_TRUE(AwaitTrue([&] { return tap.Count(ReportPrefix(mutex)) >= 1; }));
  mutex.ReportLockHolderConfig(-1);
  EXPECT_EQ(WatchDogThreadCount(), withWatchdog);
  // Switched off: whatever was under way when it switched is the last line.
  std::this_thread::sleep_for(50ms);
  // Counted after a pause that lets a line already under way arrive. The count then has to stay
  // the same for another 100 ms.
  const int lines = tap.Count(ReportPrefix(mutex));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(tap.Count(ReportPrefix(mutex)), lines);
}

// Four threads race to make the first configuration, and just one watchdog may come of it. It is
// measured against the count taken before, so watchdogs that already exist do not matter.
TEST(MutexReport, ConcurrentFirstConfigurationsEndWithOneWatchdog) {
  Mutex mutex;
  mutex.ConstructorInit();
  const size_t before = WatchDogThreadCount();
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] { mutex.ReportLockHolderConfig(-1); });
  }
  for (auto& caller : callers) {
    caller.join();
  }
  EXPECT_EQ(WatchDogThreadCount(), before + 1);
}

}  // namespace
