// zvmaf::TimeStamp: how the engine carries time. A signed 64-bit count of ticks with the
// TimeBase that says how long one tick lasts (n/d seconds). Samples, decode and
// presentation times, durations, latencies, statistics windows and the player clock
// (1/90000) are all stamps, so the type is a small allocation-free value with exactly one
// invalid state that every operation propagates: the tick value INT64_MIN+1 (INT64_MIN
// counts as invalid too) or a time base whose parts are not both above zero.
//
// Conversions between time bases are exact and truncate toward zero: -1 tick of 1001/30000
// is -33 ms, never -34. Sums and differences never wrap; a result that does not fit is the
// invalid value.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

namespace proto {
class Quotient;
class TimeStamp;
}  // namespace proto

class TimeStamp;

// Constant time bases. They are constant-initialised, so static constructors elsewhere can
// use them before the library has finished loading.
inline constexpr RationalPair kTimeBaseSeconds{1, 1};
inline constexpr RationalPair kTimeBaseDeciSeconds{1, 10};
inline constexpr RationalPair kTimeBaseCentiSeconds{1, 100};
inline constexpr RationalPair kTimeBaseMilliSeconds{1, 1000};
inline constexpr RationalPair kTimeBaseMicroSeconds{1, 1000000};
inline constexpr RationalPair kTimeBase100NanoSeconds{1, 10000000};
inline constexpr RationalPair kTimeBaseNanoSeconds{1, 1000000000};
inline constexpr RationalPair kTimeBase48KHz{1, 48000};
inline constexpr RationalPair kTimeBase90KHz{1, 90000};
inline constexpr RationalPair kTimeBase180KHz{1, 180000};
inline constexpr RationalPair kTimeBase27MHz{1, 27000000};
inline constexpr RationalPair kTimeBase705600000{1, 705600000};

// A Quotient used as the length of one tick. Valid when both parts are above zero.
class TimeBase : public Quotient {
 public:
  constexpr TimeBase() : Quotient() {}
  constexpr TimeBase(int32_t numerator, int32_t denominator) : Quotient(numerator, denominator) {}
  constexpr TimeBase(const RationalPair& pair) : Quotient(pair) {}  // NOLINT
  explicit TimeBase(const RationalPair* pair);
  constexpr TimeBase(const Quotient& quotient) : Quotient(quotient) {}  // NOLINT
  constexpr TimeBase(const TimeBase& other) : Quotient(other) {}
  // A NULL rational leaves 0/0: callers pass optional rationals of the hierarchy here.
  explicit TimeBase(const math::RationalT<int>* rational);
  explicit TimeBase(const proto::Quotient& message);
  explicit TimeBase(const proto::Quotient* message);
  constexpr ~TimeBase() override {}

  // The time base of one period of `rate` (30000/1001 gives 1001/30000).
  static TimeBase FromRate(const Quotient& rate) {
    return TimeBase(rate.GetDenominator(), rate.GetNumerator());
  }
  static TimeBase FromRate(int32_t rateNumerator, int32_t rateDenominator) {
    return TimeBase(rateDenominator, rateNumerator);
  }

  TimeBase& operator=(const TimeBase& other) {
    Quotient::Set(other);
    return *this;
  }
  TimeBase& operator=(const Quotient& other) {
    Quotient::Set(other);
    return *this;
  }
  TimeBase& operator=(const RationalPair& pair) {
    Quotient::Set(pair);
    return *this;
  }
  // A NULL pair aborts, as the pointer constructor does.
  TimeBase& operator=(const RationalPair* pair);
  TimeBase& operator=(const math::RationalT<int>* rational);
  TimeBase& operator=(const proto::Quotient& message);
  TimeBase& operator=(const proto::Quotient* message);
  using Quotient::Set;
  void Set(const proto::Quotient& message);

  void SetInverse(int32_t rateNumerator, int32_t rateDenominator) {
    Quotient::Set(rateDenominator, rateNumerator);
  }
  // Writes the inverse (den/num) of this time base into `out`.
  void GetInverse(Quotient& out) const { out.Set(GetDenominator(), GetNumerator()); }

