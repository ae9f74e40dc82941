/*
 * Holds the parts of Connection that need no socket: state names, adapters for plain-function
 * callbacks, the magic check and the conversion to and from the schema's states. The conversions
 * keep the number as it is, so both enums must agree on 0 to 4, and a new state also needs both
 * range checks and the name switch changed.
 */
#include "zvmaf/io/zvmaf_socketio_connection.h"

#include "iostats/zvmaf_socketio.pb.h"

namespace zvmaf {
namespace SocketIO {

// Returns string literals, so the caller frees nothing.
const char* ConnectionStateToString(uint32_t state) {
  switch (state) {
    case CONNECTION_STATE_UNSET: return "UNSET";
    case CONNECTION_STATE_CONNECTING: return "CONNECTING";
    case CONNECTION_STATE_CONNECTED: return "CONNECTED";
    case CONNECTION_STATE_DISCONNECTING: return "DISCONNECTING";
    case CONNECTION_STATE_DISCONNECTED: return "DISCONNECTED";
    default: return "UNKNOWN";
  }
}

Connection::AuthorizeCallback Connection::MakeAuthorizeCallback(bool (*function)(AuthorizeRequest&, void*),
                                                                void* userData) {
  // Only the pointer is captured: what userData points to must outlive every copy of the callback.
  return [function, userData](AuthorizeRequest& request) { return function(request, userData); };
}

Connection::ReceiveCallback Connection::MakeReceiveCallback(
    void (*function)(const SharedPointer<Connection>&, const uint8_t*, uint64_t, void*), void* userData) {
  return [function, userData](const SharedPointer<Connection>& connection, const uint8_t* data, uint64_t size) {
    function(connection, data, size, userData);
  };
}

Connection::~Connection() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Member initialisers run before the constructor's body, so magic_ is already set here.
void Connection::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

uint32_t Connection::StateFromPB(::zvmaf::socketio::proto::ConnectionState state) {
  const int value = static_cast<int>(state);
  // 4 passes through as DISCONNECTED; -1 or 5 ends as UNSET.
  if (value >= 0 && value <= 4) return static_cast<uint32_t>(value);
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return CONNECTION_STATE_UNSET;
}

::zvmaf::socketio::proto::ConnectionState Connection::StateToPB(uint32_t state) {
  // Unsigned, so only the upper bound needs a test.
  if (state <= 4) return static_cast<::zvmaf::socketio::proto::ConnectionState>(state);
  ZVMAF_ERROR_PRINTF("FIXME\n");
  return ::zvmaf::socketio::proto::CONNECTION_STATE_UNSET;
}

}  // namespace SocketIO
}  // namespace zvmaf
