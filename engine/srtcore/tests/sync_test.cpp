#include "srtcore/sync.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "log_capture.h"
#include "manual_time_source.h"
#include "srtcore/common.h"
#include "srtcore/random.h"
#include "srtcore/thread.h"
#include "srtcore/utilities.h"
#include "zvmaf_await.h"

namespace {

TEST(SrtClock, ConversionsAndSteadyTimeText) {
  EXPECT_EQ(1000, srt::Clock::TICKS_PER_US);  // ticks are nanoseconds
  EXPECT_EQ(9, srt::Clock::TimeDigits());
  EXPECT_EQ(1500, srt::Clock::ToMicroseconds(srt::Duration(1500999)));
  EXPECT_EQ(-1, srt::Clock::ToMilliseconds(srt::Duration(-1999999)));
  EXPECT_EQ(2, srt::Clock::ToSeconds(srt::Clock::FromMilliseconds(2999)));
  EXPECT_EQ(srt::Duration(7000), srt::Clock::FromMicroseconds(7));
  EXPECT_EQ(srt::Duration(3000000000LL), srt::Clock::FromSeconds(3));

  EXPECT_EQ("00:00:00.000000 [STDY]", srt::FormatSteadyTime(srt::TimePoint()));
  const srt::TimePoint oneOfEach =
      srt::TimePoint() + srt::Clock::FromSeconds(86400 + 3600 + 60 + 1) + srt::Duration(5);
  EXPECT_EQ("1D 01:01:01.000000005 [STDY]", srt::FormatSteadyTime(oneOfEach));
  const srt::TimePoint hms = srt::TimePoint() + srt::Clock::FromSeconds(3723) + srt::Duration(45);
  EXPECT_EQ("01:02:03.000000045 [STDY]", srt::FormatSteadyTime(hms));
}

TEST(SrtClock, SystemTimeTextOfASteadyTimePoint) {
  const srt::TimePoint now = srt::Clock::Now();
  const srt::TimePoint t = now + srt::Clock::FromMicroseconds(123456);
  const std::string text = srt::FormatSystemTime(t);
  ASSERT_EQ(22u, text.size()) << text;
  EXPECT_TRUE(srt_test::SrtTimeOfDayAt(text, 0, false)) << text;
  EXPECT_EQ(" [SYST]", text.substr(15));
  EXPECT_EQ(srt::Clock::ToMicroseconds(srt::Duration(t.Ticks())) % 1000000, std::stol(text.substr(9, 6)));
}

TEST(SrtClock, AnInstalledSourceAnswersEveryReading) {
  {
    srt_test::ScopedManualTime time;
    const srt::TimePoint start = srt::Clock::Now();
    EXPECT_EQ(zvmaf_test::ManualClock::START_NS, start.Ticks());
    time->AdvanceUS(1500);
    EXPECT_EQ(1500, srt::Clock::ToMicroseconds(srt::Clock::Now() - start));
    EXPECT_EQ(&time.source(), srt::Clock::InstalledSource());
  }
  EXPECT_EQ(nullptr, srt::Clock::InstalledSource());
  EXPECT_NE(zvmaf_test::ManualClock::START_NS, srt::Clock::Now().Ticks());
}

TEST(SrtSync, GuardMisuseThrows) {
  srt::Mutex mutex;
  srt::MutexGuard guard(mutex);
  EXPECT_TRUE(guard.IsHeld());
  EXPECT_FALSE(mutex.TryLock());
  try {
    guard.Lock();
    ADD_FAILURE() << "locked twice";
  } catch (const srt::CUDTException& e) {
    EXPECT_EQ(3001, e.GetErrorCode());
  }
  guard.Unlock();
  EXPECT_THROW(guard.Unlock(), srt::CUDTException);
  EXPECT_TRUE(mutex.TryLock());
  mutex.Unlock();
  guard.Lock();
  EXPECT_TRUE(guard.IsHeld());
}

TEST(SrtSync, TimedWaitsFollowTheLibraryClock) {
  srt_test::ScopedManualTime time;
  srt::Mutex mutex;
  srt::Condition cond;
  srt::MutexGuard guard(mutex);
  // A time already reached: false without waiting.
  EXPECT_FALSE(cond.WaitUntil(guard, time->Now()));
  EXPECT_FALSE(cond.WaitUntil(guard, time->Now() - srt::Clock::FromSeconds(1)));
  EXPECT_TRUE(guard.IsHeld());

  // A wait of 2.5 ms wakes when the clock gets there, not before.
  std::atomic<bool> woken{false};
  std::atomic<bool> timedOut{true};
  std::thread waiter([&] {
    srt::MutexGuard inner(mutex);
    timedOut = !cond.WaitFor(inner, srt::Clock::FromMicroseconds(2500));
    woken = true;
  });
  guard.Unlock();
  ASSERT_TRUE(time->clock().AwaitSleeping());
  time->AdvanceUS(2499);
  EXPECT_TRUE(time->clock().AwaitSleeping());
  EXPECT_FALSE(woken.load());
  time->AdvanceUS(1);
  waiter.join();
  EXPECT_TRUE(woken.load());
  EXPECT_TRUE(timedOut.load());

  // A notification ends the wait early.
  woken = false;
  std::thread notified([&] {
    srt::MutexGuard inner(mutex);
    timedOut = !cond.WaitFor(inner, srt::Clock::FromSeconds(60));
    woken = true;
  });
  ASSERT_TRUE(time->clock().AwaitSleeping());
  {
    srt::MutexGuard outer(mutex);
    cond.NotifyOne();
  }
  notified.join();
  EXPECT_FALSE(timedOut.load());
}

TEST(SrtSync, SleepTimerEndsOnItsTimeOrAnInterrupt) {
  srt_test::ScopedManualTime time;
  srt::SleepTimer timer;
  std::atomic<int> slept{0};
  auto sleeper = [&](srt::TimePoint until) {
    return std::thread([&, until] {
      EXPECT_TRUE(timer.SleepUntil(until));
      ++slept;
    });
  };
  std::thread first = sleeper(time->Now() + srt::Clock::FromMilliseconds(100));
  ASSERT_TRUE(time->clock().AwaitSleeping());
  time->AdvanceMS(60);
  // A tick wakes the sleeper, which sees its time has not come and sleeps on.
  const size_t waits = time->clock().WaitCount();
  timer.Tick();
  ASSERT_TRUE(time->clock().AwaitWaitCount(waits + 1));
  EXPECT_EQ(0, slept.load());
  time->AdvanceMS(40);
  first.join();
  EXPECT_EQ(1, slept.load());

  std::thread second = sleeper(time->Now() + srt::Clock::FromSeconds(3600));
  ASSERT_TRUE(time->clock().AwaitSleeping());
  timer.Interrupt();
  second.join();
  EXPECT_EQ(2, slept.load());
}

TEST(SrtSync, SharedMutexLetsReadersShareAndWritersWait) {
  srt::SharedMutex lock;
  lock.LockShared();
  EXPECT_TRUE(lock.TryLockShared());
  EXPECT_EQ(2, lock.ReaderCount());
  EXPECT_FALSE(lock.TryLockExclusive());
  std::atomic<bool> written{false};
  std::thread writer([&] {
    lock.LockExclusive();
    written = true;
    lock.UnlockExclusive();
  });
  // The writer holds the flag while it waits for the readers: new readers stay out.
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] {
    if (!lock.TryLockShared()) return true;
    lock.UnlockShared();
    return false;
  }));
  EXPECT_FALSE(written.load());
  lock.UnlockShared();
  lock.UnlockShared();
  writer.join();
  EXPECT_TRUE(written.load());
  EXPECT_TRUE(lock.TryLockExclusive());
  EXPECT_FALSE(lock.TryLockShared());
  // The writer asking again is refused rather than left waiting on itself.
  EXPECT_THROW(lock.LockShared(), srt::CUDTException);
  EXPECT_THROW(lock.LockExclusive(), srt::CUDTException);
  lock.UnlockExclusive();
  lock.UnlockExclusive();  // not held: nothing
  EXPECT_TRUE(lock.TryLockShared());
  lock.UnlockShared();
  lock.UnlockShared();  // never below 0
  EXPECT_EQ(0, lock.ReaderCount());
}

