// What the SRT input's and output's workers share: their thread states and wait steps, the
// started and stopped lines, the budget of the lines a peer can cause, the stream-id check and
// the name of an accepted caller, and the linger after a fatal error. Private to the kovisrt
// sources.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
class ConditionalVariable;
class Logger;

namespace kovisrt {
namespace io {
namespace worker {

enum ThreadState : int {
  THREAD_STATE_UNSET = 0,
  THREAD_STATE_STARTING = 1,
  THREAD_STATE_RUNNING = 2,
  THREAD_STATE_STOPPED = 3,
};

// The step in which a worker whose owner gave an interrupt query looks at it again: a query
// cannot wake a wait, so the worker asks it in these steps; without one a worker waits for its
// events and its own deadlines alone.
constexpr int64_t kInterruptStepMS = 250;

// A wake-up for a worker asleep in the library's epoll: an eventfd added to the worker's
// container as a system socket, which any thread makes readable (a close, a stop) so that the
// wait returns at once. Made once with the worker's owner, so Wake is safe from any thread
// while the owner lives; Add and Wait (which drains it) are the worker's.
class EpollWaker {
 public:
  EpollWaker();
  ~EpollWaker();
  EpollWaker(const EpollWaker&) = delete;
  EpollWaker& operator=(const EpollWaker&) = delete;

  // Watches the wake-up in `epoll`; false when it cannot.
  bool Add(int epoll);
  void Wake();
  // One wait of the container: the ready SRT sockets in `ready` (its room in `readyCount` on
  // entry, the entries on return), at most `timeoutMS` of the library's clock (negative: no
  // limit). The library's return, the wake-up taken out of the count and drained.
  int Wait(int epoll, int32_t* ready, int* readyCount, int64_t timeoutMS);

 private:
  int fd_ = -1;
};

// A worker's wait for what is due in `dueMS` (negative: nothing is due), cut to
// kInterruptStepMS when its owner gave an interrupt query (`queried`).
inline int64_t WithinInterruptStep(bool queried, int64_t dueMS) {
  if (!queried) return dueMS;
  return dueMS < 0 ? kInterruptStepMS : std::min(dueMS, kInterruptStepMS);
}

// The wait until an attempt due `dueS` after its timer began, the timer reading `elapsedMS`:
// 1 ms at least, since the time may have come since it was looked at and a wait of less than
// none has no limit.
inline int64_t UntilDueMS(int64_t dueS, int64_t elapsedMS) {
  return std::max<int64_t>(1, dueS * 1000 - elapsedMS);
}

// One kind of line that a peer can cause by connecting (an accepted caller, one refused, one
// that broke): the first few of a minute are written, later ones only counted, and their
// number is written before the next line of the kind. Anyone who completes handshakes can
// make a listener accept by the hundred a second. On the clock it is given; any thread.
class PeerLineLimit {
 public:
  explicit PeerLineLimit(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {}
  PeerLineLimit(const PeerLineLimit&) = delete;
  PeerLineLimit& operator=(const PeerLineLimit&) = delete;

  // Whether the line is to be written; the count of those left out goes first, at `level`.
  bool Admit(const SharedPointer<Logger>& logger, const char* tag, LogLevel level);

 private:
  SharedPointer<Clock> clock_;
  std::mutex mutex_;
  srt::LogLimit limit_;
};

// A connection that carried a stream for less than this was likely pushed off by its peer (a
// listener that lets it go for others), not broken after a stream: calling again at once
// would call without end.
constexpr int64_t kBriefConnectionMS = 1000;

// Whether the peer of a caller's connection that broke or closed was there: the connection
// came up (the library keeps a reason only for one that did not), or a listener answered with a
// refusal (busy with another caller, a wrong passphrase, ...). Nobody answering within the
// connection's time-out, a close on this side and a failure of this machine's own say nothing
// of the peer. From the socket's state and the reason the library keeps; and for `socket`.
bool PeerWasThere(int32_t state, int rejectReason);
bool PeerWasThere(int32_t socket);

// When a worker opens its socket again. Until a peer has been there, attempts begin 10 s apart:
// a peer that never answered may be far or absent. A connection that carried a stream shows
// that the peer was there and is likely back soon (an encoder restarted, a listener replaced):
// the first attempt after it broke is made at once, later ones 1 s after the one before, the
// spacing doubling with each further attempt up to 10 s, so that a peer that keeps refusing is
// not called every second for ever. The next stream carried starts it all over. A peer that was
// there without carrying a stream for a second (a listener that refused the caller, or
// accepted it and let it go, for another caller or for strangers) goes on with the spacing
// instead, from 1 s: it is likely to take the caller soon, and calling at once would call
// without end. The worker's own.
class ReopenSpacing {
 public:
  static constexpr int64_t kLongestS = 10;
  static constexpr int64_t kShortestS = 1;

  // The connection now closing carried a stream, for a brief while only when `brief`.
  void Carried(bool brief = false) {
    carried_ = true;
    atOnce_ = !brief;
    if (!brief) nextS_ = kShortestS;
  }
  // The connection now closing: whether its peer was there (only a caller can tell), and for
  // how long it carried a stream (negative: not at all).
  void Closed(bool peerWasThere, int64_t carriedMS) {
    if (carriedMS >= 0) {
      Carried(carriedMS < kBriefConnectionMS);
    } else if (peerWasThere) {
      Carried(true);
    }
  }
  // Seconds from the start of the last attempt to the next one; 0 for at once. One call per
  // attempt: the spacing grows with each.
  int64_t Take();

 private:
  bool carried_ = false;
  bool atOnce_ = false;
  int64_t nextS_ = kShortestS;
};

// The reasons a peer gave for refusing a connection: the first refusal of each reason is told
// (ReportRejection), later ones of the same reason only counted, and their number is told once
// a connection comes up or the worker stops. A peer that keeps refusing (a wrong passphrase)
// would otherwise write the same lines at every attempt. The worker's own.
class RefusalLines {
 public:
  // Tells why the connection of `socket` to `remote` did not come about, unless its reason
  // was told before.
  void Report(const SharedPointer<Logger>& logger, const char* tag, int32_t socket, const std::string& remote);
  // The number of refusals counted and not told, in one line; then the count starts again.
  void ReportCounted(const SharedPointer<Logger>& logger, const char* tag);

 private:
  std::vector<int> told_;
  uint64_t counted_ = 0;
};

// "<tag> <name> Thread (<process>:<thread>) Started." or "… Stopped.".
void ReportThread(const SharedPointer<Logger>& logger, const char* tag, const char* name,
                  const char* what);
// True when no stream id is configured or the caller sent the same one; otherwise the
// rejection line (within `lines` when given), and false.
bool AdmitStreamId(const SharedPointer<Logger>& logger, const char* tag,
                   const std::string& configured, int32_t socket, PeerLineLimit* lines = nullptr);
// The caller's numeric host and service, with the "New <kind> connection" line (within `lines`
// when given); both empty, after a warning, when they cannot be had.
void NameCaller(const SharedPointer<Logger>& logger, const char* tag, const char* kind,
                const sockaddr_storage& address, int length, std::string& host,
                std::string& service, PeerLineLimit* lines = nullptr);
// After a fatal error the worker stays up to 10 s, so that its failed state can be seen;
// `shutdown` (read under `cond`, which the caller holds) cuts it short.
void LingerAfterFailure(const SharedPointer<Clock>& clock, ConditionalVariable& cond,
                        const bool& shutdown);

}  // namespace worker
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
