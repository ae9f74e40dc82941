/*
 * Exercises Thread against a live Linux system: its ids, names and sleeps, how threads are created
 * and joined, and the Thread::ABC worker that runs cycles on a trigger or a period. Callables
 * report back through variables captured by reference, so each test joins the thread, by dropping
 * its handle or stopping its worker, before those variables go away. Results in plain variables
 * are read only after that join, while those polled during the run are atomic. Where a test needs
 * a certain moment, it holds the callable with a flag or polls with AwaitTrue; the short fixed
 * sleeps only give an unwanted event time to show.
 */
#include "zvmaf/common/zvmaf_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zvmaf_await.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using zvmaf::Thread;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using zvmaf_test::AwaitTrue;

// Asks the system directly instead of going through Thread, so a name set by Thread is checked
// independently. Linux names take at most 16 bytes with the terminator, so the buffer has room to
// spare.
std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

// ---------------------------------------------------------------------------------------
// Identity, naming and sleeps

TEST(ThreadIdentity, IdsComeFromTheKernel) {
  EXPECT_EQ(Thread::GetProcessID(), static_cast<int64_t>(getpid()));
  EXPECT_EQ(Thread::GetParentProcessID(), static_cast<int64_t>(getppid()));
  EXPECT_EQ(Thread::GetThreadID(), static_cast<int64_t>(gettid()));
  EXPECT_EQ(Thread::GetThreadID(), Thread::GetProcessID());  // the main thread

  int64_t other = 0;
  int64_t otherKernel = 0;
  // The join at the end makes the plain variables readable here without atomics.
  std::thread([&] {
    other = Thread::GetThreadID();
    otherKernel = gettid();
  }).join();
  EXPECT_GT(other, 0);
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, Thread::GetThreadID());
}

// The id is remembered per thread; a forked child is a new thread and must not report
// its parent's id.
TEST(ThreadIdentity, AForkedChildReportsItsOwnId) {
  const int64_t parentTID = Thread::GetThreadID();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only collects the two ids, writes them and leaves through _exit, so it neither
    // runs the parent's exit handlers nor flushes copies of its output buffers.
    const int64_t ids[2] = {Thread::GetThreadID(), static_cast<int64_t>(gettid())};
    const ssize_t written = write(fds[1], ids, sizeof(ids));
    _exit(written == sizeof(ids) ? 0 : 1);
  }
  // The parent must close its own write end before reading. Otherwise a child that died without
  // writing would leave read waiting forever instead of returning 0.
  close(fds[1]);
  int64_t ids[2] = {0, 0};
  EXPECT_EQ(read(fds[0], ids, sizeof(ids)), static_cast<ssize_t>(sizeof(ids)));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(ids[0], static_cast<int64_t>(child));
  EXPECT_NE(ids[0], parentTID);
}

// The limit is the 16 bytes Linux allows, including the terminator. The cut is by count alone, so
// "DeMuxer Thread of..." keeps the blank in fifteenth place. Null and empty names are refused with
// ENOSYS.
TEST(ThreadIdentity, SetNameNamesTheCallingThreadCutToFifteenCharacters) {
  const struct {
    const char* name;
    int result;
    const char* seen;  // null: the name stays what it was
  } cases[] = {
      {"worker", 0, "worker"},
      {"exactly-15-char", 0, "exactly-15-char"},
      {"DeMuxer Thread of a long stream name", 0, "DeMuxer Thread "},
      {"", ENOSYS, nullptr},
      {nullptr, ENOSYS, nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh thread, so a rename reaches neither the test's main thread nor the
    // next case.
    std::thread([&] {
      const std::string before = CurrentThreadName();
      EXPECT_EQ(Thread::SetName(c.name), c.result) << (c.name ? c.name : "(null)");
      EXPECT_EQ(CurrentThreadName(), c.seen ? std::string(c.seen) : before);
    }).join();
  }
  std::thread([] {
    EXPECT_EQ(Thread::SetName(std::string("from-a-string")), 0);
    EXPECT_EQ(CurrentThreadName(), "from-a-string");
  }).join();
}

// One sleep function with its count, and the same span as a duration, so that different units can
// be compared with one clock.
struct SleepCase {
  const char* name;
  void (*sleep)(int64_t);
  int64_t count;
  std::chrono::nanoseconds atLeast;
};

// googletest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }

class ThreadSleeps : public ::testing::TestWithParam<SleepCase> {};

// Each case is its own test so the second-long ones run side by side.
TEST_P(ThreadSleeps, SleepAtLeastTheirCountInTheirUnit) {
  const SleepCase& c = GetParam();
  const auto start = Clock::now();
  c.sleep(c.count);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, c.atLeast);
  // The 3 s of slack allow for a busy machine but still catch a wrong unit: 1050 ms taken as
  // seconds would run far past it, and taken as microseconds would miss the lower bound.
  EXPECT_LT(elapsed, c.atLeast + 3s);
}

