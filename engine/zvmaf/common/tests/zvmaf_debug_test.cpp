#include "zvmaf/common/zvmaf_debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "zvmaf_child_process.h"
#include "zvmaf_fatal_pause.h"

namespace {

using zvmaf_test::ChildResult;
using zvmaf_test::CountOf;
using zvmaf_test::Lines;
using zvmaf_test::RunInChild;

struct Guarded {
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TEST');
  uint32_t magic_ = MAGIC;

  __attribute__((noinline)) void CheckIntegrity() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }
};

__attribute__((noinline)) void FailAnAssertion(int value) { ZVMAF_ASSERT(value == 42); }

// Index of the first line holding `what`, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& what) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(what) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST(DebugDeathTest, IntegrityFailureReportsThreeLinesThenTracesAndAborts) {
  const ChildResult child = RunInChild([] {
    Guarded object;
    object.magic_ = 0;
    object.CheckIntegrity();
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.KilledBy(SIGABRT)) << child.status;

  const std::vector<std::string> lines = Lines(child.err);
  const int preparing = FindLine(lines, "PreParing to BackTrace and Abort.");
  ASSERT_EQ(preparing, 3) << child.err;
  const std::string prefix = "ERROR:";
  const std::string where = "zvmaf_debug_test.cpp:";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(where), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(":CheckIntegrity(): "), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines[0].find("Object Integrity Check Failed. This is Likely Due to a Build Mishap, a "
                          "Pointer Dereference Bug, a Reference After Deleting/Destructing, or "
                          "Memory Corruption. Please try a Clean Build."),
            std::string::npos);
  EXPECT_NE(lines[1].find("Assertion Failed - 'magic_ == MAGIC'"), std::string::npos);
  EXPECT_NE(lines[2].find("ABORTING."), std::string::npos);

  const std::string ids = "ProcessID=";
  EXPECT_NE(lines[preparing].find(ids), std::string::npos);
  EXPECT_EQ(lines[preparing].rfind("ERROR:", 0), 0u);

  // The trace follows, with the failing function among its frames, then the last line.
  const int trace = FindLine(lines, "StackTrace: LIBBACKTRACE");
  ASSERT_GT(trace, preparing) << child.err;
  EXPECT_NE(child.err.find("  MetaData: 'ABORTING'"), std::string::npos);
  EXPECT_NE(child.err.find("CheckIntegrity"), std::string::npos);
  const int aborting = FindLine(lines, " Aborting.");
  EXPECT_GT(aborting, trace);
  EXPECT_EQ(CountOf(child.err, "StackTrace: "), 1u);

  // The warning goes to standard output, never to standard error.
  EXPECT_NE(child.out.find("WARN:"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("Shutting Down Global Logger before Aborting."), std::string::npos);
  EXPECT_EQ(child.err.find("Shutting Down Global Logger"), std::string::npos);
}

TEST(DebugDeathTest, FailedAssertionNamesTheExpression) {
  const ChildResult child = RunInChild([] { FailAnAssertion(7); });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.KilledBy(SIGABRT));
  const std::vector<std::string> lines = Lines(child.err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find(":FailAnAssertion(): Assertion Failed - 'value == 42'"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(":FailAnAssertion(): ABORTING."), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("PreParing to BackTrace and Abort."), std::string::npos) << lines[2];
  EXPECT_NE(child.err.find("FailAnAssertion"), std::string::npos);
}

// Standard error of a child goes to a file until the fatal path pauses: the pause then waits
// (bounded) for `awaited` to be written, hands the file on to the real standard error and
// lets the abort go ahead.
struct StdErrUntilPause {
  static inline int savedErr = -1;
  static inline FILE* file = nullptr;
  static inline const char* awaited = nullptr;

