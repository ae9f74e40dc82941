/*
 * Routes the library's time readings and timed waits through one atomic pointer, where null
 * selects the built-in monotonic source. InstallSource stores it with release order and readers
 * load it with acquire order, so a thread that sees a new source also sees what was written before
 * it was installed. The pointer does not own its target, which must outlive its use. The two
 * formatters turn a time point into log text, one from the ticks alone, the other by relating them
 * to the wall clock.
 */
#include "srtcore/clock.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "srtcore/sync.h"

namespace srt {

namespace {

std::atomic<TimeSource*> clockInstalledSource{nullptr};

int64_t ReadMonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class SteadyTimeSource final : public TimeSource {
 public:
  int64_t NowTicks() override { return ReadMonotonicNs(); }

  // Any result other than a time-out returns true, including a spurious wake-up, so the caller
  // must check its predicate again. The condition must have been set up for CLOCK_MONOTONIC, since
  // pthread measures the absolute deadline on the condition's own clock.
  bool WaitUntil(Condition& cond, MutexGuard& guard, TimePoint deadline) override {
    // A negative tv_nsec would be rejected as invalid rather than time out, so a negative deadline
    // becomes 0, which has long passed.
    const int64_t ns = deadline.Ticks() < 0 ? 0 : deadline.Ticks();
    timespec abs{};
    abs.tv_sec = static_cast<time_t>(ns / 1000000000);
    abs.tv_nsec = static_cast<long>(ns % 1000000000);
    const int result = ::pthread_cond_timedwait(cond.Native(), guard.mutex().Native(), &abs);
    return result != ETIMEDOUT;
  }
};

// The steady source exists before any static initialiser of the library may need it.
constinit SteadyTimeSource clockSteadySource;

// Integer division rounding towards minus infinity.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division truncates towards zero, so an inexact quotient of mixed signs is one too high:
  // -300000 / 1000000 gives 0 and becomes -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

TimeSource::~TimeSource() = default;

void TimeSource::Notified(Condition&) {}

TimePoint Clock::Now() {
  TimeSource* source = clockInstalledSource.load(std::memory_order_acquire);
  return TimePoint(source == nullptr ? ReadMonotonicNs() : source->NowTicks());
}

int Clock::TimeDigits() {
  int digits = 6;
  // With 1000 ticks per µs, rest runs through 100, 10 and 1, which gives 9 digits.
  for (int64_t rest = TICKS_PER_US / 10; rest > 0; rest /= 10) ++digits;
  return digits;
}

TimeSource& Clock::Source() {
  TimeSource* source = clockInstalledSource.load(std::memory_order_acquire);
  return source == nullptr ? clockSteadySource : *source;
}

TimeSource* Clock::InstalledSource() { return clockInstalledSource.load(std::memory_order_acquire); }

void Clock::InstallSource(TimeSource* source) {
  clockInstalledSource.store(source, std::memory_order_release);
}

TimeSource& Clock::Steady() { return clockSteadySource; }

std::string FormatSteadyTime(TimePoint t) {
  if (t.IsZero()) return "00:00:00.000000 [STDY]";
  const int64_t ticksPerSecond = Clock::TICKS_PER_US * 1000000;
  const int64_t s = Clock::ToSeconds(Duration(t.Ticks()));
  std::string out;
  char buffer[64];
  // From one day on, the day count goes in front and the hours wrap: 90061 s prints as "1D
  // 01:01:01".
  if (s > 86399) {
    std::snprintf(buffer, sizeof(buffer), "%lldD ", static_cast<long long>(s / 86400));
    out += buffer;
  }
  std::snprintf(buffer, sizeof(buffer), "%02lld:%02lld:%02lld.%0*lld [STDY]",
                static_cast<long long>(s / 3600 % 24), static_cast<long long>(s / 60 % 60),
                static_cast<long long>(s % 60), Clock::TimeDigits(),
                static_cast<long long>(t.Ticks() - s * ticksPerSecond));
  out += buffer;
  return out;
}

std::string FormatSystemTime(TimePoint t) {
  timeval wall{};
  ::gettimeofday(&wall, nullptr);
  const TimePoint now = Clock::Now();
  const int64_t nowUs = Clock::ToMicroseconds(Duration(now.Ticks()));
  // The seconds step where the printed fraction of `t` wraps. With now 0.2 s into a steady second
  // and `t` 0.5 s earlier, -300000 µs floors to -1, the previous second, and the fraction reads
  // 700000.
  const int64_t seconds =
      wall.tv_sec + FloorDiv(nowUs % 1000000 + Clock::ToMicroseconds(t - now), 1000000);
  const time_t tt = static_cast<time_t>(seconds);
  tm local{};
  ::localtime_r(&tt, &local);
  char text[512];
  // What "%X." gives in the C locale, whatever locale the program runs in.
  const size_t n = ::strftime(text, sizeof(text), "%H:%M:%S.", &local);
  std::string out(text, n);
  std::snprintf(text, sizeof(text), "%06lld [SYST]",
                static_cast<long long>(Clock::ToMicroseconds(Duration(t.Ticks())) % 1000000));
  out += text;
  return out;
}

}  // namespace srt
