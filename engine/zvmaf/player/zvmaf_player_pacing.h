// The rules by which the player's video service and audio service keep time, as plain
// functions of their readings: when a picture is shown, dropped or waited for; how a live
// picture's backlog shifts the time it gives the clock; and how the audio latency manager
// turns the decoded-audio backlog into a playback-rate adjustment for the mixer.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace player {

// Pictures further than this from the clock are discarded (unless they start a new
// timeline, see IsTimelineBreak).
constexpr int64_t kPictureTooFarMS = 5000;
// Within this much of its time a picture is due (unless the host still holds the last one).
constexpr int64_t kPictureDueWindowUS = 1999;
// An early picture sleeps until it is this many 90 kHz ticks (a millisecond) from its time,
// the middle of its due window, so that it is shown within that window however the rounding
// falls. The clock's steps it is not told of (less than 5 ms since it began to wait,
// Clock::kMoveTicks) leave it at most 4 ms late, or have it sleep once more.
constexpr int64_t kPictureWakeAheadTicks = 90;

struct PictureDecision {
  enum Action {
    RENDER,
    DISCARD_TOO_FAR,
    DISCARD_INCONGRUOUS,
    // Early: sleep sleepUS, until kPictureWakeAheadTicks before its time, then look again.
    SLEEP,
    // Early by at most kPictureDueWindowUS: render unless a picture is still pending, in
    // which case sleep sleepUS.
    RENDER_UNLESS_PENDING,
  };
  Action action = RENDER;
  int64_t diffTicks = 0;  // picture time − clock, 90 kHz
  int64_t absMS = 0;
  int64_t limitMS = 0;  // the discard limit that applied
  int64_t sleepUS = 0;
};

// frameRateNum/Den describe the picture's frame rate (ignored unless both are > 0);
// renderAtOnce is true for a live stream without latency on a clock that does not follow
// audio. audioClock tells that the clock follows the sound: picture times never move such a
// clock, so a picture more than ten frames ahead of it (but not too far) waits for the sound
// instead of being discarded; discarding would only take the video further ahead of a clock
// that cannot follow it. laterWaiting tells that a later picture is already decoded: a
// picture more than ten frames behind is discarded only then, so that the video catches up on
// the one after it. The newest picture there is is shown late instead (the last pictures of a
// live sender that stopped in the middle of a frame, which come only once the silence ended
// the frame): dropped, it would leave an older one on the screen. concealed tells that the
// decoder made part of the picture up: such a picture is not shown late, since the picture a
// silence ends in the middle of its data is one of those (its sender stopped as it sent it),
// and the older one it would replace is whole.
PictureDecision EvaluatePicture(int64_t pictureTicks, int64_t clockTicks, int32_t frameRateNum,
                                int32_t frameRateDen, bool renderAtOnce, bool audioClock = false,
                                bool laterWaiting = true, bool concealed = false);

// Ten frame durations in whole milliseconds, the furthest a picture of that rate is paced from
// the clock before it counts as incongruous; 0 when the rate is not known (both parts > 0).
int64_t IncongruousLimitMS(int32_t frameRateNum, int32_t frameRateDen);

// A time stamp that goes back from the one before it by more than this starts a new timeline
// (a file starting again, a time stamp wrap, a live sender replaced); so does one that goes
// forward by more than kPictureTooFarMS, which no loss of the stream explains (a sender
// replaced by one whose clock runs elsewhere). A smaller step forward is a gap, and the
// stamps go on on their timeline. A picture within kTimelineBreakMS of the clock is on its
// timeline.
constexpr int64_t kTimelineBreakMS = 166;

// Whether a time stamp leaves the timeline of the one before it (TimeStamp::kInValidValue:
// there was none).
bool IsTimelineBreak(int64_t previousTicks, int64_t ticks);

