/*
 * Implements the stopwatch object and the static clock readings. An instance call takes the
 * Timer's mutex and forwards to the clock object chosen at construction, which holds the start
 * mark. Static readings need no instance: they take a nanosecond count from the wall clock and
 * convert it to the requested unit through TimeStamp::ConvertValue. Process-time readings measure
 * from the start time kept in Globals and fall back on a load-time record in this unit, which is
 * written during static initialisation and answers -1 until then.
 */
#include "zvmaf/common/zvmaf_timer.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"

namespace zvmaf {

namespace {

using SteadyTimer = Timer::PIMPL::STDTimer<std::chrono::steady_clock>;
using SystemTimer = Timer::PIMPL::STDTimer<std::chrono::system_clock>;
using GivenClockTimer = Timer::PIMPL::STDTimer<Timer::PIMPL::GivenClock>;

constexpr int64_t kNanoSecondsPerSecond = 1000000000;
// Each base is a numerator and denominator of one second, so kMilliSeconds is 1/1000 s.
constexpr TimeBase kSeconds(1, 1);
constexpr TimeBase kMilliSeconds(1, 1000);
constexpr TimeBase kMicroSeconds(1, 1000000);
constexpr TimeBase kNanoSeconds(1, 1000000000);

// The steady clock's epoch is unspecified, so this value is meaningful as a difference between two
// readings in one process.
int64_t SteadyNowNS() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall-clock seconds since 1601-01-01 UTC, the base the up-time record keeps.
double WallSecondsSince1601() {
  constexpr int64_t k1601To1970In100NS = INT64_C(116444736000000000);
  // Nanoseconds become 100 ns ticks before the bases are added: one second past 1970 is 1000000000
  // / 100 = 10000000 ticks, which the division below turns back into 1.0 s.
  const int64_t ticks = Timer::GetSystemClockNow() / 100 + k1601To1970In100NS;
  return static_cast<double>(ticks) / 10000000.0;
}

// Written once when the library is loaded and never changed. The steady mark plays the part
// of the library's start-up timer: it only needs the clock, so it is usable before any other
// unit's objects exist.
struct UpTimeRecord {
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COMP');
  uint32_t staticConstructorRan_;
  double startTime_;
  int64_t steadyStartNS_;
};
// constinit gives these values before any dynamic initialiser runs, so code that reads the record
// too early finds a zero marker and a negative start instead of garbage.
constinit UpTimeRecord upTimeRecord{0, -1.0, 0};

[[maybe_unused]] const bool upTimeRecordWritten = [] {
  upTimeRecord.startTime_ = WallSecondsSince1601();
  upTimeRecord.steadyStartNS_ = SteadyNowNS();
  // The marker goes in last: whoever finds MAGIC here can rely on both start marks being filled
  // in.
  upTimeRecord.staticConstructorRan_ = UpTimeRecord::MAGIC;
  return true;
}();

void LocalStaticConstructorFinishedOrDie() {
  const uint32_t staticConstructorRan_ = upTimeRecord.staticConstructorRan_;
  constexpr uint32_t MAGIC = UpTimeRecord::MAGIC;
  ZVMAF_ASSERT(staticConstructorRan_ == MAGIC);
}

// The up-time reading without the load-order checks, for the process readings: they fall
// back on it precisely while the library is still being constructed, so it must answer
// (-1 when it cannot) rather than stop the process.
double UpTimeSecondsActual() {
  if (upTimeRecord.staticConstructorRan_ != UpTimeRecord::MAGIC) {
    return -1.0;
  }
  const int64_t elapsedMS = (SteadyNowNS() - upTimeRecord.steadyStartNS_) / 1000000;
  if (elapsedMS >= 0) {
    // Adding half a second makes a later truncation round to nearest: 1600 ms gives 2.1 and
    // truncates to 2, 1400 ms gives 1.9 and truncates to 1. The value therefore runs 0.5 s ahead
    // of the measured time.
    return (static_cast<double>(elapsedMS) + 500.0) / 1000.0;
  }
  // Reached when the steady difference is negative. The wall-clock start serves instead, provided
  // it was recorded and the wall clock has not been set back behind it. This path adds no half
  // second.
  if (upTimeRecord.startTime_ < 0) {
    return -1.0;
  }
  const double now = WallSecondsSince1601();
  if (now < upTimeRecord.startTime_) {
    return -1.0;
  }
  return now - upTimeRecord.startTime_;
}

// The truncated up time in `to`'s unit, or -1.
int64_t UpTimeIn(const TimeBase& to) {
  // The reading is cut to whole seconds before conversion, so even a nanosecond result moves in
  // steps of a second: 2.1 becomes 2, then 2000000000.
  const int64_t seconds = static_cast<int64_t>(UpTimeSecondsActual());
  if (seconds < 0) {
    return -1;
  }
  const int64_t value = TimeStamp::ConvertValue(seconds, kSeconds, to);
  return value >= 0 ? value : -1;
}

// `divisor` is the number of nanoseconds in one unit of `to`, and the two must agree. Plain
// division serves when the clock reads before 1970 or the conversion yields a negative value:
// -5000000 ns with divisor 1000000 gives -5 ms.
int64_t SystemTimeIn(const TimeBase& to, int64_t divisor) {
  const int64_t now = Timer::GetSystemClockNow();
  if (now >= 0) {
    const int64_t value = TimeStamp::ConvertValue(now, kNanoSeconds, to);
    if (value >= 0) {
      return value;
    }
  }
  return now / divisor;
}

// GetProcessTimeNanoSeconds has already tried the up-time record by itself. The last line matters
// when the conversion to `to` fails, since it converts from whole seconds instead of nanoseconds.
int64_t ProcessTimeIn(const TimeBase& to) {
  const int64_t nanoSeconds = Timer::GetProcessTimeNanoSeconds();
  if (nanoSeconds >= 0) {
    const int64_t value = TimeStamp::ConvertValue(nanoSeconds, kNanoSeconds, to);
    if (value >= 0) {
      return value;
    }
  }
  return UpTimeIn(to);
}

// The epoch's name without its "EPOCH_" prefix, "UNKNOWN" for a value without one.
const char* EpochToCString(int32_t epoch) {
  if (!proto::Epoch_IsValid(epoch)) {
    return "UNKNOWN";
  }
  // The name must stay a reference: the returned pointer points into protobuf's own string, and a
  // local copy would leave it dangling.
  const std::string& name = proto::Epoch_Name(static_cast<proto::Epoch>(epoch));
  if (name.empty()) {
    return "UNKNOWN";
  }
  constexpr char kPrefix[] = "EPOCH_";
  // sizeof counts the terminating null, hence the - 1: six characters are skipped and
  // EPOCH_PROCESS yields "PROCESS".
  constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  return name.compare(0, kPrefixLength, kPrefix) == 0 ? name.c_str() + kPrefixLength
                                                       : name.c_str();
}

bool IsSystemEpoch(int32_t epoch) {
  return epoch == proto::EPOCH_UNSET || epoch == proto::EPOCH_SYSTEM;
}

}  // namespace

// ---- the clock object ----

Timer::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Timer::PIMPL::Reset() { Start(); }

// Takes no lock itself; Timer's method of the same name holds the mutex around the call. A
// time-out of 0 or below is answered without reading the clock.
int64_t Timer::PIMPL::ComputeStepTimeOutMS(int64_t timeOutMS, int64_t stepTimeOutMS) {
  if (timeOutMS == 0) {
    return 0;
  }
  if (timeOutMS < 0) {
    return stepTimeOutMS;
  }
  int64_t elapsedTimeMS = GetElapsedTimeMS();
  if (elapsedTimeMS < 0) {
    // The start mark is kept after a small step back, so the loop waits longer overall by about
    // the size of the step. With a time-out of 5000, a step of 200 and -300 elapsed, the answer is
    // 200.
    if (elapsedTimeMS >= -1000) {
      return timeOutMS < stepTimeOutMS ? timeOutMS : stepTimeOutMS;
    }
    ZVMAF_ERROR_PRINTF("Elapsed Time is Non-Monitonic.\n");
    // After a larger step back the mark moves to the present, which starts the whole time-out
    // afresh.
    Reset();
    elapsedTimeMS = GetElapsedTimeMS();
    ZVMAF_ASSERT(elapsedTimeMS >= 0);
  }
  if (elapsedTimeMS < timeOutMS) {
    // With a time-out of 1000 and a step of 300, 500 ms elapsed leaves 500 and returns 300; 800 ms
    // elapsed leaves 200 and returns 200.
    const int64_t left = timeOutMS - elapsedTimeMS;
    return left < stepTimeOutMS ? left : stepTimeOutMS;
  }
  return 0;
}

// ---- Timer ----

Timer::Timer(int32_t timerType) : mutex_(), timerType_(timerType), pimpl_(), magic_(MAGIC) {
  mutex_.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  SharedPointer<PIMPL> newPIMPL;
  // timerType_ keeps the code that was asked for, so GetTimerType distinguishes DEFAULT from
  // STEADY although both build the same clock. HIGH_RESOLUTION runs on the wall clock, so its
  // elapsed readings can turn negative when that clock is set back.
  switch (timerType) {
    case TIMER_TYPE_DEFAULT:
    case TIMER_TYPE_STEADY:
      newPIMPL.reset(new SteadyTimer());
      break;
    case TIMER_TYPE_HIGH_RESOLUTION:
    case TIMER_TYPE_SYSTEM:
      newPIMPL.reset(new SystemTimer());
      break;
    default:
      ZVMAF_ERROR_PRINTF("UnSupported Timer. FixMe!\n");
      ZVMAF_ERROR_PRINTF("ABORTING.\n");
      DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  pimpl_ = newPIMPL;
  ZVMAF_ASSERT(newPIMPL.get() != NULL);
  ZVMAF_ASSERT(newPIMPL.get() == pimpl_.get());
}

Timer::Timer(const SharedPointer<Clock>& clock)
    : mutex_(), timerType_(TIMER_TYPE_STEADY), pimpl_(), magic_(MAGIC) {
  mutex_.ConstructorInit();
  Mutex::LockGuard guard(mutex_);
  // STDTimer reads its clock while being constructed to set the start mark, so the handle must
  // already hold a clock here; OrSteady replaces an empty one.
  SharedPointer<PIMPL> newPIMPL(new GivenClockTimer(PIMPL::GivenClock{Clock::OrSteady(clock)}));
  pimpl_ = newPIMPL;
  ZVMAF_ASSERT(newPIMPL.get() != NULL);
  ZVMAF_ASSERT(newPIMPL.get() == pimpl_.get());
}

Timer::~Timer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    // Taking the lock lets an operation in progress finish first. The inner block releases it
    // before mutex_ itself is destroyed.
    Mutex::LockGuard guard(mutex_);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }
  pimpl_.reset();
}

