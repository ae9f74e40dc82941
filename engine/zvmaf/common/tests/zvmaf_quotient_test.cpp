/*
 * Checks the fraction type through its public calls: building, comparing, printing, reducing and
 * exchanging values with a protobuf message. Most tests walk a table of cases and add the failing
 * fraction to the message. Numerator and denominator are kept exactly as given, so 1/2 and 2/4
 * stay different until a reduction is asked for. Zero parts are legal input throughout, whereas
 * null pointers either abort or yield NaN, depending on the call.
 */
#include "zvmaf/common/zvmaf_quotient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/zvmaf_common.pb.h"

namespace {

using zvmaf::Quotient;

// Validity needs both parts above zero, while the value is computed regardless: -1/2 is invalid
// yet still converts to -0.5. A zero denominator gives positive infinity whatever the numerator's
// sign, so -5/0 and 0/0 give it too. Because 0/0 is not NaN, a plain equality check works for
// every row.
TEST(Quotient, ValidityAndValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int32_t num, den;
    bool valid;
    double value;
  } cases[] = {
      {0, 0, false, inf}, {5, 0, false, inf},  {-5, 0, false, inf}, {1, 2, true, 0.5},
      {0, 1, false, 0.0}, {-1, 2, false, -0.5}, {1, -2, false, -0.5},
  };
  for (const auto& c : cases) {
    const Quotient q(c.num, c.den);
    EXPECT_EQ(q.IsValid(), c.valid) << c.num << "/" << c.den;
    EXPECT_EQ(zvmaf::IsValid(q), c.valid);
    EXPECT_EQ(q.ToDouble(), c.value) << c.num << "/" << c.den;
  }
  EXPECT_TRUE(Quotient().IsEqual(0, 0));
  // The static checks are looser than validity: a negative numerator counts as non-zero, and 0/3
  // counts as defined because only its numerator is zero.
  EXPECT_TRUE(Quotient::IsNonZero(-1, 3));
  EXPECT_FALSE(Quotient::IsNonZero(0, 3));
  EXPECT_TRUE(Quotient::IsDefined(0, 3));
  EXPECT_FALSE(Quotient::IsDefined(3, 0));
}

TEST(Quotient, EqualityIsOfPartsNotOfValues) {
  EXPECT_FALSE(Quotient(1, 2).IsEqual(Quotient(2, 4)));
  // Two zero denominators match here whatever their numerators are. With denominators of 1 the
  // numerators count again, so 3/1 and 7/1 differ.
  EXPECT_TRUE(Quotient(3, 0).IsEqualOrUndefined(Quotient(7, 0)));
  EXPECT_FALSE(Quotient(3, 1).IsEqualOrUndefined(Quotient(7, 1)));
  EXPECT_TRUE(Quotient(3, 1).IsNumerator(3));
  EXPECT_TRUE(Quotient(3, 1).IsDenominator(1));
}

TEST(Quotient, BuildsAndSetsFromEverySource) {
  const zvmaf::RationalPair pair = zvmaf::MakeRationalPair(30000, 1001);
  EXPECT_TRUE(Quotient(pair).IsEqual(30000, 1001));
  EXPECT_TRUE(Quotient(&pair).IsEqual(30000, 1001));
  const zvmaf::math::RationalT<int> rational(25, 1);
  EXPECT_TRUE(Quotient(rational).IsEqual(25, 1));
  EXPECT_TRUE(Quotient(&rational).IsEqual(25, 1));
  const Quotient source(48000, 1);
  EXPECT_TRUE(Quotient(&source).IsEqual(48000, 1));

  // One object is reused on purpose: each assignment must replace both parts left by the step
  // before, and each single-part clear must leave the other part alone. The order of these steps
  // therefore matters.
  Quotient q;
  q = pair;
  EXPECT_TRUE(q.IsEqual(30000, 1001));
  q = rational;
  EXPECT_TRUE(q.IsEqual(25, 1));
  q = q;  // Self-assignment keeps the value.
  EXPECT_TRUE(q.IsEqual(25, 1));
  q.ClearNumerator();
  EXPECT_TRUE(q.IsEqual(0, 1));
  q.SetNumerator(3);
  q.ClearDenominator();
  EXPECT_TRUE(q.IsEqual(3, 0));
  q.Clear();
  EXPECT_TRUE(q.IsEqual(zvmaf::QuotientUnSet));

  zvmaf::RationalPair cleared = pair;
  zvmaf::ClearRationalPair(&cleared);
  EXPECT_EQ(cleared.numerator, 0);
  EXPECT_EQ(cleared.denominator, 0);
}

