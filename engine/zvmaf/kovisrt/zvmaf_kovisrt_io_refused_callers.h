// The callers a listening SRT input refused for their passphrase, named: "A caller from
// 127.0.0.1:5000 was refused: its passphrase does not match.", or that it has none (or has one
// where the input has none). The SRT library refuses them during their handshake and they
// never reach the input, whose face would otherwise say nothing of why the stream does not
// come. A caller that calls again and again, from a new port each time, is named once, by its
// address and reason; and whoever calls, from however many addresses, writes no more lines than
// the budget of the lines a peer can cause. Other refusals (a full backlog) are not named here.
//
// Told by the library's refusal hook on its receive worker; any thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io_worker.h"

namespace zvmaf {
namespace kovisrt {
namespace io {

class RefusedCallers {
 public:
  // The callers named, by address and reason, that are not named again; the oldest are
  // forgotten past these.
  static constexpr size_t kRemembered = 64;

  // Lines to `logger` after `tag`; `hasPassphrase` is the input's.
  RefusedCallers(const SharedPointer<Clock>& clock, const SharedPointer<Logger>& logger, const char* tag,
                 bool hasPassphrase);
  RefusedCallers(const RefusedCallers&) = delete;
  RefusedCallers& operator=(const RefusedCallers&) = delete;

  // The library's refusal hook (srt_set_refusal_hook), `opaque` a RefusedCallers.
  static void Hook(void* opaque, SRTSOCKET listener, const sockaddr* peer, int reason);
  // A caller from `peer` refused for `reason` (SRT_REJ_…): named when it is to be.
  void Refused(const sockaddr* peer, int reason);

  // The line for a caller from `source` ("host:port") refused for `reason`, without its end;
  // empty for a reason that is not the passphrase's.
  static std::string Text(const std::string& source, int reason, bool hasPassphrase);

 private:
  const SharedPointer<Logger> logger_;
  const char* const tag_;
  const bool hasPassphrase_;
  worker::PeerLineLimit lines_;
  std::mutex mutex_;
  std::deque<std::pair<std::string, int>> named_;
};

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
