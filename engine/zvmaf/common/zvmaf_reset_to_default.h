// ResetToDefault: how parameter and result records clear themselves. A default-constructed
// instance is assigned over the object, so every member (texts, lists, handles, numbers and
// the magic value) returns to what the record's own constructor sets, and the temporary's
// destructor runs the record's integrity check on the way out.
#pragma once

#include <functional>
#include <utility>

namespace zvmaf {

template <typename T>
void ResetToDefault(T& object) {
  T fresh;
  object = fresh;
}

// A callback is emptied; its target is destroyed here rather than left to the next
// assignment, so whatever it holds is released now.
template <typename Signature>
void ResetToDefault(std::function<Signature>& object) {
  std::function<Signature> old = std::move(object);
  object = nullptr;
}

}  // namespace zvmaf
