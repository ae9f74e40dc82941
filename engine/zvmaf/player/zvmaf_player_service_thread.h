// ServiceThread: what every worker service of the player stands on, its thread with the
// condition and the thread state that go with it, and the one way such a thread starts, stops
// and closes. A service says what it does around those steps through the hooks below and
// publishes the steps it has (`using`).
#pragma once

#include <atomic>
#include <cstdint>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/player/zvmaf_player_engine.h"

namespace zvmaf {
namespace player {

class ServiceThread : private NonCopyable {
 public:
  ThreadState GetThreadState() const { return threadState_.load(); }
  ConditionalVariable& GetCond() { return cond_; }

 protected:
  // `name` names the thread and its lines; `logger` may be set later, before the start.
  ServiceThread(const char* name, const SharedPointer<Logger>& logger);
  virtual ~ServiceThread() = default;

  // Takes cond_, lets the service get ready (PrepareStart) and starts the thread.
  int Start();
  // Takes cond_ and stops.
  int Stop();
  // With cond_ held: stops the thread, woken wherever it sleeps, and lets the service drop
  // what belonged to the stream it played (ResetAfterStop).
  int StopActual();
  // With cond_ held: stops, and lets the service drop what its open made (ResetOnClose).
  void CloseActual();
  // With cond_ held: starts the thread and waits until it runs. On failure its line (in the
  // name of `operation`, the step that asked for the thread) and a stop.
  int StartThread(const char* operation);
  // The destructor's close, with the integrity checks; once only.
  void CloseForGood();

  // On the thread: its first step (takes cond_ and marks it running) and its last (cond_
  // held: marks it stopped and gives cond_ up).
  void EnterThread();
  void LeaveThread();

  // The service's thread body, from EnterThread to LeaveThread.
  virtual int ThreadFunction() = 0;
  // With cond_ held, before the thread starts: a status other than success stops the start.
  virtual int PrepareStart() { return STATUS_SUCCESS; }
  // With cond_ held and the stop flag set: wakes the thread where it sleeps on something other
  // than cond_.
  virtual void WakeToStop() {}
  virtual void ResetAfterStop() {}
  virtual void ResetOnClose() {}

  SharedPointer<Logger> logger_;
  ConditionalVariable cond_;
  std::atomic<bool> stopNow_{false};
  std::atomic<bool> isOpen_{false};

 private:
  const char* name_;
  std::atomic<ThreadState> threadState_{THREAD_STATE_UNSET};
  SharedPointer<Thread> thread_;
  uint32_t magic_ = kEngineMagic;
};

}  // namespace player
}  // namespace zvmaf
