/*
 * Reduces fractions by trial division over a prime table built at compile time, rounds
 * floating-point values to integers with defined answers for NaN and out-of-range input, and tests
 * whether values agree within an absolute or relative tolerance. No function keeps state between
 * calls and the table is constant; the checked rounding reports failure through errno. The
 * self-check at the end runs the header's classification templates over doubles whose class is
 * known.
 */
#include "zvmaf/common/zvmaf_math.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf::math {

namespace {

constexpr int32_t kSieveLimit = kReduceLargestPrime + 1;

// Sieve of Eratosthenes, evaluated by the compiler. Crossing out starts at i * i because smaller
// multiples of i have a smaller prime factor and are already marked: for 5, the values 10, 15 and
// 20 went with 2 and 3.
constexpr std::array<int32_t, kReducePrimeCount> MakePrimeTable() {
  std::array<bool, kSieveLimit> composite{};
  for (int32_t i = 2; i * i < kSieveLimit; ++i) {
    if (!composite[i]) {
      for (int32_t j = i * i; j < kSieveLimit; j += i) {
        composite[j] = true;
      }
    }
  }
  std::array<int32_t, kReducePrimeCount> primes{};
  size_t count = 0;
  for (int32_t i = 2; i < kSieveLimit && count < kReducePrimeCount; ++i) {
    if (!composite[i]) {
      primes[count++] = i;
    }
  }
  return primes;
}

constexpr std::array<int32_t, kReducePrimeCount> kPrimes = MakePrimeTable();
// Ties the two header constants to the generated table, so changing one without the other stops
// the build. A count set too high would leave zeros at the end and fail here as well.
static_assert(kPrimes[0] == 2 && kPrimes[kReducePrimeCount - 1] == kReduceLargestPrime);

}  // namespace

const int32_t* GetReducePrimeTable() { return kPrimes.data(); }

// Works on 64-bit magnitudes, because that of -2147483648 does not fit 32 bits, and puts each sign
// back at the end. For 1920/1080 the loop over twos gives 240/135, then 3 gives 80/45 and 5 gives
// 16/9; the search ends at 11, which exceeds 9. A single zero is left alone: 0/5 stays 0/5.
void ReduceInt(int32_t* a, int32_t* b) {
  if (a == nullptr) {
    ZVMAF_ASSERT_FAILED("a != NULL");
  }
  if (b == nullptr) {
    ZVMAF_ASSERT_FAILED("b != NULL");
  }
  const int32_t entryA = *a;
  const int32_t entryB = *b;
  int64_t x = entryA < 0 ? -static_cast<int64_t>(entryA) : entryA;
  int64_t y = entryB < 0 ? -static_cast<int64_t>(entryB) : entryB;

  if (x == y) {
    x = 1;
    y = 1;
  } else if (x > 1 && y > 1) {
    while (x > 1 && y > 1 && (x % 2) == 0 && (y % 2) == 0) {
      x /= 2;
      y /= 2;
    }
  }
  for (size_t i = 0; i < kReducePrimeCount; ++i) {
    const int64_t p = kPrimes[i];
    // A common factor cannot exceed the smaller part, so larger primes need no trial.
    if ((x < y ? x : y) < p) {
      break;
    }
    while ((x % p) == 0 && (y % p) == 0) {
      x /= p;
      y /= p;
    }
  }
  // If either part is at most 104729, every possible common prime was in the table and the
  // fraction is fully reduced. With both above it, a larger shared prime may remain.
  if (x > kReduceLargestPrime && y > kReduceLargestPrime) {
    ZVMAF_ERROR_PRINTF("FIXME: (%d,%d) Result May not be reduced. Implement Reduction based on GCD Here.\n",
                       entryA, entryB);
  }
  *a = static_cast<int32_t>(entryA < 0 ? -x : x);
  *b = static_cast<int32_t>(entryB < 0 ? -y : y);
}

namespace {

template <typename Integer, typename Float>
Integer RoundAwayFromZeroChecked(Float value) {
  const Float rounded = std::round(value);
  // Both limits are exact powers of two in every floating type, so the comparison is exact.
  const Float lowest = static_cast<Float>(std::numeric_limits<Integer>::min());
  const Float beyond = -lowest;
  // Written as a negation so that NaN, which fails every comparison, takes the error path.
  // Rounding comes first: for 32 bits 2147483647.4 is accepted, while 2147483647.5 becomes
  // 2147483648 and is refused.
  if (!(rounded >= lowest && rounded < beyond)) {
    // The smallest value is also a valid result, so only errno tells the two apart. Success does
    // not clear it; a caller that checks must zero it beforehand.
    errno = ERANGE;
    return std::numeric_limits<Integer>::min();
  }
  return static_cast<Integer>(rounded);
}

}  // namespace

int32_t RoundToS32(const double& value) { return RoundAwayFromZeroChecked<int32_t>(value); }
int32_t RoundToS32(const long double& value) { return RoundAwayFromZeroChecked<int32_t>(value); }
int64_t RoundToS64(const double& value) { return RoundAwayFromZeroChecked<int64_t>(value); }
int64_t RoundToS64(const long double& value) { return RoundAwayFromZeroChecked<int64_t>(value); }