  // Equal parts, or both invalid: every unusable time base is the same "no time base".
  bool operator==(const Quotient& other) const {
    const bool valid = IsValid();
    const bool otherValid = other.IsValid();
    if (!valid || !otherValid) {
      return valid == otherValid;
    }
    return IsEqual(other);
  }
  bool operator!=(const Quotient& other) const { return !(*this == other); }
};

// The unset time base, 0/0.
inline constexpr TimeBase TimeBaseUnSet{};

// The plain record in which media and FFmpeg code hands a stamp around.
struct TimeStampValue {
  int64_t value;
  int32_t numerator;
  int32_t denominator;

  void InValidate();
  bool IsValidValue() const;
};

class TimeStamp {
 public:
  static constexpr int64_t kInValidValue = std::numeric_limits<int64_t>::min() + 1;
  static constexpr int64_t kMinimumValidValue = std::numeric_limits<int64_t>::min() + 2;

  // Results of Compare, the engine's shared comparison codes.
  static constexpr uint32_t COMPARISON_UNSET = 0;
  static constexpr uint32_t COMPARISON_LESS = '<LES';
  static constexpr uint32_t COMPARISON_EQUAL = '==EQ';
  static constexpr uint32_t COMPARISON_GREATER = '>GRT';
  static constexpr uint32_t COMPARISON_INVALID = 'INVL';

  // Qualifiers of TimeStampDelta.
  static constexpr uint32_t DELTA_ANY = 0;                // a - b
  static constexpr uint32_t DELTA_LARGER = 'LGER';        // a - b, only when a >= b
  static constexpr uint32_t DELTA_LARGER_SIGNED = 'LGES'; // as LGER, both non-negative
  static constexpr uint32_t DELTA_POSITIVE = 'POS+';      // a - b, both non-negative
  static constexpr uint32_t DELTA_SPAN = 'SFML';          // larger minus smaller
  static constexpr uint32_t DELTA_SPAN_SIGNED = 'SFMM';   // as SFML, both non-negative

  class BreakDownSeconds;
  // A stamp shared between threads: zvmaf_timestamp_wallet.h.
  class Wallet;

  // Construction copies what it is given without validating it: bad input is an invalid
  // stamp, not an error.
  TimeStamp() : value_(kInValidValue), timeBase_() {}
  TimeStamp(const TimeStamp& other) = default;
  explicit TimeStamp(const TimeStamp* other);
  TimeStamp(const TimeStampValue& record)  // NOLINT
      : value_(record.value), timeBase_(record.numerator, record.denominator) {}
  explicit TimeStamp(const TimeStampValue* record);
  explicit TimeStamp(const proto::TimeStamp& message);
  explicit TimeStamp(const proto::TimeStamp* message);
  TimeStamp(int64_t value, const Quotient& timeBase) : value_(value), timeBase_(timeBase) {}
  TimeStamp(int64_t value, const RationalPair& timeBase) : value_(value), timeBase_(timeBase) {}
  TimeStamp(int64_t value, const proto::Quotient& timeBase);
  TimeStamp(int64_t value, int32_t numerator, int32_t denominator)
      : value_(value), timeBase_(numerator, denominator) {}
  ~TimeStamp() = default;

  TimeStamp& operator=(const TimeStamp& other) {
    if (&other != this) {
      value_ = other.value_;
      timeBase_ = other.timeBase_;
    }
    return *this;
  }
  TimeStamp& operator=(const proto::TimeStamp& message) {
    Set(message);
    return *this;
  }

