#include "zvmaf/player/zvmaf_player_audio_service.h"

#include <algorithm>
#include <limits>
#include <list>

#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

AudioService::AudioService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
                           const std::atomic<int32_t>& streamMode)
    : ServiceThread("AudioService", logger),
      ioStats_(ioStats),
      outputQueueStats_(ioStats.Find(kNodeDOQA)),
      renderStats_(ioStats.Find(kNodeRender)),
      streamMode_(streamMode) {
  decodedCond_.ConstructorInit();
}

AudioService::~AudioService() {
  CloseForGood();
  RemoveListeners();
}

void AudioService::RemoveListeners() {
  if (mediaQ_.HasObject()) mediaQ_->audio->RemoveInsertionListener(&decodedCond_);
  if (state_.HasObject()) {
    state_->RemoveListener(&decodedCond_);
    state_->RemoveListener(&taken_);
  }
}

int AudioService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                       const SharedPointer<Clock>& clock, const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(clock.HasObject(), "clock.HasObject()");
  ZVMAF_ASSERT_TEXT(params.audioMixer.HasObject(), "openParams.audioMixer.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  RemoveListeners();
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  clock_ = clock;
  state_ = state;
  const SharedPointer<::zvmaf::Clock> time = ::zvmaf::Clock::OrSteady(params.timeSource);
  fillTimer_.reset(new Timer(time));
  latencyReportTimer_.reset(new Timer(time));
  breakdownTimer_.reset(new Timer(time));
  int status = media::SampleList::Create(readyQ_, kReadyCapacity);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Audio Ready Queue.\n");
    CloseActual();
    return status;
  }
  status = media::SampleList::Create(busyQ_, 10);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Audio Busy Queue.\n");
    CloseActual();
    return status;
  }
  isOpen_ = true;
  guard.UnLock();
  mediaQ_->audio->AddInsertionListener(&decodedCond_);
  state_->AddListener(&decodedCond_);
  state_->AddListener(&takenMutex_, &taken_);
  return STATUS_SUCCESS;
}

int AudioService::PrepareStart() {
  StopActual();
  ZVMAF_ASSERT_TEXT(openParams_.audioMixer.HasObject(), "openParams_.audioMixer.HasObject()");
  audioio::Mixer::AddTrackParams trackParams;
  trackParams.fillCBFunction = &AudioService::AudioTrackFillCallback;
  trackParams.fillCBData = this;
  track_ = openParams_.audioMixer->AddTrack(&trackParams);
  if (track_ == nullptr) {
    ZVMAF_LOG_ERROR_IN(logger_, "Start", "Adding audio track.\n");
    StopActual();
    return STATUS_ERROR;
  }
  fillTimer_->Start();
  lastFillTicks_ = Clock::kInvalidTicks;
  pictureLeadTicks_ = Clock::kInvalidTicks;
  return STATUS_SUCCESS;
}

void AudioService::ResetAfterStop() {
  if (track_ != nullptr) {
    // Removing the track waits for a running mix pass, so no buffer of ours is in the
    // mixer's hands when the samples behind them go.
    openParams_.audioMixer->RemoveTrack(track_);
    track_ = nullptr;
  }
  if (readyQ_.HasObject()) readyQ_->Flush();
  if (busyQ_.HasObject()) busyQ_->Flush();
  readyMS_.store(0);
  toppingUp_ = false;
  latencyHold_ = LatencyHold();
  latencyChanged_.store(false);
}

void AudioService::SetLatency(uint32_t latencyMS) {
  const uint32_t target = latencyMS == 0 ? 1 : latencyMS;
  if (latencyTarget_.exchange(target) != target) latencyChanged_.store(true);
  prebuffer_.store(latencyMS == 0 ? 1 : latencyMS / 2);
}

// In both waits the stop flag and the condition are read under the lock that whoever wakes
// the thread takes first: a wake-up that comes after the reading finds the thread asleep,
// not about to sleep.
template <typename Ready>
void AudioService::AwaitDecoded(Ready ready) {
  ConditionalVariable::LockGuard guard(decodedCond_);
  if (stopNow_.load() || ready()) {
    return;
  }
  cond_.UnLock();
  guard.Wait();
  ++wakeUps_;
  guard.UnLock();
  cond_.Lock();
}

void AudioService::AwaitTaken() {
  std::unique_lock<std::mutex> lock(takenMutex_);
  if (stopNow_.load() || state_->Get() != State::PLAYING || WantsTopUp()) {
    return;
  }
  cond_.UnLock();
  taken_.wait(lock);
  ++wakeUps_;
  lock.unlock();
  cond_.Lock();
}

