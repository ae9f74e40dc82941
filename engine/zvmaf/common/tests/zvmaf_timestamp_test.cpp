/*
 * Checks zvmaf::TimeStamp, a 64-bit count paired with a rational time base, together with TimeBase
 * and the duration breakdown. Most tests walk a table of inputs and expected results, and push the
 * same row through several overloads that must agree. Conversion is also compared with
 * arbitrary-precision arithmetic on random input. Throughout, an invalid input or a result that
 * doesn't fit must come back as one reserved value instead of a wrapped number. The remaining
 * tests cover protobuf messages, text forms, the class's own self-checks and the calls that abort.
 */
#include "zvmaf/common/zvmaf_timestamp.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <random>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "common/zvmaf_common.pb.h"

namespace {

using zvmaf::Quotient;
using zvmaf::TimeBase;
using zvmaf::TimeStamp;

// The lowest int64_t is itself an invalid value, though results that fail are reported as kBad,
// not as this.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The value an unset stamp holds and a failed operation returns. With kMin also invalid, valid
// values run from kMin + 2 to kMax, so negating a valid value cannot overflow.
constexpr int64_t kBad = kMin + 1;

TEST(TimeStamp, DefaultAndInvalidContent) {
  const TimeStamp unset;
  EXPECT_EQ(unset.GetValue(), kBad);
  EXPECT_EQ(unset.GetTimeBaseNumerator(), 0);
  EXPECT_EQ(unset.GetTimeBaseDenominator(), 0);
  EXPECT_FALSE(unset.IsValid());
  EXPECT_FALSE(unset.IsPositive());
  EXPECT_FALSE(unset.IsNonNegative());

  // A stamp is valid only if its value is valid and both parts of its time base are above zero.
  // Zero counts as non-negative but not as positive, and an invalid stamp is neither, even when
  // its value is 120.
  const struct {
    int64_t value;
    int32_t num, den;
    bool valid, positive, nonNegative;
  } cases[] = {
      {0, 1, 1000, true, false, true},
      {7, 1, 1000, true, true, true},
      {-7, 1, 1000, true, false, false},
      {kMin, 1, 1000, false, false, false},
      {kBad, 1, 1000, false, false, false},
      {kMin + 2, 1, 1000, true, false, false},
      {120, 0, 1000, false, false, false},
      {120, 1, 0, false, false, false},
      {120, -1, 1000, false, false, false},
      {120, 1, -1000, false, false, false},
  };
  for (const auto& c : cases) {
    const TimeStamp s(c.value, c.num, c.den);
    EXPECT_EQ(s.IsValid(), c.valid) << c.value << " " << c.num << "/" << c.den;
    EXPECT_EQ(zvmaf::IsValid(s), c.valid);
    EXPECT_EQ(s.IsPositive(), c.positive) << c.value << " " << c.num << "/" << c.den;
    EXPECT_EQ(s.IsNonNegative(), c.nonNegative) << c.value << " " << c.num << "/" << c.den;
    EXPECT_EQ(s.GetValue(), c.value);  // Kept even when the stamp is invalid.
  }
  EXPECT_TRUE(TimeStamp::IsInValidValue(kMin));
  EXPECT_TRUE(TimeStamp::IsInValidValue(kBad));
  EXPECT_TRUE(TimeStamp::IsValidValue(kMin + 2));
}

TEST(TimeStamp, SettersKeepOrReplaceWhatTheySay) {
  TimeStamp s(33, 1, 1000);
  EXPECT_TRUE(s.IsIdentical(33, 1, 1000));
  // IsIdentical compares the stored fields: 33 at 1/1000 and 33 at 2/2000 are the same instant,
  // yet they differ here. Two unset stamps are identical.
  EXPECT_FALSE(s.IsIdentical(TimeStamp(33, 2, 2000)));
  EXPECT_TRUE(TimeStamp().IsIdentical(TimeStamp()));

  s.SetTimeBase(1, 90000);  // No rescaling.
  EXPECT_TRUE(s.IsIdentical(33, 1, 90000));
  // A rate is the inverse of a time base, so 25/1 per second is stored as 1/25.
  s.SetFromRate(3, Quotient(25, 1));
  EXPECT_TRUE(s.IsIdentical(3, 1, 25));
  s.SetTimeBaseFromRate(30000, 1001);
  EXPECT_TRUE(s.IsIdentical(3, 1001, 30000));
  EXPECT_EQ(TimeStamp(5, zvmaf::kTimeBase90KHz).GetRateNumerator(), 90000);
  EXPECT_EQ(TimeStamp(5, zvmaf::kTimeBase90KHz).GetRateDenominator(), 1);

  // The value and the time base are invalidated separately, each leaving the other as it was;
  // InValidate() resets both and gives the same fields as a default stamp.
  s.InValidateValue();
  EXPECT_TRUE(s.IsIdentical(kBad, 1001, 30000));
  s.Set(9, zvmaf::kTimeBaseMilliSeconds);
  s.InValidateTimeBase();
  EXPECT_TRUE(s.IsIdentical(9, 0, 0));
  s.InValidate();
  EXPECT_TRUE(s.IsIdentical(TimeStamp()));

  zvmaf::TimeStampValue record{42, 1, 48000};
  EXPECT_TRUE(TimeStamp(record).IsIdentical(42, 1, 48000));
  // Invalidating the record clears its time base too, which is why the stamp built from it is
  // identical to a default one.
  record.InValidate();
  EXPECT_FALSE(record.IsValidValue());
  EXPECT_TRUE(TimeStamp(&record).IsIdentical(TimeStamp()));
}

TEST(TimeBase, EqualityTreatsAllInvalidBasesAsOne) {
  // Valid bases are compared part by part without reducing, so 1/1000 and 2/2000 differ. Invalid
  // ones are all equal, whatever their parts.
  EXPECT_TRUE(TimeBase(0, 0) == TimeBase(-1, 5));
  EXPECT_FALSE(TimeBase(1, 1000) == TimeBase(2, 2000));
  EXPECT_FALSE(TimeBase(1, 1000) == TimeBase(0, 1000));
  EXPECT_TRUE(TimeBase(1, 1000) == Quotient(1, 1000));
  EXPECT_TRUE(TimeBase().IsEqual(zvmaf::QuotientUnSet));
  EXPECT_TRUE(TimeBase().IsEqual(zvmaf::TimeBaseUnSet));

  const Quotient rate(30000, 1001);
  EXPECT_TRUE(TimeBase::FromRate(rate).IsEqual(1001, 30000));
  Quotient inverse;
  TimeBase(1, 90000).GetInverse(inverse);
  EXPECT_TRUE(inverse.IsEqual(90000, 1));
  // A null RationalT pointer gives the unset base 0/0 in both construction and assignment. A null
  // RationalPair pointer aborts instead, as the death tests below show.
  EXPECT_TRUE(TimeBase(static_cast<const zvmaf::math::RationalT<int>*>(nullptr)).IsEqual(0, 0));
  TimeBase assigned(1, 1000);
  assigned = static_cast<const zvmaf::math::RationalT<int>*>(nullptr);
  EXPECT_TRUE(assigned.IsEqual(0, 0));
  const zvmaf::RationalPair pair{1, 48000};
  assigned = &pair;
  EXPECT_TRUE(assigned.IsEqual(1, 48000));
  EXPECT_TRUE(TimeStamp(1, assigned).GetRate().IsEqual(48000, 1));
}

// Expected values worked out by hand: |v| * n * d' / (d * n'), truncated toward zero.
TEST(TimeStamp, ConvertsExactlyTruncatingTowardZero) {
  // One tick of 1001/30000 is 1001 * 1000 / 30000 = 33.37 ms, so 33, and -1 tick gives -33. kMax
  // ticks of 1/180000 would need multiplying by 150 to reach 27 MHz, which doesn't fit, so that
  // column is kBad while the 90 kHz column holds the halved value.
  const struct {
    int64_t value;
    int32_t num, den;
    int64_t khz90, khz180, mhz27, ms;
  } cases[] = {
      {6012006, 1, 180000, 3006003, 6012006, 901800900, 33400},
      {1, 1001, 30000, 3003, 6006, 900900, 33},
      {-1, 1001, 30000, -3003, -6006, -900900, -33},
      {1, 1, 25, 3600, 7200, 1080000, 40},
      {0, 0, 0, kBad, kBad, kBad, kBad},
      {kMin, 1, 180000, kBad, kBad, kBad, kBad},
      {kBad, 1, 180000, kBad, kBad, kBad, kBad},
      {kMin + 2, 1, 180000, -4611686018427387903, kMin + 2, kBad, -51240955760304310},
      {kMax - 1, 1, 180000, 4611686018427387903, kMax - 1, kBad, 51240955760304310},
      {kMax, 1, 180000, 4611686018427387903, kMax, kBad, 51240955760304310},
      {kMax, 1, 27000000, 30744573456182586, 61489146912365172, kMax, 341606371735362},
      {kMax, 0x7fffffff, 1, kBad, kBad, kBad, kBad},
  };
  for (const auto& c : cases) {
    const TimeStamp s(c.value, c.num, c.den);
    SCOPED_TRACE(s.ToString());
    // The named conversions, the general one and the static forms must give the same answer for
    // the same row.
    EXPECT_EQ(s.To90KHz(), c.khz90);
    EXPECT_EQ(s.To180KHz(), c.khz180);
    EXPECT_EQ(s.GetValueIn(zvmaf::kTimeBase27MHz), c.mhz27);
    EXPECT_EQ(s.GetValueIn(1, 27000000), c.mhz27);
    EXPECT_EQ(s.ToMS(), c.ms);
    EXPECT_EQ(TimeStamp::ToMS(c.value, c.num, c.den), c.ms);
    EXPECT_EQ(TimeStamp::ConvertValue(c.value, Quotient(c.num, c.den), Quotient(1, 90000)),
              c.khz90);
  }
  // Unequal numerators on both sides, where a wrong order of scaling shows.
  EXPECT_EQ(TimeStamp::ConvertValue(7, 1001, 30000, 1001, 60000), 14);
  EXPECT_EQ(TimeStamp::ConvertValue(-10, 3, 7, 2, 5), -10);  // -30/7*5/2 = -10.71...
  // A target base with a zero numerator is invalid, and the formula would divide by it, so no
  // value comes back.
  EXPECT_EQ(TimeStamp::ConvertValue(5, 1, 1000, 0, 1000), kBad);
}

// Arbitrary-precision arithmetic as the reference, over random values and time bases with an
// emphasis on the extremes, where the 64-bit and the wide paths meet.
TEST(TimeStamp, ConversionAgreesWithArbitraryPrecision) {
  using boost::multiprecision::cpp_int;
  // A fixed seed gives the same sequence on every run, so a failing case can be reproduced.
  std::mt19937_64 engine(20261215);
  const int64_t values[] = {0, 1, -1, kMax, kMax - 1, kMin + 2, kMin + 3, 1ll << 40, -(1ll << 40)};
  const int32_t parts[] = {1, 2, 1001, 90000, 1000000000, 0x7fffffff};
  // A quarter of the picks come from the table of extremes. The rest are shifted right by 0 to 63
  // bits, which spreads them over all magnitudes. Only a shift of 0 can leave the top bit set, so
  // negative values come from there or from the table.
  auto pickValue = [&] {
    const uint64_t r = engine();
    if (r % 4 == 0) return values[(r >> 8) % std::size(values)];
    return static_cast<int64_t>(engine() >> ((r >> 8) % 64));  // Every magnitude.
  };
  // The remainder lies in 0 to 0x7ffffffe, and adding 1 makes the part 1 to 0x7fffffff. No part is
  // zero or negative, so both time bases are always valid and kBad can only mean a result that
  // doesn't fit.
  auto pickPart = [&] {
    const uint64_t r = engine();
    if (r % 3 == 0) return parts[(r >> 8) % std::size(parts)];
    return static_cast<int32_t>(1 + (engine() >> ((r >> 8) % 33 + 31)) % 0x7fffffff);
  };
  for (int i = 0; i < 20000; ++i) {
    const int64_t v = pickValue();
    // Random bits can produce the two invalid values, for which the reference formula below
    // doesn't apply.
    if (v < kMin + 2) continue;
    const int32_t n = pickPart(), d = pickPart(), n2 = pickPart(), d2 = pickPart();
    // Widened before negating, and divided as a magnitude with the sign put back afterwards, so
    // the reference truncates toward zero for negative values as well.
    cpp_int magnitude = v < 0 ? cpp_int(-cpp_int(v)) : cpp_int(v);
    // All multiplications come first, so no fraction is lost early. Dividing by d and then by n2
    // truncates to the same result as one division by their product.
    cpp_int q = magnitude * n * d2 / d / n2;
    if (v < 0) q = -q;
    // A quotient that lands on kMin or kBad does fit in 64 bits but is not a usable value, so the
    // lower limit is kMin + 2.
    const int64_t expected = (q > kMax || q < kMin + 2) ? kBad : static_cast<int64_t>(q);
    // ASSERT stops at the first mismatch instead of printing up to 20000 of them.
    ASSERT_EQ(TimeStamp::ConvertValue(v, n, d, n2, d2), expected)
        << v << " " << n << "/" << d << " -> " << n2 << "/" << d2;
  }
}

TEST(TimeStamp, FixedUnitsAndRates) {
  const TimeStamp frames(3, 1, 25);
  EXPECT_EQ(frames.ToUS(), 120000);
  EXPECT_EQ(frames.ToNS(), 120000000);
  // Whole seconds truncate toward zero as well: 125 ms is 0 and -2500 ms is -2.
  EXPECT_EQ(TimeStamp(125, zvmaf::kTimeBaseMilliSeconds).GetWholeSeconds(), 0);
  EXPECT_EQ(TimeStamp(-2500, zvmaf::kTimeBaseMilliSeconds).GetWholeSeconds(), -2);
  // The AtRate forms take ticks per second, not seconds per tick: 3 ticks at 25/1 are 120 ms.
  EXPECT_EQ(TimeStamp::ToMSAtRate(3, Quotient(25, 1)), 120);
  EXPECT_EQ(TimeStamp::ToMSAtRate(1, 30000, 1001), 33);
  EXPECT_EQ(TimeStamp::ToUSAtRate(1, 30000, 1001), 33366);
  EXPECT_DOUBLE_EQ(TimeStamp::ToSecondsAtRate(3, 25, 1), 0.12);
  // A zero rate gives 0.0 here, unlike GetSeconds() below, which answers NaN when it cannot
  // compute.
  EXPECT_EQ(TimeStamp::ToSecondsAtRate(3, 0, 1), 0.0);

  // The argument is the resolution in steps per second. The stamp is truncated to that step before
  // dividing: -1 tick of 1001/30000 becomes -33 thousandths, so -0.033 and not -0.03337.
  EXPECT_DOUBLE_EQ(TimeStamp(556, 1, 1000).GetSeconds(1000), 0.556);
  EXPECT_DOUBLE_EQ(TimeStamp(-1, 1001, 30000).GetSeconds(1000), -0.033);
  EXPECT_TRUE(std::isnan(TimeStamp().GetSeconds(1000)));
  EXPECT_TRUE(std::isnan(TimeStamp(1, 1, 1000).GetSeconds(0)));
}

TEST(TimeStamp, ChangeTimeBaseAndSetConverted) {
  TimeStamp s(1, 1001, 30000);
  // Unlike SetTimeBase(), this rescales the value so that the instant is kept: 1 * 1001 * 90000 /
  // 30000 = 3003.
  s.ChangeTimeBase(1, 90000);
  EXPECT_TRUE(s.IsIdentical(3003, 1, 90000));
  TimeStamp unset;
  unset.ChangeTimeBase(zvmaf::kTimeBaseMilliSeconds);
  // The new base is taken over even though there is no value to convert.
  EXPECT_TRUE(unset.IsIdentical(kBad, 1, 1000));

  TimeStamp target(0, 1, 1000);
  // Without a base argument the target keeps its own base: 90000 ticks of 1/90000 are one second,
  // so 1000 at 1/1000. The overloads that name a base first switch the target to it.
  target.SetConverted(TimeStamp(90000, 1, 90000));
  EXPECT_TRUE(target.IsIdentical(1000, 1, 1000));
  target.SetConverted(Quotient(1, 90000), TimeStamp(2, 1, 1000));
  EXPECT_TRUE(target.IsIdentical(180, 1, 90000));
  // One second, expressed in the 1/90000 base left by the call before.
  target.SetConverted(1, Quotient(1, 1));
  EXPECT_TRUE(target.IsIdentical(90000, 1, 90000));
  // 5/100 s is half a tenth of a second, which truncates to 0 in the 1/10 base.
  target.SetConverted(Quotient(1, 10), 5, Quotient(1, 100));
  EXPECT_TRUE(target.IsIdentical(0, 1, 10));
}

TEST(TimeStamp, DirectAndFloatingForms) {
  const TimeStamp s(1, 1001, 30000);
  EXPECT_EQ(s.GetValueInDirect(Quotient(1, 90000)), 3003);
  EXPECT_EQ(TimeStamp().GetValueInDirect(Quotient(1, 90000)), kBad);
  // Starts at -1 to tell a written result from an untouched one.
  double d = -1;
  EXPECT_TRUE(s.GetValueAsDouble(Quotient(1, 1000), &d));
  EXPECT_NEAR(d, 33.3666, 1e-4);
  long double ld = -1;
  EXPECT_TRUE(s.GetValueAsLongDouble(Quotient(1, 1000), &ld));
  EXPECT_NEAR(static_cast<double>(ld), 33.3666, 1e-4);
  d = -1;
  // An invalid target base returns false and leaves the output variable as it was.
  EXPECT_FALSE(s.GetValueAsDouble(Quotient(0, 1000), &d));
  EXPECT_EQ(d, -1);
}

TEST(TimeStamp, ArithmeticNeverWraps) {
  // The columns hold exact results, with kBad where the result overflows or an operand is invalid.
  // Results that fit but land on a reserved value are invalid too: kMin + 2 less 1 is kBad itself.
  const struct {
    int64_t a, b, sum, difference;
  } cases[] = {
      {5, 3, 8, 2},
      {kMax - 1, 1, kMax, kMax - 2},
      {kMax, 1, kBad, kMax - 1},
      {kMin + 3, -1, kMin + 2, kMin + 4},
      {kMin + 3, 1, kMin + 4, kMin + 2},
      {kMin + 2, 1, kMin + 3, kBad},
      {kMax, -1, kMax - 1, kBad},
      {0, kMax, kMax, kMin + 1},
      {-1, kMax, kMax - 1, kMin},  // The exact difference is INT64_MIN: invalid.
      {kBad, 5, kBad, kBad},
      {5, kMin, kBad, kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    TimeStamp s(c.a, 1, 1000);
    // Turns an exact result of kMin into kBad, since that is what the methods store and return for
    // any failure.
    EXPECT_EQ(s.AddValue(c.b), c.sum == kMin ? kBad : c.sum);
    EXPECT_EQ(s.GetValue(), c.sum == kMin ? kBad : c.sum);
    TimeStamp t(c.a, 1, 1000);
    const int64_t expected = c.difference == kMin ? kBad : c.difference;
    EXPECT_EQ(t.SubtractValue(c.b), expected);
    EXPECT_EQ(TimeStamp::SubtractValues(c.a, c.b), expected);
    // The static forms that take a variable must write the same number into it that they return.
    int64_t raw = c.a;
    EXPECT_EQ(TimeStamp::SubtractValue(raw, c.b), expected);
    EXPECT_EQ(raw, expected);
    raw = c.a;
    EXPECT_EQ(TimeStamp::AddValue(raw, c.b), c.sum == kMin ? kBad : c.sum);
  }
  // Operands in another time base are converted (truncated) first.
  TimeStamp ms(10, 1, 1000);
  // 179 ticks of 1/90000 are 1.99 ms, which truncates to 1, so 10 becomes 11. Each call changes
  // the stamp: the next one subtracts 1000 ms from that 11 and gives -989.
  EXPECT_EQ(ms.Add(TimeStamp(179, 1, 90000)), 11);
  EXPECT_EQ(ms.Subtract(1, 1, 1), -989);
  EXPECT_EQ(ms.Add(TimeStamp()), kBad);
  EXPECT_EQ(ms.Add(5, 1, 1000), kBad);  // Once invalid, it stays invalid.
}

TEST(TimeStamp, ComparesAcrossTimeBases) {
  const uint32_t LESS = TimeStamp::COMPARISON_LESS;
  const uint32_t EQUAL = TimeStamp::COMPARISON_EQUAL;
  const uint32_t GREATER = TimeStamp::COMPARISON_GREATER;
  // Stamps are compared in the coarser of the two bases, whichever side it is on. 2000 ticks of
  // 1/90000 are 22.2 ms, which counts as equal to 22 ms and less than 23 ms. An invalid stamp
  // sorts below a valid one, and two invalid stamps are equal. The last row must be ordered
  // correctly although kMax seconds doesn't fit in milliseconds.
  const struct {
    TimeStamp a, b;
    uint32_t result;
  } cases[] = {
      {TimeStamp(1, 1, 90000), TimeStamp(0, 1, 1000), EQUAL},
      {TimeStamp(-1, 1, 90000), TimeStamp(0, 1, 1000), EQUAL},
      {TimeStamp(2000, 1, 90000), TimeStamp(22, 1, 1000), EQUAL},
      {TimeStamp(2000, 1, 90000), TimeStamp(23, 1, 1000), LESS},
      {TimeStamp(23, 1, 1000), TimeStamp(2000, 1, 90000), GREATER},
      {TimeStamp(), TimeStamp(0, 1, 1000), LESS},
      {TimeStamp(0, 1, 1000), TimeStamp(kMin, 1, 1000), GREATER},
      {TimeStamp(), TimeStamp(5, 0, 1000), EQUAL},
      {TimeStamp(kMax, 1, 1), TimeStamp(kMax, 1, 1000), GREATER},
  };
  // The operators must agree with Compare() in every row, including those with invalid stamps.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a.Compare(c.b), c.result);
    EXPECT_EQ(c.a == c.b, c.result == EQUAL);
    EXPECT_EQ(c.a < c.b, c.result == LESS);
    EXPECT_EQ(c.a <= c.b, c.result != GREATER);
    EXPECT_EQ(c.a > c.b, c.result == GREATER);
    EXPECT_EQ(c.a >= c.b, c.result != LESS);
  }
  // A common base in which one of the stamps does not fit, or an invalid one.
  const TimeStamp big(kMax, 1, 1), small(5, 1, 1);
  // First round: kMax seconds cannot be expressed in milliseconds. Second round: the common base
  // itself is invalid, so even a stamp compared with itself gives no answer.
  for (const Quotient& common : {Quotient(1, 1000), Quotient(0, 0)}) {
    const TimeStamp& a = common.IsValid() ? big : small;
    EXPECT_EQ(a.Compare(small, common), TimeStamp::COMPARISON_INVALID);
    // With no valid comparison each predicate is false, so a false IsLess() must not be read as
    // greater or equal.
    EXPECT_FALSE(a.IsEqual(small, common));
    EXPECT_FALSE(a.IsLess(small, common));
    EXPECT_FALSE(a.IsLessOrEqual(small, common));
    EXPECT_FALSE(a.IsGreater(small, common));
    EXPECT_FALSE(a.IsGreaterOrEqual(small, common));
  }
  EXPECT_TRUE(TimeStamp(1, 1, 1).IsGreater(TimeStamp(999, 1, 1000), Quotient(1, 1000)));
}

TEST(TimeStamp, DeltaQualifiers) {
  const TimeStamp ms100(100, 1, 1000), ms40(40, 1, 1000), msm10(-10, 1, 1000), ms5(5, 1, 1000);
  // The result is a minus b. DELTA_ANY keeps the sign, DELTA_LARGER refuses an a smaller than b,
  // and DELTA_SPAN gives the distance in either order. DELTA_POSITIVE and DELTA_SPAN_SIGNED refuse
  // a negative operand: -10 and 5 give kBad, where DELTA_SPAN gives 15. DELTA_POSITIVE restricts
  // the operands, not the result, so 40 and 100 still give -60.
  const struct {
    const TimeStamp* a;
    const TimeStamp* b;
    uint32_t qualifier;
    int64_t result;
  } cases[] = {
      {&ms100, &ms40, TimeStamp::DELTA_ANY, 60},
      {&ms100, &ms40, TimeStamp::DELTA_LARGER, 60},
      {&ms100, &ms40, TimeStamp::DELTA_SPAN, 60},
      {&ms40, &ms100, TimeStamp::DELTA_ANY, -60},
      {&ms40, &ms100, TimeStamp::DELTA_LARGER, kBad},
      {&ms40, &ms100, TimeStamp::DELTA_LARGER_SIGNED, kBad},
      {&ms40, &ms100, TimeStamp::DELTA_SPAN, 60},
      {&ms40, &ms100, TimeStamp::DELTA_SPAN_SIGNED, 60},
      {&ms40, &ms100, TimeStamp::DELTA_POSITIVE, -60},
      {&msm10, &ms5, TimeStamp::DELTA_POSITIVE, kBad},
      {&msm10, &ms5, TimeStamp::DELTA_LARGER_SIGNED, kBad},
      {&msm10, &ms5, TimeStamp::DELTA_SPAN_SIGNED, kBad},
      {&msm10, &ms5, TimeStamp::DELTA_SPAN, 15},
      {&ms5, &msm10, TimeStamp::DELTA_LARGER, 15},
      {nullptr, &ms5, TimeStamp::DELTA_ANY, kBad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeStamp::TimeStampDeltaMS(c.a, c.b, c.qualifier), c.result)
        << std::hex << c.qualifier;
    // The reference overload can only be tried on rows without a null pointer.
    if (c.a != nullptr) {
      EXPECT_EQ(TimeStamp::TimeStampDeltaMS(*c.a, *c.b, c.qualifier), c.result);
    }
  }
  // Both sides are truncated into the target before subtracting: 1.9 ms - 0.9 ms is 1.
  EXPECT_EQ(TimeStamp::TimeStampDeltaMS(TimeStamp(171, 1, 90000), TimeStamp(81, 1, 90000)), 1);
  EXPECT_EQ(TimeStamp::TimeStampDelta90KHz(ms100, ms40), 5400);
  EXPECT_EQ(TimeStamp::TimeStampDeltaUS(ms100, ms40), 60000);
  // In tenths of a second the operands become 1 and 0, so the difference is 1, although the true
  // 60 ms would truncate to 0.
  EXPECT_EQ(TimeStamp::TimeStampDelta(ms100, ms40, 1, 10, 0), 1);
  // Both values fit, but kMax + 1 doesn't.
  EXPECT_EQ(TimeStamp::TimeStampDeltaMS(TimeStamp(kMax, 1, 1000), TimeStamp(-1, 1, 1000)), kBad);
}

TEST(TimeStamp, UnsupportedQualifierIsReportedOnlyForValidStamps) {
  const TimeStamp a(100, 1, 1000), b(40, 1, 1000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(TimeStamp::TimeStampDeltaMS(a, b, 'XXXX'), kBad);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TimeStampDelta(): FIXME: UnSupported TimeStamp Delta Qualifier.\n"),
            std::string::npos)
      << err;
  // Searching again past the first hit must fail: the message is printed once per call.
  EXPECT_EQ(err.find("FIXME", err.find("FIXME") + 1), std::string::npos) << err;

  // The stamps are checked before the qualifier, so an invalid stamp returns early and nothing is
  // logged.
  testing::internal::CaptureStderr();
  EXPECT_EQ(TimeStamp::TimeStampDeltaMS(TimeStamp(), b, 'XXXX'), kBad);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TimeStamp, MessageRoundTrip) {
  zvmaf::proto::TimeStamp message;
  // An unset stamp is written as absent fields and still counts as success.
  EXPECT_TRUE(TimeStamp().ToProtobufMessage(message));
  EXPECT_FALSE(message.has_ticks());
  EXPECT_FALSE(message.has_timebase());
  EXPECT_FALSE(TimeStamp(message).IsValid());
  EXPECT_TRUE(TimeStamp(&message).IsIdentical(TimeStamp()));

  EXPECT_TRUE(TimeStamp(-40, 1, 1000).ToProtobufMessage(&message));
  EXPECT_TRUE(message.has_ticks());
  EXPECT_EQ(message.ticks(), -40);
  EXPECT_TRUE(message.timebase().has_num());
  EXPECT_TRUE(TimeStamp(message).IsIdentical(-40, 1, 1000));

  // The message still holds the previous stamp. Its numerator must be gone afterwards, because a
  // zero part is left absent while the denominator is written.
  EXPECT_TRUE(TimeStamp(0, 0, 90000).ToProtobufMessage(message));
  EXPECT_TRUE(message.has_ticks());
  EXPECT_FALSE(message.timebase().has_num());
  EXPECT_TRUE(message.timebase().has_den());

  // The message cannot carry INT64_MIN: it leaves ticks absent and reads back as invalid.
  EXPECT_FALSE(TimeStamp(kMin, 1, 1000).ToProtobufMessage(message));
  EXPECT_FALSE(message.has_ticks());
  // An absent ticks field reads back as kBad, so a message without ticks becomes an invalid stamp
  // rather than time zero.
  EXPECT_EQ(message.ticks(), kBad);

  TimeStamp assigned;
  message.Clear();
  message.set_ticks(3003);
  message.mutable_timebase()->set_num(1);
  message.mutable_timebase()->set_den(90000);
  assigned = message;
  EXPECT_TRUE(assigned.IsIdentical(3003, 1, 90000));
  EXPECT_TRUE(TimeStamp(7, message.timebase()).IsIdentical(7, 1, 90000));
  EXPECT_TRUE(TimeBase(message.timebase()).IsEqual(1, 90000));
}

TEST(TimeStampText, StampsAndRawValues) {
  // Without a replacement text, the fields are printed as they stand and only an invalid value
  // becomes UNDEF, so 120 with base 0/0 still shows 120. With a replacement, any invalid stamp is
  // printed as that text alone.
  const struct {
    TimeStamp stamp;
    const char* invalidText;
    const char* text;
  } cases[] = {
      {TimeStamp(), nullptr, "UNDEF(0/0)"},
      {TimeStamp(), "n/a", "n/a"},
      {TimeStamp(1, 1001, 30000), nullptr, "1(1001/30000)"},
      {TimeStamp(1, 1001, 30000), "n/a", "1(1001/30000)"},
      {TimeStamp(-40, 1, 1000), nullptr, "-40(1/1000)"},
      {TimeStamp(120, 0, 0), nullptr, "120(0/0)"},
      {TimeStamp(120, 0, 0), "n/a", "n/a"},
      {TimeStamp(kMin, 1, 90000), nullptr, "UNDEF(1/90000)"},
  };
  for (const auto& c : cases) {
    // Old content shows whether the call replaces the string or appends to it.
    std::string out = "old";
    c.stamp.ToString(out, c.invalidText);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(c.stamp.ToString(c.invalidText), c.text);
  }
  const TimeStamp frame(1, 1001, 30000);
  // Given a base, the text shows the stamp converted to it. If the conversion overflows, as for
  // kMax seconds in milliseconds below, the value prints as UNDEF next to the requested base.
  EXPECT_EQ(frame.ToString(zvmaf::kTimeBase90KHz), "3003(1/90000)");
  EXPECT_EQ(frame.ToString(1, 90000, "n/a"), "3003(1/90000)");
  EXPECT_TRUE(frame.IsIdentical(1, 1001, 30000));  // Printed from a copy.
  EXPECT_EQ(TimeStamp(kMax, 1, 1).ToString(1, 1000), "UNDEF(1/1000)");
  EXPECT_EQ(TimeStamp(kMax, 1, 1).ToString(1, 1000, "n/a"), "n/a");

  EXPECT_EQ(TimeStamp::ValueToString(kBad), "");
  EXPECT_EQ(TimeStamp::ValueToString(kMin, "n/a"), "n/a");
  EXPECT_EQ(TimeStamp::ValueToString(-5), "-5");
  // The second number is subtracted before printing: 5 - 7 is -2.
  EXPECT_EQ(TimeStamp::ValueToString(5, 7, nullptr), "-2");
  EXPECT_EQ(TimeStamp::ValueToString(kMax, -1, "n/a"), "n/a");  // The difference overflows.
  EXPECT_EQ(TimeStamp::ValueToString(kBad, 0, nullptr), "");
}

TEST(TimeStampText, Differences) {
  const TimeStamp a(100, 1, 1000), b(40, 1, 1000);
  std::string out;
  TimeStamp::TimeStampDeltaToString(out, a, b, zvmaf::kTimeBaseMilliSeconds, 0);
  EXPECT_EQ(out, "60");
  // Same difference as above, but printed as a full stamp with its time base.
  TimeStamp::TimeStampDeltaToTimeStampString(out, a, b, zvmaf::kTimeBaseMilliSeconds, 0);
  EXPECT_EQ(out, "60(1/1000)");
  // The operands are swapped, so DELTA_LARGER refuses 40 less 100 and the replacement text is
  // printed.
  TimeStamp::TimeStampDeltaToString(out, b, a, zvmaf::kTimeBaseMilliSeconds,
                                    TimeStamp::DELTA_LARGER, "n/a");
  EXPECT_EQ(out, "n/a");
  TimeStamp::TimeStampDeltaToTimeStampString(out, &a, nullptr, zvmaf::kTimeBaseMilliSeconds, 0,
                                             nullptr);
  EXPECT_EQ(out, "");
  TimeStamp::TimeStampDeltaToString(out, nullptr, &b, zvmaf::kTimeBaseMilliSeconds, 0, "none");
  EXPECT_EQ(out, "none");
}

TEST(TimeStampText, SecondsText) {
  // With a resolution of 1000 and four decimals, the value is cut to milliseconds first, so the
  // fourth decimal is 0. One tick of 1001/30000 is 33 ms and prints as 0.0330, and 60 ticks are
  // 2002 ms, 2.0020.
  const struct {
    int64_t value;
    int32_t num, den;
    const char* text;
  } cases[] = {
      {0, 0, 0, "nan"},           {kBad, 1, 1, "nan"},          {0, 1, 1, "0.0000"},
      {1, 1, 1, "1.0000"},        {-1, 1, 1, "-1.0000"},        {0, 1, 1000, "0.0000"},
      {556, 1, 1000, "0.5560"},   {-556, 1, 1000, "-0.5560"},   {0, 1, 25, "0.0000"},
      {1, 1, 25, "0.0400"},       {-1, 1, 25, "-0.0400"},       {51, 1, 25, "2.0400"},
      {-51, 1, 25, "-2.0400"},    {0, 1001, 30000, "0.0000"},   {1, 1001, 30000, "0.0330"},
      {-1, 1001, 30000, "-0.0330"}, {60, 1001, 30000, "2.0020"}, {-60, 1001, 30000, "-2.0020"},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    TimeStamp::ConvertSecondsToString(out, TimeStamp(c.value, c.num, c.den), nullptr, 1000, 4);
    EXPECT_EQ(out, c.text) << c.value << " " << c.num << "/" << c.den;
    EXPECT_EQ(TimeStamp::ConvertSecondsToString(c.value, Quotient(c.num, c.den), nullptr, 1000, 4),
              c.text);
  }
  // No decimals wanted: whole seconds, truncated.
  EXPECT_EQ(TimeStamp::ConvertSecondsToString(TimeStamp(1999, 1, 1000), nullptr, 1000, 0), "1");
  EXPECT_EQ(TimeStamp::ConvertSecondsToString(TimeStamp(), "n/a", 1000, 4), "n/a");
  // A resolution of zero or below makes even a valid stamp print as the invalid text, or as nan if
  // none is given.
  EXPECT_EQ(TimeStamp::ConvertSecondsToString(TimeStamp(5, 1, 1), "n/a", 0, 4), "n/a");
  EXPECT_EQ(TimeStamp::ConvertSecondsToString(TimeStamp(5, 1, 1), nullptr, -3, 2), "nan");
  EXPECT_EQ(TimeStamp::ConvertSecondsToString(TimeStamp(-7, 1, 1), "n/a", 1000, 1), "-7.0");
}

TEST(TimeStampText, BreakDownSeconds) {
  // A year is 365 days, 31536000 s, with no leap days. Printing starts at the largest non-zero
  // unit and then shows every smaller one, even at 0. 90061 is 86400 + 3600 + 60 + 1, one of each.
  // The units carry no sign; only the total in brackets does.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "S=0:[0]"},
      {59, "S=59:[59]"},
      {61, "M=1:S=1:[61]"},
      {-61, "M=1:S=1:[-61]"},
      {3600, "H=1:M=0:S=0:[3600]"},
      {90061, "D=1:H=1:M=1:S=1:[90061]"},
      {31536000, "Y=1:D=0:H=0:M=0:S=0:[31536000]"},
      {31536000 + 59, "Y=1:D=0:H=0:M=0:S=59:[31536059]"},
      {2175984000, "Y=69:D=0:H=0:M=0:S=0:[2175984000]"},
  };
  for (const auto& c : cases) {
    TimeStamp::BreakDownSeconds b;
    EXPECT_TRUE(b.Set(c.seconds)) << c.seconds;
    EXPECT_EQ(b.ToString(), c.text);
    // The sign lives in a separate flag, so converting back must restore it: -61 is held as 1
    // minute, 1 second and not positive.
    EXPECT_EQ(b.ToSeconds(), c.seconds);
    EXPECT_EQ(b.positive, c.seconds >= 0);
    EXPECT_EQ(TimeStamp(c.seconds * 1000, 1, 1000).ToBreakDownString(), c.text);
  }
  TimeStamp::BreakDownSeconds b(TimeStamp::BreakDownSeconds::KIND_ZERO);
  EXPECT_TRUE(b.IsValid());
  EXPECT_EQ(b.ToString(), "S=0:[0]");
  // Milliseconds truncate toward zero: -1999 ms is -1 s. Likewise 90 ticks of 1/25 are 3.6 s and
  // give 3.
  EXPECT_TRUE(b.SetMS(-1999));
  EXPECT_EQ(b.ToString(), "S=1:[-1]");
  EXPECT_TRUE(b.Set(90, 1, 25));
  EXPECT_EQ(b.ToString(), "S=3:[3]");

