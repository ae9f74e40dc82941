// I/O statistics for a test, updated at once on the calling thread so that a test reads
// what a reader counted without waiting; with an input end point, as the player gives a reader.
#pragma once

#include <gtest/gtest.h>

#include "zvmaf/iostats/zvmaf_iostats.h"

namespace zvmaf_test {

inline zvmaf::IOStats::Handle InlineStats(bool withInputEndPoint = true) {
  zvmaf::IOStats::ConstructorParams params;
  params.asyncUpdates = false;
  zvmaf::IOStats::Handle object;
  EXPECT_TRUE(zvmaf::IOStats::MakeNew(object, params));
  if (object.HasObject() && withInputEndPoint) object->AddInputEndPoint(false);
  return object;
}

}  // namespace zvmaf_test
