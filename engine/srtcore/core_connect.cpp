// The connection of a caller and of a listener: requests, responses, the cookie, accepting.
#include "srtcore/core.h"

#include "srtcore/api.h"
#include "srtcore/queue.h"

namespace srt {

void CUDT::startConnect(const SocketAddress&, int32_t) { throw CUDTException(5, 0, 0); }

ConnectStatus CUDT::processConnectResponse(Packet&, CUDTException* error) {
  if (error) *error = CUDTException(5, 0, 0);
  return REJECTED;
}

ConnectStatus CUDT::postConnect(const Packet*, bool, CUDTException* error) {
  if (error) *error = CUDTException(5, 0, 0);
  return REJECTED;
}

bool CUDT::applyResponseSettings(const Packet*) { return false; }
ConnectStatus CUDT::processAsyncConnectResponse(Packet&) { return REJECTED; }

bool CUDT::processAsyncConnectRequest(RecvStatus, ConnectStatus, const Packet*, const SocketAddress&) {
  return false;
}

void CUDT::sendRejectionHandshake(const SocketAddress&, Packet&) {}
void CUDT::setInitialRcvSeq(int32_t) {}
void CUDT::adoptGroupTiming() {}

ConnectStatus CUDT::processRendezvous(const Packet*, const SocketAddress&, RecvStatus, Packet&) {
  rejectReason_ = REJ_ROGUE;
  return REJECTED;
}

int CUDT::processConnectRequest(const SocketAddress&, Packet&) {
  rejectReason_ = REJ_IPE;
  return REJ_IPE;
}

int32_t CUDT::makeCookie(const SocketAddress&, int32_t, int) { return 0; }

void CUDT::acceptAndRespond(const SocketAddress&, const SocketAddress&, const Packet&,
                            HandshakeRecord& handshake) {
  handshake.reqtype = HS_FAILURE_BASE + static_cast<int32_t>(REJ_IPE);
  throw CUDTException(1, 2, 0);
}

void CUDT::fillResponseHandshake(const SocketAddress&, HandshakeRecord&) {}

}  // namespace srt
