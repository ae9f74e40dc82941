#include "zvmaf/iostats/zvmaf_iostats_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"

namespace zvmaf {
namespace iostats {
namespace internals {
namespace {

using zvmaf_test::AwaitTrue;

// A gate a callable waits at until the test opens it.
class Gate {
 public:
  void WaitOpen() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool AwaitWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

SharedPointer<GUpdateWorker> StartedWorker(int64_t stopBoundMS = GUpdateWorker::kStopBoundMS) {
  SharedPointer<GUpdateWorker> worker(new GUpdateWorker(stopBoundMS));
  EXPECT_EQ(worker->Start(), STATUS_SUCCESS);
  return worker;
}

// The worker whose thread the test of a thread that does not stop leaves running: once it
// ends it is never joined, which the thread checker reports as a leak; its suppression
// names this function.
SharedPointer<GUpdateWorker> StartedWorkerToAbandon(int64_t stopBoundMS) { return StartedWorker(stopBoundMS); }

TEST(IOStatsWorker, TheProcessWideWorkerIsMadeOnce) {
  SharedPointer<GUpdateWorker> first, second;
  ASSERT_TRUE(GUpdateWorker::Create(first));
  ASSERT_TRUE(GUpdateWorker::Create(second));
  EXPECT_EQ(first.Get(), second.Get());
}

// Triggers that arrive before the thread takes a function over run it once; one that
// arrives while it runs runs it again.
TEST(IOStatsWorker, TriggersCoalesceUntilTheFunctionRuns) {
  const SharedPointer<GUpdateWorker> worker = StartedWorker();
  Gate gate;
  GUpdateWorker::FunctionHandle blocker, counted;
  ASSERT_TRUE(GUpdateWorker::Function::Create(blocker, [&gate] { gate.WaitOpen(); }));
  std::atomic<int> runs{0};
  Gate secondRun;
  ASSERT_TRUE(GUpdateWorker::Function::Create(counted, [&] {
    if (++runs == 1) secondRun.WaitOpen();
  }));
  ASSERT_TRUE(worker->TriggerUpdateFunction(blocker));
  ASSERT_TRUE(gate.AwaitWaiting(1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(worker->TriggerUpdateFunction(counted));
  gate.Open();
  ASSERT_TRUE(secondRun.AwaitWaiting(1));
  EXPECT_TRUE(worker->TriggerUpdateFunction(counted));  // while it runs
  secondRun.Open();
  EXPECT_TRUE(worker->FlushUpdateFunction(counted));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_FALSE(counted->currentlyInAList_);
  EXPECT_TRUE(worker->RemoveUpdateFunction(counted)) << "in no list: removed at once";
  EXPECT_TRUE(worker->FlushUpdateFunction(counted));
  EXPECT_TRUE(worker->FlushUpdateFunction(blocker));
  EXPECT_FALSE(worker->TriggerUpdateFunction(GUpdateWorker::FunctionHandle()));
}

// A worker on a clock of the test's own, with a function that counts its runs. With nothing
// listed, neither of its threads makes a timed wait: each sleeps until it is given work.
struct PacedWorker {
  PacedWorker() : clock(zvmaf_test::ManualClock::Create()) {
    worker.reset(new GUpdateWorker(GUpdateWorker::kStopBoundMS, clock));
    EXPECT_EQ(worker->Start(), STATUS_SUCCESS);
    EXPECT_TRUE(GUpdateWorker::Function::Create(counted, [this] { ++runs; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(clock->WaitCount(), 0u) << "an idle thread woke on a timer";
  }

  // Runs the function once and waits until the thread pauses after that pass.
  void FirstPass() {
    const size_t waits = clock->WaitCount();
    ASSERT_TRUE(worker->TriggerUpdateFunction(counted));
    ASSERT_TRUE(AwaitTrue([this] { return runs.load() == 1; }));
    ASSERT_TRUE(clock->AwaitWaitCount(waits + 1));
    ASSERT_TRUE(clock->AwaitSleeping());
  }

  SharedPointer<zvmaf_test::ManualClock> clock;
  SharedPointer<GUpdateWorker> worker;
  GUpdateWorker::FunctionHandle counted;
  std::atomic<int> runs{0};
};

// A trigger that finds the thread idle runs at once; those that come within the interval
// after a pass neither wake the thread nor run apart: they share the next pass.
TEST(IOStatsWorker, TriggersWithinThePassIntervalShareTheNextPass) {
  PacedWorker paced;
  paced.FirstPass();
  EXPECT_EQ(paced.clock->WaitsMS().back(), GUpdateWorker::kPassIntervalMS);
  const size_t waits = paced.clock->WaitCount();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(paced.worker->TriggerUpdateFunction(paced.counted));
  paced.clock->AdvanceMS(GUpdateWorker::kPassIntervalMS - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(paced.clock->WaitCount(), waits) << "a trigger woke the pausing thread";
  EXPECT_EQ(paced.runs.load(), 1) << "ran before the interval was over";
  paced.clock->AdvanceMS(1);
  ASSERT_TRUE(AwaitTrue([&paced] { return paced.runs.load() == 2; }));
  // Once the interval after that pass is over too, with nothing listed, the thread idles
  // and the next trigger runs at once.
  ASSERT_TRUE(paced.clock->AwaitWaitCount(waits + 1));
  ASSERT_TRUE(paced.clock->AwaitSleeping());
  paced.clock->AdvanceMS(GUpdateWorker::kPassIntervalMS);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(paced.clock->WaitCount(), waits + 1) << "the idle thread woke on a timer";
  EXPECT_EQ(paced.runs.load(), 2);
  ASSERT_TRUE(paced.worker->TriggerUpdateFunction(paced.counted));
  ASSERT_TRUE(AwaitTrue([&paced] { return paced.runs.load() == 3; }));
}

// Whoever cannot wait for the next pass does not: a trigger from a queue running short of
// records and a flush (a registration going away) both end the pause.
TEST(IOStatsWorker, AnUrgentTriggerOrAFlushEndsThePause) {
  for (const bool urgent : {true, false}) {
    SCOPED_TRACE(urgent ? "urgent trigger" : "flush");
    PacedWorker paced;
    paced.FirstPass();
    ASSERT_TRUE(paced.worker->TriggerUpdateFunction(paced.counted, urgent));
    std::thread flusher;
    if (!urgent) {
      flusher = std::thread(
          [&paced] { EXPECT_TRUE(paced.worker->FlushUpdateFunction(paced.counted)); });
    }
    const bool ran = AwaitTrue([&paced] { return paced.runs.load() == 2; });
    // Ends the interval for a flush that would wait it out.
    if (!ran) paced.clock->AdvanceMS(GUpdateWorker::kPassIntervalMS);
    if (flusher.joinable()) flusher.join();
    EXPECT_TRUE(ran);
  }
}

// The time-out thread makes its passes while a function is listed and none once the last
// is removed: the removal wakes it and it then sleeps until the next addition.
TEST(IOStatsWorker, TimeOutPassesRunOnTheClockOnlyWhileAFunctionIsListed) {
  PacedWorker paced;
  ASSERT_TRUE(paced.worker->AddESTimeOutFunction(paced.counted));
  for (int pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(paced.clock->AwaitWaitCount(static_cast<size_t>(pass)));
    ASSERT_TRUE(paced.clock->AwaitSleeping());
    paced.clock->AdvanceMS(GUpdateWorker::kIdlePollMS);
    ASSERT_TRUE(AwaitTrue([&paced, pass] { return paced.runs.load() == pass; }));
  }
  ASSERT_TRUE(paced.clock->AwaitWaitCount(4));
  ASSERT_TRUE(paced.worker->RemoveESTimeOutFunction(paced.counted));
  // The removal ended the fourth wait; no fifth begins, however far the clock goes.
  paced.clock->AdvanceMS(10 * GUpdateWorker::kIdlePollMS);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(paced.clock->WaitCount(), 4u);
  EXPECT_EQ(paced.runs.load(), 3);
  ASSERT_TRUE(paced.worker->AddESTimeOutFunction(paced.counted));
  ASSERT_TRUE(paced.clock->AwaitWaitCount(5));
  ASSERT_TRUE(paced.clock->AwaitSleeping());
  paced.clock->AdvanceMS(GUpdateWorker::kIdlePollMS);
  ASSERT_TRUE(AwaitTrue([&paced] { return paced.runs.load() == 4; }));
  ASSERT_TRUE(paced.worker->RemoveESTimeOutFunction(paced.counted));
}

// A time-out function that says when it is due next is run then and not before: the thread
// sleeps on its clock for that long, and, once the function wants nothing more, without a
// deadline. It ran every 100 ms whatever its streams' time-outs were.
TEST(IOStatsWorker, ATimeOutFunctionRunsWhenItSaidItWouldBeDue) {
  PacedWorker paced;
  // The answers of the first three runs: 5 s, 1.5 s, then nothing due.
  const int64_t answers[] = {5000, 1500, -1};
  GUpdateWorker::FunctionHandle timed;
  ASSERT_TRUE(GUpdateWorker::Function::CreateTimeOut(timed, [&paced, &answers] {
    const int run = paced.runs++;
    return run < 3 ? answers[run] : int64_t{-1};
  }));
  ASSERT_TRUE(paced.worker->AddESTimeOutFunction(timed));
  ASSERT_TRUE(paced.clock->AwaitWaitCount(1));
  ASSERT_TRUE(paced.clock->AwaitSleeping());
  paced.clock->AdvanceMS(GUpdateWorker::kIdlePollMS);
  ASSERT_TRUE(AwaitTrue([&paced] { return paced.runs.load() == 1; }));
  for (int run = 1; run <= 2; ++run) {
    const int64_t dueMS = answers[run - 1];
    ASSERT_TRUE(paced.clock->AwaitWaitCount(static_cast<size_t>(run + 1)));
    ASSERT_TRUE(paced.clock->AwaitSleeping());
    EXPECT_EQ(paced.clock->WaitsMS().back(), dueMS);
    paced.clock->AdvanceMS(dueMS - 1);
    ASSERT_TRUE(paced.clock->AwaitSleeping());
    EXPECT_EQ(paced.runs.load(), run) << "not before it is due";
    paced.clock->AdvanceMS(1);
    ASSERT_TRUE(AwaitTrue([&paced, run] { return paced.runs.load() == run + 1; }));
  }
  // Nothing is due any more: no wait on the clock however far it goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const size_t waits = paced.clock->WaitCount();
  paced.clock->AdvanceMS(60000);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(paced.clock->WaitCount(), waits);
  EXPECT_EQ(paced.runs.load(), 3);
  ASSERT_TRUE(paced.worker->RemoveESTimeOutFunction(timed));
}

TEST(IOStatsWorker, TimeOutFunctionsRunOnEveryPassUntilRemoved) {
  const SharedPointer<GUpdateWorker> worker = StartedWorker();
  std::atomic<int> runs{0};
  GUpdateWorker::FunctionHandle sweep;
  ASSERT_TRUE(GUpdateWorker::Function::Create(sweep, [&runs] { ++runs; }));
  ASSERT_TRUE(worker->AddESTimeOutFunction(sweep));
  ASSERT_TRUE(AwaitTrue([&runs] { return runs.load() >= 3; }));
  ASSERT_TRUE(worker->RemoveESTimeOutFunction(sweep));
  const int after = runs.load();
  EXPECT_FALSE(sweep->currentlyInAList_);
  EXPECT_TRUE(worker->RemoveESTimeOutFunction(sweep));
  EXPECT_LE(runs.load(), after);
}

TEST(IOStatsWorker, ARegistrationEndsOnlyAfterItsPendingRunHasFinished) {
  const SharedPointer<GUpdateWorker> worker = StartedWorker();
  Gate gate;
  GUpdateWorker::FunctionHandle blocker;
  ASSERT_TRUE(GUpdateWorker::Function::Create(blocker, [&gate] { gate.WaitOpen(); }));
  std::atomic<bool> ran{false};
  GUpdateWorker::Worker::CreateParams params;
  params.updateFunction_ = [&ran] { ran = true; };
  SharedPointer<GUpdateWorker::Worker> registration;
  ASSERT_TRUE(GUpdateWorker::Worker::Create(registration, params, worker));
  ASSERT_TRUE(worker->TriggerUpdateFunction(blocker));
  ASSERT_TRUE(gate.AwaitWaiting(1));
  registration->TriggerUpdate();
  std::thread opener([&gate] { gate.Open(); });
  registration.reset();
  opener.join();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(worker->FlushUpdateFunction(blocker));
}

// A thread that does not stop in time is left running on what it holds; the destructor
// returns after the bound and nothing the thread still uses is freed.
TEST(IOStatsWorker, AThreadThatDoesNotStopInTimeIsLeftRunningOnWhatItHolds) {
  SharedPointer<GUpdateWorker> worker = StartedWorkerToAbandon(50);
  Gate gate;
  std::atomic<bool> finished{false};
  GUpdateWorker::FunctionHandle stuck;
  ASSERT_TRUE(GUpdateWorker::Function::Create(stuck, [&] {
    gate.WaitOpen();
    finished = true;
  }));
  ASSERT_TRUE(worker->TriggerUpdateFunction(stuck));
  ASSERT_TRUE(gate.AwaitWaiting(1));
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(out.find("IOStats Update Thread Did Not Stop Within 50 ms"), std::string::npos) << out;
  gate.Open();
  ASSERT_TRUE(AwaitTrue([&finished] { return finished.load(); }));
  // After the call the thread goes back to its lock and lists, which are still there, and
  // drops the function from them. The function itself is kept for good: the thread may
  // still touch it after that.
  static auto* kept = new GUpdateWorker::FunctionHandle(stuck);
  ASSERT_TRUE(AwaitTrue([&stuck] { return stuck.GetReferenceCount() == 2; }));
  EXPECT_EQ(kept->Get(), stuck.Get());
}

// The child: starts a worker with the debug switch on, says which thread is which, and
// waits for its input to close so that the parent can look at the live threads.
TEST(IOStatsWorkerChild, DISABLED_PrintsItsThreadsWhileAlive) {
  if (std::getenv("ZVMAF_IOSTATS_WORKER_CHILD") == nullptr) GTEST_SKIP();
  SharedPointer<GUpdateWorker> worker;
  ASSERT_TRUE(GUpdateWorker::Create(worker));
  std::printf("READY\n");
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
}

TEST(IOStatsWorker, DebugStartLinesNameThreadsTheKernelKnowsByTheirCutNames) {
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::setenv("ZVMAF_IOSTATS_INIT_DEBUG", "yes", 1);
    ::setenv("ZVMAF_IOSTATS_WORKER_CHILD", "1", 1);
    ::execl("/proc/self/exe", "worker_child", "--gtest_filter=IOStatsWorkerChild.*",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.find("READY\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd readable{fromChild[0], POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fromChild[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  const std::regex update(R"(IOStats Update Thread \((\d+):(\d+)\) Started\.)");
  const std::regex esTimeOut(R"(IOStats Elementary Stream TimeOut Thread \((\d+):(\d+)\) Started\.)");
  std::smatch match;
  std::string updateComm, esTimeOutComm;
  const auto comm = [](const std::smatch& m) {
    std::ifstream file("/proc/" + m[1].str() + "/task/" + m[2].str() + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
  };
  if (std::regex_search(out, match, update)) updateComm = comm(match);
  if (std::regex_search(out, match, esTimeOut)) esTimeOutComm = comm(match);
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fromChild[0]);
  EXPECT_EQ(updateComm, "ZVIOStats:Updat") << out;
  EXPECT_EQ(esTimeOutComm, "ZVIOStats:ESTim") << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace internals
}  // namespace iostats
}  // namespace zvmaf