void AudioService::WakeOnTaken() {
  { std::lock_guard<std::mutex> lock(takenMutex_); }
  taken_.notify_all();
}

void AudioService::WakeThread() {
  WakeOnTaken();
  ConditionalVariable::LockGuard guard(decodedCond_);
  guard.Broadcast();
}

bool AudioService::ReadyFull() const {
  return readyQ_->GetCount() >= kReadyCapacity || (Live() && readyMS_.load() >= kReadyAheadMS);
}

bool AudioService::ReadyLow() const { return Live() ? !ReadyFull() : readyMS_.load() <= kReadyAheadMS; }

int AudioService::ThreadFunction() {
  audioio::Mixer& mixer = openParams_.audioMixer.GetRef();
  EnterThread();
  auto playing = [this] { return state_->Get() == State::PLAYING; };
  while (!stopNow_.load()) {
    if (!playing()) {
      if (trackStarted_) {
        if (mixer.StopTrack(track_) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Stopping audio track.\n");
          cond_.TimedWait(100);
          ++wakeUps_;
          continue;
        }
        if (mixer.FlushTrack(track_) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Flushing audio track.\n");
        }
        trackStarted_ = false;
        ZVMAF_LOG_DEBUG(logger_, "Audio track stopped.\n");
      }
      AwaitDecoded(playing);
      continue;
    }
    // The prebuffer holds back the start of the sound. Once the track plays, whatever is
    // decoded goes on: holding sound back while the backlog runs short of the prebuffer would
    // starve the mixer with sound waiting here, a gap heard in a live stream's first seconds.
    auto prebuffered = [this] { return static_cast<int64_t>(prebuffer_.load()) <= mediaQ_->GetQueuedAudioMS(); };
    if (!trackStarted_ && !prebuffered()) {
      AwaitDecoded([&] { return !playing() || prebuffered(); });
      continue;
    }
    if (!trackStarted_) {
      if (mixer.StartTrack(track_) != STATUS_SUCCESS) {
        ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Starting audio track.\n");
        cond_.TimedWait(100);
        ++wakeUps_;
        continue;
      }
      ZVMAF_LOG_DEBUG(logger_, "Audio track started.\n");
      trackStarted_ = true;
    }
    if (ReadyFull()) toppingUp_ = false;
    if (!WantsTopUp()) {
      AwaitTaken();
      continue;
    }
    toppingUp_ = true;
    media::Sample sample;
    if (mediaQ_->DequeueAudio(sample) != STATUS_SUCCESS) {
      AwaitDecoded([&] { return !playing() || mediaQ_->audio->GetCount() > 0; });
      continue;
    }
    cond_.UnLock();
    if (state_->GetNoAudio()) {
      outputQueueStats_.UpdateOutputSample(sample, kProcess, 1);
      renderStats_.UpdateInputSample(sample, kDrop, 1);
    } else {
      const int64_t durationMS = SampleDurationMS(sample);
      // Counted before the push: the device thread may take the sample at once.
      if (TimeStamp::IsValidValue(durationMS)) readyMS_ += durationMS;
      const int status = readyQ_->PushBack(sample, 0);
      if (status != STATUS_SUCCESS) {
        if (TimeStamp::IsValidValue(durationMS)) readyMS_ -= durationMS;
        ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error '%s' while queuing \n%s\n", StatusName(status),
                           SampleText(sample).c_str());
      }
    }
    sample = media::Sample();
    if (breakdownTimer_->GetElapsedTimeS() > 5) {
      ReportLatencyBreakdown();
      breakdownTimer_->Reset();
    }
    cond_.Lock();
  }
  cond_.UnLock();
  if (trackStarted_) {
    if (mixer.StopTrack(track_) != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Stopping audio track.\n");
    } else {
      ZVMAF_LOG_DEBUG(logger_, "Audio track stopped.\n");
    }
    trackStarted_ = false;
  }
  cond_.Lock();
  LeaveThread();
  return 0;
}

