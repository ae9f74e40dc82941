// A logger that keeps every line it is given, with its level and system error value, for
// tests that check what a component wrote: counted by text (and level), read whole, or
// awaited as another thread writes it.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf_await.h"
#include "zvmaf_text.h"

namespace zvmaf_test {

class CapturingLogger : public zvmaf::Logger {
 public:
  struct Line {
    zvmaf::LogLevel level;
    std::string message;
    int32_t errorValue = 0;
    std::string errorText;
  };

  static zvmaf::SharedPointer<CapturingLogger> Create() {
    return zvmaf::SharedPointer<CapturingLogger>(new CapturingLogger());
  }

  bool DoLog(zvmaf::LogLevel level, const char* message, int32_t errorValue, const char* errorText) override {
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back({level, message, errorValue, errorText});
    return true;
  }

  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines_;
  }

  // Every line, one after the other (each keeps its own line end).
  std::string All() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string all;
    for (const Line& line : lines_) all += line.message;
    return all;
  }

  // The lines holding `text`, of `level` unless that is LEVEL_UNSET.
  size_t Count(const std::string& text, zvmaf::LogLevel level = zvmaf::Logger::LEVEL_UNSET) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t count = 0;
    for (const Line& line : lines_) {
      if (line.message.find(text) != std::string::npos && (level == zvmaf::Logger::LEVEL_UNSET || line.level == level)) {
        ++count;
      }
    }
    return count;
  }

  // How often `text` stands in all the lines together, also within one line or across two.
  size_t Occurrences(const std::string& text) {
    return CountOf(All(), text);
  }

  // Waits, at most `limit`, until `count` lines hold `text`.
  bool AwaitCount(const std::string& text, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(8)) {
    return AwaitTrue([&] { return Count(text) >= count; }, limit);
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
