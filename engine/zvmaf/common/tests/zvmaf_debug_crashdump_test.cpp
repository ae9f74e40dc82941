/*
 * Forks a child for the dumping tests, lets it write a crash dump, and checks the text in the
 * parent. A process gets one dump only, so a fresh child keeps the tests independent of each
 * other. The dump travels from the crash-dump descriptor through a capture into the child's
 * standard output and so into ChildResult.out, while refusals and depth warnings arrive in
 * ChildResult.err. Anything a body changes, such as the program name, time zone or dump mode, ends
 * with its child.
 */
#include "zvmaf/common/zvmaf_debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include <time.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf_child_process.h"

namespace {

using zvmaf_test::ChildResult;
using zvmaf_test::CountOf;
using zvmaf_test::DescriptorCapture;
using zvmaf_test::Lines;
using zvmaf_test::RunInChild;

// Runs `body` in a child and reports, on standard output, what reached the crash-dump
// descriptor; standard error stays as it was.
ChildResult DumpInChild(void (*body)()) {
  // The lambda below captures nothing, so the body reaches it through this static, which the
  // forked child inherits. Calls must not overlap, or one would replace the other's pointer before
  // the fork.
  static void (*run)() = nullptr;
  run = body;
  return RunInChild([] {
    DescriptorCapture descriptor;
    run();
    // The captured text is written only after the body has returned, so whatever the body prints
    // to standard output itself comes first.
    const std::string text = descriptor.Take();
    std::fwrite(text.data(), 1, text.size(), stdout);
  });
}

__attribute__((noinline)) void DumpFromHere() {
  zvmaf::DoCrashDumpActual();
  // Work after the call keeps it from becoming a tail jump, which would drop this function's frame
  // from the trace.
  __asm__ volatile("" ::: "memory");
}

TEST(CrashDumpDeathTest, WritesTheProgramPartAndTheFramesOnce) {
  const ChildResult child = DumpInChild([] {
    zvmaf::CrashDumpSetMetaData("why it broke");
    DumpFromHere();
    std::fprintf(stdout, "--second--\n");
    zvmaf::DoCrashDumpActual();
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_TRUE(child.ExitedWith(0));
  const std::vector<std::string> lines = Lines(child.out);
  ASSERT_GT(lines.size(), 10u) << child.out;
  // The second call refuses on standard error and adds nothing to the descriptor.
  EXPECT_EQ(lines[0], "--second--");
  EXPECT_NE(child.err.find(":DoCrashDumpActual(): Cannot Run CrashDump Multiple Times or "
                           "Recursively.\n"),
            std::string::npos)
      << child.err;
  EXPECT_EQ(CountOf(child.out, "DoCrashDumpActual(): CrashDump\n"), 1u);

  EXPECT_EQ(lines[1], "DoCrashDumpActual(): CrashDump");
  EXPECT_EQ(lines[2], "  Program:");
  EXPECT_EQ(lines[3].rfind("    Name: '/", 0), 0u) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex("    StartTime: NS:[0-9]+ [0-9]{4}:[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\(.*\\)")))
      << lines[4];
  // The expected ids are read in the parent, so they match only if the child's dump shows values
  // stored before the fork, not its own pid.
  EXPECT_EQ(lines[5], "    PProcessID: " + std::to_string(zvmaf::Globals::GetParentProcessID()));
  EXPECT_EQ(lines[6], "    ProcessID:  " + std::to_string(zvmaf::Globals::GetProcessID()));
  EXPECT_EQ(lines[7].rfind("    ThreadID:   ", 0), 0u);
  EXPECT_EQ(lines[8], "  MetaData: 'why it broke'");
  EXPECT_EQ(lines[9], "  Frames:");
  // Every frame line carries all 16 digits of its address, also above 4 GiB.
  const std::regex frameLine("    [0-9]{3}: 0x[0-9A-F]{16}( .*)?");
  const std::regex fileLine("      .+");
  size_t frames = 0;
  for (size_t i = 10; i < lines.size(); ++i) {
    if (std::regex_match(lines[i], frameLine)) {
      ++frames;
    } else {
      EXPECT_TRUE(std::regex_match(lines[i], fileLine)) << lines[i];
    }
  }
  EXPECT_GT(frames, 2u);
  // The helper has to be frame 001, not 000, with its source position on the line right after it.
  EXPECT_TRUE(std::regex_search(child.out, std::regex("\n    001: 0x[0-9A-F]{16} [^\n]*DumpFromHere[^\n]*\n      [^\n]*zvmaf_debug_crashdump_test.cpp:[0-9]+\n")))
      << child.out;
}

// The start time is formatted while the library loads: the dump runs in a signal handler,
// where the time-zone conversion has no business. A later change of zone does not reach it.
TEST(CrashDumpDeathTest, StartTimeIsTheTextFormattedAtLoad) {
  const ChildResult child = DumpInChild([] {
    const int64_t startSeconds = zvmaf::Globals::GetStartTime() / 1000000000;
    // Goes to standard error because standard output carries the dump, and must run before the
    // zone changes.
    std::fprintf(stderr, "atload=%s\n",
                 zvmaf::Compat::StrFTimeLocal(startSeconds, zvmaf::TIME_FORMAT_YMD4Z).c_str());
    // A zone named XYZ, five hours west of UTC: if the dump converted the time again, that name
    // would show up in it.
    setenv("TZ", "XYZ+5", 1);
    tzset();
    zvmaf::DoCrashDumpActual();
  });
  ASSERT_FALSE(child.timedOut);
  const size_t at = child.err.find("atload=");
  ASSERT_NE(at, std::string::npos) << child.err;
  // Skips the 7 characters of "atload=" and stops before the line end.
  const std::string atLoad = child.err.substr(at + 7, child.err.find('\n', at) - at - 7);
  EXPECT_NE(atLoad.find("("), std::string::npos) << atLoad;
  EXPECT_NE(child.out.find("    StartTime: NS:" + std::to_string(zvmaf::Globals::GetStartTime()) +
                           " " + atLoad + "\n"),
            std::string::npos)
      << child.out;
  EXPECT_EQ(child.out.find("XYZ"), std::string::npos);
}

TEST(CrashDumpDeathTest, UnprintableNamesAreWrittenInHex) {
  const ChildResult child = DumpInChild([] {
    // A single byte outside printable ASCII turns the whole name into hex, without quotes:
    // "/opt/caf" gives 2F6F70742F636166, then E9.
    zvmaf::SetProgramNameActual("/opt/caf\xE9");
    zvmaf::CrashDumpSetMetaData(std::string("\x01\x02"));
    zvmaf::DoCrashDumpActual();
  });
  ASSERT_FALSE(child.timedOut);
  EXPECT_NE(child.out.find("\n    Name: Hex:2F6F70742F636166E9\n"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("\n  MetaData: Hex:0102\n"), std::string::npos);
}

std::atomic<int> gDepthSink{0};

__attribute__((noinline)) void RecurseThenDump(int depth) {
  if (depth > 0) {
    RecurseThenDump(depth - 1);
    // Work after the recursive call keeps every level on the stack as a frame of its own.
    gDepthSink.fetch_add(1);
    return;
  }
  zvmaf::DoCrashDumpActual();
}

TEST(CrashDumpDeathTest, DeepStacksEndAfter4096Frames) {
  // Depths 4200 down to 0 make 4201 nested calls, 105 more than the limit even without the frames
  // around them.
  const ChildResult child = DumpInChild([] { RecurseThenDump(4200); });
  ASSERT_FALSE(child.timedOut);
  // Indexes are padded to three digits and grow to four from 1000 on; counting from 0, the last
  // one is 4095.
  const std::regex frameLine("    [0-9]{3,4}: 0x[0-9A-F]{16}( .*)?");
  size_t frames = 0;
  for (const std::string& line : Lines(child.out)) {
    if (std::regex_match(line, frameLine)) ++frames;
  }
  EXPECT_EQ(frames, 4096u);
  EXPECT_NE(child.out.find("\n    4095: 0x"), std::string::npos);
  EXPECT_EQ(CountOf(child.err, "StackFrame Depth Exceeds Maximum '4096'.\n"), 1u) << child.err;
}

TEST(CrashDumpDeathTest, UnsafeModeWritesTheFullTraceToStandardError) {
  const ChildResult child = DumpInChild([] {
    zvmaf::Globals::SetCrashDumpMode(ZVMAF_MAGIC('USAF'));
    DumpFromHere();
  });
  ASSERT_FALSE(child.timedOut);
  // In this mode nothing may reach the descriptor, whose text would otherwise appear here.
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err.rfind("DoCrashDumpActual(): CrashDump\nStackTrace: LIBBACKTRACE\n", 0), 0u)
      << child.err;
  EXPECT_NE(child.err.find("DumpFromHere"), std::string::npos);
}

// Asks only for the state, so it can run in the test process without using up that process's dump.
TEST(CrashDump, IsPreparedAtLoad) { EXPECT_TRUE(zvmaf::CrashDumpIsInitialized()); }

}  // namespace
