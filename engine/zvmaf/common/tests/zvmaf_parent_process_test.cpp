/*
 * Checks the parent process ID against getppid(), then again from inside a forked child.
 */
#include "zvmaf/common/zvmaf_parent_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(ParentProcessID, IsTheProcessThatStartedUs) {
  EXPECT_EQ(zvmaf::ParentProcessID(), static_cast<uint32_t>(getppid()));
  EXPECT_EQ(zvmaf::GetParentProcessIDActual(), zvmaf::ParentProcessID());

  const uint32_t self = static_cast<uint32_t>(getpid());
  const pid_t child = fork();
  // The parent has asked already, so an answer kept across fork() would fail here. _exit() skips
  // the test framework's cleanup.
  if (child == 0) {
    _exit(zvmaf::ParentProcessID() == self ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
