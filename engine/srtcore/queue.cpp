// The send schedule and send queue, the receive queue with its dispatch, and the multiplexer.
#include "srtcore/queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/handshake.h"
#include "srtcore/logging.h"
#include "srtcore/packet.h"

namespace srt {

namespace {

std::atomic<int> gSendQueueCount{0};
std::atomic<int> gReceiveQueueCount{0};

// The longest a blocking connect waits for a stored packet before it looks at its clock again.
constexpr int64_t kStoredPacketWaitMs = 1000;
// A connector keeps at most this many packets beyond the first.
constexpr size_t kStoredPacketsPerId = 16;
// Under a test's clock poll does not see the clock move: the worker looks at it this often.
constexpr int64_t kInstalledClockWaitNs = 10'000'000;

}  // namespace

// ---- Send schedule.

SendSchedule::SendSchedule(SleepTimer* timer)
    : heap_(static_cast<size_t>(capacity_), nullptr), timer_(timer) {}

SendSchedule::~SendSchedule() = default;

void SendSchedule::growHeap() {
  // With bit 30 set, doubling would reach 2^31, beyond a signed 32-bit index. capacity_ changes
  // only after the resize has succeeded, so a failure leaves the heap as it was.
  if ((capacity_ & 0x40000000) != 0) throw CUDTException(3, 2, 0);
  try {
    heap_.resize(static_cast<size_t>(capacity_) * 2, nullptr);
  } catch (const std::bad_alloc&) {
    throw CUDTException(3, 2, 0);
  }
  capacity_ *= 2;
}

// Adds an entry to a binary heap with the earliest time at index 0. The caller holds mutex_ and
// has made room for one more. heapPosition mirrors the index in heap_, with -1 for an entry that
// is out, so a scheduled entry can be found without a search.
void SendSchedule::insertLocked(SendScheduleEntry* entry, TimePoint time) {
  if (entry->heapPosition >= 0) return;
  int32_t position = ++lastIndex_;
  entry->scheduled = time;
  heap_[static_cast<size_t>(position)] = entry;
  // Later parents move down until the new entry fits. With 10 at the root, a new 5 starts at index
  // 1, finds 10 > 5, moves the 10 to index 1 and ends at 0. Equal times do not swap.
  while (position > 0) {
    const int32_t parent = (position - 1) / 2;
    SendScheduleEntry* above = heap_[static_cast<size_t>(parent)];
    if (!(above->scheduled > time)) break;
    heap_[static_cast<size_t>(position)] = above;
    above->heapPosition = position;
    position = parent;
  }
  heap_[static_cast<size_t>(position)] = entry;
  entry->heapPosition = position;
  // The worker can be in one of two waits: asleep until the former earliest time, which the timer
  // interrupt ends, or waiting on the condition because the heap was empty.
  if (position == 0 && timer_ != nullptr) timer_->Interrupt();
  if (lastIndex_ == 0) condition_.NotifyOne();
}

void SendSchedule::removeLocked(SendScheduleEntry* entry) {
  const int32_t removed = entry->heapPosition;
  // An entry that is not scheduled is left alone, so a repeated removal does nothing.
  if (removed < 0) return;
  SendScheduleEntry* last = heap_[static_cast<size_t>(lastIndex_)];
  heap_[static_cast<size_t>(lastIndex_)] = nullptr;
  --lastIndex_;
  entry->heapPosition = -1;
  if (last != entry) {
    int32_t position = removed;
    heap_[static_cast<size_t>(position)] = last;
    last->heapPosition = position;
    for (;;) {
      const int32_t left = position * 2 + 1;
      if (left > lastIndex_) break;
      int32_t child = left;
      const int32_t right = left + 1;
      if (right <= lastIndex_ &&
          heap_[static_cast<size_t>(right)]->scheduled < heap_[static_cast<size_t>(left)]->scheduled) {
        child = right;
      }
      SendScheduleEntry* below = heap_[static_cast<size_t>(child)];
      if (!(below->scheduled < last->scheduled)) break;
      heap_[static_cast<size_t>(position)] = below;
      below->heapPosition = position;
      heap_[static_cast<size_t>(child)] = last;
      last->heapPosition = child;
      position = child;
    }
  }
  if (lastIndex_ == 0 && timer_ != nullptr) timer_->Interrupt();
}

// Schedules an engine that is out of the heap whatever `reschedule` says; one already in it can
// only be moved earlier, and only with `reschedule`. For an entry at 100, a time of 50 with the
// flag moves it to 50, while 150, or 50 without the flag, changes nothing.
void SendSchedule::update(CUDT* engine, bool reschedule, TimePoint time) {
  SendScheduleEntry* entry = engine->sendScheduleEntry();
  if (entry == nullptr) return;
  MutexGuard guard(mutex_);
  if (entry->heapPosition < 0) {
    // Has to come first: insertLocked writes at lastIndex_ + 1 without looking at the capacity.
    if (lastIndex_ + 1 == capacity_) growHeap();
    insertLocked(entry, time);
    return;
  }
  if (!reschedule || !(time < entry->scheduled)) return;
  // The root made earlier is still the root, so no reordering is needed, but a worker asleep until
  // the old time must be told.
  if (entry->heapPosition == 0) {
    entry->scheduled = time;
    if (timer_ != nullptr) timer_->Interrupt();
    return;
  }
  removeLocked(entry);
  insertLocked(entry, time);
}

// Takes the first engine out when its time has come; null when the heap is empty or the root is
// still in the future. The time is checked again here because the schedule may have changed since
// nextTime(), and because the timer can be interrupted early. The engine is no longer scheduled
// afterwards: the worker has to put it back.
CUDT* SendSchedule::pop() {
  MutexGuard guard(mutex_);
  if (lastIndex_ < 0) return nullptr;
  SendScheduleEntry* root = heap_[0];
  if (root->scheduled > Clock::Now()) return nullptr;
  removeLocked(root);
  return root->engine;
}

void SendSchedule::remove(CUDT* engine) {
  SendScheduleEntry* entry = engine->sendScheduleEntry();
  if (entry == nullptr) return;
  MutexGuard guard(mutex_);
  removeLocked(entry);
}

void SendSchedule::waitForEntry(const std::atomic<bool>* closing) {
  MutexGuard guard(mutex_);
  // The closing flag is read under the mutex its setter signals under: no wake-up is lost.
  if (lastIndex_ < 0 && (closing == nullptr || !*closing)) condition_.Wait(guard);
}

TimePoint SendSchedule::nextTime() {
  MutexGuard guard(mutex_);
  // The zero time stands for an empty schedule, which the worker tests with IsZero.
  return lastIndex_ < 0 ? TimePoint() : heap_[0]->scheduled;
}

// ---- Send queue.

SendQueue::~SendQueue() {
  // The flag is set before both kinds of wait are ended, so the woken worker sees it. The schedule
  // may go only after the join, because the worker holds a reference to it.
  closing_ = true;
  if (timer_ != nullptr) timer_->Interrupt();
  if (schedule_) {
    MutexGuard guard(schedule_->mutex());
    schedule_->condition().NotifyAll();
  }
  if (thread_.Joinable()) thread_.Join();
  schedule_.reset();
}

void SendQueue::init(CChannel* channel, SleepTimer* timer) {
  channel_ = channel;
  timer_ = timer;
  // Made before the thread starts, since the worker dereferences schedule_ at once.
  schedule_ = std::make_unique<SendSchedule>(timer);
  const std::string name = "SRT:SndQ:w" + std::to_string(++gSendQueueCount);
  if (!StartNamedThread(thread_, &SendQueue::worker, this, name.c_str())) throw CUDTException(3, 1, -1);
}

int SendQueue::sendto(const SocketAddress& address, Packet& packet, const SocketAddress&) {
  if (channel_ != nullptr) channel_->sendto(address, packet);
  // The payload length is returned whatever the channel did, also when there is no channel.
  return static_cast<int>(packet.GetLength());
}

int SendQueue::getIpTTL() const { return channel_ != nullptr ? channel_->getIpTTL() : -1; }
int SendQueue::getIpToS() const { return channel_ != nullptr ? channel_->getIpToS() : -1; }

// Waits for the earliest entry, takes its engine, lets it pack one packet and sends that. An
// engine goes back into the schedule with the time packData gives; when packData returns false
// this loop does not put it back.
void* SendQueue::worker(void* self) {
  auto* queue = static_cast<SendQueue*>(self);
  SendSchedule& schedule = *queue->schedule_;
  CUDTUnited& table = CUDTUnited::Instance();
  while (!queue->closing_) {
    const TimePoint next = schedule.nextTime();
    if (next.IsZero()) {
      schedule.waitForEntry(&queue->closing_);
      continue;
    }
    if (next > Clock::Now()) queue->timer_->SleepUntil(next);
    // The sleep may have been ended by the destructor and not by the time.
    if (queue->closing_) break;

    CUDT* engine = schedule.pop();
    if (engine == nullptr || !engine->isConnected() || engine->isBroken()) {
      // A closed socket waits for its schedule entry to go before it is destroyed.
      if (engine != nullptr) table.WakeCollectorForClosed();
      continue;
    }
    // Keeps the socket busy to the end of the pass, through packing and sending. An id that can no
    // longer be acquired means the socket is gone and the turn is dropped.
    SocketBusyGuard socket(table.AcquireSocketById(engine->socketId(), false));
    if (!socket) continue;

    Packet packet;
    TimePoint nextSend;
    SocketAddress source;
    if (!engine->packData(packet, nextSend, source)) continue;
    const SocketAddress peer = engine->peerAddress();
    // pop() took the entry out, so this normally inserts it. Should another thread have scheduled
    // the engine meanwhile, the earlier of the two times stands.
    if (!nextSend.IsZero()) schedule.update(engine, true, nextSend);
    queue->channel_->sendto(peer, packet);
  }
  return nullptr;
}

// ---- Receive check list.

void ReceiveCheckList::unlink(ReceiveCheckEntry* entry) {
  if (entry->previous != nullptr) {
    entry->previous->next = entry->next;
  } else {
    first_ = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->previous = entry->previous;
  } else {
    last_ = entry->previous;
  }
  entry->previous = entry->next = nullptr;
}

// The entry must be out of the list. Since a checked engine goes to the back, the one checked
// longest ago stays in front.
void ReceiveCheckList::append(ReceiveCheckEntry* entry) {
  entry->previous = last_;
  entry->next = nullptr;
  if (last_ != nullptr) {
    last_->next = entry;
  } else {
    first_ = entry;
  }
  last_ = entry;
}

void ReceiveCheckList::insert(CUDT* engine) {
  ReceiveCheckEntry* entry = engine->receiveCheckEntry();
  if (entry == nullptr) return;
  if (entry->linked) {
    // Appending a record that is in the list already would link it to itself.
    update(engine);
    return;
  }
  entry->lastCheck = Clock::Now();
  append(entry);
  entry->linked = true;
}

void ReceiveCheckList::update(CUDT* engine) {
  ReceiveCheckEntry* entry = engine->receiveCheckEntry();
  if (entry == nullptr || !entry->linked) return;
  entry->lastCheck = Clock::Now();
  // Already at the back: the new time is enough.
  if (entry == last_) return;
  unlink(entry);
  append(entry);
}

void ReceiveCheckList::remove(CUDT* engine) {
  ReceiveCheckEntry* entry = engine->receiveCheckEntry();
  if (entry == nullptr || !entry->linked) return;
  unlink(entry);
  entry->linked = false;
}

// ---- Socket id hash.

SocketIdHash::~SocketIdHash() {
  // Frees the nodes alone; the engines belong to others.
  for (Node*& head : buckets_) {
    while (head != nullptr) {
      Node* next = head->next;
      delete head;
      head = next;
    }
  }
}

// A count below 1 becomes 1, which keeps the remainder in SocketIdBucket from dividing by zero.
// Meant for an empty table: assign overwrites the chain heads without freeing their nodes.
void SocketIdHash::init(int bucketCount) { buckets_.assign(static_cast<size_t>(bucketCount > 0 ? bucketCount : 1), nullptr); }

namespace {
size_t SocketIdBucket(int32_t id, size_t count) {
  // Unsigned first, so that a negative id still gives a valid index: -1 with 10 buckets becomes
  // 4294967295 % 10 = 5.
  return static_cast<size_t>(static_cast<uint32_t>(id) % count);
}
}  // namespace

// The table has no lock of its own. The receive worker does the lookups and changes, and other
// threads hand it engines through addNewEntry.
CUDT* SocketIdHash::lookup(int32_t id) const {
  if (buckets_.empty()) return nullptr;
  for (Node* node = buckets_[SocketIdBucket(id, buckets_.size())]; node != nullptr; node = node->next) {
    if (node->id == id) return node->engine;
  }
  return nullptr;
}

void SocketIdHash::insert(int32_t id, CUDT* engine) {
  if (buckets_.empty()) init(1);
  Node*& head = buckets_[SocketIdBucket(id, buckets_.size())];
  for (Node* node = head; node != nullptr; node = node->next) {
    if (node->id == id) {
      // One node an id: a second one would outlive the removal of the first.
      node->engine = engine;
      return;
    }
  }
  head = new Node{id, engine, head};
}

void SocketIdHash::remove(int32_t id) {
  if (buckets_.empty()) return;
  // `link` is the address of the pointer that leads to the node, so removing the head of a chain
  // and one further along is the same assignment.
  Node** link = &buckets_[SocketIdBucket(id, buckets_.size())];
  while (*link != nullptr) {
    if ((*link)->id == id) {
      Node* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
    link = &(*link)->next;
  }
}

// ---- Receive queue.

ReceiveQueue::~ReceiveQueue() {
  // The worker uses the descriptor, the units and the tables until it ends, so nothing is closed
  // or freed before the join.
  setClosing();
  if (thread_.Joinable()) thread_.Join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  units_.reset();
  checkList_.reset();
  hash_.reset();
  connectors_.reset();
  MutexGuard guard(storedLock_);
  stored_.clear();
}

void ReceiveQueue::init(int unitsPerBlock, int payloadSize, int family, int bucketCount, CChannel* channel,
                        SleepTimer* timer) {
  payloadSize_ = payloadSize;
  family_ = family;
  units_ = std::make_unique<CUnitQueue>(unitsPerBlock, payloadSize);
  hash_ = std::make_unique<SocketIdHash>();
  hash_->init(bucketCount);
  checkList_ = std::make_unique<ReceiveCheckList>();
  connectors_ = std::make_unique<ConnectorQueue>();
  channel_ = channel;
  timer_ = timer;
  // Non-blocking, so that wake() cannot hold up its caller. It and the tables above exist before
  // the thread starts, as the worker uses them from its first pass.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throw CUDTException(3, 1, errno);
  const std::string name = "SRT:RcvQ:w" + std::to_string(++gReceiveQueueCount);
  if (!StartNamedThread(thread_, &ReceiveQueue::worker, this, name.c_str())) throw CUDTException(3, 1, -1);
}

int ReceiveQueue::setListener(CUDT* engine) {
  ExclusiveLock guard(listenerLock_);
  // One listener per queue: a second one is refused with -1, also when it is the same engine.
  if (listener_ != nullptr) return -1;
  listener_ = engine;
  // Stays set after the listener leaves, which is how a later request is told apart from one to a
  // port that never listened.
  listenedBefore_ = true;
  return 0;
}

// The exclusive lock waits for a request in progress, which the worker handles under the shared
// lock; after the return the worker is no longer inside this listener. An engine that is not the
// present listener changes nothing.
void ReceiveQueue::removeListener(CUDT* engine) {
  ExclusiveLock guard(listenerLock_);
  if (listener_ == engine) listener_ = nullptr;
}

void ReceiveQueue::registerConnector(int32_t id, CUDT* engine, const SocketAddress& peer, TimePoint deadline) {
  connectors_->insert(id, engine, peer, deadline);
  // The worker may be waiting without a deadline, while a connector needs its repeats and
  // time-outs looked at periodically.
  wake();
}

void ReceiveQueue::setClosing() {
  // Set before the wake, so the worker finds it when its wait ends.
  closing_ = true;
  wake();
}

void ReceiveQueue::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  // Wakes add up in the eventfd's counter and are seen as one. A failed write can be ignored: a
  // full counter is readable anyway.
  static_cast<void>(::write(wakeFd_, &one, sizeof(one)));
}

ReceiveWaitCounts ReceiveQueue::waitCounts() const {
  ReceiveWaitCounts counts;
  counts.waits = waits_.load();
  counts.woken = wokenWaits_.load();
  counts.timedOut = timedOutWaits_.load();
  counts.lastDeadline = TimePoint(lastWaitDeadline_.load());
  return counts;
}

void ReceiveQueue::removeConnector(int32_t id) {
  connectors_->remove(id);
  MutexGuard guard(storedLock_);
  // Packets still stored under the id go too; otherwise they would remain with nobody to ask for
  // them.
  stored_.erase(id);
}

void ReceiveQueue::addNewEntry(CUDT* engine) {
  {
    MutexGuard guard(newEntriesLock_);
    // The engine is only queued here. The worker puts it into the hash and the check list itself,
    // which is why those two need no lock.
    newEntries_.push_back(engine);
  }
  wake();
}

CUDT* ReceiveQueue::takeNewEntry() {
  MutexGuard guard(newEntriesLock_);
  if (newEntries_.empty()) return nullptr;
  CUDT* engine = newEntries_.front();
  newEntries_.pop_front();
  return engine;
}

// Gives a blocking connect the next packet stored for its id, waiting once and for at most a
// second. The condition is shared by all ids, so a wake-up may be for another one; the result is
// then -1 with the packet's length at -1, and the caller has to ask again.
int ReceiveQueue::receiveStored(int32_t id, Packet& packet, const std::atomic<bool>* stop) {
  MutexGuard guard(storedLock_);
  auto it = stored_.find(id);
  if (it == stored_.end() && (stop == nullptr || !*stop)) {
    storedCondition_.WaitFor(guard, Clock::FromMilliseconds(kStoredPacketWaitMs));
    it = stored_.find(id);
  }
  if (it == stored_.end() || it->second.empty()) {
    packet.SetLength(-1);
    return -1;
  }
  std::unique_ptr<Packet>& front = it->second.front();
  const size_t length = front->GetLength();
  // The caller's buffer is its capacity when it has one, else its length.
  const size_t room = packet.GetCapacity() > 0 ? packet.GetCapacity() : packet.GetLength();
  // A packet that does not fit stays in the store; the caller gets -1.
  if (room < length) {
    packet.SetLength(-1);
    return -1;
  }
  for (int i = 0; i < 4; ++i) packet.header()[i] = front->header()[i];
  std::memcpy(packet.GetPayload(), front->GetPayload(), length);
  packet.SetLength(static_cast<int64_t>(length));
  packet.peerAddress() = front->peerAddress();
  // Destroys the packet `front` refers to, so the copies must be complete by now; `length` was
  // read earlier for the same reason.
  it->second.pop();
  // An id without packets has no map entry. receiveStored relies on this: it waits only when the
  // id is not found.
  if (it->second.empty()) stored_.erase(it);
  return static_cast<int>(length);
}

void ReceiveQueue::storeForConnector(int32_t id, const Packet& packet) {
  MutexGuard guard(storedLock_);
  auto it = stored_.find(id);
  if (it != stored_.end()) {
    // The first packet came in below, so 16 more make 17 at most; later ones are dropped. A clone
    // is stored because the worker's unit is reused. No wake-up is needed here, since nobody waits
    // for an id that already has packets.
    if (it->second.size() <= kStoredPacketsPerId) it->second.push(packet.Clone());
    return;
  }
  stored_[id].push(packet.Clone());
  // Every blocking connect of the port waits here for its own id: one woken would often be
  // another's, and the one it was for would wait out its second.
  storedCondition_.NotifyAll();
}

void ReceiveQueue::stopStoredWaits(std::atomic<bool>& stop) {
  MutexGuard guard(storedLock_);
  // Set under the lock receiveStored tests it with, so it cannot slip in between that test and the
  // wait.
  stop = true;
  storedCondition_.NotifyAll();
}

// Moves queued engines into both of the worker's tables. The callers turn true into an early
// sweep, so that the first checks of a new engine are taken into account.
bool ReceiveQueue::takeNewEntries() {
  bool taken = false;
  while (CUDT* engine = takeNewEntry()) {
    checkList_->insert(engine);
    hash_->insert(engine->socketId(), engine);
    taken = true;
  }
  return taken;
}

// Works out how long the next receive may wait: until the next sweep, but no sooner than the
// spacing allows, and no longer than a check period while connectors exist. With the last sweep at
// 100 ms, a spacing of 10 ms and a check due at 105 ms, the deadline becomes 110 ms. -1 means
// without limit.
int64_t ReceiveQueue::waitNanoseconds() {
  TimePoint deadline = sweepNow_ ? Clock::Now() : nextSweep_;
  if (!deadline.IsZero() && !lastSweep_.IsZero() && deadline < lastSweep_ + sweepSpacing_) {
    deadline = lastSweep_ + sweepSpacing_;
  }
  // The connectors' repeats and time-outs are looked at every pass, as often as the checks.
  if (connectors_->size() > 0) {
    const TimePoint tick = Clock::Now() + Clock::FromMilliseconds(CUDT::PERIODIC_CHECK_MS);
    if (deadline.IsZero() || tick < deadline) deadline = tick;
  }
  lastWaitDeadline_ = deadline.Ticks();
  int64_t ns = -1;
  // Turns ticks into nanoseconds: at one tick per microsecond, 500 ticks become 500000 ns. A
  // deadline already past gives 0, as a negative result would read as waiting without limit.
  if (!deadline.IsZero()) ns = std::max<int64_t>(0, (deadline - Clock::Now()).Ticks() * (1000 / Clock::TICKS_PER_US));
  if (Clock::InstalledSource() != nullptr && (ns < 0 || ns > kInstalledClockWaitNs)) ns = kInstalledClockWaitNs;
  return ns;
}

RecvStatus ReceiveQueue::worker_RetrieveUnit(int32_t& id, Unit*& unit, SocketAddress& address, bool& woken) {
  timer_->Tick();
  // Before the wait is computed, so that a new engine shortens it.
  if (takeNewEntries()) sweepNow_ = true;

  ChannelWait wait;
  wait.wakeFd = wakeFd_;
  wait.timeoutNs = waitNanoseconds();
  // The receive call is this lambda's argument and has finished when the body runs, so the flags
  // in `wait` are already filled in.
  auto counted = [this, &wait](RecvStatus status) {
    if (wait.waited) ++waits_;
    if (wait.woken) ++wokenWaits_;
    if (wait.timedOut) ++timedOutWaits_;
    return status;
  };

  unit = units_->getNextAvailUnit();
  if (unit != nullptr) {
    // Offers the full payload size again: the unit may still carry the length of the packet it
    // held before.
    unit->packet.SetLength(payloadSize_);
    const RecvStatus status = counted(channel_->receiveFrom(address, unit->packet, wait));
    woken = wait.woken;
    if (status == RST_OK) id = static_cast<int32_t>(unit->packet.GetDestinationId());
    return status;
  }

  // With no free unit the datagram is still read, into a scratch packet, and dropped. Left in the
  // socket it would end the next wait at once, over and over.
  Packet scratch;
  scratch.AllocatePayload(static_cast<size_t>(payloadSize_));
  const RecvStatus status = counted(channel_->receiveFrom(address, scratch, wait));
  woken = wait.woken;
  if (status == RST_OK) {
    SRT_LOG(logs::qr.error) << "LOCAL STORAGE DEPLETED. Dropping 1 packet: " << scratch.PacketText();
  }
  // A dropped datagram is reported as RST_AGAIN, because there is no unit the caller could look
  // into.
  return status == RST_ERROR ? RST_ERROR : RST_AGAIN;
}

int ReceiveQueue::worker_DeliverToSocket(int32_t id, Unit* unit, const SocketAddress& address) {
  CUDT* engine = hash_->lookup(id);
  if (engine == nullptr) {
    // An engine that connected while this datagram was awaited is not known yet: its peer
    // may already send, and a packet dropped here is never reported lost.
    if (takeNewEntries()) sweepNow_ = true;
    engine = hash_->lookup(id);
  }
  if (engine == nullptr) return worker_TryAsyncRend_OrStore(id, unit, address);

  CUDTUnited& table = CUDTUnited::Instance();
  SocketBusyGuard busy(engine->owner() != nullptr && table.AcquireSocketBusy(engine->owner()) ? engine->owner()
                                                                                               : nullptr);
  const SocketAddress& peer = engine->peerAddress();
  // The id alone is not enough: a datagram from an address other than the peer's goes no further.
  if (address.family() != peer.family() || !sameAddress(address, peer, address.family())) return AGAIN;
  if (!engine->isConnected() || engine->isBroken() || engine->isClosing()) {
    engine->setRejectReason(REJ_CLOSE);
    return REJECTED;
  }
  if (unit->packet.IsControl()) {
    engine->dispatchControlPacket(unit->packet);
  } else {
    engine->onDataPacket(unit);
  }
  engine->runPeriodicChecks();
  // Records the check just made and moves the engine to the back of the list.
  checkList_->update(engine);
  // A datagram can make work due (data to acknowledge, a loss to report): the engine is
  // looked at again within a check period.
  const TimePoint tick = Clock::Now() + Clock::FromMilliseconds(CUDT::PERIODIC_CHECK_MS) + Duration(1);
  if (nextSweep_.IsZero() || tick < nextSweep_) nextSweep_ = tick;
  return RUNNING;
}

int ReceiveQueue::worker_ProcessConnectionRequest(Unit* unit, const SocketAddress& address) {
  // Held through processConnectRequest, so that removeListener cannot return while the listener is
  // still in use.
  listenerLock_.LockShared();
  if (listener_ == nullptr) {
    const bool listenedBefore = listenedBefore_;
    // Released before the connector path, which does not use the listener. The busy answer goes
    // out only if no connector takes the packet and a listener has been here before.
    listenerLock_.UnlockShared();
    const int result = worker_TryAsyncRend_OrStore(0, unit, address);
    if (result == AGAIN && listenedBefore) refuseAsBusy(unit->packet, address);
    return result;
  }
  SRT_LOG(logs::cn.debug) << "PASSING request from: " << addressText(address)
                          << " to listener:" << listener_->socketId();
  const int result = listener_->processConnectRequest(address, unit->packet);
  listenerLock_.UnlockShared();
  SRT_LOG(logs::cn.debug) << "Listener got the connection request from: " << addressText(address)
                          << " result:" << requestTypeName(result);
  return result != 0 ? REJECTED : CONTINUE;
}

int ReceiveQueue::worker_TryAsyncRend_OrStore(int32_t id, Unit* unit, const SocketAddress& address) {
  if (connectors_->retrieve(address, id) == nullptr) return AGAIN;
  // Held busy through the table, as the connectors' repeats are: the socket may be closed on
  // another thread meanwhile, and the collector must not free it while its answer is read.
  SocketBusyGuard socket(CUDTUnited::Instance().AcquireSocketById(id, false));
  if (!socket) return AGAIN;
  CUDT* engine = &socket->core();
  Packet& packet = unit->packet;
  packet.peerAddress() = address;

  // A blocking connect reads its answers on its own thread through receiveStored; otherwise the
  // answer is processed here, on the worker.
  if (engine->config().recvSync) {
    storeForConnector(id, packet);
    return CONTINUE;
  }
  ConnectStatus status = engine->processAsyncConnectResponse(packet);
  if (status == CONFUSED) {
    SRT_LOG(logs::cn.warn) << "AsyncOrRND: PACKET NOT HANDSHAKE - re-requesting handshake from peer";
    storeForConnector(id, packet);
    return engine->processAsyncConnectRequest(RST_AGAIN, CONTINUE, &packet, engine->peerAddress()) ? CONTINUE
                                                                                                   : REJECTED;
  }
  // Only a data packet that arrives as the connection is accepted has to go on to the engine; for
  // the rest the status is the whole answer.
  if (status != ACCEPTED || packet.IsControl()) return status;

  // The newly connected engine waits in the new-entry queue. It is put into the tables now, so
  // that this very packet can be delivered to it.
  CUDT* connected = takeNewEntry();
  if (connected == nullptr) {
    SRT_LOG(logs::cn.error) << "IPE: AsyncOrRND: packet SWITCHED TO CONNECTED, but ID=" << id
                            << " is still not present in the socket ID dispatch hash - DISREGARDING";
    return status;
  }
  checkList_->insert(connected);
  hash_->insert(connected->socketId(), connected);
  return worker_DeliverToSocket(id, unit, address) == REJECTED ? REJECTED : ACCEPTED;
}

void ReceiveQueue::refuseAsBusy(const Packet& packet, const SocketAddress& address) {
  // Only an induction handshake is answered; other packets to a port without its listener stay
  // without a reply.
  if (!packet.IsControl() || packet.GetControlType() != UMSG_HANDSHAKE || channel_ == nullptr) return;
  HandshakeRecord request;
  if (request.load(packet.GetPayload(), packet.GetLength()) < 0 || request.reqtype != HS_INDUCTION) return;
  // A copy of the request, so the remaining fields go back to the caller as they came.
  HandshakeRecord answer = request;
  answer.reqtype = HS_FAILURE_BASE + static_cast<int>(REJ_BACKLOG);
  char body[HandshakeRecord::SIZE];
  size_t size = sizeof(body);
  if (answer.store(body, size) < 0) return;
  Packet reply;
  // The reply borrows `body`, which must therefore last until the send below.
  reply.PackControl(UMSG_HANDSHAKE, nullptr, body, size);
  reply.SetDestinationId(static_cast<uint32_t>(request.srcID));
  SRT_LOG(logs::cn.note) << "A caller at " << addressText(address) << " asks for the listener that has gone: "
                         << requestTypeName(answer.reqtype);
  channel_->sendto(address, reply);
}

TimePoint ReceiveQueue::sweepChecks() {
  // Worked from a copy of the list: update() moves an entry to the back and remove() cuts its
  // links, so a walk along the live list would meet entries again or lose its way.
  sweepEntries_.clear();
  for (ReceiveCheckEntry* entry = checkList_->first(); entry != nullptr; entry = entry->next) {
    sweepEntries_.push_back(entry);
  }
  const TimePoint now = Clock::Now();
  lastSweep_ = now;
  const int64_t entries = static_cast<int64_t>(sweepEntries_.size());
  // From a certain number of engines on, sweeps are kept apart in proportion to that number, so
  // that a long list is not walked for each datagram. One check period is the upper limit.
  sweepSpacing_ = entries < static_cast<int64_t>(kSweepsSpacedFrom)
                      ? Duration()
                      : Clock::FromMicroseconds(std::min<int64_t>(entries * kSweepSpacingPerEntryNs / 1000,
                                                                  CUDT::PERIODIC_CHECK_MS * 1000));
  TimePoint earliest;
  for (ReceiveCheckEntry* entry : sweepEntries_) {
    CUDT* engine = entry->engine;
    if (!engine->isConnected() || engine->isBroken() || engine->isClosing()) {
      hash_->remove(engine->socketId());
      checkList_->remove(engine);
      // Cleared after the engine has left both tables, since a closed socket may be freed from
      // here on; the entry is not touched again.
      entry->onList = false;
      // Its break, or its close, told the collector already; that it has left the list is
      // what a closed one waits for.
      CUDTUnited::Instance().WakeCollectorForClosed();
      continue;
    }
    TimePoint due = engine->nextPeriodicCheck(entry->lastCheck);
    if (due <= now) {
      engine->runPeriodicChecks();
      checkList_->update(engine);
      // Asked again, because the checks and the new lastCheck have moved the due time.
      due = engine->nextPeriodicCheck(entry->lastCheck);
    }
    if (earliest.IsZero() || due < earliest) earliest = due;
  }
  // Zero when no engine is left, which the worker takes as no timed sweep.
  return earliest;
}

// Each pass receives at most one datagram, hands it on by its destination id (0 is a connection
// request), sweeps the checks that are due and then lets the connectors repeat or time out. It
// ends when the queue closes or the channel reports an error.
void* ReceiveQueue::worker(void* self) {
  auto* queue = static_cast<ReceiveQueue*>(self);
  SocketAddress address;
  address.setFamily(queue->family_ == AF_INET || queue->family_ == AF_INET6 ? queue->family_ : 0);
  int connectionStatus = AGAIN;
  while (!queue->closing_) {
    int32_t id = 0;
    Unit* unit = nullptr;
    bool woken = false;
    const RecvStatus status = queue->worker_RetrieveUnit(id, unit, address, woken);
    // Whoever woke the worker may have changed something the computed deadline does not know of.
    if (woken) queue->sweepNow_ = true;
    if (status == RST_ERROR) {
      if (!queue->closing_) {
        SRT_LOG(logs::qr.fatal) << "CChannel reported ERROR DURING TRANSMISSION - IPE. INTERRUPTING worker anyway.";
      }
      break;
    }
    if (status == RST_OK && id >= 0) {
      connectionStatus = id != 0 ? queue->worker_DeliverToSocket(id, unit, address)
                                 : queue->worker_ProcessConnectionRequest(unit, address);
    }
    // Every pass sweeps what is due, also after a datagram nobody took: a stream of stray
    // datagrams must not hold back the checks (ACKs, expiry) of the connected sockets.
    const TimePoint now = Clock::Now();
    const bool due = queue->sweepNow_ || (!queue->nextSweep_.IsZero() && !(now < queue->nextSweep_));
    // When it is too early for another sweep, sweepNow_ stays set and waitNanoseconds ends the
    // next wait at this same sum.
    if (due && (queue->lastSweep_.IsZero() || !(now < queue->lastSweep_ + queue->sweepSpacing_))) {
      queue->sweepNow_ = false;
      queue->nextSweep_ = queue->sweepChecks();
    }
    queue->connectors_->updateConnStatus(status, connectionStatus,
                                         status == RST_OK && unit != nullptr ? &unit->packet : nullptr);
  }
  return nullptr;
}

// ---- Multiplexer.

void Multiplexer::destroy() {
  // The queues go first: their destructors join the workers, which use the channel and the timer
  // until then. The pointers are set to null, so a second call does nothing.
  delete receiveQueue;
  receiveQueue = nullptr;
  delete sendQueue;
  sendQueue = nullptr;
  delete timer;
  timer = nullptr;
  if (channel) channel->close();
  delete channel;
  channel = nullptr;
}

}  // namespace srt
