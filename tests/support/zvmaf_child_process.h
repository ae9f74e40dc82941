// Runs a piece of code in a child process with its standard output and standard error on
// two separate pipes, so a test can check what went to which stream and how the child
// ended. The fatal paths write to both streams and end the process, which gtest's own death
// tests cannot tell apart; and what may happen once per process (the engine's
// initialisation) gets a fresh process each time.
//
// A child that ends through the exit handlers runs in a fresh copy of the test program: a
// forked one would also run the exit handlers of what other tests of the program left
// running (a worker joined at exit, a lock waited on), whose threads a fork does not copy,
// and wait for them for ever. The copy runs the current test alone from its start; there
// the calls before this one are passed over and this one runs its body on the pipes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "zvmaf_text.h"

extern char** environ;

namespace zvmaf_test {

struct ChildResult {
  std::string out;
  std::string err;
  int status = 0;
  bool timedOut = false;
  int exitCode = -1;  // when the child exited
  int signal = 0;     // when a signal ended it
  // When each piece of standard error arrived: milliseconds after the start, and the length
  // of `err` once it had.
  std::vector<std::pair<int64_t, size_t>> errArrivals;

  bool KilledBy(int signalNo) const { return WIFSIGNALED(status) && WTERMSIG(status) == signalNo; }
  bool ExitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// Descriptors above 2 that refer to the same open file as standard error: the duplicates
// the library takes at load for its signal handler and crash dump.
inline std::vector<int> DuplicatesOfStdErr() {
  std::vector<int> fds;
  struct stat err {};
  if (::fstat(STDERR_FILENO, &err) != 0) return fds;
  for (int fd = 3; fd < 1024; ++fd) {
    struct stat other {};
    if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino &&
        other.st_rdev == err.st_rdev) {
      fds.push_back(fd);
    }
  }
  return fds;
}

// How the child ends once its body has returned.
enum class ChildExit {
  kImmediate,     // _exit: nothing registered for the end of the process runs
  kRunHandlers,   // std::exit: exit handlers and static destructors run, as at a normal end
};

// In a fresh copy of the test program: which call of the test runs there, and the write
// ends of its pipes ("<call>:<out>:<err>:<started>"; the last one gets a byte as the body
// starts, so a copy that never got there is told from a body that wrote nothing).
constexpr const char* kChildCallVariable = "ZVMAF_TEST_CHILD_CALL";

struct ChildCall {
  int index = -1;
  int out = -1;
  int err = -1;
  int started = -1;
};

inline ChildCall ChildCallOfThisProcess() {
  ChildCall call;
  const char* text = std::getenv(kChildCallVariable);
  if (text != nullptr &&
      std::sscanf(text, "%d:%d:%d:%d", &call.index, &call.out, &call.err, &call.started) != 4) {
    call = ChildCall();
  }
  return call;
}

// The full name of the running test ("Suite.Name"), and the number of this call among the
// fresh-copy calls the test has made.
inline std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

inline int NextChildCallOfTest() {
  static std::string test;
  static int next = 0;
  const std::string name = CurrentTestName();
  if (name != test) {
    test = name;
    next = 0;
  }
  return next++;
}

// The child's side: its standard streams and the library's duplicates of standard error
// onto the pipes, then the body; the child ends with the body's result.
[[noreturn]] inline void RunChildBody(const std::function<int()>& body, ChildExit end, int out, int err) {
  for (int fd : DuplicatesOfStdErr()) {
    if (fd != out && fd != err) ::dup2(err, fd);
  }
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::close(out);
  ::close(err);
  const int code = body();
  std::fflush(stdout);
  std::fflush(stderr);
  if (end == ChildExit::kRunHandlers) std::exit(code);
  ::_exit(code);
}

// The child's standard error pipe also replaces the library's duplicates of standard
// error, so the signal handler's and crash dump's lines are captured with the rest.
// The child exits with the body's result, 0 for a body that returns nothing.
inline ChildResult RunInChildExiting(const std::function<int()>& body, ChildExit end,
                                     int timeoutSeconds) {
  ChildResult result;
  const bool freshCopy = end == ChildExit::kRunHandlers;
  const int call = freshCopy ? NextChildCallOfTest() : -1;
  const ChildCall inCopy = ChildCallOfThisProcess();
  if (inCopy.index >= 0) {
    // This is the copy: only its own call runs.
    if (call == inCopy.index) {
      const char started = 1;
      if (::write(inCopy.started, &started, 1) != 1) ::_exit(126);
      ::close(inCopy.started);
      RunChildBody(body, end, inCopy.out, inCopy.err);
    }
    return result;
  }
  int outPipe[2];
  int errPipe[2];
  int startedPipe[2] = {-1, -1};
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || (freshCopy && ::pipe(startedPipe) != 0)) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // What the copy needs is made before the fork: after it only the exec is safe.
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int nullFd = -1;
  if (freshCopy) {
    char exe[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    arguments = {std::string(exe, length > 0 ? static_cast<size_t>(length) : 0),
                 "--gtest_filter=" + CurrentTestName()};
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, kChildCallVariable, std::strlen(kChildCallVariable)) != 0) environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kChildCallVariable) + "=" + std::to_string(call) + ":" +
                          std::to_string(outPipe[1]) + ":" + std::to_string(errPipe[1]) + ":" +
                          std::to_string(startedPipe[1]));
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    nullFd = ::open("/dev/null", O_WRONLY);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (!freshCopy) RunChildBody(body, end, outPipe[1], errPipe[1]);
    ::close(startedPipe[0]);
    // The copy's own start (gtest's lines) goes nowhere; its body writes to the pipes.
    ::dup2(nullFd, STDOUT_FILENO);
    ::dup2(nullFd, STDERR_FILENO);
    ::close(nullFd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (nullFd >= 0) ::close(nullFd);
  if (freshCopy) ::close(startedPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);

  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > timeoutSeconds) {
      result.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    if (::poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
        if (i == 1) {
          timespec at{};
          ::clock_gettime(CLOCK_MONOTONIC, &at);
          const int64_t ms = (at.tv_sec - start.tv_sec) * 1000 + (at.tv_nsec - start.tv_nsec) / 1000000;
          result.errArrivals.emplace_back(ms, result.err.size());
        }
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  ::waitpid(child, &result.status, 0);
  if (WIFEXITED(result.status)) result.exitCode = WEXITSTATUS(result.status);
  if (WIFSIGNALED(result.status)) result.signal = WTERMSIG(result.status);
  if (freshCopy) {
    char started = 0;
    if (::read(startedPipe[0], &started, 1) != 1 && !result.timedOut) {
      ADD_FAILURE() << "the copy of the test program never reached the child's body";
    }
    ::close(startedPipe[0]);
  }
  return result;
}

// `body` returns nothing or the child's exit code.
template <typename Body>
ChildResult RunInChild(Body&& body, ChildExit end = ChildExit::kImmediate,
                       int timeoutSeconds = 20) {
  if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
    return RunInChildExiting(
        [&body] {
          body();
          return 0;
        },
        end, timeoutSeconds);
  } else {
    return RunInChildExiting([&body] { return static_cast<int>(body()); }, end, timeoutSeconds);
  }
}

// Inside a child: points the library's duplicates of standard error at a temporary file, so
// what the signal handler and the crash dump write can be told apart from standard error
// and awaited.
class DescriptorCapture {
 public:
  DescriptorCapture() : file_(std::tmpfile()) {
    for (int fd : DuplicatesOfStdErr()) ::dup2(::fileno(file_), fd);
  }

  // Everything written so far, which is then forgotten.
  std::string Take() {
    std::string text = Peek();
    if (::ftruncate(::fileno(file_), 0) != 0) text += "<truncate failed>";
    ::lseek(::fileno(file_), 0, SEEK_SET);
    return text;
  }

  std::string Peek() {
    struct stat info {};
    ::fstat(::fileno(file_), &info);
    std::string text(static_cast<size_t>(info.st_size), '\0');
    const ssize_t got = ::pread(::fileno(file_), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
  }

  // Waits (at most 20 s) until the text holds `what` `count` times.
  bool Await(const std::string& what, size_t count = 1) {
    for (int i = 0; i < 2000; ++i) {
      const std::string text = Peek();
      size_t found = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
      if (found >= count) return true;
      ::usleep(10000);
    }
    return false;
  }

 private:
  FILE* file_;
};

}  // namespace zvmaf_test
