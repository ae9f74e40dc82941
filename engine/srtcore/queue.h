// The shared machinery of one bound UDP port: the send schedule (a min-heap of engines by the
// time each may send next) with the send queue and its worker, the receive queue with its
// worker that reads every datagram of the port and dispatches it by destination socket id (to
// a connected engine, a connecting one through the connector queue, or the listener) and runs
// the connected engines' periodic checks, and the multiplexer that owns them with the channel
// and the timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <queue>
#include <vector>

#include "srtcore/channel.h"
#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/connector_queue.h"
#include "srtcore/sync.h"
#include "srtcore/thread.h"
#include "srtcore/unit_queue.h"

namespace srt {

class CUDT;
class Packet;

// ---- Send side.

// The schedule's record of one engine, owned by the engine.
struct SendScheduleEntry {
  CUDT* engine = nullptr;
  TimePoint scheduled;
  std::atomic<int32_t> heapPosition{-1};  // -1 when not in the heap
};

class SendSchedule {
 public:
  explicit SendSchedule(SleepTimer* timer);
  ~SendSchedule();
  SendSchedule(const SendSchedule&) = delete;
  SendSchedule& operator=(const SendSchedule&) = delete;

  // Puts the engine in at `time`, or with `reschedule` moves it earlier; never later.
  void update(CUDT* engine, bool reschedule, TimePoint time);
  // The engine at the root when its time has come; null otherwise.
  CUDT* pop();
  void remove(CUDT* engine);
  // Waits once for an entry while the heap is empty, unless `closing` is already set.
  void waitForEntry(const std::atomic<bool>* closing = nullptr);
  // The root's time; zero when the heap is empty.
  TimePoint nextTime();
  Mutex& mutex() { return mutex_; }
  Condition& condition() { return condition_; }

 private:
  void growHeap();
  void insertLocked(SendScheduleEntry* entry, TimePoint time);
  void removeLocked(SendScheduleEntry* entry);

  // Before the heap: its constructor sizes the heap from it.
  int32_t capacity_ = 512;
  int32_t lastIndex_ = -1;
  std::vector<SendScheduleEntry*> heap_;
  Mutex mutex_;
  Condition condition_;
  SleepTimer* timer_;
};

class SendQueue {
 public:
  SendQueue() = default;
  ~SendQueue();
  SendQueue(const SendQueue&) = delete;
  SendQueue& operator=(const SendQueue&) = delete;

  // Starts the worker "SRT:SndQ:w<n>"; throws (3, 1) when it cannot start.
  void init(CChannel* channel, SleepTimer* timer);
  // The packet's payload length, whatever the channel did.
  int sendto(const SocketAddress& address, Packet& packet, const SocketAddress& source);
  int getIpTTL() const;
  int getIpToS() const;
  SendSchedule* schedule() const { return schedule_.get(); }
  CChannel* channel() const { return channel_; }
  void setClosing() { closing_ = true; }

 private:
  static void* worker(void* self);

  Thread thread_;
  std::unique_ptr<SendSchedule> schedule_;
  CChannel* channel_ = nullptr;
  SleepTimer* timer_ = nullptr;
  std::atomic<bool> closing_{false};
};

// ---- Receive side.

// The check list's record of one engine, owned by the engine. `onList` is raised when the
// engine connects (before the receive worker takes it in) and lowered by the worker once the
// record is out of its list: the collector frees no engine while either flag is up. `linked`
// is the worker's own: the record is in the list, so a second insertion only moves it.
struct ReceiveCheckEntry {
  CUDT* engine = nullptr;
  TimePoint lastCheck;
  ReceiveCheckEntry* previous = nullptr;
  ReceiveCheckEntry* next = nullptr;
  std::atomic<bool> linked{false};
  std::atomic<bool> onList{false};
};

// Connected engines in the order of their last periodic check, oldest first.
class ReceiveCheckList {
 public:
  void insert(CUDT* engine);
  void update(CUDT* engine);
  void remove(CUDT* engine);
  ReceiveCheckEntry* first() const { return first_; }

 private:
  void unlink(ReceiveCheckEntry* entry);
  void append(ReceiveCheckEntry* entry);

  ReceiveCheckEntry* first_ = nullptr;
  ReceiveCheckEntry* last_ = nullptr;
};

class SocketIdHash {
 public:
  SocketIdHash() = default;
  ~SocketIdHash();
  SocketIdHash(const SocketIdHash&) = delete;
  SocketIdHash& operator=(const SocketIdHash&) = delete;

  void init(int bucketCount);
  CUDT* lookup(int32_t id) const;
  void insert(int32_t id, CUDT* engine);
  void remove(int32_t id);

 private:
  struct Node {
    int32_t id;
    CUDT* engine;
    Node* next;
  };
  std::vector<Node*> buckets_;
};

// What the receive worker's waits came to, for the tests and measurements that ask how often
// it wakes: every wait it began, those a wake ended and those that ran out, and the deadline
// of the last one (zero: none, it waited for a datagram or a wake alone).
struct ReceiveWaitCounts {
  uint64_t waits = 0;
  uint64_t woken = 0;
  uint64_t timedOut = 0;
  TimePoint lastDeadline;
};

class ReceiveQueue {
 public:
  ReceiveQueue() = default;
  ~ReceiveQueue();
  ReceiveQueue(const ReceiveQueue&) = delete;
  ReceiveQueue& operator=(const ReceiveQueue&) = delete;

