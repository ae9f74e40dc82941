/*
 * Keeps the last samples in a ring with a running sum and derives averages from them as integers
 * scaled by 1000. Adding a sample updates sum, count and ring slot together; the getters compute a
 * scaled average, which is then split into whole and thousandths, rounded, or formatted as text. A
 * window size of 0 marks the uninitialised state, in which samples are refused and averages are 0.
 * The ThreadSafe wrapper forwards to one such object, taking its lock exclusively for changes and
 * shared for reads.
 */
#include "zvmaf/common/zvmaf_moving_average.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <cinttypes>
#include <cstdio>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

namespace {

// Division truncates toward zero, so the remainder carries the sign of the input and is made
// positive for printing. -1500 gives whole -1 and thousandths 500; -700 gives whole 0 and
// thousandths 700, where only `negative` still records the sign.
MovingAverage::Average Split(int64_t scaled) {
  MovingAverage::Average average;
  average.whole = scaled / 1000;
  const int64_t rest = scaled - average.whole * 1000;
  average.thousandths = static_cast<int32_t>(rest < 0 ? -rest : rest);
  average.negative = scaled < 0;
  return average;
}

// The remainder has the sign of the dividend, so both directions need a test: 2500 gives 3, 2499
// gives 2 and -700 gives -1.
int64_t Round(int64_t scaled) {
  int64_t result = scaled / 1000;
  const int64_t rest = scaled % 1000;
  if (rest >= 500) {
    ++result;
  } else if (rest <= -500) {
    --result;
  }
  return result;
}

// The string forms format into a small buffer and stay empty when the text does not fit.
void ToStringVia(std::string& out, const MovingAverage::Average& average) {
  // Text for an average made by Split takes at most 21 characters: a sign, 16 digits, the point
  // and three digits.
  char buffer[32];
  const int n = average.ToString(buffer, sizeof(buffer));
  if (n < 0 || n >= static_cast<int>(sizeof(buffer))) {
    out.clear();
  } else {
    out.assign(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

// ---- Average

int MovingAverage::Average::ToString(char* buffer, size_t size) const {
  // The whole part of an average between -1 and 0 is 0; its sign must still show.
  const char* sign = (negative && whole == 0) ? "-" : "";
  // A negative whole part prints its own sign, so the extra one is added only when the whole part
  // is 0.
  return std::snprintf(buffer, size, "%s%lld.%03d", sign, static_cast<long long>(whole),
                       thousandths);
}

void MovingAverage::Average::ToString(std::string& out) const { ToStringVia(out, *this); }

std::string MovingAverage::Average::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

// ---- MovingAverage

MovingAverage::MovingAverage()
    : sum_(0), windowSize_(0), sampleCount_(0), nextIndex_(0), samples_(), magic_(MAGIC) {}

MovingAverage::MovingAverage(int32_t windowSize)
    : sum_(0), windowSize_(0), sampleCount_(0), nextIndex_(0), samples_(), magic_(MAGIC) {
  ConstructorInit(windowSize);
}

MovingAverage::~MovingAverage() {
  CheckMagic();
  magic_ = 0;
}

// magic_ equals MAGIC from construction until the destructor clears it. The constructors must set
// it before calling ConstructorInit, which checks it first.
void MovingAverage::CheckMagic() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Returns to the uninitialised state and frees the ring. Reset, by contrast, keeps the ring and
// its size.
void MovingAverage::Clear() {
  samples_.reset();
  sum_ = 0;
  windowSize_ = 0;
  sampleCount_ = 0;
  nextIndex_ = 0;
}

void MovingAverage::ConstructorInit(int32_t windowSize) {
  CheckMagic();
  Clear();
  if (windowSize < 1) {
    return;
  }
  if (!Init(windowSize)) {
    ZVMAF_ASSERT_FAILED("Init(windowSize)");
  }
}

bool MovingAverage::Init(int32_t windowSize) {
  CheckMagic();
  Clear();
  const int32_t size = windowSize > 0 ? windowSize : 1;
  // windowSize_ is set only after the allocation. If that throws, the object stays uninitialised,
  // as Clear left it, rather than claiming a ring it does not have.
  samples_.reset(new int64_t[static_cast<size_t>(size)]());
  windowSize_ = size;
  return true;
}

void MovingAverage::UnInit() {
  CheckMagic();
  Clear();
}

// Old values may stay in the ring: slots from sampleCount_ on are not read until AddSample has
// written them again.
void MovingAverage::Reset() {
  CheckMagic();
  sum_ = 0;
  sampleCount_ = 0;
  nextIndex_ = 0;
}

int32_t MovingAverage::GetWindowSize() const {
  CheckMagic();
  return windowSize_;
}

void MovingAverage::AddSample(int64_t sample) {
  CheckMagic();
  if (windowSize_ < 1 || !samples_) {
    ZVMAF_ERROR_PRINTF("MovingAverage Object is UnInitialized.\n");
    return;
  }
  if (sampleCount_ < windowSize_) {
    ++sampleCount_;
    sum_ += sample;
  } else {
    // Once the ring is full, nextIndex_ points at the oldest sample, which must leave the sum
    // before its slot is overwritten. With window 3 holding 1, 2, 3, adding 7 gives 6 - 1 + 7 =
    // 12, and 7 takes slot 0.
    sum_ = sum_ - samples_[nextIndex_] + sample;
  }
  samples_[nextIndex_] = sample;
  if (++nextIndex_ >= windowSize_) {
    nextIndex_ = 0;
  }
}

int64_t MovingAverage::ScaledAverage() const {
  // Multiplying before dividing keeps the thousandths: a sum of 7 over 3 samples gives 2333. The
  // count test also prevents a division by zero.
  return sampleCount_ > 0 ? sum_ * 1000 / sampleCount_ : 0;
}

// For 1, 2, 3, 10 the result is (16 - 1 - 10) * 1000 / 2 = 2500. Only one sample goes at each end
// even when several share the extreme, so 5, 5, 5 still gives 5000. Below three samples nothing
// would be left to divide by, hence the plain average.
int64_t MovingAverage::ScaledAverageDiscardHighLow() const {
  if (sampleCount_ < 3) {
    return ScaledAverage();
  }
  int64_t lowest = samples_[0];
  int64_t highest = samples_[0];
  // Filled slots are always 0 to sampleCount_ - 1, wherever the ring currently starts, so the scan
  // needs no wrap-around.
  for (int32_t i = 1; i < sampleCount_; ++i) {
    lowest = samples_[i] < lowest ? samples_[i] : lowest;
    highest = samples_[i] > highest ? samples_[i] : highest;
  }
  return (sum_ - lowest - highest) * 1000 / (sampleCount_ - 2);
}

void MovingAverage::GetAverage(Average* average) const {
  CheckMagic();
  if (average == nullptr) {
    ZVMAF_ASSERT_FAILED("average != NULL");
  }
  *average = Split(ScaledAverage());
}

int64_t MovingAverage::GetAverageRounded() const {
  CheckMagic();
  return Round(ScaledAverage());
}

void MovingAverage::GetAverageDiscardHighLow(Average* average) const {
  CheckMagic();
  if (average == nullptr) {
    ZVMAF_ASSERT_FAILED("average != NULL");
  }
  *average = Split(ScaledAverageDiscardHighLow());
}

int64_t MovingAverage::GetAverageDiscardHighLowRounded() const {
  CheckMagic();
  return Round(ScaledAverageDiscardHighLow());
}

int32_t MovingAverage::GetNewestIndex() const {
  CheckMagic();
  if (sampleCount_ <= 0) {
    return -1;
  }
  // With samples present, a nextIndex_ of 0 means the ring has just wrapped and the newest sample
  // is in the last slot.
  return nextIndex_ > 0 ? nextIndex_ - 1 : windowSize_ - 1;
}

// Until the ring is full the oldest sample is in slot 0; afterwards it is in the slot to be
// overwritten next. With window 3 and four samples added, nextIndex_ is 1, the oldest is in slot 1
// and the newest in slot 0.
int32_t MovingAverage::GetOldestIndex() const {
  CheckMagic();
  if (sampleCount_ <= 0) {
    return -1;
  }
  if (nextIndex_ <= 0) {
    return windowSize_ <= 0 ? -1 : 0;
  }
  if (sampleCount_ < windowSize_) {
    return 0;
  }
  return nextIndex_ < windowSize_ ? nextIndex_ : 0;
}

int64_t MovingAverage::GetNewestSample() const {
  const int32_t i = GetNewestIndex();
  return i < 0 ? 0 : samples_[i];
}

int64_t MovingAverage::GetOldestSample() const {
  const int32_t i = GetOldestIndex();
  return i < 0 ? 0 : samples_[i];
}

int MovingAverage::ToString(char* buffer, size_t size) const {
  Average average;
  GetAverage(&average);
  return average.ToString(buffer, size);
}

void MovingAverage::ToString(std::string& out) const {
  Average average;
  GetAverage(&average);
  average.ToString(out);
}

std::string MovingAverage::ToString() const {
  std::string out;
  ToString(out);
  return out;
}

int MovingAverage::DiscardHighLowToString(char* buffer, size_t size) const {
  Average average;
  GetAverageDiscardHighLow(&average);
  return average.ToString(buffer, size);
}

void MovingAverage::DiscardHighLowToString(std::string& out) const {
  Average average;
  GetAverageDiscardHighLow(&average);
  average.ToString(out);
}

std::string MovingAverage::DiscardHighLowToString() const {
  std::string out;
  DiscardHighLowToString(out);
  return out;
}

// Prints the exact mean beside the running one for a reader to compare; the return value is always
// true. The last digit can differ, because printf rounds the exact mean while Average truncates.
bool MovingAverage::RunTests(bool print) {
  static const int64_t kSamples[] = {
      6026,  49282, 30283, 33741, 3898,  49493, 26902, 9783,  39411, 8513,
      2901,  48101, 27423, 16656, 18559, 7608,  19427, 43099, 6653,  11383,
      42942, 35225, 475,   4830,  27333, 37632, 19882, 16785, 1094,  42681,
  };
  constexpr int32_t kWindow = 12;
  constexpr size_t kCount = sizeof(kSamples) / sizeof(kSamples[0]);
  MovingAverage average(kWindow);
  if (print) {
    std::printf("ZVMAF:MOVINGAVERAGE: TEST RESULTS\n");
    std::printf("    SAMPLE COMPUTE    RUNNING\n");
  }
  for (size_t i = 0; i < kCount; ++i) {
    average.AddSample(kSamples[i]);
    // Start of the window ending at sample i: 0 up to i = 11, then 1 for i = 12, so at most 12
    // samples are summed.
    const size_t first = i + 1 > kWindow ? i + 1 - kWindow : 0;
    double exact = 0;
    for (size_t j = first; j <= i; ++j) {
      exact += static_cast<double>(kSamples[j]);
    }
    exact /= static_cast<double>(i + 1 - first);
    Average running;
    average.GetAverage(&running);
    if (print) {
      std::printf("    %6lld %10.3F %7lld %7lld.%03d %10s\n", static_cast<long long>(kSamples[i]),
                  exact, static_cast<long long>(average.GetAverageRounded()),
                  static_cast<long long>(running.whole), running.thousandths,
                  average.ToString().c_str());
    }
  }
  if (print) {
    std::fflush(stdout);
  }
  return true;
}

// ---- ThreadSafe

struct MovingAverage::ThreadSafe::Lock {
  // This definition must precede the constructor and destructor below, because the unique_ptr in
  // the class needs the complete type to delete the lock.
  boost::shared_mutex mutex;
};

namespace {

using SharedGuard = boost::shared_lock<boost::shared_mutex>;
using ExclusiveGuard = boost::unique_lock<boost::shared_mutex>;

}  // namespace

SharedPointer<MovingAverage::ThreadSafe> MovingAverage::ThreadSafe::Create(int32_t windowSize) {
  SharedPointer<ThreadSafe> made(new ThreadSafe(windowSize));
  made->ConstructorInit();
  return made;
}

MovingAverage::ThreadSafe::ThreadSafe(int32_t windowSize)
    : lock_(new Lock()), average_(windowSize), magic_(MAGIC) {}

MovingAverage::ThreadSafe::~ThreadSafe() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Waits for running calls to release the lock, then checks the mark again under it. The guard
  // ends with this body, before the members are destroyed, so the mutex is unlocked when it goes.
  ExclusiveGuard guard(lock_->mutex);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Changes nothing; it takes the lock once and confirms the mark.
void MovingAverage::ThreadSafe::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ExclusiveGuard guard(lock_->mutex);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

// The mutex is not recursive. Each method here locks once and calls only average_, and a method
// that called another of this class while holding its guard could deadlock.
bool MovingAverage::ThreadSafe::Init(int32_t windowSize) {
  ExclusiveGuard guard(lock_->mutex);
  return average_.Init(windowSize);
}

void MovingAverage::ThreadSafe::UnInit() {
  ExclusiveGuard guard(lock_->mutex);
  average_.UnInit();
}

void MovingAverage::ThreadSafe::Reset() {
  ExclusiveGuard guard(lock_->mutex);
  average_.Reset();
}

void MovingAverage::ThreadSafe::AddSample(int64_t sample) {
  // Exclusive, because sum, count, slot and index change in separate steps and a reader in between
  // would compute a wrong average.
  ExclusiveGuard guard(lock_->mutex);
  average_.AddSample(sample);
}

int32_t MovingAverage::ThreadSafe::GetWindowSize() const {
  SharedGuard guard(lock_->mutex);
  return average_.GetWindowSize();
}

void MovingAverage::ThreadSafe::GetAverage(Average* average) const {
  // A shared lock is enough for the getters, since the const methods of MovingAverage modify no
  // member. The result is written to the caller's object while the lock is held.
  SharedGuard guard(lock_->mutex);
  average_.GetAverage(average);
}

int64_t MovingAverage::ThreadSafe::GetAverageRounded() const {
  SharedGuard guard(lock_->mutex);
  return average_.GetAverageRounded();
}

void MovingAverage::ThreadSafe::GetAverageDiscardHighLow(Average* average) const {
  // Each call locks on its own, so samples may arrive between this and a GetAverage call, and the
  // two can describe different windows.
  SharedGuard guard(lock_->mutex);
  average_.GetAverageDiscardHighLow(average);
}

int64_t MovingAverage::ThreadSafe::GetAverageDiscardHighLowRounded() const {
  SharedGuard guard(lock_->mutex);
  return average_.GetAverageDiscardHighLowRounded();
}

int64_t MovingAverage::ThreadSafe::GetNewestSample() const {
  // Finding the slot and reading it happen under one lock; a slot number handed out could be stale
  // by the time it was used.
  SharedGuard guard(lock_->mutex);
  return average_.GetNewestSample();
}

int64_t MovingAverage::ThreadSafe::GetOldestSample() const {
  SharedGuard guard(lock_->mutex);
  return average_.GetOldestSample();
}

int MovingAverage::ThreadSafe::ToString(char* buffer, size_t size) const {
  SharedGuard guard(lock_->mutex);
  return average_.ToString(buffer, size);
}

void MovingAverage::ThreadSafe::ToString(std::string& out) const {
  SharedGuard guard(lock_->mutex);
  average_.ToString(out);
}

std::string MovingAverage::ThreadSafe::ToString() const {
  // The text is built completely under the lock, so it reflects a single state of the window.
  SharedGuard guard(lock_->mutex);
  return average_.ToString();
}

int MovingAverage::ThreadSafe::DiscardHighLowToString(char* buffer, size_t size) const {
  SharedGuard guard(lock_->mutex);
  return average_.DiscardHighLowToString(buffer, size);
}

void MovingAverage::ThreadSafe::DiscardHighLowToString(std::string& out) const {
  SharedGuard guard(lock_->mutex);
  average_.DiscardHighLowToString(out);
}

std::string MovingAverage::ThreadSafe::DiscardHighLowToString() const {
  SharedGuard guard(lock_->mutex);
  return average_.DiscardHighLowToString();
}

}  // namespace zvmaf
