/*
 * Runs registered callbacks on two background threads: one calls update functions that were
 * triggered since their last run, the other calls time-out functions when their due time comes.
 * Each thread owns a side, whose lock guards its lists and also the counters, due times and list
 * flags of the functions registered there. Other threads append to a pending list and signal; the
 * thread moves pending entries to its active list, then releases the lock around each callback.
 * Threads have to be started before anything is registered, and a registration is taken off before
 * its functions are destroyed. Without a worker of its own, a registration shares one process-wide
 * worker.
 */
#include "zvmaf/iostats/zvmaf_iostats_worker.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_report.h"

namespace zvmaf {
namespace iostats {
namespace internals {

using LockGuard = ConditionalVariable::LockGuard;

// The update side keeps its active list in `mainList` and its pending list in `addedList`;
// the time-out side its run list and its add list. `idle` is set only while the update
// thread waits with nothing listed, the one time a trigger has to wake it; `hurry` asks it
// to start its next pass without waiting out the interval.
class GUpdateWorker::Side : private NonCopyable {
 public:
  explicit Side(const SharedPointer<Clock>& clockIn) : clock(clockIn) { cond.ConstructorInit(); }
  ~Side() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  ConditionalVariable cond;
  // What the thread's polls and pauses are measured on.
  SharedPointer<Clock> clock;
  // Moves from STARTING, set by the starter, to RUNNING and STOPPED, both set by the thread itself
  // under the lock. Triggers and additions are accepted only while it is RUNNING.
  int32_t threadState = THREAD_STATE_UNSET;
  bool stop = false;
  // Set while the thread walks its active list or runs callbacks with the lock released. Removals
  // wait for it to clear, which keeps the thread's iterators and plain Function pointers valid
  // across a callback.
  bool busy = false;
  bool idle = false;
  bool hurry = false;
  std::list<FunctionHandle> mainList;
  std::list<FunctionHandle> addedList;
  uint32_t magic_ = MAGIC;
};

namespace {

// The process-wide worker and its lock, made on first use. The lock is never destroyed, so
// registrations made or dropped while the process exits still find it.
Mutex* NewMutex() {
  Mutex* mutex = new Mutex();
  mutex->ConstructorInit();
  return mutex;
}

Mutex& GUDWorkerMutex() {
  static Mutex* gUDWorkerMutex_ = NewMutex();
  return *gUDWorkerMutex_;
}
// Released by the exit-time clean-up; the worker ends with its last registration.
SharedPointer<GUpdateWorker>& GUDWorker() {
  static SharedPointer<GUpdateWorker> gUDWorker_;
  return gUDWorker_;
}

// Threads that did not stop in time keep running on what they hold; their handles are kept
// here for good so that no one joins or frees them.
void KeepAbandonedThread(const SharedPointer<Thread>& thread) {
  // Both objects are reached through plain static pointers, so no destructor runs on them at
  // process exit.
  static Mutex* mutex = NewMutex();
  static std::list<SharedPointer<Thread>>* abandoned = new std::list<SharedPointer<Thread>>();
  Mutex::LockGuard lock(*mutex);
  abandoned->push_back(thread);
}

// The format has to take exactly two long long values, the process id and then the thread id.
void PrintThreadLine(const char* format) {
  if (!GetIOStatsDebugFlag()) return;
  std::fprintf(stdout, format, static_cast<long long>(Thread::GetProcessID()),
               static_cast<long long>(Thread::GetThreadID()));
  std::fflush(stdout);
}

}  // namespace

// ---- Functions.

GUpdateWorker::Function::Function(const Callable& function) : function_(function) {
  ZVMAF_ASSERT(function_);
}

// A list holds its own handle to a function, so the flag has to be cleared before an entry is
// erased; otherwise dropping the last handle fails here.
GUpdateWorker::Function::~Function() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!currentlyInAList_);
  magic_ = 0;
}

bool GUpdateWorker::Function::Create(SharedPointer<Function>& out, const Callable& function) {
  out.reset(new Function(function));
  return out.HasObject();
}

// The wrapper fills function_, which the registration checks require to be set. The time-out
// thread calls timeOut_ directly, because it needs the returned delay that the wrapper discards.
bool GUpdateWorker::Function::CreateTimeOut(SharedPointer<Function>& out, const TimeOutCallable& timeOut) {
  if (!timeOut || !Create(out, [timeOut] { timeOut(); })) return false;
  out->timeOut_ = timeOut;
  return true;
}

// ---- The worker.

bool GUpdateWorker::Create(SharedPointer<GUpdateWorker>& newWorker) {
  ZVMAF_ASSERT(StaticUnitTestsFinished());
  // Held across Start, so a second caller arriving meanwhile waits and receives a worker whose two
  // threads already run.
  Mutex::LockGuard lock(GUDWorkerMutex());
  SharedPointer<GUpdateWorker>& gUDWorker_ = GUDWorker();
  if (!gUDWorker_.HasObject()) {
    gUDWorker_.reset(new GUpdateWorker());
    ZVMAF_ASSERT(gUDWorker_);
    const Status status = gUDWorker_->Start();
    ZVMAF_ASSERT(status == ::zvmaf::STATUS_SUCCESS);
  }
  if (&newWorker != &gUDWorker_) newWorker = gUDWorker_;
  ZVMAF_ASSERT(newWorker);
  return true;
}

void GUpdateWorker::ShutdownGUDWorker() {
  ZVMAF_ASSERT(StaticUnitTestsFinished());
  // Declared outside the locked block so that the worker, if this was its last handle, is
  // destroyed after the lock is released. Its destructor waits for callbacks, and one that asked
  // for the shared worker would otherwise block on this lock.
  SharedPointer<GUpdateWorker> last;
  {
    Mutex::LockGuard lock(GUDWorkerMutex());
    last.Swap(GUDWorker());
  }
}

// Starts no thread; Start does that. Both sides are built from clock_, so clock_ has to stay
// declared ahead of them in the class.
GUpdateWorker::GUpdateWorker(int64_t stopBoundMS, const SharedPointer<Clock>& clock)
    : clock_(Clock::OrSteady(clock)),
      update_(new Side(clock_)),
      esTimeOut_(new Side(clock_)),
      stopBoundMS_(stopBoundMS) {}

// Returns true only after the body has left STARTING, so a registration made right afterwards is
// not refused. If creation fails the state stays STARTING, which additions and triggers refuse and
// StopThread does not wait on.
bool GUpdateWorker::StartThread(Side& side, SharedPointer<Thread>& handle, void (*body)(Side&),
                                const SharedPointer<Side>& keepAlive, const char* name) {
  LockGuard guard(side.cond);
  side.threadState = THREAD_STATE_STARTING;
  // The thread holds its side itself, so an abandoned thread never runs on freed lists.
  const bool created = Thread::Create(handle, [keepAlive, body] { body(*keepAlive); }, name);
  if (!created) return false;
  while (side.threadState == THREAD_STATE_STARTING) guard.Wait();
  return true;
}

Status GUpdateWorker::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (!StartThread(*update_, updateFuncThreadHandle_, &UpdateThreadFunction, update_,
                   "ZVIOStats:Update")) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Thread::CreateMemberFunction( updateFuncThreadHandle_, this, "
                        "&GUpdateWorker::UpdateThreadFunction, \"ZVIOStats:Update\")");
  }
  if (!StartThread(*esTimeOut_, esTimeOutFuncThreadHandle_, &ESTimeOutThreadFunction, esTimeOut_,
                   "ZVIOStats:ESTimeOut")) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Thread::CreateMemberFunction( esTimeOutFuncThreadHandle_, "
                        "this, &GUpdateWorker::ESTimeOutThreadFunction, \"ZVIOStats:ESTimeOut\")");
  }
  return STATUS_SUCCESS;
}