bool Timer::Create(SharedPointer<Timer>& timer, int32_t timerType) {
  // The old timer is let go before the new one is built, so the handle is left empty if
  // construction throws.
  timer.reset();
  timer.reset(new Timer(timerType));
  return timer.HasObject();
}

bool Timer::Create(SharedPointer<Timer>& timer, const SharedPointer<Clock>& clock) {
  timer.reset();
  timer.reset(new Timer(clock));
  return timer.HasObject();
}

namespace {

// A reading of the clock object, under the Timer's own lock.
template <typename R>
R Locked(Mutex& mutex, Timer::PIMPL& pimpl, R (Timer::PIMPL::*reading)()) {
  Mutex::LockGuard guard(mutex);
  // A pointer to a virtual member still dispatches to the STDTimer override. Returning a void
  // expression is legal, which lets Start and Reset share this helper.
  return (pimpl.*reading)();
}

}  // namespace

void Timer::Start() { return Locked(mutex_, *pimpl_, &PIMPL::Start); }
void Timer::Reset() { return Locked(mutex_, *pimpl_, &PIMPL::Reset); }
int64_t Timer::GetClockS() { return Locked(mutex_, *pimpl_, &PIMPL::GetClockS); }
int64_t Timer::GetClockMS() { return Locked(mutex_, *pimpl_, &PIMPL::GetClockMS); }
int64_t Timer::GetClockUS() { return Locked(mutex_, *pimpl_, &PIMPL::GetClockUS); }
int64_t Timer::GetClockNS() { return Locked(mutex_, *pimpl_, &PIMPL::GetClockNS); }
int64_t Timer::GetElapsedTimeS() { return Locked(mutex_, *pimpl_, &PIMPL::GetElapsedTimeS); }
int64_t Timer::GetElapsedTimeMS() { return Locked(mutex_, *pimpl_, &PIMPL::GetElapsedTimeMS); }
int64_t Timer::GetElapsedTimeUS() { return Locked(mutex_, *pimpl_, &PIMPL::GetElapsedTimeUS); }
int64_t Timer::GetElapsedTimeNS() { return Locked(mutex_, *pimpl_, &PIMPL::GetElapsedTimeNS); }

