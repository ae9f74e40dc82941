// The frame-rate tracker and the broadcast-rate alignment.
#include "zvmaf/media/zvmaf_media_framerate_tracker.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_moving_average.h"

namespace zvmaf {
namespace media {

// Measures the steps between time stamps in 90 kHz ticks and derives rate, frame duration and
// clock hint from them. It has no lock of its own; the tracker holds its mutex around each call.
class FrameRateTracker::PIMPL {
 public:
  static constexpr uint32_t MAGIC = FrameRateTracker::MAGIC;

  explicit PIMPL(int32_t windowSize) : average_(windowSize) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  void Reset() {
    average_.Reset();
    sampleCount_ = 0;
    lastTime_ = -1;
    lastDuration_ = -1;
  }

  void Feed(const TimeStamp& timeStamp) {
    if (sampleCount_ < std::numeric_limits<int64_t>::max()) ++sampleCount_;
    if (!timeStamp.IsValid()) {
      // A 0 stands in for the unusable stamp's step, and since lastTime_ is kept, the next good
      // step covers the gap: 3000-tick frames with one bad stamp give 0 and 6000, the same sum as
      // two normal steps.
      average_.AddSample(0);
      return;
    }
    const int64_t t = timeStamp.Get90KHz();
    if (t < 0 || !TimeStamp::IsValidValue(t)) {
      average_.AddSample(0);
      return;
    }
    // The first stamp and one that goes backwards add no step, but still become the base for the
    // next one.
    if (lastTime_ >= 0 && t >= lastTime_) {
      const int64_t d = t - lastTime_;
      lastDuration_ = d;
      average_.AddSample(d);
      // 90 ticks are one millisecond. Frames at 25 per second step by 3600 ticks, a whole 40 ms;
      // at 29.97 they step by 3003, which leaves a remainder of 33.
      allWhole_ = allWhole_ && (d % 90 == 0);
      allFractional_ = allFractional_ && (d % 90 != 0);
    }
    lastTime_ = t;
  }

  MovingAverage::Average Average() const {
    MovingAverage::Average average;
    average_.GetAverageDiscardHighLow(&average);
    return average;
  }

  double GetFrameRate() const {
    const MovingAverage::Average average = Average();
    if (sampleCount_ <= 0 || average.whole <= 0) return 0.0;
    // The thousandths matter at high rates: an average of 1501.5 ticks gives 59.940, while 1501
    // alone would give 59.960.
    return 90000.0 / (static_cast<double>(average.whole) + average.thousandths / 1000.0);
  }

  int64_t GetAverageFrameDurationMS() const {
    // Only the whole ticks of the average enter, and an unusable result becomes 0.
    const int64_t ms = TimeStamp(Average().whole, kTimeBase90KHz).GetMS();
    return TimeStamp::IsValidValue(ms) ? ms : 0;
  }

  int32_t GetPixelClockHint() const {
    // Before the first step both flags are still set, and after mixed steps both are clear; either
    // way the hint is 0, undecided.
    if (allWhole_ && !allFractional_) return 1;
    if (allFractional_ && !allWhole_) return 2;
    return 0;
  }