  void Set(const TimeStampValue& record) {
    Set(record.value, record.numerator, record.denominator);
  }
  void Set(int64_t value, const Quotient& timeBase) {
    Set(value, timeBase.GetNumerator(), timeBase.GetDenominator());
  }
  void Set(int64_t value, const RationalPair& timeBase) {
    Set(value, timeBase.numerator, timeBase.denominator);
  }
  void Set(int64_t value, int32_t numerator, int32_t denominator) {
    value_ = value;
    timeBase_.Set(numerator, denominator);
  }
  void Set(const proto::TimeStamp& message);
  void SetValue(int64_t value) { value_ = value; }
  // Replaces the time base without rescaling the value (that is ChangeTimeBase).
  void SetTimeBase(const Quotient& timeBase) { timeBase_.Set(timeBase); }
  void SetTimeBase(int32_t numerator, int32_t denominator) {
    timeBase_.Set(numerator, denominator);
  }
  void SetTimeBaseFromRate(const Quotient& rate) {
    timeBase_.SetInverse(rate.GetNumerator(), rate.GetDenominator());
  }
  void SetTimeBaseFromRate(int32_t rateNumerator, int32_t rateDenominator) {
    timeBase_.SetInverse(rateNumerator, rateDenominator);
  }
  // `value` periods of `rate`: 3 at 25/1 is 3 ticks of 1/25.
  void SetFromRate(int64_t value, const Quotient& rate) {
    value_ = value;
    SetTimeBaseFromRate(rate);
  }
  void SetFromRate(int64_t value, int32_t rateNumerator, int32_t rateDenominator) {
    value_ = value;
    SetTimeBaseFromRate(rateNumerator, rateDenominator);
  }
  void InValidate() {
    value_ = kInValidValue;
    timeBase_.Clear();
  }
  void InValidateValue() { value_ = kInValidValue; }
  void InValidateTimeBase() { timeBase_.Clear(); }

  bool IsValid() const { return timeBase_.IsValid() && IsValidValue(value_); }
  bool IsValidTimeBase() const { return timeBase_.IsValid(); }
  bool IsPositive() const { return timeBase_.IsValid() && value_ > 0; }
  bool IsNonNegative() const { return timeBase_.IsValid() && value_ >= 0; }
  // Same raw content, without conversion: 33 of 1/1000 is not identical to 33 of 2/2000.
  bool IsIdentical(const TimeStamp& other) const {
    return IsIdentical(other.value_, other.timeBase_.GetNumerator(),
                       other.timeBase_.GetDenominator());
  }
  bool IsIdentical(int64_t value, const Quotient& timeBase) const {
    return IsIdentical(value, timeBase.GetNumerator(), timeBase.GetDenominator());
  }
  bool IsIdentical(int64_t value, int32_t numerator, int32_t denominator) const {
    return value_ == value && timeBase_.IsEqual(numerator, denominator);
  }

  // Raw tick values.
  static constexpr int64_t GetInValidValue() { return kInValidValue; }
  static constexpr bool IsValidValue(int64_t v) { return v >= kMinimumValidValue; }
  static constexpr bool IsInValidValue(int64_t v) { return v < kMinimumValidValue; }
  static constexpr bool IsPositiveValue(int64_t v) { return v > 0; }
  static constexpr bool IsNonNegativeValue(int64_t v) { return v >= 0; }

  int64_t GetValue() const { return value_; }
  int32_t GetTimeBaseNumerator() const { return timeBase_.GetNumerator(); }
  int32_t GetTimeBaseDenominator() const { return timeBase_.GetDenominator(); }
  const TimeStamp& GetTimeStamp() const { return *this; }
  TimeBase& GetTimeBase() { return timeBase_; }
  const TimeBase& GetTimeBase() const { return timeBase_; }
  void GetTimeBase(Quotient& out) const { out.Set(timeBase_); }
  Quotient& GetQuotient() { return timeBase_; }
  const Quotient& GetQuotient() const { return timeBase_; }
  // The rate view: ticks per second, the inverse of the time base.
  void GetRate(Quotient& out) const { timeBase_.GetInverse(out); }
  Quotient GetRate() const { return Quotient(GetRateNumerator(), GetRateDenominator()); }
  int32_t GetRateNumerator() const { return timeBase_.GetDenominator(); }
  int32_t GetRateDenominator() const { return timeBase_.GetNumerator(); }

  // Writes the stamp into `message`, leaving default fields absent. False when the message
  // cannot carry the stamp (a value of INT64_MIN).
  bool ToProtobufMessage(proto::TimeStamp& message) const;
  bool ToProtobufMessage(proto::TimeStamp* message) const;

