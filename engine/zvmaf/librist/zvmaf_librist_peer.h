// zvmaf::librist::Peer: one remote peer of a RIST receiver or sender as its users see it:
// a process-wide connection id, the addresses and ports of both ends, and the peer's state.
// The endpoints hand peers to their admission callback, with every data block and through
// GetPeers; the object itself (internals::PeerActual) belongs to the endpoint's peer list.
// Also here, for the endpoints' users: the list type, the states of an endpoint's context and
// EndpointHandle, what the receiver's and the sender's handles have in common.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace librist {

class Peer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('PEER');

  static constexpr int32_t PEER_STATE_UNSET = 0;
  static constexpr int32_t PEER_STATE_CONNECTING = 1;
  static constexpr int32_t PEER_STATE_CONNECTED = 2;
  static constexpr int32_t PEER_STATE_DISCONNECTING = 3;
  static constexpr int32_t PEER_STATE_DISCONNECTED = 4;

  virtual ~Peer();
  void ConstructorInit() const;

  virtual uint64_t GetConnectionID() const = 0;
  virtual bool IsImplemented() const = 0;
  virtual int32_t GetPeerState() const = 0;
  virtual const std::string& GetRemoteAddress() const = 0;
  virtual uint16_t GetRemotePort() const = 0;
  virtual const std::string& GetLocalAddress() const = 0;
  virtual uint16_t GetLocalPort() const = 0;

 protected:
  Peer() = default;

 private:
  uint32_t magic_ = MAGIC;
};

using PeerList = std::list<SharedPointer<Peer>>;

// What an endpoint's GetState answers: no context yet (or closed), an attempt under way, a
// running context (kept until close), or a failed attempt (the next one follows 60 s later).
constexpr int32_t CONTEXT_STATE_UNSET = 0;
constexpr int32_t CONTEXT_STATE_CREATING = 1;
constexpr int32_t CONTEXT_STATE_RUNNING = 2;
constexpr int32_t CONTEXT_STATE_FAILED = 3;

namespace internals {
class Endpoint;
}  // namespace internals

// The operations a receiver and a sender answer alike. Each holds the handle's lock for its
// whole run; the open endpoint's worker sits behind `pimpl_`, empty while closed.
class EndpointHandle : private NonCopyable {
 public:
  virtual ~EndpointHandle();

  // Stops the worker and destroys the context.
  void Close();
  // CONTEXT_STATE_…; UNSET while closed.
  int32_t GetState();
  // The peers of the running context in connection order: UNOPENED while closed, IO-ERROR
  // without a running context.
  Status GetPeers(PeerList& peers);
  // Out-of-band bytes to those listed peers that are connected: UNOPENED while closed,
  // INVALID-PARAMETERS for no peer, IO-ERROR without a running context.
  Status WriteOOB(const void* data, size_t size, const PeerList& peers);
  Status WriteOOB(const void* data, size_t size, const SharedPointer<Peer>& peer);

 protected:
  explicit EndpointHandle(const SharedPointer<Clock>& clock);
  void CloseActual();

  SharedPointer<Clock> clock_;
  Mutex mutex_;
  SharedPointer<internals::Endpoint> pimpl_;
};

}  // namespace librist
}  // namespace zvmaf
