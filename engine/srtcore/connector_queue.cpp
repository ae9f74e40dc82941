// The connecting engines of a receive queue and the repeats and expiry of their attempts.
#include "srtcore/connector_queue.h"

#include <algorithm>

#include "srtcore/api.h"
#include "srtcore/core.h"
#include "srtcore/epoll.h"
#include "srtcore/logging.h"

namespace srt {

ConnectorQueue::~ConnectorQueue() {
  MutexGuard guard(mutex_);
  // Drops the records alone; the engines are held by plain pointers and are not deleted here.
  connectors_.clear();
}

void ConnectorQueue::insert(int32_t id, CUDT* engine, const SocketAddress& peer, TimePoint deadline) {
  MutexGuard guard(mutex_);
  // Ids are not checked for duplicates, and remove takes out one record per call.
  connectors_.push_back(Connector{id, engine, peer, deadline});
}

void ConnectorQueue::remove(int32_t id) {
  MutexGuard guard(mutex_);
  auto it = std::find_if(connectors_.begin(), connectors_.end(),
                         [id](const Connector& c) { return c.id == id; });
  // An unknown id is no error: updateConnStatus also calls this for connectors that selectDue has
  // already erased.
  if (it != connectors_.end()) connectors_.erase(it);
}

CUDT* ConnectorQueue::retrieve(const SocketAddress& address, int32_t& id) {
  MutexGuard guard(mutex_);
  for (const Connector& c : connectors_) {
    if (c.peer.family() != address.family() || !sameAddress(c.peer, address, address.family())) continue;
    if (id == 0) {
      // Without an id, a caller's engine at the same address is passed over and the search goes on
      // to a rendezvous one.
      if (!c.engine->config().rendezvous) continue;
      id = c.id;
      return c.engine;
    }
    if (c.id == id) return c.engine;
  }
  return nullptr;
}

// Sorts the connectors under the mutex, so that the slower work on the engines can be done without
// it. Running attempts stay listed even when due, while expired ones are erased here and handed
// over with their error code.
bool ConnectorQueue::selectDue(RecvStatus readStatus, int /*connectionStatus*/, int32_t destinationId,
                               std::vector<Work>& toRemove, std::vector<Work>& toProcess) {
  const TimePoint now = Clock::Now();
  MutexGuard guard(mutex_);
  for (auto it = connectors_.begin(); it != connectors_.end();) {
    CUDT* engine = it->engine;
    if (now < it->deadline) {
      const TimePoint lastRequest(engine->lastRequestTime_.load());
      const bool addressedHere = readStatus != RST_AGAIN && destinationId == it->id;
      // The comparison is strict: a request sent exactly 250 ms ago is not repeated yet.
      const bool repeatDue = now - lastRequest > Clock::FromMilliseconds(REQUEST_REPEAT_MS);
      // A blocking connect repeats its own requests.
      if ((addressedHere || repeatDue) && !engine->config().recvSync) {
        toProcess.push_back(Work{engine, it->id, -1, it->peer});
      }
      ++it;
      continue;
    }
    int errorCode;
    // A reason that is already set is kept and reported as a rejection. Otherwise a real deadline
    // that has passed means a timeout, and a zero one, set after a failed step, means the peer's
    // rejection.
    if (engine->rejectReason_ != REJ_UNKNOWN) {
      errorCode = 1002;
    } else if (!it->deadline.IsZero()) {
      engine->rejectReason_ = REJ_TIMEOUT;
      errorCode = 1001;
    } else {
      engine->rejectReason_ = REJ_PEER;
      errorCode = 1002;
    }
    toRemove.push_back(Work{engine, it->id, errorCode, it->peer});
    it = connectors_.erase(it);
  }
  return !toRemove.empty() || !toProcess.empty();
}

// Works in three steps: drive the due attempts, finish the failed and expired ones, then mark
// failed ones that are still listed. The mutex is not held during the first two, since remove
// takes it itself.
void ConnectorQueue::updateConnStatus(RecvStatus readStatus, int connectionStatus, const Packet* packet) {
  const int32_t destination = packet != nullptr ? static_cast<int32_t>(packet->GetDestinationId()) : 0;
  std::vector<Work> toRemove;
  std::vector<Work> toProcess;
  if (!selectDue(readStatus, connectionStatus, destination, toRemove, toProcess)) return;

  CUDTUnited& table = CUDTUnited::Instance();
  for (const Work& work : toProcess) {
    // The socket is looked up again by id because it may have closed since selectDue released the
    // mutex.
    SocketBusyGuard socket(table.AcquireSocketById(work.id, false));
    if (!socket) {
      SRT_LOG(logs::cn.error) << "updateConnStatus: IPE: socket @" << work.id
                              << " already closed, proceed to only removal from lists";
      toRemove.push_back(work);
      continue;
    }
    RecvStatus stepRead = readStatus;
    int stepStatus = connectionStatus;
    // A packet for another socket must not advance this attempt, so the step is told that nothing
    // was read and can merely repeat its request. Rendezvous is exempt, and so is a destination of
    // 0.
    if (connectionStatus != RENDEZVOUS && destination != 0 && destination != work.id) {
      stepRead = RST_AGAIN;
      stepStatus = AGAIN;
    }
    if (!work.engine->processAsyncConnectRequest(stepRead, static_cast<ConnectStatus>(stepStatus), packet,
                                                 work.peer)) {
      Work failed = work;
      // The entry came with -1, so the rejection code is set on a copy before the second loop
      // reports it.
      failed.errorCode = 1002;
      toRemove.push_back(failed);
      work.engine->sendCtrl(UMSG_SHUTDOWN);
    }
  }

  for (const Work& work : toRemove) {
    remove(work.id);
    SocketBusyGuard socket(table.AcquireSocketById(work.id, false));
    if (!socket) {
      SRT_LOG(logs::cn.error) << "updateConnStatus: IPE: socket @" << work.id
                              << " already closed, NOT ACCESSING its contents";
      continue;
    }
    work.engine->connecting_ = false;
    // Raises read, write and error together, so that a waiter on any of them learns that the
    // attempt has ended.
    table.epoll().update_events(work.id, work.engine->epollSubscriptions(),
                                SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, true);
    work.engine->completeBrokenConnectionDependencies(work.errorCode);
  }

  // A connector that failed here but is still listed is expired by the next pass.
  MutexGuard guard(mutex_);
  for (Connector& c : connectors_) {
    const bool failed = std::any_of(toRemove.begin(), toRemove.end(),
                                    [&c](const Work& w) { return w.id == c.id; });
    if (!failed) continue;
    SRT_LOG(logs::cn.error) << "updateConnStatus: processAsyncConnectRequest FAILED on @" << c.id
                            << ". Setting TTL as EXPIRED.";
    // A zero deadline lies before any current time, so the next selectDue takes the expiry branch
    // and reports 1002, not a timeout.
    c.deadline = TimePoint();
  }
}

int ConnectorQueue::size() {
  MutexGuard guard(mutex_);
  return static_cast<int>(connectors_.size());
}

}  // namespace srt