// Counts just above a second check that both parts are slept. For 1050 ms, losing the whole second
// leaves 50 ms and losing the rest leaves 1 s, and both fall below atLeast.
INSTANTIATE_TEST_SUITE_P(
    Units, ThreadSleeps,
    ::testing::Values(SleepCase{"S1", &Thread::SleepS, 1, 1s},
                      SleepCase{"MS1050", &Thread::SleepMS, 1050, 1050ms},
                      SleepCase{"MS30", &Thread::SleepMS, 30, 30ms},
                      SleepCase{"US1000500", &Thread::SleepUS, 1000500, 1000500us},
                      SleepCase{"US20000", &Thread::SleepUS, 20000, 20ms},
                      SleepCase{"NS1000000500", &Thread::SleepNS, 1000000500, 1000000500ns},
                      SleepCase{"NS20000000", &Thread::SleepNS, 20000000, 20ms},
                      SleepCase{"NS1000", &Thread::SleepNS, 1000, 1us},
                      SleepCase{"NS999", &Thread::SleepNS, 999, 999ns},
                      SleepCase{"NSP1000000001", &Thread::SleepNSP, 1000000001, 1000000001ns},
                      SleepCase{"NSP20000000", &Thread::SleepNSP, 20000000, 20ms}),
    [](const ::testing::TestParamInfo<SleepCase>& info) { return std::string(info.param.name); });

TEST(ThreadSleep, NonPositiveCountsReturnAtOnce) {
  const auto start = Clock::now();
  // INT64_MIN is included because converting it to a smaller unit would overflow, so it has to be
  // turned away before any arithmetic.
  for (int64_t count : {int64_t{0}, int64_t{-1}, int64_t{-5}, INT64_MIN}) {
    Thread::SleepS(count);
    Thread::SleepMS(count);
    Thread::SleepUS(count);
    Thread::SleepNS(count);
    Thread::SleepNSP(count);
  }
  EXPECT_LT(Clock::now() - start, 500ms);
  Thread::CPUPause();
  Thread::DoNothing();
}

// The handler does nothing but must exist: the default action of SIGUSR2 ends the process, and an
// ignored signal would not interrupt the sleep.
void IgnoreSignal(int) {}

TEST(ThreadSleep, AnInterruptedNanosleepIsReportedAndCutShort) {
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = &IgnoreSignal;  // no SA_RESTART: nanosleep must see EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

  std::atomic<bool> done{false};
  Clock::duration slept{};
  // Capturing starts before the sleeper exists and ends after it is joined, so its report cannot
  // fall outside.
  testing::internal::CaptureStderr();
  std::thread sleeper([&] {
    const auto start = Clock::now();
    // The int64_t makes the product 64-bit; 30 * 1000000000 does not fit in a 32-bit int.
    Thread::SleepNSP(int64_t{30} * 1000000000);
    slept = Clock::now() - start;
    done = true;
  });
  const pthread_t target = sleeper.native_handle();
  // The sleeper may not have reached nanosleep yet; keep knocking until it returns.
  const bool returned = AwaitTrue([&] {
    // The handle is valid for signalling because the join comes only after the last round of this
    // loop.
    pthread_kill(target, SIGUSR2);
    std::this_thread::sleep_for(5ms);
    return done.load();
  });
  sleeper.join();
  const std::string report = testing::internal::GetCapturedStderr();
  // The old action comes back only after the join, when no more signals are being sent.
  sigaction(SIGUSR2, &previous, nullptr);
  EXPECT_TRUE(returned);
  // Well under the 30 s asked for, which shows that the remaining time is not slept after the
  // interruption.
  EXPECT_LT(slept, 20s);
  EXPECT_THAT(report, testing::HasSubstr("Interrupted call to nanosleep.\n"));
  EXPECT_THAT(report, testing::HasSubstr("SleepNSP"));
}

// ---------------------------------------------------------------------------------------
// Thread

TEST(ThreadRun, ShortLivedThreadsStartAndJoinCleanly) {
  // Many very short threads make it likely that some finish while Create or the join is still
  // under way.
  std::atomic<int> ran{0};
  for (int i = 0; i < 200; ++i) {
    zvmaf::SharedPointer<Thread> thread;
    ASSERT_TRUE(Thread::Create(thread, [&] { ++ran; }, "short"));
    ASSERT_TRUE(thread.HasObject());
  }  // each handle's destruction joins
  EXPECT_EQ(ran, 200);
}

