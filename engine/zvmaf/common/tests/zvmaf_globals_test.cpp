/*
 * Checks the engine's initialisation and the program name and description it publishes: refusal of
 * second and concurrent calls, the effect of the mode number, cutting of long texts, and the abort
 * when no pipeline node can be made. A child's body returns a different nonzero number for each
 * step that fails, so the exit code alone names the broken step, and the parent then searches the
 * captured streams. A node creator has to be registered before InitializeActual is called.
 */
#include "zvmaf/common/zvmaf_globals.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf/common/zvmaf_signal.h"
#include "zvmaf_child_process.h"

namespace zvmaf {
namespace {

using zvmaf_test::ChildResult;


// The engine can be initialised once per process, so every initialisation runs in a forked
// child whose standard output and error are kept apart. The child ends through the exit
// handlers, which is where the statistics report is written.
ChildResult RunWithExitHandlers(const std::function<int()>& body) {
  return zvmaf_test::RunInChild(body, zvmaf_test::ChildExit::kRunHandlers);
}

bool ContainsText(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The fake creator is registered only inside children, so the parent's count stays zero and every
// child starts from zero.
std::atomic<int> nodesCreated{0};
bool FakeNodeCreator() {
  ++nodesCreated;
  return true;
}
bool FailingNodeCreator() { return false; }

std::string ExecutablePath() {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  // An empty result means that the link could not be read.
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

TEST(Globals, ProgramNameIsTheExecutableAndFlagIsFalseBeforeInitialisation) {
  std::string name;
  // The returned flag tells whether initialisation has happened, and the text is filled in either
  // way. This works only while the test process itself is never initialised.
  EXPECT_FALSE(GetProgramName(name));
  EXPECT_EQ(name, ExecutablePath());
  // Starting from a non-empty text shows that the call overwrites it even when it answers false.
  std::string desc = "stale";
  EXPECT_FALSE(GetProgramDesc(desc));
  EXPECT_EQ(desc, "");
}

TEST(Globals, SettersCutLongTextsAndKeepTheOldOneForEmptyText) {
  const ChildResult child = RunWithExitHandlers([] {
    // At most 4095 characters are kept, so 5000 are cut to 4095. The description below uses 4096,
    // the shortest text that loses a character.
    SetProgramNameActual(std::string(5000, 'n').c_str());
    std::string name;
    GetProgramName(name);
    if (name != std::string(4095, 'n') || Globals::GetProgramNameLength() != 4095) return 1;
    SetProgramNameActual("");
    SetProgramNameActual(nullptr);
    GetProgramName(name);
    if (name != std::string(4095, 'n')) return 2;
    // A short text after a long one must leave nothing of the old tail behind, and the stored
    // length must drop from 4095 to 5.
    SetProgramNameActual("short");
    GetProgramName(name);
    if (name != "short" || Globals::GetProgramNameLength() != 5) return 3;
    if (std::string(Globals::GetProgramNameBuffer()) != "short") return 4;

    SetProgramDescActual(std::string(4096, 'd').c_str());
    std::string desc;
    GetProgramDesc(desc);
    if (desc != std::string(4095, 'd') || Globals::GetProgramDescLength() != 4095) return 5;
    SetProgramDescActual("");
    GetProgramDesc(desc);
    if (desc.size() != 4095) return 6;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
}

TEST(Initialize, SucceedsOnceThenRefusesWithoutChangingAnything) {
  const ChildResult child = RunWithExitHandlers([] {
    RegisterPipeLineNodeCreator(FakeNodeCreator);
    if (InitializeActual("first", 1) != STATUS_SUCCESS) return 1;
    std::string name, desc;
    if (!GetProgramName(name) || name != ExecutablePath()) return 2;
    if (!GetProgramDesc(desc) || desc != "first") return 3;
    if (Signal::GetSignalMode() != ZVMAF_SIGNAL_MODE_1) return 4;
    if (nodesCreated != 1) return 5;
    std::fflush(stderr);
    // The marker divides standard error, so the parent can tell what the first call wrote from
    // what the refused one wrote.
    std::fprintf(stderr, "--second--\n");
    if (InitializeActual("second", 1) != STATUS_INVALID_REINITIALIZATION) return 6;
    // The number is checked as well as the name, so that renumbering the status does not go
    // unnoticed.
    if (static_cast<int32_t>(STATUS_INVALID_REINITIALIZATION) != -1005) return 7;
    // The refused call must leave the first description in place and must not make another node.
    GetProgramDesc(desc);
    if (desc != "first" || nodesCreated != 1) return 8;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  const size_t second = child.err.find("--second--\n");
  ASSERT_NE(second, std::string::npos) << child.err;
  // Both searches give the same position only if no error line stands before the marker, meaning
  // that the first call was silent.
  EXPECT_EQ(child.err.find("ERROR:"), child.err.find("ERROR:", second)) << child.err;
  EXPECT_TRUE(ContainsText(child.err.substr(second), "InitializeActual(): Already Initialized.\n"))
      << child.err;
  EXPECT_EQ(child.out, "");
}

TEST(Initialize, NullDescriptionLeavesItEmpty) {
  const ChildResult child = RunWithExitHandlers([] {
    RegisterPipeLineNodeCreator(FakeNodeCreator);
    if (InitializeActual(nullptr, 1) != STATUS_SUCCESS) return 1;
    std::string desc = "x";
    return GetProgramDesc(desc) && desc.empty() ? 0 : 2;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  EXPECT_EQ(child.err, "");
}

TEST(Initialize, ModesOtherThanOneAndTwoAreReportedAndActAsOne) {
  const ChildResult child = RunWithExitHandlers([] {
    RegisterPipeLineNodeCreator(FakeNodeCreator);
    // Mode 7 still succeeds and behaves like mode 1. The only trace is the message on standard
    // error, and the statistics of mode 2 must not appear.
    if (InitializeActual(nullptr, 7) != STATUS_SUCCESS) return 1;
    std::string name;
    return GetProgramName(name) && Signal::GetSignalMode() == ZVMAF_SIGNAL_MODE_1 ? 0 : 2;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  EXPECT_TRUE(ContainsText(child.err, "InitializeActual(): FIXME! UnSupported Mode.\n")) << child.err;
  EXPECT_FALSE(ContainsText(child.out, "Process Statistics:")) << child.out;
}

TEST(Initialize, ModeTwoAlsoReportsProcessStatisticsAtExit) {
  const ChildResult child = RunWithExitHandlers([] {
    RegisterPipeLineNodeCreator(FakeNodeCreator);
    return InitializeActual(nullptr, 2) == STATUS_SUCCESS ? 0 : 1;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  // Silence here shows that mode 2 is accepted and not reported as unsupported.
  EXPECT_EQ(child.err, "");
  EXPECT_TRUE(ContainsText(child.out, "Process Statistics:\n")) << child.out;
}

TEST(Initialize, ConcurrentCallsLetExactlyOneSucceed) {
  const ChildResult child = RunWithExitHandlers([] {
    RegisterPipeLineNodeCreator(FakeNodeCreator);
    std::atomic<int> successes{0}, refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&] {
        const Status status = InitializeActual(nullptr, 1);
        if (status == STATUS_SUCCESS) ++successes;
        if (status == STATUS_INVALID_REINITIALIZATION) ++refusals;
      });
    }
    for (auto& t : threads) t.join();
    // One success and five refusals account for all six threads, so any other status fails the
    // test. A single node shows that refused calls stop before making one.
    return successes == 1 && refusals == 5 && nodesCreated == 1 ? 0 : 1;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
}

TEST(InitializeDeathTest, AbortsWhenNoPipelineNodeCanBeMade) {
  // Both ways of having no node must end alike: no creator registered at all, and a creator that
  // answers false.
  for (PipeLineNodeCreator creator : {PipeLineNodeCreator{nullptr}, &FailingNodeCreator}) {
    const ChildResult child = RunWithExitHandlers([creator] {
      RegisterPipeLineNodeCreator(creator);
      InitializeActual(nullptr, 1);
      // Reached only if initialisation did not abort; the child then ends without a signal and the
      // check below fails.
      return 0;
    });
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_TRUE(ContainsText(child.err, "Assertion Failed - 'newPipeLineNode.HasObject()'"))
        << child.err;
  }
}

}  // namespace
}  // namespace zvmaf
