#include "zvmaf/common/zvmaf_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>

namespace {

// A clock the test moves by hand, so the stopwatch arithmetic is checked without sleeping.
struct FakeClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<FakeClock>;
  static constexpr bool is_steady = false;
  static inline int64_t nowNS = 0;
  static time_point now() { return time_point(duration(nowNS)); }
};
using FakeTimer = zvmaf::Timer::PIMPL::STDTimer<FakeClock>;

constexpr int64_t kMS = 1000000;

TEST(Timer, ReadingsTruncateTowardZeroInEveryUnit) {
  FakeClock::nowNS = 5000 * kMS;
  FakeTimer timer;
  FakeClock::nowNS += 1999 * kMS + 123;
  EXPECT_EQ(timer.GetElapsedTimeS(), 1);
  EXPECT_EQ(timer.GetElapsedTimeMS(), 1999);
  EXPECT_EQ(timer.GetElapsedTimeUS(), 1999000);
  EXPECT_EQ(timer.GetElapsedTimeNS(), 1999 * kMS + 123);
  // The clock readings count from the clock's own epoch, not from the start mark.
  EXPECT_EQ(timer.GetClockMS(), 6999);
  EXPECT_EQ(timer.GetClockS(), 6);

  FakeClock::nowNS -= 1999 * kMS + 1123;  // Stepped back past the start mark.
  EXPECT_EQ(timer.GetElapsedTimeNS(), -1000);
  EXPECT_EQ(timer.GetElapsedTimeUS(), -1);
  EXPECT_EQ(timer.GetElapsedTimeMS(), 0);

  timer.Reset();
  EXPECT_EQ(timer.GetElapsedTimeNS(), 0);
}

TEST(Timer, StepTimeOutsOfAPollingLoop) {
  struct Case {
    int64_t elapsedMS;
    int64_t timeOutMS;
    int64_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},        {0, -1, 100},      {250, 1000, 100}, {250, 300, 50},
      {1000, 1000, 0},  {1500, 1000, 0},   {999, 1000, 1},   {0, 40, 40},
      // A clock stepping back by up to a second counts as no time passed.
      {-500, 1000, 100}, {-1000, 60, 60},
  };
  for (const Case& c : cases) {
    FakeClock::nowNS = 10000 * kMS;
    FakeTimer timer;
    FakeClock::nowNS += c.elapsedMS * kMS;
    EXPECT_EQ(timer.ComputeStepTimeOutMS(c.timeOutMS, 100), c.expected)
        << "elapsed " << c.elapsedMS << " time-out " << c.timeOutMS;
  }
}

TEST(Timer, LargeBackwardStepIsReportedAndRestartsTheCount) {
  FakeClock::nowNS = 10000 * kMS;
  FakeTimer timer;
  FakeClock::nowNS -= 5000 * kMS;
  testing::internal::CaptureStderr();
  EXPECT_EQ(timer.ComputeStepTimeOutMS(300, 100), 100);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("Elapsed Time is Non-Monitonic.\n"));
  EXPECT_THAT(err, testing::StartsWith("ERROR:"));
  EXPECT_EQ(timer.GetElapsedTimeMS(), 0);  // Counting from the reset.
}

TEST(Timer, WallClockKindsReadTheSameClock) {
  zvmaf::Timer hrt(zvmaf::Timer::TIMER_TYPE_HIGH_RESOLUTION);
  zvmaf::Timer sys(zvmaf::Timer::TIMER_TYPE_SYSTEM);
  const int64_t system = zvmaf::Timer::GetSystemTimeMilliSeconds();
  EXPECT_NEAR(static_cast<double>(hrt.GetClockMS()), static_cast<double>(system), 5000.0);
  EXPECT_NEAR(static_cast<double>(sys.GetClockMS()), static_cast<double>(system), 5000.0);
  EXPECT_EQ(hrt.GetTimerType(), 'BHRT');

  zvmaf::SharedPointer<zvmaf::Timer> steady;
  ASSERT_TRUE(zvmaf::Timer::Create(steady, zvmaf::Timer::TIMER_TYPE_DEFAULT));
  // The steady clock's epoch is not 1970: its reading is far from the wall clock's.
  EXPECT_GE(steady->GetClockNS(), 0);
  EXPECT_EQ(steady->GetTimerType(), 0);
}

