// zvmaf::Timer: the engine's stopwatch. It keeps a start mark on one clock (steady or wall,
// or a zvmaf::Clock it is given) and answers the time since that mark, or the clock's own
// reading, in seconds through nanoseconds; ComputeStepTimeOutMS turns an overall time-out
// into the next wait of a polling loop. Every component that waits, paces or measures embeds
// one, made on the clock that component was given, and one Timer may be shared by threads:
// its operations are serialised by its own Mutex.
//
// The static readings give the system time since 1970 and the process time since the
// library was loaded, with a local date-and-time text for reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {

class Timer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TIME');

  // Clock kinds: 0 and 'BSTE' are the steady clock, 'BHRT' and 'BSYS' the wall clock.
  static constexpr int32_t TIMER_TYPE_DEFAULT = 0;
  static constexpr int32_t TIMER_TYPE_STEADY = 'BSTE';
  static constexpr int32_t TIMER_TYPE_HIGH_RESOLUTION = 'BHRT';
  static constexpr int32_t TIMER_TYPE_SYSTEM = 'BSYS';

  // Resolutions of GetElaspedTimeSecondsD.
  static constexpr int32_t RESOLUTION_S = 'S';
  static constexpr int32_t RESOLUTION_MS = 'MS';
  static constexpr int32_t RESOLUTION_US = 'US';
  static constexpr int32_t RESOLUTION_NS = 'NS';

  // The clock behind a Timer. Readings are int64; elapsed readings may be negative when the
  // clock stepped backwards.
  class PIMPL : private NonCopyable {
   public:
    PIMPL() : magic_(MAGIC) {}
    virtual ~PIMPL();

    virtual void Start() = 0;
    virtual void Reset();
    virtual int64_t GetClockS() = 0;
    virtual int64_t GetClockMS() = 0;
    virtual int64_t GetClockUS() = 0;
    virtual int64_t GetClockNS() = 0;
    virtual int64_t GetElapsedTimeS() = 0;
    virtual int64_t GetElapsedTimeMS() = 0;
    virtual int64_t GetElapsedTimeUS() = 0;
    virtual int64_t GetElapsedTimeNS() = 0;
    virtual int64_t ComputeStepTimeOutMS(int64_t timeOutMS, int64_t stepTimeOutMS);

    template <typename ChronoClock>
    class STDTimer;
    // A zvmaf::Clock in the shape of a standard clock, for STDTimer.
    struct GivenClock;

   private:
    uint32_t magic_;
  };

  explicit Timer(int32_t timerType = TIMER_TYPE_STEADY);
  // A steady timer on `clock` (the steady clock for an empty handle).
  explicit Timer(const SharedPointer<Clock>& clock);
  ~Timer();

  static bool Create(SharedPointer<Timer>& timer, int32_t timerType = TIMER_TYPE_STEADY);
  static bool Create(SharedPointer<Timer>& timer, const SharedPointer<Clock>& clock);

  void Start();
  void Reset();
  int64_t GetClockS();
  int64_t GetClockMS();
  int64_t GetClockUS();
  int64_t GetClockNS();
  int64_t GetElapsedTimeS();
  int64_t GetElapsedTimeMS();
  int64_t GetElapsedTimeUS();
  int64_t GetElapsedTimeNS();
  // Elapsed seconds read at the given resolution ('S', 'MS', 'US' or 'NS'); 0.0 and an error
  // line for any other code.
  double GetElaspedTimeSecondsD(int32_t resolution);
  // The length of the next wait of a loop bounded by `timeOutMS` in steps of at most
  // `stepTimeOutMS`: 0 once the time-out has passed (or for a time-out of 0), the step for a
  // negative time-out. A clock stepping back by up to a second counts as no time passed.
  int64_t ComputeStepTimeOutMS(int64_t timeOutMS, int64_t stepTimeOutMS);
  int32_t GetTimerType() const { return timerType_; }

  // Readings of the wall clock since 1970-01-01 UTC and of the time since the process
  // started; -1 when no reading is available.
  static int64_t GetSystemClockNow();
  static int64_t GetSystemTimeSeconds();
  static int64_t GetSystemTimeMilliSeconds();
  static int64_t GetSystemTimeMicroSeconds();
  static int64_t GetProcessTimeNanoSeconds();
  static int64_t GetProcessTimeSeconds();
  static int64_t GetProcessTimeMilliSeconds();
  static int64_t GetProcessTimeMicroSeconds();
  // The same against an epoch (proto::Epoch: unset and system count from 1970, process from
  // the process start); -1 and an error line for any other value.
  static int64_t GetNanoSeconds(int32_t epoch);
  static int64_t GetSeconds(int32_t epoch);
  static int64_t GetSeconds();
  static int64_t GetMilliSeconds(int32_t epoch);
  static int64_t GetMicroSeconds(int32_t epoch);
  // Process seconds since `seconds`; -1 for a negative value or one later than now.
  static int64_t GetElapsedSecondsSince(int64_t seconds);
  static void GetTimeStamp(TimeStamp& stamp);
  static TimeStamp GetTimeStamp();
  static void GetElapsedTimeStamp(TimeStamp& stamp, int64_t seconds);
  static TimeStamp GetElapsedTimeStamp(int64_t seconds);
  // "YYYY-MM-DD HH:MM:SS.uuuuuu" in local time.
  static bool GetLocalTimeText(std::string& text);
  static std::string GetLocalTimeText();

 private:
  Mutex mutex_;
  int32_t timerType_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

struct Timer::PIMPL::GivenClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<GivenClock>;
  static constexpr bool is_steady = true;

  time_point now() const { return time_point(duration(clock->NowNS())); }

  SharedPointer<Clock> clock;
};

// One clock's stopwatch. Counts are taken in nanoseconds of the clock's own epoch.
template <typename ChronoClock>
class Timer::PIMPL::STDTimer : public Timer::PIMPL {
 public:
  explicit STDTimer(ChronoClock clock = ChronoClock())
      : clock_(std::move(clock)), startTime_(Now()), originTime_(0), magic_(MAGIC) {}
  ~STDTimer() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  void Start() override { startTime_ = Now(); }
  int64_t GetClockS() override { return (Now() - originTime_) / 1000000000; }
  int64_t GetClockMS() override { return (Now() - originTime_) / 1000000; }
  int64_t GetClockUS() override { return (Now() - originTime_) / 1000; }
  int64_t GetClockNS() override { return Now() - originTime_; }
  int64_t GetElapsedTimeS() override { return (Now() - startTime_) / 1000000000; }
  int64_t GetElapsedTimeMS() override { return (Now() - startTime_) / 1000000; }
  int64_t GetElapsedTimeUS() override { return (Now() - startTime_) / 1000; }
  int64_t GetElapsedTimeNS() override { return Now() - startTime_; }

 private:
  int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now().time_since_epoch())
        .count();
  }

  ChronoClock clock_;
  int64_t startTime_;
  int64_t originTime_;
  uint32_t magic_;
};

namespace Compat {

// Seconds since the library was loaded, rounded so that truncating it gives the nearest
// whole second; -1 without a usable reading. Stops the process when called before the
// library's static construction has finished.
double GetUpTimeSeconds();

}  // namespace Compat

}  // namespace zvmaf
