/*
 * Checks the stopwatch arithmetic, polling steps, epoch readings and text output of zvmaf::Timer.
 * Tests that need exact numbers put the timer on a manual clock and move it between readings, so
 * elapsed time is whatever the test advanced. Tests that read real clocks compare two readings
 * taken moments apart and allow a few seconds between them. Error paths capture stderr around the
 * call and check both the returned fallback and the message.
 */
#include "zvmaf/common/zvmaf_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "zvmaf_manual_clock.h"

namespace {

using zvmaf_test::ManualClock;

// Nanoseconds in one millisecond, since the manual clock is set and advanced in nanoseconds here.
constexpr int64_t kMS = 1000000;

// A timer on a clock the test moves by hand, so the stopwatch arithmetic is checked without
// sleeping.
struct ManualTimer {
  // Must stay declared before the timer: members are initialized in declaration order, and the
  // timer is built from this handle. Both then refer to one clock, so moving it here changes what
  // the timer reads.
  zvmaf::SharedPointer<ManualClock> clock = ManualClock::Create();
  zvmaf::Timer timer{zvmaf::SharedPointer<zvmaf::Clock>(clock)};
};

TEST(Timer, ReadingsTruncateTowardZeroInEveryUnit) {
  ManualTimer manual;
  // A non-zero starting point keeps elapsed time and clock reading apart: after the advance below,
  // 1999 ms have elapsed while the clock stands at 6999 ms.
  manual.clock->SetNS(5000 * kMS);
  zvmaf::Timer& timer = manual.timer;
  timer.Start();
  manual.clock->AdvanceNS(1999 * kMS + 123);
  EXPECT_EQ(timer.GetElapsedTimeS(), 1);
  EXPECT_EQ(timer.GetElapsedTimeMS(), 1999);
  EXPECT_EQ(timer.GetElapsedTimeUS(), 1999000);
  EXPECT_EQ(timer.GetElapsedTimeNS(), 1999 * kMS + 123);
  // The clock readings count from the clock's own epoch, not from the start mark.
  EXPECT_EQ(timer.GetClockMS(), 6999);
  EXPECT_EQ(timer.GetClockS(), 6);
  EXPECT_EQ(timer.GetTimerType(), zvmaf::Timer::TIMER_TYPE_STEADY);

  // Leaves the clock 1000 ns before the start mark. That is -1 us exactly and -0.001 ms, which
  // truncates to 0; rounding down would give -1.
  manual.clock->AdvanceNS(-(1999 * kMS + 1123));  // Stepped back past the start mark.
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
  // The step is the smaller of the time left and the 100 ms maximum: 250 of 300 ms leaves 50,
  // while 250 of 1000 leaves 750 and gives 100. An overrun gives 0, not a negative number, and a
  // time-out of -1 gives the full step.
  const Case cases[] = {
      {0, 0, 0},        {0, -1, 100},      {250, 1000, 100}, {250, 300, 50},
      {1000, 1000, 0},  {1500, 1000, 0},   {999, 1000, 1},   {0, 40, 40},
      // A clock stepping back by up to a second counts as no time passed.
      {-500, 1000, 100}, {-1000, 60, 60},
  };
  for (const Case& c : cases) {
    // A new timer for each row, so one row's advance doesn't count in the next. No Start() call is
    // needed before elapsed time is measured.
    ManualTimer manual;
    manual.clock->AdvanceMS(c.elapsedMS);
    EXPECT_EQ(manual.timer.ComputeStepTimeOutMS(c.timeOutMS, 100), c.expected)
        << "elapsed " << c.elapsedMS << " time-out " << c.timeOutMS;
  }
}

TEST(Timer, LargeBackwardStepIsReportedAndRestartsTheCount) {
  ManualTimer manual;
  manual.clock->AdvanceMS(-5000);
  testing::internal::CaptureStderr();
  // Five seconds backward is beyond the one-second tolerance, so the call logs an error, restarts
  // the count and still hands out a full step.
  EXPECT_EQ(manual.timer.ComputeStepTimeOutMS(300, 100), 100);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("Elapsed Time is Non-Monitonic.\n"));
  EXPECT_THAT(err, testing::StartsWith("ERROR:"));
  EXPECT_EQ(manual.timer.GetElapsedTimeMS(), 0);  // Counting from the reset.
}

TEST(Timer, WallClockKindsReadTheSameClock) {
  zvmaf::Timer hrt(zvmaf::Timer::TIMER_TYPE_HIGH_RESOLUTION);
  zvmaf::Timer sys(zvmaf::Timer::TIMER_TYPE_SYSTEM);
  const int64_t system = zvmaf::Timer::GetSystemTimeMilliSeconds();
  // The two readings are taken at different moments, hence the 5000 ms margin. EXPECT_NEAR works
  // on doubles, which hold present-day millisecond counts exactly.
  EXPECT_NEAR(static_cast<double>(hrt.GetClockMS()), static_cast<double>(system), 5000.0);
  EXPECT_NEAR(static_cast<double>(sys.GetClockMS()), static_cast<double>(system), 5000.0);
  EXPECT_EQ(hrt.GetTimerType(), 'BHRT');

  zvmaf::SharedPointer<zvmaf::Timer> steady;
  // ASSERT rather than EXPECT, because the lines below dereference the handle.
  ASSERT_TRUE(zvmaf::Timer::Create(steady, zvmaf::Timer::TIMER_TYPE_DEFAULT));
  // The steady clock's epoch is not 1970: its reading is far from the wall clock's.
  EXPECT_GE(steady->GetClockNS(), 0);
  EXPECT_EQ(steady->GetTimerType(), 0);
}