TEST(Quotient, Text) {
  EXPECT_EQ(Quotient(-1, 2).ToString(), "-1/2");
  EXPECT_EQ(Quotient(-1, 2).ToString(":"), "-1:2");
  EXPECT_EQ(Quotient(30000, 1001).ToString(std::string(" per ")), "30000 per 1001");
  // The old text must be replaced, not appended to, and a null separator falls back to the slash.
  // The extreme values give the longest numerator an int32_t can print, 11 characters with its
  // sign.
  std::string out = "old";
  Quotient(INT32_MIN, INT32_MAX).ToString(out, nullptr);
  EXPECT_EQ(out, "-2147483648/2147483647");
}

TEST(Quotient, Reduction) {
  // Equal parts collapse to 1 with their sign kept, so -7/-7 becomes -1/-1 and even 0/0 becomes
  // 1/1. When just one part is zero, the pair stays as it is: 0/5 is not turned into 0/1.
  // 48000/44100 loses the common factor 300 and gives 160/147. INT32_MIN over 2^30 gives -2/1, a
  // case where negating the numerator first would overflow.
  const struct {
    int32_t num, den, reducedNum, reducedDen;
  } cases[] = {
      {6, 4, 3, 2},          {-6, 4, -3, 2},        {4, 4, 1, 1},          {0, 0, 1, 1},
      {7, 7, 1, 1},          {-7, -7, -1, -1},      {0, 5, 0, 5},          {5, 0, 5, 0},
      {90000, 1000, 90, 1},  {48000, 44100, 160, 147}, {30000, 1001, 30000, 1001},
      {209458, 314187, 2, 3},  // 2 and 3 times the largest prime of the table.
      {INT32_MIN, 1 << 30, -2, 1},
  };
  for (const auto& c : cases) {
    // ReduceInt works in place, so it gets copies; the const row is still needed for the member
    // version and for the failure text.
    int32_t a = c.num, b = c.den;
    zvmaf::math::ReduceInt(&a, &b);
    EXPECT_EQ(a, c.reducedNum) << c.num << "/" << c.den;
    EXPECT_EQ(b, c.reducedDen) << c.num << "/" << c.den;
    Quotient q(c.num, c.den);
    q.Reduce();
    EXPECT_TRUE(q.IsEqual(c.reducedNum, c.reducedDen)) << c.num << "/" << c.den;
  }
}

TEST(Quotient, ReductionBeyondThePrimeTableIsReported) {
  // The shared factor lies outside the table, so both values must come back unchanged and the
  // message on stderr is the only sign of it.
  int32_t a = 209486, b = 314229;  // 2 and 3 times 104743, a prime past the table.
  testing::internal::CaptureStderr();
  zvmaf::math::ReduceInt(&a, &b);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a, 209486);
  EXPECT_EQ(b, 314229);
  EXPECT_NE(err.find("ReduceInt(): FIXME: (209486,314229) Result May not be reduced. "
                     "Implement Reduction based on GCD Here.\n"),
            std::string::npos)
      << err;

  testing::internal::CaptureStderr();
  // A common factor of this pair could be at most 1001, well inside the table, so nothing may be
  // printed.
  int32_t c = 30000, d = 1001;
  zvmaf::math::ReduceInt(&c, &d);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Quotient, PrimeTable) {
  const int32_t* primes = zvmaf::math::GetReducePrimeTable();
  EXPECT_EQ(primes[0], 2);
  EXPECT_EQ(primes[1], 3);
  // An entry lost or doubled earlier in the table would shift this position, so the check covers
  // more than one element.
  EXPECT_EQ(primes[999], 7919);  // The thousandth prime.
  EXPECT_EQ(primes[zvmaf::math::kReducePrimeCount - 2], 104723);
  EXPECT_EQ(primes[zvmaf::math::kReducePrimeCount - 1], 104729);
}

