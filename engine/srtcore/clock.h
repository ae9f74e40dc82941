// The SRT library's steady time: time points and durations counted in ticks (nanoseconds of
// CLOCK_MONOTONIC here), the conversions every timing rule of the library uses, the two texts
// of a time point in log lines, and the source that readings and timed waits come from.
//
// The source is one per library: the steady one unless a test installs another before the
// library's first socket (and puts the steady one back after the last), so the windows, the
// time base, the buffers' time-to-live rules and the epoll time-outs can be driven by hand.
#pragma once

#include <cstdint>
#include <string>

namespace srt {

class Condition;
class MutexGuard;

// A signed count of ticks.
class Duration {
 public:
  constexpr Duration() = default;
  constexpr explicit Duration(int64_t ticks) : ticks_(ticks) {}
  constexpr int64_t Ticks() const { return ticks_; }

  constexpr Duration operator-() const { return Duration(-ticks_); }
  constexpr Duration operator+(Duration other) const { return Duration(ticks_ + other.ticks_); }
  constexpr Duration operator-(Duration other) const { return Duration(ticks_ - other.ticks_); }
  constexpr Duration operator*(int64_t factor) const { return Duration(ticks_ * factor); }
  constexpr Duration operator/(int64_t divisor) const { return Duration(ticks_ / divisor); }
  Duration& operator+=(Duration other) { ticks_ += other.ticks_; return *this; }
  Duration& operator-=(Duration other) { ticks_ -= other.ticks_; return *this; }
  constexpr auto operator<=>(const Duration&) const = default;

 private:
  int64_t ticks_ = 0;
};

// Ticks since the source's origin; 0 means no time (never set).
class TimePoint {
 public:
  constexpr TimePoint() = default;
  constexpr explicit TimePoint(int64_t ticks) : ticks_(ticks) {}
  constexpr int64_t Ticks() const { return ticks_; }
  constexpr bool IsZero() const { return ticks_ == 0; }

  constexpr TimePoint operator+(Duration d) const { return TimePoint(ticks_ + d.Ticks()); }
  constexpr TimePoint operator-(Duration d) const { return TimePoint(ticks_ - d.Ticks()); }
  constexpr Duration operator-(TimePoint other) const { return Duration(ticks_ - other.ticks_); }
  TimePoint& operator+=(Duration d) { ticks_ += d.Ticks(); return *this; }
  TimePoint& operator-=(Duration d) { ticks_ -= d.Ticks(); return *this; }
  constexpr auto operator<=>(const TimePoint&) const = default;

 private:
  int64_t ticks_ = 0;
};

// Where the time comes from. The steady source reads CLOCK_MONOTONIC and waits on monotonic
// deadlines to the nanosecond; a test's source answers readings of its own and wakes the
// waits it makes due.
class TimeSource {
 public:
  virtual ~TimeSource();
  virtual int64_t NowTicks() = 0;
  // The caller holds `guard` on the condition's mutex. Gives it up until the condition is
  // notified or the source reaches `deadline`, and returns holding it again: false when it
  // returned because the deadline was reached.
  virtual bool WaitUntil(Condition& cond, MutexGuard& guard, TimePoint deadline) = 0;
  // Called after every notification of a condition, so that a source whose waits do not
  // sleep on the condition itself can wake them too.
  virtual void Notified(Condition& cond);
};

class Clock {
 public:
  static constexpr int64_t TICKS_PER_US = 1000;

  static TimePoint Now();

  static constexpr int64_t ToMicroseconds(Duration d) { return d.Ticks() / TICKS_PER_US; }
  static constexpr int64_t ToMilliseconds(Duration d) { return ToMicroseconds(d) / 1000; }
  static constexpr int64_t ToSeconds(Duration d) { return ToMicroseconds(d) / 1000000; }
  static constexpr Duration FromMicroseconds(int64_t us) { return Duration(us * TICKS_PER_US); }
  static constexpr Duration FromMilliseconds(int64_t ms) {
    return Duration(ms * TICKS_PER_US * 1000);
  }
  static constexpr Duration FromSeconds(int64_t s) { return Duration(s * TICKS_PER_US * 1000000); }
  // Digits of the tick part of a second in FormatSteadyTime: 6 for one tick per µs, one
  // more per decimal digit of (ticks per µs / 10).
  static int TimeDigits();

  static TimeSource& Source();
  // The installed test source, or null while the steady one is in use.
  static TimeSource* InstalledSource();
  // For tests only: every reading and timed wait of the library goes to `source` from now on;
  // null puts the steady source back. Install before the library's threads start and restore
  // after they end.
  static void InstallSource(TimeSource* source);
  static TimeSource& Steady();
};

// "01:02:03.000000045 [STDY]": the time point as hours, minutes, seconds (with a day count in
// front past a day) and the ticks beyond the second; "00:00:00.000000 [STDY]" for no time.
std::string FormatSteadyTime(TimePoint t);
// The wall-clock time at which `t` lies (or lay), local, "%X." and six digits of µs, " [SYST]".
std::string FormatSystemTime(TimePoint t);

}  // namespace srt
