// The SRT library's log in tests: kept quiet where a test provokes warnings by the hundred,
// or caught line by line where a test checks what was written. Both put the defaults back.
#pragma once

#include <string>
#include <vector>

#include "srtcore/logging.h"
#include "srtcore/sync.h"

namespace srt_test {

// Only fatal lines while it lives.
class QuietSrtLog {
 public:
  QuietSrtLog() { srt::LogSettings::Global().SetMaxLevel(srt::LOG_FATAL); }
  ~QuietSrtLog() { srt::LogSettings::Global().SetMaxLevel(srt::LOG_WARNING); }
};

// Every finished line, through the settings' handler, with the level it came at.
class SrtLogCapture {
 public:
  struct Line {
    int level;
    std::string function;
    std::string text;
  };

  explicit SrtLogCapture(int maxLevel = srt::LOG_WARNING) {
    srt::LogSettings::Global().SetMaxLevel(maxLevel);
    srt::LogSettings::Global().SetHandler(this, &SrtLogCapture::Handle);
  }
  ~SrtLogCapture() {
    srt::LogSettings::Global().SetHandler(nullptr, nullptr);
    srt::LogSettings::Global().SetMaxLevel(srt::LOG_WARNING);
  }

  std::vector<Line> lines() {
    srt::MutexGuard lock(mutex_);
    return lines_;
  }
  // True when a line contains `text`.
  bool Has(const std::string& text) {
    srt::MutexGuard lock(mutex_);
    for (const Line& line : lines_) {
      if (line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    srt::MutexGuard lock(mutex_);
    lines_.clear();
  }

 private:
  static void Handle(void* self, int level, const char*, int, const char* function,
                     const char* text) {
    SrtLogCapture& capture = *static_cast<SrtLogCapture*>(self);
    srt::MutexGuard lock(capture.mutex_);
    capture.lines_.push_back(Line{level, function != nullptr ? function : "", text});
  }

  // A mutex that tells the thread checker when it goes, so that another lock later made at
  // the same address is not taken for this one.
  srt::Mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace srt_test
