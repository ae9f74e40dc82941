#include "zvmaf_background_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "zvmaf_await.h"

namespace {

using zvmaf_test::BackgroundProgram;

// Whether the process is gone: no longer listed, or only its exit status is left.
bool Gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
}

TEST(BackgroundProgram, WaitGivesWhatTheProgramWroteAndHowItEnded) {
  struct Case {
    const char* command;
    BackgroundProgram::Streams streams;
    const char* out;
    const char* errors;
    int exitCode;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; exit 3", BackgroundProgram::Streams::kTogether, "out\nerr\n", "", 3},
      {"echo out; echo err >&2", BackgroundProgram::Streams::kApart, "out\n", "err\n", 0},
  };
  for (const Case& c : cases) {
    BackgroundProgram program({"/bin/sh", "-c", c.command}, c.streams);
    ASSERT_TRUE(program.Started()) << c.command;
    const zvmaf_test::CommandResult result = program.Wait(std::chrono::seconds(10));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.command;
    EXPECT_EQ(result.out, c.out) << c.command;
    EXPECT_EQ(program.Errors(), c.errors) << c.command;
    EXPECT_FALSE(program.Running()) << c.command;
  }
  BackgroundProgram missing({"zvmaf-no-such-program"});
  EXPECT_NE(missing.Wait(std::chrono::seconds(10)).exitCode, 0);
}

// Stopping a shell command also stops what the shell started, and a program that outlives
// the time it was waited for is stopped without an exit code.
TEST(BackgroundProgram, StoppingEndsWhatTheProgramStarted) {
  auto program = BackgroundProgram::Shell("sleep 60 & echo $!; wait");
  ASSERT_TRUE(zvmaf_test::AwaitTrue([&] { return program.Output().find('\n') != std::string::npos; }));
  const std::string child = program.Output().substr(0, program.Output().find('\n'));
  EXPECT_FALSE(Gone(child));
  EXPECT_EQ(program.Wait(std::chrono::milliseconds(100)).exitCode, -1);
  EXPECT_FALSE(program.Running());
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return Gone(child); })) << child;
}

}  // namespace