// The reading is truncated to the chosen unit before it becomes a double: 1999 ms elapsed gives
// 1.0 at 'S' and 1.999 at 'MS'. It calls pimpl_ directly because the lock is already held.
double Timer::GetElaspedTimeSecondsD(int32_t resolution) {
  Mutex::LockGuard guard(mutex_);
  switch (resolution) {
    case RESOLUTION_S:
      return static_cast<double>(pimpl_->GetElapsedTimeS());
    case RESOLUTION_MS:
      return static_cast<double>(pimpl_->GetElapsedTimeMS()) / 1000.0;
    case RESOLUTION_US:
      return static_cast<double>(pimpl_->GetElapsedTimeUS()) / 1000.0 / 1000.0;
    case RESOLUTION_NS:
      return static_cast<double>(pimpl_->GetElapsedTimeNS()) / 1000.0 / 1000.0 / 1000.0;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: Invalid|Unsupported Resolution.\n");
      return 0.0;
  }
}

int64_t Timer::ComputeStepTimeOutMS(int64_t timeOutMS, int64_t stepTimeOutMS) {
  Mutex::LockGuard guard(mutex_);
  return pimpl_->ComputeStepTimeOutMS(timeOutMS, stepTimeOutMS);
}

// ---- static readings ----

int64_t Timer::GetSystemClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t Timer::GetSystemTimeSeconds() { return SystemTimeIn(kSeconds, 1000000000); }
int64_t Timer::GetSystemTimeMilliSeconds() { return SystemTimeIn(kMilliSeconds, 1000000); }
int64_t Timer::GetSystemTimeMicroSeconds() { return SystemTimeIn(kMicroSeconds, 1000); }