int AudioService::AudioTrackFillCallback(audioio::Mixer::TrackFillCBResponse* response,
                                         int64_t playbackDelayMS, void* cbDataVPtr) {
  ZVMAF_ASSERT_TEXT(cbDataVPtr != nullptr, "cbDataVPtr != NULL");
  AudioService* s = static_cast<AudioService*>(cbDataVPtr);
  ZVMAF_ASSERT_TEXT(s->readyQ_.HasObject() && s->busyQ_.HasObject(),
                    "readyQ_.HasObject() && busyQ_.HasObject()");
  if (s->state_->Get() != State::PLAYING) {
    return 0;
  }
  media::Sample sample;
  if (s->readyQ_->PopFront(sample) != STATUS_SUCCESS) {
    return 0;
  }
  const int64_t durationMS = SampleDurationMS(sample);
  if (TimeStamp::IsValidValue(durationMS)) s->readyMS_ -= durationMS;
  // The service tops the ready list up again once it is down to its low mark. Woken only now,
  // once the sound is off the list's total too, it cannot find the list still above the mark
  // and sleep on.
  if (s->ReadyLow()) s->WakeOnTaken();
  if (s->busyQ_->PushBack(sample, 0) != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(s->logger_, "Placing audio sample on busy list\n");
    return 0;
  }
  const int64_t gapMS = s->fillTimer_->GetElapsedTimeMS();
  const media::AudioSampleDesc* audio = sample.GetAudioSampleDesc();
  ZVMAF_ASSERT_TEXT(audio != nullptr, "aDesc != NULL");
  if (reinterpret_cast<uintptr_t>(sample.GetSampleBuffer()) % 2 != 0) {
    ZVMAF_LOG_ERROR(s->logger_, "FIXME: Sample Buffer Alignment Issues Detected.\n");
  }
  response->freeCBFunction = &AudioService::AudioFreeBufferCallback;
  response->freeCBData = s;
  response->buffer = static_cast<const int32_t*>(sample.GetSampleBuffer());
  response->frames = sample.GetSampleBufferSize() / 4;
  response->samplerate = audio->GetSampleRate();
  response->rateAdjustPctx100 = 0;
  if (s->streamMode_.load() == Engine::STREAM_MODE_LIVE) {
    s->RunLatencyManager(response, audio->GetSampleRate(), TimeStamp::IsValidValue(durationMS) ? durationMS : 0);
  }
  TimeStamp time;
  const bool timed = SampleTime90KHz(sample, time);
  // A buffer whose time goes back to a new timeline starts the clock again at once: refused
  // until the discontinuity rule gave way, it would leave the clock on the old timeline while
  // the sound of the new one is heard.
  const bool timelineBreak = timed && IsTimelineBreak(s->lastFillTicks_, time.GetValue());
  if (timed) s->lastFillTicks_ = time.GetValue();
  if (gapMS > 10 || timelineBreak) {
    if (!timed) {
      ZVMAF_LOG_ERROR(s->logger_, "Missing timestamp for\n%s\n", SampleText(sample).c_str());
    } else {
      time.SubtractValue(playbackDelayMS * 90);
      if (time.IsValid()) {
        if (timelineBreak) {
          s->TakeSoundBreak(time);
        } else if (gapMS > static_cast<int64_t>(Clock::kMaxOffsetMS) &&
                   s->streamMode_.load() == Engine::STREAM_MODE_LIVE) {
          // A live stream's sound after a pause: it lies that far behind the clock.
          s->clock_->AnchorAudioAgain(time);
        } else {
          s->clock_->UpdateAudioTimeStamp(time);
        }
        s->NotePictureLead();
      }
    }
  }
  s->fillTimer_->Reset();
  return 0;
}

void AudioService::TakeSoundBreak(const TimeStamp& time) {
  int64_t pictureTicks = Clock::kInvalidTicks;
  int64_t soundTicks = Clock::kInvalidTicks;
  mediaQ_->GetNewestTicks(&pictureTicks, &soundTicks);
  const int64_t clockTicks = clock_->IsAnchored() ? clock_->ReadTicks() : Clock::kInvalidTicks;
  // A live stream's sound alone on a new timeline, its pictures going on: the clock stays with
  // the pictures. A file that loops, or another sender, starts both again.
  if (streamMode_.load() == Engine::STREAM_MODE_LIVE &&
      SoundSteppedAlone(clockTicks, time.GetValue(), pictureLeadTicks_, pictureTicks)) {
    const int64_t offset = time.GetValue() - clockTicks;
    ZVMAF_LOG_DEBUG(logger_, "Sound stamps step alone (%lldMS): the clock stays with the pictures.\n",
                    static_cast<long long>(offset / 90));
    clock_->SetSoundOffset(offset);
    clock_->UpdateAudioTimeStamp(time);
    return;
  }
  clock_->StartSoundTimeline(time);
}

void AudioService::NotePictureLead() {
  int64_t pictureTicks = Clock::kInvalidTicks;
  int64_t soundTicks = Clock::kInvalidTicks;
  mediaQ_->GetNewestTicks(&pictureTicks, &soundTicks);
  pictureLeadTicks_ = pictureTicks == Clock::kInvalidTicks || !clock_->IsAnchored()
                          ? Clock::kInvalidTicks
                          : pictureTicks - clock_->ReadTicks();
}

