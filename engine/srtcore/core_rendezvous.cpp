// The rendezvous connection: two sockets that both call connect decide their sides by the
// cookie contest and walk the rendezvous state table, one handshake at a time; and the key
// length a peer announces in its handshake.
#include <algorithm>

#include "srtcore/core.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/queue.h"

namespace srt {

namespace {

// What one step of the state table decides.
struct RendezvousStep {
  int state;
  int32_t answer;
  bool needsExtension;
  bool needsHsrsp;
};

// The step for the peer's request type `request` (with extension flags or not) in `state`,
// for the initiator or the responder; false for a request the state does not expect.
bool RendezvousTableStep(int state, int32_t request, bool extension, bool initiator, RendezvousStep& step) {
  const auto to = [&step](int next, int32_t answer, bool needsExtension, bool needsHsrsp) {
    step = RendezvousStep{next, answer, needsExtension, needsHsrsp};
    return true;
  };
  switch (state) {
    case RDV_WAVING:
      if (request == HS_WAVEAHAND) return to(RDV_ATTENTION, HS_CONCLUSION, initiator, false);
      if (request == HS_CONCLUSION) return to(RDV_FINE, HS_CONCLUSION, true, !initiator);
      return false;
    case RDV_ATTENTION:
      if (request == HS_WAVEAHAND) return to(RDV_ATTENTION, HS_CONCLUSION, initiator, false);
      if (request == HS_CONCLUSION) {
        if (initiator) {
          return extension ? to(RDV_CONNECTED, HS_AGREEMENT, false, false)
                           : to(RDV_ATTENTION, HS_CONCLUSION, true, false);
        }
        if (extension) return to(RDV_INITIATED, HS_CONCLUSION, true, true);
        SRT_LOG(logs::cn.warn) << "rendezvousSwitchState: (IPE!){RESPONDER}[ATTENTION] awaits CONCLUSION+HSREQ, "
                                  "got CONCLUSION, remain in [ATTENTION]";
        return to(RDV_ATTENTION, HS_CONCLUSION, false, false);
      }
      if (request == HS_AGREEMENT) {
        return initiator ? to(RDV_CONNECTED, HS_DONE, false, false) : to(RDV_ATTENTION, HS_CONCLUSION, true, true);
      }
      return false;
    case RDV_FINE:
      if (request == HS_CONCLUSION) {
        if (!initiator) return to(RDV_FINE, HS_CONCLUSION, true, true);
        return extension ? to(RDV_CONNECTED, HS_AGREEMENT, false, false) : to(RDV_FINE, HS_CONCLUSION, true, false);
      }
      if (request == HS_AGREEMENT) return to(RDV_CONNECTED, HS_DONE, false, false);
      return false;
    case RDV_INITIATED:
      if (request == HS_AGREEMENT) return to(RDV_CONNECTED, HS_DONE, false, false);
      if (request == HS_CONCLUSION) return to(RDV_INITIATED, HS_CONCLUSION, true, true);
      return false;
    default:
      return false;
  }
}

// A packet's length is known unless it is marked "nothing received".
bool KnownLength(const Packet* packet) {
  return packet != nullptr && static_cast<int32_t>(packet->GetLength()) >= 0;
}

}  // namespace

void CUDT::cookieContest() {
  if (handshakeSide_ != HSD_DRAW) return;
  SRT_LOG(logs::cn.debug) << "cookieContest: agent=" << requestHandshake_.cookie
                          << " peer=" << responseHandshake_.cookie;
  if (requestHandshake_.cookie == 0 || responseHandshake_.cookie == 0) return;
  // The difference in 32 bits with wrap-around: its sign picks the side.
  const uint32_t difference =
      static_cast<uint32_t>(requestHandshake_.cookie) - static_cast<uint32_t>(responseHandshake_.cookie);
  if (difference == 0) return;
  handshakeSide_ = (difference & 0x80000000u) == 0 ? HSD_INITIATOR : HSD_RESPONDER;
}

void CUDT::rendezvousSwitchState(int32_t& answer, bool& needsExtension, bool& needsHsrsp) {
  if (rendezvousState_ == RDV_INVALID) return;
  if (rendezvousState_ == RDV_CONNECTED) {
    answer = HS_DONE;
    return;
  }
  const int32_t request = responseHandshake_.reqtype;
  const bool extension = (responseHandshake_.type & 0xFFFF) != 0;
  RendezvousStep step{};
  if (RendezvousTableStep(rendezvousState_, request, extension, handshakeSide_ == HSD_INITIATOR, step)) {
    rendezvousState_ = step.state;
    answer = step.answer;
    needsExtension = step.needsExtension;
    needsHsrsp = step.needsHsrsp;
    return;
  }
  SRT_LOG(logs::cn.warn) << "rendezvousSwitchState: unexpected " << requestTypeName(request) << " in state "
                         << rendezvousStateName(rendezvousState_) << ", back to waving";
  rendezvousState_ = RDV_WAVING;
  answer = HS_FAILURE_BASE + static_cast<int>(REJ_ROGUE);
}

ConnectStatus CUDT::processRendezvous(const Packet* packet, const SocketAddress& peer, RecvStatus stepResult,
                                      Packet& request) {
  if (rendezvousState_ == RDV_CONNECTED) return ACCEPTED;

  cookieContest();
  if (handshakeSide_ == HSD_DRAW) {
    SRT_LOG(logs::cn.error) << "COOKIE CONTEST UNRESOLVED: can't assign connection roles, please wait another "
                               "minute.";
    rejectReason_ = REJ_RDVCOOKIE;
    return REJECTED;
  }

  int32_t answer = HS_FAILURE_BASE;
  bool needsExtension = false;
  bool needsHsrsp = false;
  rendezvousSwitchState(answer, needsExtension, needsHsrsp);
  // 1000 itself is no answer either: nothing was decided.
  if (answer >= HS_FAILURE_BASE) {
    rejectReason_ = reasonFromRequestType(answer);
    return REJECTED;
  }

  checkUpdateCryptoKeyLen("processRendezvous", responseHandshake_.type);
  requestHandshake_.reqtype = answer;
  requestHandshake_.hasExtension = needsExtension;

  if (!applyResponseSettings(packet)) {
    SRT_LOG(logs::cn.error) << "processRendezvous: peer settings rejected";
    return REJECTED;
  }
  if (!ensureCryptoControl(responseHandshake_, handshakeSide_, nullptr)) return REJECTED;
  if (!allocateBuffers(nullptr)) return REJECTED;

  // The answer is written into the request packet over its whole room.
  const auto fullRequest = [this, &request]() {
    size_t room = static_cast<size_t>(std::max(maxPayloadSize_, static_cast<int>(HandshakeRecord::SIZE)));
    if (request.GetCapacity() > 0) room = std::min(room, request.GetCapacity());
    request.SetLength(static_cast<int64_t>(room));
  };

  if (!needsHsrsp) {
    if (handshakeSide_ == HSD_INITIATOR && answer == HS_AGREEMENT) {
      // The responder's CONCLUSION carries its HSRSP (and key material answer).
      if (stepResult == RST_OK && KnownLength(packet) &&
          !interpretSrtHandshake(responseHandshake_, *packet, nullptr, nullptr)) {
        requestHandshake_.reqtype = HS_FAILURE_BASE + rejectReason_;
        return REJECTED;
      }
      if (needsExtension) {
        SRT_LOG(logs::cn.fatal) << "IPE: INITIATOR responding AGREEMENT should declare no extensions to HS";
        needsExtension = false;
      }
      applyReceiverSettings();
    }
    requestHandshake_.hasExtension = needsExtension;
    fullRequest();

    if (rendezvousState_ == RDV_CONNECTED && postConnect(packet, true, nullptr) == REJECTED) return REJECTED;
    if (answer == HS_DONE) return ACCEPTED;

    if (!createSrtHandshake(SRT_CMD_HSREQ, SRT_CMD_KMREQ, nullptr, 0, request, requestHandshake_)) {
      SRT_LOG(logs::cn.warn) << "createSrtHandshake failed (IPE?), connection rejected. REQ-TIME: LOW";
      lastRequestTime_ = 0;
      return REJECTED;
    }
    if (answer != HS_AGREEMENT || rendezvousState_ != RDV_CONNECTED) {
      // The caller of this step sends the answer at once.
      if (stepResult == RST_OK) lastRequestTime_ = 0;
      return CONTINUE;
    }
    // Connected: the AGREEMENT goes out from here, the caller sends nothing more.
    const TimePoint now = Clock::Now();
    lastRequestTime_ = now.Ticks();
    request.SetDestinationId(static_cast<uint32_t>(peerId_));
    setPacketTimestamp(request, now);
    if (sendQueue_ != nullptr) sendQueue_->sendto(peer, request, sourceAddress_);
    return ACCEPTED;
  }

  // The responder answers the initiator's HSREQ (and key material) with its HSRSP.
  uint32_t keyMaterial[26] = {};
  size_t keyMaterialWords = 0;
  if (stepResult != RST_OK) {
    // A repetition without a new packet: the key material answer is rebuilt from what the
    // crypto control recorded for the first one.
    if (craftKmResponse(keyMaterial, keyMaterialWords) != 0) return REJECTED;
  } else {
    lastRequestTime_ = 0;
    if (!KnownLength(packet)) {
      SRT_LOG(logs::cn.fatal) << "IPE: rst=RST_OK, but the packet has set -1 length - REJECTING (REQ-TIME: LOW)";
      rejectReason_ = REJ_IPE;
      return REJECTED;
    }
    if (!interpretSrtHandshake(responseHandshake_, *packet, keyMaterial, &keyMaterialWords)) return REJECTED;
    applyReceiverSettings();
  }
  requestHandshake_.hasExtension = true;
  fullRequest();
  if (!createSrtHandshake(SRT_CMD_HSRSP, SRT_CMD_KMRSP, keyMaterial, keyMaterialWords, request,
                          requestHandshake_)) {
    lastRequestTime_ = 0;
    return REJECTED;
  }
  return CONTINUE;
}

}  // namespace srt