TEST(Quotient, SmallPrimeReductions) {
  // Halving repeats while both parts are even: -12/8 goes through -6/4 to -3/2, and 8/2 stops at
  // 4/1. The small primes include 2, 3 and 5, also repeated, so 50/75 is divided by 5 twice to
  // reach 2/3. A factor of 7 is not tried, which is why 14/21 stays.
  const struct {
    int32_t num, den, byTwoNum, byTwoDen, smallNum, smallDen;
  } cases[] = {
      {60, 90, 30, 45, 2, 3},   {8, 2, 4, 1, 4, 1},     {14, 21, 14, 21, 14, 21},
      {-12, 8, -3, 2, -3, 2},   {2, 2, 1, 1, 1, 1},     {9, 27, 9, 27, 1, 3},
      {50, 75, 50, 75, 2, 3},
  };
  for (const auto& c : cases) {
    Quotient byTwo(c.num, c.den), small(c.num, c.den);
    byTwo.ReduceByTwo();
    small.ReduceBySmallPrimes();
    EXPECT_TRUE(byTwo.IsEqual(c.byTwoNum, c.byTwoDen)) << byTwo.ToString();
    EXPECT_TRUE(small.IsEqual(c.smallNum, c.smallDen)) << small.ToString();
  }
}

TEST(Quotient, MessageExportLeavesZeroPartsAbsent) {
  const struct {
    int32_t num, den;
    bool hasNum, hasDen;
  } cases[] = {{0, 0, false, false}, {0, 1, false, true}, {30000, 1001, true, true},
               {-5, 0, true, false}};
  for (const auto& c : cases) {
    zvmaf::proto::Quotient message;
    // Filling both fields first shows that the export removes stale values: for 0/1 the 77 must
    // disappear, not merely stay unwritten. Reading the message back turns an absent field into 0,
    // so the round trip loses nothing.
    message.set_num(77);
    message.set_den(88);
    EXPECT_TRUE(Quotient(c.num, c.den).ToProtobufMessage(&message));
    EXPECT_EQ(message.has_num(), c.hasNum) << c.num << "/" << c.den;
    EXPECT_EQ(message.has_den(), c.hasDen) << c.num << "/" << c.den;
    EXPECT_TRUE(Quotient(message).IsEqual(c.num, c.den));
    Quotient back(1, 1);
    back = message;
    EXPECT_TRUE(back.IsEqual(c.num, c.den));
  }
  const zvmaf::proto::Quotient empty;
  // An empty message reads as 0/0 and so converts to infinity, whereas a null message pointer
  // gives NaN; callers can tell the two apart.
  EXPECT_TRUE(Quotient(&empty).IsEqual(0, 0));
  EXPECT_EQ(zvmaf::ToDouble(empty), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(zvmaf::ToDouble(static_cast<const zvmaf::proto::Quotient*>(nullptr))));
  zvmaf::proto::Quotient half;
  half.set_num(1);
  half.set_den(2);
  EXPECT_EQ(zvmaf::ToDouble(&half), 0.5);
}

using QuotientDeathTest = testing::Test;

// The expected texts are matched against the stderr of the dying child process, so they depend on
// the wording of the checked conditions. In the last case a valid first pointer is needed to get
// past the check on a.
TEST_F(QuotientDeathTest, NullSourcesAbort) {
  EXPECT_DEATH(Quotient(static_cast<const zvmaf::RationalPair*>(nullptr)), "quotient != NULL");
  EXPECT_DEATH(Quotient(static_cast<const Quotient*>(nullptr)), "quotient != NULL");
  EXPECT_DEATH(Quotient(static_cast<const zvmaf::proto::Quotient*>(nullptr)), "quotient != NULL");
  EXPECT_DEATH(Quotient(1, 2).ToProtobufMessage(nullptr), "pbMessage != NULL");
  EXPECT_DEATH(zvmaf::math::ReduceInt(nullptr, nullptr), "a != NULL");
  int32_t a = 1;
  EXPECT_DEATH(zvmaf::math::ReduceInt(&a, nullptr), "b != NULL");
}

}  // namespace
