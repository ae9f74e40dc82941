// zvmaf::SocketIO::Session: a socket session (a TCP or UDP caller or listener on the socket
// event loop). So far this header holds what the I/O statistics model needs of it: the
// abstract statistics source that a session hands out and that a statistics end point asks
// for fresh figures each time it is exported.
#pragma once

#include "zvmaf/common/zvmaf_noncopyable.h"

namespace zvmaf {
namespace socketio {
namespace proto {
class SessionStats;
}  // namespace proto
}  // namespace socketio

namespace SocketIO {

class Session {
 public:
  // The session's statistics, shared through a SharedPointer; it may outlive the session.
  class Stats : private NonCopyable {
   public:
    virtual ~Stats() = default;
    // Fills `out` with the session's figures; false when there are none to give.
    virtual bool GetSessionStats(socketio::proto::SessionStats* out) = 0;
  };
};

}  // namespace SocketIO
}  // namespace zvmaf