void AudioService::RunLatencyManager(audioio::Mixer::TrackFillCBResponse* response, int32_t samplerate,
                                     int64_t durationMS) {
  const int64_t skewTicks = clock_->GetSkewTicks();
  // The ready list alone holds about kReadyAheadMS, so a shorter target (a latency of 0
  // leaves 1 ms) could never be met and would hold the rate at its bound for good.
  const int64_t targetMS = std::max(LatencyTargetMS(latencyTarget_.load(), skewTicks), kReadyAheadMS);
  // The backlog is all the decoded sound not yet with the mixer: what waits in the decoded
  // list and the little on the ready list.
  const int64_t currentMS = mediaQ_->GetQueuedAudioMS() + readyMS_.load();
  // Asked for another latency, the manager goes to it rather than hold what it settled on.
  if (latencyChanged_.exchange(false) && latencyHold_.settledMS >= 0) {
    latencyHold_.settledMS = std::numeric_limits<int64_t>::max();
  }
  const int64_t floorMS = std::max<int64_t>(prebuffer_.load(), kReadyAheadMS);
  const LatencyAdjustment adjustment =
      SteerLatency(latencyHold_, samplerate, targetMS, floorMS, currentMS, durationMS);
  response->rateAdjustPctx100 = adjustment.rateAdjustPctx100;
  if (latencyReportTimer_->GetElapsedTimeS() > 5) {
    const int64_t adjust = adjustment.rateAdjustPctx100;
    ZVMAF_LOG_DEBUG(logger_,
                    "Latency Buffer Manager: Target %lldMS, Current %lldMS, Average %.2fMS, A/V Scew "
                    "%lldMS, TargetPct %lld, audioRateAdj=%lld AdjPct=%lld.%02lld.\n",
                    static_cast<long long>(adjustment.targetMS), static_cast<long long>(currentMS),
                    static_cast<double>(latencyHold_.averageMS), static_cast<long long>(skewTicks / 90),
                    static_cast<long long>(adjustment.targetMS > 0 ? currentMS * 100 / adjustment.targetMS : 0),
                    static_cast<long long>(adjustment.rateAdjustHz), static_cast<long long>(adjust / 100),
                    static_cast<long long>(adjust % 100 < 0 ? -(adjust % 100) : adjust % 100));
    latencyReportTimer_->Reset();
  }
}

void AudioService::ReportLatencyBreakdown() {
  int64_t deviceMS = 0;
  int64_t mixerMS = 0;
  openParams_.audioMixer->GetTrackPlaybackDelay(track_, &deviceMS, &mixerMS);
  int64_t pictureTicks = Clock::kInvalidTicks;
  int64_t soundTicks = Clock::kInvalidTicks;
  mediaQ_->GetNewestTicks(&pictureTicks, &soundTicks);
  const int64_t clockTicks = clock_->ReadTicks();
  auto aheadMS = [clockTicks](int64_t ticks) -> long long {
    return ticks == Clock::kInvalidTicks ? 0 : static_cast<long long>((ticks - clockTicks) / 90);
  };
  ZVMAF_LOG_DEBUG(logger_,
                  "Latency Breakdown: Decoded %lldMS, Ready %lldMS, Mixer %lldMS, Device %lldMS; newest "
                  "Sound %lldMS and Picture %lldMS ahead of the %s Clock, %lld Pictures queued.\n",
                  static_cast<long long>(mediaQ_->GetQueuedAudioMS()),
                  static_cast<long long>(readyMS_.load()), static_cast<long long>(mixerMS),
                  static_cast<long long>(deviceMS), aheadMS(soundTicks), aheadMS(pictureTicks),
                  clock_->GetSource() == Clock::SOURCE_AUDIO ? "Audio" : "Video",
                  static_cast<long long>(mediaQ_->video->GetCount()));
}

void AudioService::AudioFreeBufferCallback(void* cbData) {
  ZVMAF_ASSERT_TEXT(cbData != nullptr, "cbData != NULL");
  AudioService* s = static_cast<AudioService*>(cbData);
  ZVMAF_ASSERT_TEXT(s->busyQ_.HasObject(), "s->busyQ_.HasObject()");
  media::Sample sample;
  s->busyQ_->PopFront(sample);
  s->outputQueueStats_.UpdateOutputSample(sample, kProcess, 1);
  s->renderStats_.UpdateInputSample(sample, kProcess, 1);
}

}  // namespace player
}  // namespace zvmaf