TEST(Timer, ElapsedSecondsAgreeAcrossResolutions) {
  ManualTimer manual;
  manual.clock->AdvanceNS(1500 * kMS + 250);
  zvmaf::Timer& timer = manual.timer;
  // The time is first read as a whole count of the given unit and then divided: 1500 ms and
  // 1500000 us both give 1.5 and lose the extra 250 ns, which only 'NS' keeps.
  EXPECT_EQ(timer.GetElaspedTimeSecondsD('MS'), 1.5);
  EXPECT_EQ(timer.GetElaspedTimeSecondsD('US'), 1.5);
  EXPECT_DOUBLE_EQ(timer.GetElaspedTimeSecondsD('NS'), 1.50000025);
  EXPECT_EQ(timer.GetElaspedTimeSecondsD('S'), 1.0);  // Whole seconds only.

  testing::internal::CaptureStderr();
  // An unknown unit code is reported and yields 0.0, the same number as a timer that has just been
  // reset.
  EXPECT_EQ(timer.GetElaspedTimeSecondsD('X'), 0.0);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("FIXME: Invalid|Unsupported Resolution.\n"));
}

// The polling loop of a waiting caller, as the queue and the watchdog run it.
TEST(Timer, StepTimeOutReachesZeroAfterTheTimeOut) {
  ManualTimer manual;
  std::vector<int64_t> steps;
  // With 260 ms to wait the steps are 100, 100 and 60, and the next call returns 0 and ends the
  // loop. The cap of ten steps keeps the test finite if zero is not reached.
  for (int64_t step = manual.timer.ComputeStepTimeOutMS(260, 100); step > 0 && steps.size() < 10;
       step = manual.timer.ComputeStepTimeOutMS(260, 100)) {
    steps.push_back(step);
    manual.clock->AdvanceMS(step);
  }
  EXPECT_EQ(steps, (std::vector<int64_t>{100, 100, 60}));
  EXPECT_EQ(manual.timer.GetElapsedTimeMS(), 260);
}

TEST(Timer, EmptyClockHandleMeansTheSteadyClock) {
  zvmaf::SharedPointer<zvmaf::Timer> timer;
  ASSERT_TRUE(zvmaf::Timer::Create(timer, zvmaf::SharedPointer<zvmaf::Clock>()));
  const int64_t steady = zvmaf::Clock::Steady()->NowNS();
  EXPECT_NEAR(static_cast<double>(timer->GetClockNS()), static_cast<double>(steady), 5e9);
  EXPECT_GE(timer->GetElapsedTimeNS(), 0);
}

TEST(Timer, EpochReadings) {
  const int64_t system = zvmaf::Timer::GetSystemTimeSeconds();
  EXPECT_GT(system, 1600000000);  // Later than 2020: counted from 1970.
  // Epochs 0 and 1 both follow the system time here, while epoch 2 counts from around the start of
  // the process.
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
  // Any other epoch number gives -1 from both readers, with the error on stderr.
  for (int32_t epoch : unknownEpochs) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(zvmaf::Timer::GetSeconds(epoch), -1);
    EXPECT_EQ(zvmaf::Timer::GetNanoSeconds(epoch), -1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("UnKnown/UnSupported Epoch 'UNKNOWN'.\n"));
  }
}

TEST(Timer, ElapsedSecondsSinceRejectsNegativeAndFutureValues) {
  // Read before the other calls, so the elapsed time since 0 can only be equal or later, and now +
  // 100 still lies in the future.
  const int64_t now = zvmaf::Timer::GetProcessTimeSeconds();
  EXPECT_EQ(zvmaf::Timer::GetElapsedSecondsSince(-5), -1);
  EXPECT_EQ(zvmaf::Timer::GetElapsedSecondsSince(now + 100), -1);
  EXPECT_GE(zvmaf::Timer::GetElapsedSecondsSince(0), now);

  // The rejection value -1 is carried as an ordinary count in a 1/1 time base, so callers must
  // compare the value itself; it is not the invalid marker of TimeStamp.
  zvmaf::TimeStamp stamp = zvmaf::Timer::GetElapsedTimeStamp(-5);
  EXPECT_EQ(stamp.GetValue(), -1);
  EXPECT_EQ(stamp.GetTimeBaseNumerator(), 1);
  EXPECT_EQ(stamp.GetTimeBaseDenominator(), 1);
}

TEST(Timer, LocalTimeTextHasMicroseconds) {
  // Filled beforehand to show that the text is replaced, not appended to; regex_match accepts only
  // a match of the whole string.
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
  // The statement runs in a child process, which must die with this text on its stderr.
  EXPECT_DEATH(zvmaf::Timer timer('XXXX'), "UnSupported Timer. FixMe!");
}

}  // namespace