void GUpdateWorker::UpdateThreadFunction(Side& side) {
  PrintThreadLine("IOStats Update Thread (%lld:%lld) Started.\n");
  LockGuard guard(side.cond);
  ZVMAF_ASSERT(side.threadState == THREAD_STATE_STARTING);
  side.threadState = THREAD_STATE_RUNNING;
  guard.Broadcast();
  // Lets the first pass start at once; lastPassMS has no meaning until a pass has begun.
  bool passed = false;
  int64_t lastPassMS = 0;
  while (!side.stop) {
    // Until the interval since the last pass is over, triggers gather without waking the
    // thread and share the next pass.
    if (passed) {
      // Counted from the start of the last pass, not its end. If the interval were 100 ms, a pass
      // begun at 1000 would allow the next at 1100 even if its callbacks took 60 ms, and a pass
      // lasting 130 ms would be followed without a wait. The clock is read again after each
      // wake-up because a broadcast can end the wait early.
      const int64_t dueMS = lastPassMS + kPassIntervalMS;
      for (int64_t nowMS = side.clock->NowMS(); nowMS < dueMS && !side.stop && !side.hurry;
           nowMS = side.clock->NowMS()) {
        side.clock->TimedWait(side.cond, dueMS - nowMS);
      }
      if (side.stop) break;
    }
    // Entries are taken over only between passes, so a function listed during a pass is first
    // called in the next one.
    if (!side.addedList.empty()) side.mainList.splice(side.mainList.end(), side.addedList);
    if (side.mainList.empty()) {
      // Nothing to run until a trigger lists a function; the trigger and the stop wake it.
      side.idle = true;
      guard.Wait();
      side.idle = false;
      continue;
    }
    // Cleared as the pass begins, so an urgent trigger that arrives while callbacks run still
    // speeds up the following pass.
    side.hurry = false;
    passed = true;
    lastPassMS = side.clock->NowMS();
    side.busy = true;
    for (auto fnIT = side.mainList.begin(); fnIT != side.mainList.end();) {
      Function* function = fnIT->Get();
      if (function == nullptr) {
        ZVMAF_ERROR_PRINTF_IN("UpdateThreadFunction", "FIXME: UnExpected State.\n");
        fnIT = side.mainList.erase(fnIT);
        continue;
      }
      ZVMAF_IOSTATS_ASSERT_AS("UpdateThreadFunction", (*fnIT)->currentlyInAList_);
      if (!function->function_) {
        ZVMAF_ERROR_PRINTF_IN("UpdateThreadFunction", "FIXME: UnExpected State.\n");
        function->currentlyInAList_ = false;
        fnIT = side.mainList.erase(fnIT);
        continue;
      }
      // Equal counts mean no trigger is outstanding, so the entry leaves the list without a call.
      if (function->triggerCount_ == function->processedCount_) {
        function->currentlyInAList_ = false;
        fnIT = side.mainList.erase(fnIT);
        continue;
      }
      // Recorded before the call so that a trigger arriving during it is not lost. With
      // triggerCount_ 1 and processedCount_ 0, processedCount_ becomes 1; a trigger during the
      // callback raises triggerCount_ to 2, and the difference earns another call in the next
      // pass.
      function->processedCount_ = function->triggerCount_;
      guard.UnLock();
      function->function_();
      guard.Lock();
      // A function triggered again during its call stays listed for the next pass instead of
      // running again now, so one that triggers itself cannot keep this pass from ending.
      if (function->triggerCount_ != function->processedCount_) {
        ++fnIT;
      } else {
        function->currentlyInAList_ = false;
        fnIT = side.mainList.erase(fnIT);
      }
    }
    side.busy = false;
    // Wakes removals waiting for busy to clear and flushes waiting for their function to leave the
    // list.
    guard.Broadcast();
  }
  PrintThreadLine("IOStats Update Thread (%lld:%lld) Stopped.\n");
  side.threadState = THREAD_STATE_STOPPED;
  guard.Broadcast();
}

