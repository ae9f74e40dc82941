// zvmaf::media::Dimensions and zvmaf::media::FrameRate: two small values of the media
// descriptions. Dimensions is a width and a height (a picture size, or the two terms of a
// pixel aspect ratio), -1 by -1 when unset and valid only with both terms above 0. FrameRate
// is a Quotient of frames per second that can snap a measured rate to its nominal one, turn
// frame counts into durations and name the time base of one frame.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace media {

namespace proto {
class Dimensions;
}  // namespace proto

class Dimensions {
 public:
  // A bare width and height, as plain code hands a size around.
  struct Size {
    int32_t width;
    int32_t height;
  };

  Dimensions() = default;
  Dimensions(int32_t width, int32_t height) : width_(width), height_(height) {}
  Dimensions(const Dimensions&) = default;
  explicit Dimensions(const Dimensions* dimensions);
  explicit Dimensions(const Size* dimensions);
  // An absent field reads as -1.
  explicit Dimensions(const proto::Dimensions& dimensions);
  explicit Dimensions(const proto::Dimensions* dimensions);

  Dimensions& operator=(const Dimensions& other) {
    Set(other);
    return *this;
  }
  Dimensions& operator=(const proto::Dimensions& message) {
    Set(message);
    return *this;
  }

  void Set(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  void Set(const Dimensions& other) {
    if (&other != this) Set(other.width_, other.height_);
  }
  void Set(const proto::Dimensions& dimensions);
  void SetWidth(int32_t width) { width_ = width; }
  void SetHeight(int32_t height) { height_ = height; }

  void InValidate() { Set(-1, -1); }
  void InValidateWidth() { width_ = -1; }
  void InValidateHeight() { height_ = -1; }
  void Clear() { InValidate(); }

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  bool IsValid() const { return width_ > 0 && height_ > 0; }
  bool IsEqual(const Dimensions& other) const { return IsEqual(other.width_, other.height_); }
  bool IsEqual(int32_t width, int32_t height) const {
    return width_ == width && height_ == height;
  }
  bool IsEqualWidth(int32_t width) const { return width_ == width; }
  bool IsEqualHeight(int32_t height) const { return height_ == height; }
  // Equal, or both invalid.
  bool IsEquivalent(const Dimensions& other) const {
    return IsEqual(other) || (!IsValid() && !other.IsValid());
  }

  // A reduced ratio whose terms stay below 128 or close to it (1920:1080 gives 16:9). A term
  // of 0 or less gives 1:1 with defaultToOne, else -1 by -1.
  void SetRatio(int32_t a, int32_t b, bool defaultToOne);
  void SetRatio(double a, double b, bool defaultToOne);

  // "1920x1080" with the separator ("x" when null); `invalidText` (or "") when invalid.
  void ToString(std::string& out, const char* invalidText, const char* separator) const;
  std::string ToString(const char* invalidText = nullptr, const char* separator = nullptr) const;

  // Both fields present, also when they hold -1.
  bool ToProtobufMessage(proto::Dimensions& pbMessage) const;
  bool ToProtobufMessage(proto::Dimensions* pbMessage) const;

 private:
  int32_t width_ = -1;
  int32_t height_ = -1;
};

class FrameRate : public Quotient {
 public:
  constexpr FrameRate() : Quotient() {}
  constexpr FrameRate(int32_t numerator, int32_t denominator) : Quotient(numerator, denominator) {}
  constexpr FrameRate(const FrameRate& other) : Quotient(other) {}
  constexpr FrameRate(const Quotient& other) : Quotient(other) {}  // NOLINT
  constexpr FrameRate(const math::RationalT<int>& other) : Quotient(other) {}  // NOLINT
  constexpr FrameRate(const RationalPair& pair) : Quotient(pair) {}  // NOLINT
  explicit FrameRate(const Quotient* other) : Quotient(other) {}
  explicit FrameRate(const math::RationalT<int>* other) : Quotient(other) {}
  explicit FrameRate(const RationalPair* pair) : Quotient(pair) {}
  explicit FrameRate(const ::zvmaf::proto::Quotient& message) : Quotient(message) {}
  explicit FrameRate(const ::zvmaf::proto::Quotient* message) : Quotient(message) {}
  constexpr ~FrameRate() override {}

  FrameRate& operator=(const FrameRate& other) {
    Quotient::Set(other);
    return *this;
  }
  FrameRate& operator=(const math::RationalT<int>& other) {
    Quotient::Set(other);
    return *this;
  }
  FrameRate& operator=(const RationalPair& pair) {
    Quotient::Set(pair);
    return *this;
  }
  FrameRate& operator=(const ::zvmaf::proto::Quotient& message) {
    Quotient::Set(message);
    return *this;
  }

  // The nominal rate of this measured one: an integer rate or its NTSC neighbour
  // (1000 r / 1001) when the rate lies within half their distance, else the rate itself.
  // An invalid rate gives 0/0 and false.
  bool Snap(FrameRate& out) const;
  bool Snap();

  // Duration of `frames` frames, truncated toward zero; the invalid time value for a
  // negative count or an invalid rate.
  int64_t FramesToMS(int64_t frames) const { return FramesTo(frames, kTimeBaseMilliSeconds); }
  int64_t FramesToUS(int64_t frames) const { return FramesTo(frames, kTimeBaseMicroSeconds); }
  int64_t FramesToNS(int64_t frames) const { return FramesTo(frames, kTimeBaseNanoSeconds); }

  // The length of one frame: 30000/1001 gives 1001/30000.
  TimeBase ToTimeBase() const { return TimeBase(GetDenominator(), GetNumerator()); }
  void ToTimeBase(math::RationalT<int>& out) const {
    out.numerator_ = GetDenominator();
    out.denominator_ = GetNumerator();
  }

  bool IsEquivalent(const FrameRate& other) const {
    return IsEqual(other) || (!IsValid() && !other.IsValid());
  }

  // "30000/1001"; `invalidText` (or "") when invalid.
  void ToString(std::string& out, const char* invalidText) const;
  std::string ToString(const char* invalidText = nullptr) const;

  // Snaps ten fixed rates and checks the answers; prints each case when verbose.
  static bool RunUnitTests(bool verbose);

 private:
  int64_t FramesTo(int64_t frames, const RationalPair& unit) const;
};

}  // namespace media
}  // namespace zvmaf
