// The send schedule and send queue, the receive queue with its dispatch, and the multiplexer.
#include "srtcore/queue.h"

#include "srtcore/core.h"
#include "srtcore/packet.h"

namespace srt {

SendSchedule::SendSchedule(SleepTimer* timer) : heap_(512, nullptr), timer_(timer) {}
SendSchedule::~SendSchedule() = default;
void SendSchedule::update(CUDT*, bool, TimePoint) { throw CUDTException(5, 0, 0); }
CUDT* SendSchedule::pop() { return nullptr; }
void SendSchedule::remove(CUDT*) {}
void SendSchedule::waitForEntry() {}
TimePoint SendSchedule::nextTime() { return TimePoint(); }
void SendSchedule::growHeap() { throw CUDTException(3, 2, 0); }
void SendSchedule::insertLocked(SendScheduleEntry*, TimePoint) {}
void SendSchedule::removeLocked(SendScheduleEntry*) {}

SendQueue::~SendQueue() = default;
void SendQueue::init(CChannel*, SleepTimer*) { throw CUDTException(5, 0, 0); }
int SendQueue::sendto(const SocketAddress&, Packet& packet, const SocketAddress&) {
  return static_cast<int>(packet.GetLength());
}
int SendQueue::getIpTTL() const { return -1; }
int SendQueue::getIpToS() const { return -1; }
void* SendQueue::worker(void*) { return nullptr; }

void ReceiveCheckList::insert(CUDT*) {}
void ReceiveCheckList::update(CUDT*) {}
void ReceiveCheckList::remove(CUDT*) {}
void ReceiveCheckList::unlink(ReceiveCheckEntry*) {}
void ReceiveCheckList::append(ReceiveCheckEntry*) {}

SocketIdHash::~SocketIdHash() = default;
void SocketIdHash::init(int) {}
CUDT* SocketIdHash::lookup(int32_t) const { return nullptr; }
void SocketIdHash::insert(int32_t, CUDT*) {}
void SocketIdHash::remove(int32_t) {}

ReceiveQueue::~ReceiveQueue() = default;
void ReceiveQueue::init(int, int, int, int, CChannel*, SleepTimer*) { throw CUDTException(5, 0, 0); }
int ReceiveQueue::setListener(CUDT*) { return -1; }
void ReceiveQueue::removeListener(CUDT*) {}
void ReceiveQueue::registerConnector(int32_t, CUDT*, const SocketAddress&, TimePoint) {}
void ReceiveQueue::removeConnector(int32_t) {}
void ReceiveQueue::addNewEntry(CUDT*) {}
CUDT* ReceiveQueue::takeNewEntry() { return nullptr; }
int ReceiveQueue::receiveStored(int32_t, Packet& packet) {
  packet.SetLength(-1);
  return -1;
}
void ReceiveQueue::storeForConnector(int32_t, const Packet&) {}
void* ReceiveQueue::worker(void*) { return nullptr; }
RecvStatus ReceiveQueue::worker_RetrieveUnit(int32_t&, Unit*&, SocketAddress&) { return RST_ERROR; }
int ReceiveQueue::worker_DeliverToSocket(int32_t, Unit*, const SocketAddress&) { return AGAIN; }
int ReceiveQueue::worker_ProcessConnectionRequest(Unit*, const SocketAddress&) { return AGAIN; }
int ReceiveQueue::worker_TryAsyncRend_OrStore(int32_t, Unit*, const SocketAddress&) { return AGAIN; }
void ReceiveQueue::sweepChecks() {}
void ReceiveQueue::takeNewEntries() {}

void Multiplexer::destroy() {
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
