#include "zvmaf/player/zvmaf_player_video_service.h"

#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

namespace {

// How often a picture held at a break of the pictures' stamps looks at the decoded sound.
constexpr int64_t kAloneLookUS = 20000;

}  // namespace

VideoService::VideoService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
                           const std::atomic<int32_t>& streamMode)
    : ServiceThread("VideoService", logger), ioStats_(ioStats), streamMode_(streamMode) {
  paceCond_.ConstructorInit();
}

VideoService::~VideoService() {
  CloseForGood();
  StopListening();
}

void VideoService::StopListening() {
  if (mediaQ_.HasObject()) mediaQ_->video->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) {
    state_->RemoveListener(&cond_);
    state_->RemoveListener(&paceCond_);
  }
  if (clock_.HasObject()) clock_->SetMoveListener(nullptr);
}

int VideoService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                       const SharedPointer<Clock>& clock, const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(clock.HasObject(), "clock.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  StopListening();
  mediaQueue->video->AddInsertionListener(&cond_);
  state->AddListener(&cond_);
  state->AddListener(&paceCond_);
  clock->SetMoveListener(&paceCond_);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  clock_ = clock;
  state_ = state;
  pictureRenderer_.reset(new PictureRenderService(ioStats_.Find(kNodeRender), params.timeSource));
  ZVMAF_ASSERT_TEXT(pictureRenderer_.Get() != nullptr, "pictureRenderer_.Get() != NULL");
  pictureRenderer_->SetReleaseListener([this] { WakeOnRelease(); });
  {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->CloseActual();
    const int status = pictureRenderer_->Open(params);
    if (status != STATUS_SUCCESS) {
      pictureRenderer_->CloseActual();
      rendererGuard.UnLock();
      ZVMAF_LOG_ERROR_IN(logger_, "Open", "Error '%s' Opening Picture Renderer.\n", StatusName(status));
      CloseActual();
      return status;
    }
  }
  const int started = StartThread("Open");
  if (started != STATUS_SUCCESS) {
    CloseActual();
    return started;
  }
  isOpen_ = true;
  return STATUS_SUCCESS;
}

void VideoService::WakeToStop() {
  if (pictureRenderer_.HasObject()) {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->CloseActual();
  }
  ConditionalVariable::ScopedLockK paceGuard(paceCond_);
  paceStop_ = true;
  paceCond_.Broadcast();
}

void VideoService::ResetAfterStop() {
  ConditionalVariable::ScopedLockK paceGuard(paceCond_);
  paceStop_ = false;
}

void VideoService::ResetOnClose() {
  if (pictureRenderer_.HasObject()) {
    {
      ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
      pictureRenderer_->CloseActual();
    }
    pictureRenderer_.reset();
  }
  nextSample_ = media::Sample();
}

void VideoService::Flush() {
  ConditionalVariable::LockGuard guard(cond_);
  if (pictureRenderer_.HasObject()) {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->DropPendingPicture();
  }
  nextSample_ = media::Sample();
  previousTicks_ = Clock::kInvalidTicks;
  firstSinceFlush_ = true;
  // The picture being paced is gone: the next one may be due sooner.
  ConditionalVariable::ScopedLockK paceGuard(paceCond_);
  ++flushes_;
  paceCond_.Broadcast();
}

VideoService::PaceMark VideoService::MarkPace() {
  PaceMark mark;
  mark.clockMoves = clock_->MarkMoves();
  mark.flushes = flushes_;
  return mark;
}

void VideoService::PaceUntil(int64_t deadlineNS, const PaceMark& mark, bool forRelease) {
  const SharedPointer<::zvmaf::Clock> time = ::zvmaf::Clock::OrSteady(openParams_.timeSource);
  ConditionalVariable::ScopedLockK guard(paceCond_);
  // The render service's release wakes this condition only while a wait is about it.
  awaitingRelease_ = forRelease;
  const auto woken = [&] {
    return paceStop_ || state_->Get() != State::PLAYING || flushes_ != mark.flushes ||
           (forRelease && released_) || clock_->GetMoveCount() != mark.clockMoves;
  };
  while (!woken() && time->NowNS() < deadlineNS) time->WaitUntilNS(paceCond_, deadlineNS);
  awaitingRelease_ = false;
}

