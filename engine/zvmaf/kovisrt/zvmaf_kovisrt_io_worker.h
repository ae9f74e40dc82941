// What the SRT input's and output's workers share: their thread states and wait steps, the
// started and stopped lines, the stream-id check and the name of an accepted caller, and the
// linger after a fatal error. Private to the kovisrt sources.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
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

// "<tag> <name> Thread (<process>:<thread>) Started." or "… Stopped.".
void ReportThread(const SharedPointer<Logger>& logger, const char* tag, const char* name,
                  const char* what);
// True when no stream id is configured or the caller sent the same one; otherwise the
// rejection line, and false.
bool AdmitStreamId(const SharedPointer<Logger>& logger, const char* tag,
                   const std::string& configured, int32_t socket);
// The caller's numeric host and service, with the "New <kind> connection" line; both empty,
// after a warning, when they cannot be had.
void NameCaller(const SharedPointer<Logger>& logger, const char* tag, const char* kind,
                const sockaddr_storage& address, int length, std::string& host,
                std::string& service);
// After a fatal error the worker stays up to 10 s, so that its failed state can be seen;
// `shutdown` (read under `cond`, which the caller holds) cuts it short.
void LingerAfterFailure(const SharedPointer<Clock>& clock, ConditionalVariable& cond,
                        const bool& shutdown);

}  // namespace worker
}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
