/*
 * Sends fatal signals and stop requests to processes running the engine's handlers, then checks
 * what is printed and how the process ends. The death tests do this in a child: a lambda provokes
 * the signal, and the parent judges the returned exit status, stdout and stderr. What goes wrong
 * inside the lambda is therefore visible only through those results. The final test runs in the
 * test process itself, and the handlers it installs stay in place afterwards.
 */
#include "zvmaf/common/zvmaf_signal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf_child_process.h"
#include "zvmaf_sanitizer.h"

namespace {

using zvmaf_test::ChildResult;
using zvmaf_test::CountOf;
using zvmaf_test::DescriptorCapture;
using zvmaf_test::RunInChild;

TEST(SignalDeathTest, SegmentationFaultInAThreadGivesACrashDumpAndAborts) {
#ifdef ZVMAF_TEST_THREAD_SANITIZER
  GTEST_SKIP() << "the thread checker stops the crash dump at its first allocation in the handler";
#endif
  const ChildResult child = RunInChild([] {
    ASSERT_EQ(zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1),
              zvmaf::STATUS_SUCCESS);
    std::thread worker([] {
      std::printf("thread=%lld\n", static_cast<long long>(gettid()));
      // Flushing has to come before the signal, because a process that dies from a signal does not
      // write out its stdio buffers and the parent would miss the ID.
      std::fflush(stdout);
      // Aimed at the calling thread, so the handler runs in the worker and the dump has to name
      // the worker's ID, not the main thread's.
      pthread_kill(pthread_self(), SIGSEGV);
    });
    worker.join();
  });
  ASSERT_FALSE(child.timedOut);
  // The fault is SIGSEGV, yet the child ends by SIGABRT, because the handler finishes its report
  // by aborting.
  EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.status;
  const size_t at = child.out.find("thread=");
  ASSERT_NE(at, std::string::npos);
  // The marker is 7 characters long: for "thread=4242\n" at 0 the newline is at 11, so 11 - 0 - 7
  // = 4 characters are taken, "4242".
  const std::string threadID = child.out.substr(at + 7, child.out.find('\n', at) - at - 7);
  const std::string prefix = "]SignalAbortHandler(): ";

  const std::string& err = child.err;
  const size_t name = err.find(prefix + "ProgramName: /");
  const size_t received = err.find(prefix + "Received Signal '11'.\n");
  const size_t needed = err.find(prefix + "Crash Dump Needed.\n");
  const size_t dump = err.find("DoCrashDumpActual(): CrashDump\n");
  const size_t aborting = err.find(prefix + "Aborting Process.\n");
  ASSERT_NE(name, std::string::npos) << err;
  // npos is the largest size_t, so a missing text in the middle makes the next comparison fail.
  // The last position has no successor and needs its own check against npos.
  EXPECT_LT(name, received);
  EXPECT_LT(received, needed);
  EXPECT_LT(needed, dump);
  EXPECT_LT(dump, aborting);
  ASSERT_NE(aborting, std::string::npos) << err;
  EXPECT_NE(err.find(":" + threadID + prefix + "Received Signal"), std::string::npos);
  EXPECT_NE(err.find("    ThreadID:   " + threadID + "\n"), std::string::npos);
  EXPECT_NE(err.find("  Frames:\n    000: 0x"), std::string::npos);
  EXPECT_EQ(err.find("ZVMAFDebug Provided Reason"), std::string::npos);
  EXPECT_TRUE(child.out.find("SignalAbortHandler") == std::string::npos);
}

// Kept out of line, with an empty asm statement after the call, so that raise() cannot become a
// tail call and this function keeps its own stack frame.
__attribute__((noinline)) void RaiseFromHere(int signalNo) {
  std::raise(signalNo);
  __asm__ volatile("" ::: "memory");
}

