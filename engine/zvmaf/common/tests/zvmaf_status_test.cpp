/*
 * Checks the status texts with raw numbers cast to the enum, so codes without an enumerator can be
 * tried as well. Texts are compared exactly, unusual spellings included.
 */
#include "zvmaf/common/zvmaf_status.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(StatusToCString, NamesEveryFamilyAndItsEdges) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {
      {0, "SUCCESS"},          {-1, "ERROR"},
      {-11, "CLOSED"},         {-23, "ENOSYS"},
      {-50, "UNSET"},          {-100, "SIGNAL"},
      {-101, "SIGNAL-UNSET"},  {-118, "SIGNAL-FULL"},
      {-137, "SIGNAL-USR2"},   {-1000, "UNINITIALIZED"},
      {-1005, "INVALID-RENINITIALIZATION"}, {-1019, "UNKOWN-RESOURCE"},
      {-1023, "NO-KEYFRAME"},  {-2000, "INSUFFICIENT-MEMORY"},
      {-2001, "BUFFER/QUEUE-FULL"}, {-2002, "BUFFER/QUEUE-EMPTY"},
      {-3000, "LIBRARY-ERROR"}, {-3001, "LIBRARY-ERROR"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(zvmaf::StatusToCString(static_cast<zvmaf::Status>(c.code)), c.name) << c.code;
  }
}

TEST(StatusToCString, ValuesWithoutNameAreUnknown) {
  // Many of these sit right beside named codes: -24 follows -23, and -49 and -51 enclose -50, so a
  // range check that is off by one shows up.
  const int32_t unnamed[] = {1, 50, -24, -49, -51, -99, -138, -999, -1024, -1999, -2003, -3002, INT32_MIN};
  for (int32_t code : unnamed) {
    EXPECT_STREQ(zvmaf::StatusToCString(static_cast<zvmaf::Status>(code)), "UNKOWN FIXME!!!!") << code;
  }
}

TEST(StatusToCString, ReturnsTheSameTextEveryCall) {
  // Comparing the pointers, not the characters, demands the same storage on each call, and one
  // shared text for both library error codes.
  EXPECT_EQ(zvmaf::StatusToCString(zvmaf::STATUS_TIMEDOUT), zvmaf::StatusToCString(zvmaf::STATUS_TIMEDOUT));
  EXPECT_EQ(zvmaf::StatusToCString(zvmaf::STATUS_LIBRARY_ERROR),
            zvmaf::StatusToCString(zvmaf::STATUS_LIBRARY_ERROR_2));
}

}  // namespace
