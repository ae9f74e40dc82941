// The names of the socket schema (iostats/zvmaf_socketio.proto, which the statistics end point
// holds); see zvmaf_protobuf_fwd.h.
// Its values and members need "iostats/zvmaf_socketio.pb.h".
#pragma once

#include "zvmaf/common/zvmaf_protobuf_fwd.h"

#define ZVMAF_SOCKETIO_PROTO_MESSAGES_(X) \
  X(SocketOption) X(SocketConfig) X(BufferStats) X(IOStats) X(ConnectionStats) X(SessionStats)
#define ZVMAF_SOCKETIO_PROTO_ENUMS_(X) \
  X(Protocol) X(ConnectionState) X(AuthState) X(SessionState) X(ConnectionMode)

namespace zvmaf {
namespace socketio {
namespace proto {
ZVMAF_SOCKETIO_PROTO_MESSAGES_(ZVMAF_PROTO_DECLARE_MESSAGE_)
ZVMAF_SOCKETIO_PROTO_ENUMS_(ZVMAF_PROTO_DECLARE_ENUM_)
}  // namespace proto
}  // namespace socketio
}  // namespace zvmaf
