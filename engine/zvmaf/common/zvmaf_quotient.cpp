/*
 * Converts the engine's rational number to and from its protobuf message, a double and text, and
 * reduces it in place. Values coming from a message pass through one setter that compares the
 * result with its source, and the outgoing direction ends with the same comparison. The two
 * partial reductions share one division loop working on 64-bit magnitudes, with each sign put back
 * afterwards.
 */
#include "zvmaf/common/zvmaf_quotient.h"

#include <limits>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf.h"

namespace zvmaf {

// A null pair is ignored. The result 0/0 matches the unset quotient and does not count as valid.
void ClearRationalPair(RationalPair* pair) {
  if (pair != nullptr) {
    pair->numerator = 0;
    pair->denominator = 0;
  }
}

// The pointer forms start from 0/1 so that nothing half-copied is ever observed.
Quotient::Quotient(const RationalPair* pair) : RationalT(0, 1) {
  if (pair == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Set(*pair);
}

Quotient::Quotient(const Quotient* quotient) : RationalT(0, 1) {
  if (quotient == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Set(quotient->numerator_, quotient->denominator_);
}

Quotient::Quotient(const math::RationalT<int>* rational) : RationalT(0, 1) {
  if (rational == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Set(*rational);
}

// Starting from 0/0 is enough here, since Set overwrites both parts.
Quotient::Quotient(const proto::Quotient& message) : RationalT(0, 0) { Set(message); }

Quotient::Quotient(const proto::Quotient* message) : RationalT(0, 1) {
  if (message == nullptr) {
    ZVMAF_ASSERT_FAILED("quotient != NULL");
  }
  Set(*message);
}

void Quotient::Set(const proto::Quotient& quotient) {
  Set(quotient.num(), quotient.den());
  if (!::zvmaf::IsEqual(quotient, *this)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::IsEqual(quotient, *this)");
  }
}

// Clearing first keeps fields from an earlier use out of the message. The comparison comes after
// the defaults are dropped, so it tests the message in its final form.
bool Quotient::ToProtobufMessage(proto::Quotient& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_num(numerator_);
  pbMessage.set_den(denominator_);
  if (!::zvmaf::ClearDefaults(pbMessage)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::ClearDefaults(pbMessage)");
  }
  return ::zvmaf::IsEqual(pbMessage, *this);
}

bool Quotient::ToProtobufMessage(proto::Quotient* pbMessage) const {
  if (pbMessage == nullptr) {
    ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  }
  return ToProtobufMessage(*pbMessage);
}

double ToDouble(const proto::Quotient& message) {
  return Quotient::ToDouble(message.num(), message.den());
}

double ToDouble(const proto::Quotient* message) {
  return message == nullptr ? std::numeric_limits<double>::quiet_NaN() : ToDouble(*message);
}

// The zero test ignores the numerator's sign, so -1/0 also gives +infinity. Both parts are
// converted before dividing because integer division would turn 1/4 into 0 instead of 0.25.
double Quotient::ToDouble(int32_t numerator, int32_t denominator) {
  if (denominator == 0) {
    return std::numeric_limits<double>::infinity();
  }
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

void Quotient::Reduce() { math::ReduceInt(&numerator_, &denominator_); }

namespace {

// Divides both magnitudes by `factor` while both stay divisible and at least `threshold`.
void DivideWhileCommon(int64_t& a, int64_t& d, int64_t factor, int64_t threshold) {
  // Besides ending the work at small values, this keeps zeros out of the loop: 0/0 is divisible by
  // any factor and would never leave it.
  if (a < threshold || d < threshold) {
    return;
  }
  while ((a % factor) == 0 && (d % factor) == 0) {
    a /= factor;
    d /= factor;
    if (a < threshold || d < threshold) {
      break;
    }
  }
}

// Widened before negating, because the magnitude of -2147483648 does not fit in 32 bits.
int64_t Magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

int32_t WithSign(int64_t magnitude, int32_t sign) {
  return static_cast<int32_t>(sign < 0 ? -magnitude : magnitude);
}

}  // namespace

void Quotient::ReduceByTwo() {
  int64_t a = Magnitude(numerator_);
  int64_t d = Magnitude(denominator_);
  // Halving stops once either part is 1: 2/2 becomes 1/1, 8/2 becomes 4/1.
  if (a > 1 && d > 1) {
    DivideWhileCommon(a, d, 2, 2);
  }
  // Each part takes the sign of its own old value, so -8/12 becomes -2/3 and -4/-8 becomes -1/-2.
  numerator_ = WithSign(a, numerator_);
  denominator_ = WithSign(d, denominator_);
}

// For example 60/90 goes to 30/45 by 2, to 10/15 by 3 and to 2/3 by 5. A common factor of 7 stays,
// so 7/14 is unchanged.
void Quotient::ReduceBySmallPrimes() {
  int64_t a = Magnitude(numerator_);
  int64_t d = Magnitude(denominator_);
  if (a > 1 && d > 1) {
    DivideWhileCommon(a, d, 2, 2);
  }
  DivideWhileCommon(a, d, 3, 3);
  DivideWhileCommon(a, d, 5, 5);
  numerator_ = WithSign(a, numerator_);
  denominator_ = WithSign(d, denominator_);
}

// Replaces whatever `out` held. Only a null separator falls back to "/"; an empty one joins the
// digits directly.
void Quotient::ToString(std::string& out, const char* separator) const {
  out = std::to_string(numerator_);
  out += separator != nullptr ? separator : "/";
  out += std::to_string(denominator_);
}

void Quotient::ToString(std::string& out, const std::string& separator) const {
  ToString(out, separator.c_str());
}

std::string Quotient::ToString(const char* separator) const {
  std::string out;
  ToString(out, separator);
  return out;
}

std::string Quotient::ToString(const std::string& separator) const {
  return ToString(separator.c_str());
}

}  // namespace zvmaf