TEST(Timer, ElapsedSecondsAgreeAcrossResolutions) {
  zvmaf::Timer timer;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double ms = timer.GetElaspedTimeSecondsD('MS');
  const double us = timer.GetElaspedTimeSecondsD('US');
  const double ns = timer.GetElaspedTimeSecondsD('NS');
  const double s = timer.GetElaspedTimeSecondsD('S');
  EXPECT_GE(ms, 0.029);
  EXPECT_LT(ms, 10.0);
  EXPECT_GE(us, ms);
  EXPECT_GE(ns, us);
  EXPECT_LT(ns - ms, 5.0);
  EXPECT_EQ(s, static_cast<double>(static_cast<int64_t>(s)));  // Whole seconds only.

  testing::internal::CaptureStderr();
  EXPECT_EQ(timer.GetElaspedTimeSecondsD('X'), 0.0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("FIXME: Invalid|Unsupported Resolution.\n"));
}

TEST(Timer, RealTimerStepTimeOutReachesZeroAfterTheTimeOut) {
  zvmaf::Timer timer;
  const int64_t first = timer.ComputeStepTimeOutMS(60, 100);
  EXPECT_GT(first, 0);
  EXPECT_LE(first, 60);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int64_t step = first;
  while (step > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
    step = timer.ComputeStepTimeOutMS(60, 100);
  }
  EXPECT_EQ(step, 0);
  EXPECT_GE(timer.GetElapsedTimeMS(), 60);
}

TEST(Timer, EpochReadings) {
  const int64_t system = zvmaf::Timer::GetSystemTimeSeconds();
  EXPECT_GT(system, 1600000000);  // Later than 2020: counted from 1970.
  EXPECT_NEAR(static_cast<double>(zvmaf::Timer::GetSeconds(0)), static_cast<double>(system), 5.0);
  EXPECT_NEAR(static_cast<double>(zvmaf::Timer::GetMilliSeconds(1) / 1000),
              static_cast<double>(system), 5.0);
  EXPECT_NEAR(static_cast<double>(zvmaf::Timer::GetNanoSeconds(1) / 1000000000),
              static_cast<double>(system), 5.0);

  // The process has run for less than an hour, and the readings agree with each other.
  const int64_t processMS = zvmaf::Timer::GetMilliSeconds(2);
  EXPECT_GE(processMS, 0);
  EXPECT_LT(processMS, 3600 * 1000);
  EXPECT_NEAR(static_cast<double>(zvmaf::Timer::GetMicroSeconds(2) / 1000),
              static_cast<double>(processMS), 5000.0);
  EXPECT_GE(zvmaf::Timer::GetSeconds(), 0);

  const int32_t unknownEpochs[] = {3, -1};
  for (int32_t epoch : unknownEpochs) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::Timer::GetSeconds(epoch), -1);
    EXPECT_EQ(zvmaf::Timer::GetNanoSeconds(epoch), -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("UnKnown/UnSupported Epoch 'UNKNOWN'.\n"));
  }
}

TEST(Timer, ElapsedSecondsSinceRejectsNegativeAndFutureValues) {
  const int64_t now = zvmaf::Timer::GetProcessTimeSeconds();
  EXPECT_EQ(zvmaf::Timer::GetElapsedSecondsSince(-5), -1);
  EXPECT_EQ(zvmaf::Timer::GetElapsedSecondsSince(now + 100), -1);
  EXPECT_GE(zvmaf::Timer::GetElapsedSecondsSince(0), now);

  zvmaf::TimeStamp stamp = zvmaf::Timer::GetElapsedTimeStamp(-5);
  EXPECT_EQ(stamp.GetValue(), -1);
  EXPECT_EQ(stamp.GetTimeBaseNumerator(), 1);
  EXPECT_EQ(stamp.GetTimeBaseDenominator(), 1);
}

TEST(Timer, LocalTimeTextHasMicroseconds) {
  std::string text = "old content";
  ASSERT_TRUE(zvmaf::Timer::GetLocalTimeText(text));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})")))
      << text;
}

TEST(Timer, UpTimeRoundsToTheNearestSecond) {
  const double upTime = zvmaf::Compat::GetUpTimeSeconds();
  // Within the first hour of the process, and never below the half second the rounding adds.
  EXPECT_GE(upTime, 0.5);
  EXPECT_LT(upTime, 3600.0);
}

TEST(TimerDeathTest, UnsupportedTypeStops) {
  EXPECT_DEATH(zvmaf::Timer timer('XXXX'), "UnSupported Timer. FixMe!");
}

}  // namespace