  // ---- Conversion. Every failure is kInValidValue.
  int64_t GetValueIn(const Quotient& target) const {
    return ConvertValue(value_, timeBase_, target);
  }
  int64_t GetValueIn(int32_t numerator, int32_t denominator) const {
    return ConvertValue(value_, timeBase_.GetNumerator(), timeBase_.GetDenominator(), numerator,
                        denominator);
  }
  static int64_t GetValueIn(const TimeStamp& stamp, int32_t numerator, int32_t denominator) {
    return stamp.GetValueIn(numerator, denominator);
  }
  int64_t GetValueInTimeBase(const Quotient& target) const { return GetValueIn(target); }
  int64_t GetValueInTimeBase(int32_t numerator, int32_t denominator) const {
    return GetValueIn(numerator, denominator);
  }
  static int64_t ConvertValue(int64_t value, const Quotient& from, const Quotient& to) {
    return ConvertValue(value, from.GetNumerator(), from.GetDenominator(), to.GetNumerator(),
                        to.GetDenominator());
  }
  static int64_t ConvertValue(int64_t value, int32_t fromNumerator, int32_t fromDenominator,
                              int32_t toNumerator, int32_t toDenominator);

  // Rescales the value into `target` and adopts it; a failed conversion leaves the
  // invalid value with the new time base.
  void ChangeTimeBase(const Quotient& target) {
    ChangeTimeBase(target.GetNumerator(), target.GetDenominator());
  }
  void ChangeTimeBase(int32_t numerator, int32_t denominator) {
    value_ = GetValueIn(numerator, denominator);
    timeBase_.Set(numerator, denominator);
  }
  // Takes `other`'s time converted into this stamp's time base.
  void SetConverted(const TimeStamp& other) { value_ = other.GetValueIn(timeBase_); }
  // Adopts `timeBase`, then takes `other`'s time converted into it.
  void SetConverted(const Quotient& timeBase, const TimeStamp& other) {
    const int64_t value = other.GetValueIn(timeBase);
    timeBase_.Set(timeBase);
    value_ = value;
  }
  // Takes `value`, counted in `from`, converted into this stamp's time base.
  void SetConverted(int64_t value, const Quotient& from) {
    value_ = ConvertValue(value, from, timeBase_);
  }
  void SetConverted(int64_t value, int32_t fromNumerator, int32_t fromDenominator) {
    value_ = ConvertValue(value, fromNumerator, fromDenominator, timeBase_.GetNumerator(),
                          timeBase_.GetDenominator());
  }
  void SetConverted(const Quotient& timeBase, int64_t value, const Quotient& from) {
    timeBase_.Set(timeBase);
    SetConverted(value, from);
  }

  // Plain 64-bit arithmetic, exact only while num * value * target den fits 64 bits.
  int64_t GetValueInDirect(const Quotient& target) const;
  // Floating forms; false (out untouched) when the stamp or the target is invalid.
  bool GetValueAsDouble(const Quotient& target, double* out) const;
  bool GetValueAsLongDouble(const Quotient& target, long double* out) const;

