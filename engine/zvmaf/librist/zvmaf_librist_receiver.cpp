/*
 * Supplies what sets a receiver apart from the shared endpoint code: which librist context to
 * create and which data callback to install. Receiver::Open hands its parameters to OpenEndpoint,
 * which works on a PIMPL bound to ReceiverActual. In-band blocks come back through the callback
 * that SetDataCallback registers with librist.
 */
#include "zvmaf/librist/zvmaf_librist_receiver.h"

#include <librist/receiver.h>

#include "zvmaf/librist/zvmaf_librist_internals.h"

namespace zvmaf {
namespace librist {

namespace {

const internals::EndpointTexts kReceiverTexts = {"ZVMAF:LIBRIST:RECEIVER", "Receiver", false};

// A receiver's librist context: the shared context with the in-band data callback.
class ReceiverActual : public internals::ContextActual {
 public:
  // The braces carry the callbacks by position: peer admission, in-band data, out-of-band data.
  ReceiverActual(const Receiver::OpenParams& params, const internals::RistPeerConfigHelper& peerConfig)
      : ContextActual(kReceiverTexts, Receiver::MAGIC, params,
                      {params.peerConnectionCB, params.iibDataBlockReceiveCB, params.oobDataBlockReceiveCB},
                      peerConfig) {}

 protected:
  int CreateContext(rist_logging_settings* settings) override {
    return rist_receiver_create(&ristCtx_, static_cast<rist_profile>(peerConfig_.profile_), settings);
  }
  // librist hands `this` back with each block, which is how the callback finds its context; the
  // context must therefore outlive the registration.
  int SetDataCallback() override {
    return rist_receiver_data_callback_set2(ristCtx_, &ContextActual::RISTIIBCB, this);
  }
};

}  // namespace

class Receiver::PIMPL : public internals::EndpointPIMPL<Receiver::OpenParams, ReceiverActual> {
 public:
  explicit PIMPL(const SharedPointer<Clock>& clock) : EndpointPIMPL(kReceiverTexts, Receiver::MAGIC, clock) {}
};

Receiver::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Cleared so that an integrity check on a destroyed object fails.
  magic_ = 0;
}

void Receiver::OpenParams::ConstructorInit() const {
  ConfigParams::ConstructorInit();
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

Receiver::Receiver(const SharedPointer<Clock>& clock) : EndpointHandle(clock) {}

Receiver::~Receiver() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

SharedPointer<Receiver> Receiver::Create(const OpenParams& params, const SharedPointer<Clock>& clock) {
  SharedPointer<Receiver> created(new Receiver(clock));
  ZVMAF_ASSERT_TEXT(created, "newReceiver");
  // A failed Open yields an empty pointer, so a caller tests the pointer and gets no status.
  if (created->Open(params) != STATUS_SUCCESS) created.reset();
  return created;
}

Status Receiver::Open(const OpenParams& params) {
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Closes before the new parameters are tried: if they fail, the earlier receiver is gone too.
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
  return internals::OpenEndpoint<PIMPL>(pimpl_, kReceiverTexts, params, clock_);
}

}  // namespace librist
}  // namespace zvmaf
