// Captures what the process writes on standard error while it lives (the runtime reports
// dropped or undecodable messages there).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    char path[] = "/tmp/glint-stderr-XXXXXX";
    fd_ = ::mkstemp(path);
    ::unlink(path);
    ::dup2(fd_, STDERR_FILENO);
  }
  ~StderrCapture() { Restore(); }

  // Everything written so far.
  std::string Text() {
    std::fflush(stderr);
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    ssize_t got;
    while ((got = ::pread(fd_, buffer, sizeof(buffer), offset)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
      offset += got;
    }
    return text;
  }

  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(fd_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
  int fd_ = -1;
};
