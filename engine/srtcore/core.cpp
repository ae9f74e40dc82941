// The engine's construction, opening, listening, closing and broken-connection handling.
#include "srtcore/core.h"

#include "srtcore/api.h"
#include "srtcore/queue.h"

namespace srt {

CUDT::CUDT(CSocketEntry* owner) : owner_(owner) {
  resetEngineState();
  tooLateDrop_ = config_.tooLatePacketDrop;
  flowWindowSize_ = 0;
}

CUDT::CUDT(CSocketEntry* owner, const CUDT& ancestor) : config_(ancestor.config_), owner_(owner) {
  resetEngineState();
  // An accepted socket never keeps the listener's stream id.
  config_.streamId.set("", 0);
  handshakeSide_ = ancestor.handshakeSide_;
  tooLateDrop_ = ancestor.tooLateDrop_;
  connectionCache_ = ancestor.connectionCache_;
  reorderTolerance_ = config_.maxReorderTolerance;
}

CUDT::~CUDT() {
  sendBlockCond_.NotifyAll();
  recvDataCond_.NotifyAll();
  tsbpdCond_.NotifyAll();
  if (tsbpdThread_.Joinable()) tsbpdThread_.Join();
  delete sendBuffer_;
  delete receiveBuffer_;
  delete senderLoss_;
  delete receiverLoss_;
  releaseCongestionControl();
  epollIds_.clear();
}

void CUDT::resetEngineState() {
  opened_ = false;
  listening_ = false;
  connecting_ = false;
  connected_ = false;
  closing_ = false;
  shutdown_ = false;
  broken_ = false;
  breakAsUnstable_ = false;
  peerHealth_ = true;
  rejectReason_ = 0;
  lastRequestTime_ = 0;
  handshakeSide_ = HSD_DRAW;
  peerSrtVersion_ = 0;
  peerId_ = 0;
  hsReqRetryCount_ = 11;
  sendBuffer_ = nullptr;
  receiveBuffer_ = nullptr;
  senderLoss_ = nullptr;
  receiverLoss_ = nullptr;
  sendQueue_ = nullptr;
  receiveQueue_ = nullptr;
}

void CUDT::initSndSequence(int32_t isn) {
  isn_ = isn;
  sndCurrSeq_ = SeqNo::previous(isn);
  sndLastAck_ = isn;
  sndLastDataAck_ = isn;
  sndLastFullAck_ = isn;
  sndLastAckAckNumber_ = isn;
}

void CUDT::clearStatistics(TimePoint now) {
  MutexGuard guard(statsLock_);
  stats_ = EngineStatistics();
  stats_.intervalStart = now;
  startTime_ = now;
}

void CUDT::open() { throw CUDTException(5, 0, 0); }
void CUDT::listen() { throw CUDTException(5, 0, 0); }
bool CUDT::CloseConnection() { return false; }
bool CUDT::StoreStreamId(int32_t, const std::string&) { return false; }
std::string CUDT::LoadStreamId(int32_t) { return std::string(); }

bool CUDT::allocateBuffers(CUDTException* error) {
  if (error) *error = CUDTException(3, 2, 0);
  rejectReason_ = REJ_RESOURCE;
  return false;
}

int CUDT::authTagSize() const { return 0; }
bool CUDT::makeCryptoControl(int, bool) { return false; }

bool CUDT::ensureCryptoControl(const HandshakeRecord&, int, CUDTException* error) {
  if (error) *error = CUDTException(3, 2, 0);
  rejectReason_ = REJ_RESOURCE;
  return false;
}

void CUDT::wakeAllWaiters() {}
bool CUDT::isReadyToRead() { return false; }
void CUDT::setPacketTimestamp(Packet&, TimePoint) {}
void CUDT::sendToPeer(Packet&) { throw CUDTException(5, 0, 0); }
void CUDT::updateBrokenConnection() {}
void CUDT::onPeerShutdown() {}
void CUDT::completeBrokenConnectionDependencies(int) {}
void CUDT::onKeepalive(const Packet&, TimePoint) {}
int CUDT::sndLossLength() { return 0; }

}  // namespace srt