int64_t Timer::GetProcessTimeNanoSeconds() {
  int64_t value = -1;
  // Globals is left untouched until static construction has finished; earlier calls go straight to
  // the up-time record.
  if (StaticConstructorsFinished()) {
    const int64_t now = GetSystemClockNow();
    const int64_t start = Globals::GetStartTime();
    // An unrecorded start (negative) gives no reading rather than the time since 1970.
    value = (start >= 0 && start <= now) ? now - start : -1;
  }
  if (value >= 0) {
    return value;
  }
  // Also taken when the wall clock was set back behind the start time. The result then has
  // whole-second steps.
  return UpTimeIn(kNanoSeconds);
}

int64_t Timer::GetProcessTimeSeconds() { return ProcessTimeIn(kSeconds); }
int64_t Timer::GetProcessTimeMilliSeconds() { return ProcessTimeIn(kMilliSeconds); }
int64_t Timer::GetProcessTimeMicroSeconds() { return ProcessTimeIn(kMicroSeconds); }

int64_t Timer::GetNanoSeconds(int32_t epoch) {
  if (IsSystemEpoch(epoch)) return GetSystemClockNow();
  if (epoch == proto::EPOCH_PROCESS) return GetProcessTimeNanoSeconds();
  ZVMAF_ERROR_PRINTF("UnKnown/UnSupported Epoch '%s'.\n", EpochToCString(epoch));
  return -1;
}