bool VideoService::AwaitRelease(int64_t deadlineNS, const PaceMark& mark) {
  // Cleared before the look at the slot: a release after the look finds it cleared and wakes
  // the wait below, and one from before it (a picture taken earlier) only has the caller look
  // again.
  {
    ConditionalVariable::ScopedLockK guard(paceCond_);
    released_ = false;
  }
  if (!pictureRenderer_->HasPendingPicture()) return false;
  PaceUntil(deadlineNS, mark, true);
  return true;
}

void VideoService::WakeOnRelease() {
  ConditionalVariable::ScopedLockK guard(paceCond_);
  released_ = true;
  // The render service takes each picture just after the hand-over, while this thread
  // sleeps towards the next one: a broadcast then would only wake it for nothing.
  if (awaitingRelease_) paceCond_.Broadcast();
}

void VideoService::HandOver(const media::Sample& picture, int64_t ticks, const NodeStats& dataOutputQueue) {
  std::vector<media::Sample> data;
  media::Sample sample;
  while (mediaQ_->data->PopFront(sample) == STATUS_SUCCESS) {
    data.push_back(sample);
    sample = media::Sample();
  }
  pictureRenderer_->RenderPicture(picture, data, dataOutputQueue);
  cond_.Lock();
  if (nextSample_.Get() == picture.Get()) {
    nextSample_ = media::Sample();
    previousTicks_ = ticks;
    firstSinceFlush_ = false;
  }
}

