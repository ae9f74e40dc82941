// Runs a piece of code in a forked child with its standard output and standard error on
// two separate pipes, so a test can check what went to which stream and how the child
// ended. The fatal paths write to both streams and end the process, which gtest's own death
// tests cannot tell apart; and what may happen once per process (the engine's
// initialisation) gets a fresh process each time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The child's standard error pipe also replaces the library's duplicates of standard
// error, so the signal handler's and crash dump's lines are captured with the rest.
// The child exits with the body's result, 0 for a body that returns nothing.
inline ChildResult RunInChildExiting(const std::function<int()>& body, ChildExit end,
                                     int timeoutSeconds) {
  ChildResult result;
  int outPipe[2];
  int errPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd : DuplicatesOfStdErr()) {
      if (fd != outPipe[0] && fd != outPipe[1] && fd != errPipe[0] && fd != errPipe[1]) {
        ::dup2(errPipe[1], fd);
      }
    }
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    const int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    if (end == ChildExit::kRunHandlers) std::exit(code);
    ::_exit(code);
  }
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

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace zvmaf_test
