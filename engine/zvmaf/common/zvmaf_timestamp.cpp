/*
 * Converts, compares, subtracts and prints times held as a signed 64-bit tick count plus a
 * rational time base, the length of one tick in seconds. ConvertValue does the overflow-checked
 * rescaling, and the seconds and text helpers build on it. Failure travels as a reserved tick
 * value rather than an exception: arithmetic passes it on, and the text functions turn it into the
 * caller's replacement text or a fallback. BreakDownSeconds splits whole seconds into years down
 * to seconds and accepts a split only if it adds up again. The self-checks at the end run fixed
 * tables through these paths.
 */
#include "zvmaf/common/zvmaf_timestamp.h"

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {

namespace {

using u128 = unsigned __int128;

// Counts below kMinValid are unusable as a group, so the code tests with a less-than comparison
// instead of equality with kInValid. Results that land in that reserved low range are turned into
// kInValid.
constexpr int64_t kInValid = TimeStamp::kInValidValue;
constexpr int64_t kMinValid = TimeStamp::kMinimumValidValue;
// Kept unsigned so that unsigned quotients can be compared with the signed limit before they are
// cast to int64_t.
constexpr uint64_t kMaxS64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Both parts must be strictly positive. ConvertValue divides by a product of these terms, so a
// zero would divide by zero, and a negative one would become a huge number when cast to uint64_t.
bool IsValidBase(int32_t numerator, int32_t denominator) {
  return numerator > 0 && denominator > 0;
}

}  // namespace

// ---- TimeBase

TimeBase::TimeBase(const RationalPair* pair) : Quotient(0, 1) {
  // Null is a caller error here and goes to the assertion macro. The 0/1 set in the initializer is
  // only a placeholder until Set copies the real pair.
  if (pair == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Quotient::Set(*pair);
}

TimeBase::TimeBase(const math::RationalT<int>* rational) : Quotient() {
  // Unlike the RationalPair overload, this one accepts null and then leaves the base as the
  // default Quotient constructor made it.
  if (rational != nullptr) {
    Quotient::Set(*rational);
  }
}

TimeBase& TimeBase::operator=(const RationalPair* pair) {
  if (pair == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Quotient::Set(*pair);
  return *this;
}

TimeBase& TimeBase::operator=(const math::RationalT<int>* rational) {
  // Null is a legal way to reset the base, so it must clear: skipping it would keep the previous
  // base in an object that was just assigned to.
  if (rational != nullptr) {
    Quotient::Set(*rational);
  } else {
    Clear();
  }
  return *this;
}

TimeBase::TimeBase(const proto::Quotient& message) : Quotient(message) {}

TimeBase::TimeBase(const proto::Quotient* message) : Quotient(0, 1) {
  // Follows the RationalPair rule, not the RationalT one: a null message is an assertion failure
  // and not an empty base.
  if (message == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Quotient::Set(*message);
}

TimeBase& TimeBase::operator=(const proto::Quotient& message) {
  Quotient::Set(message);
  return *this;
}

TimeBase& TimeBase::operator=(const proto::Quotient* message) {
  if (message == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Quotient::Set(*message);
  return *this;
}

void TimeBase::Set(const proto::Quotient& message) { Quotient::Set(message); }

// ---- TimeStampValue

void TimeStampValue::InValidate() {
  // The base becomes 0/0 as well as the value becoming invalid, so a record whose value alone is
  // later overwritten still has no usable base.
  value = kInValid;
  numerator = 0;
  denominator = 0;
}

bool TimeStampValue::IsValidValue() const { return TimeStamp::IsValidValue(value); }

// ---- TimeStamp construction

TimeStamp::TimeStamp(const TimeStamp* other) : TimeStamp() {
  if (other == nullptr) {
    ZVMAF_ASSERT_FAILED("timeStamp != NULL");
  }
  *this = *other;
}

// Delegates to the default constructor first, so the members are initialized before the null check
// and before Set runs on them.
TimeStamp::TimeStamp(const TimeStampValue* record) : TimeStamp() {
  if (record == nullptr) {
    ZVMAF_ASSERT_FAILED("timeStamp != NULL");
  }
  Set(*record);
}

TimeStamp::TimeStamp(const proto::TimeStamp& message) : TimeStamp() { Set(message); }

TimeStamp::TimeStamp(const proto::TimeStamp* message) : TimeStamp() {
  if (message == nullptr) {
    ZVMAF_ASSERT_FAILED("timeStamp != NULL");
  }
  Set(*message);
}

// Takes the numerator and denominator straight from the message and makes no equality check
// afterwards, unlike Set(const proto::TimeStamp&).
TimeStamp::TimeStamp(int64_t value, const proto::Quotient& timeBase)
    : value_(value), timeBase_(timeBase.num(), timeBase.den()) {}

void TimeStamp::Set(const proto::TimeStamp& timeStamp) {
  Set(timeStamp.ticks(), timeStamp.timebase().num(), timeStamp.timebase().den());
  // Compares the stored stamp with its source message, so a tick count or base that was altered on
  // the way in is caught here and not in later arithmetic.
  if (!::zvmaf::IsEqual(timeStamp, *this)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::IsEqual(timeStamp, *this)");
  }
}

// Writes the ticks and base, runs ClearDefaults, and only then compares. The result therefore
// describes the message as the caller receives it, after that last step has modified it.
bool TimeStamp::ToProtobufMessage(proto::TimeStamp& pbMessage) const {
  pbMessage.set_ticks(value_);
  timeBase_.ToProtobufMessage(pbMessage.mutable_timebase());
  if (!::zvmaf::ClearDefaults(pbMessage)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::ClearDefaults(pbMessage)");
  }
  return ::zvmaf::IsEqual(pbMessage, *this);
}

bool TimeStamp::ToProtobufMessage(proto::TimeStamp* pbMessage) const {
  if (pbMessage == nullptr) {
    ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  }
  return ToProtobufMessage(*pbMessage);
}

// ---- Conversion

int64_t TimeStamp::ConvertValue(int64_t value, int32_t fromNumerator, int32_t fromDenominator,
                                int32_t toNumerator, int32_t toDenominator) {
  // Bad input of any kind gives kInValid. This check must come before the divisions below, because
  // it is what keeps the divisor from being zero.
  if (!IsValidBase(fromNumerator, fromDenominator) || value < kMinValid ||
      !IsValidBase(toNumerator, toDenominator)) {
    return kInValid;
  }
  // |v| * n * d' needs up to 125 bits; dividing once by d * n' equals dividing by d and then
  // by n', since both steps truncate non-negative values.
  const uint64_t magnitude =
      value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Neither product can wrap: two positive 32-bit values multiply to less than 2^62. For 1 tick of
  // 1001/30000 converted to 1/90000, scale is 1001 * 90000 = 90090000 and divisor is 30000 * 1,
  // giving 3003.
  const uint64_t scale = static_cast<uint64_t>(fromNumerator) * static_cast<uint64_t>(toDenominator);
  const uint64_t divisor = static_cast<uint64_t>(fromDenominator) * static_cast<uint64_t>(toNumerator);
  const u128 product = static_cast<u128>(magnitude) * scale;
  uint64_t quotient;
  // When the product fits in 64 bits a plain 64-bit division is enough, and the 128-bit one is
  // kept for large values. 6012006 ticks of 1/180000 take this path to 90 kHz; INT64_MAX ticks of
  // 1/27000000 need the wide path to reach 180 kHz.
  if ((product >> 64) == 0) {
    quotient = static_cast<uint64_t>(product) / divisor;
  } else {
    const u128 wide = product / divisor;
    // The range check has to precede the narrowing cast, which would otherwise drop the high bits
    // and leave a plausible but wrong quotient. INT64_MAX ticks of 1/180000 taken to 27 MHz would
    // grow 150 times and end here.
    if (wide > kMaxS64) {
      return kInValid;
    }
    quotient = static_cast<uint64_t>(wide);
  }
  // Still needed after the 64-bit path, where a quotient may lie between INT64_MAX and UINT64_MAX.
  if (quotient > kMaxS64) {
    return kInValid;
  }
  // The sign is put back after dividing the magnitude, so results truncate toward zero on both
  // sides: one tick of 1001/30000 is 33 ms and minus one tick is -33 ms. Negation cannot overflow
  // because the quotient is at most INT64_MAX, but the result may still fall into the reserved low
  // range.
  const int64_t result = value < 0 ? -static_cast<int64_t>(quotient) : static_cast<int64_t>(quotient);
  return result < kMinValid ? kInValid : result;
}

// Works in 64 bits only, so it suits counts where value * numerator * target denominator stays
// within int64_t. One tick of 1/25 in 1/90000 units is 90000 / 25 / 1 = 3600. Use ConvertValue
// when that bound is not known to hold.
int64_t TimeStamp::GetValueInDirect(const Quotient& target) const {
  if (!IsValid() || !target.IsValid()) {
    return kInValid;
  }
  // Wrapping arithmetic: the caller guarantees the product fits, and an overflow must not
  // be undefined behaviour when it does not.
  const uint64_t scaled = static_cast<uint64_t>(GetTimeBaseNumerator()) *
                          static_cast<uint64_t>(value_) *
                          static_cast<uint64_t>(target.GetDenominator());
  const int64_t product = static_cast<int64_t>(scaled);
  return product / GetTimeBaseDenominator() / target.GetNumerator();
}

// Keeps the fraction that the integer conversion drops: one tick of 1001/30000 in milliseconds is
// about 33.37, not 33. On false, out is left unwritten.
bool TimeStamp::GetValueAsDouble(const Quotient& target, double* out) const {
  if (!IsValid() || !target.IsValid() || out == nullptr) {
    return false;
  }
  *out = static_cast<double>(value_) * GetTimeBaseNumerator() * target.GetDenominator() /
         GetTimeBaseDenominator() / target.GetNumerator();
  return true;
}

// Same steps as GetValueAsDouble, carried out in long double, which on some platforms holds large
// tick counts more precisely.
bool TimeStamp::GetValueAsLongDouble(const Quotient& target, long double* out) const {
  if (!IsValid() || !target.IsValid() || out == nullptr) {
    return false;
  }
  *out = static_cast<long double>(value_) * GetTimeBaseNumerator() * target.GetDenominator() /
         GetTimeBaseDenominator() / target.GetNumerator();
  return true;
}

double TimeStamp::GetSeconds(int64_t value, int32_t numerator, int32_t denominator,
                             int32_t resolution) {
  // Converts to units of 1/resolution second first, so precision is limited on purpose: one tick
  // of 1001/30000 at resolution 1000 becomes 33 units and then 0.033. A resolution of zero or less
  // is rejected as a target base, so it yields NaN and never reaches the division.
  const int64_t units = ConvertValue(value, numerator, denominator, 1, resolution);
  if (!IsValidValue(units)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return static_cast<double>(units) / resolution;
}

double TimeStamp::GetSeconds(int32_t resolution) const {
  return GetSeconds(value_, GetTimeBaseNumerator(), GetTimeBaseDenominator(), resolution);
}

double TimeStamp::GetSeconds(int64_t value, const Quotient& timeBase, int32_t resolution) {
  return GetSeconds(value, timeBase.GetNumerator(), timeBase.GetDenominator(), resolution);
}

double TimeStamp::ToSecondsAtRate(int64_t count, int32_t rateNumerator, int32_t rateDenominator) {
  const int64_t ms = ToMSAtRate(count, rateNumerator, rateDenominator);
  // An invalid conversion gives 0.0 here, where GetSeconds gives NaN, so callers cannot tell
  // failure from a real zero by the result.
  return IsValidValue(ms) ? static_cast<double>(ms) / 1000.0 : 0.0;
}

double TimeStamp::ToSecondsAtRate(int64_t count, const Quotient& rate) {
  return ToSecondsAtRate(count, rate.GetNumerator(), rate.GetDenominator());
}

// ---- Arithmetic

int64_t TimeStamp::AddValues(int64_t a, int64_t b) {
  if (a < kMinValid || b < kMinValid) {
    return kInValid;
  }
  int64_t sum;
  // The builtin catches wraparound past either end of int64_t. The second test catches sums that
  // fit but land among the reserved low values, such as kMinValid plus -1.
  if (__builtin_add_overflow(a, b, &sum) || sum < kMinValid) {
    return kInValid;
  }
  return sum;
}

// An out-of-range difference becomes kInValid and is not clamped to the nearest limit: INT64_MAX
// minus -1 returns kInValid. An invalid operand gives the same result, so a chain of calls needs
// only one check at its end.
int64_t TimeStamp::SubtractSaturated(int64_t a, int64_t b) {
  if (a < kMinValid || b < kMinValid) {
    return kInValid;
  }
  int64_t difference;
  if (__builtin_sub_overflow(a, b, &difference) || difference < kMinValid) {
    return kInValid;
  }
  return difference;
}

int64_t TimeStamp::SubtractValues(int64_t a, int64_t b) { return SubtractSaturated(a, b); }

// ---- Comparison

// Compare answers in the engine's shared comparison codes, whose names the text layer prints.
static_assert(TimeStamp::COMPARISON_UNSET == String::COMPARISON_RESULT_UNSET);
static_assert(TimeStamp::COMPARISON_LESS == String::COMPARISON_RESULT_LESS);
static_assert(TimeStamp::COMPARISON_EQUAL == String::COMPARISON_RESULT_EQUAL);
static_assert(TimeStamp::COMPARISON_GREATER == String::COMPARISON_RESULT_GREATER);
static_assert(TimeStamp::COMPARISON_INVALID == String::COMPARISON_RESULT_INVALID);

namespace {

// Expects both counts to be valid and in the same base; Compare makes sure of that before calling.
uint32_t Order(int64_t a, int64_t b) {
  if (a < b) {
    return TimeStamp::COMPARISON_LESS;
  }
  return a == b ? TimeStamp::COMPARISON_EQUAL : TimeStamp::COMPARISON_GREATER;
}

}  // namespace

// Invalid stamps sort before valid ones and equal each other, so those cases are settled before
// any conversion. COMPARISON_INVALID is left for two valid stamps of which at least one cannot be
// expressed in the common base.
uint32_t TimeStamp::Compare(const TimeStamp& other, const Quotient& common) const {
  if (!IsValid()) {
    return other.IsValid() ? COMPARISON_LESS : COMPARISON_EQUAL;
  }
  if (!other.IsValid()) {
    return COMPARISON_GREATER;
  }
  const int64_t a = GetValueIn(common);
  const int64_t b = other.GetValueIn(common);
  if (!IsValidValue(a) || !IsValidValue(b)) {
    return COMPARISON_INVALID;
  }
  return Order(a, b);
}

uint32_t TimeStamp::Compare(const TimeStamp& other) const {
  if (!IsValid()) {
    return other.IsValid() ? COMPARISON_LESS : COMPARISON_EQUAL;
  }
  if (!other.IsValid()) {
    return COMPARISON_GREATER;
  }
  // The coarser base is chosen because moving to it never enlarges a count, so conversion does not
  // overflow. The price is resolution: 50 ms against one tick of 1/25 compares 1 with 1 and
  // reports equal, since 50 * 25 / 1000 truncates to 1.
  const bool otherCoarser = other.timeBase_.ToDouble() > timeBase_.ToDouble();
  return Compare(other, otherCoarser ? other.timeBase_ : timeBase_);
}

// Both stamps are converted before subtracting, so each loses its own fraction of a target unit
// and the delta can differ by one from a delta taken in a finer base.
int64_t TimeStamp::TimeStampDelta(const TimeStamp& a, const TimeStamp& b, const Quotient& target,
                                  uint32_t qualifier) {
  const int64_t x = a.GetValueIn(target);
  const int64_t y = b.GetValueIn(target);
  if (!IsValidValue(x) || !IsValidValue(y)) {
    return kInValid;
  }
  // Refers to the converted operands, not to their difference. With x = 3 and y = 5,
  // DELTA_POSITIVE therefore still returns -2, DELTA_ANY returns -2, DELTA_LARGER returns kInValid
  // and DELTA_SPAN returns 2.
  const bool negative = x < 0 || y < 0;
  switch (qualifier) {
    case DELTA_ANY:
      return SubtractSaturated(x, y);
    case DELTA_LARGER:
      return x >= y ? SubtractSaturated(x, y) : kInValid;
    case DELTA_LARGER_SIGNED:
      return (!negative && x >= y) ? SubtractSaturated(x, y) : kInValid;
    case DELTA_POSITIVE:
      return negative ? kInValid : SubtractSaturated(x, y);
    case DELTA_SPAN:
      return x >= y ? SubtractSaturated(x, y) : SubtractSaturated(y, x);
    // The SIGNED qualifiers are the stricter ones: they refuse a negative operand, where
    // DELTA_SPAN and DELTA_LARGER accept it.
    case DELTA_SPAN_SIGNED:
      if (negative) {
        return kInValid;
      }
      return x >= y ? SubtractSaturated(x, y) : SubtractSaturated(y, x);
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported TimeStamp Delta Qualifier.\n");
      return kInValid;
  }
}

// ---- Text

void TimeStamp::ToString(std::string& out, const char* invalidText) const {
  // Null text does not mean empty output: it asks for the raw contents, which helps when logging a
  // broken stamp.
  if (!IsValid() && invalidText != nullptr) {
    out = invalidText;
    return;
  }
  // Tests the count alone, because a stamp can get here with null text while its count or its base
  // is unusable. Typical output is 6012006(1/180000), or UNDEF(0/0) for an empty one.
  out = IsValidValue(value_) ? std::to_string(value_) : std::string("UNDEF");
  out += '(';
  out += std::to_string(GetTimeBaseNumerator());
  out += '/';
  out += std::to_string(GetTimeBaseDenominator());
  out += ')';
}

void TimeStamp::ToString(std::string& out, const std::string& invalidText) const {
  // c_str() is never null, so with this overload an invalid stamp always prints the given text,
  // even when that text is empty.
  ToString(out, invalidText.c_str());
}

std::string TimeStamp::ToString(const char* invalidText) const {
  std::string out;
  ToString(out, invalidText);
  return out;
}

std::string TimeStamp::ToString(const std::string& invalidText) const {
  return ToString(invalidText.c_str());
}

void TimeStamp::ToString(std::string& out, const Quotient& timeBase,
                         const char* invalidText) const {
  // The conversion is done on a copy, which keeps this method const and the caller's stamp in its
  // own base.
  TimeStamp converted(*this);
  converted.ChangeTimeBase(timeBase);
  converted.ToString(out, invalidText);
}

void TimeStamp::ToString(std::string& out, int32_t numerator, int32_t denominator,
                         const char* invalidText) const {
  ToString(out, Quotient(numerator, denominator), invalidText);
}

std::string TimeStamp::ToString(const Quotient& timeBase, const char* invalidText) const {
  std::string out;
  ToString(out, timeBase, invalidText);
  return out;
}

std::string TimeStamp::ToString(int32_t numerator, int32_t denominator,
                                const char* invalidText) const {
  return ToString(Quotient(numerator, denominator), invalidText);
}

// With null text an invalid count gives an empty string, whereas ToString on a stamp would print
// UNDEF and the base.
void TimeStamp::ValueToString(std::string& out, int64_t value, const char* invalidText) {
  if (IsValidValue(value)) {
    out = std::to_string(value);
  } else if (invalidText != nullptr) {
    out = invalidText;
  } else {
    out.clear();
  }
}

std::string TimeStamp::ValueToString(int64_t value, const char* invalidText) {
  std::string out;
  ValueToString(out, value, invalidText);
  return out;
}

// Prints a minus b. A difference that does not fit is treated like an invalid count, so it shows
// the replacement text and not a wrapped number.
void TimeStamp::ValueToString(std::string& out, int64_t a, int64_t b, const char* invalidText) {
  ValueToString(out, SubtractSaturated(a, b), invalidText);
}

std::string TimeStamp::ValueToString(int64_t a, int64_t b, const char* invalidText) {
  std::string out;
  ValueToString(out, a, b, invalidText);
  return out;
}

void TimeStamp::TimeStampDeltaToString(std::string& out, const TimeStamp& a, const TimeStamp& b,
                                       const Quotient& target, uint32_t qualifier,
                                       const char* invalidText) {
  ValueToString(out, TimeStampDelta(a, b, target, qualifier), invalidText);
}

void TimeStamp::TimeStampDeltaToString(std::string& out, const TimeStamp* a, const TimeStamp* b,
                                       const Quotient& target, uint32_t qualifier,
                                       const char* invalidText) {
  // A missing stamp reads the same as an invalid delta does in ValueToString: the replacement
  // text, or an empty string without one.
  if (a == nullptr || b == nullptr) {
    out = invalidText != nullptr ? invalidText : "";
    return;
  }
  TimeStampDeltaToString(out, *a, *b, target, qualifier, invalidText);
}

void TimeStamp::TimeStampDeltaToTimeStampString(std::string& out, const TimeStamp& a,
                                                const TimeStamp& b, const Quotient& target,
                                                uint32_t qualifier, const char* invalidText) {
  // Wraps the delta in a temporary stamp so that the base is printed too. An invalid delta with
  // null text therefore prints UNDEF and the target base, while the pointer overload below gives
  // an empty string for a null stamp.
  TimeStamp(TimeStampDelta(a, b, target, qualifier), target).ToString(out, invalidText);
}

void TimeStamp::TimeStampDeltaToTimeStampString(std::string& out, const TimeStamp* a,
                                                const TimeStamp* b, const Quotient& target,
                                                uint32_t qualifier, const char* invalidText) {
  if (a == nullptr || b == nullptr) {
    out = invalidText != nullptr ? invalidText : "";
    return;
  }
  TimeStampDeltaToTimeStampString(out, *a, *b, target, qualifier, invalidText);
}

void TimeStamp::ConvertSecondsToString(std::string& out, int64_t value, int32_t numerator,
                                       int32_t denominator, const char* invalidText,
                                       int32_t resolution, int32_t decimals) {
  // With resolution 1 the fraction is truncated before formatting, so 49 ticks of 1/25 (1.96 s)
  // print as 1 and are not rounded up to 2. A resolution of zero or less is left unchanged, so
  // GetSeconds still reports it as NaN.
  if (resolution > 0 && decimals <= 0) {
    resolution = 1;  // No fraction wanted: whole seconds suffice.
  }
  const double seconds = GetSeconds(value, numerator, denominator, resolution);
  const float narrowed = static_cast<float>(seconds);
  if (invalidText != nullptr && (std::isnan(narrowed) || std::isinf(narrowed))) {
    out = invalidText;
    return;
  }
  // Reached when the caller gave no replacement text. The spelling is fixed here so that it does
  // not depend on how the number formatter writes NaN; the text vectors below expect exactly this.
  if (std::isnan(seconds)) {
    out = "nan";
    return;
  }
  String::FromDouble(out, seconds, decimals);
}

void TimeStamp::ConvertSecondsToString(std::string& out, const TimeStamp& stamp,
                                       const char* invalidText, int32_t resolution,
                                       int32_t decimals) {
  ConvertSecondsToString(out, stamp.value_, stamp.GetTimeBaseNumerator(),
                         stamp.GetTimeBaseDenominator(), invalidText, resolution, decimals);
}

void TimeStamp::ConvertSecondsToString(std::string& out, int64_t value, const Quotient& timeBase,
                                       const char* invalidText, int32_t resolution,
                                       int32_t decimals) {
  ConvertSecondsToString(out, value, timeBase.GetNumerator(), timeBase.GetDenominator(),
                         invalidText, resolution, decimals);
}

std::string TimeStamp::ConvertSecondsToString(const TimeStamp& stamp, const char* invalidText,
                                              int32_t resolution, int32_t decimals) {
  std::string out;
  ConvertSecondsToString(out, stamp, invalidText, resolution, decimals);
  return out;
}

std::string TimeStamp::ConvertSecondsToString(int64_t value, const Quotient& timeBase,
                                              const char* invalidText, int32_t resolution,
                                              int32_t decimals) {
  std::string out;
  ConvertSecondsToString(out, value, timeBase, invalidText, resolution, decimals);
  return out;
}

bool TimeStamp::ToBreakDownString(std::string& out, int64_t value, int32_t numerator,
                                  int32_t denominator) {
  // Cleared before anything can fail, so a false return leaves an empty string and no stale text.
  // The overloads that return a string drop the flag and rely on this.
  out.clear();
  BreakDownSeconds breakDown;
  if (!breakDown.Set(value, numerator, denominator)) {
    return false;
  }
  return breakDown.ToString(out);
}

bool TimeStamp::ToBreakDownString(std::string& out) const {
  return ToBreakDownString(out, value_, GetTimeBaseNumerator(), GetTimeBaseDenominator());
}

std::string TimeStamp::ToBreakDownString() const {
  std::string out;
  ToBreakDownString(out);
  return out;
}

bool TimeStamp::ToBreakDownString(std::string& out, int64_t value, const Quotient& timeBase) {
  return ToBreakDownString(out, value, timeBase.GetNumerator(), timeBase.GetDenominator());
}

std::string TimeStamp::ToBreakDownString(int64_t value, const Quotient& timeBase) {
  std::string out;
  ToBreakDownString(out, value, timeBase);
  return out;
}

std::string TimeStamp::ToBreakDownString(int64_t value, int32_t numerator, int32_t denominator) {
  std::string out;
  ToBreakDownString(out, value, numerator, denominator);
  return out;
}

// The success flag of Set is dropped, so callers should ask out.IsValid() before using the fields.
void TimeStamp::BreakDown(BreakDownSeconds& out) const { out.Set(*this); }

// ---- BreakDownSeconds

inline constexpr uint32_t ZVMAF_COMMON_TIMESTAMP_MAGIC = TimeStamp::BreakDownSeconds::MAGIC;

// Fields start at -1, which IsValid rejects, so a default object is never mistaken for a zero
// duration.
TimeStamp::BreakDownSeconds::BreakDownSeconds()
    : positive(false), years(-1), days(-1), hours(-1), minutes(-1), seconds(-1),
      magic_(ZVMAF_COMMON_TIMESTAMP_MAGIC) {
  ConstructorInit();
}

// The delegated constructor has set magic_ by the time Init runs, which matters because Init
// checks it first.
TimeStamp::BreakDownSeconds::BreakDownSeconds(uint32_t kind) : BreakDownSeconds() { Init(kind); }

TimeStamp::BreakDownSeconds::~BreakDownSeconds() { CheckMagic(); }

// Compares the stored marker with the constant to notice an object that was overwritten or never
// constructed. The methods that reset the fields or split a total call this before writing, and
// the destructor calls it a last time.
void TimeStamp::BreakDownSeconds::CheckMagic() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_COMMON_TIMESTAMP_MAGIC);
}

void TimeStamp::BreakDownSeconds::ConstructorInit() {
  CheckMagic();
  InValidate();
}

void TimeStamp::BreakDownSeconds::Init(uint32_t kind) {
  CheckMagic();
  switch (kind) {
    case KIND_INVALID:
      InValidate();
      return;
    case KIND_ZERO:
      Zero();
      return;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: Implement This.\n");
      ::zvmaf::DebugStackTraceToStdErrAndAbort("ABORTING");
  }
}

// Zero counts as positive, in line with Set(0), which also leaves positive true.
void TimeStamp::BreakDownSeconds::Zero() {
  CheckMagic();
  positive = true;
  years = days = hours = minutes = seconds = 0;
}

void TimeStamp::BreakDownSeconds::InValidate() {
  CheckMagic();
  positive = false;
  years = days = hours = minutes = seconds = -1;
}

// The sign flag plays no part here: the fields hold magnitudes, so a negative field always means
// unset.
bool TimeStamp::BreakDownSeconds::IsValid() const {
  return years >= 0 && days >= 0 && hours >= 0 && minutes >= 0 && seconds >= 0;
}

int64_t TimeStamp::BreakDownSeconds::ToSeconds() const {
  if (!IsValid()) {
    return kInValid;
  }
  // 64-bit products: a 32-bit year term would cap durations at 68 years.
  const int64_t total = static_cast<int64_t>(years) * SecondsPerYear() +
                        static_cast<int64_t>(days) * SecondsPerDay() +
                        static_cast<int64_t>(hours) * SecondsPerHour() +
                        static_cast<int64_t>(minutes) * SecondsPerMinute() + seconds;
  // The sign is applied once to the whole sum, because the fields never carry it: -125 seconds is
  // stored as 2 minutes and 5 seconds with positive false.
  return positive ? total : -total;
}

// Peels off the largest unit first and carries the remainder down, so each field below years stays
// under one unit of the next larger one. An input below kMinValid invalidates the object and
// returns false.
bool TimeStamp::BreakDownSeconds::Set(int64_t totalSeconds) {
  CheckMagic();
  if (totalSeconds < kMinValid) {
    InValidate();
    return false;
  }
  // The negation is well defined because the check above has already excluded INT64_MIN, which has
  // no positive counterpart.
  int64_t m = totalSeconds < 0 ? -totalSeconds : totalSeconds;
  const int64_t y = m / SecondsPerYear();
  m -= y * SecondsPerYear();
  const int64_t d = m / SecondsPerDay();
  m -= d * SecondsPerDay();
  const int64_t h = m / SecondsPerHour();
  m -= h * SecondsPerHour();
  // More years than the field holds do not survive the check below.
  years = static_cast<int32_t>(y);
  days = static_cast<int32_t>(d);
  hours = static_cast<int32_t>(h);
  minutes = static_cast<int32_t>(m / 60);
  seconds = static_cast<int32_t>(m % 60);
  positive = totalSeconds >= 0;
  // Rebuilding the total from the fields is the overflow test. A year count too large for 32 bits
  // changes in the cast, so the sum no longer matches, or a field turns negative and ToSeconds
  // returns kInValid.
  const int64_t check = ToSeconds();
  if (check != totalSeconds) {
    ZVMAF_ERROR_PRINTF("FIXME: %lld != %lld\n", static_cast<long long>(totalSeconds),
                       static_cast<long long>(check));
    InValidate();
    return false;
  }
  const bool result = true;
  ZVMAF_ASSERT(result == IsValid());
  return result;
}

bool TimeStamp::BreakDownSeconds::SetMS(int64_t milliSeconds) {
  // The invalid value must be passed on explicitly, since dividing it by 1000 would yield an
  // ordinary-looking count. Valid input truncates toward zero, so -1500 ms becomes -1 second.
  return Set(IsValidValue(milliSeconds) ? milliSeconds / 1000 : kInValid);
}

bool TimeStamp::BreakDownSeconds::ToString(std::string& out) const {
  out.clear();
  if (!IsValid()) {
    return false;
  }
  const struct {
    const char* label;
    int32_t value;
  } elements[] = {{"Y=", years}, {"D=", days}, {"H=", hours}, {"M=", minutes}};
  bool printing = false;
  for (const auto& e : elements) {
    // Once a unit has been printed the smaller ones follow even when zero, so only leading zero
    // units are dropped: one hour and five seconds gives H=1:M=0:S=5:[3605].
    printing = printing || e.value != 0;
    if (printing) {
      out += e.label;
      out += std::to_string(e.value);
      out += ':';
    }
  }
  // Seconds are printed unconditionally, so a zero duration reads S=0:[0]. The sign shows only in
  // the bracketed total: -125 seconds gives M=2:S=5:[-125].
  out += "S=";
  out += std::to_string(seconds);
  out += ":[";
  out += std::to_string(ToSeconds());
  out += ']';
  return true;
}

std::string TimeStamp::BreakDownSeconds::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// ---- Self-checks

namespace {

// One input stamp with its expected count in 90 kHz, 180 kHz, 27 MHz and millisecond units.
// kInValid as an expectation means that the conversion must fail.
struct ConversionVector {
  int64_t value;
  int32_t numerator, denominator;
  int64_t khz90, khz180, mhz27, ms;
};

constexpr int64_t kS64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kS64Max = std::numeric_limits<int64_t>::max();

// Order matters: UnitTests runs only the first four rows, so a row inserted among them changes
// what the short check covers. The later rows sit at the edges of the int64_t range, where
// INT64_MIN + 1 must be rejected and INT64_MIN + 2 must still convert.
const ConversionVector kConversionVectors[] = {
    {6012006, 1, 180000, 3006003, 6012006, 901800900, 33400},
    {1, 1001, 30000, 3003, 6006, 900900, 33},
    {1, 1, 25, 3600, 7200, 1080000, 40},
    {0, 0, 0, kInValid, kInValid, kInValid, kInValid},
    {kS64Min, 1, 180000, kInValid, kInValid, kInValid, kInValid},
    {kS64Min + 1, 1, 180000, kInValid, kInValid, kInValid, kInValid},
    {kS64Min + 2, 1, 180000, -4611686018427387903, kS64Min + 2, kInValid, -51240955760304310},
    {kS64Max - 1, 1, 180000, 4611686018427387903, kS64Max - 1, kInValid, 51240955760304310},
    {kS64Max, 1, 180000, 4611686018427387903, kS64Max, kInValid, 51240955760304310},
    {kS64Max, 1, 27000000, 30744573456182586, 61489146912365172, kS64Max, 341606371735362},
};

struct SecondsTextVector {
  int64_t value;
  int32_t numerator, denominator;
  const char* text;
};

// Expected text for millisecond resolution and four decimals, which is why the fourth decimal is 0
// throughout: 1001/30000 s truncates to 33 ms and prints 0.0330. The first two rows cover an
// unusable base and an invalid count.
const SecondsTextVector kSecondsTextVectors[] = {
    {0, 0, 0, "nan"},           {kInValid, 1, 1, "nan"},      {0, 1, 1, "0.0000"},
    {1, 1, 1, "1.0000"},        {-1, 1, 1, "-1.0000"},        {0, 1, 1000, "0.0000"},
    {556, 1, 1000, "0.5560"},   {-556, 1, 1000, "-0.5560"},   {0, 1, 25, "0.0000"},
    {1, 1, 25, "0.0400"},       {-1, 1, 25, "-0.0400"},       {51, 1, 25, "2.0400"},
    {-51, 1, 25, "-2.0400"},    {0, 1001, 30000, "0.0000"},   {1, 1001, 30000, "0.0330"},
    {-1, 1001, 30000, "-0.0330"}, {60, 1001, 30000, "2.0020"}, {-60, 1001, 30000, "-2.0020"},
};

// Two invalid values match even if their bits differ, because more than one count lies below the
// valid range.
bool Matches(int64_t expected, int64_t result) {
  return expected == result || (!TimeStamp::IsValidValue(expected) && !TimeStamp::IsValidValue(result));
}

// int64_t is long on some platforms and long long on others, so the cast is what makes %lld
// correct on both.
long long Ll(int64_t v) { return static_cast<long long>(v); }

// Expected minus result; 0 when both are invalid, the invalid value when it does not fit.
long long Difference(int64_t expected, int64_t result) {
  // If just one side is invalid the subtraction returns the invalid value too, so a mismatch of
  // that kind never prints as 0.
  return Matches(expected, result) ? 0 : Ll(TimeStamp::SubtractSaturated(expected, result));
}

// The exact duration of a stamp in a unit of `unitSeconds` seconds, as decimal text.
std::string ExactDuration(const TimeStamp& stamp, int64_t unitSeconds) {
  if (!stamp.IsValid()) {
    return "UNDEF";
  }
  using Decimal = boost::multiprecision::cpp_dec_float_50;
  // Multiplies before dividing, so the product stays exact within the 50 decimal digits and
  // rounding enters only with the divisions.
  const Decimal seconds = Decimal(stamp.GetValue()) * stamp.GetTimeBaseNumerator() /
                          stamp.GetTimeBaseDenominator() / unitSeconds;
  return seconds.str(30, std::ios_base::fixed);
}

}  // namespace

bool TimeStamp::UnitTests(bool verbose) {
  bool passed = true;
  // Covers the ordinary rows plus one empty stamp, and leaves the 27 MHz column to UnitTestsFull.
  for (size_t i = 0; i < 4; ++i) {
    const ConversionVector& v = kConversionVectors[i];
    const TimeStamp stamp(v.value, v.numerator, v.denominator);
    const int64_t khz90 = stamp.To90KHz();
    const int64_t khz180 = stamp.GetValueIn(kTimeBase180KHz);
    const int64_t ms = stamp.ToMS();
    const bool ok = Matches(v.khz90, khz90) && Matches(v.khz180, khz180) && Matches(v.ms, ms);
    // Accumulates instead of returning early, so verbose output lists all tested rows even after a
    // failure.
    passed = passed && ok;
    if (verbose) {
      std::printf("Testing '%lld (%d/%d) ... ", Ll(v.value), v.numerator, v.denominator);
      std::printf(ok ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
      std::printf("    90khz: E:%lld R:%lld\n    180khz: E:%lld R:%lld\n    MS: E:%lld R:%lld\n",
                  Ll(v.khz90), Ll(khz90), Ll(v.khz180), Ll(khz180), Ll(v.ms), Ll(ms));
    }
  }
  if (verbose) {
    std::printf(passed ? "zvmaf::TimeStamp UnitTests Completed Successfully.\n"
                       : "zvmaf::TimeStamp UnitTests Failed.\n");
    std::fflush(stdout);
  }
  return passed;
}

bool TimeStamp::UnitTestsFull(bool verbose) {
  bool passed = true;
  bool first = true;
  for (const ConversionVector& v : kConversionVectors) {
    const TimeStamp stamp(v.value, v.numerator, v.denominator);
    const int64_t khz90 = stamp.To90KHz();
    const int64_t khz180 = stamp.GetValueIn(kTimeBase180KHz);
    const int64_t mhz27 = stamp.GetValueIn(kTimeBase27MHz);
    const int64_t ms = stamp.ToMS();
    const bool ok = Matches(v.khz90, khz90) && Matches(v.khz180, khz180) &&
                    Matches(v.mhz27, mhz27) && Matches(v.ms, ms);
    passed = passed && ok;
    // Skips only the printing; the row's verdict has already been folded into passed.
    if (!verbose) {
      continue;
    }
    std::printf("%sTimeStamp: Testing '%lld (%d/%d) ... ", first ? "\n" : "", Ll(v.value),
                v.numerator, v.denominator);
    first = false;
    std::printf(ok ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
    std::printf("    90khz: E:%lld R:%lld D:%lld\n    180khz: E:%lld R:%lld D:%lld\n"
                "    27mhz: E:%lld R:%lld D:%lld\n    MS: E:%lld R:%lld D:%lld\n",
                Ll(v.khz90), Ll(khz90), Difference(v.khz90, khz90), Ll(v.khz180), Ll(khz180),
                Difference(v.khz180, khz180), Ll(v.mhz27), Ll(mhz27), Difference(v.mhz27, mhz27),
                Ll(v.ms), Ll(ms), Difference(v.ms, ms));
    std::printf("    Seconds: %s\n    Minutes: %s\n    Hours: %s\n    Days: %s\n    Years: %s\n",
                ExactDuration(stamp, 1).c_str(), ExactDuration(stamp, 60).c_str(),
                ExactDuration(stamp, 3600).c_str(), ExactDuration(stamp, 86400).c_str(),
                ExactDuration(stamp, 31536000).c_str());
  }
  // Tracked apart from passed so the text checks can report their own outcome before both are
  // combined into the return value.
  bool textsPassed = true;
  for (const SecondsTextVector& v : kSecondsTextVectors) {
    std::string observed;
    // Null replacement text is deliberate: with any other text the nan rows would print that text
    // and never reach the fixed spelling.
    ConvertSecondsToString(observed, v.value, v.numerator, v.denominator, nullptr, 1000, 4);
    const bool ok = observed == v.text;
    textsPassed = textsPassed && ok;
    if (verbose) {
      std::printf("TestingConvertSecondsToString '%lld (%d/%d) ... ", Ll(v.value), v.numerator,
                  v.denominator);
      std::printf(ok ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
      std::printf("    expectedSecondsStr='%s' observed='%s'\n", v.text, observed.c_str());
    }
  }
  passed = passed && textsPassed;
  if (verbose) {
    std::printf(textsPassed ? "zvmaf::TimeStamp TestingConvertSecondsToString Completed Successfully.\n"
                            : "zvmaf::TimeStamp TestingConvertSecondsToString Failed.\n");
    std::printf(passed ? "zvmaf::TimeStamp UnitTests Completed Successfully.\n"
                       : "zvmaf::TimeStamp UnitTests Failed.\n");
    std::fflush(stdout);
  }
  return passed;
}

}  // namespace zvmaf
