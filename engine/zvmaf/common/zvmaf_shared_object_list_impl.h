// zvmaf::SharedObjectList<T, U>: the bounded first-in-first-out queue of shared handles
// between pipeline stages (demuxer, decoders, renderers, pacer). Elements are handles: an
// insertion copies one reference, never the media data.
//
// The queue's ConditionalVariable is both its lock and what producers and consumers wait on:
// a stage takes a LockGuard on GetCond(), calls the ...Actual operations or TimedWait, and
// re-checks. A stage that waits on several queues registers its own condition variable as a
// listener with each, so one wait wakes on any of them.
//
// Two rules for callers:
//  - Never register or remove a listener while holding that listener's lock. Registration
//    takes the listener list exclusively; a broadcast holds it shared while it takes each
//    listener's lock, so the two would wait for each other.
//  - The ...Actual operations (and so InsertListEntry) may give up the caller's hold on
//    GetCond()'s lock and take it back before they return: with listeners registered, they
//    wake them with the queue unlocked. Anything read under that lock before the call must
//    be read again after it.
//
// A waiting insertion measures its time-out on the clock the queue was made with (the steady
// clock by default), and waits through it.
//
// Results are status codes: 0, STATUS_CLOSED once destruction has begun,
// STATUS_INVALID_REFERENCE for an empty handle, STATUS_BUFFER_QUEUE_FULL / _EMPTY,
// STATUS_EXCEPTION when no list node could be made, STATUS_TIMEDOUT when a waiting insertion
// found no room in time, or a forced status (none is set unless a caller sets one).
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <utility>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_safe_numeric_cast_impl.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {

namespace shared_object_list_internal {

// Handles say whether they hold an object through HasObject; plain smart pointers through
// their bool conversion.
template <typename T>
bool HoldsObject(const T& item) {
  if constexpr (requires { item.HasObject(); }) {
    return item.HasObject();
  } else {
    return static_cast<bool>(item);
  }
}

}  // namespace shared_object_list_internal

// U is carried for the instantiations' sake (they name the element type twice); the queue
// stores and hands out T only.
template <typename T, typename U = T>
class SharedObjectList : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('LIST');
  static constexpr int32_t UNSET_STATUS = STATUS_SIGNAL_UNSET;
  static constexpr int64_t STEP_TIMEOUT_MS = 100;

  // A queue of at most `maxCount` entries (-1: unbounded). 0, or STATUS_INSUFFICIENT_MEMORY
  // when no queue could be made. The reader/writer lock's resource error propagates.
  static int32_t Create(SharedPointer<SharedObjectList>& list, int64_t maxCount,
                        const SharedPointer<Clock>& clock = Clock::Steady()) {
    list.reset();
    try {
      list.reset(new SharedObjectList(maxCount, clock));
    } catch (const std::bad_alloc&) {
      list.reset();
    }
    return list.HasObject() ? STATUS_SUCCESS : STATUS_INSUFFICIENT_MEMORY;
  }

  virtual ~SharedObjectList() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    {
      ConditionalVariable::LockGuard guard(cond_);
      while (broadcastCounter_ > 0) {
        guard.TimedWait(STEP_TIMEOUT_MS);
      }
      ZVMAF_ASSERT(broadcastCounter_ == 0);
      ZVMAF_ASSERT(!shuttingDown_);
      shuttingDown_ = true;
      // Blocked producers and consumers wake, see STATUS_CLOSED and leave.
      while (guard.GetWaiterCount() > 0) {
        guard.Broadcast();
        guard.TimedWait(STEP_TIMEOUT_MS);
      }
      magic_ = 0;
    }
  }

  // The lock and condition of the queue.
  ConditionalVariable& GetCond() const { return cond_; }

  // Caller holds GetCond()'s lock.
  int32_t InsertListEntryActual(const T& item, bool back, bool force) {
    return InsertEntry(item, back, force, true);
  }

  // Appends without waking the insertion listeners, for a producer that adds a batch: it
  // calls TellInsertion once the batch is in, and before anything that may keep it from
  // doing so for long (a wait of its own). Waiters on GetCond() are woken as usual.
  int32_t PushBackUntold(const T& item) {
    ConditionalVariable::LockGuard guard(cond_);
    return InsertEntry(item, true, false, false);
  }

  // Wakes the insertion listeners, as an insertion does.
  void TellInsertion() {
    ConditionalVariable::LockGuard guard(cond_);
    BroadcastOnInsertion();
  }

  // Caller holds GetCond()'s lock; waits up to `timeoutMS` (not negative) for room, giving
  // the lock up while it waits.
  int32_t InsertListEntry(const T& item, bool back, int64_t timeoutMS) {
    int32_t result = InsertListEntryActual(item, back, false);
    if (result != STATUS_BUFFER_QUEUE_FULL || timeoutMS == 0) {
      return result;
    }
    Timer timer(clock_);
    ZVMAF_ASSERT(timeoutMS >= 0);
    int64_t step = 0;
    do {
      step = timer.ComputeStepTimeOutMS(timeoutMS, STEP_TIMEOUT_MS);
      if (step > 0) {
        clock_->TimedWait(cond_, step);
      }
      result = InsertListEntryActual(item, back, false);
    } while (result == STATUS_BUFFER_QUEUE_FULL && step > 0);
    return result == STATUS_BUFFER_QUEUE_FULL ? STATUS_TIMEDOUT : result;
  }

  // Caller holds GetCond()'s lock. `out` is empty on every result but 0.
  int32_t RemoveListEntryActual(T& out, bool front, bool force) {
    if (!cond_.IHoldLock()) {
      ZVMAF_ASSERT_FAILED("cond_.IHoldLock()");
    }
    out = T();
    if (shuttingDown_) {
      return STATUS_CLOSED;
    }
    if (!force && removeStatus_ != UNSET_STATUS) {
      return removeStatus_;
    }
    if (list_.empty()) {
      return STATUS_BUFFER_QUEUE_EMPTY;
    }
    if (front) {
      out = std::move(list_.front());
      list_.pop_front();
    } else {
      out = std::move(list_.back());
      list_.pop_back();
    }
    BroadcastOnRemoval();
    return STATUS_SUCCESS;
  }

  void BroadcastOnInsertion() {
    Broadcast(broadcastOnInsertion_, insertionListeners_, insertionListenerHandles_);
  }
  void BroadcastOnRemoval() {
    Broadcast(broadcastOnRemoval_, removalListeners_, removalListenerHandles_);
  }

  int32_t PushBack(const T& item, int64_t timeoutMS) {
    ConditionalVariable::LockGuard guard(cond_);
    return InsertListEntry(item, true, timeoutMS);
  }

  int32_t PopFront(T& out) {
    ConditionalVariable::LockGuard guard(cond_);
    return RemoveListEntryActual(out, true, false);
  }

  // Empties the queue. The handles are released after the lock is given up, so no queued
  // object is destroyed while the queue is locked.
  void Flush() {
    std::list<T> removed;
    {
      ConditionalVariable::LockGuard guard(cond_);
      T item;
      while (RemoveListEntryActual(item, true, false) == STATUS_SUCCESS) {
        removed.push_back(std::move(item));
      }
    }
  }

  int64_t GetCount() const {
    ConditionalVariable::LockGuard guard(cond_);
    return SafeNumericCastImpl<int64_t>(list_.size());
  }

  int64_t GetMaxCount() const {
    ConditionalVariable::LockGuard guard(cond_);
    return maxCount_;
  }

  void AddInsertionListener(ConditionalVariable* cond) {
    Register(cond, true, insertionListeners_, insertionListenerHandles_, broadcastOnInsertion_);
  }
  void RemoveInsertionListener(ConditionalVariable* cond) {
    Register(cond, false, insertionListeners_, insertionListenerHandles_, broadcastOnInsertion_);
  }
  void AddRemovalListener(ConditionalVariable* cond) {
    Register(cond, true, removalListeners_, removalListenerHandles_, broadcastOnRemoval_);
  }
  void RemoveRemovalListener(ConditionalVariable* cond) {
    Register(cond, false, removalListeners_, removalListenerHandles_, broadcastOnRemoval_);
  }

 private:
  using Listeners = std::list<ConditionalVariable*>;
  using ListenerHandles = std::list<SharedPointer<ConditionalVariable>>;

  SharedObjectList(int64_t maxCount, const SharedPointer<Clock>& clock)
      : clock_(Clock::OrSteady(clock)),
        cond_(),
        maxCount_(maxCount),
        list_(),
        insertStatus_(UNSET_STATUS),
        removeStatus_(UNSET_STATUS),
        broadcastOnInsertion_(false),
        broadcastOnRemoval_(false),
        broadcastCounter_(0),
        listenerLock_(),
        shuttingDown_(false),
        magic_(MAGIC) {
    cond_.ConstructorInit();
  }

  // Caller holds cond_'s lock; `tell` says whether the insertion listeners are woken.
  int32_t InsertEntry(const T& item, bool back, bool force, bool tell) {
    if (!cond_.IHoldLock()) {
      ZVMAF_ASSERT_FAILED("cond_.IHoldLock()");
    }
    if (shuttingDown_) {
      return STATUS_CLOSED;
    }
    if (!shared_object_list_internal::HoldsObject(item)) {
      return STATUS_INVALID_REFERENCE;
    }
    if (!force && insertStatus_ != UNSET_STATUS) {
      return insertStatus_;
    }
    if (maxCount_ >= 0 && static_cast<int64_t>(list_.size()) >= maxCount_) {
      return STATUS_BUFFER_QUEUE_FULL;
    }
    try {
      if (back) {
        list_.push_back(item);
      } else {
        list_.push_front(item);
      }
    } catch (...) {
      return STATUS_EXCEPTION;
    }
    if (tell) {
      BroadcastOnInsertion();
    } else {
      BroadcastWaiters();
    }
    return STATUS_SUCCESS;
  }

  static void BroadcastListener(ConditionalVariable& listener) {
    // A producer may insert while holding its own stage's lock, which is a listener here.
    if (listener.IHoldLock()) {
      listener.Broadcast();
    } else {
      listener.Lock();
      listener.Broadcast();
      listener.UnLock();
    }
  }

  // Caller holds cond_'s lock, and holds it again on return. Listeners are woken with cond_
  // released, so a listener's owner that is itself inserting into this queue cannot
  // dead-lock against us.
  void Broadcast(bool enabled, Listeners& listeners, ListenerHandles& handles) {
    if (!enabled) {
      BroadcastWaiters();
      return;
    }
    ++broadcastCounter_;
    ZVMAF_ASSERT(broadcastCounter_ >= 0);
    cond_.UnLock();
    {
      std::shared_lock<std::shared_mutex> shared(listenerLock_);
      for (ConditionalVariable* listener : listeners) {
        BroadcastListener(*listener);
      }
      for (const SharedPointer<ConditionalVariable>& listener : handles) {
        BroadcastListener(listener.GetRef());
      }
    }
    cond_.Lock();
    --broadcastCounter_;
    ZVMAF_ASSERT(broadcastCounter_ >= 0);
    BroadcastWaiters();
  }

  // Caller holds cond_'s lock. Waiters enter and leave their wait holding that lock, so the
  // count read here is exact, and a broadcast nobody waits for is skipped: on a busy queue
  // most hand-offs find the other side running.
  void BroadcastWaiters() {
    if (cond_.GetWaiterCount() > 0) {
      cond_.Broadcast();
    }
  }

  void Register(ConditionalVariable* cond, bool add, Listeners& listeners,
                ListenerHandles& handles, bool& flag) {
    std::unique_lock<std::shared_mutex> exclusive(listenerLock_);
    if (add) {
      listeners.push_back(cond);
    } else {
      listeners.remove(cond);
    }
    ConditionalVariable::LockGuard guard(cond_);
    flag = !listeners.empty() || !handles.empty();
  }

  const SharedPointer<Clock> clock_;
  mutable ConditionalVariable cond_;
  int64_t maxCount_;
  std::list<T> list_;
  int32_t insertStatus_;
  int32_t removeStatus_;
  bool broadcastOnInsertion_;
  bool broadcastOnRemoval_;
  int64_t broadcastCounter_;
  std::shared_mutex listenerLock_;
  Listeners insertionListeners_;
  ListenerHandles insertionListenerHandles_;
  Listeners removalListeners_;
  ListenerHandles removalListenerHandles_;
  bool shuttingDown_;
  uint32_t magic_;
};

}  // namespace zvmaf