  // Fixed units.
  int64_t To90KHz() const { return GetValueIn(kTimeBase90KHz); }
  int64_t Get90KHz() const { return To90KHz(); }
  static int64_t To90KHz(int64_t value, const Quotient& timeBase) {
    return ConvertValue(value, timeBase, kTimeBase90KHz);
  }
  static int64_t To90KHz(int64_t value, int32_t numerator, int32_t denominator) {
    return ConvertValue(value, numerator, denominator, 1, 90000);
  }
  int64_t To180KHz() const { return GetValueIn(kTimeBase180KHz); }
  static int64_t To180KHz(int64_t value, const Quotient& timeBase) {
    return ConvertValue(value, timeBase, kTimeBase180KHz);
  }
  static int64_t To180KHz(int64_t value, int32_t numerator, int32_t denominator) {
    return ConvertValue(value, numerator, denominator, 1, 180000);
  }
  int64_t ToMS() const { return GetValueIn(kTimeBaseMilliSeconds); }
  int64_t GetMS() const { return ToMS(); }
  int64_t GetMilliSeconds() const { return ToMS(); }
  static int64_t ToMS(int64_t value, const Quotient& timeBase) {
    return ConvertValue(value, timeBase, kTimeBaseMilliSeconds);
  }
  static int64_t ToMS(int64_t value, int32_t numerator, int32_t denominator) {
    return ConvertValue(value, numerator, denominator, 1, 1000);
  }
  // `count` periods of `rate` (frames at a frame rate): 3 at 25/1 is 120 ms.
  static int64_t ToMSAtRate(int64_t count, const Quotient& rate) {
    return ConvertValue(count, rate.GetDenominator(), rate.GetNumerator(), 1, 1000);
  }
  static int64_t ToMSAtRate(int64_t count, int32_t rateNumerator, int32_t rateDenominator) {
    return ConvertValue(count, rateDenominator, rateNumerator, 1, 1000);
  }
  int64_t ToUS() const { return GetValueIn(kTimeBaseMicroSeconds); }
  static int64_t ToUS(int64_t value, const Quotient& timeBase) {
    return ConvertValue(value, timeBase, kTimeBaseMicroSeconds);
  }
  static int64_t ToUS(int64_t value, int32_t numerator, int32_t denominator) {
    return ConvertValue(value, numerator, denominator, 1, 1000000);
  }
  static int64_t ToUSAtRate(int64_t count, const Quotient& rate) {
    return ConvertValue(count, rate.GetDenominator(), rate.GetNumerator(), 1, 1000000);
  }
  static int64_t ToUSAtRate(int64_t count, int32_t rateNumerator, int32_t rateDenominator) {
    return ConvertValue(count, rateDenominator, rateNumerator, 1, 1000000);
  }
  int64_t ToNS() const { return GetValueIn(kTimeBaseNanoSeconds); }
  static int64_t ToNS(int64_t value, const Quotient& timeBase) {
    return ConvertValue(value, timeBase, kTimeBaseNanoSeconds);
  }
  static int64_t ToNS(int64_t value, int32_t numerator, int32_t denominator) {
    return ConvertValue(value, numerator, denominator, 1, 1000000000);
  }
  static int64_t ToNSAtRate(int64_t count, const Quotient& rate) {
    return ConvertValue(count, rate.GetDenominator(), rate.GetNumerator(), 1, 1000000000);
  }
  static int64_t ToNSAtRate(int64_t count, int32_t rateNumerator, int32_t rateDenominator) {
    return ConvertValue(count, rateDenominator, rateNumerator, 1, 1000000000);
  }
  int64_t GetWholeSeconds() const { return GetValueIn(kTimeBaseSeconds); }

  // Seconds at a resolution of 1/resolution s (the value is first truncated to whole units
  // of it); NaN when the conversion fails.
  double GetSeconds(int32_t resolution) const;
  static double GetSeconds(int64_t value, const Quotient& timeBase, int32_t resolution);
  static double GetSeconds(int64_t value, int32_t numerator, int32_t denominator,
                           int32_t resolution);
  // Seconds of `count` periods of `rate`, at millisecond resolution; 0.0 when it fails.
  static double ToSecondsAtRate(int64_t count, const Quotient& rate);
  static double ToSecondsAtRate(int64_t count, int32_t rateNumerator, int32_t rateDenominator);

