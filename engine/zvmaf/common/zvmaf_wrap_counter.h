// Wrap-around counter steps for the engine's packet, sample and sequence counters: one step
// in place that, at the type's limit, jumps to a restart value the caller picks instead of
// overflowing. A restart of 0 (or the opposite limit) wraps; a restart equal to the limit
// saturates. The steps are plain read-modify-writes: a shared counter is stepped under the
// lock that guards it.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace zvmaf {

// The restart value converts to the counter's type, so IncrementWrap(u64, 0) works.
template <typename T>
inline T IncrementWrap(T& value, std::type_identity_t<T> restart) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integer counters only");
  value = value == std::numeric_limits<T>::max() ? restart : static_cast<T>(value + 1);
  return value;
}

template <typename T>
inline T DecrementWrap(T& value, std::type_identity_t<T> restart) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "integer counters only");
  value = value == std::numeric_limits<T>::min() ? restart : static_cast<T>(value - 1);
  return value;
}

#define ZVMAF_WRAP_COUNTER_EXTERN_(T)                           \
  extern template T IncrementWrap<T>(T&, std::type_identity_t<T>); \
  extern template T DecrementWrap<T>(T&, std::type_identity_t<T>);
ZVMAF_WRAP_COUNTER_EXTERN_(int8_t)
ZVMAF_WRAP_COUNTER_EXTERN_(uint8_t)
ZVMAF_WRAP_COUNTER_EXTERN_(int16_t)
ZVMAF_WRAP_COUNTER_EXTERN_(uint16_t)
ZVMAF_WRAP_COUNTER_EXTERN_(int32_t)
ZVMAF_WRAP_COUNTER_EXTERN_(uint32_t)
ZVMAF_WRAP_COUNTER_EXTERN_(int64_t)
ZVMAF_WRAP_COUNTER_EXTERN_(uint64_t)
#undef ZVMAF_WRAP_COUNTER_EXTERN_

}  // namespace zvmaf