// Sleeps until the earliest due time, collects what is due under the lock, calls it with the lock
// released, then sets new due times. A negative dueNS_ means listed but not scheduled.
void GUpdateWorker::ESTimeOutThreadFunction(Side& side) {
  PrintThreadLine("IOStats Elementary Stream TimeOut Thread (%lld:%lld) Started.\n");
  LockGuard guard(side.cond);
  ZVMAF_ASSERT(side.threadState == THREAD_STATE_STARTING);
  side.threadState = THREAD_STATE_RUNNING;
  guard.Broadcast();
  std::vector<Function*> due;
  while (!side.stop) {
    side.mainList.splice(side.mainList.end(), side.addedList);
    // With due times of -1, 500 and 300 this ends at 300; it stays -1 if nothing is scheduled.
    int64_t firstNS = -1;
    for (const FunctionHandle& function : side.mainList) {
      if (function->dueNS_ >= 0 && (firstNS < 0 || function->dueNS_ < firstNS)) firstNS = function->dueNS_;
    }
    if (firstNS < 0) {
      // Nothing due: an addition, a removal or the stop wakes it.
      guard.Wait();
      continue;
    }
    if (side.clock->NowNS() < firstNS) {
      // The loop starts over after this wait, since it may have been ended by an addition or
      // removal that changed which function is first.
      side.clock->WaitUntilNS(side.cond, firstNS);
      continue;
    }
    const int64_t nowNS = side.clock->NowNS();
    due.clear();
    for (const FunctionHandle& function : side.mainList) {
      ZVMAF_IOSTATS_ASSERT_AS("ESTimeOutThreadFunction", function->currentlyInAList_);
      if (function->dueNS_ < 0 || function->dueNS_ > nowNS) continue;
      // Unscheduled before the call, so a callback that returns a negative delay stays listed but
      // is not called again unless it is removed and added anew.
      function->dueNS_ = -1;
      due.push_back(function.Get());
    }
    // A removal waits while the thread is busy, so the functions stay listed meanwhile.
    side.busy = true;
    guard.UnLock();
    for (Function* function : due) {
      // Used for functions without a timeOut_, which have no way to name their next delay.
      int64_t inMS = kIdlePollMS;
      if (function->timeOut_) {
        inMS = function->timeOut_();
      } else {
        function->function_();
      }
      guard.Lock();
      // Counted from the return of the callback, so a slow one pushes its own next call back. A
      // result of 20 at 1000 ms makes it due at 1020 ms; a result of 0 makes it due again in the
      // next round.
      if (inMS >= 0) function->dueNS_ = side.clock->NowNS() + inMS * 1000000;
      guard.UnLock();
    }
    guard.Lock();
    side.busy = false;
    guard.Broadcast();
  }
  PrintThreadLine("IOStats Elementary Stream TimeOut (%lld:%lld) Stopped.\n");
  side.threadState = THREAD_STATE_STOPPED;
  guard.Broadcast();
}

