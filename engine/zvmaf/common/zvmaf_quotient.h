// zvmaf::Quotient: the engine's rational number, a signed 32-bit numerator over a signed
// 32-bit denominator. It serves as time base (1/90000, 1001/30000), as frame rate
// (30000/1001) and as any other ratio media code hands around. It is a value: small,
// copyable, never allocating, and valid only when both parts are above zero. Nothing is
// reduced implicitly, so 1/2 and 2/4 are different quotients until Reduce is called.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_math.h"

namespace zvmaf {

namespace proto {
class Quotient;
}  // namespace proto

// The plain numerator/denominator record in which media and FFmpeg code hands ratios and
// time bases around.
struct RationalPair {
  int32_t numerator;
  int32_t denominator;
};

constexpr RationalPair MakeRationalPair(int32_t numerator, int32_t denominator) {
  return RationalPair{numerator, denominator};
}
void ClearRationalPair(RationalPair* pair);

class Quotient : public math::RationalT<int> {
 public:
  constexpr Quotient() : RationalT(0, 0) {}
  constexpr Quotient(int32_t numerator, int32_t denominator) : RationalT(numerator, denominator) {}
  constexpr Quotient(const RationalPair& pair)  // NOLINT: the plain pair converts freely.
      : RationalT(pair.numerator, pair.denominator) {}
  explicit Quotient(const RationalPair* pair);
  explicit Quotient(const Quotient* quotient);
  constexpr Quotient(const math::RationalT<int>& rational)  // NOLINT: any rational of the hierarchy.
      : RationalT(rational.numerator_, rational.denominator_) {}
  explicit Quotient(const math::RationalT<int>* rational);
  // From the message's stored values; an absent field reads as 0.
  explicit Quotient(const proto::Quotient& message);
  explicit Quotient(const proto::Quotient* message);
  constexpr Quotient(const Quotient&) = default;
  constexpr ~Quotient() override {}

  Quotient& operator=(const Quotient& other) {
    Set(other);
    return *this;
  }
  Quotient& operator=(const RationalPair& pair) {
    Set(pair);
    return *this;
  }
  Quotient& operator=(const math::RationalT<int>& rational) {
    Set(rational);
    return *this;
  }
  Quotient& operator=(const proto::Quotient& message) {
    Set(message);
    return *this;
  }

  void Set(int32_t numerator, int32_t denominator) {
    numerator_ = numerator;
    denominator_ = denominator;
  }
  void Set(const Quotient& other) {
    if (&other != this) {
      Set(other.numerator_, other.denominator_);
    }
  }
  void Set(const RationalPair& pair) { Set(pair.numerator, pair.denominator); }
  void Set(const math::RationalT<int>& rational) {
    Set(rational.numerator_, rational.denominator_);
  }
  void Set(const proto::Quotient& message);
  void Clear() { Set(0, 0); }
  void ClearNumerator() { numerator_ = 0; }
  void ClearDenominator() { denominator_ = 0; }
  void SetNumerator(int32_t numerator) { numerator_ = numerator; }
  void SetDenominator(int32_t denominator) { denominator_ = denominator; }

  int32_t GetNumerator() const { return numerator_; }
  int32_t GetDenominator() const { return denominator_; }

  bool IsValid() const { return IsValid(numerator_, denominator_); }
  bool IsEqual(const Quotient& other) const {
    return numerator_ == other.numerator_ && denominator_ == other.denominator_;
  }
  bool IsEqual(int32_t numerator, int32_t denominator) const {
    return numerator_ == numerator && denominator_ == denominator;
  }
  bool IsNumerator(int32_t numerator) const { return numerator_ == numerator; }
  bool IsDenominator(int32_t denominator) const { return denominator_ == denominator; }
  // Equal parts, or both denominators 0: two undefined ratios count as the same.
  bool IsEqualOrUndefined(const Quotient& other) const {
    return IsEqual(other) || (denominator_ == 0 && other.denominator_ == 0);
  }
  // A denominator of 0 answers +infinity, 0/0 included, so callers never see a NaN.
  double ToDouble() const { return ToDouble(numerator_, denominator_); }

  static bool IsValid(int32_t numerator, int32_t denominator) {
    return numerator > 0 && denominator > 0;
  }
  static bool IsNonZero(int32_t numerator, int32_t denominator) {
    return numerator != 0 && denominator != 0;
  }
  static bool IsDefined(int32_t /*numerator*/, int32_t denominator) { return denominator != 0; }
  static double ToDouble(int32_t numerator, int32_t denominator);

  // In place, each part keeping its sign.
  void Reduce();
  void ReduceByTwo();
  // Factors 2, 3 and 5 only; Reduce is the complete form.
  void ReduceBySmallPrimes();

  // "numerator<separator>denominator"; a NULL separator means "/".
  void ToString(std::string& out, const char* separator = nullptr) const;
  void ToString(std::string& out, const std::string& separator) const;
  std::string ToString(const char* separator = nullptr) const;
  std::string ToString(const std::string& separator) const;

  // Writes both parts into `message`, leaving absent the parts that are 0. True when the
  // message then reads back as this quotient.
  bool ToProtobufMessage(proto::Quotient& message) const;
  bool ToProtobufMessage(proto::Quotient* message) const;
};

inline bool IsValid(const Quotient& quotient) { return quotient.IsValid(); }

// num/den of a message; +infinity for a denominator of 0, NaN for a missing message.
double ToDouble(const proto::Quotient& message);
double ToDouble(const proto::Quotient* message);

// The unset quotient, 0/0; constant-initialised, so usable from any static constructor.
inline constexpr Quotient QuotientUnSet{};

}  // namespace zvmaf
