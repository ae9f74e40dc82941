/*
 * Keeps the reading as base_ plus the ticks timer_ has run since base_ was set, so an accepted
 * update rewrites both together under mutex_. Stamps enter through the audio and video updates,
 * which settle the source and hand the ticks to ApplyTicks90khz to anchor, steer, refuse or reset.
 * Operations that move the reading remember moves_, change the state under mutex_ and call
 * TellMoved once that lock is given up. The private helpers ResetActual, ReadActual and NoteStep
 * count on the caller holding mutex_.
 */
#include "zvmaf/player/zvmaf_player_clock.h"

#include <cstdlib>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/player/zvmaf_player_messages.h"

namespace zvmaf {
namespace player {

namespace {

// One second is 90,000 ticks, so 1,000,000 us / 90,000 gives 11.11 us for a tick.
constexpr double kMicroSecondsPerTick = 11.111111111111;

}  // namespace

Clock::Clock(const SharedPointer<Logger>& logger, const SharedPointer<::zvmaf::Clock>& timeSource)
    : logger_(logger), timer_(::zvmaf::Clock::OrSteady(timeSource)) {
  mutex_.ConstructorInit();
  const bool initialized = avScew_.Init(100);
  ZVMAF_ASSERT_TEXT(initialized, "avScew_.Init(100)");
  timer_.Start();
}

// Without an anchor the reading counts up from 0 rather than failing; IsAnchored tells the two
// cases apart. With base_ 90000 and 500,000 us on the timer it gives 90000 + 45000 = 135000, give
// or take a tick of rounding.
int64_t Clock::ReadActual() {
  const int64_t base = base_ == kInvalidTicks ? 0 : base_;
  return base + static_cast<int64_t>(static_cast<double>(timer_.GetElapsedTimeUS()) /
                                     kMicroSecondsPerTick);
}

// Leaves source_, soundOffsetTicks_ and the timeline count alone: callers that want those changed
// do it themselves. Since base_ is now invalid, the next stamp applied becomes the anchor.
void Clock::ResetActual() {
  base_ = kInvalidTicks;
  filteredOffset_ = kInvalidTicks;
  discontinuityCount_ = 0;
  lastAudioTicks_ = 0;
  lastVideoTicks_ = 0;
  avScew_.Reset();
  timer_.Reset();
  NoteStep(0, true);
}

// Steps are summed with their sign, so small ones in opposite directions cancel out. Steps of 200,
// 200 and 100 reach 500, which passes 450: one move is counted and the sum starts again at 0.
void Clock::NoteStep(int64_t stepTicks, bool always) {
  untoldTicks_ += stepTicks;
  if (always || untoldTicks_ >= kMoveTicks || untoldTicks_ <= -kMoveTicks) {
    untoldTicks_ = 0;
    ++moves_;
  }
}

// The listener's lock is taken only after mutex_ is released, because a listener may hold its
// condition while it reads the clock; nesting the two the other way round here could deadlock.
void Clock::TellMoved(uint64_t before) {
  {
    Mutex::LockGuard guard(mutex_);
    if (moves_ == before) return;
  }
  std::lock_guard<std::mutex> listenerGuard(listenerMutex_);
  if (moveListener_ == nullptr) return;
  ConditionalVariable::ScopedLockK guard(*moveListener_);
  moveListener_->Broadcast();
}

void Clock::SetMoveListener(ConditionalVariable* cond) {
  std::lock_guard<std::mutex> listenerGuard(listenerMutex_);
  moveListener_ = cond;
}

uint64_t Clock::GetMoveCount() {
  Mutex::LockGuard guard(mutex_);
  return moves_;
}

uint64_t Clock::MarkMoves() {
  Mutex::LockGuard guard(mutex_);
  untoldTicks_ = 0;
  return moves_;
}

void Clock::Reset() {
  uint64_t before = 0;
  {
    Mutex::LockGuard guard(mutex_);
    before = moves_;
    ResetActual();
    soundOffsetTicks_ = 0;
  }
  TellMoved(before);
}

void Clock::SetSoundOffset(int64_t offsetTicks) {
  Mutex::LockGuard guard(mutex_);
  soundOffsetTicks_ = offsetTicks;
}

int64_t Clock::GetSoundOffset() {
  Mutex::LockGuard guard(mutex_);
  return soundOffsetTicks_;
}

void Clock::JoinSoundTimeline() {
  uint64_t before = 0;
  {
    Mutex::LockGuard guard(mutex_);
    before = moves_;
    if (soundOffsetTicks_ == 0) return;
    if (base_ != kInvalidTicks) {
      // The old reading is saved before base_ changes. With a reading of 900000 and an offset of
      // 90000 the clock goes on from 990000, where the sound's stamps now lie without the offset.
      soundLeftTicks_ = ReadActual();
      base_ = soundLeftTicks_ + soundOffsetTicks_;
      filteredOffset_ = kInvalidTicks;
      timer_.Reset();
    } else {
      soundLeftTicks_ = kInvalidTicks;
    }
    // The last audio stamp was stored less the offset, so it moves along; otherwise the skew would
    // jump by the whole offset until the next sound.
    lastAudioTicks_ += soundOffsetTicks_;
    soundOffsetTicks_ = 0;
    ++soundTimeline_;
    NoteStep(0, true);
  }
  TellMoved(before);
}

void Clock::ApplyTicks90khz(int64_t ticks) {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  if (base_ == kInvalidTicks) {
    filteredOffset_ = kInvalidTicks;
    base_ = ticks;
    timer_.Reset();
    NoteStep(0, true);
    return;
  }
  const int64_t now = ReadActual();
  const int64_t delta = ticks - now;
  // The second update after a reset lands on its stamp; from then on each update moves the
  // clock a fifth of the way. The filtered offset is a moving measure of how far the stamps
  // lie from the running clock, for the discontinuity rule only: the part of it that earlier
  // updates have already made up is in the clock, and applying it again would have the clock
  // overshoot and swing about its stamps instead of settling on them.
  int64_t step = static_cast<int64_t>(static_cast<double>(delta) * 0.2);
  // With no filtered offset yet, the smoothed value below equals delta, so this stamp is still
  // refused if it lies too far away.
  if (filteredOffset_ == kInvalidTicks) {
    filteredOffset_ = delta;
    step = delta;
  }
  const int64_t smoothed = static_cast<int64_t>(static_cast<double>(delta) * 0.2 +
                                                static_cast<double>(filteredOffset_) * 0.8);
  // Negating as unsigned keeps the most negative value from overflowing.
  const uint64_t magnitude = smoothed < 0 ? 0 - static_cast<uint64_t>(smoothed)
                                          : static_cast<uint64_t>(smoothed);
  // Whole milliseconds are compared: 15029 ticks give 166 and pass, 15030 give 167 and are
  // refused. A refusal leaves the anchor, timer and filtered offset untouched, and accepted
  // updates do not clear the count.
  if (magnitude / 90 > kMaxOffsetMS) {
    ++discontinuityCount_;
    if (discontinuityCount_ <= kMaxRefusals) {
      return;
    }
    ZVMAF_LOG_DEBUG(logger_, "Discontinuous Clock Detected(%lldMS delta), Reset Clock.\n",
                    static_cast<long long>(smoothed / 90));
    // The stamp that brings on the reset is not applied itself; the next one anchors the clock.
    ResetActual();
    return;
  }
  const int64_t newBase = now + step;
  // From base 9000 and reading 9900, a step of -2000 would give 7900, behind the anchor, so the
  // update is dropped and the clock runs on.
  if (newBase < base_) {
    return;
  }
  filteredOffset_ = smoothed;
  base_ = newBase;
  timer_.Reset();
  NoteStep(newBase - now, false);
}

void Clock::UpdateVideoTimeStamp(const TimeStamp& timeStamp) {
  if (!timeStamp.IsValid()) {
    return;
  }
  uint64_t before = 0;
  {
    Mutex::LockGuard guard(mutex_);
    before = moves_;
    const int64_t ticks = timeStamp.Get90KHz();
    if (base_ == kInvalidTicks) {
      ZVMAF_LOG_DEBUG(logger_, "Switching to Video Clock\n");
      ResetActual();
      source_ = SOURCE_VIDEO;
      ApplyTicks90khz(ticks);
    } else if (source_ == SOURCE_VIDEO) {
      ApplyTicks90khz(ticks);
    }
    // Recorded even while audio drives the clock, since the skew needs it, and after ResetActual,
    // which zeroes it.
    lastVideoTicks_ = ticks;
  }
  TellMoved(before);
}

void Clock::UpdateAudioTimeStamp(const TimeStamp& timeStamp) {
  uint64_t before = 0;
  {
    Mutex::LockGuard guard(mutex_);
    before = moves_;
    // The offset is taken off before anything else, so anchor, steering and skew all work on the
    // pictures' timeline.
    const int64_t ticks = timeStamp.Get90KHz() - soundOffsetTicks_;
    if (source_ != SOURCE_AUDIO) {
      ZVMAF_LOG_DEBUG(logger_, "Switching to Audio Clock\n");
      ResetActual();
      source_ = SOURCE_AUDIO;
    }
    ApplyTicks90khz(ticks);
    lastAudioTicks_ = ticks;
  }
  TellMoved(before);
}

int64_t Clock::NowForVideo() {
  Mutex::LockGuard guard(mutex_);
  // The timer restarts at each accepted update, so this is the time since the last one. Switching
  // source leaves base_ and the timer as they are, and the reading does not jump.
  const int64_t elapsedUS = timer_.GetElapsedTimeUS();
  if (elapsedUS > kAudioSilenceUS && source_ == SOURCE_AUDIO) {
    ZVMAF_LOG_DEBUG(logger_, "Switching to Video Clock\n");
    source_ = SOURCE_VIDEO;
  }
  avScew_.AddSample(lastVideoTicks_ - lastAudioTicks_);
  const int64_t base = base_ == kInvalidTicks ? 0 : base_;
  return base + static_cast<int64_t>(static_cast<double>(elapsedUS) / kMicroSecondsPerTick);
}

int64_t Clock::SinceMovedUS() {
  Mutex::LockGuard guard(mutex_);
  return timer_.GetElapsedTimeUS();
}

bool Clock::IsAnchored() {
  Mutex::LockGuard guard(mutex_);
  return base_ != kInvalidTicks;
}

int64_t Clock::ReadTicks() {
  Mutex::LockGuard guard(mutex_);
  return ReadActual();
}

void Clock::AnchorAudioAgain(const TimeStamp& timeStamp) {
  {
    Mutex::LockGuard guard(mutex_);
    // With another source, UpdateAudioTimeStamp resets the clock itself as it switches to audio.
    // The sound offset survives, so the new anchor is again the stamp less the offset.
    if (source_ == SOURCE_AUDIO) {
      ResetActual();
    }
  }
  UpdateAudioTimeStamp(timeStamp);
}

void Clock::StartSoundTimeline(const TimeStamp& timeStamp) {
  {
    Mutex::LockGuard guard(mutex_);
    // Must be read before ResetActual, which drops the anchor. The offset is cleared too, so that
    // the stamp below anchors the clock at its own value.
    soundLeftTicks_ = base_ == kInvalidTicks ? kInvalidTicks : ReadActual();
    ResetActual();
    soundOffsetTicks_ = 0;
    ++soundTimeline_;
  }
  UpdateAudioTimeStamp(timeStamp);
}

uint64_t Clock::GetSoundTimeline(int64_t* leftTicks) {
  Mutex::LockGuard guard(mutex_);
  if (leftTicks != nullptr) *leftTicks = soundLeftTicks_;
  return soundTimeline_;
}

int64_t Clock::GetSkewTicks() {
  Mutex::LockGuard guard(mutex_);
  return avScew_.GetAverageRounded();
}

int32_t Clock::GetSource() {
  Mutex::LockGuard guard(mutex_);
  return source_;
}

int64_t Clock::GetBaseTicks() {
  Mutex::LockGuard guard(mutex_);
  return base_;
}

int32_t Clock::GetDiscontinuityCount() {
  Mutex::LockGuard guard(mutex_);
  return discontinuityCount_;
}

}  // namespace player
}  // namespace zvmaf