TEST(ThreadRun, TheNewThreadIsNamedBeforeCreateReturns) {
  std::string seenName;
  int64_t seenTID = 0;
  std::atomic<bool> go{false};
  auto name = std::make_unique<std::string>("a temporary name that is long");
  zvmaf::SharedPointer<Thread> thread;
  ASSERT_TRUE(Thread::Create(
      thread,
      [&] {
        // The callable looks at its name only once Create has returned and the caller's text has
        // been overwritten and freed.
        while (!go) {
          std::this_thread::sleep_for(1ms);
        }
        seenName = CurrentThreadName();
        seenTID = Thread::GetThreadID();
      },
      name->c_str()));
  name->assign("overwritten");  // the thread must have copied the text
  name.reset();
  go = true;
  // Dropping the only handle joins the thread, so seenName and seenTID are complete when they are
  // read below.
  thread.reset();
  EXPECT_EQ(seenName, "a temporary nam");
  EXPECT_GT(seenTID, 0);
  EXPECT_NE(seenTID, Thread::GetThreadID());
}

TEST(ThreadRun, WithoutANameTheThreadKeepsItsCreatorsName) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    std::string creatorName;
    std::string seenName;
    // An outer thread plays the creator, so the rename does not touch the test's main thread. The
    // inner handle dies at the end of this lambda and joins there, before the names are compared.
    std::thread([&] {
      Thread::SetName("the-creator");
      creatorName = CurrentThreadName();
      zvmaf::SharedPointer<Thread> thread;
      ASSERT_TRUE(Thread::Create(thread, [&] { seenName = CurrentThreadName(); }, name));
    }).join();
    EXPECT_EQ(creatorName, "the-creator");
    EXPECT_EQ(seenName, creatorName);
  }
}

void AddOneTo(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }
// At file scope because CountVoidCall takes no argument and, as a plain function, cannot capture a
// counter.
std::atomic<int> voidCalls{0};
void CountVoidCall() { voidCalls.fetch_add(1); }

TEST(ThreadRun, EveryCreateFormRunsItsCallable) {
  std::atomic<int> counter{0};
  // Set back to zero so that repeated runs in one process start from the same count.
  voidCalls = 0;
  {
    zvmaf::SharedPointer<Thread> shared;
    ASSERT_TRUE(Thread::Create(shared, &AddOneTo, &counter, "arg"));
    ASSERT_TRUE(Thread::Create(shared, &CountVoidCall, "void"));  // joins the first
    std::function<void()> functor = [&] { counter += 10; };
    ASSERT_TRUE(Thread::Create(shared, functor, "functor"));
  }
  // Starts as null because a later Create deletes whatever the pointer already holds. The last
  // thread stays with the caller, who has to delete it.
  Thread* owned = nullptr;
  ASSERT_TRUE(Thread::Create(owned, &AddOneTo, &counter, "arg"));
  ASSERT_TRUE(Thread::Create(owned, &CountVoidCall, "void"));  // deletes the first
  ASSERT_TRUE(Thread::Create(owned, [&] { counter += 100; }, "lambda"));
  delete owned;
  Thread* constructed = new Thread([&] { counter += 1000; }, "constructed");
  delete constructed;
  // AddOneTo runs twice, and the other callables add 10, 100 and 1000: 2 + 10 + 100 + 1000 = 1112.
  // Reading the sum is sound because every thread has been joined by now.
  EXPECT_EQ(counter, 1112);
  EXPECT_EQ(voidCalls, 2);
}

TEST(ThreadRun, DestructionWaitsForTheCallableToEnd) {
  std::atomic<bool> finished{false};
  {
    zvmaf::SharedPointer<Thread> thread;
    ASSERT_TRUE(Thread::Create(
        thread,
        [&] {
          // Long enough that a destructor that did not wait would reach the check below with
          // finished still false.
          std::this_thread::sleep_for(50ms);
          finished = true;
        },
        "slow"));
  }
  EXPECT_TRUE(finished);
}

TEST(ThreadRun, ConcurrentJoinsAllReturnAfterTheThreadEnded) {
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  zvmaf::SharedPointer<Thread> thread;
  ASSERT_TRUE(Thread::Create(
      thread,
      [&] {
        while (!release) {
          std::this_thread::sleep_for(1ms);
        }
        ended = true;
      },
      "joined"));
  std::atomic<int> joined{0};
  std::atomic<int> joinedBeforeEnd{0};
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i) {
    joiners.emplace_back([&] {
      thread->Join();
      // Evaluated right after Join returns, so it counts a joiner that was let go before the
      // thread had set ended.
      joinedBeforeEnd += ended ? 0 : 1;
      ++joined;
    });
  }
  std::this_thread::sleep_for(20ms);
  // This cannot fail through bad timing: until release is set the thread cannot end, whether or
  // not the joiners have reached Join yet.
  EXPECT_EQ(joined, 0);
  release = true;
  for (auto& joiner : joiners) {
    joiner.join();
  }
  EXPECT_EQ(joined, 3);
  EXPECT_EQ(joinedBeforeEnd, 0);
  const auto start = Clock::now();
  thread->Join();  // already joined: returns at once
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(ThreadRunDeathTest, AnEmptyCallableIsFatal) {
  // This style starts the test program afresh for the child instead of only forking, which matters
  // when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        zvmaf::SharedPointer<Thread> thread;
        Thread::Create(thread, static_cast<Thread::ThreadFunctionVoid>(nullptr), "empty");
      },
      "::zvmaf::functional::IsNotEmpty\\(threadFunctor_\\)");
}

