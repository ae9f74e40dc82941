// What the SRT input's and output's workers share: their thread states and wait steps, the
// started and stopped lines, the budget of the lines a peer can cause, the stream-id check and
// the name of an accepted caller, and the linger after a fatal error. Private to the kovisrt
// sources.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>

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

// The longest wait in the library's epoll, and the step of the wait for the next opening.
constexpr int64_t kEpollWaitMS = 250;
constexpr int64_t kReopenStepMS = 100;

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
