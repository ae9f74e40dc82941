// zvmaf::librist::Receiver: receives a RIST stream through librist. Once open it keeps one
// librist receiver context alive on a worker of its own ("ZVMAF:LIBRIST:RECEIVER"): it
// prepares the peer configuration, creates and starts the context and, while that fails,
// tries again every 60 s of its clock. It admits connecting peers (at most MaxClients, and
// those its admission callback accepts), answers each on the out-of-band channel, keeps the
// list of connected peers and hands every in-band and out-of-band block to the callbacks.
// The RIST reader is its user.
//
// The callbacks run on librist's threads with no lock of the receiver held; the admission
// callback also runs during Close (for peers still connected) and must not call back into the
// same receiver. A block is valid only during its call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/librist/zvmaf_librist_config_params.h"
#include "zvmaf/librist/zvmaf_librist_datablock.h"
#include "zvmaf/librist/zvmaf_librist_peer.h"

namespace zvmaf {
namespace librist {

class Receiver : public EndpointHandle {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RECV');

  class OpenParams : public ConfigParams {
   public:
    static constexpr uint32_t MAGIC = Receiver::MAGIC;

    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    // Asked to admit each connecting peer, told when an admitted peer leaves or is dropped
    // at close; empty admits every peer within MaxClients.
    std::function<bool(const SharedPointer<Peer>& peer)> peerConnectionCB;
    // Every in-band block; empty drops them.
    DataBlockCallback iibDataBlockReceiveCB;
    // Every out-of-band block; empty drops them.
    DataBlockCallback oobDataBlockReceiveCB;
    uint32_t magic_ = MAGIC;
  };

  // An open receiver, or an empty pointer when Open fails. Its timers and waits run on
  // `clock`.
  static SharedPointer<Receiver> Create(const OpenParams& params, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Receiver() override;

  // Closes an open receiver first. SUCCESS once the worker runs, whether or not a context
  // came up yet.
  Status Open(const OpenParams& params);

 private:
  class PIMPL;
  explicit Receiver(const SharedPointer<Clock>& clock);

  uint32_t magic_ = MAGIC;
};

}  // namespace librist
}  // namespace zvmaf
