/*
 * Checks floating-point helpers for classification, special values, rounding to integers and
 * tolerance tests, mostly by running tables of values at the edges. The classification table is a
 * template, run once per precision, because the limits of normal and infinite depend on the type.
 * Rounding is checked together with errno, which has to be cleared before the call to be of use.
 * The last test runs the library's own self-check and looks at what it prints.
 */
#include "zvmaf/common/zvmaf_math.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

namespace zm = zvmaf::math;

template <typename T>
void ExpectClassification() {
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = zm::QuietNaN<T>();
  // Zero and `denorm_min` are finite but not normal, while `min` is the smallest normal value. The
  // square root of -4 adds a NaN that comes from arithmetic and not from `QuietNaN`.
  const struct {
    T value;
    bool finite, normal, isInf, isNan;
  } cases[] = {
      {T(0), true, false, false, false},
      {-T(0), true, false, false, false},
      {T(4), true, true, false, false},
      {T(-4), true, true, false, false},
      {inf, false, false, true, false},
      {-inf, false, false, true, false},
      {nan, false, false, false, true},
      {std::sqrt(T(-4)), false, false, false, true},
      {std::numeric_limits<T>::max(), true, true, false, false},
      {std::numeric_limits<T>::min(), true, true, false, false},
      {std::numeric_limits<T>::denorm_min(), true, false, false, false},
  };
  for (const auto& c : cases) {
    // Names the row and the precision on failure, since the same table runs for three types.
    SCOPED_TRACE(std::to_string(static_cast<long double>(c.value)) + " size " +
                 std::to_string(sizeof(T)));
    EXPECT_EQ(zm::Isfinite(c.value), c.finite);
    EXPECT_EQ(zm::IsNormal(c.value), c.normal);
    EXPECT_EQ(zm::IsINF(c.value), c.isInf);
    EXPECT_EQ(zm::IsNAN(c.value), c.isNan);
    EXPECT_EQ(zm::IsNANorINF(c.value), c.isInf || c.isNan);
    EXPECT_EQ(zm::IsINForIsNAN(c.value), c.isInf || c.isNan);
  }
}

TEST(Math, ClassifiesEachPrecisionWithItsOwnThresholds) {
  ExpectClassification<float>();
  ExpectClassification<double>();
  ExpectClassification<long double>();
  // A double beyond float's range is an infinity only for the float test.
  const float asFloat = static_cast<float>(1e39);
  EXPECT_TRUE(zm::IsINF(asFloat));
  EXPECT_FALSE(zm::IsINF(1e39));
  // The smallest normal float is about 1.18e-38, so 1e-39 is subnormal as a float but well within
  // the normal range of a double.
  EXPECT_FALSE(zm::IsNormal(1e-39f));
  EXPECT_TRUE(zm::IsNormal(1e-39));
}

TEST(Math, SpecialValuesHaveTheirBitPatterns) {
  const float f = zm::QuietNaN<float>();
  const float nf = zm::NegativeQuietNaN<float>();
  const double d = zm::QuietNaN<double>();
  const double nd = zm::NegativeQuietNaN<double>();
  uint32_t fb, nfb;
  uint64_t db, ndb;
  // A NaN is unequal even to itself, so the bits are copied out and compared. The exponent is all
  // ones with the top fraction bit set; the negative form adds the sign bit, 0x7FC00000 becoming
  // 0xFFC00000.
  std::memcpy(&fb, &f, 4);
  std::memcpy(&nfb, &nf, 4);
  std::memcpy(&db, &d, 8);
  std::memcpy(&ndb, &nd, 8);
  EXPECT_EQ(fb, 0x7FC00000u);
  EXPECT_EQ(nfb, 0xFFC00000u);
  EXPECT_EQ(db, 0x7FF8000000000000u);
  EXPECT_EQ(ndb, 0xFFF8000000000000u);
  EXPECT_TRUE(zm::IsNAN(zm::QuietNaN<long double>()));
  // -0.0 == 0.0 is true, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(zm::NegativeZero<double>()));
  EXPECT_FALSE(std::signbit(zm::PositiveZero<float>()));
  EXPECT_EQ(zm::NegativeInfinity<long double>(), -std::numeric_limits<long double>::infinity());
  EXPECT_EQ(zm::PositiveInfinity<float>(), std::numeric_limits<float>::infinity());
}

