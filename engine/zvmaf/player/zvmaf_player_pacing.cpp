#include "zvmaf/player/zvmaf_player_pacing.h"

#include <algorithm>

namespace zvmaf {
namespace player {

PictureDecision EvaluatePicture(int64_t pictureTicks, int64_t clockTicks, int32_t frameRateNum,
                                int32_t frameRateDen, bool renderAtOnce, bool audioClock, bool laterWaiting,
                                bool concealed) {
  PictureDecision decision;
  const int64_t diff = pictureTicks - clockTicks;
  const int64_t diffUS = diff * 1000 / 90;
  const int64_t absUS = diffUS < 0 ? -diffUS : diffUS;
  decision.diffTicks = diff;
  decision.absMS = absUS / 1000;
  if (decision.absMS > kPictureTooFarMS) {
    decision.action = PictureDecision::DISCARD_TOO_FAR;
    decision.limitMS = kPictureTooFarMS;
    return decision;
  }
  const bool aheadOfTheSound = audioClock && diff > 0;
  const bool lastAndLate = !laterWaiting && !concealed && diff < 0;
  const int64_t limit = IncongruousLimitMS(frameRateNum, frameRateDen);
  if (limit > 0 && !aheadOfTheSound && !lastAndLate) {
    if (decision.absMS > limit) {
      decision.action = PictureDecision::DISCARD_INCONGRUOUS;
      decision.limitMS = limit;
      return decision;
    }
  }
  if (renderAtOnce || diff <= 0) {
    decision.action = PictureDecision::RENDER;
    return decision;
  }
  if (absUS > kPictureDueWindowUS) {
    // Rounded up, so that the clock read after the sleep has come that far.
    decision.sleepUS = ((diff - kPictureWakeAheadTicks) * 1000 + 89) / 90;
    decision.action = PictureDecision::SLEEP;
  } else {
    decision.sleepUS = absUS;
    decision.action = PictureDecision::RENDER_UNLESS_PENDING;
  }
  return decision;
}

int64_t IncongruousLimitMS(int32_t frameRateNum, int32_t frameRateDen) {
  if (frameRateNum <= 0 || frameRateDen <= 0) return 0;
  return 10 * (1000 * static_cast<int64_t>(frameRateDen) / frameRateNum);
}

bool StartsTheSoundsNextTimeline(int64_t pictureTicks, int64_t clockTicks, int32_t frameRateNum,
                                 int32_t frameRateDen) {
  const int64_t limit = IncongruousLimitMS(frameRateNum, frameRateDen);
  if (limit <= 0 || pictureTicks >= clockTicks) return false;
  // Unsigned, so that no pair of stamps overflows.
  return (static_cast<uint64_t>(clockTicks) - static_cast<uint64_t>(pictureTicks)) / 90 >
         static_cast<uint64_t>(limit);
}

bool IsTimelineBreak(int64_t previousTicks, int64_t ticks) {
  if (previousTicks == TimeStamp::kInValidValue) return false;
  // Unsigned, so that no pair of stamps overflows.
  if (ticks < previousTicks) {
    return static_cast<uint64_t>(previousTicks) - static_cast<uint64_t>(ticks) >
           static_cast<uint64_t>(kTimelineBreakMS * 90);
  }
  return static_cast<uint64_t>(ticks) - static_cast<uint64_t>(previousTicks) >
         static_cast<uint64_t>(kPictureTooFarMS * 90);
}

namespace {

// The furthest the decoded pictures run ahead of the clock: a live stream's latency and the
// decoded-picture list.
constexpr int64_t kPictureLeadMostTicks = 2 * 90000;

// Unsigned sums and distances, so that no pair of stamps overflows.
uint64_t Distance(int64_t a, int64_t b) {
  const uint64_t ua = static_cast<uint64_t>(a);
  const uint64_t ub = static_cast<uint64_t>(b);
  return a < b ? ub - ua : ua - ub;
}

int64_t Plus(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

}  // namespace

bool AfterContinuedStep(const ContinuedStep& step, int64_t pictureTicks) {
  const int64_t after = Plus(step.beforeTicks, step.stepTicks);
  return Distance(pictureTicks, after) < Distance(pictureTicks, step.beforeTicks);
}

bool SoundSteppedAlone(int64_t clockTicks, int64_t soundTicks, int64_t pictureLeadTicks, int64_t newestPictureTicks) {
  if (newestPictureTicks == TimeStamp::kInValidValue || clockTicks == TimeStamp::kInValidValue ||
      soundTicks == TimeStamp::kInValidValue) {
    return false;
  }
  // The pictures are decoded a moment ahead of the clock; a reading outside that is no lead
  // but pictures on another timeline (a looped stream joined late, its pictures a pass ahead).
  const bool lead = pictureLeadTicks != TimeStamp::kInValidValue && pictureLeadTicks >= -kPictureLeadMostTicks / 4 &&
                    pictureLeadTicks <= kPictureLeadMostTicks;
  const int64_t leadTicks = lead ? pictureLeadTicks : 0;
  return Distance(newestPictureTicks, Plus(clockTicks, leadTicks)) <
         Distance(newestPictureTicks, Plus(soundTicks, leadTicks));
}

bool PicturesSteppedAlone(const ContinuedStep& step, int64_t newestSoundTicks) {
  if (newestSoundTicks == TimeStamp::kInValidValue || step.beforeTicks == TimeStamp::kInValidValue) return false;
  return !AfterContinuedStep(step, newestSoundTicks) && newestSoundTicks > step.beforeTicks &&
         Distance(newestSoundTicks, step.beforeTicks) > static_cast<uint64_t>(kSoundGoesOnMS * 90);
}

bool PicturesTakeTheSoundsStep(int64_t clockTicks, int64_t soundOffsetTicks, int64_t pictureTicks) {
  if (soundOffsetTicks == 0) return false;
  return Distance(pictureTicks, Plus(clockTicks, soundOffsetTicks)) < Distance(pictureTicks, clockTicks);
}

int64_t ContinuedStepTicks(const ContinuedStep& step, int64_t pictureTicks, bool soundStepped, bool* past) {
  const bool after = AfterContinuedStep(step, pictureTicks);
  if (past != nullptr) *past = after && soundStepped;
  if (after == soundStepped) return pictureTicks;
  const uint64_t moved = after ? static_cast<uint64_t>(pictureTicks) - static_cast<uint64_t>(step.stepTicks)
                               : static_cast<uint64_t>(pictureTicks) + static_cast<uint64_t>(step.stepTicks);
  return static_cast<int64_t>(moved);
}

namespace {

// Three frames: the late limit is ten.
int64_t PicturesComingUS(const PictureClockReading& reading) {
  return std::max(kPicturesComingLeastUS, reading.lateLimitMS * 1000 * 3 / 10);
}

}  // namespace

bool PicturesComing(const PictureClockReading& reading) {
  return reading.sinceCompressedPictureUS >= 0 && reading.sinceCompressedPictureUS < PicturesComingUS(reading);
}

int64_t LastPicturesSpacingUS(int64_t sinceShownUS, int64_t frameUS) {
  if (sinceShownUS < 0) return 0;
  return std::max<int64_t>(frameUS - sinceShownUS, 0);
}

namespace {

// The sound has been away (the stream paused), this picture comes later than it may be shown
// late, and the sound is to be heard again: decoded already, or coming after the pictures.
bool LateForSoundComingAgain(const PictureClockReading& reading) {
  const int64_t late = -reading.diffTicks;
  return reading.anchored && reading.audioClock && reading.soundAwayUS > kSoundAwayUS && reading.lateLimitMS > 0 &&
         late / 90 > reading.lateLimitMS &&
         (reading.soundOnItsWay || (reading.soundExpected && PicturesComing(reading)));
}

}  // namespace

PictureClockAction DecidePictureClock(const PictureClockReading& reading) {
  if (reading.heldUS > kPictureClockHoldUS) {
    return PICTURE_CLOCK_PACE;
  }
  if (!reading.anchored) {
    // Anchoring on the picture now would only have the sound take the clock back again a
    // moment later, leaving the pictures shown meanwhile ahead of what is heard.
    if (reading.audioClock || reading.soundOnItsWay) return PICTURE_CLOCK_HOLD;
    return reading.soundExpected && reading.heldUS <= kSoundAnchorWaitUS ? PICTURE_CLOCK_HOLD
                                                                        : PICTURE_CLOCK_PACE;
  }
  const int64_t absDiff = reading.diffTicks < 0 ? -reading.diffTicks : reading.diffTicks;
  if (LateForSoundComingAgain(reading)) {
    if (reading.heldUS <= kSoundAnchorWaitUS) return PICTURE_CLOCK_HOLD;
    // Paced on the clock that ran on, the pictures coming would be dropped as late, all but
    // the newest.
    if (PicturesComing(reading)) return PICTURE_CLOCK_RESTART;
  }
  if (reading.pictureTimeline == reading.soundTimeline || absDiff / 90 <= kTimelineBreakMS) {
    return PICTURE_CLOCK_PACE;
  }
  if (!reading.audioClock) {
    return reading.pictureTimeline > reading.soundTimeline ? PICTURE_CLOCK_RESTART
                                                           : PICTURE_CLOCK_PACE;
  }
  // The pictures went on to a new timeline first: the sound still plays the old one and
  // starts the clock again when it gets there. Or the other way round.
  if (reading.pictureTimeline > reading.soundTimeline) return PICTURE_CLOCK_HOLD;
  if (reading.pictureTimeline + 1 == reading.soundTimeline &&
      reading.pastSoundLeftTicks != TimeStamp::kInValidValue) {
    const int64_t past = reading.pastSoundLeftTicks;
    if ((past < 0 ? -past : past) / 90 <= kTimelineBreakMS) return PICTURE_CLOCK_SHOW_LAST;
  }
  return PICTURE_CLOCK_DISCARD;
}

int64_t PictureClockHoldLeftUS(const PictureClockReading& reading) {
  int64_t leftUS = kPictureClockHoldUS - reading.heldUS + 1;
  if (LateForSoundComingAgain(reading)) {
    leftUS = std::min(leftUS, kSoundAnchorWaitUS - reading.heldUS + 1);
    if (!reading.soundOnItsWay) {
      leftUS = std::min(leftUS, PicturesComingUS(reading) - reading.sinceCompressedPictureUS);
    }
  }
  if (!reading.anchored) {
    if (!reading.audioClock && !reading.soundOnItsWay) {
      leftUS = std::min(leftUS, kSoundAnchorWaitUS - reading.heldUS + 1);
    }
  } else {
    // DecidePictureClock paces a picture once its distance in whole milliseconds is
    // kTimelineBreakMS or less.
    const int64_t nearTicks = kTimelineBreakMS * 90 + 89;
    if (reading.diffTicks > nearTicks) {
      leftUS = std::min(leftUS, ((reading.diffTicks - nearTicks) * 1000 + 89) / 90);
    }
  }
  return std::max<int64_t>(leftUS, 0);
}

int64_t NewTimelineAnchorTicks(int64_t firstTicks, int64_t durationTicks, int64_t shownForTicks) {
  const int64_t duration = std::max<int64_t>(durationTicks, 0);
  return firstTicks - duration + std::min(std::max<int64_t>(shownForTicks, 0), duration);
}

int64_t LiveClockShiftTicks(uint32_t latencyTargetMS, int64_t queuedPictures,
                            int64_t pictureDurationMS) {
  if (latencyTargetMS == 0) {
    return queuedPictures * 90 + 180;
  }
  if (pictureDurationMS <= 0) {
    return 0;
  }
  const int64_t backlog =
      (queuedPictures * pictureDurationMS - static_cast<int64_t>(latencyTargetMS)) /
      pictureDurationMS;
  return backlog * 180;
}

int64_t LatencyTargetMS(uint32_t latencyTargetMS, int64_t skewTicks) {
  if (skewTicks <= 89) {
    return latencyTargetMS;
  }
  return static_cast<int64_t>(latencyTargetMS) + skewTicks / 90;
}

float UpdateAverageLatency(float averageMS, int64_t currentMS) {
  return 0.025f * static_cast<float>(currentMS) + 0.975f * averageMS;
}

LatencyAdjustment ComputeLatencyAdjustment(int32_t samplerate, int64_t targetMS,
                                           float averageMS) {
  LatencyAdjustment result;
  result.targetMS = targetMS;
  // A stream without a known rate (or a target of 0, which the latency setter never leaves)
  // gets no adjustment rather than a division by zero.
  if (samplerate <= 0 || targetMS <= 0) {
    return result;
  }
  const float gain = (samplerate >= 32000 && samplerate < 48000) ? 1500.0f : 1000.0f;
  const float target = static_cast<float>(targetMS);
  result.rateAdjustHz = static_cast<int64_t>(gain / target * (averageMS - target));
  // The output rate moves by a quarter at most either way. Unbounded, a short target turns a small
  // excess into a rate outside what the mixer applies (below 1, or past 19999), which leaves
  // the backlog where it is for good, or into one so low that the buffer cannot be converted
  // and its sound is lost.
  const int64_t adjust = (static_cast<int64_t>(samplerate) - result.rateAdjustHz) * 10000 / samplerate;
  result.rateAdjustPctx100 =
      static_cast<int32_t>(std::clamp<int64_t>(adjust, kLowestRateAdjustPctx100, kHighestRateAdjustPctx100));
  return result;
}

LatencyAdjustment SteerLatency(LatencyHold& hold, int32_t samplerate, int64_t targetMS, int64_t floorMS,
                               int64_t currentMS, int64_t durationMS) {
  if (!hold.started) {
    hold.started = true;
    hold.averageMS = static_cast<float>(currentMS);
  } else {
    hold.averageMS = UpdateAverageLatency(hold.averageMS, currentMS);
  }
  const int64_t floor = std::min(floorMS, targetMS);
  if (hold.settledMS < 0) {
    hold.playedMS += std::max<int64_t>(durationMS, 0);
    if (hold.playedMS >= kLatencySettleMS) {
      hold.settledMS = std::max(static_cast<int64_t>(hold.averageMS + 0.5f), floor);
    } else if (hold.averageMS < static_cast<float>(floor)) {
      // Raised at the proportional rule's pace, a backlog short of the prebuffer was still
      // short when the window ended and went on rising for the next ten seconds, every
      // picture's delay with it. It is made up within the window instead: a tenth of a percent
      // slower for each millisecond short, the pitch moving by a few percent at most.
      LatencyAdjustment raise;
      raise.targetMS = floor;
      if (samplerate > 0) {
        const int64_t shortMS = static_cast<int64_t>(static_cast<float>(floor) - hold.averageMS + 0.5f);
        raise.rateAdjustPctx100 =
            static_cast<int32_t>(std::min<int64_t>(10000 + shortMS * 10, kHighestRaiseRateAdjustPctx100));
        raise.rateAdjustHz = -static_cast<int64_t>(samplerate) * (raise.rateAdjustPctx100 - 10000) / 10000;
      }
      return raise;
    } else {
      LatencyAdjustment nominal;
      nominal.targetMS = targetMS;
      nominal.rateAdjustPctx100 = samplerate > 0 ? 10000 : 0;
      return nominal;
    }
  }
  return ComputeLatencyAdjustment(samplerate, std::max(std::min(hold.settledMS, targetMS), floor), hold.averageMS);
}

}  // namespace player
}  // namespace zvmaf