bool GUpdateWorker::TriggerUpdateFunction(const FunctionHandle& function, bool urgent) {
  if (!function.HasObject() || !function->function_) return false;
  LockGuard guard(update_->cond);
  if (update_->threadState != THREAD_STATE_RUNNING) return false;
  // Triggers made before the function runs collapse into one call. From counts of 5 and 5 the
  // first trigger moves triggerCount_ to 6; a second finds 6 and 5 and changes nothing. The loop
  // steps past 0 and past the processed value, so a new trigger always shows as a difference.
  if (function->triggerCount_ == function->processedCount_) {
    do {
      ++function->triggerCount_;
    } while (function->triggerCount_ == 0 ||
             function->triggerCount_ == function->processedCount_);
  }
  bool wake = false;
  if (!function->currentlyInAList_) {
    function->currentlyInAList_ = true;
    update_->addedList.push_back(function);
    wake = update_->idle;
  }
  // The broadcast cuts short the interval wait, which otherwise would not notice hurry until its
  // time was up. If hurry is already set, that wake-up has been sent.
  if (urgent && !update_->hurry) {
    update_->hurry = true;
    wake = true;
  }
  // A thread that is not idle looks at its lists again before it waits.
  if (wake) guard.Broadcast();
  return true;
}

// Blocks until outstanding calls are done and the function has left the list; false means the
// thread stopped with it still listed. It must not be called from the function's own callback,
// which would wait for itself.
bool GUpdateWorker::FlushUpdateFunction(const FunctionHandle& function) {
  if (!function.HasObject() || !function->function_) return false;
  LockGuard guard(update_->cond);
  while (update_->threadState == THREAD_STATE_RUNNING && function->currentlyInAList_) {
    // Set again on each round because a starting pass clears it, and a function triggered during
    // its call needs one more pass.
    update_->hurry = true;
    guard.Broadcast();
    guard.Wait();
  }
  return !function->currentlyInAList_;
}

