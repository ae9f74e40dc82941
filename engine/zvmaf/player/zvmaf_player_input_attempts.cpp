#include "zvmaf/player/zvmaf_player_input_attempts.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace zvmaf {
namespace player {

void InputAttempts::Reset() {
  yielded_ = false;
  fruitless_ = 0;
}

InputAttempts::Next InputAttempts::Failed(Input input) {
  Next next;
  if (yielded_) {
    // It played: the end of a file starts it again at once, as a live input's break does.
    yielded_ = false;
    fruitless_ = 0;
    if (input != Input::kLive) next.pauseMS = 0;
    return next;
  }
  ++fruitless_;
  if (input == Input::kLive) return next;
  next.pauseMS = kPauseMS;
  if (input == Input::kServed) {
    for (int i = 1; i < fruitless_ && next.pauseMS < kMaxServedPauseMS; ++i) next.pauseMS *= 2;
    next.pauseMS = std::min(next.pauseMS, kMaxServedPauseMS);
    return next;
  }
  next.giveUp = fruitless_ >= kMaxFruitless;
  return next;
}

SharedPointer<InputFailureNotes> InputFailureNotes::Create(const SharedPointer<Logger>& next) {
  return SharedPointer<InputFailureNotes>(new (std::nothrow) InputFailureNotes(next));
}

InputFailureNotes::InputFailureNotes(const SharedPointer<Logger>& next) : next_(next) {}

bool InputFailureNotes::DoLog(LogLevel level, const char* message, int32_t errorValue,
                              const char* errorText) {
  const bool failure = level == LEVEL_ERROR || level == LEVEL_ALERT || level == LEVEL_FATAL ||
                       errorValue != 0 || (errorText != nullptr && errorText[0] != '\0');
  if (failure && message != nullptr) {
    std::string words = WithoutTags(message);
    std::lock_guard<std::mutex> guard(mutex_);
    lastError_.swap(words);
  }
  return !next_.HasObject() ||
         next_->DoLog(level, message, errorValue, errorText != nullptr ? errorText : "");
}

std::string InputFailureNotes::LastError() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return lastError_;
}

void InputFailureNotes::Forget() {
  std::lock_guard<std::mutex> guard(mutex_);
  lastError_.clear();
}

std::string InputFailureNotes::WithoutTags(const std::string& line) {
  // A tag is a run of letters, digits and underscores ended by a colon that a blank or the
  // next tag follows; the words begin where none is (an address's "srt://" is no tag).
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < line.size() && isWordChar(line[end])) ++end;
    if (end == start || end + 1 >= line.size() || line[end] != ':') break;
    if (line[end + 1] != ' ' && !isWordChar(line[end + 1])) break;
    start = end + 1;
    while (start < line.size() && line[start] == ' ') ++start;
  }
  size_t stop = line.size();
  while (stop > start && std::isspace(static_cast<unsigned char>(line[stop - 1]))) --stop;
  return line.substr(start, stop - start);
}

}  // namespace player
}  // namespace zvmaf
