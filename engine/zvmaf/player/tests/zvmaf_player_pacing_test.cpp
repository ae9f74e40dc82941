// The pacing and latency rules as tables of readings and their outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "zvmaf/player/zvmaf_player_pacing.h"

namespace {

using zvmaf::player::ComputeLatencyAdjustment;
using zvmaf::player::DecidePictureClock;
using zvmaf::player::EvaluatePicture;
using zvmaf::player::IsTimelineBreak;
using zvmaf::player::PictureClockReading;
using zvmaf::player::LatencyHold;
using zvmaf::player::LatencyTargetMS;
using zvmaf::player::LiveClockShiftTicks;
using zvmaf::player::PictureDecision;
using zvmaf::player::SteerLatency;
using zvmaf::player::UpdateAverageLatency;

TEST(PicturePacing, DecidesByTheDistanceToTheClock) {
  struct Case {
    int64_t aheadTicks;  // picture time − clock
    int32_t num, den;
    bool atOnce;
    PictureDecision::Action action;
    int64_t limitMS;
    int64_t sleepUS;
  };
  const int64_t ms = 90;
  const Case cases[] = {
      // Beyond 5000 ms either way, whatever the frame rate.
      {5001 * ms, 0, 0, false, PictureDecision::DISCARD_TOO_FAR, 5000, 0},
      {-5001 * ms, 25, 1, false, PictureDecision::DISCARD_TOO_FAR, 5000, 0},
      {5000 * ms, 0, 0, false, PictureDecision::SLEEP, 0, 4999000},
      // Ten frame durations in whole milliseconds: 400 ms at 25 fps, 330 ms at 30000/1001.
      {5000 * ms, 25, 1, false, PictureDecision::DISCARD_INCONGRUOUS, 400, 0},
      {401 * ms, 25, 1, false, PictureDecision::DISCARD_INCONGRUOUS, 400, 0},
      {400 * ms, 25, 1, false, PictureDecision::SLEEP, 0, 399000},
      {-331 * ms, 30000, 1001, false, PictureDecision::DISCARD_INCONGRUOUS, 330, 0},
      {-330 * ms, 30000, 1001, false, PictureDecision::RENDER, 0, 0},
      // On time or late: render.
      {0, 25, 1, false, PictureDecision::RENDER, 0, 0},
      {-40 * ms, 25, 1, false, PictureDecision::RENDER, 0, 0},
      // Early: sleep once, until a millisecond before its time, the middle of the 2 ms within
      // which it is rendered unless one is pending (rounded up to the next microsecond).
      {20 * ms, 25, 1, false, PictureDecision::SLEEP, 0, 19000},
      {3 * ms, 25, 1, false, PictureDecision::SLEEP, 0, 2000},
      {2 * ms, 25, 1, false, PictureDecision::SLEEP, 0, 1000},
      {2 * ms + 1, 25, 1, false, PictureDecision::SLEEP, 0, 1012},
      {179, 25, 1, false, PictureDecision::RENDER_UNLESS_PENDING, 0, 1988},
      // A live stream without latency on a video clock renders past the discard checks.
      {20 * ms, 25, 1, true, PictureDecision::RENDER, 0, 0},
      {401 * ms, 25, 1, true, PictureDecision::DISCARD_INCONGRUOUS, 400, 0},
  };
  for (const Case& c : cases) {
    const int64_t clock = 1000000;
    const PictureDecision d = EvaluatePicture(clock + c.aheadTicks, clock, c.num, c.den, c.atOnce);
    EXPECT_EQ(d.action, c.action) << c.aheadTicks;
    EXPECT_EQ(d.diffTicks, c.aheadTicks);
    if (c.limitMS != 0) {
      EXPECT_EQ(d.limitMS, c.limitMS) << c.aheadTicks;
    }
    EXPECT_EQ(d.sleepUS, c.sleepUS) << c.aheadTicks;
  }
  EXPECT_EQ(EvaluatePicture(5001 * 90, 0, 0, 0, false).absMS, 5001);
}

// Picture times cannot move a clock that follows the sound, so discarding the pictures ahead
// of it would only take the video further ahead: they wait for the sound. Those behind it
// are still dropped while a later picture waits, which lets the video catch up; the newest
// picture there is goes on the screen late, on any clock, rather than leave an older one there,
// unless the decoder made part of it up.
TEST(PicturePacing, PicturesAheadOfTheSoundWaitForItInsteadOfBeingDiscarded) {
  const int64_t ms = 90, clock = 1000000;
  EXPECT_EQ(EvaluatePicture(clock + 401 * ms, clock, 25, 1, false, true).action, PictureDecision::SLEEP);
  EXPECT_EQ(EvaluatePicture(clock - 401 * ms, clock, 25, 1, false, true).action,
            PictureDecision::DISCARD_INCONGRUOUS);
  for (const bool audioClock : {true, false}) {
    EXPECT_EQ(EvaluatePicture(clock - 750 * ms, clock, 25, 1, false, audioClock, false).action,
              PictureDecision::RENDER);
    // Made up in part by the decoder (a sender cut in the middle of it): not shown late.
    EXPECT_EQ(EvaluatePicture(clock - 750 * ms, clock, 25, 1, false, audioClock, false, true).action,
              PictureDecision::DISCARD_INCONGRUOUS);
    EXPECT_EQ(EvaluatePicture(clock - 30 * ms, clock, 25, 1, false, audioClock, false, true).action,
              PictureDecision::RENDER);
    EXPECT_EQ(EvaluatePicture(clock - 5001 * ms, clock, 25, 1, false, audioClock, false).action,
              PictureDecision::DISCARD_TOO_FAR);
  }
  EXPECT_EQ(EvaluatePicture(clock + 401 * ms, clock, 25, 1, false, false, false).action,
            PictureDecision::DISCARD_INCONGRUOUS);
  EXPECT_EQ(EvaluatePicture(clock + 5001 * ms, clock, 25, 1, false, true).action,
            PictureDecision::DISCARD_TOO_FAR);
}

TEST(PicturePacing, TellsANewTimelineByAStepBackOrALeapForward) {
  EXPECT_FALSE(IsTimelineBreak(zvmaf::TimeStamp::kInValidValue, 0));
  EXPECT_FALSE(IsTimelineBreak(900000, 900000 - 166 * 90));  // reordering, a repeated stamp
  EXPECT_TRUE(IsTimelineBreak(900000, 900000 - 166 * 90 - 1));
  EXPECT_FALSE(IsTimelineBreak(900000, 900000 + 5000 * 90));  // a gap: paced on
  EXPECT_TRUE(IsTimelineBreak(900000, 900000 + 5000 * 90 + 1));
  // Stamps on either side of the 64-bit range do not overflow the distance.
  EXPECT_TRUE(IsTimelineBreak(INT64_MAX - 1, INT64_MIN + 2));
  EXPECT_TRUE(IsTimelineBreak(INT64_MIN + 2, INT64_MAX - 1));
}

// The first picture after a start or a flush has no picture before it: one that a clock
// following the sound would drop as too late is the first of the timeline the sound has yet
// to start (a looped stream joined late in a pass, its pictures from the next pass's key
// frame on). Nearer, or ahead, it is on the sound's own timeline; with no rate known nothing
// is told.
TEST(PicturePacing, TellsAFirstPictureOnTheSoundsNextTimelineByHowFarBehindTheClockItIs) {
  const int64_t ms = 90, clock = 1000000;
  struct Case {
    int64_t aheadTicks;
    int32_t num, den;
    bool next;
  };
  const Case cases[] = {
      {-2600 * ms, 25, 1, true},  {-401 * ms, 25, 1, true},     {-400 * ms, 25, 1, false},
      {-200 * ms, 25, 1, false},  {0, 25, 1, false},            {600 * ms, 25, 1, false},
      {-331 * ms, 30000, 1001, true}, {-330 * ms, 30000, 1001, false}, {-2600 * ms, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvmaf::player::StartsTheSoundsNextTimeline(clock + c.aheadTicks, clock, c.num, c.den), c.next)
        << c.aheadTicks << " at " << c.num << "/" << c.den;
  }
  EXPECT_TRUE(zvmaf::player::StartsTheSoundsNextTimeline(INT64_MIN + 2, INT64_MAX - 1, 25, 1));
}

// Before a picture is paced: whether the clock can be trusted for it yet.
TEST(PicturePacing, WaitsForTheClockToReachAPicturesTimeline) {
  enum { PACE = zvmaf::player::PICTURE_CLOCK_PACE, HOLD = zvmaf::player::PICTURE_CLOCK_HOLD,
         DISCARD = zvmaf::player::PICTURE_CLOCK_DISCARD, RESTART = zvmaf::player::PICTURE_CLOCK_RESTART,
         SHOW_LAST = zvmaf::player::PICTURE_CLOCK_SHOW_LAST };
  constexpr int64_t kNotKnown = INT64_MIN;
  struct Case {
    const char* what;
    bool anchored, audioClock, soundOnItsWay, soundExpected;
    uint64_t pictureTimeline, soundTimeline;
    int64_t diffMS, heldMS;
    int action;
    // For a hold: how long the time alone leaves it a hold (-1: not checked).
    int64_t holdLeftUS = -1;
    // The picture past where the sound left the timeline before its newest (none: not known).
    int64_t pastSoundLeftMS = kNotKnown;
    // How long the sound has not moved the clock, and how late the picture may be shown.
    int64_t soundAwayMS = 0;
    int64_t lateLimitMS = 0;
    // How long ago the last compressed picture came (-1: not known), and what the hold's end
    // by the time alone leads to.
    int64_t sinceCompressedMS = -1;
    int afterHold = PACE;
  };
  const Case cases[] = {
      {"no anchor, no sound: the picture anchors", false, false, false, false, 0, 0, 0, 0, PACE},
      {"no anchor, sound decoded: wait for it", false, false, true, false, 0, 0, 0, 0, HOLD, 5000001},
      {"audio clock reset: wait for its next anchor", false, true, false, false, 1, 1, 0, 0, HOLD, 5000001},
      {"for at most 5 s", false, false, true, false, 0, 0, 0, 5001, PACE},
      {"no anchor, sound on the way from its decoder: wait for it", false, false, false, true, 0, 0, 0, 0, HOLD, 500001},
      {"... what is left of half a second", false, false, false, true, 0, 0, 0, 200, HOLD, 300001},
      {"... for half a second", false, false, false, true, 0, 0, 0, 501, PACE},
      {"anchored: the sound is not waited for", true, false, false, true, 0, 0, 0, 0, PACE},
      {"same timeline", true, true, true, false, 0, 0, -9000, 0, PACE},
      {"pictures started again, sound not yet", true, true, true, false, 1, 0, -9000, 0, HOLD, 5000001},
      {"... what is left of 5 s", true, true, true, false, 1, 0, -9000, 4000, HOLD, 1000001},
      // 200 ms ahead: paced once the clock has come to 166 ms and 89 ticks of it.
      {"... ahead: until the clock comes near", true, true, true, false, 1, 0, 200, 0, HOLD, 33012},
      {"... for at most 5 s", true, true, true, false, 1, 0, -9000, 5001, PACE},
      {"... unless already near the clock", true, true, true, false, 1, 0, -166, 0, PACE},
      {"sound started again first: old pictures go", true, true, true, false, 0, 1, 9000, 0, DISCARD},
      {"... until near the clock", true, true, true, false, 0, 1, 166, 0, PACE},
      {"... but the old timeline's last, due as the sound left it, is shown", true, true, true, false, 0, 1, 3000,
       0, SHOW_LAST, -1, 80},
      {"... or one a moment late for it", true, true, true, false, 0, 1, 3000, 0, SHOW_LAST, -1, -166},
      {"... not one due later", true, true, true, false, 0, 1, 3000, 0, DISCARD, -1, 167},
      {"... nor one of a timeline before that", true, true, true, false, 0, 2, 3000, 0, DISCARD, -1, 80},
      {"video clock: restarts from the picture", true, false, false, false, 1, 0, -3000, 0, RESTART},
      {"video clock near the picture", true, false, false, false, 1, 0, -100, 0, PACE},
      {"the sound away, the picture late: wait for the sound decoded to come again", true, true, true, false, 0, 0,
       -1000, 0, HOLD, 500001, kNotKnown, 300, 400},
      {"... what is left of half a second", true, true, true, false, 0, 0, -1000, 200, HOLD, 300001, kNotKnown, 300,
       400},
      {"... not without sound on its way", true, true, false, false, 0, 0, -1000, 0, PACE, -1, kNotKnown, 300, 400},
      {"... nor while the sound is heard", true, true, true, false, 0, 0, -1000, 0, PACE, -1, kNotKnown, 100, 400},
      {"... nor for a picture that may be shown that late", true, true, true, false, 0, 0, -300, 0, PACE, -1,
       kNotKnown, 300, 400},
      {"... nor for an early one", true, true, true, false, 0, 0, 1000, 0, PACE, -1, kNotKnown, 300, 400},
      // The pictures of a stream that goes on come before their sound.
      {"the sound away, the picture late, the pictures coming again: wait for their sound", true, true, false, true,
       0, 0, -1000, 0, HOLD, 110000, kNotKnown, 300, 400, 10},
      {"... once they no longer come, not (a stopped sender's last)", true, true, false, true, 0, 0, -1000, 0, PACE,
       -1, kNotKnown, 300, 400, 120},
      {"... at 60 pictures a second for 100 ms", true, true, false, true, 0, 0, -1000, 0, HOLD, 10000, kNotKnown, 300,
       160, 90},
      {"... not in a program without sound", true, true, false, false, 0, 0, -1000, 0, PACE, -1, kNotKnown, 300, 400,
       10},
      {"... for what is left of half a second, then the pictures start the clock", true, true, false, true, 0, 0,
       -1000, 450, HOLD, 50001, kNotKnown, 300, 400, 10, RESTART},
      {"... as they do when the sound decoded did not anchor it", true, true, true, true, 0, 0, -1000, 501, RESTART,
       -1, kNotKnown, 300, 400, 10},
  };
  for (const Case& c : cases) {
    PictureClockReading reading;
    reading.anchored = c.anchored;
    reading.audioClock = c.audioClock;
    reading.soundOnItsWay = c.soundOnItsWay;
    reading.soundExpected = c.soundExpected;
    reading.pictureTimeline = c.pictureTimeline;
    reading.soundTimeline = c.soundTimeline;
    reading.diffTicks = c.diffMS * 90;
    reading.heldUS = c.heldMS * 1000;
    if (c.pastSoundLeftMS != kNotKnown) reading.pastSoundLeftTicks = c.pastSoundLeftMS * 90;
    reading.soundAwayUS = c.soundAwayMS * 1000;
    reading.lateLimitMS = c.lateLimitMS;
    reading.sinceCompressedPictureUS = c.sinceCompressedMS < 0 ? -1 : c.sinceCompressedMS * 1000;
    EXPECT_EQ(DecidePictureClock(reading), c.action) << c.what;
    if (c.holdLeftUS >= 0) {
      EXPECT_EQ(zvmaf::player::PictureClockHoldLeftUS(reading), c.holdLeftUS) << c.what;
      // Once that time has passed, the time alone has ended the hold.
      reading.heldUS += c.holdLeftUS;
      reading.diffTicks -= (c.holdLeftUS * 90 + 999) / 1000;
      if (reading.sinceCompressedPictureUS >= 0) reading.sinceCompressedPictureUS += c.holdLeftUS;
      reading.soundAwayUS += c.holdLeftUS;
      EXPECT_EQ(DecidePictureClock(reading), c.afterHold) << c.what;
    }
  }
}

TEST(PicturePacing, ANewTimelineKeepsTheOldLastPictureForWhatIsLeftOfItsTime) {
  struct Case {
    int64_t durationTicks, shownForTicks, anchorTicks;
  };
  const int64_t first = 900000;
  const Case cases[] = {
      {3600, 0, first - 3600},     // just shown: a whole picture's time to go
      {3600, 1500, first - 2100},  // the rest of it
      {3600, 3600, first},         // its time is up: the new picture is due at once
      {3600, 90000, first},        // came a second late: not held back further
      {3600, -50, first - 3600},   // a clock that went back counts as nothing shown
      {0, 500, first},             // no duration: nothing to keep
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvmaf::player::NewTimelineAnchorTicks(first, c.durationTicks, c.shownForTicks), c.anchorTicks)
        << c.durationTicks << " " << c.shownForTicks;
  }
}