int64_t Timer::GetSeconds(int32_t epoch) {
  if (IsSystemEpoch(epoch)) return GetSystemTimeSeconds();
  if (epoch == proto::EPOCH_PROCESS) return GetProcessTimeSeconds();
  ZVMAF_ERROR_PRINTF("UnKnown/UnSupported Epoch '%s'.\n", EpochToCString(epoch));
  return -1;
}

// Without an argument this is process time, whereas GetSeconds(EPOCH_UNSET) gives seconds since
// 1970.
int64_t Timer::GetSeconds() { return GetProcessTimeSeconds(); }

int64_t Timer::GetMilliSeconds(int32_t epoch) {
  if (IsSystemEpoch(epoch)) return GetSystemTimeMilliSeconds();
  if (epoch == proto::EPOCH_PROCESS) return GetProcessTimeMilliSeconds();
  ZVMAF_ERROR_PRINTF("UnKnown/UnSupported Epoch '%s'.\n", EpochToCString(epoch));
  return -1;
}

int64_t Timer::GetMicroSeconds(int32_t epoch) {
  if (IsSystemEpoch(epoch)) return GetSystemTimeMicroSeconds();
  if (epoch == proto::EPOCH_PROCESS) return GetProcessTimeMicroSeconds();
  ZVMAF_ERROR_PRINTF("UnKnown/UnSupported Epoch '%s'.\n", EpochToCString(epoch));
  return -1;
}

// `seconds` must come from the process-time readings; a count since 1970 would normally lie later
// than now and give -1. With now at 50, 20 gives 30. A failed reading of now (-1) also ends in -1.
int64_t Timer::GetElapsedSecondsSince(int64_t seconds) {
  const int64_t now = GetProcessTimeSeconds();
  if (seconds < 0 || now < seconds) {
    return -1;
  }
  return now - seconds;
}

void Timer::GetTimeStamp(TimeStamp& stamp) { stamp.Set(GetProcessTimeSeconds(), kSeconds); }

TimeStamp Timer::GetTimeStamp() {
  TimeStamp stamp;
  GetTimeStamp(stamp);
  return stamp;
}

void Timer::GetElapsedTimeStamp(TimeStamp& stamp, int64_t seconds) {
  // A failed reading is passed to the stamp as -1 second.
  stamp.Set(GetElapsedSecondsSince(seconds), kSeconds);
}

TimeStamp Timer::GetElapsedTimeStamp(int64_t seconds) {
  TimeStamp stamp;
  GetElapsedTimeStamp(stamp, seconds);
  return stamp;
}

bool Timer::GetLocalTimeText(std::string& text) {
  // Both parts of the text come from this one reading, so the microseconds belong to the printed
  // second: 1234567890 ns gives second 1 and "234567".
  const int64_t now = GetSystemClockNow();
  const time_t seconds = static_cast<time_t>(now / kNanoSecondsPerSecond);
  struct tm local = {};
  char buffer[128];
  size_t length = 0;
  if (localtime_r(&seconds, &local) != nullptr) {
    length = std::strftime(buffer, sizeof(buffer), "%F %T.", &local);
  }
  char micro[32];
  std::snprintf(micro, sizeof(micro), "%06" PRId64, (now / 1000) % 1000000);
  // If localtime_r or strftime fails, length is 0, so nothing is read from the unset buffer and
  // the text ends up empty.
  text.assign(buffer, length);
  if (length > 0) {
    text += micro;
  }
  return !text.empty();
}

std::string Timer::GetLocalTimeText() {
  std::string text;
  GetLocalTimeText(text);
  return text;
}

namespace Compat {

double GetUpTimeSeconds() {
  // This unit's own record is checked before the library-wide guard, and both come before the
  // reading. UpTimeSecondsActual alone would answer -1 for an unwritten record.
  LocalStaticConstructorFinishedOrDie();
  StaticConstructorsFinishedOrDie guard;
  return UpTimeSecondsActual();
}

}  // namespace Compat

}  // namespace zvmaf
