// The engine's construction, opening, listening, closing and broken-connection handling.
#include "srtcore/core.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/crypto_control.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/packet_filter.h"
#include "srtcore/peer_cache.h"
#include "srtcore/queue.h"

namespace srt {

namespace {

// The send buffer starts with this many blocks and grows as messages need.
constexpr int kSendBufferInitialBlocks = 32;

// Peers before this version use the earlier AES-GCM nonce and authenticated data.
constexpr uint32_t kCryptoPeerVersion154 = 0x10504;

// The engine's side of the crypto control's KM sending: SRT messages to the peer.
class EngineKmSink : public KmSink {
 public:
  explicit EngineKmSink(CUDT& engine) : engine_(engine) {}
  void sendKm(int command, const uint32_t* words, size_t count) override { engine_.sendSrtMsg(command, words, count); }

 private:
  CUDT& engine_;
};

}  // namespace

// The settings hold their defaults here. The flow window stays 0 until a connection supplies the
// peer's value.
CUDT::CUDT(CSocketEntry* owner) : owner_(owner) {
  resetEngineState();
  tooLateDrop_ = config_.tooLatePacketDrop;
  flowWindowSize_ = 0;
  connectionCache_ = &CUDTUnited::Instance().connectionCache();
}

// Only the settings, handshake side, drop flag and cache pointer come from the listener. Its
// queues, buffers, sequences and crypto control are not copied, so the two engines never share an
// owned object.
CUDT::CUDT(CSocketEntry* owner, const CUDT& ancestor) : config_(ancestor.config_), owner_(owner) {
  resetEngineState();
  // An accepted socket never keeps the listener's stream id.
  config_.streamId.set("", 0);
  // Has to follow resetEngineState(), which sets this field to HSD_DRAW.
  handshakeSide_ = ancestor.handshakeSide_;
  tooLateDrop_ = ancestor.tooLateDrop_;
  connectionCache_ = ancestor.connectionCache_;
  reorderTolerance_ = config_.maxReorderTolerance;
}

CUDT::~CUDT() {
  // The delivery thread ends only on closing.
  closing_ = true;
  // Also joins the delivery thread, so it can no longer touch the buffers when they are deleted
  // below.
  wakeAllWaiters();
  delete sendBuffer_;
  delete receiveBuffer_;
  delete senderLoss_;
  delete receiverLoss_;
  delete crypto_;
  releaseCongestionControl();
  delete packetFilter_;
  epollIds_.clear();
}

// Sets the owned pointers to null without freeing them, so it suits construction only; on an
// engine that already has buffers it would leak them.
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

// The current and last sent positions start one before the first sequence, and the acknowledged
// ones at it, so nothing counts as in flight. With isn 1000, sndCurrSeq_ is 999 and sndLastAck_ is
// 1000.
void CUDT::initSndSequence(int32_t isn) {
  isn_ = isn;
  sndCurrSeq_ = SeqNo::previous(isn);
  sndLastSentSeq_ = SeqNo::previous(isn);
  setSendAcknowledged(isn);
}

void CUDT::setSendAcknowledged(int32_t sequence) {
  sndLastAck_ = sequence;
  sndLastDataAck_ = sequence;
  sndLastFullAck_ = sequence;
  sndLastAckAckNumber_ = sequence;
}

void CUDT::clearStatistics(TimePoint now) {
  MutexGuard guard(statsLock_);
  stats_ = EngineStatistics();
  stats_.intervalStart = now;
  stats_.sendDurationStart = now;
  // Clearing the counters also moves the zero point of outgoing packet timestamps, which
  // setPacketTimestamp() reads under this same lock.
  startTime_ = now;
}

void CUDT::open() {
  MutexGuard guard(connectionLock_);
  const TimePoint now = Clock::Now();
  maxPayloadSize_ = config_.mss - 12;
  arrivalWindow_.initialize(maxPayloadSize_);
  probeWindow_.initialize(maxPayloadSize_);
  expiryCount_ = 1;
  bandwidth_ = 1;
  deliveryRate_ = 16;
  byteDeliveryRate_ = 16 * maxPayloadSize_;
  clearStatistics(now);
  // The delay and the drop flag are read from the settings again, so a change made between
  // construction and opening takes effect here.
  tsbpdDelayMs_ = config_.recvLatencyMs;
  tooLateDrop_ = config_.tooLatePacketDrop;
  peerStartTime_ = TimePoint();
  rendezvousState_ = 0;
  // Until a round trip has been measured, the engine assumes 100 ms with a variation of 50 ms,
  // both held in microseconds.
  srtt_ = 100000;
  rttVar_ = 50000;
  firstRttTaken_ = false;
  minLossReportInterval_ = Clock::FromMilliseconds(300);
  minExpiryInterval_ = Clock::FromMilliseconds(300);
  ackInterval_ = Clock::FromMicroseconds(10000);
  lossReportInterval_ = Clock::FromMilliseconds(300);
  lastResponseTime_ = now.Ticks();
  nextAckTime_ = now + ackInterval_;
  nextLossReportTime_ = now + lossReportInterval_;
  lastAckResponseTime_ = now;
  lastSendTime_ = now.Ticks();
  retransmitCount_ = 1;
  packetsSinceAck_ = 0;
  lightAckCount_ = 1;

  // The two entries are made once and reused by a later open, so their addresses stay the same for
  // the queues that refer to them.
  if (!scheduleEntry_) scheduleEntry_ = std::make_unique<SendScheduleEntry>();
  scheduleEntry_->engine = this;
  scheduleEntry_->scheduled = TimePoint();
  scheduleEntry_->heapPosition = -1;
  if (!checkEntry_) checkEntry_ = std::make_unique<ReceiveCheckEntry>();
  checkEntry_->engine = this;
  if (!checkEntry_->linked) {
    // A record in a receive worker's list stays as that worker keeps it.
    checkEntry_->lastCheck = TimePoint();
    checkEntry_->previous = checkEntry_->next = nullptr;
    checkEntry_->onList = false;
  }

  opened_ = true;
}

void CUDT::listen() {
  {
    MutexGuard guard(connectionLock_);
    if (!opened_) throw CUDTException(5, 0, 0);
    if (connecting_ || connected_) throw CUDTException(5, 2, 0);
    // A second listen on a listening socket succeeds and changes nothing.
    if (listening_) return;
    if (receiveQueue_ == nullptr) throw CUDTException(5, 0, 0);
  }
  // The receive queue's listener lock is never taken under a connection lock: its worker
  // holds it while it hands a handshake to the listener, which takes the listener's
  // connection lock. The socket's control lock keeps its connect and close out meanwhile.
  if (receiveQueue_->setListener(this) < 0) throw CUDTException(5, 11, 0);
  MutexGuard guard(connectionLock_);
  // Set only once the queue has accepted this engine. If setListener() fails, the exception leaves
  // the flag false, and a close will not try to remove a listener that was never registered.
  listening_ = true;
}

// The order is linger, send schedule, epoll, receive queue, waiting threads, shutdown message and
// finally the crypto control. The buffers and loss lists are left for the destructor.
bool CUDT::CloseConnection() {
  if (!opened_) return false;

  if (config_.linger.onoff != 0) {
    const TimePoint entry = Clock::Now();
    const Duration lingerTime = Clock::FromSeconds(config_.linger.seconds);
    // A blocking close sleeps until an acknowledgement or a break (both raise the socket's
    // events) or the linger's end; registered before the first look, so that none is missed.
    std::optional<SocketWaiter> acknowledged;
    if (config_.sendSync) acknowledged.emplace(CUDTUnited::Instance().epoll(), std::vector<int32_t>{socketId_});
    while (!broken_ && connected_ && sendBuffer_ != nullptr && sendBuffer_->GetCurrentBlockCount() > 0) {
      // The limit counts from entry, so acknowledgements arriving meanwhile do not extend it: a
      // close entered at 10 s with a 3 s linger goes on at 13 s at the latest.
      if (Clock::Now() - entry >= lingerTime) break;
      // A linger expiry set by an earlier call ends the wait once it has passed.
      if (!lingerExpiry_.IsZero() && lingerExpiry_ <= entry) break;
      // A non-blocking close never sleeps. Called at 10 s with a 3 s linger, it records an expiry
      // of 13 s and returns false; a call at 12 s with data still buffered returns false again,
      // and one at 14 s passes the expiry test above and completes the close.
      if (!config_.sendSync) {
        if (lingerExpiry_.IsZero()) lingerExpiry_ = entry + lingerTime;
        lingering_ = true;
        return false;
      }
      // Being woken proves nothing by itself, so the loop tests the buffer, the flags and the time
      // again.
      acknowledged->WaitUntil(entry + lingerTime);
    }
  }

  if (connected_ && sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->remove(this);
  }

  // The epoll work is finished before the connection lock is taken below, because the two locks
  // must not be held together.
  CEPoll& epoll = CUDTUnited::Instance().epoll();
  std::set<int> subscriptions = epoll.takeSubscribers(epollIds_);
  // The error is raised while the containers are still subscribed; the loop afterwards sets each
  // one's interest to no events.
  epoll.update_events(socketId_, subscriptions, SRT_EPOLL_ERROR, true);
  for (int id : subscriptions) {
    const int32_t none = 0;
    try {
      epoll.update_usock(id, socketId_, &none);
    } catch (const CUDTException&) {
      // A container that has gone meanwhile holds nothing of this socket.
    }
  }

  closing_ = true;
  // Out of the receive queue before the connection lock is taken, as listen() goes in.
  if (listening_ && receiveQueue_ != nullptr) receiveQueue_->removeListener(this);
  MutexGuard connection(connectionLock_);
  // Joins the delivery thread while the connection lock is held, so that thread must never wait
  // for this lock, or the close would deadlock.
  wakeAllWaiters();
  if (listening_) {
    listening_ = false;
  } else if (connecting_) {
    if (receiveQueue_ != nullptr) receiveQueue_->removeConnector(socketId_);
  }

  if (connected_) {
    // A peer that has already announced its own shutdown gets no message back.
    if (!shutdown_) sendCtrl(UMSG_SHUTDOWN);
    if (connectionCache_ != nullptr) {
      // The round trip and bandwidth measured on this connection are kept under the peer's
      // address, beyond the life of the engine.
      PeerInfoRecord record;
      record.family = peerAddress_.family();
      record.fillFrom(peerAddress_);
      record.rttUs = srtt_;
      record.bandwidth = bandwidth_;
      connectionCache_->update(record);
    }
    connected_ = false;
  }

  {
    // The locks are taken in the documented order. A send or receive call holding one of them
    // finishes before crypto_ is freed.
    MutexGuard send(sendLock_);
    MutexGuard receive(recvLock_);
    MutexGuard buffer(rcvBufferLock_);
    // The crypto control goes with the connection; it wipes its secret and keys.
    delete crypto_;
    crypto_ = nullptr;
    opened_ = false;
    peerSrtVersion_ = 0;
    peerStartTime_ = TimePoint();
  }
  return true;
}

// An unknown socket, a connected one or a text longer than MAX_SID_LENGTH gives false and leaves
// the stored id as it was.
bool CUDT::StoreStreamId(int32_t socketId, const std::string& text) {
  CSocketEntry* entry = CUDTUnited::Instance().FindSocket(socketId, false);
  if (entry == nullptr) return false;
  CUDT& engine = entry->core();
  if (engine.connected_ || text.size() > MAX_SID_LENGTH) return false;
  MutexGuard guard(engine.connectionLock_);
  return engine.config_.streamId.set(text);
}

// An unknown socket gives an empty string, just as a socket with no stream id does, so the caller
// cannot tell the two apart.
std::string CUDT::LoadStreamId(int32_t socketId) {
  CSocketEntry* entry = CUDTUnited::Instance().FindSocket(socketId, false);
  if (entry == nullptr) return std::string();
  MutexGuard guard(entry->core().connectionLock_);
  return entry->core().config_.streamId.str();
}

// Runs once the crypto control, the peer's first sequence and the flow window are known, since the
// tag size, the receive buffer's start and the sender loss list's size come from them. A repeated
// call finds the send buffer and returns true.
bool CUDT::allocateBuffers(CUDTException* error) {
  if (sendBuffer_ != nullptr) return true;
  // An AES-GCM packet carries its tag within the largest payload a datagram may have.
  if (authTagSize() > 0) maxPayloadSize_ = std::min(maxPayloadSize_, SRT_MAX_PAYLOAD_PER_MTU - authTagSize());
  try {
    // Each block has room for the payload and the tag, which is 0 bytes outside AES-GCM.
    const int blockLength = maxPayloadSize_ + authTagSize();
    sendBuffer_ = new CSndBuffer(kSendBufferInitialBlocks, blockLength, authTagSize());
    CUnitQueue* units = receiveQueue_ != nullptr ? receiveQueue_->unitQueue() : nullptr;
    receiveBuffer_ = new CRcvBuffer(peerIsn_, static_cast<size_t>(config_.recvBufferPackets), units,
                                    config_.messageApi);
    // The flow window is the peer's word: the list never grows past what the own send buffer
    // can have in flight.
    senderLoss_ = new SenderLossList(std::max(2, std::min(flowWindowSize_.load(), config_.sendBufferPackets)));
    receiverLoss_ = new ReceiverLossList(config_.flightFlagSize);
  } catch (const std::bad_alloc&) {
    // The receiver loss list is allocated last, so when an allocation throws it does not exist yet
    // and needs no delete. Setting the others to null allows another attempt and keeps the
    // destructor from freeing them twice.
    delete sendBuffer_;
    delete receiveBuffer_;
    delete senderLoss_;
    sendBuffer_ = nullptr;
    receiveBuffer_ = nullptr;
    senderLoss_ = nullptr;
    if (error != nullptr) *error = CUDTException(3, 2, 0);
    rejectReason_ = REJ_RESOURCE;
    return false;
  }
  return true;
}

// Gives 0 until the crypto control exists, so an answer obtained before makeCryptoControl() may
// differ from a later one.
int CUDT::authTagSize() const {
  return crypto_ != nullptr && crypto_->cryptoMode() == CRYPTO_MODE_AES_GCM ? SRT_GCM_TAG_SIZE : 0;
}

// An existing crypto control is kept, and the arguments are then ignored.
bool CUDT::makeCryptoControl(int side, bool bidirectional) {
  if (crypto_ != nullptr) return true;
  handshakeSide_ = side;
  crypto_ = new (std::nothrow) CCryptoControl(socketId_);
  if (crypto_ == nullptr) return false;
  crypto_->setSecret(config_.passphrase.bytes(), static_cast<size_t>(config_.passphrase.length()));
  // An end that only receives sets no key length here.
  if (bidirectional || config_.sender) {
    crypto_->setKeyLengths(static_cast<size_t>(config_.keyLength), static_cast<size_t>(config_.keyLength));
  }
  CryptoSettings settings;
  settings.cryptoMode = config_.cipherMode;
  settings.tsbpdMode = config_.tsbpdMode;
  settings.kmRefreshRate = config_.kmRefreshRate;
  settings.kmPreAnnounce = config_.kmPreAnnounce;
  // The last argument selects the earlier AES-GCM form. A peer at 0x10503 gets it and one at
  // 0x10504 does not; a version still at 0, not yet learned, counts as earlier too.
  return crypto_->init(side, settings, bidirectional, peerSrtVersion_ < kCryptoPeerVersion154);
}

void CUDT::regenCryptoKm() {
  if (crypto_ == nullptr) return;
  EngineKmSink sink(*this);
  crypto_->regenCryptoKm(&sink, false);
}

void CUDT::resendHandshakeMaterial(TimePoint now) {
  resendHsReqIfDue(now);
  const int rtt = srtt_.load();
  // CloseConnection() frees crypto_ under this lock, so the pointer stays valid throughout the
  // resend.
  MutexGuard connection(connectionLock_);
  if (crypto_ == nullptr) return;
  EngineKmSink sink(*this);
  crypto_->resendKeyMaterial(&sink, rtt);
}

bool CUDT::ensureCryptoControl(const HandshakeRecord& handshake, int side, CUDTException* error) {
  if (crypto_ != nullptr) return true;
  // An undecided side is settled by the handshake version: above 4 this end responds, while at 4
  // or below the sending end initiates and the other responds.
  if (side == HSD_DRAW) {
    if (handshake.version > 4) {
      side = HSD_RESPONDER;
    } else {
      side = config_.sender ? HSD_INITIATOR : HSD_RESPONDER;
    }
  }
  if (makeCryptoControl(side, handshake.version > 4)) return true;
  if (error != nullptr) *error = CUDTException(3, 2, 0);
  // A more precise reason recorded earlier is kept.
  if (rejectReason_ == REJ_UNKNOWN) rejectReason_ = REJ_RESOURCE;
  return false;
}

// The caller must set closing_ first, or the join may never end, and must hold none of the locks
// taken here. The empty scopes on the send and receive locks wait until a call that was inside has
// let go.
void CUDT::wakeAllWaiters() {
  {
    // Notifying under the lock means a thread between its check and its wait cannot miss the
    // wake-up.
    MutexGuard guard(sendBlockLock_);
    sendBlockCond_.NotifyAll();
  }
  { MutexGuard guard(sendLock_); }
  {
    MutexGuard guard(recvLock_);
    recvDataCond_.NotifyAll();
    tsbpdCond_.NotifyAll();
  }
  // The handle is moved out under its lock and joined outside it. Of two concurrent callers only
  // one gets a joinable thread, and the receive lock is free while the delivery thread finishes.
  Thread delivery;
  {
    MutexGuard guard(tsbpdLock_);
    delivery = std::move(tsbpdThread_);
  }
  if (delivery.Joinable()) delivery.Join();
  { MutexGuard guard(recvLock_); }
}

void CUDT::wakeReaders() {
  MutexGuard guard(recvLock_);
  recvDataCond_.NotifyAll();
}

bool CUDT::isReadyToRead() {
  MutexGuard guard(rcvBufferLock_);
  return receiveBuffer_ != nullptr && receiveBuffer_->IsReadyToRead(Clock::Now());
}

void CUDT::setPacketTimestamp(Packet& packet, TimePoint time) {
  TimePoint start;
  {
    MutexGuard guard(statsLock_);
    start = startTime_;
  }
  // Microseconds since the start time, cut to 32 bits: 2.5 s gives 2500000, and the value wraps to
  // 0 after about 71.6 minutes.
  packet.SetTimestamp(static_cast<uint32_t>(Clock::ToMicroseconds(time - start)));
}

void CUDT::sendToPeer(Packet& packet) {
  packet.SetDestinationId(static_cast<uint32_t>(peerId_));
  setPacketTimestamp(packet, Clock::Now());
  // With no send queue the packet is dropped without an error.
  if (sendQueue_ != nullptr) sendQueue_->sendto(peerAddress_, packet, sourceAddress_);
}

// Joins the delivery thread through wakeAllWaiters(), so it must not run on that thread. Read and
// write are raised along with the error, so that an application waiting for either one notices the
// break.
void CUDT::updateBrokenConnection() {
  closing_ = true;
  wakeAllWaiters();
  CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_,
                                               SRT_EPOLL_READ | SRT_EPOLL_WRITE | SRT_EPOLL_ERROR, true);
  CUDTUnited::Instance().WakeCollector();
}

void CUDT::onPeerShutdown() {
  // Makes a later CloseConnection() skip its own shutdown message. All the flags are set before
  // the waiters are woken, so they see the break when they look again.
  shutdown_ = true;
  closing_ = true;
  broken_ = true;
  brokenKeepSeconds_ = 60;
  updateBrokenConnection();
  completeBrokenConnectionDependencies(2001);
}

void CUDT::completeBrokenConnectionDependencies(int errorCode) { groupNoteBroken(errorCode); }

void CUDT::onKeepalive(const Packet& packet, TimePoint arrival) {
  // Called before the receive-buffer lock is taken, since the group call takes the locks it needs
  // itself.
  groupNoteKeepaliveReceived();
  MutexGuard guard(rcvBufferLock_);
  // A keep-alive may arrive when there is no receive buffer; the group has still been told of it.
  if (receiveBuffer_ == nullptr) return;
  receiveBuffer_->updateTimeBase(packet.GetTimestamp());
  if (config_.clockDrift) receiveBuffer_->addDriftSample(packet.GetTimestamp(), arrival, -1);
}

int CUDT::sndLossLength() { return senderLoss_ != nullptr ? senderLoss_->lossCount() : 0; }

}  // namespace srt
