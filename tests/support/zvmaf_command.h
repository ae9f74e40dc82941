// Runs a command-line tool as an outside reference for a test: the given bytes go to its
// standard input through a temporary file, and its standard output comes back whole.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

#include "zvmaf_files.h"

namespace zvmaf_test {

struct CommandResult {
  std::string out;
  int exitCode = -1;  // -1 when the command could not be started or did not exit
};

inline CommandResult RunCommand(const std::string& command, const std::string& input = "") {
  CommandResult result;
  std::string path;
  const int fd = MakeTemporaryFile("zvmaf_command", path);
  if (fd < 0) return result;
  const bool written = ::write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(fd);
  if (written) {
    const std::string line = command + " < " + path;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe != nullptr) {
      char buffer[4096];
      size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.out.append(buffer, n);
      const int status = ::pclose(pipe);
      if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
  }
  ::unlink(path.c_str());
  return result;
}

// The same with the output alone; the exit code, when asked for, goes to `exitCode`.
inline std::string RunCommandOutput(const std::string& command, int* exitCode = nullptr) {
  CommandResult result = RunCommand(command);
  if (exitCode != nullptr) *exitCode = result.exitCode;
  return std::move(result.out);
}

}  // namespace zvmaf_test
