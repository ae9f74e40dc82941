// A private X server for programs that need a real window: starts Xvfb on a free display
// (it reports the number through -displayfd), points DISPLAY at it, and stops it at the end.
// Display numbers are shared by every X server on the machine and the lowest free one is
// taken again at once, so the server lets in only clients with its own random cookie
// (XAUTHORITY, set here for the test and whatever it starts): a process that still holds the
// number of a server gone before cannot open its windows on this one or read its screen.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace glint_testing {

class Xvfb {
 public:
  // Waits at most ten seconds for the server to come up.
  explicit Xvfb(const char* screen = "1920x1080x24") {
    if (!WriteCookie()) {
      std::fprintf(stderr, "Xvfb: no cookie for the server\n");
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, however it ends
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               "-auth", authority_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return;
    }
    pid_ = pid;
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
      std::fprintf(stderr, "Xvfb did not start\n");
      return;
    }
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("XAUTHORITY", authority_.c_str(), 1);
  }

  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!authority_.empty()) ::unlink(authority_.c_str());
  }

  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }
  // The authority file with the server's cookie.
  const std::string& Authority() const { return authority_; }

 private:
  // An authority file of one entry: a MIT-MAGIC-COOKIE-1 of 16 random bytes for any address
  // and any display number (the number is known only once the server runs). Each field is a
  // 16-bit big-endian length and its bytes; the family comes first, FamilyWild here.
  bool WriteCookie() {
    unsigned char cookie[16];
    if (::getrandom(cookie, sizeof(cookie), 0) != static_cast<ssize_t>(sizeof(cookie))) return false;
    std::string entry;
    auto field = [&entry](const std::string& bytes) {
      entry += static_cast<char>((bytes.size() >> 8) & 0xFF);
      entry += static_cast<char>(bytes.size() & 0xFF);
      entry += bytes;
    };
    entry += '\xFF';
    entry += '\xFF';
    field("");  // address
    field("");  // display number
    field("MIT-MAGIC-COOKIE-1");
    field(std::string(reinterpret_cast<const char*>(cookie), sizeof(cookie)));
    char path[] = "/tmp/glint-xauth-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return false;
    authority_ = path;
    const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    ::close(fd);
    return written;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string authority_;
};

}  // namespace glint_testing