// An abort from outside the engine's fatal path may come from inside the allocator, so its
// dump leaves the names as they are rather than demangling (which allocates); other fatal
// signals get demangled names.
TEST(SignalDeathTest, AnAbortFromElsewhereIsDumpedWithoutDemangling) {
#ifdef ZVMAF_TEST_THREAD_SANITIZER
  GTEST_SKIP() << "the thread checker stops the crash dump at its first allocation in the handler";
#endif
  // Each case gives the form in which the handler's frame must appear and the form that must be
  // absent, so a dump that printed both would fail too.
  const struct {
    int signalNo;
    const char* expected;
    const char* absent;
  } cases[] = {
      // The handler's own frame, in the engine's code, which has its full symbol names.
      {SIGABRT, " _ZN5zvmaf6Signal18SignalAbortHandlerEi\n", "zvmaf::Signal::SignalAbortHandler("},
      {SIGSEGV, " zvmaf::Signal::SignalAbortHandler(int)\n", "_ZN5zvmaf6Signal18SignalAbortHandlerEi"},
  };
  for (const auto& c : cases) {
    const int signalNo = c.signalNo;
    const ChildResult child = RunInChild([signalNo] {
      zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1);
      RaiseFromHere(signalNo);
    });
    ASSERT_FALSE(child.timedOut);
    EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.status;
    EXPECT_NE(child.err.find("]SignalAbortHandler(): Crash Dump Needed.\n"), std::string::npos)
        << child.err;
    EXPECT_NE(child.err.find(c.expected), std::string::npos) << signalNo << "\n" << child.err;
    EXPECT_EQ(child.err.find(c.absent), std::string::npos) << signalNo;
  }
}

// Volatile, so the value is read at each level and the compiler cannot conclude that the recursion
// has no way out.
volatile bool gStopRecursion = false;

// Each level touches a 512-byte volatile array, which makes the stack run out quickly. The
// addition after the recursive call keeps it from being a tail call, which could be turned into a
// loop that never overflows.
__attribute__((noinline)) int RecurseWithoutEnd(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (gStopRecursion) return frame[0];
  return RecurseWithoutEnd(depth + 1) + frame[0];
}

