// zvmaf::Thread runs one callable on a new, named operating-system thread. Creation returns
// only once the new thread has recorded its id, taken its name and entered the running
// state, so a caller never sees a thread that is still starting. Destruction joins: the
// callable must end by itself (every engine service loop has its own stop flag).
//
// The same class carries the static services every component uses without creating a
// thread: the caller's thread, process and parent process ids, naming the calling thread,
// the sleeps and the spin-wait hint.
//
// Thread::ABC is a base for a worker that runs its DoWork hook whenever it is triggered or
// its period passes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {

enum ThreadState : int32_t {
  THREAD_STATE_UNSET = 0,
  THREAD_STATE_STARTING = 1,
  THREAD_STATE_RUNNING = 2,
  THREAD_STATE_STOPPED = 3,
};

class Thread : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

  using ThreadFunctor = std::function<void()>;
  using ThreadFunctionArg = void (*)(void*);
  using ThreadFunctionVoid = void (*)();

  class PIMPL;
  class ABC;

  // Starts the thread; returns once it runs. `threadName` may be null or empty (the thread
  // then stays unnamed) and need only stay valid until the constructor returns.
  Thread(const ThreadFunctor& threadFunctor, const char* threadName);
  virtual ~Thread();

  void ConstructorInit(const ThreadFunctor& threadFunctor, const char* threadName);

  // Each Create builds and starts a thread, then stores it in the target: a handle drops
  // what it held first (whose last reference joins that older thread), an owning pointer
  // deletes the Thread it held. True when the target holds the new thread.
  template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<void, F&>>>
  static bool Create(SharedPointer<Thread>& thread, F&& threadFunctor, const char* threadName) {
    return CreateActual(thread, ThreadFunctor(std::forward<F>(threadFunctor)), threadName);
  }
  static bool Create(SharedPointer<Thread>& thread, ThreadFunctionArg function, void* arg,
                     const char* threadName);
  static bool Create(SharedPointer<Thread>& thread, ThreadFunctionVoid function,
                     const char* threadName);
  template <typename F, typename = std::enable_if_t<std::is_invocable_r_v<void, F&>>>
  static bool Create(Thread*& thread, F&& threadFunctor, const char* threadName) {
    return CreateActual(thread, ThreadFunctor(std::forward<F>(threadFunctor)), threadName);
  }
  static bool Create(Thread*& thread, ThreadFunctionArg function, void* arg,
                     const char* threadName);
  static bool Create(Thread*& thread, ThreadFunctionVoid function, const char* threadName);

  // Waits until the thread has ended. Several threads may join at once; returns at once
  // when the thread was joined already or destruction has begun. A thread must not join
  // its own Thread.
  void Join();

  // The calling thread's operating-system thread id (never 0). Every lock records its
  // holder's id, so the id is asked of the kernel once per thread and kept.
  static int64_t GetThreadID() {
    const int64_t cached = cachedThreadID_;
    return __builtin_expect(cached != 0, 1) ? cached : GetThreadIDActual();
  }
  static int64_t GetProcessID();
  // 0 when the parent cannot be found.
  static int64_t GetParentProcessID();
  // Names the calling thread; Linux keeps the first 15 characters. 0 on success, else an
  // error number; a null or empty name returns ENOSYS and changes nothing.
  static int SetName(const char* name);
  static int SetName(const std::string& name);

  // Counts of 0 or less return at once.
  static void SleepS(int64_t seconds);
  static void SleepMS(int64_t milliSeconds);
  static void SleepUS(int64_t microSeconds);
  static void SleepNS(int64_t nanoSeconds);
  // One nanosleep; an interruption is reported, and the rest of the time is not slept.
  static void SleepNSP(int64_t nanoSeconds);

  // The processor's spin-wait hint, for polling loops.
  static void CPUPause();
  // Called on each pass of some retry loops, where a pass must do something.
  static void DoNothing();

 private:
  static int64_t GetThreadIDActual();
  static void ForgetThreadIDInChild();
  static bool CreateActual(SharedPointer<Thread>& thread, const ThreadFunctor& threadFunctor,
                           const char* threadName);

  // 0 until the thread first asks; a forked child clears the forking thread's copy.
  static __thread int64_t cachedThreadID_;
  static bool CreateActual(Thread*& thread, const ThreadFunctor& threadFunctor,
                           const char* threadName);

  PIMPL* pimpl_;
  uint32_t magic_;
};

// A worker thread that calls DoWork once per Trigger (triggers arriving during a cycle
// collapse into one more cycle) and, with a period of 0 or more, also whenever the period
// passes without a trigger.
//
// A derived class sets the name and period through the constructor, calls ConstructorInit
// once it is ready for DoWork, and calls StopThread first thing in its own destructor: once
// the derived part is gone the worker must no longer be able to enter DoWork.
class Thread::ABC : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

  // What DoWork may read about the current cycle.
  class DoWorkState {
   public:
    static constexpr uint32_t MAGIC = ZVMAF_MAGIC('COND');

    explicit DoWorkState(int64_t timeOutMS);
    ~DoWorkState();
    void ConstructorInit();

    // This cycle was started by a trigger (false: by the period).
    bool triggered_;
    // Period in milliseconds; negative means triggers only.
    int64_t timeOutMS_;
    uint32_t magic_;
  };

  virtual ~ABC();

  // Starts the worker; returns once it runs.
  void ConstructorInit();
  // Asks for one DoWork cycle; false once the worker is stopping.
  bool Trigger();
  // The worker's body.
  void ThreadFunction();

 protected:
  ABC(const std::string& name, int64_t timeOutMS);

  // Stops the worker and waits until it has left its loop; DoWork is not called afterwards.
  // Repeated calls do nothing.
  void StopThread();

  const DoWorkState& GetDoWorkState() const { return doWorkState_; }

  virtual void DoWork() = 0;
  // Kept for derived classes' own use; the worker never calls it.
  virtual void DoWorkReserved() = 0;

 private:
  std::string name_;
  ConditionalVariable threadCond_;
  int32_t threadState_;
  bool doWork_;
  bool stopNow_;
  SharedPointer<Thread> thread_;
  uint32_t magic_;
  DoWorkState doWorkState_;
};

}  // namespace zvmaf
