#include "zvmaf/common/zvmaf_shared_object_list_impl.h"

#include <gtest/gtest.h>

#include "zvmaf_await.h"
#include "zvmaf_manual_clock.h"

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace {

using ObjectHandle = zvmaf::SharedPointer<int>;
using Queue = zvmaf::SharedObjectList<ObjectHandle, ObjectHandle>;
using Clock = std::chrono::steady_clock;
using zvmaf_test::ManualClock;

ObjectHandle MakeHandle(int value) { return ObjectHandle(new int(value)); }

Queue* MakeQueue(zvmaf::SharedPointer<Queue>& queue, int64_t maxCount) {
  EXPECT_EQ(Queue::Create(queue, maxCount), zvmaf::STATUS_SUCCESS);
  return queue.Get();
}

// Waits (bounded) until some thread is waiting on `cond`.
bool AwaitWaiter(zvmaf::ConditionalVariable& cond) {
  return zvmaf_test::AwaitTrue([&cond] { return cond.GetWaiterCount() > 0; });
}

TEST(SharedObjectList, TakesEntriesFirstInFirstOutAndFrontInsertionsFirst) {
  zvmaf::SharedPointer<Queue> queue;
  MakeQueue(queue, -1);
  EXPECT_EQ(queue->GetMaxCount(), -1);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(queue->PushBack(MakeHandle(i), 0), 0);
  {
    zvmaf::ConditionalVariable::LockGuard guard(queue->GetCond());
    ASSERT_EQ(queue->InsertListEntryActual(MakeHandle(0), false, false), 0);
    ObjectHandle last;
    ASSERT_EQ(queue->RemoveListEntryActual(last, false, false), 0);  // From the back.
    EXPECT_EQ(last.GetRef(), 3);
  }
  EXPECT_EQ(queue->GetCount(), 3);
  for (int expected : {0, 1, 2}) {
    ObjectHandle out;
    ASSERT_EQ(queue->PopFront(out), 0);
    EXPECT_EQ(out.GetRef(), expected);
  }
}

TEST(SharedObjectList, RefusalsAndTheirStatusCodes) {
  zvmaf::SharedPointer<Queue> none;
  zvmaf::SharedPointer<Queue> two;
  zvmaf::SharedPointer<Queue> unbounded;
  MakeQueue(none, 0);
  MakeQueue(two, 2);
  MakeQueue(unbounded, -1);

  EXPECT_EQ(unbounded->PushBack(ObjectHandle(), 0), zvmaf::STATUS_INVALID_REFERENCE);
  EXPECT_EQ(unbounded->GetCount(), 0);

  EXPECT_EQ(none->PushBack(MakeHandle(1), 0), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  {
    // Forcing bypasses only a forced status, never the capacity.
    zvmaf::ConditionalVariable::LockGuard guard(none->GetCond());
    EXPECT_EQ(none->InsertListEntryActual(MakeHandle(1), true, true), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  }

  EXPECT_EQ(two->PushBack(MakeHandle(1), 0), 0);
  EXPECT_EQ(two->PushBack(MakeHandle(2), 0), 0);
  EXPECT_EQ(two->PushBack(MakeHandle(3), 0), zvmaf::STATUS_BUFFER_QUEUE_FULL);
  EXPECT_EQ(two->GetCount(), 2);

  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unbounded->PushBack(MakeHandle(i), 0), 0);
  EXPECT_EQ(unbounded->GetCount(), 1000);

  ObjectHandle out = MakeHandle(99);
  zvmaf::SharedPointer<Queue> empty;
  MakeQueue(empty, 4);
  EXPECT_EQ(empty->PopFront(out), zvmaf::STATUS_BUFFER_QUEUE_EMPTY);
  EXPECT_FALSE(out.HasObject());  // Empty on every failure.
}

// A handle whose copies can be made to fail like a node allocation that runs out of memory.
struct FragileHandle {
  static inline bool failCopies = false;
  ObjectHandle inner;
  FragileHandle() = default;
  explicit FragileHandle(ObjectHandle h) : inner(std::move(h)) {}
  FragileHandle(const FragileHandle& other) : inner(other.inner) {
    if (failCopies) throw std::bad_alloc();
  }
  FragileHandle& operator=(const FragileHandle&) = default;
  FragileHandle& operator=(FragileHandle&&) = default;
  bool HasObject() const { return inner.HasObject(); }
};

TEST(SharedObjectList, FailedNodeAllocationIsAnExceptionStatusAndLeavesTheQueueIntact) {
  zvmaf::SharedPointer<zvmaf::SharedObjectList<FragileHandle>> queue;
  ASSERT_EQ((zvmaf::SharedObjectList<FragileHandle>::Create(queue, 8)), 0);
  ASSERT_EQ(queue->PushBack(FragileHandle(MakeHandle(1)), 0), 0);
  FragileHandle::failCopies = true;
  EXPECT_EQ(queue->PushBack(FragileHandle(MakeHandle(2)), 0), zvmaf::STATUS_EXCEPTION);
  FragileHandle::failCopies = false;
  EXPECT_EQ(queue->GetCount(), 1);
}

TEST(SharedObjectList, WaitingInsertionTimesOutOrTakesTheRoomARemovalMakes) {
  const auto clock = ManualClock::Create();
  zvmaf::SharedPointer<Queue> queue;
  ASSERT_EQ(Queue::Create(queue, 1, zvmaf::SharedPointer<zvmaf::Clock>(clock)), 0);
  Queue* q = queue.Get();
  ASSERT_EQ(q->PushBack(MakeHandle(1), 0), 0);
  EXPECT_EQ(q->PushBack(MakeHandle(2), 0), zvmaf::STATUS_BUFFER_QUEUE_FULL);

  // 150 ms of the queue's clock, waited for in steps of at most 100 ms.
  std::atomic<int32_t> result{1};
  std::thread producer([&] { result = q->PushBack(MakeHandle(2), 150); });
  ASSERT_TRUE(clock->AwaitWaitCount(1));
  clock->AdvanceMS(100);
  ASSERT_TRUE(clock->AwaitWaitCount(2));
  clock->AdvanceMS(49);
  ASSERT_TRUE(clock->AwaitSleeping());
  EXPECT_EQ(result.load(), 1);  // Still waiting a millisecond before the time-out.
  clock->AdvanceMS(1);
  EXPECT_TRUE(zvmaf_test::AwaitTrue([&] { return result.load() != 1; }));
  clock->AdvanceMS(1000000);  // Whatever happened, the producer ends.
  producer.join();
  EXPECT_EQ(result.load(), zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(clock->WaitsMS(), (std::vector<int64_t>{100, 50}));

  // A removal makes room for a waiting insertion at once, whatever the time.
  result = 1;
  producer = std::thread([&] { result = q->PushBack(MakeHandle(2), 20000); });
  ASSERT_TRUE(clock->AwaitWaitCount(3));
  ObjectHandle out;
  ASSERT_EQ(q->PopFront(out), 0);
  producer.join();
  EXPECT_EQ(result.load(), 0);
  ASSERT_EQ(q->PopFront(out), 0);
  EXPECT_EQ(out.GetRef(), 2);
}

TEST(SharedObjectList, DestructionReleasesABlockedInserterWithClosed) {
  zvmaf::SharedPointer<Queue> queue;
  Queue* q = MakeQueue(queue, 1);
  ObjectHandle queued = MakeHandle(1);
  ASSERT_EQ(q->PushBack(queued, 0), 0);
  EXPECT_EQ(queued.GetReferenceCount(), 2);

  std::atomic<int32_t> result{1};
  std::thread producer([&] { result = q->PushBack(MakeHandle(2), 20000); });
  ASSERT_TRUE(AwaitWaiter(q->GetCond()));
  queue.reset();  // The last handle: destruction begins while the producer waits.
  producer.join();
  EXPECT_EQ(result.load(), zvmaf::STATUS_CLOSED);
  EXPECT_EQ(queued.GetReferenceCount(), 1);  // The queued reference went with the queue.
}

TEST(SharedObjectList, FlushEmptiesTheQueueAndReleasesTheObjects) {
  zvmaf::SharedPointer<Queue> queue;
  MakeQueue(queue, 10);
  ObjectHandle a = MakeHandle(1);
  ObjectHandle b = MakeHandle(2);
  ASSERT_EQ(queue->PushBack(a, 0), 0);
  ASSERT_EQ(queue->PushBack(b, 0), 0);
  queue->Flush();
  EXPECT_EQ(queue->GetCount(), 0);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(b.GetReferenceCount(), 1);
  queue->Flush();  // Nothing left: no effect.
}

// A stage waiting on its own condition variable, registered as a listener with a queue.
struct ListeningStage {
  zvmaf::ConditionalVariable cond;
  std::atomic<bool> woken{false};
  std::atomic<bool> waiting{false};
  ListeningStage() { cond.ConstructorInit(); }

  // Waits (bounded by 20 s) for one broadcast after `ready` returns true.
  std::thread Listen() {
    return std::thread([this] {
      zvmaf::ConditionalVariable::LockGuard guard(cond);
      waiting = true;
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      while (!woken && Clock::now() < deadline) {
        guard.TimedWait(20000);
        woken = Clock::now() < deadline;
      }
    });
  }
};

// Holds a condition variable's lock on another thread until it goes (10 s at most).
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(zvmaf::ConditionalVariable& cond)
      : thread_([this, &cond] {
          zvmaf::ConditionalVariable::LockGuard guard(cond);
          held_ = true;
          const auto deadline = Clock::now() + std::chrono::seconds(10);
          while (!release_ && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {
    while (!held_) std::this_thread::yield();
  }
  ~LockHeldElsewhere() {
    release_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> release_{false};
  std::atomic<bool> held_{false};
  std::thread thread_;
};

TEST(SharedObjectList, ListenersAreBroadcastOnInsertionAndRemoval) {
  zvmaf::SharedPointer<Queue> queue;
  Queue* q = MakeQueue(queue, 10);

  struct Case {
    bool insertion;
    bool inserterHoldsListenerLock;
  };
  for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
    ListeningStage stage;
    if (c.insertion) {
      q->AddInsertionListener(&stage.cond);
    } else {
      ASSERT_EQ(q->PushBack(MakeHandle(7), 0), 0);
      q->AddRemovalListener(&stage.cond);
    }
    const auto start = Clock::now();
    std::thread listener = stage.Listen();
    ASSERT_TRUE(AwaitWaiter(stage.cond));
    if (c.insertion && c.inserterHoldsListenerLock) {
      zvmaf::ConditionalVariable::LockGuard own(stage.cond);
      ASSERT_EQ(q->PushBack(MakeHandle(1), 0), 0);
    } else if (c.insertion) {
      ASSERT_EQ(q->PushBack(MakeHandle(1), 0), 0);
    } else {
      ObjectHandle out;
      ASSERT_EQ(q->PopFront(out), 0);
    }
    listener.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "no broadcast reached it";
    if (c.insertion) {
      q->RemoveInsertionListener(&stage.cond);
    } else {
      q->RemoveRemovalListener(&stage.cond);
    }
    q->Flush();
  }
}

TEST(SharedObjectList, RemovedListenerIsNoLongerTouched) {
  zvmaf::SharedPointer<Queue> queue;
  Queue* q = MakeQueue(queue, 10);
  ListeningStage stage;
  q->AddInsertionListener(&stage.cond);
  q->RemoveInsertionListener(&stage.cond);
  // Another thread holds the listener's lock: an insertion that still broadcast it would
  // block until that thread lets go.
  LockHeldElsewhere held(stage.cond);
  const auto start = Clock::now();
  EXPECT_EQ(q->PushBack(MakeHandle(1), 0), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A batch goes in untold and wakes its listener once, when told. The untold insertion does
// not touch the listener at all: with another thread holding the listener's lock it still
// returns at once, where a broadcast would wait for the lock.
TEST(SharedObjectList, AnUntoldInsertionWakesTheListenersOnlyWhenTold) {
  zvmaf::SharedPointer<Queue> queue;
  Queue* q = MakeQueue(queue, 10);
  ListeningStage stage;
  q->AddInsertionListener(&stage.cond);
  auto start = Clock::now();
  {
    LockHeldElsewhere held(stage.cond);
    EXPECT_EQ(q->PushBackUntold(MakeHandle(1)), 0);
    EXPECT_EQ(q->PushBackUntold(MakeHandle(2)), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  }
  EXPECT_EQ(q->GetCount(), 2);

  start = Clock::now();
  std::thread listener = stage.Listen();
  ASSERT_TRUE(AwaitWaiter(stage.cond));
  q->TellInsertion();
  listener.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the telling reached no listener";
  q->RemoveInsertionListener(&stage.cond);
  ObjectHandle out;
  ASSERT_EQ(q->PopFront(out), 0);
  EXPECT_EQ(*out, 1);
}

TEST(SharedObjectListDeathTest, MisuseStops) {
  zvmaf::SharedPointer<Queue> queue;
  Queue* q = MakeQueue(queue, 0);
  ObjectHandle item = MakeHandle(1);
  EXPECT_DEATH(q->InsertListEntryActual(item, true, false), "cond_.IHoldLock\\(\\)");
  ObjectHandle out;
  EXPECT_DEATH(q->RemoveListEntryActual(out, true, false), "cond_.IHoldLock\\(\\)");
  EXPECT_DEATH(q->PushBack(item, -1), "timeoutMS >= 0");
}

}  // namespace
