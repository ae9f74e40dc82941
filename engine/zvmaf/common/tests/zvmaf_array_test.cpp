#include "zvmaf/common/zvmaf_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using ByteArray = zvmaf::Array<unsigned char>;

TEST(Array, AssignCopiesTheRangeAndSwapsOutTheOldStorage) {
  const unsigned char first[] = {1, 2, 3, 4, 5};
  const unsigned char second[] = {9, 8};
  ByteArray array(first, sizeof(first));
  ASSERT_EQ(array.GetSize(), 5u);
  const unsigned char* oldData = array.GetData();

  array.Assign(second, second + sizeof(second));
  ASSERT_EQ(array.GetSize(), 2u);
  EXPECT_NE(array.GetData(), second);  // A copy, never the caller's memory.
  EXPECT_EQ(array[0], 9);
  EXPECT_EQ(array[1], 8);
  (void)oldData;  // Freed by the temporary; a leak or double free shows under the sanitizers.

  array.Assign(second, second);  // Empty range.
  EXPECT_EQ(array.GetSize(), 0u);
  EXPECT_EQ(array.GetData(), nullptr);
  array.Assign(nullptr, uint64_t{7});
  EXPECT_EQ(array.GetSize(), 0u);
}

TEST(Array, SwapExchangesContents) {
  const unsigned char bytes[] = {7, 7, 7};
  ByteArray a(bytes, 3);
  ByteArray b(uint64_t{1});
  EXPECT_EQ(b[0], 0);  // Value-initialised.
  ByteArray::Swap(a, b);
  EXPECT_EQ(a.GetSize(), 1u);
  EXPECT_EQ(b.GetSize(), 3u);
  EXPECT_EQ(b[2], 7);
}

TEST(ArrayDeathTest, IndexAtOrPastTheEndStops) {
  const unsigned char bytes[] = {1, 2};
  ByteArray a(bytes, 2);
  EXPECT_DEATH(a.AtActual(2), "i < size_");
  ByteArray empty;
  EXPECT_DEATH(empty[0], "i < size_");
}

}  // namespace
