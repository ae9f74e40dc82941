// zvmaf::math: the small numeric vocabulary the engine shares. The rational base that
// quotients, time bases and frame rates derive from, with its fraction reduction;
// classification of floating-point values for the three precisions; rounding to integers;
// tolerance tests in absolute terms and in percent (descriptor comparisons accept fields
// that agree within a percentage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace zvmaf::math {

// The rational base. It carries no behaviour: media code also uses a bare RationalT<int>
// as a temporary to hand a ratio to a Quotient setter, hence the public fields.
template <typename T>
class RationalT {
 public:
  constexpr RationalT() : numerator_(0), denominator_(0) {}
  constexpr RationalT(T numerator, T denominator)
      : numerator_(numerator), denominator_(denominator) {}
  constexpr RationalT(const RationalT&) = default;
  constexpr RationalT& operator=(const RationalT&) = default;
  constexpr virtual ~RationalT() {}

  T numerator_;
  T denominator_;
};

// Number of primes in the reduction table, and the largest of them.
inline constexpr size_t kReducePrimeCount = 10000;
inline constexpr int32_t kReduceLargestPrime = 104729;

// The first 10000 primes, 2 ... 104729, in increasing order.
const int32_t* GetReducePrimeTable();

// Reduces *a / *b in place, each keeping its sign, by the prime table. Equal magnitudes
// (0/0 included) become 1/1. Parts whose common factors lie beyond the table are reported
// and left partly reduced.
void ReduceInt(int32_t* a, int32_t* b);

// Classification. Each precision uses its own thresholds.
template <typename T>
inline bool IsNAN(const T& value) {
  return value != value;  // NOLINT: NaN is the only value unequal to itself.
}
template <typename T>
inline bool Isfinite(const T& value) {
  return !IsNAN(value) && value <= std::numeric_limits<T>::max() &&
         value >= -std::numeric_limits<T>::max();
}
template <typename T>
inline bool IsNormal(const T& value) {
  if (IsNAN(value)) {
    return false;
  }
  const T magnitude = value < 0 ? -value : value;
  return magnitude >= std::numeric_limits<T>::min() &&
         magnitude <= std::numeric_limits<T>::max();
}
template <typename T>
inline bool IsINF(const T& value) {
  return value > std::numeric_limits<T>::max() || value < -std::numeric_limits<T>::max();
}
template <typename T>
inline bool IsNANorINF(const T& value) {
  return IsNAN(value) || IsINF(value);
}
template <typename T>
inline bool IsINForIsNAN(const T& value) {
  return IsNANorINF(value);
}

// Special values; T is float, double or long double.
template <typename T = double>
inline T QuietNaN() {
  // The extended value is the double's NaN widened, not long double's own pattern.
  if constexpr (sizeof(T) > sizeof(double)) {
    return static_cast<T>(std::numeric_limits<double>::quiet_NaN());
  } else {
    return std::numeric_limits<T>::quiet_NaN();
  }
}
template <typename T = double>
inline T NegativeQuietNaN() {
  return -QuietNaN<T>();
}
template <typename T = double>
inline T PositiveInfinity() {
  return std::numeric_limits<T>::infinity();
}
template <typename T = double>
inline T NegativeInfinity() {
  return -std::numeric_limits<T>::infinity();
}
template <typename T = double>
inline T PositiveZero() {
  return static_cast<T>(0);
}
template <typename T = double>
inline T NegativeZero() {
  return -static_cast<T>(0);
}

// Nearest integer, halves away from zero. NaN and values outside the target range give
// the type's smallest value with errno ERANGE: the C library's own 32-bit answer is not
// usable here because its long is 64 bits wide.
int32_t RoundToS32(const double& value);
int32_t RoundToS32(const long double& value);
int64_t RoundToS64(const double& value);
int64_t RoundToS64(const long double& value);

// Nearest integer in the current rounding mode (ties to even by default), clamped to
// [lower, upper]; NaN gives lower.
int64_t RoundToS64Clamped(double value, int64_t lower, int64_t upper);

bool IsWithinTolerance(double value, double reference, double tolerance);
bool IsOutsideTolerance(double value, double reference, double tolerance);

// True when `value` lies within `percent` percent of `reference`.
bool IsWithinPercent(int32_t reference, int32_t value, uint32_t percent);
// The same with the tolerance in hundredths of a percent.
bool IsWithinHundredthsOfPercent(int32_t reference, int32_t value, uint32_t hundredths);

// Prints the value and its classification to standard output.
void PrintDoubleInfo(const char* name, const double* value);

// Self-check of the double classification; prints its findings when `print` is set.
bool RunUnitTests(bool print);

}  // namespace zvmaf::math
