// The player clock on a manual time source: anchoring, the audio/video source switches,
// smoothing, the discontinuity rule, the skew average and the moves it tells its listener of.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf_manual_clock.h"
#include "zvmaf_log_capture.h"

namespace {

using zvmaf::TimeStamp;
using zvmaf::player::Clock;
using zvmaf_test::CapturingLogger;
using zvmaf_test::ManualClock;

TimeStamp Ticks(int64_t ticks) { return TimeStamp(ticks, 1, 90000); }

class PlayerClock : public ::testing::Test {
 protected:
  zvmaf::SharedPointer<CapturingLogger> logger_ = CapturingLogger::Create();
  zvmaf::SharedPointer<ManualClock> time_ = ManualClock::Create();
  Clock clock_{logger_, time_};
};

TEST_F(PlayerClock, RunsFromZeroUntilTheFirstPictureAnchorsItOnVideo) {
  time_->AdvanceMS(10);
  EXPECT_FALSE(clock_.IsAnchored());
  EXPECT_EQ(clock_.NowForVideo(), 900);

  clock_.UpdateVideoTimeStamp(TimeStamp());  // invalid: ignored
  EXPECT_FALSE(clock_.IsAnchored());

  clock_.UpdateVideoTimeStamp(Ticks(123456));
  EXPECT_TRUE(clock_.IsAnchored());
  EXPECT_EQ(clock_.GetSource(), Clock::SOURCE_VIDEO);
  EXPECT_EQ(clock_.NowForVideo(), 123456);
  time_->AdvanceMS(20);
  EXPECT_EQ(clock_.NowForVideo(), 123456 + 1800);
  EXPECT_EQ(logger_->Count("Switching to Video Clock\n"), 1u);
}

TEST_F(PlayerClock, AudioTakesOverWithAResetAndPicturesThenMoveNothing) {
  clock_.UpdateVideoTimeStamp(Ticks(90000));
  clock_.NowForVideo();
  clock_.UpdateAudioTimeStamp(Ticks(500000));
  EXPECT_EQ(clock_.GetSource(), Clock::SOURCE_AUDIO);
  EXPECT_EQ(clock_.GetBaseTicks(), 500000);
  EXPECT_EQ(logger_->Count("Switching to Audio Clock\n"), 1u);
  // The reset cleared the last video ticks, so the skew is measured from audio alone.
  EXPECT_EQ(clock_.GetSkewTicks(), 0);

  clock_.UpdateVideoTimeStamp(Ticks(900000));
  EXPECT_EQ(clock_.GetBaseTicks(), 500000);
  EXPECT_EQ(clock_.NowForVideo(), 500000);
  EXPECT_EQ(clock_.GetSkewTicks(), 400000);
}

// A file starting again: the sound's stamp a whole clip back moves the clock there at once
// rather than being refused until the discontinuity rule gives way. Where the sound left the
// old timeline is kept for the old timeline's last pictures.
TEST_F(PlayerClock, ANewSoundTimelineStartsTheClockAgainAtOnce) {
  clock_.UpdateAudioTimeStamp(Ticks(1000000));
  time_->AdvanceMS(100);
  clock_.UpdateAudioTimeStamp(Ticks(1009000));
  int64_t left = 0;
  EXPECT_EQ(clock_.GetSoundTimeline(&left), 0u);
  EXPECT_EQ(left, Clock::kInvalidTicks);
  time_->AdvanceMS(20);
  clock_.StartSoundTimeline(Ticks(130000));
  EXPECT_EQ(clock_.GetSoundTimeline(&left), 1u);
  EXPECT_EQ(left, 1009000 + 1800);
  EXPECT_EQ(clock_.GetSource(), Clock::SOURCE_AUDIO);
  EXPECT_EQ(clock_.GetBaseTicks(), 130000);
  EXPECT_EQ(clock_.GetDiscontinuityCount(), 0);
  time_->AdvanceMS(10);
  EXPECT_EQ(clock_.ReadTicks(), 130900);
  EXPECT_EQ(logger_->Count("Discontinuous Clock"), 0u);
}

// The sound's stamps stepped alone: the sound moves the clock at its stamps less the step, so
// the clock stays where the pictures are; once the pictures take the step too, the clock goes
// over to the sound's own stamps as a new timeline. A reset forgets the offset.
TEST_F(PlayerClock, ASoundThatSteppedAloneMovesTheClockLessItsStepUntilThePicturesFollow) {
  clock_.UpdateAudioTimeStamp(Ticks(1000000));
  time_->AdvanceMS(100);
  clock_.SetSoundOffset(9000000);
  clock_.UpdateAudioTimeStamp(Ticks(1009000 + 9000000));
  EXPECT_EQ(clock_.GetBaseTicks(), 1009000);
  EXPECT_EQ(clock_.GetDiscontinuityCount(), 0);
  time_->AdvanceMS(20);
  clock_.JoinSoundTimeline();
  int64_t left = 0;
  EXPECT_EQ(clock_.GetSoundTimeline(&left), 1u);
  EXPECT_EQ(left, 1009000 + 1800);
  EXPECT_EQ(clock_.ReadTicks(), 1009000 + 1800 + 9000000);
  EXPECT_EQ(clock_.GetSoundOffset(), 0);
  time_->AdvanceMS(20);
  clock_.UpdateAudioTimeStamp(Ticks(1009000 + 3600 + 9000000));
  EXPECT_EQ(clock_.GetDiscontinuityCount(), 0);
  clock_.JoinSoundTimeline();
  EXPECT_EQ(clock_.GetSoundTimeline(), 1u) << "joined without an offset";
  clock_.SetSoundOffset(5);
  clock_.Reset();
  EXPECT_EQ(clock_.GetSoundOffset(), 0);
}

TEST_F(PlayerClock, FiveSecondsWithoutAudioHandTheClockBackToVideoWithoutAReset) {
  clock_.UpdateAudioTimeStamp(Ticks(100000));
  time_->AdvanceMS(5000);
  clock_.NowForVideo();
  EXPECT_EQ(clock_.GetSource(), Clock::SOURCE_AUDIO);
  time_->AdvanceNS(1000);  // 5,000,001 us
  const int64_t now = clock_.NowForVideo();
  EXPECT_EQ(clock_.GetSource(), Clock::SOURCE_VIDEO);
  EXPECT_EQ(clock_.GetBaseTicks(), 100000);
  EXPECT_EQ(now, 100000 + 450000);
  // The next picture moves the clock again (smoothed from its own first delta).
  clock_.UpdateVideoTimeStamp(Ticks(now + 900));
  EXPECT_EQ(clock_.GetBaseTicks(), now + 900);
}

TEST_F(PlayerClock, AcceptsUpTo166WholeMillisecondsAndRefuses15030Ticks) {
  struct Case {
    int64_t offset;
    bool accepted;
  };
  for (const Case& c : {Case{14940, true}, Case{15029, true}, Case{15030, false},
                        Case{-15029, false /* behind the anchor */}, Case{-15030, false}}) {
    clock_.Reset();
    clock_.UpdateAudioTimeStamp(Ticks(1000000));
    // The second update after a reset lands exactly on its time stamp.
    clock_.UpdateAudioTimeStamp(Ticks(1000000 + c.offset));
    EXPECT_EQ(clock_.GetBaseTicks(), c.accepted ? 1000000 + c.offset : 1000000) << c.offset;
    EXPECT_EQ(clock_.GetDiscontinuityCount(), c.offset <= -15030 || c.offset >= 15030 ? 1 : 0)
        << c.offset;
  }
}

TEST_F(PlayerClock, SmoothsFromTheThirdUpdateOn) {
  clock_.UpdateAudioTimeStamp(Ticks(0));
  clock_.UpdateAudioTimeStamp(Ticks(900));  // lands on its stamp
  ASSERT_EQ(clock_.GetBaseTicks(), 900);
  clock_.UpdateAudioTimeStamp(Ticks(900 + 1800));  // delta 1800: a fifth of it
  EXPECT_EQ(clock_.GetBaseTicks(), 900 + 360);
}

// The sound's stamps move 10 ms ahead of a clock that ran in step with them (the device's
// delay read 10 ms shorter): updates every 20 ms make the gap up, each a part of what is
// left, and the clock never runs past the stamps. Applying the smoothed offset in full at
// every update would count the part already made up again, and the clock would swing past
// its stamps and about them.
TEST_F(PlayerClock, MakesUpASteadyOffsetWithoutSwingingPastIt) {
  clock_.UpdateAudioTimeStamp(Ticks(0));
  time_->AdvanceMS(20);
  clock_.UpdateAudioTimeStamp(Ticks(1800));
  int64_t gap = 900;
  for (int i = 1; i <= 40; ++i) {
    time_->AdvanceMS(20);
    const int64_t stamp = 1800 + i * 1800 + 900;
    clock_.UpdateAudioTimeStamp(Ticks(stamp));
    const int64_t left = stamp - clock_.ReadTicks();
    EXPECT_GE(left, 0) << "update " << i;
    EXPECT_LE(left, gap) << "update " << i;
    gap = left;
  }
  EXPECT_LT(gap, 90);
  EXPECT_EQ(clock_.GetDiscontinuityCount(), 0);
}

TEST_F(PlayerClock, TheSixthRefusedJumpSinceTheLastResetResetsTheClock) {
  clock_.UpdateAudioTimeStamp(Ticks(0));
  clock_.UpdateAudioTimeStamp(Ticks(0));
  // A 200 ms jump: refused while the refusal count stays at 5 or below.
  for (int i = 1; i <= 5; ++i) {
    clock_.UpdateAudioTimeStamp(Ticks(18000 * 10));
    EXPECT_EQ(clock_.GetDiscontinuityCount(), i);
    EXPECT_EQ(clock_.GetBaseTicks(), 0);
  }
  EXPECT_EQ(logger_->Count("Discontinuous Clock Detected"), 0u);
  clock_.UpdateAudioTimeStamp(Ticks(18000 * 10));
  EXPECT_FALSE(clock_.IsAnchored());
  EXPECT_EQ(clock_.GetDiscontinuityCount(), 0);
  EXPECT_EQ(logger_->Count("Discontinuous Clock Detected(400MS delta), Reset Clock.\n"), 1u);
  // The next stamp of the source re-anchors it exactly.
  clock_.UpdateAudioTimeStamp(Ticks(180000));
  EXPECT_EQ(clock_.GetBaseTicks(), 180000);
}

TEST_F(PlayerClock, ApplyingTicksWithoutTheLockIsFatal) {
  EXPECT_DEATH(clock_.ApplyTicks90khz(0), "mutex_.IHoldLock\\(\\)");
}

// What a thread sleeping towards one of the clock's times is told of, in one play: every
// reset, anchor and change of source, and the steps of the updates once they add up to 5 ms
// either way since the last move or mark; a refused jump moves nothing.
TEST_F(PlayerClock, TellsItsListenerOfResetsAnchorsSourcesAndStepsAddingUpToFiveMilliseconds) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool moved;
  };
  // The stamp a given distance from where the clock is now, 40 ms on.
  const auto ahead = [this](int64_t ticks) {
    time_->AdvanceMS(40);
    return Ticks(clock_.ReadTicks() + ticks);
  };
  const Step steps[] = {
      {"the first picture anchors", [&] { clock_.UpdateVideoTimeStamp(Ticks(90000)); }, true},
      {"the next lands where the clock is", [&] { clock_.UpdateVideoTimeStamp(ahead(0)); }, false},
      {"a step of 440 ticks", [&] { clock_.UpdateVideoTimeStamp(ahead(2200)); }, false},
      {"10 more", [&] { clock_.UpdateVideoTimeStamp(ahead(50)); }, true},
      {"449 back", [&] { clock_.UpdateVideoTimeStamp(ahead(-2245)); }, false},
      {"1 more back", [&] { clock_.UpdateVideoTimeStamp(ahead(-5)); }, true},
      {"449 on", [&] { clock_.UpdateVideoTimeStamp(ahead(2245)); }, false},
      {"a mark: the steps count from here", [&] { clock_.MarkMoves(); }, false},
      {"449 more", [&] { clock_.UpdateVideoTimeStamp(ahead(2245)); }, false},
      {"the sound takes over", [&] { clock_.UpdateAudioTimeStamp(Ticks(500000)); }, true},
      {"a jump refused", [&] { clock_.UpdateAudioTimeStamp(Ticks(900000)); }, false},
      {"the sound's new timeline", [&] { clock_.StartSoundTimeline(Ticks(1000)); }, true},
      {"a reset", [&] { clock_.Reset(); }, true},
  };
  for (const Step& step : steps) {
    const uint64_t before = clock_.GetMoveCount();
    step.act();
    EXPECT_EQ(clock_.GetMoveCount() != before, step.moved) << step.what;
  }

  // The listener is broadcast with the clock's lock given up: a waiter on it wakes, and reads
  // the clock as it does.
  zvmaf::ConditionalVariable listener;
  listener.ConstructorInit();
  clock_.SetMoveListener(&listener);
  const uint64_t before = clock_.GetMoveCount();
  listener.Lock();
  std::thread mover([this] { clock_.UpdateAudioTimeStamp(Ticks(20000)); });
  while (clock_.GetMoveCount() == before) listener.Wait();
  listener.UnLock();
  mover.join();
  EXPECT_TRUE(clock_.IsAnchored());
  clock_.SetMoveListener(nullptr);
}

}  // namespace
