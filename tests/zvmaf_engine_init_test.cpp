// The engine's one-time initialisation with every component linked in, as the engine API
// reaches it. Each initialisation runs in a forked child: it can happen once per process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_signal.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_node.h"

namespace {

struct ChildResult {
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ChildResult RunInChild(const std::function<int()>& body) {
  char outPath[] = "/tmp/zvmaf_init_out_XXXXXX";
  char errPath[] = "/tmp/zvmaf_init_err_XXXXXX";
  const int outFD = mkstemp(outPath);
  const int errFD = mkstemp(errPath);
  ChildResult result;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFD, STDOUT_FILENO);
    dup2(errFD, STDERR_FILENO);
    const int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  close(outFD);
  close(errFD);
  unlink(outPath);
  unlink(errPath);
  return result;
}

TEST(EngineInitialization, FirstCallSucceedsAndASecondIsRefusedWithMinus1005) {
  const ChildResult child = RunInChild([] {
    // Using the statistics component links its unit in, which is what tells the
    // initialisation how to make its node (the shared library always has it).
    zvmaf::IOStats::PipeLineNode::GeneratorDesc desc;
    if (!zvmaf::IOStats::PipeLineNode::Create(desc).HasObject()) return 9;
    if (zvmaf::InitializeActual(nullptr, 1) != 0) return 1;
    std::string name;
    if (!zvmaf::GetProgramName(name) || name.empty()) return 2;
    if (zvmaf::Signal::GetSignalMode() != zvmaf::ZVMAF_SIGNAL_MODE_1) return 3;
    std::fprintf(stderr, "--second--\n");
    if (static_cast<int32_t>(zvmaf::InitializeActual(nullptr, 1)) != -1005) return 4;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0) << child.err;
  EXPECT_EQ(child.err.find("--second--\n"), 0u) << child.err;
  EXPECT_NE(child.err.find("InitializeActual(): Already Initialized.\n"), std::string::npos)
      << child.err;
  EXPECT_EQ(child.out, "");
}

}  // namespace
