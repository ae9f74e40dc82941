/*
 * Announces a player's state changes to waiting threads and keeps the account of decoded media
 * between decoder and consumers. State stores the value first, then wakes its registered listeners
 * from a copy of the lists, so its own mutex is not held while a listener's lock is taken.
 * DecodedMediaQueue pairs sample lists with running sums of queued milliseconds and the newest
 * timestamps. Samples add to the sums through the AddQueued methods and leave them on dequeue, so
 * both sides must derive durations alike, which the two helpers at the end provide.
 */
#include "zvmaf/player/zvmaf_player_state.h"

#include <algorithm>
#include <mutex>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_messages.h"

namespace zvmaf {
namespace player {

State::State() = default;

void State::Set(int32_t value) {
  // The value is stored before the lists are copied: a listener that registers too late for this
  // broadcast sees the new value if it reads the state after registering.
  state_.store(value);
  std::vector<ConditionalVariable*> listeners;
  std::vector<PlainListener> plainListeners;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    listeners = listeners_;
    plainListeners = plainListeners_;
    // Counted under the same lock as the copy, so a remover either erases its entry before the
    // copy or waits until this broadcast is over.
    ++broadcasting_;
  }
  for (ConditionalVariable* cond : listeners) {
    // The caller may already hold this listener's lock, in which case it is neither taken again
    // nor released here.
    if (cond->IHoldLock()) {
      cond->Broadcast();
    } else {
      cond->Lock();
      cond->Broadcast();
      cond->UnLock();
    }
  }
  // Taking and releasing the mutex lets a waiter that has just checked the old state reach its
  // wait before the notify, which it would otherwise miss. The caller must not hold this mutex, as
  // std::mutex cannot be locked twice by one thread.
  for (const PlainListener& listener : plainListeners) {
    { std::lock_guard<std::mutex> guard(*listener.mutex); }
    listener.cond->notify_all();
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Calls to Set may overlap, so only the last one to finish wakes the removers.
  if (--broadcasting_ == 0) {
    broadcastDone_.notify_all();
  }
}

void State::AddListener(ConditionalVariable* cond) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), cond) == listeners_.end()) {
    listeners_.push_back(cond);
  }
}

// Once this returns, no broadcast still uses the listener, so its owner may destroy it. Don't call
// it holding the listener's lock: a Set on another thread could be waiting for that lock while
// this waits for Set.
void State::RemoveListener(ConditionalVariable* cond) {
  std::unique_lock<std::mutex> guard(mutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), cond), listeners_.end());
  broadcastDone_.wait(guard, [this] { return broadcasting_ == 0; });
}

void State::AddListener(std::mutex* mutex, std::condition_variable* cond) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Entries are matched by condition variable alone; registering one again keeps the first mutex.
  if (std::none_of(plainListeners_.begin(), plainListeners_.end(),
                   [cond](const PlainListener& listener) { return listener.cond == cond; })) {
    plainListeners_.push_back({mutex, cond});
  }
}

void State::RemoveListener(std::condition_variable* cond) {
  std::unique_lock<std::mutex> guard(mutex_);
  plainListeners_.erase(std::remove_if(plainListeners_.begin(), plainListeners_.end(),
                                       [cond](const PlainListener& listener) { return listener.cond == cond; }),
                        plainListeners_.end());
  broadcastDone_.wait(guard, [this] { return broadcasting_ == 0; });
}

int DecodedMediaQueue::Create(SharedPointer<DecodedMediaQueue>& out,
                              const SharedPointer<Logger>& logger) {
  out.reset(new DecodedMediaQueue());
  out->logger_ = logger;
  int status = media::SampleList::Create(out->audio, AUDIO_CAPACITY);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Creating Audio In Queue.\n");
    out.reset();
    return status;
  }
  status = media::SampleList::Create(out->video, VIDEO_CAPACITY);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Creating Video In Queue.\n");
    out.reset();
    return status;
  }
  status = media::SampleList::Create(out->data, DATA_CAPACITY);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Creating Data In Queue.\n");
    out.reset();
    return status;
  }
  // A missing tracker is not fatal: the other methods check for it, and pictures without a
  // duration of their own then go uncounted.
  if (!media::FrameRateTracker::Create(out->frameRateTracker_, 25)) {
    ZVMAF_LOG_ERROR(logger, "Creating Frame Rate Tracker.\n");
  }
  return STATUS_SUCCESS;
}

void DecodedMediaQueue::Flush() {
  audio->Flush();
  video->Flush();
  data->Flush();
  Mutex::LockGuard guard(mutex_);
  queuedAudioMS_ = 0;
  queuedVideoMS_ = 0;
  newestPictureTicks_ = TimeStamp::kInValidValue;
  newestSoundTicks_ = TimeStamp::kInValidValue;
  // The step is withdrawn but continuedSteps_ keeps counting, so a number is not reused after a
  // flush.
  continuedStepNoted_ = false;
  if (frameRateTracker_.HasObject()) {
    frameRateTracker_->Reset();
  }
}

void DecodedMediaQueue::NoteContinuedStep(const ContinuedStep& step) {
  Mutex::LockGuard guard(mutex_);
  continuedStep_ = step;
  ++continuedSteps_;
  continuedStepNoted_ = true;
}

