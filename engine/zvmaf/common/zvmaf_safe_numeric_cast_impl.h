// Checked conversion between integer types. A value that does not fit the target is
// reported on standard error and the plain conversion is still returned (the same bits
// reinterpreted between signed and unsigned, the low bits when narrowing): callers such as
// list sizes and counters carry on rather than stop.
#pragma once

#include <cstdio>
#include <limits>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

template <typename Target, typename Source>
inline Target SafeNumericCastImpl(Source value) {
  // The report says which end of the target's range the value lies beyond.
  if (std::cmp_less(value, std::numeric_limits<Target>::min())) {
    ZVMAF_ERROR_PRINTF("Negative Overflow Numerical Conversion Exception '%s'.\n",
                       "bad numeric conversion: negative overflow");
  } else if (std::cmp_greater(value, std::numeric_limits<Target>::max())) {
    ZVMAF_ERROR_PRINTF("Positive Overflow Numerical Conversion Exception '%s'.\n",
                       "bad numeric conversion: positive overflow");
  }
  return static_cast<Target>(value);
}

// The usual spelling at call sites: only the target type is named.
template <typename Target, typename Source>
inline Target SafeNumericCast(Source value) {
  return SafeNumericCastImpl<Target, Source>(value);
}

}  // namespace zvmaf