  // Starts the worker "SRT:RcvQ:w<n>"; throws (3, 1) when it cannot start.
  void init(int unitsPerBlock, int payloadSize, int family, int bucketCount, CChannel* channel,
            SleepTimer* timer);
  // -1 when a listener is registered already.
  int setListener(CUDT* engine);
  void removeListener(CUDT* engine);
  void registerConnector(int32_t id, CUDT* engine, const SocketAddress& peer, TimePoint deadline);
  void removeConnector(int32_t id);
  void addNewEntry(CUDT* engine);
  CUDT* takeNewEntry();
  // A packet stored for a blocking connect of `id`: its length, or -1 after waiting up to 1 s
  // (or at once while `stop`, read under the store's lock, is raised).
  int receiveStored(int32_t id, Packet& packet, const std::atomic<bool>* stop = nullptr);
  void storeForConnector(int32_t id, const Packet& packet);
  // Raises `stop` under the store's lock and wakes every receiveStored that waits.
  void stopStoredWaits(std::atomic<bool>& stop);
  // Ends the worker's loop at its next pass; wakes it.
  void setClosing();
  // Makes the worker look again at what is due, at once: something that the wait it is in
  // does not cover became due sooner (a connection taken in or closed, a connector, data to
  // send on a connection that was quiet).
  void wake();
  ReceiveWaitCounts waitCounts() const;

  CUnitQueue* unitQueue() const { return units_.get(); }
  ConnectorQueue* connectors() const { return connectors_.get(); }
  int payloadSize() const { return payloadSize_; }

 private:
  static void* worker(void* self);
  RecvStatus worker_RetrieveUnit(int32_t& id, Unit*& unit, SocketAddress& address, bool& woken);
  // The real time the worker may wait for a datagram: until the earliest due check, at most
  // 10 ms under a test's clock (whose advances poll does not see), for ever when nothing is due.
  int64_t waitNanoseconds();
  int worker_DeliverToSocket(int32_t id, Unit* unit, const SocketAddress& address);
  int worker_ProcessConnectionRequest(Unit* unit, const SocketAddress& address);
  int worker_TryAsyncRend_OrStore(int32_t id, Unit* unit, const SocketAddress& address);
  // A caller's INDUCTION on a port whose listener has gone while sockets it accepted still
  // use the port: answered with the rejection "backlog exceeded", so that the caller learns
  // at once that the place is taken instead of waiting out its time-out.
  void refuseAsBusy(const Packet& packet, const SocketAddress& address);
  // Runs the periodic checks of the connected engines that are due, takes out those that
  // have gone, and returns the earliest time one is due next (zero: none is listed).
  TimePoint sweepChecks();
  // True when it took any.
  bool takeNewEntries();

  Thread thread_;
  std::unique_ptr<CUnitQueue> units_;
  std::unique_ptr<ReceiveCheckList> checkList_;
  std::unique_ptr<SocketIdHash> hash_;
  CChannel* channel_ = nullptr;
  SleepTimer* timer_ = nullptr;
  int family_ = AF_INET;
  int payloadSize_ = 0;
  std::atomic<bool> closing_{false};
  // An eventfd in the worker's wait, written by wake().
  int wakeFd_ = -1;
  // The worker's: when the next sweep is due, and whether one is due at once; when the last
  // began, and how long the next waits after it. A sweep looks at every connection of the
  // port, so with many (a listener that holds the callers of a flood) sweeps are spaced by
  // kSweepSpacingPerEntryNs a connection, a check period at most: their cost stays about a
  // tenth of a core however many there are, and a check is late by that much at worst, the
  // granularity the checks have anyway. Below kSweepsSpacedFrom connections sweeps are not
  // spaced at all.
  static constexpr int64_t kSweepSpacingPerEntryNs = 5000;
  static constexpr size_t kSweepsSpacedFrom = 64;
  TimePoint nextSweep_;
  bool sweepNow_ = true;
  TimePoint lastSweep_;
  Duration sweepSpacing_;
  std::vector<ReceiveCheckEntry*> sweepEntries_;
  std::atomic<uint64_t> waits_{0};
  std::atomic<uint64_t> wokenWaits_{0};
  std::atomic<uint64_t> timedOutWaits_{0};
  std::atomic<int64_t> lastWaitDeadline_{0};
  CUDT* listener_ = nullptr;
  bool listenedBefore_ = false;  // a listener has been registered; under listenerLock_
  SharedMutex listenerLock_;
  std::unique_ptr<ConnectorQueue> connectors_;
  std::deque<CUDT*> newEntries_;
  Mutex newEntriesLock_;
  std::map<int32_t, std::queue<std::unique_ptr<Packet>>> stored_;
  Mutex storedLock_;
  Condition storedCondition_;
};

// ---- One bound UDP port.

struct Multiplexer {
  SendQueue* sendQueue = nullptr;
  ReceiveQueue* receiveQueue = nullptr;
  CChannel* channel = nullptr;
  SleepTimer* timer = nullptr;
  uint16_t port = 0;
  int family = AF_INET;
  ChannelConfig config;
  int referenceCount = 0;
  int id = -1;

  // Deletes the receive queue, the send queue and the timer, then closes and deletes the
  // channel.
  void destroy();
};

}  // namespace srt
