// The SRT library's log in tests: kept quiet where a test provokes warnings by the hundred,
// or caught line by line where a test checks what was written. Both put the defaults back.
#pragma once

#include <string>
#include <vector>

#include "srtcore/logging.h"
#include "srtcore/sync.h"

namespace srt_test {

// True when `text` holds a time of day "hh:mm:ss.uuuuuu" at `at`; with `milliseconds`, the last
// three digits must be 0, as in a log line (the wall clock is read to the millisecond there).
inline bool SrtTimeOfDayAt(const std::string& text, size_t at, bool milliseconds) {
  static const char shape[] = "dd:dd:dd.dddddd";
  if (text.size() < at + sizeof(shape) - 1) return false;
  for (size_t i = 0; i + 1 < sizeof(shape); ++i) {
    const char c = text[at + i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return !milliseconds || text.compare(at + 12, 3, "000") == 0;
}

// A whole log line as the defaults write it: the time, "/", a thread name, then `rest`.
inline bool SrtIsLogLine(const std::string& line, const std::string& threadName,
                         const std::string& rest) {
  if (!SrtTimeOfDayAt(line, 0, true) || line.size() < 16 || line[15] != '/') return false;
  if (!threadName.empty()) return line.substr(16) == threadName + rest;
  const size_t restAt = line.size() >= rest.size() ? line.size() - rest.size() : 0;
  return restAt > 16 && line.compare(restAt, std::string::npos, rest) == 0 &&
         line.find('\n') == line.size() - 1;
}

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
