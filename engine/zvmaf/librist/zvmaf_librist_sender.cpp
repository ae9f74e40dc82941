/*
 * Supplies the sending side of the shared endpoint: a librist sender context and the writes into
 * it. Sender::Write takes the handle's lock, fetches the current context and passes the data to
 * SenderActual::Write, which cuts it into chunks for librist. Opening goes through OpenEndpoint
 * with a PIMPL bound to SenderActual. A sender can be open and still have no context, and writes
 * fail until there is one.
 */
#include "zvmaf/librist/zvmaf_librist_sender.h"

#include <librist/sender.h>

#include <algorithm>

#include "zvmaf/librist/zvmaf_librist_internals.h"

namespace zvmaf {
namespace librist {

namespace {

const internals::EndpointTexts kSenderTexts = {"ZVMAF:LIBRIST:SENDER", "Sender", true};

// A sender's librist context: the shared context with the data writes.
class SenderActual : public internals::ContextActual {
 public:
  SenderActual(const Sender::OpenParams& params, const internals::RistPeerConfigHelper& peerConfig)
      : ContextActual(kSenderTexts, Sender::MAGIC, params,
                      {params.peerConnectionCB, DataBlockCallback(), params.oobDataBlockReceiveCB},
                      peerConfig) {}

  Status Write(const uint8_t* data, size_t size, uint16_t virtSrcPort) {
    // The port is chosen in steps: the argument, then the peer configuration, then librist's
    // default, with 0 meaning not given at each step.
    if (virtSrcPort == 0) virtSrcPort = peerConfig_.virtSrcPort_;
    if (virtSrcPort == 0) virtSrcPort = RIST_DEFAULT_VIRT_SRC_PORT;
    for (size_t offset = 0; offset < size;) {
      // Data of two and a half times MAX_CHUNK_SIZE goes out in three writes, the last of half a
      // chunk.
      const size_t chunk = std::min(size - offset, Sender::MAX_CHUNK_SIZE);
      block_.payload = data + offset;
      block_.payload_len = chunk;
      // With a zero timestamp librist stamps the block itself.
      block_.ts_ntp = 0;
      block_.virt_src_port = virtSrcPort;
      const int written = rist_sender_data_write(ristCtx_, &block_);
      // A short write counts as a failure. Chunks written before it are already with librist, so
      // an error does not mean that nothing was sent.
      if (written < 0 || static_cast<size_t>(written) != chunk) return STATUS_IO_ERROR;
      offset += chunk;
    }
    return STATUS_SUCCESS;
  }

 protected:
  int CreateContext(rist_logging_settings* settings) override {
    return rist_sender_create(&ristCtx_, static_cast<rist_profile>(peerConfig_.profile_), params_.FlowID, settings);
  }

 private:
  // The one record every write fills; the handle's lock keeps writes apart.
  rist_data_block block_{};
};

}  // namespace

class Sender::PIMPL : public internals::EndpointPIMPL<Sender::OpenParams, SenderActual> {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock) : EndpointPIMPL(kSenderTexts, Sender::MAGIC, clock) {}
};

Sender::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Sender::OpenParams::ConstructorInit() const {
  ConfigParams::ConstructorInit();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

Sender::Sender(const SharedPointer<Clock>& clock) : EndpointHandle(clock) {}

Sender::~Sender() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

SharedPointer<Sender> Sender::Create(const OpenParams& params, const SharedPointer<Clock>& clock) {
  SharedPointer<Sender> created(new Sender(clock));
  ZVMAF_ASSERT_TEXT(created, "newSender");
  if (created->Open(params) != STATUS_SUCCESS) created.reset();
  return created;
}

Status Sender::Open(const OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  return internals::OpenEndpoint<PIMPL>(pimpl_, kSenderTexts, params, clock_);
}

Status Sender::Write(const void* data, size_t size, uint16_t virtSrcPort) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_) return STATUS_UNOPENED;
  // The shared pointer keeps this context alive until the write returns. The checks run in order:
  // without a context even null data gives IO_ERROR, not INVALID_PARAMETERS.
  const SharedPointer<internals::ContextActual> current = pimpl_->Current();
  if (!current) return STATUS_IO_ERROR;
  if (data == nullptr || size == 0) return STATUS_INVALID_PARAMETERS;
  // The cast holds because this PIMPL is bound to SenderActual as its context type.
  return static_cast<SenderActual&>(*current).Write(static_cast<const uint8_t*>(data), size, virtSrcPort);
}

}  // namespace librist
}  // namespace zvmaf
