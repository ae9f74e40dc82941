// The statistics model's process-wide update worker. It knows nothing about statistics: it
// runs registered callables on two threads, "ZVIOStats:Update", which runs each callable
// once per trigger (triggers that arrive before it runs coalesce), and
// "ZVIOStats:ESTimeOut", which runs each registered time-out callable when it is due: a
// time-out callable answers how long until it wants to run again, and the thread sleeps on
// its clock until the first of them is due, or without a deadline while none wants to; an
// addition, a removal and the stop wake it.
//
// The update thread starts a pass over its triggered callables at most once every
// kPassIntervalMS: a trigger that finds it idle for longer runs at once, the others wait
// for the next pass and share it. Only a trigger that finds the thread idle wakes it; an
// urgent trigger (a queue running short of records), a flush and a stop end the pause early.
//
// One GUpdateWorker serves the process; the first statistics object that needs it makes it.
// Each object registers through a GUpdateWorker::Worker, which keeps the worker alive and,
// when it is destroyed, returns only after a pending or running call of its callables has
// finished, so no callable runs on a destroyed object.
//
// Each thread's lists and lock live in a record that the thread itself keeps alive: when a
// thread does not stop within the bound, the worker abandons it without freeing anything
// it still runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {
namespace iostats {
namespace internals {

class GUpdateWorker : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');
  // How long the destructor waits for each thread to acknowledge its stop request.
  static constexpr int64_t kStopBoundMS = 999;
  // How long after its addition a time-out function first runs, and how long after each run a
  // plain callable listed as one runs again; with none due, the thread sleeps untimed.
  static constexpr int64_t kIdlePollMS = 100;
  // The least time from the start of one update pass to the start of the next.
  static constexpr int64_t kPassIntervalMS = 100;

  using Callable = std::function<void()>;
  // A time-out callable: the milliseconds of the worker's clock until it wants to run again;
  // negative for not until it is listed again.
  using TimeOutCallable = std::function<int64_t()>;

  // One registered callable with its trigger generations.
  class Function : private NonCopyable {
   public:
    explicit Function(const Callable& function);
    ~Function();
    static bool Create(SharedPointer<Function>& out, const Callable& function);
    // A time-out function that says when it is due next.
    static bool CreateTimeOut(SharedPointer<Function>& out, const TimeOutCallable& timeOut);

    Callable function_;
    TimeOutCallable timeOut_;
    // When the time-out thread runs it next, on the worker's clock; -1: not due (its lock).
    int64_t dueNS_ = -1;
    bool currentlyInAList_ = false;
    uint64_t triggerCount_ = 0;
    uint64_t processedCount_ = 0;
    uint32_t magic_ = MAGIC;
  };
  using FunctionHandle = SharedPointer<Function>;

  class Worker;

  // The process-wide worker, made and started on first use. True (failures abort).
  static bool Create(SharedPointer<GUpdateWorker>& newWorker);
  // Drops the process-wide handle; the worker goes with its last registration.
  static void ShutdownGUDWorker();

  // A worker of its own (tests); the process-wide one is made by Create. `stopBoundMS`
  // bounds the destructor's wait for each thread; the polls, pauses and that bound run on
  // `clock` (the steady clock for an empty handle).
  explicit GUpdateWorker(int64_t stopBoundMS = kStopBoundMS,
                         const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~GUpdateWorker();

  // Starts both threads; returns once both run.
  Status Start();

  // False for an empty handle or callable, or when the thread does not run. An urgent
  // trigger also cuts the pause before the next pass short.
  bool TriggerUpdateFunction(const FunctionHandle& function, bool urgent = false);
  // Returns once a pending or running call has finished and the function is in no list.
  bool FlushUpdateFunction(const FunctionHandle& function);
  bool RemoveUpdateFunction(const FunctionHandle& function);
  bool AddESTimeOutFunction(const FunctionHandle& function);
  bool RemoveESTimeOutFunction(const FunctionHandle& function);

  // What one thread works on: its lock, state, flags and lists.
  class Side;

 private:
  static void UpdateThreadFunction(Side& side);
  static void ESTimeOutThreadFunction(Side& side);
  static bool StartThread(Side& side, SharedPointer<Thread>& handle, void (*body)(Side&),
                          const SharedPointer<Side>& keepAlive, const char* name);
  void StopThread(const SharedPointer<Side>& side, SharedPointer<Thread>& handle,
                  const char* listsName);
  static bool RemoveFunction(Side& side, const FunctionHandle& function, const char* caller);

  SharedPointer<Clock> clock_;
  SharedPointer<Side> update_;
  SharedPointer<Side> esTimeOut_;
  SharedPointer<Thread> updateFuncThreadHandle_;
  SharedPointer<Thread> esTimeOutFuncThreadHandle_;
  int64_t stopBoundMS_;
  uint32_t magic_ = MAGIC;
};

// One statistics object's registration: an update callable (run once per TriggerUpdate) and
// a time-out callable (run whenever it said it would be due), either may be empty.
class GUpdateWorker::Worker : private NonCopyable {
 public:
  class CreateParams {
   public:
    CreateParams() = default;
    ~CreateParams();

    Callable updateFunction_;
    TimeOutCallable esTimeOutFunction_;
    uint32_t magic_ = MAGIC;
  };

  // Registers with the process-wide worker.
  static bool Create(SharedPointer<Worker>& newWorker, const CreateParams& params);
  // Registers with the given worker (tests).
  static bool Create(SharedPointer<Worker>& newWorker, const CreateParams& params,
                     const SharedPointer<GUpdateWorker>& worker);

  Worker() = default;
  ~Worker();

  Status Start(const CreateParams& params, const SharedPointer<GUpdateWorker>& worker);
  void TriggerUpdate(bool urgent = false);

 private:
  CreateParams createParams_;
  SharedPointer<GUpdateWorker> worker_;
  FunctionHandle updateFunction_;
  FunctionHandle esTimeOutFunction_;
  uint32_t magic_ = MAGIC;
};

// The handle a statistics object keeps of its registration.
class UpdateWorker : private NonCopyable {
 public:
  UpdateWorker() = default;
  ~UpdateWorker();

  SharedPointer<GUpdateWorker::Worker> worker_;
  uint32_t magic_ = GUpdateWorker::MAGIC;
};

}  // namespace internals
}  // namespace iostats
}  // namespace zvmaf