  // ---- Arithmetic. The result is stored and returned; anything invalid gives kInValidValue.
  int64_t AddValue(int64_t ticks) { return value_ = AddValues(value_, ticks); }
  int64_t SubtractValue(int64_t ticks) { return value_ = SubtractSaturated(value_, ticks); }
  int64_t Add(const TimeStamp& other) { return AddValue(other.GetValueIn(timeBase_)); }
  int64_t Add(int64_t value, const Quotient& timeBase) {
    return AddValue(ConvertValue(value, timeBase, timeBase_));
  }
  int64_t Add(int64_t value, int32_t numerator, int32_t denominator) {
    return Add(value, Quotient(numerator, denominator));
  }
  int64_t Subtract(const TimeStamp& other) { return SubtractValue(other.GetValueIn(timeBase_)); }
  int64_t Subtract(int64_t value, const Quotient& timeBase) {
    return SubtractValue(ConvertValue(value, timeBase, timeBase_));
  }
  int64_t Subtract(int64_t value, int32_t numerator, int32_t denominator) {
    return Subtract(value, Quotient(numerator, denominator));
  }
  // The same on a caller's raw tick variable.
  static int64_t AddValue(int64_t& value, int64_t ticks) { return value = AddValues(value, ticks); }
  static int64_t SubtractValue(int64_t& value, int64_t ticks) {
    return value = SubtractSaturated(value, ticks);
  }
  // a + b; kInValidValue when either is invalid or the sum leaves the valid range.
  static int64_t AddValues(int64_t a, int64_t b);
  // a - b under the same rule; SubtractValues is the name the timer code uses.
  static int64_t SubtractSaturated(int64_t a, int64_t b);
  static int64_t SubtractValues(int64_t a, int64_t b);

  // ---- Comparison. Invalid stamps sort below every valid one and equal each other.
  uint32_t Compare(const TimeStamp& other, const Quotient& common) const;
  // In the coarser of the two time bases, so stamps less than one coarse tick apart are
  // equal.
  uint32_t Compare(const TimeStamp& other) const;
  bool operator==(const TimeStamp& other) const { return Compare(other) == COMPARISON_EQUAL; }
  bool operator<(const TimeStamp& other) const { return Compare(other) == COMPARISON_LESS; }
  bool operator<=(const TimeStamp& other) const { return IsLessOrEqual(Compare(other)); }
  bool operator>(const TimeStamp& other) const { return Compare(other) == COMPARISON_GREATER; }
  bool operator>=(const TimeStamp& other) const { return IsGreaterOrEqual(Compare(other)); }
  bool IsEqual(const TimeStamp& other, const Quotient& common) const {
    return Compare(other, common) == COMPARISON_EQUAL;
  }
  bool IsLess(const TimeStamp& other, const Quotient& common) const {
    return Compare(other, common) == COMPARISON_LESS;
  }
  bool IsLessOrEqual(const TimeStamp& other, const Quotient& common) const {
    return IsLessOrEqual(Compare(other, common));
  }
  bool IsGreater(const TimeStamp& other, const Quotient& common) const {
    return Compare(other, common) == COMPARISON_GREATER;
  }
  bool IsGreaterOrEqual(const TimeStamp& other, const Quotient& common) const {
    return IsGreaterOrEqual(Compare(other, common));
  }

  // ---- Differences a - b in `target` ticks under a qualifier (DELTA_*); kInValidValue
  // when either stamp cannot be converted or the qualifier rejects the pair.
  static int64_t TimeStampDelta(const TimeStamp& a, const TimeStamp& b, const Quotient& target,
                                uint32_t qualifier);
  static int64_t TimeStampDelta(const TimeStamp& a, const TimeStamp& b, int32_t numerator,
                                int32_t denominator, uint32_t qualifier) {
    return TimeStampDelta(a, b, Quotient(numerator, denominator), qualifier);
  }
  static int64_t TimeStampDelta(const TimeStamp* a, const TimeStamp* b, const Quotient& target,
                                uint32_t qualifier) {
    return (a == nullptr || b == nullptr) ? kInValidValue
                                          : TimeStampDelta(*a, *b, target, qualifier);
  }
  static int64_t TimeStampDelta(const TimeStamp* a, const TimeStamp* b, int32_t numerator,
                                int32_t denominator, uint32_t qualifier) {
    return TimeStampDelta(a, b, Quotient(numerator, denominator), qualifier);
  }
#define ZVMAF_TIMESTAMP_DELTA_UNIT_(name, pair)                                          \
  static int64_t name(const TimeStamp& a, const TimeStamp& b, uint32_t qualifier = 0) {  \
    return TimeStampDelta(a, b, Quotient(pair), qualifier);                              \
  }                                                                                      \
  static int64_t name(const TimeStamp* a, const TimeStamp* b, uint32_t qualifier = 0) {  \
    return TimeStampDelta(a, b, Quotient(pair), qualifier);                              \
  }
  ZVMAF_TIMESTAMP_DELTA_UNIT_(TimeStampDeltaMS, kTimeBaseMilliSeconds)
  ZVMAF_TIMESTAMP_DELTA_UNIT_(TimeStampDeltaUS, kTimeBaseMicroSeconds)
  ZVMAF_TIMESTAMP_DELTA_UNIT_(TimeStampDeltaNS, kTimeBaseNanoSeconds)
  ZVMAF_TIMESTAMP_DELTA_UNIT_(TimeStampDelta90KHz, kTimeBase90KHz)
  ZVMAF_TIMESTAMP_DELTA_UNIT_(TimeStampDelta180KHz, kTimeBase180KHz)
#undef ZVMAF_TIMESTAMP_DELTA_UNIT_