// The handler runs on the thread's alternate stack, so a thread that ran out of stack still
// gets its report: the loading (main) thread and engine threads alike.
TEST(SignalDeathTest, StackOverflowStillGivesTheCrashDump) {
#ifdef ZVMAF_TEST_THREAD_SANITIZER
  GTEST_SKIP() << "the thread checker stops the crash dump at its first allocation in the handler";
#endif
  for (const bool inEngineThread : {false, true}) {
    // The main-thread round has no call that installs handlers, so its report depends on the
    // handlers and the alternate stack being set up before this body runs.
    const ChildResult child = RunInChild([inEngineThread] {
      if (!inEngineThread) {
        RecurseWithoutEnd(0);
        return;
      }
      zvmaf::SharedPointer<zvmaf::Thread> thread;
      zvmaf::Thread::Create(thread, [] { RecurseWithoutEnd(0); }, "overflowing");
    });
    ASSERT_FALSE(child.timedOut);
    EXPECT_TRUE(child.KilledBy(SIGABRT)) << inEngineThread << " " << child.status << child.err;
    const std::string& err = child.err;
    EXPECT_NE(err.find("]SignalAbortHandler(): Received Signal '11'.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("]SignalAbortHandler(): Crash Dump Needed.\n"), std::string::npos);
    EXPECT_NE(err.find("  Frames:\n    000: 0x"), std::string::npos);
    EXPECT_NE(err.find("RecurseWithoutEnd"), std::string::npos);
    EXPECT_NE(err.find("]SignalAbortHandler(): Aborting Process.\n"), std::string::npos);
  }
}

TEST(SignalDeathTest, EnginesOwnFatalPathSkipsTheCrashDump) {
  const ChildResult child = RunInChild([] {
    zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1);
    // The condition is false, so the engine reports the assertion itself and then aborts. The
    // handler sees signal 6 with the reason already printed and leaves out the dump.
    ZVMAF_ASSERT(1 + 1 == 3);
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.KilledBy(SIGABRT));
  EXPECT_NE(child.err.find("Assertion Failed - '1 + 1 == 3'"), std::string::npos);
  EXPECT_NE(child.err.find("]SignalAbortHandler(): Received Signal '6'.\n"), std::string::npos)
      << child.err;
  EXPECT_NE(child.err.find("]SignalAbortHandler(): ZVMAFDebug Provided Reason. CrashDump is Not "
                           "Necessary.\n"),
            std::string::npos);
  EXPECT_EQ(child.err.find("DoCrashDumpActual(): CrashDump"), std::string::npos);
  EXPECT_NE(child.err.find("]SignalAbortHandler(): Aborting Process.\n"), std::string::npos);
}

TEST(SignalDeathTest, InterruptAndTerminationOnlySetFlags) {
  const ChildResult child = RunInChild([] {
    zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1);
    zvmaf::BoolCB stop;
    // Distinct exit codes from 10 to 13 tell the parent which step failed, since it prints the
    // child's status on a mismatch.
    if (!zvmaf::Signal::MakeTerminationPredicate(stop)) std::_Exit(10);
    if (stop() || zvmaf::Signal::TerminationRequested()) std::_Exit(11);
    std::raise(SIGINT);
    // The predicate was made before the signal, so it has to look at the flags when called, not
    // when created. SIGINT alone must not set the SIGTERM flag.
    if (!zvmaf::Signal::SIGINTReceived() || zvmaf::Signal::SIGTERMReceived() || !stop()) {
      std::_Exit(12);
    }
    std::raise(SIGTERM);
    // A second SIGINT proves that the handler is still installed; had it been reset to the default
    // action after the first, the child would die here.
    std::raise(SIGINT);
    if (!zvmaf::Signal::SIGTERMReceived() || !zvmaf::Signal::TerminationRequested()) std::_Exit(13);
    std::printf("still running\n");
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(0)) << child.status;
  EXPECT_EQ(child.out, "still running\n");
  EXPECT_EQ(child.err, "");
}

// With an exit action that waits, the first two runs park and a third only says so.
TEST(SignalDeathTest, ThirdConcurrentRunOnlyWaits) {
  const ChildResult child = RunInChild([] {
    zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1);
    zvmaf::Globals::SetSignalExitAction(ZVMAF_MAGIC('LOOP'));
    zvmaf::Globals::SetCrashDumpMode(0);
    DescriptorCapture handler;
    // Each parked run, the third one too, writes its first loop line.
    for (size_t run = 1; run <= 3; ++run) {
      // Detached because a parked run does not come back from the handler, so a join would hang.
      std::thread([] { pthread_kill(pthread_self(), SIGSEGV); }).detach();
      // Waiting for the nth loop line before starting the next thread makes sure two runs are
      // already parked when the third arrives, so the "Another" line can be expected exactly once.
      if (!handler.Await("LoopCounter=1.\n", run)) break;
    }
    const std::string text = handler.Take();
    // The captured handler text is passed on through stdout, which is where the parent counts the
    // lines. It must be flushed, as _Exit() may drop buffered output.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::_Exit(0);
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(0));
  EXPECT_EQ(CountOf(child.out, "Received Signal '11'."), 3u) << child.out;
  EXPECT_EQ(CountOf(child.out, "]SignalAbortHandler(): LoopCounter=1.\n"), 3u);
  EXPECT_EQ(CountOf(child.out, "]SignalAbortHandler(): Another SignalAbortHandler() is running..\n"), 1u);
  EXPECT_EQ(CountOf(child.out, "Aborting Process."), 0u);
}

TEST(SignalDeathTest, ExitActionEndsAtOnceWithStatusOne) {
  const ChildResult child = RunInChild([] {
    zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1);
    zvmaf::Globals::SetSignalExitAction(ZVMAF_MAGIC('EXIT'));
    zvmaf::Globals::SetCrashDumpMode(0);
    // A witness for the way out: exit() would run this handler and print the line, while _exit()
    // skips it.
    std::atexit([] { std::printf("exit handler ran\n"); });
    std::raise(SIGFPE);
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(1)) << child.status;
  EXPECT_NE(child.err.find("]SignalAbortHandler(): Immediate Process Termination with "
                           "_exit(EXIT_FAILURE).\n"),
            std::string::npos)
      << child.err;
  EXPECT_EQ(child.out.find("exit handler ran"), std::string::npos);
}

TEST(Signal, UnsupportedModeIsRefusedAndChangesNothing) {
  ASSERT_EQ(zvmaf::Signal::InitializeSignalHandlers(zvmaf::ZVMAF_SIGNAL_MODE_1), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(zvmaf::Signal::InitializeSignalHandlers(2), zvmaf::STATUS_UNSUPPORTED_MODE);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(":InitializeSignalHandlers(): FIXME! UnSupported Mode.\n"), std::string::npos)
      << err;
  EXPECT_EQ(zvmaf::Signal::GetSignalMode(), zvmaf::ZVMAF_SIGNAL_MODE_1);
  // std::signal() returns the handler it replaces, so setting the same one again reads back which
  // handler was installed after the refused call.
  EXPECT_EQ(std::signal(SIGSEGV, zvmaf::Signal::SignalAbortHandler), &zvmaf::Signal::SignalAbortHandler);
}

}  // namespace
