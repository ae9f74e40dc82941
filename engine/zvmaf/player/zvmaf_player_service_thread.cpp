/*
 * Takes a worker thread through its life under one lock, cond_, on behalf of the services derived
 * from it. The state goes from unset to starting, running and stopped, and StopActual puts it back
 * to unset after the join. StartThread and StopActual wait on cond_ for the broadcasts of
 * EnterThread and LeaveThread, so a service's ThreadFunction has to call both.
 */
#include "zvmaf/player/zvmaf_player_service_thread.h"

#include <string>

#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

ServiceThread::ServiceThread(const char* name, const SharedPointer<Logger>& logger)
    : logger_(logger), name_(name) {
  cond_.ConstructorInit();
}

int ServiceThread::Start() {
  ConditionalVariable::LockGuard guard(cond_);
  const int status = PrepareStart();
  if (status != STATUS_SUCCESS) {
    return status;
  }
  return StartThread("Start");
}

int ServiceThread::Stop() {
  ConditionalVariable::LockGuard guard(cond_);
  return StopActual();
}

int ServiceThread::StartThread(const char* operation) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  threadState_.store(THREAD_STATE_STARTING);
  int status = STATUS_SUCCESS;
  if (!Thread::Create(thread_, [this] { ThreadFunction(); }, name_)) {
    threadState_.store(THREAD_STATE_UNSET);
    status = STATUS_INSUFFICIENT_MEMORY;
  } else {
    // The thread's EnterThread broadcasts once it runs.
    while (threadState_.load() == THREAD_STATE_STARTING) {
      cond_.Wait();
    }
    // A thread that came up and left again before this wait got the lock back shows as stopped,
    // which counts as a failed start.
    status = threadState_.load() == THREAD_STATE_RUNNING ? STATUS_SUCCESS : STATUS_ERROR;
  }
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, operation, "%s%s Thread.\n",
                       status == STATUS_INSUFFICIENT_MEMORY ? "Error Creating " : "ERROR: Starting ", name_);
    StopActual();
  }
  return status;
}

int ServiceThread::StopActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  const auto alive = [this] {
    const ThreadState state = threadState_.load();
    return state != THREAD_STATE_UNSET && state != THREAD_STATE_STOPPED;
  };
  if (alive()) {
    stopNow_ = true;
    WakeToStop();
  }
  // Wait gives cond_ up, which the thread needs in order to see the flag and to get through
  // LeaveThread.
  while (alive()) {
    stopNow_ = true;
    cond_.Broadcast();
    cond_.Wait();
  }
  // The thread has ended: joining it cannot wait for anything that needs the lock.
  thread_.reset();
  stopNow_ = false;
  threadState_.store(THREAD_STATE_UNSET);
  ResetAfterStop();
  return STATUS_SUCCESS;
}

void ServiceThread::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopActual();
  ResetOnClose();
  isOpen_ = false;
}

void ServiceThread::CloseForGood() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  ConditionalVariable::LockGuard guard(cond_);
  // Checked again under the lock, because a close that finished while this one waited has set
  // magic_ to 0.
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  CloseActual();
  magic_ = 0;
}

void ServiceThread::EnterThread() {
  ZVMAF_LOG_AT_IN(logger_, Logger::LEVEL_DEBUG, "ThreadFunction", "%s Thread (%lld) Started.\n", name_,
                  ThreadID());
  // StartThread holds cond_ until its Wait, so this blocks until the starter is listening and the
  // broadcast below cannot be missed.
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_.load(), "!stopNow_");
  threadState_.store(THREAD_STATE_RUNNING);
  cond_.Broadcast();
}

void ServiceThread::LeaveThread() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  ZVMAF_LOG_AT_IN(logger_, Logger::LEVEL_DEBUG, "ThreadFunction", "%s Thread (%lld) Stopped.\n", name_,
                  ThreadID());
  threadState_.store(THREAD_STATE_STOPPED);
  cond_.Broadcast();
  cond_.UnLock();
}

}  // namespace player
}  // namespace zvmaf
