// zvmaf::SocketIO::Connection: the public face of one connection of a socket session (a TCP
// connection a listener accepted or a caller made, or the UDP flow of one peer): its id,
// state and addresses. A new connection is offered to the session's authorisation callback
// as a Connection::AuthorizeRequest, which can also give that one connection its own
// callbacks. The socket objects of the session implement both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_const_pointer.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/io/zvmaf_socketio_proto_fwd.h"

namespace zvmaf {
namespace SocketIO {

enum ConnectionState : uint32_t {
  CONNECTION_STATE_UNSET = 0,
  CONNECTION_STATE_CONNECTING = 1,
  CONNECTION_STATE_CONNECTED = 2,
  CONNECTION_STATE_DISCONNECTING = 3,
  CONNECTION_STATE_DISCONNECTED = 4,
};

const char* ConnectionStateToString(uint32_t state);

class Connection : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PEER');
  class AuthorizeRequest;

  // Called for a new connection while it reads CONNECTING (true accepts it), and once more
  // as a notice when an accepted connection ends (it then reads DISCONNECTING).
  using AuthorizeCallback = std::function<bool(AuthorizeRequest&)>;
  // Each block of data received on a connection; the bytes are valid during the call only.
  using ReceiveCallback = std::function<void(const SharedPointer<Connection>&, const uint8_t*, uint64_t)>;

  // The same callbacks from a plain function that takes a user-data pointer last.
  static AuthorizeCallback MakeAuthorizeCallback(bool (*function)(AuthorizeRequest&, void*), void* userData);
  static ReceiveCallback MakeReceiveCallback(
      void (*function)(const SharedPointer<Connection>&, const uint8_t*, uint64_t, void*), void* userData);

  Connection() { ConstructorInit(); }
  virtual ~Connection();
  void ConstructorInit() const;

  virtual uint64_t GetConnID() const = 0;
  virtual uint32_t GetState() const = 0;
  virtual SharedConstPointer<std::string> GetLocalAddress() const = 0;
  virtual uint16_t GetLocalPort() const = 0;
  virtual SharedConstPointer<std::string> GetRemoteAddress() const = 0;
  virtual uint16_t GetRemotePort() const = 0;

  static uint32_t StateFromPB(::zvmaf::socketio::proto::ConnectionState state);
  static ::zvmaf::socketio::proto::ConnectionState StateToPB(uint32_t state);

 private:
  uint32_t magic_ = MAGIC;
};

class Connection::AuthorizeRequest : private NonCopyable {
 public:
  virtual SharedPointer<Connection> GetConnection() = 0;
  virtual Connection* GetConnectionObject() = 0;
  // These four act only while the authorisation callback runs, and say whether they did.
  virtual bool ResetReceiveCB() = 0;
  virtual bool SetReceiveCB(const ReceiveCallback& callback) = 0;
  virtual bool ResetAuthCB() = 0;
  virtual bool SetAuthCB(const AuthorizeCallback& callback) = 0;
  virtual ~AuthorizeRequest() = default;
};

}  // namespace SocketIO
}  // namespace zvmaf