// Whether the first picture since a start or a flush, which has no picture before it to be
// compared with, starts the timeline after the one the sound is heard on: it lies behind a
// clock that follows the sound by more than the pacing would show it late
// (IncongruousLimitMS; never for a rate not known). The sound is heard the length of its
// backlog after it came, and a player that joins a looped stream late in a pass takes its
// pictures from the next key frame, the first of the next pass, while it still hears the
// pass before. Counted on the sound's timeline, each pass's pictures would be taken for the
// old timeline's once the sound starts the pass, and dropped.
bool StartsTheSoundsNextTimeline(int64_t pictureTicks, int64_t clockTicks, int32_t frameRateNum,
                                 int32_t frameRateDen);

// A step of the pictures' stamps across which their stream went on unbroken (one encoder whose
// clock was set back or ahead: the decoder decoded on across it). The sound steps with the
// pictures, but at a frame of its own, up to a packet of frames before or after them; until
// both are past it, a picture is paced on the timeline the sound is heard on, its time moved by
// the step, and keeps its place among the pictures before it instead of waiting for the sound or
// being dropped as left on the old timeline.
struct ContinuedStep {
  // The last picture's time before the step, and how far the stamps after it lie from where
  // they would have (90 kHz).
  int64_t beforeTicks = TimeStamp::kInValidValue;
  int64_t stepTicks = 0;
};

// Whether a picture's time lies after the step: nearer where the step puts the pictures after
// it than where it found them.
bool AfterContinuedStep(const ContinuedStep& step, int64_t pictureTicks);

// The time a picture is paced at while the step lies between it and the sound
// (`soundStepped`: the sound is heard after the step); `past` is set once both the picture and
// the sound are after it, and the step no longer counts.
int64_t ContinuedStepTicks(const ContinuedStep& step, int64_t pictureTicks, bool soundStepped, bool* past);

// A step of one stream's stamps alone (its encoder started again on a clock of its own while
// the other streams and the PCR go on) is that stream's break: the other keeps its timeline,
// and the one that stepped is paced on it, moved back by its step.
//
// Whether a break of the sound's stamps left the pictures where they were: the newest decoded
// picture lies nearer where the pictures would be had they stayed (the clock's reading plus the
// lead the decoded pictures kept on it) than where the sound's step would have taken them.
// False while no picture is known.
bool SoundSteppedAlone(int64_t clockTicks, int64_t soundTicks, int64_t pictureLeadTicks, int64_t newestPictureTicks);

// The decoded sound this far past where the pictures left their timeline, and still on it,
// has gone on without them. The sound is decoded some hundred milliseconds ahead of the clock
// (its backlog), so a step both streams take at one time finds the sound past it already.
constexpr int64_t kSoundGoesOnMS = 100;

// Whether a break of the pictures' stamps (`step`: the last picture's time before it and how
// far the pictures stepped) left the sound where it was: the newest decoded sound lies on the
// old timeline and more than kSoundGoesOnMS past where the pictures left it.
bool PicturesSteppedAlone(const ContinuedStep& step, int64_t newestSoundTicks);

// Whether pictures that broke to `pictureTicks` took the step the sound took alone before
// (Clock::SetSoundOffset): they lie nearer the clock's reading plus that offset than the
// reading.
bool PicturesTakeTheSoundsStep(int64_t clockTicks, int64_t soundOffsetTicks, int64_t pictureTicks);

// The longest pictures are kept back or dropped for the clock to come to their timeline, so
// that a timeline only one of the two streams starts is not waited for without end.
constexpr int64_t kPictureClockHoldUS = 5000000;
// The longest a picture waits, with the clock not anchored, for a program's sound to anchor
// it. The sound comes later than the pictures (its decoder makes its filter graph with its
// first frame, and the audio service fills a prebuffer first); a picture shown before it
// anchors the clock, which the sound then takes back, behind what is on the screen. A sound
// that does not play at all costs this once.
constexpr int64_t kSoundAnchorWaitUS = 500000;

