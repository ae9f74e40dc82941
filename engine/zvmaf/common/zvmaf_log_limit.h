// zvmaf::LogLimit and zvmaf::LogBudgets: how often one log statement may write. A peer or a
// stream's content can make a statement fire by the datagram; its first few lines of each
// minute are written and the rest only counted, their number told before its next line, so
// a flood of datagrams never becomes a flood of lines. Used by the SRT library's log, by the
// engine's lines that a stream can cause (ZVMAF_LOG_BUDGETED in zvmaf_log.h) and by the bridges
// of the libraries whose lines come formatted (librist's).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zvmaf {

// The budget of one statement: the first LINES_PER_MINUTE lines of a minute are written,
// later ones are only counted, and the next line written after some were left out tells
// their number first. A clock that goes back starts a new minute. The caller serialises the
// calls on one budget.
class LogLimit {
 public:
  static constexpr int LINES_PER_MINUTE = 5;
  static constexpr int64_t MINUTE_MS = 60000;

  struct Turn {
    bool write = false;
    uint64_t leftOut = 0;   // lines left out before this one
    int64_t leftOutMs = 0;  // from the first of them to now
  };
  Turn Take(int64_t nowMs);

  // The line that goes out before a written one whose turn tells of lines left out, without
  // a line end: "95 more lines like the next were left out in the last 60 s".
  static std::string LeftOutNote(const Turn& turn);

 private:
  bool started_ = false;
  int64_t minuteStartMs_ = 0;
  int written_ = 0;
  uint64_t leftOut_ = 0;
  int64_t firstLeftOutMs_ = 0;
};

// One budget per statement, told apart by source position, made when the statement first
// writes; or, for a library's lines that come formatted, per kind of line, told apart by a text
// the caller makes of the line. A peer can vary what such a line says (a value, a name it
// sends), so only the first kKindsMost kinds have a budget of their own and every later one
// shares one: what the peer varies costs no more room, and writes no more lines, than that.
// Its calls may come from any thread.
class LogBudgets {
 public:
  static constexpr size_t kKindsMost = 128;

  LogLimit::Turn Take(const char* file, int line, int64_t nowMs);
  LogLimit::Turn Take(const std::string& kind, int64_t nowMs);
  // Every statement and kind starts afresh.
  void Clear();

 private:
  struct Site {
    const char* file;
    int line;
    bool operator==(const Site&) const = default;
  };
  struct SiteHash {
    size_t operator()(const Site& site) const {
      return std::hash<const void*>()(site.file) ^ (static_cast<size_t>(site.line) * 0x9E3779B97F4A7C15ull);
    }
  };

  std::mutex mutex_;
  std::unordered_map<Site, LogLimit, SiteHash> budgets_;
  std::unordered_map<std::string, LogLimit> kinds_;
  LogLimit laterKinds_;
};

}  // namespace zvmaf
