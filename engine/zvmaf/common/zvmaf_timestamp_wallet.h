// zvmaf::TimeStamp::Wallet: one stamp shared between threads (a tracker's latest input time,
// a router's last sample time) behind a reader/writer lock that is never held across a call
// into another component.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>

#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {

// A media sample or sample description: anything that names its primary time stamp (the
// decode time stamp for video), or null when it has none.
template <typename S>
concept HasPrimaryTimeStamp = requires(const S& s) {
  { s.GetTimeStamp() } -> std::convertible_to<const TimeStamp*>;
};

class TimeStamp::Wallet {
 public:
  static constexpr uint32_t MAGIC = 'TIME';

  static SharedPointer<Wallet> Create();
  static SharedPointer<Wallet> Create(const TimeStamp& stamp);
  static SharedPointer<Wallet> Create(int64_t value, int32_t numerator, int32_t denominator);
  static SharedPointer<Wallet> Create(int64_t value, const Quotient& timeBase);
  static bool Create(SharedPointer<Wallet>& out, const TimeStamp& stamp);
  // From a sample's primary stamp; the wallet stays invalid when it has none.
  template <HasPrimaryTimeStamp S>
  static SharedPointer<Wallet> Create(const S& sample) {
    const TimeStamp* stamp = sample.GetTimeStamp();
    return stamp != nullptr ? Create(*stamp) : Create();
  }
  template <HasPrimaryTimeStamp S>
  static bool Create(SharedPointer<Wallet>& out, const S& sample) {
    out = Create(sample);
    return out.HasObject();
  }

  Wallet();
  explicit Wallet(const TimeStamp& stamp);
  Wallet(const Wallet&) = delete;
  Wallet& operator=(const Wallet&) = delete;
  virtual ~Wallet();

  void ConstructorInit();

  void Get(TimeStamp& out) const;
  TimeStamp Get() const;
  int64_t GetMS() const;

  void Set(const TimeStamp& stamp);
  void Set(int64_t value, const Quotient& timeBase) { Set(TimeStamp(value, timeBase)); }
  void Set(int64_t value, int32_t numerator, int32_t denominator) {
    Set(TimeStamp(value, numerator, denominator));
  }
  void SetMS(int64_t milliSeconds) { Set(TimeStamp(milliSeconds, kTimeBaseMilliSeconds)); }
  // Ignores stamps whose millisecond value is invalid.
  void SetIfValid(const TimeStamp& stamp);
  void SetIfValid(int64_t value, const Quotient& timeBase) {
    SetIfValid(TimeStamp(value, timeBase));
  }
  void SetIfValid(int64_t value, int32_t numerator, int32_t denominator) {
    SetIfValid(TimeStamp(value, numerator, denominator));
  }
  void InValidate();
  // A sample without a stamp invalidates (Set) or changes nothing (SetIfValid, Update).
  template <HasPrimaryTimeStamp S>
  void Set(const S& sample) {
    const TimeStamp* stamp = sample.GetTimeStamp();
    stamp != nullptr ? Set(*stamp) : InValidate();
  }
  template <HasPrimaryTimeStamp S>
  void SetIfValid(const S& sample) {
    if (const TimeStamp* stamp = sample.GetTimeStamp(); stamp != nullptr) SetIfValid(*stamp);
  }
  template <HasPrimaryTimeStamp S>
  void Update(const S& sample, int64_t windowMS) {
    if (const TimeStamp* stamp = sample.GetTimeStamp(); stamp != nullptr) Update(*stamp, windowMS);
  }

  // Keeps the newer stamp. An older stamp replaces the held one only when it lies at least
  // `windowMS` back (the time line restarted), or when the window is 0 or less.
  void Update(const TimeStamp& stamp, int64_t windowMS);
  void Update(int64_t milliSeconds, int64_t windowMS) {
    Update(TimeStamp(milliSeconds, kTimeBaseMilliSeconds), windowMS);
  }
  void Update(int64_t value, const Quotient& timeBase, int64_t windowMS) {
    Update(TimeStamp(value, timeBase), windowMS);
  }
  void Update(int64_t value, int32_t numerator, int32_t denominator, int64_t windowMS) {
    Update(TimeStamp(value, numerator, denominator), windowMS);
  }

 private:
  // The reader/writer lock, kept out of this header for its weight.
  struct Lock;

  std::unique_ptr<Lock> lock_;
  TimeStamp stamp_;
  uint32_t magic_;
};

}  // namespace zvmaf