int VideoService::ThreadFunction() {
  const NodeStats dataOutputQueue = ioStats_.Find(kNodeDOQD);
  const NodeStats videoOutputQueue = ioStats_.Find(kNodeDOQV);
  // The pictures' own count of new timelines, and since when pictures have been kept back
  // or dropped for the clock (bounded, so a timeline only one side ever starts is not
  // waited for without end).
  const SharedPointer<::zvmaf::Clock> timeSource = ::zvmaf::Clock::OrSteady(openParams_.timeSource);
  // When the last picture was handed to the host, on the open parameters' clock.
  int64_t lastShownNS = -1;
  uint64_t pictureTimeline = clock_->GetSoundTimeline();
  bool holding = false;
  int64_t holdSinceNS = 0;
  // A step of the stamps the decoder decoded on across, while it lies between the pictures and
  // the sound, and the number of its note.
  ContinuedStep continued;
  bool acrossStep = false;
  uint64_t continuedNumber = 0;
  // A break of the pictures' stamps the sound has not followed (yet): the step the pictures
  // are paced back by once the decoded sound shows it went on without them.
  ContinuedStep alone;
  bool aloneCandidate = false;
  EnterThread();
  for (;;) {
    if (stopNow_) {
      LeaveThread();
      return 0;
    }
    if (state_->Get() != State::PLAYING) {
      cond_.Wait();
      continue;
    }
    bool dequeued = false;
    if (!nextSample_.HasObject()) {
      if (mediaQ_->DequeueVideo(nextSample_) != STATUS_SUCCESS) {
        nextSample_ = media::Sample();
        cond_.Wait();
        continue;
      }
      dequeued = true;
    }
    media::Sample picture = nextSample_;
    const int64_t previousTicks = previousTicks_;
    const bool firstSinceFlush = firstSinceFlush_;
    PaceMark mark = MarkPace();
    cond_.UnLock();
    ZVMAF_ASSERT_TEXT(picture.HasObject(), "nextSample_.HasObject()");
    if (dequeued) {
      videoOutputQueue.UpdateOutputSample(picture, kProcess, 1);
    }
    const media::PictureSampleDesc* pictureDesc = picture.GetPictureSampleDesc();
    TimeStamp time;
    if (pictureDesc == nullptr || !SampleTime90KHz(picture, time)) {
      // A picture without any time cannot be paced; it goes the way of non-pictures.
      ZVMAF_LOG_DEBUG(logger_, "Discarding non-picture sample\n");
      cond_.Lock();
      nextSample_ = media::Sample();
      continue;
    }
    const int64_t ticks = time.GetValue();
    // Paced on the sound's timeline only while the clock follows the sound; a clock that
    // follows the pictures starts again at their new timeline.
    const bool audioClock = clock_->GetSource() == Clock::SOURCE_AUDIO;
    if (firstSinceFlush || !audioClock) {
      acrossStep = false;
      aloneCandidate = false;
    }
    ContinuedStep noted;
    uint64_t number = 0;
    if (!acrossStep && audioClock && !firstSinceFlush && mediaQ_->GetContinuedStep(noted, number) &&
        number != continuedNumber) {
      continued = noted;
      acrossStep = true;
      continuedNumber = number;
    }
    // A picture across the step from the one before it starts no new timeline of its own.
    const bool stepContinued = acrossStep && previousTicks != Clock::kInvalidTicks &&
                               AfterContinuedStep(continued, previousTicks) != AfterContinuedStep(continued, ticks);
    int64_t pacedTicks = ticks;
    if (acrossStep) {
      // The clock follows the sound: where it reads tells which side of the step the sound is.
      bool past = false;
      pacedTicks = ContinuedStepTicks(continued, ticks, AfterContinuedStep(continued, clock_->ReadTicks()), &past);
      if (past) acrossStep = false;
    }
    if (IsTimelineBreak(previousTicks, ticks)) {
      if (!stepContinued) {
        ++pictureTimeline;
        if (audioClock && PicturesTakeTheSoundsStep(clock_->ReadTicks(), clock_->GetSoundOffset(), ticks)) {
          // The sound stepped alone before, and the pictures now follow it.
          clock_->JoinSoundTimeline();
          aloneCandidate = false;
        } else if (audioClock) {
          alone.beforeTicks = previousTicks;
          alone.stepTicks = ticks - previousTicks - PictureDurationTicks(picture, *pictureDesc);
          aloneCandidate = true;
        }
      }
      // Counted once: while this picture waits it is not compared with its predecessor again.
      cond_.Lock();
      if (nextSample_.Get() == picture.Get()) previousTicks_ = Clock::kInvalidTicks;
      cond_.UnLock();
    }
    if (dequeued && previousTicks == Clock::kInvalidTicks && clock_->IsAnchored() &&
        clock_->GetSource() == Clock::SOURCE_AUDIO &&
        StartsTheSoundsNextTimeline(pacedTicks, clock_->ReadTicks(), pictureDesc->GetFrameRate().GetNumerator(),
                                    pictureDesc->GetFrameRate().GetDenominator())) {
      // Held for the sound to start that timeline, as a picture that steps back to it is.
      pictureTimeline = clock_->GetSoundTimeline() + 1;
    }
    const int64_t readAtNS = timeSource->NowNS();
    PictureClockReading reading;
    reading.anchored = clock_->IsAnchored();
    reading.audioClock = clock_->GetSource() == Clock::SOURCE_AUDIO;
    reading.soundOnItsWay = !state_->GetNoAudio() && mediaQ_->GetQueuedAudioMS() > 0;
    reading.soundExpected = !state_->GetNoAudio() && mediaQ_->IsSoundExpected();
    reading.pictureTimeline = pictureTimeline;
    int64_t soundLeftTicks = Clock::kInvalidTicks;
    reading.soundTimeline = clock_->GetSoundTimeline(&soundLeftTicks);
    if (soundLeftTicks != Clock::kInvalidTicks) reading.pastSoundLeftTicks = pacedTicks - soundLeftTicks;
    reading.diffTicks = pacedTicks - clock_->ReadTicks();
    reading.heldUS = holding ? (readAtNS - holdSinceNS) / 1000 : 0;
    const bool live = streamMode_.load() == Engine::STREAM_MODE_LIVE;
    if (live) {
      reading.soundAwayUS = clock_->SinceMovedUS();
      reading.lateLimitMS =
          IncongruousLimitMS(pictureDesc->GetFrameRate().GetNumerator(), pictureDesc->GetFrameRate().GetDenominator());
      const int64_t compressedNS = mediaQ_->GetCompressedPictureNS();
      if (compressedNS >= 0) reading.sinceCompressedPictureUS = std::max<int64_t>(readAtNS - compressedNS, 0) / 1000;
    }
    const PictureClockAction clockAction = DecidePictureClock(reading);
    if (clockAction == PICTURE_CLOCK_SHOW_LAST) {
      // Its time is the old timeline's, which no longer moves the clock.
      lastShownNS = timeSource->NowNS();
      HandOver(picture, ticks, dataOutputQueue);
      continue;
    }
    if (clockAction == PICTURE_CLOCK_HOLD || clockAction == PICTURE_CLOCK_DISCARD) {
      if (!holding) {
        holding = true;
        holdSinceNS = readAtNS;
      }
      if (clockAction == PICTURE_CLOCK_HOLD && !reading.anchored && firstSinceFlush) {
        // The sound comes some hundred milliseconds after the pictures: a live stream's
        // multiplexer packs several frames into one packet, every track starts on a
        // prebuffer, and a sound server starts a new stream only once it has played out what
        // it holds (a sink idle in long blocks, a device waking from suspend: up to seconds).
        // The first picture is shown at once and the clock left to the sound: the pictures
        // after it wait for the sound, and the sound heard with the second is the second's.
        lastShownNS = timeSource->NowNS();
        HandOver(picture, ticks, dataOutputQueue);
        continue;
      }
      if (clockAction == PICTURE_CLOCK_HOLD && aloneCandidate && reading.anchored && reading.audioClock &&
          reading.pictureTimeline > reading.soundTimeline) {
        int64_t newestPicture = Clock::kInvalidTicks;
        int64_t newestSound = Clock::kInvalidTicks;
        mediaQ_->GetNewestTicks(&newestPicture, &newestSound);
        if (PicturesSteppedAlone(alone, newestSound)) {
          // The sound went on past the pictures' break on its timeline: the step is theirs
          // alone, and they are paced back by it on the sound's.
          ZVMAF_LOG_DEBUG(logger_, "Picture stamps step alone (%lldMS): paced on the sound's timeline.\n",
                          static_cast<long long>(alone.stepTicks / 90));
          continued = alone;
          acrossStep = true;
          aloneCandidate = false;
          pictureTimeline = reading.soundTimeline;
          cond_.Lock();
          continue;
        }
      }
      if (clockAction == PICTURE_CLOCK_HOLD) {
        int64_t leftUS = PictureClockHoldLeftUS(reading);
        // The decoded sound is looked at again shortly.
        if (aloneCandidate) leftUS = std::min<int64_t>(leftUS, kAloneLookUS);
        PaceUntil(readAtNS + leftUS * 1000, mark);
        cond_.Lock();
        continue;
      }
      const int64_t absMS = (reading.diffTicks < 0 ? -reading.diffTicks : reading.diffTicks) / 90;
      ZVMAF_LOG_DEBUG(logger_, "Incongruous Picture, discard (%lldMS > %lldMS)\n",
                      static_cast<long long>(absMS), static_cast<long long>(kTimelineBreakMS));
      cond_.Lock();
      if (nextSample_.Get() == picture.Get()) {
        nextSample_ = media::Sample();
        previousTicks_ = ticks;
      }
      continue;
    }
    // From here on the pictures count from where the sound is.
    holding = false;
    if (pictureTimeline == reading.soundTimeline && !acrossStep) aloneCandidate = false;
    pictureTimeline = reading.soundTimeline;
    if (clockAction == PICTURE_CLOCK_RESTART) {
      if (reading.audioClock) {
        ZVMAF_LOG_DEBUG(logger_,
                        "Pictures came again without their sound: the clock follows them until it is heard.\n");
      }
      // The clock starts again a picture's time before this one, so that the old timeline's
      // last picture, handed over a moment ago, keeps its time on screen instead of being
      // replaced by this one at once (before the host has even taken it).
      // What the old picture has had of its time already counts: a new timeline's first picture
      // that comes late (a file reopened at its end) is not held a whole picture's time more.
      clock_->Reset();
      const int64_t shownForTicks = lastShownNS < 0 ? 0 : (timeSource->NowNS() - lastShownNS) * 9 / 100000;
      TimeStamp anchor = time;
      anchor.SetValue(NewTimelineAnchorTicks(ticks, PictureDurationTicks(picture, *pictureDesc), shownForTicks));
      clock_->UpdateVideoTimeStamp(anchor);
    }
    if (!clock_->IsAnchored()) {
      clock_->UpdateVideoTimeStamp(time);
    }
    const uint32_t latency = latencyTarget_.load();
    const bool videoClock = clock_->GetSource() != Clock::SOURCE_AUDIO;
    TimeStamp clockTime = time;
    clockTime.SetValue(pacedTicks);
    if (live && videoClock) {
      const int64_t durationMS = SampleDurationMS(picture);
      clockTime.AddValue(LiveClockShiftTicks(latency, mediaQ_->video->GetCount(),
                                             TimeStamp::IsValidValue(durationMS) ? durationMS : 0));
    }
    // The wait a decision asks for runs from the moment the clock was read, not from when the
    // wait begins: the clock may move in between (a clock driven from outside moves on as soon
    // as the picture before is shown), and a wait measured from later would overshoot it.
    // This thread's own moves of the clock above are in the reading.
    mark.clockMoves = clock_->MarkMoves();
    const int64_t decidedAtNS = timeSource->NowNS();
    const int64_t now = clock_->NowForVideo();
    // The pictures waiting after this one are the last a live input brought: none is dropped
    // to catch up on them.
    const bool lastOfTheInput = live && !PicturesComing(reading);
    const PictureDecision decision = EvaluatePicture(
        pacedTicks, now, pictureDesc->GetFrameRate().GetNumerator(), pictureDesc->GetFrameRate().GetDenominator(),
        live && videoClock && latency == 0, !videoClock, mediaQ_->video->GetCount() > 0 && !lastOfTheInput,
        pictureDesc->IsConcealed());
    bool render = false;
    switch (decision.action) {
      case PictureDecision::DISCARD_TOO_FAR:
        ZVMAF_LOG_DEBUG(logger_, "Picture too far %s in time, discard (%lldMS (%lld) > %dMS)\n",
                        decision.diffTicks > 0 ? "ahead" : "behind", static_cast<long long>(decision.absMS),
                        static_cast<long long>(decision.diffTicks), static_cast<int>(kPictureTooFarMS));
        clock_->UpdateVideoTimeStamp(clockTime);
        cond_.Lock();
        if (nextSample_.Get() == picture.Get()) {
          previousTicks_ = ticks;
        }
        nextSample_ = media::Sample();
        continue;
      case PictureDecision::DISCARD_INCONGRUOUS:
        ZVMAF_LOG_DEBUG(logger_, "Incongruous Picture, discard (%lldMS > %lldMS)\n",
                        static_cast<long long>(decision.absMS), static_cast<long long>(decision.limitMS));
        clock_->UpdateVideoTimeStamp(clockTime);
        cond_.Lock();
        if (nextSample_.Get() == picture.Get()) {
          previousTicks_ = ticks;
        }
        nextSample_ = media::Sample();
        continue;
      case PictureDecision::SLEEP:
        PaceUntil(decidedAtNS + decision.sleepUS * 1000, mark);
        break;
      case PictureDecision::RENDER_UNLESS_PENDING:
        // What is awaited is the render service taking the picture before: its release ends
        // the wait, so that a clock driven from outside, which may only move once this
        // picture is shown, is not waited for. The picture's time ends it too, after which it
        // replaces the one still pending.
        render = !AwaitRelease(decidedAtNS + decision.sleepUS * 1000, mark);
        break;
      case PictureDecision::RENDER:
        render = true;
        if (lastOfTheInput && decision.diffTicks < 0) {
          const int64_t waitUS = LastPicturesSpacingUS(lastShownNS < 0 ? -1 : (decidedAtNS - lastShownNS) / 1000,
                                                       PictureDurationTicks(picture, *pictureDesc) * 1000 / 90);
          if (waitUS > 0) {
            PaceUntil(decidedAtNS + waitUS * 1000, mark);
            render = false;
          }
        }
        break;
    }
    if (render) {
      clock_->UpdateVideoTimeStamp(clockTime);
      lastShownNS = timeSource->NowNS();
      HandOver(picture, ticks, dataOutputQueue);
      continue;
    }
    cond_.Lock();
  }
}

}  // namespace player
}  // namespace zvmaf