// Waits for the whole running pass, including callbacks of other registrations. A callback
// therefore must not remove a function listed on its own side.
bool GUpdateWorker::RemoveFunction(Side& side, const FunctionHandle& function,
                                   const char* caller) {
  if (!function.HasObject()) return false;
  LockGuard guard(side.cond);
  // An update function is unlisted under the lock only after its callback has returned, so an
  // unlisted one is not running and there is nothing to wait for.
  if (!function->currentlyInAList_) return true;
  while (side.busy) guard.Wait();
  for (std::list<FunctionHandle>* list : {&side.addedList, &side.mainList}) {
    for (auto fnIT = list->begin(); fnIT != list->end(); ++fnIT) {
      ZVMAF_IOSTATS_ASSERT_AS(caller, (*fnIT));
      if (fnIT->Get() != function.Get()) continue;
      ZVMAF_IOSTATS_ASSERT_AS(caller, function->currentlyInAList_);
      function->currentlyInAList_ = false;
      list->erase(fnIT);
      // The thread looks at its lists again, so that one left empty waits untimed.
      guard.Broadcast();
      return true;
    }
  }
  ZVMAF_ERROR_PRINTF_IN(caller, "InValid/UnExpected State.\n");
  return false;
}

bool GUpdateWorker::RemoveUpdateFunction(const FunctionHandle& function) {
  return RemoveFunction(*update_, function, "RemoveUpdateFunction");
}

// The first call comes kIdlePollMS after the addition. Adding a function that is already listed
// succeeds and leaves its due time alone.
bool GUpdateWorker::AddESTimeOutFunction(const FunctionHandle& function) {
  if (!function.HasObject() || !function->function_) return false;
  LockGuard guard(esTimeOut_->cond);
  if (esTimeOut_->threadState != THREAD_STATE_RUNNING) return false;
  if (!function->currentlyInAList_) {
    function->currentlyInAList_ = true;
    function->dueNS_ = esTimeOut_->clock->NowNS() + kIdlePollMS * 1000000;
    esTimeOut_->addedList.push_back(function);
    // The thread may be waiting untimed or for a later due time, so it has to work out the
    // earliest one again.
    guard.Broadcast();
  }
  return true;
}

bool GUpdateWorker::RemoveESTimeOutFunction(const FunctionHandle& function) {
  return RemoveFunction(*esTimeOut_, function, "RemoveESTimeOutFunction");
}

void GUpdateWorker::StopThread(const SharedPointer<Side>& side, SharedPointer<Thread>& handle,
                               const char* listsName) {
  LockGuard guard(side->cond);
  bool abandoned = false;
  if (handle.HasObject()) {
    Timer stopTimer_(clock_);
    while (side->threadState == THREAD_STATE_RUNNING) {
      side->stop = true;
      guard.Broadcast();
      // Waits in short steps so that the bound is checked even if the thread never signals; giving
      // up can therefore come about one step later than stopBoundMS_.
      clock_->TimedWait(side->cond, kIdlePollMS);
      if (stopTimer_.GetElapsedTimeMS() > stopBoundMS_) {
        // Checked again because the thread may have stopped during the last wait, in which case it
        // can be joined normally.
        if (side->threadState == THREAD_STATE_RUNNING) {
          ZVMAF_INFO_PRINTF("%s Thread Did Not Stop Within %" PRId64 " ms; Left Running.\n",
                            listsName, stopBoundMS_);
          KeepAbandonedThread(handle);
          abandoned = true;
        }
        break;
      }
    }
    guard.UnLock();
    handle.reset();  // joins a thread that stopped; an abandoned one is held elsewhere
    guard.Lock();
  }
  // An abandoned thread still walks its lists; they go with it.
  if (abandoned) return;
  if (!side->mainList.empty() || !side->addedList.empty()) {
    ZVMAF_ERROR_PRINTF_IN("~GUpdateWorker",
                          "FIXME: ZVIOStats registered with ZVIOStats Worker Singleton.\n"
                          "    All PipeLines and PipeLineNodes should be destroyed.\n");
  }
  for (std::list<FunctionHandle>* list : {&side->mainList, &side->addedList}) {
    for (FunctionHandle& function : *list) {
      // Function's destructor asserts that this flag is off, and clearing the list may drop the
      // last handle.
      if (function.HasObject()) function->currentlyInAList_ = false;
    }
    list->clear();
  }
}

GUpdateWorker::~GUpdateWorker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The time-out side goes first because its callbacks may still trigger updates, which a stopped
  // update side would refuse.
  StopThread(esTimeOut_, esTimeOutFuncThreadHandle_, "IOStats Elementary Stream TimeOut");
  StopThread(update_, updateFuncThreadHandle_, "IOStats Update");
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---- Registrations.