  // ---- Text.
  // "value(num/den)", e.g. 3003(1/90000); an invalid value prints as UNDEF. When the stamp
  // is invalid and `invalidText` is given, the output is that text instead.
  void ToString(std::string& out, const char* invalidText = nullptr) const;
  void ToString(std::string& out, const std::string& invalidText) const;
  std::string ToString(const char* invalidText = nullptr) const;
  std::string ToString(const std::string& invalidText) const;
  // The same for a copy converted into `timeBase`; the stamp itself is unchanged.
  void ToString(std::string& out, const Quotient& timeBase, const char* invalidText = nullptr) const;
  void ToString(std::string& out, int32_t numerator, int32_t denominator,
                const char* invalidText = nullptr) const;
  std::string ToString(const Quotient& timeBase, const char* invalidText = nullptr) const;
  std::string ToString(int32_t numerator, int32_t denominator,
                       const char* invalidText = nullptr) const;

  // Decimal text of a raw value, or `invalidText` (empty when NULL) when it is invalid.
  static void ValueToString(std::string& out, int64_t value, const char* invalidText = nullptr);
  static std::string ValueToString(int64_t value, const char* invalidText = nullptr);
  // The same for a - b; a difference outside the valid range counts as invalid.
  static void ValueToString(std::string& out, int64_t a, int64_t b, const char* invalidText);
  static std::string ValueToString(int64_t a, int64_t b, const char* invalidText);

  // TimeStampDelta as a bare number, or as a stamp in `target` ("60(1/1000)").
  static void TimeStampDeltaToString(std::string& out, const TimeStamp& a, const TimeStamp& b,
                                     const Quotient& target, uint32_t qualifier,
                                     const char* invalidText = nullptr);
  static void TimeStampDeltaToString(std::string& out, const TimeStamp* a, const TimeStamp* b,
                                     const Quotient& target, uint32_t qualifier,
                                     const char* invalidText = nullptr);
  static void TimeStampDeltaToTimeStampString(std::string& out, const TimeStamp& a,
                                              const TimeStamp& b, const Quotient& target,
                                              uint32_t qualifier,
                                              const char* invalidText = nullptr);
  static void TimeStampDeltaToTimeStampString(std::string& out, const TimeStamp* a,
                                              const TimeStamp* b, const Quotient& target,
                                              uint32_t qualifier,
                                              const char* invalidText = nullptr);

  // Seconds with `decimals` digits at a resolution of 1/resolution s: 556 of 1/1000 with
  // (1000, 4) is "0.5560". Failures print `invalidText`, or "nan" without one.
  static void ConvertSecondsToString(std::string& out, const TimeStamp& stamp,
                                     const char* invalidText, int32_t resolution,
                                     int32_t decimals);
  static void ConvertSecondsToString(std::string& out, int64_t value, const Quotient& timeBase,
                                     const char* invalidText, int32_t resolution,
                                     int32_t decimals);
  static void ConvertSecondsToString(std::string& out, int64_t value, int32_t numerator,
                                     int32_t denominator, const char* invalidText,
                                     int32_t resolution, int32_t decimals);
  static std::string ConvertSecondsToString(const TimeStamp& stamp, const char* invalidText,
                                            int32_t resolution, int32_t decimals);
  static std::string ConvertSecondsToString(int64_t value, const Quotient& timeBase,
                                            const char* invalidText, int32_t resolution,
                                            int32_t decimals);

