// VideoService: the thread that paces the decoded pictures against the player clock and hands
// each one to its PictureRenderService. An early picture is slept for once, until its time on
// the player clock; the sleep ends early only for what can change that time or the picture's
// fate: the clock moving (a reset, a new anchor or source, steps adding up to 5 ms),
// a flush, a close, the engine leaving PLAYING, and, for a picture waiting for the render
// service's slot, that slot being freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/player/zvmaf_player_clock.h"
#include "zvmaf/player/zvmaf_player_engine.h"
#include "zvmaf/player/zvmaf_player_iostats.h"
#include "zvmaf/player/zvmaf_player_media_io.h"
#include "zvmaf/player/zvmaf_player_picture_render_service.h"
#include "zvmaf/player/zvmaf_player_service_thread.h"
#include "zvmaf/player/zvmaf_player_state.h"

namespace zvmaf {
namespace player {

class VideoService : public ServiceThread {
 public:
  VideoService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
               const std::atomic<int32_t>& streamMode);
  ~VideoService();

  int Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
           const SharedPointer<Clock>& clock, const SharedPointer<State>& state);
  using ServiceThread::CloseActual;
  void Flush();
  void SetLatencyTarget(uint32_t latencyMS) { latencyTarget_.store(latencyMS); }
  uint32_t GetLatencyTarget() const { return latencyTarget_.load(); }
  SharedPointer<PictureRenderService> GetRenderer() { return pictureRenderer_; }

 private:
  int ThreadFunction() override;
  // The render service closes first, and a pacing sleep ends.
  void WakeToStop() override;
  void ResetAfterStop() override;
  void ResetOnClose() override;
  // What a pacing sleep is measured against, taken before the clock is read for the
  // decision that asks for the sleep: a change since is a reason to decide again.
  struct PaceMark {
    uint64_t clockMoves = 0;
    uint64_t flushes = 0;
  };
  // cond_ held.
  PaceMark MarkPace();
  // Takes cond_ and paceCond_ off the queue, the state and the clock they were given to.
  void StopListening();
  // Gives the picture to the render service with the data samples queued meanwhile, and
  // returns with cond_ held and the picture out of pacing.
  void HandOver(const media::Sample& picture, int64_t ticks, const NodeStats& dataOutputQueue);
  // Sleeps until the open parameters' clock reads deadlineNS, or, since `mark`, the player
  // clock moves, a flush comes, the service closes, the engine leaves PLAYING, or
  // (forRelease) the render service lets the picture it holds go.
  void PaceUntil(int64_t deadlineNS, const PaceMark& mark, bool forRelease = false);
  // While the render service still holds the picture before, sleeps as PaceUntil does for
  // its release (to the host, or dropped by a flush); false at once when nothing is pending.
  bool AwaitRelease(int64_t deadlineNS, const PaceMark& mark);
  // The render service's release listener.
  void WakeOnRelease();

  // What pacing sleeps on: the pictures' queue, which wakes cond_ at every insertion, does
  // not cut short a sleep towards a picture's time. The player clock's moves, the state's
  // changes, a close (paceStop_, under it), a flush (flushes_, under it and cond_) and the
  // render service's release (released_, under it) broadcast it, the release only while a
  // wait is about it (awaitingRelease_, under it).
  ConditionalVariable paceCond_;
  bool paceStop_ = false;
  bool released_ = false;
  bool awaitingRelease_ = false;
  uint64_t flushes_ = 0;
  MyIOStats& ioStats_;
  const std::atomic<int32_t>& streamMode_;
  Engine::OpenParams openParams_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  SharedPointer<Clock> clock_;
  media::Sample nextSample_;
  // The time of the last picture that left pacing (shown or discarded) since the last flush,
  // against which a picture's step back to another timeline is told; under cond_.
  int64_t previousTicks_ = Clock::kInvalidTicks;
  // No picture has been shown since the last flush: a live stream's first one may be shown
  // before its sound has set the clock; under cond_.
  bool firstSinceFlush_ = true;
  SharedPointer<PictureRenderService> pictureRenderer_;
  SharedPointer<State> state_;
  std::atomic<uint32_t> latencyTarget_{160};
};

}  // namespace player
}  // namespace zvmaf
