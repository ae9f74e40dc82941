// Checked conversion between integer types. A value that does not fit the target is
// reported on standard error and the plain conversion is still returned (the same bits
// reinterpreted between signed and unsigned, the low bits when narrowing): callers such as
// list sizes and counters carry on rather than stop.
#pragma once

#include <boost/numeric/conversion/cast.hpp>
#include <cstdio>
#include <exception>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

template <typename Target, typename Source>
inline Target SafeNumericCastImpl(Source value) {
  try {
    return boost::numeric_cast<Target>(value);
  } catch (const boost::numeric::negative_overflow& e) {
    ZVMAF_ERROR_PRINTF("Negative Overflow Numerical Conversion Exception '%s'.\n", e.what());
  } catch (const boost::numeric::positive_overflow& e) {
    ZVMAF_ERROR_PRINTF("Positive Overflow Numerical Conversion Exception '%s'.\n", e.what());
  } catch (const boost::numeric::bad_numeric_cast& e) {
    ZVMAF_ERROR_PRINTF("Bad Numeric Cast Numerical Conversion Exception '%s'.\n", e.what());
  } catch (...) {
    ZVMAF_ERROR_PRINTF("Numerical Conversion Exception Occured.\n");
  }
  return static_cast<Target>(value);
}

// The usual spelling at call sites: only the target type is named.
template <typename Target, typename Source>
inline Target SafeNumericCast(Source value) {
  return SafeNumericCastImpl<Target, Source>(value);
}

}  // namespace zvmaf
