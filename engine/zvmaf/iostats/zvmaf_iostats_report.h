// Checks of the statistics model that name the operation they stand for, which is often not
// the function that makes them: every public member of a statistics object reaches its
// private state through one locked gateway, and a failed check there names the member that
// was called.
#pragma once

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

// A failed check reported as made by `function` with the check's text, then the fatal path.
#define ZVMAF_IOSTATS_CHECK_AS(function, ok, text) \
  do {                                             \
    if (__builtin_expect(!(ok), 0)) {              \
      ZVMAF_ASSERT_FAILED_IN((function), (text));  \
    }                                              \
  } while (0)

#define ZVMAF_IOSTATS_ASSERT_AS(function, expr) ZVMAF_IOSTATS_CHECK_AS(function, expr, #expr)

// "file:line:function():", the label of a tracker made here.
#define ZVMAF_IOSTATS_LOCATION() \
  ::zvmaf::String::FormatContext(nullptr, __FILE__, __LINE__, __func__, nullptr)

// The null pointer as the checks of the statistics model spell it.
#ifndef ZVMAF_COMPAT_NULLPTR
#define ZVMAF_COMPAT_NULLPTR nullptr
#endif