  // A failed Set() doesn't keep the earlier duration: the object turns invalid, its years read -1
  // and its total is kBad until Init() or a successful Set().
  EXPECT_FALSE(b.Set(kBad));
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(b.years, -1);
  EXPECT_EQ(b.ToSeconds(), kBad);
  std::string out = "old";
  EXPECT_FALSE(b.ToString(out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(b.SetMS(kBad));
  b.Init(TimeStamp::BreakDownSeconds::KIND_ZERO);
  EXPECT_TRUE(b.IsValid());
  b.Init(TimeStamp::BreakDownSeconds::KIND_INVALID);
  EXPECT_FALSE(b.IsValid());
  EXPECT_FALSE(TimeStamp().ToBreakDownString(out));
  EXPECT_EQ(out, "");
}

TEST(TimeStampText, DurationsBeyondTheYearFieldAreRejected) {
  TimeStamp::BreakDownSeconds b;
  testing::internal::CaptureStderr();
  // kMax seconds are about 292 billion years. The call logs the requested total on stderr, returns
  // false and leaves the object invalid.
  EXPECT_FALSE(b.Set(kMax));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Set(): FIXME: 9223372036854775807 != "), std::string::npos) << err;
  EXPECT_FALSE(b.IsValid());
}

TEST(TimeStamp, SelfChecksPass) {
  // With false the self-checks report only through their result, so nothing may reach stdout.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(TimeStamp::UnitTests(false));
  EXPECT_TRUE(TimeStamp::UnitTestsFull(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // With true the same checks also print each case. The searches below fix parts of that text, E
  // being the expected and R the returned value.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(TimeStamp::UnitTests(true));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Testing '1 (1001/30000) ... Results as Expected.\n    90khz: E:3003 R:3003\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("UnExpected"), std::string::npos) << out;
  EXPECT_NE(out.find("zvmaf::TimeStamp UnitTests Completed Successfully.\n"), std::string::npos);

  testing::internal::CaptureStdout();
  EXPECT_TRUE(TimeStamp::UnitTestsFull(true));
  out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can only match at the start, so this requires the output to begin with
  // the line.
  EXPECT_EQ(out.rfind("\nTimeStamp: Testing '6012006 (1/180000) ... Results as Expected.\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("    27mhz: E:901800900 R:901800900 D:0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    Seconds: 33.4"), std::string::npos) << out;
  EXPECT_NE(out.find("    expectedSecondsStr='2.0020' observed='2.0020'\n"), std::string::npos);
  EXPECT_NE(out.find("zvmaf::TimeStamp TestingConvertSecondsToString Completed Successfully.\n"),
            std::string::npos);
  EXPECT_EQ(out.find("UnExpected"), std::string::npos) << out;
}

using TimeStampDeathTest = testing::Test;

// Googletest runs suites whose names end in DeathTest before the others.
TEST_F(TimeStampDeathTest, NullSourcesAbort) {
  // The casts pick the overload, since a bare null pointer would fit several constructors. Each
  // statement must end the process with the failed condition in its output.
  EXPECT_DEATH(TimeStamp(static_cast<const TimeStamp*>(nullptr)), "timeStamp != NULL");
  EXPECT_DEATH(TimeStamp(static_cast<const zvmaf::TimeStampValue*>(nullptr)),
               "timeStamp != NULL");
  EXPECT_DEATH(TimeBase(static_cast<const zvmaf::RationalPair*>(nullptr)), "quotient != NULL");
  EXPECT_DEATH(TimeStamp(static_cast<const zvmaf::proto::TimeStamp*>(nullptr)),
               "timeStamp != NULL");
  EXPECT_DEATH(TimeStamp().ToProtobufMessage(nullptr), "pbMessage != NULL");
  TimeBase base;
  EXPECT_DEATH(base = static_cast<const zvmaf::RationalPair*>(nullptr), "quotient != NULL");
}

TEST_F(TimeStampDeathTest, UnknownBreakDownKindAborts) {
  TimeStamp::BreakDownSeconds b;
  // Only a kind that Init() doesn't know aborts; KIND_ZERO and KIND_INVALID are handled above.
  EXPECT_DEATH(b.Init('ABCD'), "FIXME: Implement This.");
}

}  // namespace
