// The socket table's readiness queries over socket ids. The set form, in the manner of the
// system's select: a broken socket is reported in every set that names it, a read entry when
// it has something to read (or to accept) or is closed, a write entry unless its send buffer
// is full. The list form: one list of ids in, each ready id appended to the list of what it
// is ready for, and an unknown, broken or closed one to the exception list (without one, to
// each list given). Between passes both sleep until one of their sockets changes (a
// SocketWaiter on the ids) or the time-out; no time-out means one pass.
#include <sys/time.h>

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/buffer_snd.h"
#include "srtcore/clock.h"
#include "srtcore/epoll.h"
#include "srtcore/sync.h"

namespace srt {

int CUDTUnited::select(std::set<int32_t>* readFds, std::set<int32_t>* writeFds, std::set<int32_t>* exceptFds,
                       const timeval* timeout) {
  const TimePoint start = Clock::Now();
  // Without a time-out the limit lets exactly one pass through.
  const int64_t limitUs =
      timeout != nullptr ? int64_t{timeout->tv_sec} * 1000000 + int64_t{timeout->tv_usec} : -1;
  // A limit too far for the clock is no limit.
  const TimePoint deadline =
      limitUs < 0 || limitUs > INT64_MAX / 2000 ? TimePoint() : start + Clock::FromMicroseconds(limitUs);

  std::set<int32_t>* const given[3] = {readFds, writeFds, exceptFds};
  std::vector<int32_t> named;
  for (std::set<int32_t>* set : given) {
    if (set != nullptr) named.insert(named.end(), set->begin(), set->end());
  }
  // Registered before the first look: a change after it wakes the wait.
  SocketWaiter waiter(epoll_, named);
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
    if (count > 0 || limitUs < 0 || (!deadline.IsZero() && Clock::Now() >= deadline)) break;
    waiter.WaitUntil(deadline);
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (given[kind] != nullptr) *given[kind] = results[kind];
  }
  return count;
}

int CUDTUnited::selectEx(const std::vector<int32_t>& ids, std::vector<int32_t>* readFds,
                         std::vector<int32_t>* writeFds, std::vector<int32_t>* exceptFds, int64_t timeoutMs) {
  const TimePoint start = Clock::Now();
  // A negative time-out lets exactly one pass through; a long one is no limit.
  const bool once = timeoutMs < 0;
  const TimePoint deadline =
      once || timeoutMs > INT64_MAX / 2000000 ? TimePoint() : start + Clock::FromMilliseconds(timeoutMs);
  for (std::vector<int32_t>* list : {readFds, writeFds, exceptFds}) {
    if (list != nullptr) list->clear();
  }
  SocketWaiter waiter(epoll_, ids);
  int count = 0;
  for (;;) {
    for (const int32_t id : ids) {
      // Held busy while it is looked at: the collector leaves it alone meanwhile.
      const SocketBusyGuard entry(AcquireSocketById(id, false));
      if (!entry || entry->core().isBroken() || entry->GetStatus() == SOCKET_CLOSED) {
        // Without an exception list it shows where it was asked about, as a system socket in
        // error reads and writes at once: left out, it would hold the caller for the whole
        // time-out and be reported as nothing ready.
        if (exceptFds != nullptr) {
          exceptFds->push_back(id);
          ++count;
        } else {
          for (std::vector<int32_t>* list : {readFds, writeFds}) {
            if (list == nullptr) continue;
            list->push_back(id);
            ++count;
          }
        }
        continue;
      }
      CUDT& core = entry->core();
      if (readFds != nullptr) {
        bool readable = core.isConnected() && core.isReadyToRead();
        if (!readable && core.isListening()) {
          MutexGuard guard(entry->acceptLock);
          readable = !entry->queuedForAccept.empty();
        }
        if (readable) {
          readFds->push_back(id);
          ++count;
        }
      }
      if (writeFds != nullptr && core.isConnected() && core.sendBuffer() != nullptr &&
          core.sendBuffer()->GetCurrentBlockCount() < core.config().sendBufferPackets) {
        writeFds->push_back(id);
        ++count;
      }
    }
    if (count > 0 || once || (!deadline.IsZero() && Clock::Now() >= deadline)) break;
    waiter.WaitUntil(deadline);
  }
  return count;
}

}  // namespace srt