GUpdateWorker::Worker::CreateParams::~CreateParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

bool GUpdateWorker::Worker::Create(SharedPointer<Worker>& newWorker, const CreateParams& params) {
  return Create(newWorker, params, SharedPointer<GUpdateWorker>());
}

// An empty worker handle selects the process-wide one. On failure newWorker is left empty.
bool GUpdateWorker::Worker::Create(SharedPointer<Worker>& newWorker, const CreateParams& params,
                                   const SharedPointer<GUpdateWorker>& worker) {
  newWorker.reset(new Worker());
  ZVMAF_ASSERT(newWorker);
  const Status status = newWorker->Start(params, worker);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Error '%s' Starting IOStats Worker.\n", StatusToCString(status));
    newWorker.reset();
    return false;
  }
  return true;
}

Status GUpdateWorker::Worker::Start(const CreateParams& params,
                                    const SharedPointer<GUpdateWorker>& worker) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  createParams_.updateFunction_ = params.updateFunction_;
  createParams_.esTimeOutFunction_ = params.esTimeOutFunction_;
  if (worker.HasObject()) {
    worker_ = worker;
  } else if (!GUpdateWorker::Create(worker_)) {
    ZVMAF_ASSERT_FAILED("GUpdateWorker::Create(worker_)");
  }
  if (createParams_.updateFunction_) {
    // Only created here; it enters the update list when it is first triggered.
    if (!GUpdateWorker::Function::Create(updateFunction_, createParams_.updateFunction_)) {
      ZVMAF_ASSERT_FAILED(
          "GUpdateWorker::Function::Create( updateFunction_, createParams_.updateFunction_)");
    }
    ZVMAF_ASSERT(updateFunction_);
  }
  if (createParams_.esTimeOutFunction_) {
    if (!GUpdateWorker::Function::CreateTimeOut(esTimeOutFunction_, createParams_.esTimeOutFunction_)) {
      ZVMAF_ASSERT_FAILED(
          "GUpdateWorker::Function::CreateTimeOut( esTimeOutFunction_, createParams_.esTimeOutFunction_)");
    }
    ZVMAF_ASSERT(esTimeOutFunction_);
    // From here on the time-out thread may call the function, even before Start returns.
    const bool added = worker_->AddESTimeOutFunction(esTimeOutFunction_);
    ZVMAF_ASSERT(added);
  }
  return STATUS_SUCCESS;
}

// Does nothing for a registration without an update function. A refused trigger, as when the
// update thread is no longer running, fails the assertion.
void GUpdateWorker::Worker::TriggerUpdate(bool urgent) {
  if (!updateFunction_.HasObject()) return;
  ZVMAF_ASSERT(worker_);
  const bool triggered = worker_->TriggerUpdateFunction(updateFunction_, urgent);
  ZVMAF_ASSERT(triggered);
}

// Blocks until callbacks in progress are finished, so it must not run inside one of this
// registration's own callbacks.
GUpdateWorker::Worker::~Worker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (worker_.HasObject()) {
    if (esTimeOutFunction_.HasObject()) {
      // Removed ahead of the update function, since a time-out callback could otherwise trigger an
      // update after the flush.
      const bool removed = worker_->RemoveESTimeOutFunction(esTimeOutFunction_);
      ZVMAF_ASSERT(removed);
    }
    if (updateFunction_.HasObject()) {
      // Gives an outstanding trigger its call before the function is removed; removal alone would
      // drop it.
      const bool flushed = worker_->FlushUpdateFunction(updateFunction_);
      ZVMAF_ASSERT(flushed);
      const bool removed = worker_->RemoveUpdateFunction(updateFunction_);
      ZVMAF_ASSERT(removed);
    }
  }
  esTimeOutFunction_.reset();
  updateFunction_.reset();
  // Released last, because dropping the final handle stops the worker's threads and reports
  // functions that are still listed.
  worker_.reset();
}

UpdateWorker::~UpdateWorker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == GUpdateWorker::MAGIC);
  magic_ = 0;
  worker_.reset();
}

}  // namespace internals
}  // namespace iostats
}  // namespace zvmaf
