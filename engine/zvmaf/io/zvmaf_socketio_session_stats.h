// zvmaf::SocketIO::SessionStats: the statistics source of a socket session (also reachable as
// SocketIO::Session::Stats). A session hands it out through a SharedPointer and it may
// outlive the session; an I/O statistics end point asks it for fresh figures (its
// socketio_stats part) each time it is exported. This header stands apart from the session's,
// so a holder of the source needs neither the session nor its event loop.
#pragma once

#include "zvmaf/iostats/zvmaf_iostats_source.h"

namespace zvmaf {
namespace socketio {
namespace proto {
class SessionStats;
}  // namespace proto
}  // namespace socketio

namespace SocketIO {

class SessionStats : public iostats::Source {
 public:
  ~SessionStats() override = default;
  // Fills `out` with the session's figures; false when there are none to give.
  virtual bool GetSessionStats(socketio::proto::SessionStats* out) = 0;

  // The end point's socketio_stats.
  int EndPointField() const final;
  bool FillEndPoint(iostats::proto::EndPoint& out) final;
};

}  // namespace SocketIO
}  // namespace zvmaf
