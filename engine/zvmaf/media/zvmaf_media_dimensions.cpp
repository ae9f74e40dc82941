/*
 * Stores, reduces and prints sizes and ratios, and snaps or converts frame rates. The pointer and
 * message overloads end in the plain width and height setter, and the real-valued ratio ends in
 * the integer one, so the fallback for unusable terms is decided in one place. Both text forms and
 * the in-place snap likewise wrap the variant that fills an output argument. Nothing here takes a
 * lock or keeps state beyond the two terms of the value itself.
 */
#include "zvmaf/media/zvmaf_media_dimensions.h"

#include <cmath>
#include <cstdio>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_math.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

// ---- Dimensions

Dimensions::Dimensions(const Dimensions* dimensions) {
  if (dimensions == nullptr) ZVMAF_ASSERT_FAILED("dimensions != NULL");
  Set(*dimensions);
}

Dimensions::Dimensions(const Size* dimensions) {
  if (dimensions == nullptr) ZVMAF_ASSERT_FAILED("dimensions != NULL");
  Set(dimensions->width, dimensions->height);
}

Dimensions::Dimensions(const proto::Dimensions& dimensions) { Set(dimensions); }

Dimensions::Dimensions(const proto::Dimensions* dimensions) {
  if (dimensions == nullptr) ZVMAF_ASSERT_FAILED("dimensions != NULL");
  Set(*dimensions);
}

void Dimensions::Set(const proto::Dimensions& dimensions) {
  Set(dimensions.width(), dimensions.height());
  // Reads the stored terms back against the message, so a difference between the two ways of
  // reading an absent field shows up here.
  if (!::zvmaf::media::IsEqual(dimensions, *this)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(dimensions, *this)");
  }
}

void Dimensions::SetRatio(int32_t a, int32_t b, bool defaultToOne) {
  const int32_t fallback = defaultToOne ? 1 : -1;
  if (a <= 0 || b <= 0) {
    Set(fallback, fallback);
    return;
  }
  // Reducing first keeps exact ratios exact: 1920:1080 becomes 16:9 and skips the halving, which
  // can lose precision.
  math::ReduceInt(&a, &b);
  if (a >= 128 || b >= 128) {
    // Halving both terms together keeps the ratio while the terms come down to size.
    double x = a;
    // Real terms carry the fractions through the halvings, so rounding happens once at the end:
    // 1366:768 reduces to 683:384, three halvings give 85.375 and 48, and the result is 85:48.
    double y = b;
    while (x >= 128.0 || y >= 128.0) {
      x *= 0.5;
      y *= 0.5;
    }
    // In a very lopsided ratio the small term would round to 0 and make the result invalid, so it
    // is held at 1: 10000:1 ends as 78:1.
    if (x < 1.0) x = 1.0;
    if (y < 1.0) y = 1.0;
    a = math::RoundToS32(x);
    b = math::RoundToS32(y);
    if (a <= 0) a = 1;
    if (b <= 0) b = 1;
    // Rounding can bring in a new common factor, hence the second reduction.
    math::ReduceInt(&a, &b);
  }
  if (a <= 0 || b <= 0) {
    Set(fallback, fallback);
    return;
  }
  Set(a, b);
}

void Dimensions::SetRatio(double a, double b, bool defaultToOne) {
  if (a > 0.0 && b > 0.0) {
    // Small real terms are scaled up first, so their decimals survive the rounding.
    while (a < 1000.0 && b < 1000.0) {
      // Both terms get the same factor, so the ratio stays: 2.35:1 becomes 2350:1000, which
      // reduces to 47:20. The loop stops as soon as either term reaches 1000.
      a *= 1000.0;
      b *= 1000.0;
    }
    if (a < 1.0) a = 1.0;
    if (b < 1.0) b = 1.0;
  }
  // Terms of 0 or less skip the scaling and reach the integer version as they are, where they get
  // the fallback.
  SetRatio(math::RoundToS32(a), math::RoundToS32(b), defaultToOne);
}

void Dimensions::ToString(std::string& out, const char* invalidText, const char* separator) const {
  if (!IsValid()) {
    out = invalidText != nullptr ? invalidText : "";
    return;
  }
  out = std::to_string(width_);
  out.append(separator != nullptr ? separator : "x");
  out.append(std::to_string(height_));
}

std::string Dimensions::ToString(const char* invalidText, const char* separator) const {
  std::string out;
  ToString(out, invalidText, separator);
  return out;
}