  // The whole seconds as years, days, hours, minutes and seconds ("M=1:S=1:[61]"); empty
  // (and false) for an invalid stamp.
  bool ToBreakDownString(std::string& out) const;
  std::string ToBreakDownString() const;
  static bool ToBreakDownString(std::string& out, int64_t value, const Quotient& timeBase);
  static bool ToBreakDownString(std::string& out, int64_t value, int32_t numerator,
                                int32_t denominator);
  static std::string ToBreakDownString(int64_t value, const Quotient& timeBase);
  static std::string ToBreakDownString(int64_t value, int32_t numerator, int32_t denominator);
  void BreakDown(BreakDownSeconds& out) const;

  // Self-checks of the conversions and the seconds text against fixed vectors.
  static bool UnitTests(bool verbose);
  static bool UnitTestsFull(bool verbose);

 private:
  static bool IsLessOrEqual(uint32_t c) { return c == COMPARISON_LESS || c == COMPARISON_EQUAL; }
  static bool IsGreaterOrEqual(uint32_t c) {
    return c == COMPARISON_GREATER || c == COMPARISON_EQUAL;
  }

  int64_t value_;
  TimeBase timeBase_;
};

inline bool IsValid(const TimeStamp& stamp) { return stamp.IsValid(); }
inline double GetSeconds(const TimeStamp& stamp, int32_t resolution) {
  return stamp.GetSeconds(resolution);
}

// A signed duration in whole seconds split into 365-day years, days, hours, minutes and
// seconds, for timers and the broken-down text of a stamp.
class TimeStamp::BreakDownSeconds {
 public:
  static constexpr uint32_t MAGIC = 'TIME';
  static constexpr uint32_t KIND_INVALID = 'NVAL';
  static constexpr uint32_t KIND_ZERO = 'ZERO';

  BreakDownSeconds();
  explicit BreakDownSeconds(uint32_t kind);
  BreakDownSeconds(const BreakDownSeconds&) = default;
  BreakDownSeconds& operator=(const BreakDownSeconds&) = default;
  ~BreakDownSeconds();

  static constexpr int32_t DaysPerYear() { return 365; }
  static constexpr int32_t HoursPerDay() { return 24; }
  static constexpr int32_t MinutesPerHour() { return 60; }
  static constexpr int32_t SecondsPerMinute() { return 60; }
  static constexpr int32_t SecondsPerHour() { return 3600; }
  static constexpr int32_t SecondsPerDay() { return 86400; }
  static constexpr int32_t SecondsPerYear() { return 31536000; }

  void ConstructorInit();
  // KIND_INVALID or KIND_ZERO; any other kind is a programming error and aborts.
  void Init(uint32_t kind);
  void Zero();
  void InValidate();
  bool IsValid() const;
  // The signed total, or kInValidValue when any field is negative.
  int64_t ToSeconds() const;

  bool Set(int64_t seconds);
  bool SetMS(int64_t milliSeconds);
  bool Set(const TimeStamp& stamp) { return Set(stamp.GetWholeSeconds()); }
  bool Set(int64_t value, const Quotient& timeBase) {
    return Set(TimeStamp::ConvertValue(value, timeBase, kTimeBaseSeconds));
  }
  bool Set(int64_t value, int32_t numerator, int32_t denominator) {
    return Set(value, Quotient(numerator, denominator));
  }

  bool ToString(std::string& out) const;
  std::string ToString() const;

  bool positive;
  int32_t years;
  int32_t days;
  int32_t hours;
  int32_t minutes;
  int32_t seconds;

 private:
  void CheckMagic() const;

  uint32_t magic_;
};

}  // namespace zvmaf
