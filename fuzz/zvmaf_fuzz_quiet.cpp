#include "zvmaf_fuzz_quiet.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <streambuf>

extern "C" {
#include <libavutil/log.h>
}

// The engine's fatal path, in the targets that link the engine's foundation: true once a
// thread has entered it. Weak, so that the targets without the engine link too.
namespace zvmaf {
bool DebugAbortInProgress() __attribute__((weak));
}  // namespace zvmaf

namespace zvmaf_fuzz {
namespace {

// Set when an exception nobody caught ends the process.
std::atomic<bool> terminating{false};
std::terminate_handler runTimeTerminate = nullptr;

[[noreturn]] void Terminate() {
  terminating = true;
  if (runTimeTerminate != nullptr) runTimeTerminate();
  std::abort();
}

// Whether the process is going down: the engine's fatal path or the C++ run time's for an
// exception nobody caught has begun, and from there on every line counts. Told by the state
// of the process, never by the text of a line: a line may quote an input, and the fuzzer puts
// into its inputs whatever text it sees compared.
bool Fatal() {
  if (terminating.load(std::memory_order_relaxed)) return true;
  return &zvmaf::DebugAbortInProgress != nullptr && zvmaf::DebugAbortInProgress();
}

// Where both standard streams now go: a ring of the last lines, until a fatal mark passes.
class Sink {
 public:
  void Take(const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!passing_ && Fatal()) {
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
    runTimeTerminate = std::set_terminate(&Terminate);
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