bool Dimensions::ToProtobufMessage(proto::Dimensions& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_width(width_);
  pbMessage.set_height(height_);
  // The answer tells whether the filled message reads back equal to this value.
  return ::zvmaf::media::IsEqual(pbMessage, *this);
}

bool Dimensions::ToProtobufMessage(proto::Dimensions* pbMessage) const {
  if (pbMessage == nullptr) ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  return ToProtobufMessage(*pbMessage);
}

// ---- FrameRate

bool FrameRate::Snap(FrameRate& out) const {
  if (!IsValid()) {
    out.Clear();
    return false;
  }
  const double rate = static_cast<double>(GetNumerator()) / static_cast<double>(GetDenominator());
  if (rate <= 0.0) {
    out.Clear();
    return false;
  }
  const int32_t r = math::RoundToS32(rate);
  const double ntsc = 1000.0 * r / 1001.0;
  // Half the distance between the integer rate and its NTSC neighbour, so the two bands meet
  // midway. For r = 60 the neighbour is 59.940, half is 0.030 and the bands meet at 59.970.
  const double half = (r - ntsc) * 0.5;
  // The NTSC band comes first, so a rate on the common bound snaps to the NTSC rate.
  if (rate >= ntsc - half && rate <= ntsc + half) {
    out.Set(1000 * r, 1001);
  } else if (rate >= r - half && rate <= r + half) {
    out.Set(r, 1);
  } else {
    // Rates outside both bands pass unchanged: 24210/1001 is 24.186, too far from 24, whose half
    // distance is 0.012.
    out.Set(*this);
  }
  return true;
}

bool FrameRate::Snap() {
  FrameRate snapped;
  const bool result = Snap(snapped);
  // Stored even when the snap fails, so an invalid rate ends up cleared.
  Set(snapped);
  return result;
}

int64_t FrameRate::FramesTo(int64_t frames, const RationalPair& unit) const {
  // 300 frames at 30000/1001 are 300 x 1001/30000 seconds, which gives 10010 in milliseconds.
  if (frames < 0 || !IsValid()) return TimeStamp::GetInValidValue();
  // Frames counted in the time base of one frame, converted exactly into the unit.
  return TimeStamp::ConvertValue(frames, GetDenominator(), GetNumerator(), unit.numerator,
                                 unit.denominator);
}

void FrameRate::ToString(std::string& out, const char* invalidText) const {
  if (!IsValid()) {
    out = invalidText != nullptr ? invalidText : "";
    return;
  }
  out = std::to_string(GetNumerator());
  out.append("/");
  out.append(std::to_string(GetDenominator()));
}

std::string FrameRate::ToString(const char* invalidText) const {
  std::string out;
  ToString(out, invalidText);
  return out;
}

bool FrameRate::RunUnitTests(bool verbose) {
  struct Case {
    FrameRate input;
    bool result;
    FrameRate expected;
  };
  const Case cases[] = {
      {{0, 0}, false, {0, 0}},
      {{60000, 1000}, true, {60, 1}},
      {{60, 2}, true, {30, 1}},
      {{60000, 1001}, true, {60000, 1001}},
      {{60003, 1001}, true, {60000, 1001}},
      {{59999, 1001}, true, {60000, 1001}},
      {{59996, 1001}, true, {60000, 1001}},
      {{24010, 1001}, true, {24000, 1001}},
      {{24210, 1001}, true, {24210, 1001}},
      {{309, 13}, true, {309, 13}},
  };
  bool allPassed = true;
  for (const Case& c : cases) {
    if (verbose) {
      std::printf("Testing FrameRate: (%d/%d) ... ", c.input.GetNumerator(),
                  c.input.GetDenominator());
    }
    FrameRate snapped;
    const bool result = c.input.Snap(snapped);
    // The returned flag and the snapped value both have to match; a failed case does not stop the
    // remaining ones.
    const bool passed = result == c.result && snapped.IsEqual(c.expected);
    allPassed = allPassed && passed;
    if (verbose) {
      std::printf("%s", passed ? "Results as Expected.\n" : "UnExpected Results!!!!!\n");
      std::printf("    SnapFR: (%d/%d) Expected: (%d/%d) %s\n", snapped.GetNumerator(),
                  snapped.GetDenominator(), c.expected.GetNumerator(),
                  c.expected.GetDenominator(), String::BoolToYesNo(result));
    }
  }
  if (verbose) {
    std::printf("%s", allPassed ? "zvmaf::FrameRate UnitTests Completed Successfully.\n"
                                : "zvmaf::FrameRate UnitTests Failed.\n");
    std::fflush(stdout);
  }
  return allPassed;
}

}  // namespace media
}  // namespace zvmaf
