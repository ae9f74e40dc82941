#include "zvmaf/common/zvmaf_wrap_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"

namespace {

template <typename T>
void ExpectStep(T start, T restart, bool increment, T expected) {
  T value = start;
  const T returned = increment ? zvmaf::IncrementWrap(value, restart)
                               : zvmaf::DecrementWrap(value, restart);
  EXPECT_EQ(returned, expected) << +start << (increment ? " ++ " : " -- ") << +restart;
  EXPECT_EQ(value, expected);
}

TEST(WrapCounter, RestartsOnlyAtTheTypesLimit) {
  ExpectStep<int32_t>(INT32_MAX, 0, true, 0);
  ExpectStep<int32_t>(5, 0, true, 6);
  ExpectStep<int32_t>(INT32_MIN, INT32_MAX, false, INT32_MAX);
  ExpectStep<uint64_t>(UINT64_MAX, UINT64_MAX, true, UINT64_MAX);  // Saturates.
  ExpectStep<uint64_t>(UINT64_MAX, 0, true, 0);
  ExpectStep<uint64_t>(0, 7, false, 7);
  ExpectStep<int64_t>(INT64_MAX, INT64_MIN, true, INT64_MIN);
  ExpectStep<int64_t>(INT64_MIN, 0, false, 0);
  ExpectStep<uint32_t>(UINT32_MAX - 1, 0, true, UINT32_MAX);
  ExpectStep<uint8_t>(0, 255, false, 255);
  ExpectStep<uint8_t>(254, 0, true, 255);
  ExpectStep<int16_t>(INT16_MIN, 0, false, 0);
  ExpectStep<int16_t>(1, 100, false, 0);
  ExpectStep<int8_t>(127, -128, true, -128);
  ExpectStep<int8_t>(-127, 9, false, -128);
  ExpectStep<uint16_t>(65535, 1, true, 1);
}

TEST(WrapCounter, PlainIntegerTypesAndLiteralRestarts) {
  long counter = std::numeric_limits<long>::max();
  EXPECT_EQ(zvmaf::IncrementWrap(counter, 0), 0);
  unsigned long long ull = 0;
  EXPECT_EQ(zvmaf::DecrementWrap(ull, 1), 1u);
}

std::string CaptureCastReport(auto cast) {
  testing::internal::CaptureStderr();
  cast();
  return testing::internal::GetCapturedStderr();
}

TEST(SafeNumericCast, ReportsValuesThatDoNotFitAndReturnsThePlainConversion) {
  uint64_t u = 1;
  std::string err = CaptureCastReport([&] { u = zvmaf::SafeNumericCastImpl<uint64_t, int64_t>(-1); });
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_NE(err.find("SafeNumericCastImpl(): Negative Overflow Numerical Conversion Exception "
                     "'bad numeric conversion: negative overflow'.\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.rfind("ERROR:", 0), 0u) << err;

  int64_t s = 0;
  err = CaptureCastReport([&] { s = zvmaf::SafeNumericCastImpl<int64_t, uint64_t>(1ull << 63); });
  EXPECT_EQ(s, INT64_MIN);
  EXPECT_NE(err.find("Positive Overflow Numerical Conversion Exception "
                     "'bad numeric conversion: positive overflow'.\n"),
            std::string::npos)
      << err;

  int32_t narrow = 0;
  err = CaptureCastReport(
      [&] { narrow = zvmaf::SafeNumericCastImpl<int32_t, uint64_t>((1ull << 32) + 5); });
  EXPECT_EQ(narrow, 5);
  EXPECT_NE(err.find("Positive Overflow"), std::string::npos) << err;

  err = CaptureCastReport([&] { u = zvmaf::SafeNumericCastImpl<uint64_t, int64_t>(42); });
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(err, "");
  err = CaptureCastReport([&] { s = zvmaf::SafeNumericCast<long int>(size_t{17}); });
  EXPECT_EQ(s, 17);
  EXPECT_EQ(err, "");
}

}  // namespace