// What a picture's time tells the video service before it is paced. The pictures and the
// sound each count the times their own time stamps went back to a new timeline (a file
// starting again); the clock keeps the sound's count.
struct PictureClockReading {
  bool anchored = false;       // the clock has an anchor
  bool audioClock = false;     // the clock follows the sound
  bool soundOnItsWay = false;  // decoded sound is waiting to be played
  bool soundExpected = false;  // the program has sound, and it is played
  uint64_t pictureTimeline = 0;
  uint64_t soundTimeline = 0;
  int64_t diffTicks = 0;       // picture time − clock
  int64_t heldUS = 0;          // how long pictures have been kept back or dropped so far
  // The picture's time less the clock's reading where the sound left the timeline before its
  // newest (TimeStamp::kInValidValue when not known).
  int64_t pastSoundLeftTicks = TimeStamp::kInValidValue;
  // How long the sound has not moved the clock (0: not known), and how late a picture may be
  // paced before it counts as incongruous (IncongruousLimitMS; 0: not known).
  int64_t soundAwayUS = 0;
  int64_t lateLimitMS = 0;
  // How long ago the video decoder was last handed a compressed picture (-1: not known).
  int64_t sinceCompressedPictureUS = -1;
};

// The sound has not been heard for this long: its stream paused. A picture that then comes
// late by more than it may be shown late waits (kSoundAnchorWaitUS at most) for the sound to
// anchor the clock where the stream now is, while decoded sound waits to be heard or, in a
// program with sound, while the pictures come again: a multiplexer sends the sound of a moment
// some hundred milliseconds after its pictures (it packs several frames into one packet), so
// the pictures of a stream that goes on after a pause come first. Shown at once, they would
// come in a burst and then stand still while the clock stepped back to them. A sender that
// stopped sends nothing more: its last pictures are not held.
constexpr int64_t kSoundAwayUS = 200000;
// The pictures come while the last compressed one came within three frames, and never less
// than this.
constexpr int64_t kPicturesComingLeastUS = 100000;

// Whether the pictures' input still brings pictures (PictureClockReading::lateLimitMS is ten
// frames; sinceCompressedPictureUS not known: no).
bool PicturesComing(const PictureClockReading& reading);

// The late pictures of a live input that no longer brings any (a stopped sender's last, which
// the decoder gives out together once the input has gone quiet) are each shown, a frame after
// the picture before: the video catches up on the pictures after a late one, dropping it, only
// while more come. How long such a picture waits (0: it is shown now), `sinceShownUS` after the
// picture before was handed over (< 0: none was), at `frameUS` a frame.
int64_t LastPicturesSpacingUS(int64_t sinceShownUS, int64_t frameUS);

enum PictureClockAction {
  // Go on with the pacing rules (the pictures' timeline count may take the sound's).
  PICTURE_CLOCK_PACE,
  // Keep the picture and look again shortly: the sound is about to anchor the clock (again,
  // after a pause of the stream), or has not yet reached the timeline this picture starts.
  PICTURE_CLOCK_HOLD,
  // The sound has gone on to a new timeline and this picture is left of the old one.
  PICTURE_CLOCK_DISCARD,
  // The same, but the picture was due within kTimelineBreakMS of where the sound left the
  // old timeline: it goes on the screen at once. The pictures of a pass of a looped file run
  // on a little past its sound (the last sound frame ends before the last picture), and the
  // sound of the next pass comes right after its own; dropped, the pass's last picture would
  // be missing from every pass.
  PICTURE_CLOCK_SHOW_LAST,
  // The clock follows the pictures and this one starts a new timeline: the clock starts
  // again from it. Or the pictures came again after a pause and their sound did not come
  // within kSoundAnchorWaitUS: they start the clock from where they are, until the sound
  // anchors it again.
  PICTURE_CLOCK_RESTART,
};

PictureClockAction DecidePictureClock(const PictureClockReading& reading);