  MovingAverage average_;
  int64_t sampleCount_ = 0;
  int64_t lastTime_ = -1;
  int64_t lastDuration_ = -1;
  uint8_t allWhole_ = 1;
  uint8_t allFractional_ = 1;
  uint32_t magic_ = MAGIC;
};

FrameRateTracker::FrameRateTracker() { mutex_.ConstructorInit(); }

FrameRateTracker::~FrameRateTracker() {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

bool FrameRateTracker::Create(SharedPointer<FrameRateTracker>& tracker, int32_t windowSize) {
  tracker.reset(new FrameRateTracker());
  // The state object is made in this second step; the other operations use pimpl_ without checking
  // it, so they must not run earlier.
  tracker->ConstructorInit(windowSize);
  return tracker.HasObject();
}

void FrameRateTracker::ConstructorInit(int32_t windowSize) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // A window below 2 is replaced by the default size.
  pimpl_.reset(new PIMPL(windowSize < 2 ? kDefaultWindowSize : windowSize));
  ZVMAF_ASSERT(pimpl_.HasObject());
}

void FrameRateTracker::Reset() {
  Mutex::LockGuard lock(mutex_);
  pimpl_->Reset();
}

void FrameRateTracker::FeedTimeStamp(const TimeStamp& timeStamp) {
  Mutex::LockGuard lock(mutex_);
  pimpl_->Feed(timeStamp);
}

void FrameRateTracker::Feed(int64_t ticks, const TimeBase& timeBase) { FeedTimeStamp(TimeStamp(ticks, timeBase)); }

void FrameRateTracker::Feed(int64_t ticks, int32_t numerator, int32_t denominator) {
  FeedTimeStamp(TimeStamp(ticks, numerator, denominator));
}

double FrameRateTracker::GetFrameRate() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->GetFrameRate();
}

namespace {
// Rates outside what a stream can have (or not a number) give 0 rather than an undefined
// conversion.
int32_t ThousandthsOf(double rate) {
  const double value = rate * 1000.0;
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

FrameRate ThousandthsRate(double rate) {
  // The rate is cut to thousandths, then reduced: 29.97003 becomes 29970/1000 and then 2997/100.
  FrameRate out(ThousandthsOf(rate), 1000);
  out.Reduce();
  return out;
}
}  // namespace

// The lock is taken and released inside the inner GetFrameRate; the conversion works on the
// returned number alone.
void FrameRateTracker::GetFrameRate(FrameRate& out) { out = ThousandthsRate(GetFrameRate()); }

int64_t FrameRateTracker::GetAverageFrameDurationMS() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->GetAverageFrameDurationMS();
}

int64_t FrameRateTracker::GetSampleCount() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->sampleCount_;
}

int32_t FrameRateTracker::GetPixelClockHint() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_->GetPixelClockHint();
}

bool FrameRateTracker::AlignFrameRate(FrameRate& aligned, uint32_t& ioPixelClock, Quotient& ratio) {
  Mutex::LockGuard lock(mutex_);
  const bool matched =
      ::zvmaf::media::AlignFrameRate(pimpl_->GetFrameRate(), aligned, ratio, ioPixelClock, 1, pimpl_->GetPixelClockHint());
  // Only an unmatched rate is reduced; a matched one keeps the table's terms.
  if (!matched) aligned.Reduce();
  return matched;
}

// ---- Alignment.

namespace {

// One known rate. Family 1 holds the rates without the 1001 divisor, family 2 those with it. In
// family 2 the ratio is the row's rate over 60000/1001, so 24000/1001 has 2/5.
struct AlignmentRow {
  double nominal;
  Quotient ratio;
  uint32_t family;
  FrameRate aligned;
};

const AlignmentRow* AlignmentTable(size_t& count) {
  // The rationals stay unreduced (125/10): they are handed out as they stand.
  static const AlignmentRow table[] = {
      {6.75, Quotient(1, 8), 1, FrameRate(675, 100)},
      {7.492, Quotient(1, 8), 2, FrameRate(7500, 1001)},
      {12.5, Quotient(1, 4), 1, FrameRate(125, 10)},
      {14.985, Quotient(1, 4), 2, FrameRate(15000, 1001)},
      {23.976, Quotient(2, 5), 2, FrameRate(24000, 1001)},
      {25.0, Quotient(1, 2), 1, FrameRate(25, 1)},
      {29.97, Quotient(1, 2), 2, FrameRate(30000, 1001)},
      {47.95, Quotient(4, 5), 2, FrameRate(48000, 1001)},
      {50.0, Quotient(1, 1), 1, FrameRate(50, 1)},
      {59.94, Quotient(1, 1), 2, FrameRate(60000, 1001)},
      {89.91, Quotient(3, 2), 2, FrameRate(90000, 1001)},
      {100.0, Quotient(2, 1), 1, FrameRate(100, 1)},
      {119.88, Quotient(2, 1), 2, FrameRate(120000, 1001)},
  };
  count = sizeof(table) / sizeof(table[0]);
  return table;
}

}  // namespace

