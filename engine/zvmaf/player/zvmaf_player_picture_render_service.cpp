/*
 * Passes paced pictures, and the data samples that travel with them, to the host's callback on a
 * thread of its own, so that a slow host does not hold up the pacing. HandOver fills a single
 * slot, pending_, and a data list under cond_; ThreadFunction empties both and calls the host with
 * cond_ given up. A picture still in the slot when the next one comes is replaced and counted as
 * an overrun. With no callback set, Open starts no thread and pictures are merely counted.
 */
#include "zvmaf/player/zvmaf_player_picture_render_service.h"

#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

PictureRenderService::PictureRenderService(const NodeStats& render,
                                           const SharedPointer<::zvmaf::Clock>& timeSource)
    : ServiceThread("PictureRenderService", nullptr),
      handOverTimer_(::zvmaf::Clock::OrSteady(timeSource)),
      overrunTimer_(::zvmaf::Clock::OrSteady(timeSource)),
      renderStats_(render) {
  overrunTimer_.Start();
}

// The close belongs in this destructor: once it has run, calls of WakeToStop and ResetOnClose no
// longer reach this class's versions, and the mutex and list the thread uses are gone.
PictureRenderService::~PictureRenderService() { CloseForGood(); }

int PictureRenderService::Open(const Engine::OpenParams& params) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  openParams_ = params;
  logger_ = params.logger;
  if (!openParams_.renderVideoCB) {
    isOpen_ = true;
    return STATUS_SUCCESS;
  }
  int status = media::SampleList::Create(dataQueue_, 100);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Data Queue.\n");
    return status;
  }
  handOverTimer_.Start();
  const int started = StartThread("Open");
  if (started != STATUS_SUCCESS) {
    return started;
  }
  isOpen_ = true;
  return STATUS_SUCCESS;
}

// CloseActual calls this after the thread has ended, which matters because ThreadFunction pops
// from dataQueue_ without cond_.
void PictureRenderService::ResetOnClose() {
  pending_ = media::Sample();
  dataQueue_.reset();
}

void PictureRenderService::RenderPicture(const media::Sample& picture, const std::vector<media::Sample>& data,
                                         const NodeStats& dataOutputQueue) {
  if (HandOver(picture, data, dataOutputQueue)) WakeHandOver();
}

bool PictureRenderService::HandOver(const media::Sample& picture, const std::vector<media::Sample>& data,
                                    const NodeStats& dataOutputQueue) {
  ConditionalVariable::LockGuard guard(cond_);
  for (const media::Sample& sample : data) {
    AddDataSample(sample, dataOutputQueue);
  }
  renderStats_.UpdateInputSample(picture, kProcess, 1);
  ZVMAF_ASSERT_TEXT(picture.HasObject(), "sample.HasObject()");
  ZVMAF_ASSERT_TEXT(picture.GetPictureSampleDesc() != nullptr, "sample->GetPictureSampleDesc() != NULL");
  if (GetThreadState() != THREAD_STATE_RUNNING) {
    return false;
  }
  // The warning depends on the time since the previous overrun, as the timer restarts at each one:
  // with overruns every 40 ms, the first after a quiet spell of more than 4 s is logged and the
  // rest just raise the counter.
  if (pending_.HasObject()) {
    const int64_t elapsedMS = handOverTimer_.GetElapsedTimeMS();
    const uint64_t count = ++overrunCounter_;
    if (overrunTimer_.GetElapsedTimeS() > 4) {
      ZVMAF_WARN_PRINTF("Picture renderer callback is running behind. Counter=%llu Elapsed %lld MS\n",
                        static_cast<unsigned long long>(count), static_cast<long long>(elapsedMS));
    }
    overrunTimer_.Reset();
  }
  handOverTimer_.Reset();
  pending_ = picture;
  return true;
}

void PictureRenderService::AwaitHandOver() {
  std::unique_lock<std::mutex> lock(handOverMutex_);
  cond_.UnLock();
  handedOver_.wait(lock);
  lock.unlock();
  cond_.Lock();
}

// The empty lock scope waits out a thread that is about to sleep: AwaitHandOver holds
// handOverMutex_ from before it gives cond_ up until it waits, so the notification cannot fall in
// between.
void PictureRenderService::WakeHandOver() {
  { std::lock_guard<std::mutex> lock(handOverMutex_); }
  handedOver_.notify_all();
}

void PictureRenderService::AddDataSample(const media::Sample& sample, const NodeStats& dataOutputQueue) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  dataOutputQueue.UpdateOutputSample(sample, kProcess, 1);
  renderStats_.UpdateInputSample(sample, kProcess, 1);
  if (GetThreadState() != THREAD_STATE_RUNNING || !dataQueue_.HasObject()) {
    return;
  }
  const int status = dataQueue_->PushBack(sample, 0);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "AddDataSample", "Error '%s' while queuing \n%s\n", StatusName(status),
                       SampleText(sample).c_str());
  }
}

bool PictureRenderService::HasPendingPicture() {
  ConditionalVariable::LockGuard guard(cond_);
  return pending_.HasObject();
}

void PictureRenderService::DropPendingPicture() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  pending_ = media::Sample();
  if (releaseListener_) releaseListener_();
}

int PictureRenderService::ThreadFunction() {
  EnterThread();
  while (!stopNow_) {
    media::Sample picture = pending_;
    pending_ = media::Sample();
    // Only the data handed over so far: those of a later hand-over follow its picture.
    int64_t queuedData = dataQueue_->GetCount();
    cond_.UnLock();
    ZVMAF_ASSERT_TEXT(static_cast<bool>(openParams_.renderVideoCB), "openParams_.renderVideoCB != NULL");
    if (picture.HasObject()) {
      if (releaseListener_) releaseListener_();
      openParams_.renderVideoCB(picture);
      // Let go at once, since the thread may sleep in AwaitHandOver before this variable's scope
      // ends and would keep the buffer in use meanwhile.
      picture = media::Sample();
    }
    media::Sample data;
    while (queuedData-- > 0 && dataQueue_->PopFront(data) == STATUS_SUCCESS) {
      openParams_.renderVideoCB(data);
      data = media::Sample();
    }
    cond_.Lock();
    // A picture handed over during the callbacks notified nobody, so the slot is looked at before
    // sleeping.
    if (pending_.HasObject()) {
      continue;
    }
    if (stopNow_) {
      break;
    }
    AwaitHandOver();
  }
  LeaveThread();
  return 0;
}

}  // namespace player
}  // namespace zvmaf