  static void Start(const char* text) {
    awaited = text;
    file = std::tmpfile();
    savedErr = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file), STDERR_FILENO);
    zvmaf_test::SetFatalPauseHook(&Pause);
  }

  static void Pause() {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
      text = ReadAll();
      if (text.find(awaited) != std::string::npos) break;
      ::usleep(5000);
    }
    ::dup2(savedErr, STDERR_FILENO);
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) std::abort();
  }

  static std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;; at += static_cast<off_t>(sizeof(buffer))) {
      const ssize_t got = ::pread(::fileno(file), buffer, sizeof(buffer), at);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }
};

// A thread that fails while another is already on the fatal path prints its two lines and
// parks; only the first prints a trace and ends the process.
TEST(DebugDeathTest, LaterFailingThreadParksWithoutTrace) {
  const ChildResult child = RunInChild([] {
    // The first thread's abort waits until the second has parked.
    StdErrUntilPause::Start(" Looping ForEver.");
    const bool before = zvmaf::DebugAbortInProgress();
    std::fprintf(stdout, "before=%d\n", before ? 1 : 0);
    std::fflush(stdout);
    std::thread first([] { zvmaf::DebugStackTraceToStdErrAndAbort("first"); });
    while (!zvmaf::DebugAbortInProgress()) usleep(1000);
    std::fprintf(stdout, "after=1 second=%lld\n", static_cast<long long>(gettid()));
    std::fflush(stdout);
    zvmaf::DebugStackTraceToStdErrAndAbort("second");
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.KilledBy(SIGABRT));
  EXPECT_NE(child.out.find("before=0\n"), std::string::npos) << child.out;
  const size_t at = child.out.find("second=");
  ASSERT_NE(at, std::string::npos);
  const std::string second = "ThreadID=" + child.out.substr(at + 7, child.out.find('\n', at) - at - 7);

  EXPECT_EQ(CountOf(child.err, "StackTrace: "), 1u) << child.err;
  EXPECT_EQ(CountOf(child.err, "MetaData: 'first'"), 1u);
  EXPECT_EQ(CountOf(child.err, "MetaData: 'second'"), 0u);
  EXPECT_EQ(CountOf(child.err, "PreParing to BackTrace and Abort."), 2u);
  EXPECT_EQ(CountOf(child.err, second + " PreParing to BackTrace and Abort."), 1u);
  EXPECT_EQ(CountOf(child.err, second + " Looping ForEver."), 1u);
  EXPECT_EQ(CountOf(child.err, " Looping ForEver."), 1u);
  EXPECT_EQ(CountOf(child.err, " Aborting."), 1u);
  EXPECT_EQ(CountOf(child.err, second + " Aborting."), 0u);
}

std::atomic<bool> gReenter{false};

void FailAgainInHandler(int) {
  if (gReenter.load()) zvmaf::DebugStackTraceToStdErrAndAbort("again");
}

// The aborting thread failing a second time (here from a signal delivered while it is on
// the fatal path) must not trace again and must still end the process.
TEST(DebugDeathTest, AbortingThreadFailingAgainStillAborts) {
  const ChildResult child = RunInChild([] {
    std::signal(SIGUSR1, FailAgainInHandler);
    gReenter.store(true);
    // The signal lands in the pause before the first abort.
    zvmaf_test::SetFatalPauseHook([] {
      static std::atomic<bool> raised{false};
      if (!raised.exchange(true)) std::raise(SIGUSR1);
    });
    std::thread first([] { zvmaf::DebugStackTraceToStdErrAndAbort("first"); });
    first.join();
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.KilledBy(SIGABRT));
  EXPECT_EQ(CountOf(child.err, "Thread is Aborting Recursively."), 1u) << child.err;
  EXPECT_EQ(CountOf(child.err, "StackTrace: "), 1u);
  EXPECT_EQ(CountOf(child.err, "Looping ForEver."), 0u);
}

TEST(Debug, AbortIsNotInProgressWithoutAFailure) { EXPECT_FALSE(zvmaf::DebugAbortInProgress()); }

}  // namespace
