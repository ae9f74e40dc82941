// The socket table's readiness query over sets of socket ids, in the manner of the system's
// select: a broken socket is reported in every set that names it, a read entry when it has
// something to read (or to accept) or is closed, a write entry unless its send buffer is full.
#include <sys/time.h>

#include <deque>
#include <set>

#include "srtcore/api.h"
#include "srtcore/buffer_snd.h"
#include "srtcore/clock.h"
#include "srtcore/sync.h"

namespace srt {

int CUDTUnited::select(std::set<int32_t>* readFds, std::set<int32_t>* writeFds, std::set<int32_t>* exceptFds,
                       const timeval* timeout) {
  const TimePoint start = Clock::Now();
  // Without a time-out the limit lets exactly one pass through.
  const int64_t limitUs =
      timeout != nullptr ? int64_t{timeout->tv_sec} * 1000000 + int64_t{timeout->tv_usec} : -1;

  std::set<int32_t>* const given[3] = {readFds, writeFds, exceptFds};
  std::set<int32_t> results[3];
  // Held busy, so that none goes while the call waits.
  std::deque<SocketBusyGuard> remembered[3];
  int count = 0;
  for (int kind = 0; kind < 3; ++kind) {
    if (given[kind] == nullptr) continue;
    for (int32_t id : *given[kind]) {
      if (GetSocketStatus(id) == SOCKET_BROKEN) {
        results[kind].insert(id);
        ++count;
        continue;
      }
      CSocketEntry* entry = AcquireSocketById(id, false);
      if (entry == nullptr) throw CUDTException(5, 4, 0);
      remembered[kind].emplace_back(entry);
    }
  }

  for (;;) {
    for (const SocketBusyGuard& entry : remembered[0]) {
      if (entry->ReadReady() || entry->GetStatus() == SOCKET_CLOSED) {
        if (results[0].insert(entry->socketId).second) ++count;
      }
    }
    for (const SocketBusyGuard& entry : remembered[1]) {
      const CUDT& core = entry->core();
      const bool full = core.isConnected() && !core.isBroken() && entry->GetStatus() != SOCKET_CLOSED &&
                        core.sendBuffer() != nullptr &&
                        core.sendBuffer()->GetCurrentBlockCount() >= core.config().sendBufferPackets;
      if (!full && results[1].insert(entry->socketId).second) ++count;
    }
    if (count > 0) break;
    WaitGlobalEvent();
    if (Clock::ToMicroseconds(Clock::Now() - start) >= limitUs) break;
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (given[kind] != nullptr) *given[kind] = results[kind];
  }
  return count;
}

}  // namespace srt