// Hands out the latest step only, and leaves both outputs untouched when none was noted since the
// last flush. If two steps were noted between calls, the number rises by 2.
bool DecodedMediaQueue::GetContinuedStep(ContinuedStep& step, uint64_t& number) {
  Mutex::LockGuard guard(mutex_);
  if (!continuedStepNoted_) return false;
  step = continuedStep_;
  number = continuedSteps_;
  return true;
}

int DecodedMediaQueue::DequeueVideo(media::Sample& out) {
  const int status = video->PopFront(out);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  ZVMAF_ASSERT_TEXT(out.GetSampleDesc() != nullptr, "sDesc != NULL");
  Mutex::LockGuard guard(mutex_);
  int64_t durationMS = SampleDurationMS(out);
  if (!TimeStamp::IsValidValue(durationMS) && frameRateTracker_.HasObject()) {
    durationMS = frameRateTracker_->GetAverageFrameDurationMS();
  }
  if (TimeStamp::IsValidValue(durationMS) && durationMS >= 0) {
    // The tracker's average can change between queueing and dequeueing. A picture added as 40 ms
    // and removed as 50 ms would leave -10, so the sum stops at 0.
    queuedVideoMS_ = std::max<int64_t>(0, queuedVideoMS_ - durationMS);
  }
  return STATUS_SUCCESS;
}

int DecodedMediaQueue::DequeueAudio(media::Sample& out) {
  const int status = audio->PopFront(out);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  ZVMAF_ASSERT_TEXT(out.GetSampleDesc() != nullptr, "sDesc != NULL");
  RemoveQueuedAudio(out);
  return STATUS_SUCCESS;
}

int64_t DecodedMediaQueue::GetQueuedAudioMS() {
  Mutex::LockGuard guard(mutex_);
  return queuedAudioMS_;
}

int64_t DecodedMediaQueue::GetQueuedVideoMS() {
  Mutex::LockGuard guard(mutex_);
  return queuedVideoMS_;
}

void DecodedMediaQueue::AddQueuedPicture(const media::Sample& picture) {
  Mutex::LockGuard guard(mutex_);
  int64_t durationMS = SampleDurationMS(picture);
  TimeStamp time;
  const bool timed = SampleTime90KHz(picture, time);
  if (timed) {
    newestPictureTicks_ = time.GetValue();
  }
  if (frameRateTracker_.HasObject()) {
    if (timed) {
      // Fed before the average is read, so this picture's time can already count in its own
      // estimate.
      frameRateTracker_->FeedTimeStamp(time);
    }
    if (!TimeStamp::IsValidValue(durationMS)) {
      durationMS = frameRateTracker_->GetAverageFrameDurationMS();
    }
  }
  if (TimeStamp::IsValidValue(durationMS)) {
    queuedVideoMS_ += durationMS;
  }
}

// Unlike pictures, sound without a valid duration gets no estimate and adds nothing, which lets
// RemoveQueuedAudio subtract exactly what was added.
void DecodedMediaQueue::AddQueuedAudio(const media::Sample& audioSample) {
  const int64_t durationMS = SampleDurationMS(audioSample);
  TimeStamp time;
  const bool timed = SampleTime90KHz(audioSample, time);
  Mutex::LockGuard guard(mutex_);
  if (timed) {
    newestSoundTicks_ = time.GetValue();
  }
  if (TimeStamp::IsValidValue(durationMS)) {
    queuedAudioMS_ += durationMS;
  }
}

void DecodedMediaQueue::RemoveQueuedAudio(const media::Sample& audioSample) {
  const int64_t durationMS = SampleDurationMS(audioSample);
  Mutex::LockGuard guard(mutex_);
  // The decoder added the same value, valid or not; an invalid one is kept out of the sum.
  if (TimeStamp::IsValidValue(durationMS)) {
    queuedAudioMS_ -= durationMS;
  }
}

// Both values are read under one lock, so they belong to the same moment. Each is kInValidValue
// after a flush until a timed sample is added; neither pointer may be null.
void DecodedMediaQueue::GetNewestTicks(int64_t* pictureTicks, int64_t* soundTicks) {
  Mutex::LockGuard guard(mutex_);
  *pictureTicks = newestPictureTicks_;
  *soundTicks = newestSoundTicks_;
}

int64_t SampleDurationMS(const media::Sample& sample) {
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    return TimeStamp::kInValidValue;
  }
  const TimeStamp* duration = desc->GetDuration();
  if (duration == nullptr || !duration->IsValid()) {
    return TimeStamp::kInValidValue;
  }
  return duration->GetMS();
}

// Rescales the sample's time to 90 kHz, so that GetValue gives ticks: 2 seconds become 180000. On
// false, out is unchanged.
bool SampleTime90KHz(const media::Sample& sample, TimeStamp& out) {
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    return false;
  }
  const TimeStamp* time = desc->GetPTSorDTSorOther();
  if (time == nullptr || !time->IsValid()) {
    return false;
  }
  out = TimeStamp(time->Get90KHz(), 1, 90000);
  return true;
}

}  // namespace player
}  // namespace zvmaf
