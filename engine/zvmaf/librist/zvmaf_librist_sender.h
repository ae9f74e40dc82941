// zvmaf::librist::Sender: sends a byte stream over RIST through librist, the twin of the
// receiver. Once open it keeps one librist sender context alive on a worker of its own
// ("ZVMAF:LIBRIST:SENDER"), trying again every 60 s of its clock while the creation fails;
// it admits connecting peers by the receiver's rule and messages, keeps the peer list,
// delivers out-of-band blocks to its callback and writes the stream in chunks of at most
// 9400 bytes. The session router's RIST output is its user.
//
// The callbacks run on librist's threads with no lock of the sender held; the admission
// callback also runs during Close and must not call back into the same sender.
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

class Sender : public EndpointHandle {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RISS');
  // The most bytes one library write carries.
  static constexpr size_t MAX_CHUNK_SIZE = 9400;

  class OpenParams : public ConfigParams {
   public:
    static constexpr uint32_t MAGIC = Sender::MAGIC;

    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    // As the receiver's: asked to admit each connecting peer, told when it leaves.
    std::function<bool(const SharedPointer<Peer>& peer)> peerConnectionCB;
    // Every out-of-band block (such as a listener's answer to this sender); empty drops them.
    DataBlockCallback oobDataBlockReceiveCB;
    uint32_t magic_ = MAGIC;
  };

  // An open sender, or an empty pointer when Open fails. Its timers and waits run on `clock`.
  static SharedPointer<Sender> Create(const OpenParams& params, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~Sender() override;

  Status Open(const OpenParams& params);
  // Sends `size` bytes on the virtual source port `virtSrcPort` (0: the parameters' port, or
  // librist's default). IO-ERROR without a running context and when the library refuses or
  // cuts a chunk (the rest is not sent); INVALID-PARAMETERS for no data.
  Status Write(const void* data, size_t size, uint16_t virtSrcPort = 0);

 private:
  class PIMPL;
  explicit Sender(const SharedPointer<Clock>& clock);

  uint32_t magic_ = MAGIC;
};

}  // namespace librist
}  // namespace zvmaf
