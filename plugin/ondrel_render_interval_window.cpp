/*
 * Keeps a ring of the latest values and their running sum: once the ring is full, Add replaces the
 * oldest value, and Average divides the sum by the count. Init must come first for any value to be
 * kept.
 */
#include "ondrel_render_interval_window.h"

#include <limits>
#include <new>

namespace ondrel_glint {

void RenderIntervalWindow::Init(int32_t capacity) {
  Reset();
  if (capacity < 1) capacity = 1;
  items_ = new (std::nothrow) int64_t[capacity];
  if (items_ == nullptr) return;
  capacity_ = capacity;
}

void RenderIntervalWindow::Reset() {
  delete[] items_;
  items_ = nullptr;
  sum_ = 0;
  capacity_ = 0;
  count_ = 0;
  position_ = 0;
}

void RenderIntervalWindow::Add(int64_t value) {
  if (capacity_ <= 0) return;
  if (count_ < capacity_) {
    ++count_;
  } else {
    sum_ -= items_[position_];
  }
  sum_ += value;
  items_[position_] = value;
  if (++position_ == capacity_) position_ = 0;
}

int64_t RenderIntervalWindow::Average() const {
  if (count_ == 0) return 0;
  // The mean to three decimals (truncated), then rounded to a whole number.
  const int64_t milli = sum_ * 1000 / count_;
  // Values 1, 2 and 2 give milli 1666, so whole is 1, rest is 666, and the result is 2.
  int64_t whole = milli / 1000;
  int64_t rest = milli - whole * 1000;
  if (rest < 0) rest = -rest;
  if (rest >= 500) {
    if (whole >= 0) {
      if (whole < std::numeric_limits<int64_t>::max()) ++whole;
    } else if (whole > std::numeric_limits<int64_t>::min()) {
      --whole;
    }
  }
  return whole;
}

}  // namespace ondrel_glint