void* SrtThreadName(void* out) {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  *static_cast<std::string*>(out) = name;
  return nullptr;
}

TEST(SrtThread, StartsNamedThreadsAndKeepsTheCallersName) {
  char mine[64] = {};
  pthread_getname_np(pthread_self(), mine, sizeof(mine));
  struct Case {
    const char* name;
    const char* seen;
  };
  const Case cases[] = {{"SRT:SndQ:w1", "SRT:SndQ:w1"},
                        {"SRT:TsbPd", "SRT:TsbPd"},
                        {"SRT:a-very-long-worker-name", "SRT:a-very-long"}};  // cut to 15
  for (const Case& c : cases) {
    std::string seen;
    srt::Thread thread;
    ASSERT_TRUE(srt::StartNamedThread(thread, &SrtThreadName, &seen, c.name));
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_EQ(c.seen, seen);
    char after[64] = {};
    pthread_getname_np(pthread_self(), after, sizeof(after));
    EXPECT_STREQ(mine, after);
  }
}

std::atomic<bool> srtThreadRelease{false};

void* SrtThreadWaitsForRelease(void*) {
  while (!srtThreadRelease.load()) std::this_thread::yield();
  return nullptr;
}

TEST(SrtThread, OverwritingARunningThreadIsAnInternalError) {
  srt_test::SrtLogCapture log;
  srtThreadRelease = false;
  srt::Thread running(&SrtThreadWaitsForRelease, nullptr);
  std::string name;
  srt::Thread done(&SrtThreadName, &name);
  done.Join();
  running = std::move(done);  // the running one is let go, not cancelled
  EXPECT_TRUE(log.Has("IPE: Assigning to a thread that is not terminated!"));
  EXPECT_FALSE(running.Joinable());
  srtThreadRelease = true;
}

TEST(SrtRandom, StaysInItsRange) {
  EXPECT_EQ(5, srt::GenerateRandomInt(5, 5));
  std::set<int32_t> small;
  for (int i = 0; i < 2000; ++i) {
    const int32_t isn = srt::GenerateRandomInt(0, 0x7FFFFFFF);
    ASSERT_GE(isn, 0);
    const int32_t v = srt::GenerateRandomInt(-2, 1);
    ASSERT_GE(v, -2);
    ASSERT_LE(v, 1);
    small.insert(v);
    srt::GenerateRandomInt(INT32_MIN, INT32_MAX);  // the whole range
  }
  EXPECT_EQ((std::set<int32_t>{-2, -1, 0, 1}), small);
}

TEST(SrtUtilities, ByteArrays) {
  srt::ByteArray array;
  uint8_t* bytes = array.reset(4);
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(4u, array.size());
  srt::ByteCopyList list;
  list.append(3, "abc");
  list.append(0, nullptr);
  ASSERT_EQ(2u, list.items().size());
  EXPECT_EQ(0, std::memcmp("abc", list.items()[0].data(), 3));
  EXPECT_EQ(0u, list.items()[1].size());
}

}  // namespace
