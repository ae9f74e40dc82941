/*
 * Decides by count and by the caller's clock whether a line is written, and remembers what was
 * left out until the next written line reports it.
 */
#include "zvmaf/common/zvmaf_log_limit.h"

#include <algorithm>

namespace zvmaf {

LogLimit::Turn LogLimit::Take(int64_t nowMs) {
  // The minute runs from its first line: 59999 ms later still belongs to it, 60000 ms later opens
  // a new one.
  if (!started_ || nowMs < minuteStartMs_ || nowMs - minuteStartMs_ >= MINUTE_MS) {
    started_ = true;
    minuteStartMs_ = nowMs;
    written_ = 0;
  }
  Turn turn;
  if (written_ >= LINES_PER_MINUTE) {
    // Left-out counts outlive the minute. With five lines written at 0 s and a sixth refused at 10
    // s, a line at 60 s reports 1 left out over 50 s.
    if (leftOut_++ == 0) firstLeftOutMs_ = nowMs;
    return turn;
  }
  ++written_;
  turn.write = true;
  turn.leftOut = leftOut_;
  turn.leftOutMs = leftOut_ != 0 ? std::max<int64_t>(0, nowMs - firstLeftOutMs_) : 0;
  leftOut_ = 0;
  return turn;
}

std::string LogLimit::LeftOutNote(const Turn& turn) {
  // Rounds up to whole seconds: 1 ms gives 1, 60000 ms gives 60.
  return std::to_string(turn.leftOut) + " more lines like the next were left out in the last " +
         std::to_string((turn.leftOutMs + 999) / 1000) + " s";
}

LogLimit::Turn LogBudgets::Take(const char* file, int line, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The file name is hashed and compared by pointer, not by its characters.
  return budgets_[Site{file, line}].Take(nowMs);
}

LogLimit::Turn LogBudgets::Take(const std::string& kind, int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = kinds_.find(kind);
  if (found != kinds_.end()) return found->second.Take(nowMs);
  if (kinds_.size() >= kKindsMost) return laterKinds_.Take(nowMs);
  return kinds_[kind].Take(nowMs);
}

void LogBudgets::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  budgets_.clear();
  kinds_.clear();
  laterKinds_ = LogLimit();
}

}  // namespace zvmaf