// One encoder's clock set back 900 s or ahead 100 s: a picture on the other side of the step
// than the sound is paced on the sound's side, where the stream would have put it; once both
// are past the step it no longer counts. Stamps near the top of 64 bits do not overflow.
TEST(PicturePacing, APictureAcrossAStepItsStreamWentOnThroughIsPacedOnTheSoundsSide) {
  struct Case {
    const char* what;
    int64_t before, step, picture;
    bool soundStepped;
    int64_t paced;
    bool past;
  };
  const int64_t t = 90000000;
  const int64_t back = -900 * 90000;
  const Case cases[] = {
      {"before the step, the sound too", t, back, t - 3600, false, t - 3600, false},
      {"after the step, the sound not yet", t, back, t + back + 3600, false, t + 3600, false},
      {"before the step, the sound after it", t, back, t - 3600, true, t + back - 3600, false},
      {"after it, the sound too", t, back, t + back + 7200, true, t + back + 7200, true},
      {"ahead 100 s, the picture first", t, 9000000, t + 9000000 + 3600, false, t + 3600, false},
      {"ahead 100 s, the sound first", t, 9000000, t, true, t + 9000000, false},
      {"near the top of 64 bits", INT64_MAX - 7200, back, INT64_MAX - 7200 + back + 3600, false, INT64_MAX - 3600,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvmaf::player::ContinuedStep step;
    step.beforeTicks = c.before;
    step.stepTicks = c.step;
    bool past = !c.past;
    EXPECT_EQ(zvmaf::player::ContinuedStepTicks(step, c.picture, c.soundStepped, &past), c.paced);
    EXPECT_EQ(past, c.past);
  }
}

// One stream's stamps step alone (its encoder started again on a clock of its own): the
// sound's step leaves the pictures where the lead they kept on the clock puts them; the
// pictures' step leaves the sound going on past it on the old timeline; pictures that break
// to where an earlier lone step of the sound went have followed it.
TEST(PicturePacing, TellsAStepOfOneStreamAloneFromOneOfBoth) {
  constexpr int64_t kS = 90000;
  constexpr int64_t kInvalid = zvmaf::TimeStamp::kInValidValue;
  struct SoundCase {
    int64_t clock, sound, lead, newestPicture;
    bool alone;
  };
  const SoundCase sounds[] = {
      {1000 * kS, 1100 * kS, kS / 4, 1000 * kS + kS / 4, true},       // ahead 100 s, pictures stayed
      {1000 * kS, 1100 * kS, kS / 4, 1100 * kS + kS / 4, false},      // both stepped
      {1000 * kS, 100 * kS, kS / 4, 1000 * kS + kS / 2, true},        // back 900 s
      {1000 * kS, 1000 * kS - kS / 5, kS / 4, 1000 * kS + kS / 4, true},   // back 200 ms alone
      {1000 * kS, 1000 * kS - kS / 5, kS / 4, 1000 * kS + kS / 20, false},  // back 200 ms, both
      {1000 * kS, 1100 * kS, kInvalid, 1000 * kS, true},                // no lead measured yet
      {1000 * kS, 1100 * kS, kS / 4, kInvalid, false},                  // no picture
      {kInvalid, 1100 * kS, kS / 4, 1000 * kS, false},                  // no clock
      // A looped stream joined late: the pictures a pass (3 s) ahead of the sound, which now
      // starts that pass too; their distance to the clock is no lead.
      {1000 * kS, 997 * kS, -3 * kS, 997 * kS + kS / 4, false},
  };
  for (const SoundCase& c : sounds) {
    EXPECT_EQ(zvmaf::player::SoundSteppedAlone(c.clock, c.sound, c.lead, c.newestPicture), c.alone)
        << c.clock << " " << c.sound << " " << c.lead << " " << c.newestPicture;
  }
  struct PictureCase {
    int64_t before, step, newestSound;
    bool alone;
  };
  const PictureCase pictures[] = {
      {1000 * kS, -900 * kS, 1000 * kS + kS / 4, true},    // the sound went on 250 ms past the break
      {1000 * kS, -900 * kS, 1000 * kS + kS / 20, false},  // only 50 ms: not yet told
      {1000 * kS, -900 * kS, 100 * kS + kS / 4, false},    // the sound took the step too
      {1000 * kS, 100 * kS, 1000 * kS + kS / 2, true},     // ahead 100 s
      {1000 * kS, 100 * kS, 1100 * kS + kS / 2, false},
      {1000 * kS, -900 * kS, 1000 * kS - kS, false},       // the sound behind the break
      {1000 * kS, -900 * kS, kInvalid, false},
  };
  for (const PictureCase& c : pictures) {
    zvmaf::player::ContinuedStep step;
    step.beforeTicks = c.before;
    step.stepTicks = c.step;
    EXPECT_EQ(zvmaf::player::PicturesSteppedAlone(step, c.newestSound), c.alone)
        << c.before << " " << c.step << " " << c.newestSound;
  }
  EXPECT_TRUE(zvmaf::player::PicturesTakeTheSoundsStep(1000 * kS, 100 * kS, 1100 * kS + kS / 10));
  EXPECT_FALSE(zvmaf::player::PicturesTakeTheSoundsStep(1000 * kS, 100 * kS, 1000 * kS - 3 * kS));
  EXPECT_FALSE(zvmaf::player::PicturesTakeTheSoundsStep(1000 * kS, 0, 1100 * kS));
}

TEST(PicturePacing, LiveBacklogShiftsTheTimeGivenToTheClock) {
  struct Case {
    uint32_t latency;
    int64_t queued, durationMS, shiftTicks;
  };
  const Case cases[] = {
      {0, 0, 40, 180},        // 2 ms
      {0, 7, 0, 7 * 90 + 180},  // queued ms + 2 ms, duration not needed
      {160, 10, 40, 12 * 90}, // (400 − 160) / 40 = 6 pictures: +12 ms
      {160, 0, 40, -8 * 90},  // −160 / 40 = −4: −8 ms
      {160, 5, 40, 2 * 90},   // (200 − 160) / 40 = 1
      {160, 3, 40, -180},     // (120 − 160) / 40 = −1
      {160, 3, 50, 0},        // (150 − 160) / 50 truncates to 0
      {160, 10, 0, 0},        // no duration: unshifted
      {160, 10, -5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiveClockShiftTicks(c.latency, c.queued, c.durationMS), c.shiftTicks)
        << c.latency << " " << c.queued << " " << c.durationMS;
  }
}

TEST(LatencyManager, SteersTheRateTowardsTheTarget) {
  struct Case {
    int32_t rate;
    int64_t target;
    float average;
    int64_t hz;
    int32_t adjust;
  };
  const Case cases[] = {
      {48000, 160, 200.0f, 250, 9947},    // backlog above target: play faster
      {44100, 160, 100.0f, -562, 10127},  // gain 1500 from 32000 up to 48000
      {32000, 160, 100.0f, -562, 10175},
      {31999, 160, 100.0f, -375, 10117},
      {48000, 160, 160.0f, 0, 10000},
      {0, 160, 200.0f, 0, 0},    // no rate: no adjustment
      {-1, 160, 200.0f, 0, 0},
      // Bounded to a quarter either way: a short target and a long backlog would give a rate
      // the mixer does not apply (-15208) or one too low to convert (104: 499 Hz).
      {48000, 1, 122.0f, 121000, 7500},
      {48000, 1, 48.5f, 47500, 7500},
      {48000, 160, 2500.0f, 14625, 7500},
      {48000, 160, 0.0f, -1000, 10208},  // the start, nothing queued yet: within the bounds
      {3000, 160, 0.0f, -1000, 12500},
  };
  for (const Case& c : cases) {
    const auto a = ComputeLatencyAdjustment(c.rate, c.target, c.average);
    EXPECT_EQ(a.rateAdjustHz, c.hz) << c.rate << " " << c.target << " " << c.average;
    EXPECT_EQ(a.rateAdjustPctx100, c.adjust) << c.rate << " " << c.target << " " << c.average;
  }
}

TEST(LatencyManager, AddsTheSkewOnceItReachesOneMillisecond) {
  EXPECT_EQ(LatencyTargetMS(160, 89), 160);
  EXPECT_EQ(LatencyTargetMS(160, 90), 161);
  EXPECT_EQ(LatencyTargetMS(160, -9000), 160);
  EXPECT_EQ(LatencyTargetMS(1, 1800), 21);
}

// A live track played against a stream whose sound comes in bursts (120 ms unless given), as
// a multiplexer sends it: each fill hands the mixer a 24 ms buffer, which the mixer plays in
// 24 ms scaled by the adjustment. The backlog (decoded sound not yet with the mixer) is
// read at every fill, as the audio service reads it; its mean over a second is returned for
// each second of a 40 s run.
std::vector<double> PlayAgainstBursts(double startBacklogMS, int64_t targetMS, int64_t floorMS,
                                      double burstMS = 120) {
  LatencyHold hold;
  std::vector<double> perSecond;
  double backlog = startBacklogMS;
  double wall = 0;
  double nextBurst = burstMS;
  double sum = 0;
  int readings = 0;
  while (wall < 40000) {
    const auto adjustment = SteerLatency(hold, 48000, targetMS, floorMS, static_cast<int64_t>(backlog), 24);
    backlog -= 24;
    wall += 24.0 * adjustment.rateAdjustPctx100 / 10000.0;
    while (wall >= nextBurst) {
      backlog += burstMS;
      nextBurst += burstMS;
    }
    sum += backlog;
    ++readings;
    if (wall >= 1000.0 * (perSecond.size() + 1)) {
      perSecond.push_back(sum / readings);
      sum = 0;
      readings = 0;
    }
  }
  return perSecond;
}

// The creep the window showed (about 90 ms in the first 10 s, more by 40 s): steered up from
// its prebuffer to the target, the backlog, and with it every picture's delay, grew for half
// a minute. It holds the level it settled on instead; one that settled below the prebuffer
// is raised to it, one above the target lowered to the target.
TEST(LatencyManager, HoldsTheBacklogItSettledOnWithinThePrebufferAndTheTarget) {
  struct Case {
    double startMS;
    double endMS;  // -1: where it was in the 4th second
  };
  const Case cases[] = {
      {170, -1},   // settles between the prebuffer (80) and the target (160)
      {80, 80},    // settles below the prebuffer
      {600, 160},  // a long probe's backlog
  };
  for (const Case& c : cases) {
    const std::vector<double> seconds = PlayAgainstBursts(c.startMS, 160, 80);
    ASSERT_GE(seconds.size(), 39u);
    std::printf("start %.0f ms: backlog %.1f ms in the 4th second, %.1f ms in the 10th, %.1f ms in the 39th\n",
                c.startMS, seconds[3], seconds[9], seconds[38]);
    if (c.endMS < 0) {
      EXPECT_NEAR(seconds[9], seconds[3], 5.0) << "the backlog crept";
      EXPECT_NEAR(seconds[38], seconds[3], 5.0) << "the backlog crept";
    } else {
      EXPECT_NEAR(seconds[38], c.endMS, 10.0) << c.startMS;
    }
  }
}

// A backlog that starts short of the prebuffer (a track started on a burst's edge, larger
// bursts) is raised to it before the level is held: raised at the proportional rule's pace
// it was still short when held, and the delay then rose 18 to 21 ms over the following ten
// seconds. The delay over the last 15 s against that over the 4th to the 13th, as the
// latency bench compares its flashes.
TEST(LatencyManager, RaisesAShortBacklogBeforeItIsHeld) {
  struct Case {
    double startMS;
    double burstMS;
  };
  const Case cases[] = {{0, 120}, {40, 240}, {80, 240}};
  for (const Case& c : cases) {
    const std::vector<double> seconds = PlayAgainstBursts(c.startMS, 160, 80, c.burstMS);
    ASSERT_GE(seconds.size(), 40u);
    double early = 0;
    for (size_t i = 3; i < 13; ++i) early += seconds[i] / 10;
    double late = 0;
    for (size_t i = 25; i < 40; ++i) late += seconds[i] / 15;
    std::printf(
        "start %.0f ms, bursts of %.0f ms: backlog %.1f ms over seconds 4-13, %.1f ms over the last 15\n",
        c.startMS, c.burstMS, early, late);
    EXPECT_LE(late - early, 10.0) << c.startMS << " " << c.burstMS;
    EXPECT_GE(late, 70.0) << "not raised to the prebuffer";
  }
  // Made up at a few percent at most: the pitch moves no further.
  LatencyHold empty;
  EXPECT_EQ(SteerLatency(empty, 48000, 160, 80, 0, 24).rateAdjustPctx100,
            zvmaf::player::kHighestRaiseRateAdjustPctx100);
}

TEST(LatencyManager, PlaysAtItsOwnRateWhileTheBacklogSettles) {
  LatencyHold hold;
  // The first reading starts the average; above the prebuffer, no adjustment until 3 s of
  // sound have played.
  auto adjustment = SteerLatency(hold, 48000, 160, 80, 100, 24);
  EXPECT_FLOAT_EQ(hold.averageMS, 100.0f);
  EXPECT_EQ(adjustment.rateAdjustPctx100, 10000);
  for (int i = 1; i < 124; ++i) adjustment = SteerLatency(hold, 48000, 160, 80, 300, 24);
  EXPECT_EQ(adjustment.rateAdjustPctx100, 10000);
  EXPECT_EQ(hold.settledMS, -1);
  adjustment = SteerLatency(hold, 48000, 160, 80, 300, 24);
  EXPECT_GT(hold.settledMS, 160);
  EXPECT_EQ(adjustment.targetMS, 160);
  EXPECT_LT(adjustment.rateAdjustPctx100, 10000);
  // Below the prebuffer it plays slower from the start.
  LatencyHold low;
  EXPECT_GT(SteerLatency(low, 48000, 160, 80, 40, 24).rateAdjustPctx100, 10000);
  // A stream without a known rate gets no adjustment, settled or not.
  LatencyHold unknown;
  EXPECT_EQ(SteerLatency(unknown, 0, 160, 80, 100, 24).rateAdjustPctx100, 0);
}

TEST(LatencyManager, AveragesTheBacklogSlowly) {
  float average = 0.0f;
  average = UpdateAverageLatency(average, 200);
  EXPECT_FLOAT_EQ(average, 5.0f);
  for (int i = 0; i < 1000; ++i) average = UpdateAverageLatency(average, 200);
  EXPECT_NEAR(average, 200.0f, 0.01f);
}

}  // namespace