int64_t RoundToS64Clamped(double value, int64_t lower, int64_t upper) {
  const long double x = value;
  // Infinities and values beyond 64 bits are settled before llrint, whose result for them is
  // unspecified. NaN fails both comparisons and needs its own test.
  if (x >= 9223372036854775807.0L) {
    return upper;
  }
  if (x <= -9223372036854775808.0L) {
    return lower;
  }
  if (IsNAN(value)) {
    return lower;
  }
  const int64_t r = std::llrint(value);
  if (r > upper) {
    return upper;
  }
  if (r < lower) {
    return lower;
  }
  return r;
}

// The sign of the tolerance is ignored. A NaN in any argument gives false, and so true from
// IsOutsideTolerance.
bool IsWithinTolerance(double value, double reference, double tolerance) {
  const double t = std::fabs(tolerance);
  return value >= reference - t && value <= reference + t;
}

bool IsOutsideTolerance(double value, double reference, double tolerance) {
  return !IsWithinTolerance(value, reference, tolerance);
}

namespace {

// The tolerance is a share of the reference, rounded to a whole number. For reference 30 and 500
// hundredths (5 percent) it is 1.5, rounded to 2, so 28 to 32 pass. A reference of 0 matches only
// 0. The limits are computed in double, so they cannot overflow near the ends of the 32-bit range.
bool IsWithinHundredths(int32_t reference, int32_t value, uint32_t hundredths) {
  if (hundredths == 0) {
    return reference == value;
  }
  if (reference == value) {
    return true;
  }
  const double magnitude = std::fabs(static_cast<double>(reference));
  const long double scaled = static_cast<long double>(magnitude * hundredths) / 100.0L / 100.0L;
  const double tolerance = static_cast<double>(std::round(scaled));
  const double r = reference;
  const double v = value;
  return v >= r - tolerance && v <= r + tolerance;
}

}  // namespace

bool IsWithinPercent(int32_t reference, int32_t value, uint32_t percent) {
  return IsWithinHundredths(reference, value, percent * 100u);
}

bool IsWithinHundredthsOfPercent(int32_t reference, int32_t value, uint32_t hundredths) {
  return IsWithinHundredths(reference, value, hundredths);
}

void PrintDoubleInfo(const char* name, const double* value) {
  // A null pointer is shown as NaN rather than refused.
  const double v = value != nullptr ? *value : QuietNaN<double>();
  const std::string text = String::FromDouble(v, 2);
  std::fprintf(stdout,
               "  %s:%s\n    Isfinite:%s IsNormal:%s IsINF:%s IsNAN:%s IsNANorINF:%s IsINForIsNAN:%s\n",
               name != nullptr ? name : "", text.c_str(), String::BoolToYN(Isfinite(v)),
               String::BoolToYN(IsNormal(v)), String::BoolToYN(IsINF(v)),
               String::BoolToYN(IsNAN(v)), String::BoolToYN(IsNANorINF(v)),
               String::BoolToYN(IsINForIsNAN(v)));
  std::fflush(stdout);
}

bool RunUnitTests(bool print) {
  struct Named {
    const char* name;
    double value;
    bool finite, normal, inf, nan;
  };
  // Zeros are finite but not normal, because their magnitude lies below the smallest normal
  // double.
  const Named values[] = {
      {"zero", 0.0, true, false, false, false},
      {"zero_neg", -0.0, true, false, false, false},
      {"infinite", PositiveInfinity<double>(), false, false, true, false},
      {"infinite_neg", NegativeInfinity<double>(), false, false, true, false},
      {"anumber", 4.0, true, true, false, false},
      {"anumber_neg", -4.0, true, true, false, false},
      {"fpinf", HUGE_VAL, false, false, true, false},
      {"fpnan", QuietNaN<double>(), false, false, false, true},
      {"sqrt(-4.0)", std::sqrt(-4.0), false, false, false, true},
  };
  if (print) {
    std::fprintf(stdout, "\nDouble TEST:\n");
    for (const Named& n : values) {
      PrintDoubleInfo(n.name, &n.value);
    }
  }
  // Each flag covers one classification over all the values, so one mismatch fails that check. The
  // last flag covers both combined tests, IsNANorINF and IsINForIsNAN.
  bool finite = true, normal = true, inf = true, nan = true, nanOrInf = true;
  for (const Named& n : values) {
    finite = finite && Isfinite(n.value) == n.finite;
    normal = normal && IsNormal(n.value) == n.normal;
    inf = inf && IsINF(n.value) == n.inf;
    nan = nan && IsNAN(n.value) == n.nan;
    nanOrInf = nanOrInf && IsNANorINF(n.value) == (n.nan || n.inf) &&
               IsINForIsNAN(n.value) == (n.nan || n.inf);
  }
  const struct {
    const char* check;
    bool passed;
  } checks[] = {{"Finite", finite}, {"Normal", normal}, {"Infinity", inf},
                {"NaN", nan},       {"NaN and Infinity", nanOrInf}};
  bool result = true;
  for (const auto& c : checks) {
    result = result && c.passed;
    if (!print) {
      continue;
    }
    if (c.passed) {
      std::fprintf(stdout, "Successful Test Results for %s Check.\n", c.check);
    } else {
      ZVMAF_ERROR_PRINTF("UnExpected Results for %s Check.\n", c.check);
    }
  }
  if (print) {
    std::fprintf(stdout, result ? "Double TEST: UnitTests Completed Successfully.\n"
                                : "Double TEST: UnitTests Failed.\n");
    std::fflush(stdout);
  }
  return result;
}

}  // namespace zvmaf::math
