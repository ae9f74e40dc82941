// The engine's start-up as a host sees it: the shared library is loaded into a fresh host
// process with a controlled environment and mask, and both output streams are checked apart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "zvmaf_child_process.h"
#include "zvmaf_command.h"
#include "zvmaf_sanitizer.h"

namespace {

using HostRun = zvmaf_test::ChildResult;

// Runs the host with exactly `env` as its environment (and `extra` as a further argument).
HostRun RunHost(const std::vector<std::string>& env, mode_t mask = 022, const char* extra = nullptr) {
  // Built before the fork: the child only sets the mask and replaces itself.
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  return zvmaf_test::RunInChild([&envp, mask, extra] {
    umask(mask);
    char* argv[] = {const_cast<char*>(ZVMAF_HOST_PROGRAM), const_cast<char*>(ZVMAF_ENGINE_LIBRARY),
                    const_cast<char*>(extra), nullptr};
    execve(ZVMAF_HOST_PROGRAM, argv, envp.data());
    return 127;
  });
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char* const kEveryReport[] = {
    "GlobalsStaticInit2Actual(): CTime: ",
    "ZVMAFGlobalStaticInit:: SRAND: Seed=",
    "ZVMAFGlobalStaticInit:: OpenSSL: Compile Time Version: OpenSSL 3.",
    "ZVMAFGlobalStaticInit:: OpenSSL: RunTime Version: OpenSSL 3.",
    "ZVMAFGlobalStaticInit:: OpenSSL: Intializing Encryption Engine.\n",
    "ZVMAFGlobalStaticInit:: BOOST Library Version=1_",
    "ZVMAFGlobalStaticInit:: Initialized Protobuf Library Version=3.",
    "ZVMAFGlobalStaticInit:: UUID Generation and Validation Test Succeeded.\n",
    "ZVMAFGlobalStaticInit::\nCWD:FileInfo:\n",
    "ZVMAFGlobalStaticInit:: Build|Runtime Environment: SystemInfo:",
    "ZVMAFGlobalStaticInit:: zvmafloc_runtime_location_path() not implemented for target.\n",
};

TEST(EngineStartUp, LoadsQuietlyWithoutSwitches) {
  const HostRun run = RunHost({});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Appended piece by piece: a chain of + on the path literal draws a false -Warray-bounds.
  std::string expected = "zvmaf_host: loading '";
  expected += ZVMAF_ENGINE_LIBRARY;
  expected += "'\nzvmaf_host: engine library loaded\nzvmaf_host: umask 0022\n";
  EXPECT_EQ(run.out, expected);
}

TEST(EngineStartUp, InitDebugSwitchPrintsEveryReportOnStandardOutput) {
  for (const char* value : {"yes", "1", "TRUE"}) {
    const HostRun run = RunHost({std::string("ZVMAF_INIT_DEBUG=") + value});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << value;
    for (const char* report : kEveryReport) {
      EXPECT_TRUE(Contains(run.out, report)) << value << ": " << report << "\n" << run.out;
    }
    // The reports come while the library loads, before the host goes on.
    EXPECT_LT(run.out.find("CTime: "), run.out.find("zvmaf_host: engine library loaded"));
  }
}

TEST(EngineStartUp, SwitchesAreJudgedByTheirWords) {
  const HostRun maybe = RunHost({"ZVMAF_INIT_DEBUG=maybe"});
  EXPECT_FALSE(Contains(maybe.out, "ZVMAFGlobalStaticInit:")) << maybe.out;
  EXPECT_EQ(maybe.err, "");

  const HostRun noSeed = RunHost({"ZVMAF_INIT_DEBUG=1", "ZVMAF_SRAND_INIT_DEBUG=off"});
  EXPECT_FALSE(Contains(noSeed.out, "SRAND")) << noSeed.out;
  EXPECT_TRUE(Contains(noSeed.out, "BOOST Library Version=")) << noSeed.out;
  EXPECT_TRUE(Contains(noSeed.out, "OpenSSL: Intializing Encryption Engine.")) << noSeed.out;

  const HostRun onlyBoost = RunHost({"ZVMAF_BOOST_INIT_DEBUG=on"});
  EXPECT_TRUE(Contains(onlyBoost.out, "BOOST Library Version=")) << onlyBoost.out;
  EXPECT_FALSE(Contains(onlyBoost.out, "OpenSSL")) << onlyBoost.out;
  EXPECT_FALSE(Contains(onlyBoost.out, "CTime")) << onlyBoost.out;
}

TEST(EngineStartUp, LoadOnlyEverTightensTheFileCreationMask) {
  const struct {
    mode_t before;
    const char* after;
  } cases[] = {{0000, "umask 0022\n"}, {0002, "umask 0022\n"}, {0077, "umask 0077\n"},
               {0027, "umask 0027\n"}};
  for (const auto& c : cases) {
    const HostRun run = RunHost({}, c.before);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Contains(run.out, c.after)) << std::oct << c.before << "\n" << run.out;
  }
}

// The engine library keeps the pause the test programs leave out: after a fatal signal's
// crash dump a second passes before the process ends, so other threads' output can drain.
TEST(EngineStartUp, FatalSignalIsReportedAndTheProcessEndsAfterItsPause) {
  ZVMAF_SKIP_UNDER_THREAD_SANITIZER("it stops the crash dump at its first allocation in the handler");
  const HostRun run = RunHost({}, 022, "--raise=11");
  ASSERT_FALSE(run.timedOut);
  EXPECT_TRUE(run.KilledBy(SIGABRT)) << run.status << "\n" << run.err;
  EXPECT_TRUE(Contains(run.out, "zvmaf_host: raising signal 11\n")) << run.out;
  for (const char* line : {"SignalAbortHandler(): Received Signal '11'.\n",
                           "SignalAbortHandler(): Crash Dump Needed.\n", "  Frames:\n",
                           "SignalAbortHandler(): Aborting Process.\n"}) {
    EXPECT_TRUE(Contains(run.err, line)) << line << "\n" << run.err;
  }
  // The closing line comes in a piece of its own, a second after the dump.
  const size_t closing = run.err.find("SignalAbortHandler(): Aborting Process.");
  ASSERT_NE(closing, std::string::npos);
  int64_t dumpEnd = -1;
  int64_t closingAt = -1;
  for (const auto& [ms, length] : run.errArrivals) {
    if (length <= closing) dumpEnd = ms;
    if (length > closing && closingAt < 0) closingAt = ms;
  }
  ASSERT_GE(dumpEnd, 0);
  EXPECT_GE(closingAt - dumpEnd, 900) << "no pause between the crash dump and the end";
}

// The engine library loads FFmpeg's decoding libraries with it, but not libavfilter and the
// thirty-odd libraries it brings: those cost every start-up, and the first filter graph opens
// them.
TEST(EngineStartUp, LibraryNeedsTheDecodingLibrariesButNotTheFilterLibrary) {
  const zvmaf_test::CommandResult dynamic =
      zvmaf_test::RunCommand(std::string("readelf -d '") + ZVMAF_ENGINE_LIBRARY + "'");
  ASSERT_EQ(dynamic.exitCode, 0);
  std::vector<std::string> needed;
  for (size_t at = dynamic.out.find("(NEEDED)"); at != std::string::npos; at = dynamic.out.find("(NEEDED)", at + 1)) {
    const size_t open = dynamic.out.find('[', at);
    const size_t close = dynamic.out.find(']', open);
    if (open == std::string::npos || close == std::string::npos) break;
    needed.push_back(dynamic.out.substr(open + 1, close - open - 1));
  }
  auto needs = [&needed](const std::string& prefix) {
    for (const std::string& name : needed) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  for (const char* library : {"libavcodec.so.", "libavformat.so.", "libavutil.so.", "libswscale.so.", "libswresample.so."}) {
    EXPECT_TRUE(needs(library)) << library << "\n" << dynamic.out;
  }
  EXPECT_FALSE(needs("libavfilter.so.")) << dynamic.out;
}

}  // namespace