TEST(Math, RoundingHalvesAwayFromZeroWithExplicitRangeChecks) {
  // The range is judged after rounding: 2147483647.4 becomes `INT32_MAX` and fits, 2147483647.5
  // would become 2147483648 and does not. In rows that do not fit, the `s32` entry is not used.
  const struct {
    double value;
    int32_t s32;
    bool s32Fits;
  } cases[] = {
      {2.5, 3, true},   {-2.5, -3, true},  {2.4999, 2, true}, {-0.7, -1, true},
      {2147483647.4, INT32_MAX, true},     {2147483647.5, 0, false},
      {-2147483648.4, INT32_MIN, true},    {-2147483648.5, 0, false},
      {1e12, 0, false}, {std::nan(""), 0, false},
  };
  for (const auto& c : cases) {
    errno = 0;
    const int32_t r = zm::RoundToS32(c.value);
    if (c.s32Fits) {
      EXPECT_EQ(r, c.s32) << c.value;
      EXPECT_EQ(errno, 0) << c.value;
    } else {
      // `INT32_MIN` is also the proper result for -2147483648.4, so errno is what separates a
      // failure from a value.
      EXPECT_EQ(r, INT32_MIN) << c.value;
      EXPECT_EQ(errno, ERANGE) << c.value;
    }
    const long double wide = c.value;
    errno = 0;
    EXPECT_EQ(zm::RoundToS32(wide), r) << c.value;
  }
  EXPECT_EQ(zm::RoundToS64(1e12 + 0.5), 1000000000001);
  EXPECT_EQ(zm::RoundToS64(-2.5L), -3);
  errno = 0;
  EXPECT_EQ(zm::RoundToS64(1e19), INT64_MIN);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  // Exactly -2^63, the lowest value that fits, so errno stays 0, whereas 1e19 above lies beyond
  // 2^63.
  EXPECT_EQ(zm::RoundToS64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(errno, 0);
}

TEST(Math, ClampedRoundingUsesTheCurrentModeAndTheBounds) {
  // Under the default mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, unlike
  // `RoundToS32`. The literal 9223372036854775807.0 is stored as 2^63, one more than an `int64_t`
  // holds, and still has to come out as the bound 10.
  const struct {
    double value;
    int64_t expected;
  } cases[] = {
      {2.5, 2}, {3.5, 4}, {20.0, 10}, {-1e300, 0}, {1e300, 10}, {std::nan(""), 0}, {-0.4, 0},
      {9.6, 10}, {9223372036854775807.0, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zm::RoundToS64Clamped(c.value, 0, 10), c.expected) << c.value;
  }
  EXPECT_EQ(zm::RoundToS64Clamped(1e300, INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(zm::RoundToS64Clamped(-1e300, INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(Math, Tolerances) {
  // The bound itself counts as within: the difference is exactly 0.5.
  EXPECT_TRUE(zm::IsWithinTolerance(10.5, 10.0, 0.5));
  EXPECT_TRUE(zm::IsWithinTolerance(9.5, 10.0, -0.5));  // The sign of the tolerance is ignored.
  EXPECT_FALSE(zm::IsWithinTolerance(10.6, 10.0, 0.5));
  EXPECT_FALSE(zm::IsWithinTolerance(std::nan(""), 10.0, 0.5));
  // NaN is outside, so the two functions stay exact opposites for it.
  EXPECT_TRUE(zm::IsOutsideTolerance(std::nan(""), 10.0, 0.5));
  EXPECT_TRUE(zm::IsOutsideTolerance(10.6, 10.0, 0.5));

  // 5 percent of 1000 allows a difference of 50, so 1050 passes and 1051 fails. A negative
  // reference counts by its magnitude, and that of `INT32_MIN` does not fit an `int32_t`. Any
  // percentage of 0 is 0, so 1 fails even at 100.
  const struct {
    int32_t reference, value;
    uint32_t percent;
    bool within;
  } percents[] = {
      {1000, 1050, 5, true},  {1000, 1051, 5, false}, {-1000, -950, 5, true},
      {-1000, -1051, 5, false}, {1000, 1000, 0, true}, {1000, 1001, 0, false},
      {7, 7, 0, true},        {7, 7, 123, true},      {10, 11, 5, true},  // 0.5 rounds up to 1.
      {INT32_MIN, 0, 100, true}, {0, 1, 100, false},
  };
  for (const auto& c : percents) {
    EXPECT_EQ(zm::IsWithinPercent(c.reference, c.value, c.percent), c.within)
        << c.reference << " " << c.value << " " << c.percent;
  }
  // One hundredth of a percent of 10000 is 1; 100 hundredths, or 1 percent, allow 100.
  EXPECT_TRUE(zm::IsWithinHundredthsOfPercent(10000, 10001, 1));
  EXPECT_FALSE(zm::IsWithinHundredthsOfPercent(10000, 10002, 1));
  EXPECT_TRUE(zm::IsWithinHundredthsOfPercent(10000, 10100, 100));
}

TEST(Math, SelfCheckPassesAndPrintsOnlyWhenAsked) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(zm::RunUnitTests(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStdout();
  EXPECT_TRUE(zm::RunUnitTests(true));
  const std::string out = testing::internal::GetCapturedStdout();
  // `rfind` with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(out.rfind("\nDouble TEST:\n", 0), 0u) << out;
  EXPECT_NE(out.find("  anumber:4.00\n    Isfinite:Y IsNormal:Y IsINF:N IsNAN:N IsNANorINF:N "
                     "IsINForIsNAN:N\n"),
            std::string::npos)
      << out;
  for (const char* check : {"Finite", "Normal", "Infinity", "NaN", "NaN and Infinity"}) {
    EXPECT_NE(out.find(std::string("Successful Test Results for ") + check + " Check.\n"),
              std::string::npos)
        << check;
  }
  EXPECT_NE(out.find("Double TEST: UnitTests Completed Successfully.\n"), std::string::npos);
}

}  // namespace