// How long the time alone leaves a picture held (DecidePictureClock answered HOLD for
// `reading`), in microseconds: until the hold's bound passes (kPictureClockHoldUS, or
// kSoundAnchorWaitUS for sound not yet decoded or heard again), the pictures it waits with
// stop coming, or a picture ahead of the clock on another timeline comes within
// kTimelineBreakMS of it. What else ends a hold (an anchor, another
// source, the sound's new timeline) moves the clock.
int64_t PictureClockHoldLeftUS(const PictureClockReading& reading);

// The time a restarted clock starts from at a new timeline's first picture (firstTicks): a
// picture's time before it, less what the old timeline's last picture has already been on
// screen (shownForTicks), so that the old picture keeps its time and no more. A first picture
// that comes after that time is due at once.
int64_t NewTimelineAnchorTicks(int64_t firstTicks, int64_t durationTicks, int64_t shownForTicks);

// Ticks a live picture adds to the time it gives the clock: with no latency target the
// backlog of queued pictures plus 2 ms; with one, 2 ms per picture of backlog beyond the
// target (negative when the backlog is short). 0 for a picture without a positive duration.
int64_t LiveClockShiftTicks(uint32_t latencyTargetMS, int64_t queuedPictures,
                            int64_t pictureDurationMS);

struct LatencyAdjustment {
  int64_t targetMS = 0;
  int64_t rateAdjustHz = 0;
  // Hundredths of a percent of the nominal rate (10000 = nominal); 0 when the rate is not
  // positive, so the mixer plays without adjustment.
  int32_t rateAdjustPctx100 = 0;
};

// The latency the manager steers to: the target, plus the A/V skew once it is 1 ms or more.
int64_t LatencyTargetMS(uint32_t latencyTargetMS, int64_t skewTicks);
// The smoothed backlog after one more reading.
float UpdateAverageLatency(float averageMS, int64_t currentMS);
// The bounds of the rate adjustment (7500: the track plays a third faster, 12500: at four
// fifths of its speed).
constexpr int32_t kLowestRateAdjustPctx100 = 7500;
constexpr int32_t kHighestRateAdjustPctx100 = 12500;
// The proportional rule: backlog above the target plays faster (below 10000), below it
// slower, within the bounds above.
LatencyAdjustment ComputeLatencyAdjustment(int32_t samplerate, int64_t targetMS,
                                           float averageMS);

// The sound a live track plays at its own rate after its start, for its backlog to settle.
constexpr int64_t kLatencySettleMS = 3000;
// The slowest a backlog short of the prebuffer plays while it settles (5 % below its rate).
constexpr int32_t kHighestRaiseRateAdjustPctx100 = 10500;

// What the latency manager keeps of one track, from its start. A live track starts on a
// prebuffer below the target, and the stream's sound comes in bursts (a multiplexer packs
// several frames into one packet): the backlog finds its own level over the first seconds.
// Steered from there up to the target, it would add that difference to the delay of every
// picture over the following half minute, the pictures following the sound's clock. So the
// manager holds the level the backlog settled on: a level below the prebuffer it raises to
// the prebuffer within the settle window, so that the sound does not run dry between bursts
// and the delay takes no step once held; one above the target it lowers to the target.
struct LatencyHold {
  float averageMS = 0.0f;
  bool started = false;
  int64_t playedMS = 0;
  // The backlog held once settled; -1 while settling.
  int64_t settledMS = -1;
};

// One fill of the manager: `currentMS` of backlog as a buffer of `durationMS` goes to the
// mixer; `targetMS` the latency it steers down to (LatencyTargetMS), `floorMS` the least it
// holds (the prebuffer). The first reading starts the average. The result's targetMS is the
// level steered to.
LatencyAdjustment SteerLatency(LatencyHold& hold, int32_t samplerate, int64_t targetMS, int64_t floorMS,
                               int64_t currentMS, int64_t durationMS);

}  // namespace player
}  // namespace zvmaf
