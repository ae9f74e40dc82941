// Base class for framework objects that must never be copied; derived from privately.
#pragma once

namespace zvmaf {

class NonCopyable {
 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace zvmaf