bool AlignFrameRate(double rate, FrameRate& aligned, Quotient& ratio, uint32_t& ioPixelClock,
                    int32_t toleranceScale, int32_t hint) {
  // On entry 0 leaves the family open, while 1 or 2 limits the search to that family's rows. A
  // larger value is reported and then treated as 0.
  if (ioPixelClock > 2) {
    ZVMAF_ERROR_PRINTF_IN(
        "AlignFrameRate",
        "ioPixelClock is an IO parameter that is required to be initialized to a proper value.\n");
    ioPixelClock = 0;
  }
  size_t count = 0;
  const AlignmentRow* table = AlignmentTable(count);
  for (size_t i = 0; i < count; ++i) {
    const AlignmentRow& row = table[i];
    if (ioPixelClock != 0 && row.family != ioPixelClock) continue;
    // The allowed distance doubles once the mean of the two rates exceeds 50. At scale 1, a
    // measured 29.97003 lies 0.00003 from the 29.97 row and matches, while 30 matches no row.
    const double tolerance = toleranceScale * ((row.nominal + rate) / 2.0 > 50.0 ? 0.002 : 0.001);
    if (std::fabs(rate - row.nominal) <= tolerance) {
      ioPixelClock = row.family;
      ratio.Set(row.ratio);
      aligned = row.aligned;
      return true;
    }
  }
  ratio.Clear();
  // With hint 1 and a family that is not 2, the rate is kept in plain thousandths; otherwise a
  // nearby standard fraction is sought.
  if (hint != 1 || ioPixelClock == 2) {
    aligned = ApproximateFrameRate(rate, static_cast<int32_t>(ioPixelClock));
    // An open family is settled by the result: a denominator of 1001 means family 2, anything else
    // family 1.
    if (ioPixelClock == 0) ioPixelClock = aligned.GetDenominator() == 1001 ? 2 : 1;
  } else {
    aligned = FrameRate(ThousandthsOf(rate), 1000);
    ioPixelClock = 1;
  }
  return false;
}

FrameRate ApproximateFrameRate(double rate, int32_t family) {
  // Refusing huge and non-finite rates first keeps the integer conversions below in range.
  if (!std::isfinite(rate) || std::fabs(rate) > 1.0e6) return FrameRate();
  int64_t primary = 1001;
  int64_t secondary = 1000;
  double multiplier = 1001.0;
  if (family == 1) {
    primary = secondary = 1000;
    multiplier = 1000.0;
  } else if (family == 2) {
    primary = secondary = 1001;
  }
  // Doubling lets half rates such as 12.5 pass as integers, and the small addition keeps a rate
  // just under one from being truncated a step too low: 24.999995 still gives 50.
  const double d = static_cast<double>((static_cast<long double>(rate) + 0.00001L) * 2.0L);
  const int64_t e = static_cast<int64_t>(d);
  int64_t numerator = 0;
  int64_t denominator = primary;
  if (std::fabs(d - static_cast<double>(e)) <= 0.0001) {
    numerator = e * 500;
    // With an open family, a doubled rate divisible by 3 takes the 1001 denominator: 30 doubles to
    // 60 and gives 30000/1001, while 25 doubles to 50 and gives 25/1. A given family uses the same
    // denominator in both cases.
    denominator = e % 3 == 0 ? primary : secondary;
  } else {
    // Tests for the NTSC neighbour of a whole or half rate: 29.97 doubles to 59.94002, times 1.001
    // is 59.99996, and the added 0.0001 lifts it past 60 so that truncation gives 60, hence
    // 30000/1001.
    const double g = d * 1001.0 / 1000.0 + 0.0001;
    const int64_t h = static_cast<int64_t>(g);
    if (std::fabs(g - static_cast<double>(h)) <= 0.0005) {
      numerator = h * 500;
    } else {
      // In double: extended precision would truncate 1000 x 12.34 to 12339.
      numerator = static_cast<int64_t>(multiplier * rate);
    }
  }
  // A rate of 0 arrives as 0/1001 or 0/1000 and leaves as 0/1.
  const int64_t divisor = std::gcd(std::llabs(numerator), std::llabs(denominator));
  if (divisor >= 2) {
    numerator /= divisor;
    denominator /= divisor;
  }
  if (numerator > std::numeric_limits<int32_t>::max() || numerator < std::numeric_limits<int32_t>::min()) {
    return FrameRate();
  }
  return FrameRate(static_cast<int32_t>(numerator), static_cast<int32_t>(denominator));
}

}  // namespace media
}  // namespace zvmaf
