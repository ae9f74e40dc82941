// What the RIST tests share: a logger that keeps its lines, secrets from OpenSSL, and the
// librist command-line tools (ristsender, ristreceiver) and ffmpeg as real peers in the
// background, each stopped by its own process id.
#pragma once

#include <openssl/rand.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

extern char** environ;

namespace zvmaf_librist_test {

class CapturingLogger : public zvmaf::Logger {
 public:
  struct Line {
    zvmaf::LogLevel level;
    std::string message;
  };

  static zvmaf::SharedPointer<CapturingLogger> Create() {
    return zvmaf::SharedPointer<CapturingLogger>(new CapturingLogger());
  }

  bool DoLog(zvmaf::LogLevel level, const char* message, int32_t, const char*) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back({level, message});
    return true;
  }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

  // Lines holding `text`, at `level` when it is not 0.
  size_t Count(const std::string& text, zvmaf::LogLevel level = 0) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t count = 0;
    for (const Line& line : lines_) {
      if (line.message.find(text) != std::string::npos && (level == 0 || line.level == level)) ++count;
    }
    return count;
  }

  std::string All() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string text;
    for (const Line& line : lines_) text += line.message;
    return text;
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// A printable secret of `length` characters from OpenSSL's random bytes.
inline std::string RandomSecret(size_t length = 24) {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::vector<unsigned char> bytes(length);
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::string();
  std::string secret;
  for (unsigned char b : bytes) secret += kAlphabet[b % (sizeof(kAlphabet) - 1)];
  return secret;
}

// A program in the background, its output in a file of its own; stopped (SIGTERM, then
// SIGKILL) when the object goes.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& args) {
    char path[] = "/tmp/zvmaf_rist_tool_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    logPath_ = path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
  }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram() {
    Stop();
    if (!logPath_.empty()) ::unlink(logPath_.c_str());
  }

  bool Started() const { return pid_ > 0; }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // What the program wrote so far.
  std::string Output() const {
    std::string text;
    FILE* file = std::fopen(logPath_.c_str(), "rb");
    if (file == nullptr) return text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

 private:
  pid_t pid_ = -1;
  std::string logPath_;
};

}  // namespace zvmaf_librist_test
