#include "zvmaf_fuzz_quiet.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

namespace zvmaf_fuzz {
namespace {

// The first line of the engine's fatal path, and of the C++ run time's for an exception
// nobody caught: from there on the process is going down and every line counts.
constexpr std::string_view kFatalMarks[] = {"Assertion Failed - ", "terminate called"};

// Where both standard streams now go: a ring of the last lines, until a fatal mark passes.
class Sink {
 public:
  void Take(const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!passing_ && IsFatal(std::string_view(data, size))) {
      passing_ = true;
      static constexpr char kBefore[] = "-- the last lines before the fatal one:\n";
      WriteOut(kBefore, sizeof(kBefore) - 1);
      if (wrapped_) WriteOut(tail_ + next_, sizeof(tail_) - next_);
      WriteOut(tail_, next_);
    }
    if (passing_) {
      WriteOut(data, size);
      return;
    }
    Keep(data, size);
  }

 private:
  static bool IsFatal(std::string_view text) {
    for (std::string_view mark : kFatalMarks) {
      if (text.find(mark) != std::string_view::npos) return true;
    }
    return false;
  }

  void Keep(const char* data, size_t size) {
    if (size >= sizeof(tail_)) {
      data += size - sizeof(tail_);
      size = sizeof(tail_);
    }
    while (size > 0) {
      const size_t n = std::min(size, sizeof(tail_) - next_);
      std::copy(data, data + n, tail_ + next_);
      data += n;
      size -= n;
      next_ += n;
      if (next_ == sizeof(tail_)) {
        next_ = 0;
        wrapped_ = true;
      }
    }
  }

  // Standard error's descriptor, which the sanitizer's report and libFuzzer's lines share.
  static void WriteOut(const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(STDERR_FILENO, data, size);
      if (n <= 0) return;
      data += n;
      size -= static_cast<size_t>(n);
    }
  }

  std::mutex mutex_;
  bool passing_ = false;
  char tail_[8192];
  size_t next_ = 0;
  bool wrapped_ = false;
};

Sink& TheSink() {
  static Sink* sink = new Sink;  // never destroyed: threads may still print at exit
  return *sink;
}

ssize_t CookieWrite(void*, const char* data, size_t size) {
  TheSink().Take(data, size);
  return static_cast<ssize_t>(size);
}

FILE* SinkFile() {
  FILE* file = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, &CookieWrite, nullptr, nullptr});
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

class SinkBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char ch = traits_type::to_char_type(c);
      TheSink().Take(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    TheSink().Take(data, static_cast<size_t>(size));
    return size;
  }
};

}  // namespace

void QuietOutput() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::fflush(stdout);
    std::fflush(stderr);
    if (FILE* out = SinkFile()) stdout = out;
    if (FILE* err = SinkFile()) stderr = err;
    // The C++ streams hold the stdio streams they were made with, not the variables.
    static SinkBuffer buffer;
    std::cout.rdbuf(&buffer);
    std::cerr.rdbuf(&buffer);
    std::clog.rdbuf(&buffer);
    av_log_set_level(AV_LOG_QUIET);
    // Qt reads these when its first message is logged; without the second it may send its
    // messages to the system journal when standard error is no terminal.
    setenv("QT_LOGGING_RULES", "*=false", 1);
    setenv("QT_FORCE_STDERR_LOGGING", "1", 1);
  });
}

}  // namespace zvmaf_fuzz

// For the targets without an initialisation of their own; a target's own definition takes
// its place.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***) {
  zvmaf_fuzz::QuietOutput();
  return 0;
}
