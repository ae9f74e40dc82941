// zvmaf::player::Clock: the play position of one player in 90 kHz ticks. It is anchored to
// the time stamps of what is being presented: the audio service feeds it the time of the
// sound being heard, the video service the time of the pictures shown. Audio wins as soon as
// it feeds the clock; video takes over when the clock has no anchor or audio has been silent
// for more than 5 s. Between updates the clock runs on a steady timer; each update moves it
// a fifth of the way to its stamp, the clock never steps back behind its anchor, and a
// persistent jump (a smoothed offset of more than 166 ms) resets it. It also averages the distance between the last video and the
// last audio time stamp (the A/V skew) for the audio latency manager.
//
// The timer runs on the zvmaf::Clock the player clock is given, so tests drive it by hand.
//
// A thread that sleeps until the clock reaches a time (the video service towards a picture's
// time) learns of every move of the reading against that timer through a move listener: a
// reset, a new anchor, a change of source, or updates whose steps since it marked its wait
// add up to 5 ms. Smaller steps are not told: a sound played some percent fast or slow (the
// latency manager steering its backlog) steps the clock by a few milliseconds in a picture's
// time, and telling them would wake the pictures' wait once more for every picture; untold,
// they leave a picture a few milliseconds late at most.
#pragma once

#include <cstdint>
#include <mutex>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace player {

class Clock : private NonCopyable {
 public:
  static constexpr int32_t SOURCE_NONE = 0;
  static constexpr int32_t SOURCE_AUDIO = 1;
  static constexpr int32_t SOURCE_VIDEO = 2;
  static constexpr int64_t kInvalidTicks = TimeStamp::kInValidValue;
  // Smoothed offsets above this many whole milliseconds are refused as discontinuities.
  static constexpr uint64_t kMaxOffsetMS = 166;
  // The sixth refusal since the last reset resets the clock.
  static constexpr int32_t kMaxRefusals = 5;
  static constexpr int64_t kAudioSilenceUS = 5000000;
  // The steps of the updates are told as a move once they add up to this much either way
  // since the listener's last mark.
  static constexpr int64_t kMoveTicks = 450;

  explicit Clock(const SharedPointer<Logger>& logger,
                 const SharedPointer<::zvmaf::Clock>& timeSource = nullptr);
  ~Clock() = default;

  void Reset();
  void UpdateVideoTimeStamp(const TimeStamp& timeStamp);
  // The caller has made sure the stamp is valid.
  void UpdateAudioTimeStamp(const TimeStamp& timeStamp);
  // The reading for one evaluation of a picture: also switches to video after 5 s without
  // an audio anchor and feeds the skew average.
  int64_t NowForVideo();
  bool IsAnchored();
  // How long the clock has run on its timer since it was last moved (an anchor or an update).
  int64_t SinceMovedUS();
  // The reading alone, without the side effects of NowForVideo.
  int64_t ReadTicks();
  // The sound's time stamps went back to a new timeline (a file starting again): the clock
  // starts again from the caller's valid stamp at once, instead of refusing it until its
  // discontinuity rule resets it, and counts the timeline.
  void StartSoundTimeline(const TimeStamp& timeStamp);
  // The sound comes again after a gap the track ran dry for (its stream paused and went on):
  // the clock is anchored on it at once, as at its first stamp, rather than refusing the
  // stamps that lie the gap behind it until the discontinuity rule gives way.
  void AnchorAudioAgain(const TimeStamp& timeStamp);
  // The sound's stamps stepped while the pictures' went on (its encoder started again on a
  // clock of its own): from now on the sound moves the clock at its stamps less `offsetTicks`,
  // so that the clock stays on the pictures' timeline. A reset by the engine, or the sound
  // starting a new timeline, ends it.
  void SetSoundOffset(int64_t offsetTicks);
  int64_t GetSoundOffset();
  // The pictures have taken the step the sound took alone: the clock goes over to the sound's
  // own stamps, a new timeline of the sound (GetSoundTimeline). Nothing when it had no offset.
  void JoinSoundTimeline();
  // How many new timelines the sound has started; and, when `leftTicks` is given, the reading
  // at which the sound left the timeline before its newest (kInvalidTicks: none, or the clock
  // had no anchor then).
  uint64_t GetSoundTimeline(int64_t* leftTicks = nullptr);
  int64_t GetSkewTicks();
  int32_t GetSource();

  // Broadcasts `cond` (nullptr: nobody) at every move of the reading, after the clock's own
  // lock is given up: whoever holds `cond` may read the clock. Setting another waits for a
  // broadcast under way.
  void SetMoveListener(ConditionalVariable* cond);
  // The moves so far. The listener marks its wait before it reads the clock for its deadline
  // (MarkMoves, which also starts the sum of the untold steps again) and ends the wait once
  // the count differs.
  uint64_t GetMoveCount();
  uint64_t MarkMoves();

  // For the operations above, and for tests: the caller holds mutex_.
  void ApplyTicks90khz(int64_t ticks);
  Mutex& GetMutex() { return mutex_; }
  int64_t GetBaseTicks();
  int32_t GetDiscontinuityCount();

 private:
  void ResetActual();
  int64_t ReadActual();
  // Adds a step of the reading (caller holds mutex_); `always` counts it as a move whatever its size.
  void NoteStep(int64_t stepTicks, bool always);
  // Broadcasts the move listener when the count is no longer `before` (mutex_ not held).
  void TellMoved(uint64_t before);

  SharedPointer<Logger> logger_;
  Mutex mutex_;
  int64_t base_ = kInvalidTicks;
  Timer timer_;
  int64_t filteredOffset_ = kInvalidTicks;
  int32_t source_ = SOURCE_NONE;
  int32_t discontinuityCount_ = 0;
  uint64_t soundTimeline_ = 0;
  int64_t soundOffsetTicks_ = 0;
  int64_t soundLeftTicks_ = kInvalidTicks;
  int64_t lastAudioTicks_ = 0;
  int64_t lastVideoTicks_ = 0;
  MovingAverage avScew_;
  // Steps since the last move told or the last mark, and the moves; under mutex_.
  int64_t untoldTicks_ = 0;
  uint64_t moves_ = 0;
  // Held across a broadcast, so that a listener is never broadcast once it is replaced.
  std::mutex listenerMutex_;
  ConditionalVariable* moveListener_ = nullptr;
};

}  // namespace player
}  // namespace zvmaf
