// zvmaf::librist::Peer: one remote peer of a RIST receiver or sender as its users see it:
// a process-wide connection id, the addresses and ports of both ends, and the peer's state.
// The endpoints hand peers to their admission callback, with every data block and through
// GetPeers; the object itself (internals::PeerActual) belongs to the endpoint's peer list.
// Also here, for the endpoints' users: the list type and the states of an endpoint's context.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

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

}  // namespace librist
}  // namespace zvmaf
