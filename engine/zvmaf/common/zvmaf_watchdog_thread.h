// zvmaf::WatchDogThread: one worker thread that calls a callback whenever a time-out passes
// without being restarted. A positive time-out gives a call every that many milliseconds
// (counted from the end of the previous call), 0 gives one call at once, a negative value
// switches the calls off; RestartTimer, called from the code being watched, postpones the
// next call. The media sample writers use one as their periodic timer, and a Mutex's
// lock-holder report prints through one.
//
// The thread starts on first use (in practice from Create) and ends with the object. The
// callback runs without any of the watchdog's locks held, so it may change its own
// watchdog's time-out; it must not do so once the watchdog is being destroyed. The time-outs
// are measured, and waited for, on the clock the watchdog is given (the steady clock by
// default).
#pragma once

#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {

class WatchDogThread : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('WDTH');
  using WDFunction = std::function<void()>;

  class PIMPL;

  // A running watchdog in `watchDog`, or the process stops: a thread that cannot be started
  // here is a fatal condition.
  static bool Create(SharedPointer<WatchDogThread>& watchDog, const WDFunction& wdFunction,
                     int32_t timeOutMS, const SharedPointer<Clock>& clock = Clock::Steady());
  static bool Create(SharedPointer<WatchDogThread>& watchDog, void (*function)(void*), void* arg,
                     int32_t timeOutMS);
  static bool Create(SharedPointer<WatchDogThread>& watchDog, void (*function)(),
                     int32_t timeOutMS);
  template <typename C>
  static bool CreateMemberFunction(SharedPointer<WatchDogThread>& watchDog, C* object,
                                   void (C::*function)(), int32_t timeOutMS,
                                   const SharedPointer<Clock>& clock = Clock::Steady()) {
    return Create(watchDog, WDFunction([object, function]() { (object->*function)(); }),
                  timeOutMS, clock);
  }

  // Measures and waits on `clock` (the steady clock for an empty handle).
  explicit WatchDogThread(const SharedPointer<Clock>& clock = Clock::Steady());
  ~WatchDogThread();

  void ConstructorInit();
  void ConstructorInit(const WDFunction& wdFunction, int32_t timeOutMS);

  // Each returns false when the worker could not be started.
  bool SetCallback(const WDFunction& wdFunction);
  // True when the worker is running.
  bool SetTimeOut(int32_t timeOutMS);
  bool RestartTimer();
  bool ClearTimeOut();

 private:
  // Caller holds mutex_. Creates the state and starts the worker on first use.
  bool CheckPIMPL();

  Mutex mutex_;
  SharedPointer<Clock> clock_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
