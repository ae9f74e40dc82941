// A logger that keeps every line it is given, for tests that check what the player wrote.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf_test {

// Appends each logged line to one list under a mutex, so threads may go on logging while a test
// copies, counts or clears what has come in.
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

  // Returns a copy made under the lock, so the caller can walk it while other threads add lines.
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

  // Counts lines, not occurrences: a line "drop, drop" adds 1 for "drop", and an empty text
  // matches every line.
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t count = 0;
    for (const Line& line : lines_) {
      if (line.message.find(text) != std::string::npos) ++count;
    }
    return count;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace zvmaf_test
