// A fixed-capacity window of the most recent intervals between shown frames, with their
// running sum, so the mean over the last (up to) capacity values costs nothing to read.
#pragma once

#include <cstdint>

namespace ondrel_glint {

class RenderIntervalWindow {
 public:
  RenderIntervalWindow() = default;
  ~RenderIntervalWindow() { Reset(); }
  RenderIntervalWindow(const RenderIntervalWindow&) = delete;
  RenderIntervalWindow& operator=(const RenderIntervalWindow&) = delete;

  // A capacity below 1 becomes 1. Should the storage not be had, the window stays empty and
  // ignores what it is given.
  void Init(int32_t capacity);
  void Reset();
  void Add(int64_t value);
  // The mean rounded to the nearest integer, halves away from zero; 0 while empty.
  int64_t Average() const;

 private:
  int64_t sum_ = 0;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t position_ = 0;
  int64_t* items_ = nullptr;
};

}  // namespace ondrel_glint
