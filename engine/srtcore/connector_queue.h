// The connector queue of a receive queue: the engines whose connection attempt (caller or
// rendezvous) is running, found by the peer address a packet came from before the socket is
// known by id. After every pass of the receive worker, updateConnStatus repeats the requests
// of non-blocking attempts every 250 ms and ends the attempts whose deadline has passed.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "srtcore/channel.h"
#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/sync.h"

namespace srt {

class CUDT;
class Packet;

class ConnectorQueue {
 public:
  struct Connector {
    int32_t id = 0;
    CUDT* engine = nullptr;
    SocketAddress peer;
    TimePoint deadline;  // zero: expire at the next pass
  };

  // A due connector taken out of the list to be worked on outside the mutex.
  struct Work {
    CUDT* engine = nullptr;
    int32_t id = 0;
    int errorCode = -1;  // -1 none; 1001 timed out, 1002 rejected
    SocketAddress peer;
  };

  // The time between two requests of a non-blocking attempt.
  static constexpr int64_t REQUEST_REPEAT_MS = 250;

  ConnectorQueue() = default;
  ~ConnectorQueue();
  ConnectorQueue(const ConnectorQueue&) = delete;
  ConnectorQueue& operator=(const ConnectorQueue&) = delete;

  void insert(int32_t id, CUDT* engine, const SocketAddress& peer, TimePoint deadline);
  void remove(int32_t id);
  // The engine whose peer is `address` and whose id is `id`; for id 0 a rendezvous engine,
  // whose id is then written back.
  CUDT* retrieve(const SocketAddress& address, int32_t& id);
  bool selectDue(RecvStatus readStatus, int connectionStatus, int32_t destinationId,
                 std::vector<Work>& toRemove, std::vector<Work>& toProcess);
  void updateConnStatus(RecvStatus readStatus, int connectionStatus, const Packet* packet);
  int size();

 private:
  std::list<Connector> connectors_;
  Mutex mutex_;
};

}  // namespace srt