// ---------------------------------------------------------------------------------------
// Thread::ABC

class Worker : public Thread::ABC {
 public:
  Worker(int64_t periodMS, std::function<void(const DoWorkState&)> onWork)
      : ABC("abc-worker", periodMS), onWork_(std::move(onWork)) {
    // Called from the constructor body, when onWork_ is already set, so a cycle that begins from
    // here on finds its callback.
    ConstructorInit();
  }
  // Stopping has to happen in this destructor, while onWork_ and the DoWork override still exist.
  // Left to the base class, a running cycle could use members that are already gone.
  ~Worker() override { StopThread(); }

  using ABC::StopThread;

 protected:
  // The state is fetched inside the cycle, so the callback sees whether this very run was
  // triggered.
  void DoWork() override { onWork_(GetDoWorkState()); }
  void DoWorkReserved() override {}

 private:
  std::function<void(const DoWorkState&)> onWork_;
};

// Each trigger waits for its cycle before the next is sent, because triggers sent during a cycle
// are merged and would make the count unpredictable.
TEST(ThreadABC, TriggersOnlyWorkerRunsOncePerTrigger) {
  std::atomic<int> cycles{0};
  std::atomic<int> untriggered{0};
  std::atomic<bool> named{false};
  Worker worker(-1, [&](const Thread::ABC::DoWorkState& state) {
    untriggered += state.triggered_ ? 0 : 1;
    named = CurrentThreadName() == "abc-worker";
    ++cycles;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(cycles, 0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(worker.Trigger());
    ASSERT_TRUE(AwaitTrue([&] { return cycles >= i; }));
  }
  // Leaves time for a surplus fourth cycle to show before the count is checked.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(cycles, 3);
  EXPECT_EQ(untriggered, 0);
  EXPECT_TRUE(named);
  worker.StopThread();
  // Once the worker is stopped, Trigger reports false because no cycle will follow.
  EXPECT_FALSE(worker.Trigger());
}

TEST(ThreadABC, PeriodicWorkerRunsWithoutTriggers) {
  // Declared before the worker, so it is destroyed after it and the callback never outlives its
  // counter.
  std::atomic<int> periodic{0};
  Worker worker(20, [&](const Thread::ABC::DoWorkState& state) {
    periodic += state.triggered_ ? 0 : 1;
  });
  EXPECT_TRUE(AwaitTrue([&] { return periodic >= 3; }));
}

TEST(ThreadABC, TriggersDuringACycleCollapseIntoOneMore) {
  std::atomic<int> cycles{0};
  std::atomic<bool> inFirst{false};
  std::atomic<bool> releaseFirst{false};
  Worker worker(-1, [&](const Thread::ABC::DoWorkState&) {
    // Only the first cycle blocks; the second sees a count of 2 and passes straight through.
    if (++cycles == 1) {
      inFirst = true;
      while (!releaseFirst) {
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  EXPECT_TRUE(worker.Trigger());
  ASSERT_TRUE(AwaitTrue([&] { return inFirst.load(); }));
  // The first cycle is known to be running here, so all five triggers fall inside it and leave one
  // pending run: 1 + 1 = 2 cycles, not 6.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(worker.Trigger());
  }
  releaseFirst = true;
  ASSERT_TRUE(AwaitTrue([&] { return cycles >= 2; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(cycles, 2);
}

TEST(ThreadABC, StoppingWaitsForARunningCycle) {
  std::atomic<bool> inCycle{false};
  std::atomic<bool> cycleEnded{false};
  auto worker = std::make_unique<Worker>(-1, [&](const Thread::ABC::DoWorkState&) {
    inCycle = true;
    std::this_thread::sleep_for(50ms);
    cycleEnded = true;
  });
  EXPECT_TRUE(worker->Trigger());
  ASSERT_TRUE(AwaitTrue([&] { return inCycle.load(); }));
  // Runs ~Worker, and with it StopThread, while the cycle is still in its 50 ms sleep. If stopping
  // did not wait, cycleEnded would still be false below.
  worker.reset();
  EXPECT_TRUE(cycleEnded);
}

}  // namespace
