// The connecting engines of a receive queue and the repeats and expiry of their attempts.
#include "srtcore/connector_queue.h"

#include "srtcore/core.h"

namespace srt {

ConnectorQueue::~ConnectorQueue() = default;
void ConnectorQueue::insert(int32_t, CUDT*, const SocketAddress&, TimePoint) {}
void ConnectorQueue::remove(int32_t) {}
CUDT* ConnectorQueue::retrieve(const SocketAddress&, int32_t&) { return nullptr; }

bool ConnectorQueue::selectDue(RecvStatus, int, int32_t, std::vector<Work>&, std::vector<Work>&) {
  return false;
}

void ConnectorQueue::updateConnStatus(RecvStatus, int, const Packet*) {}

int ConnectorQueue::size() {
  MutexGuard guard(mutex_);
  return static_cast<int>(connectors_.size());
}

}  // namespace srt
