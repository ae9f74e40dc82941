// A program a test runs in the background, as a peer or an outside reference, with its
// standard input on /dev/null and its standard and error output in a file of its own (or in
// two, when a test reads the standard output as data). It
// runs in a process group of its own, so that stopping it also stops what it started (a shell
// command's programs); it is stopped (SIGTERM, then SIGKILL) when the object goes, or killed
// at once with a signal of the test's choosing.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zvmaf_command.h"
#include "zvmaf_files.h"

extern char** environ;

namespace zvmaf_test {

class BackgroundProgram {
 public:
  enum class Streams {
    kTogether,  // standard and error output in one file (Output)
    kApart,     // standard output in Output, error output in Errors
  };

  // `args[0]` is looked up on PATH.
  explicit BackgroundProgram(const std::vector<std::string>& args, Streams streams = Streams::kTogether) {
    const int fd = TemporaryFile(outputPath_);
    const int errorFd = streams == Streams::kApart ? TemporaryFile(errorsPath_) : fd;
    if (fd < 0 || errorFd < 0 || args.empty()) {
      if (fd >= 0) ::close(fd);
      if (errorFd >= 0 && errorFd != fd) ::close(errorFd);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    if (errorFd != fd) ::close(errorFd);
  }

  // A command line for the shell.
  static BackgroundProgram Shell(const std::string& command) { return BackgroundProgram({"/bin/sh", "-c", command}); }

  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram() {
    Stop();
    if (!outputPath_.empty()) ::unlink(outputPath_.c_str());
    if (!errorsPath_.empty()) ::unlink(errorsPath_.c_str());
  }

  bool Started() const { return pid_ > 0 || exited_; }

  bool Running() {
    Reap(WNOHANG);
    return pid_ > 0;
  }

  // Ends the program and what it started: SIGTERM, and SIGKILL when it has not gone within
  // two seconds.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      if (!Reap(WNOHANG)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    Reap(0);
  }

  // Ends the program and what it started at once with `signal` (SIGKILL: no goodbye, as a
  // crash or a power cut ends it), and collects it.
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(-pid_, signal);
    Reap(0);
  }

  // Waits, at most `limit`, for the program to end by itself, and gives what it wrote and
  // its exit code (-1 when it did not exit: it is then stopped).
  CommandResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (!Reap(WNOHANG)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    CommandResult result;
    result.out = Output();
    if (exited_ && WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    return result;
  }

  // What the program wrote so far (with Streams::kApart, to its standard output).
  std::string Output() const { return Contents(outputPath_); }
  // With Streams::kApart: what it wrote so far to its error output.
  std::string Errors() const { return Contents(errorsPath_); }

 private:
  static int TemporaryFile(std::string& path) { return MakeTemporaryFile("zvmaf_background", path); }

  static std::string Contents(const std::string& path) {
    std::string text;
    if (path.empty()) return text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

  // Whether the program has ended (and was collected) by now.
  bool Reap(int options) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, options) != pid_) return false;
    status_ = status;
    exited_ = true;
    pid_ = -1;
    return true;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string outputPath_;
  std::string errorsPath_;
};

}  // namespace zvmaf_test
