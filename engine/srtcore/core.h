// CUDT: the protocol engine of one SRT socket. It lives inside the socket table's record of the
// socket (CSocketEntry) and holds the socket's options, its connection state and the two
// handshake records of a connection attempt, the send and receive sequence state, the ACK and
// loss-report bookkeeping, the timers, the traffic counters, the buffers and loss lists, the
// congestion controller and the delivery (TSBPD) thread.
//
// Threads: the application calls open, listen, startConnect, the send and receive calls and
// the options; the multiplexer's receive worker hands it handshakes, control and data packets
// and runs its periodic checks; the send worker asks it for packets (packData).
//
// Lock order, outermost first: connection lock, send lock, receive lock, receive-buffer lock,
// ACK lock, receiver-loss lock, the arrival windows' own locks, statistics lock, live-option lock
// (only held to set an option or to copy one that workers read while it may change). The epoll lock
// is never held together with the connection lock, and the congestion controller runs with no
// engine lock held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "srtcore/admission.h"
#include "srtcore/buffer_rcv.h"
#include "srtcore/buffer_snd.h"
#include "srtcore/channel.h"
#include "srtcore/clock.h"
#include "srtcore/common.h"
#include "srtcore/congctl.h"
#include "srtcore/handshake.h"
#include "srtcore/loss_lists.h"
#include "srtcore/message_control.h"
#include "srtcore/packet.h"
#include "srtcore/socket_options.h"
#include "srtcore/sync.h"
#include "srtcore/thread.h"
#include "srtcore/tsbpd_time.h"
#include "srtcore/windows.h"

struct CBytePerfMon;

namespace srt_test {
struct EngineProbe;
}  // namespace srt_test

namespace srt {

class CSocketEntry;
class CUDTUnited;
class ConnectionCache;
class SendQueue;
class ReceiveQueue;
struct SendScheduleEntry;
struct ReceiveCheckEntry;
struct Unit;
struct ConfigOptionList;

// Owned by their own units (congestion control, crypto, filter, groups).
class SrtCongestionControlBase;
class EventSlotBase;
struct CcEventArg;
class CCryptoControl;
class PacketFilter;
class CUDTGroup;
struct GroupMember;

// Result of the steps that process a connection response or request.
enum ConnectStatus : int {
  ACCEPTED = 0,
  REJECTED = -1,
  CONTINUE = 1,
  RENDEZVOUS = 2,
  CONFUSED = 3,
  RUNNING = 10,
  AGAIN = -2,
};

// Which end drives the SRT settings and key exchange of a connection.
enum HandshakeSide : int { HSD_DRAW = 0, HSD_INITIATOR = 1, HSD_RESPONDER = 2 };

// The number of congestion-controller events (CC_EVENT_INIT 0 .. CC_EVENT_GROUP_SYNC 8).
constexpr int CC_EVENT_COUNT = 9;

// One counted quantity as a total since open and an interval value (cleared by a statistics
// call with the clear flag); both are raised together.
struct PacketCounter {
  uint32_t total = 0;
  uint32_t interval = 0;

  void add(uint32_t n = 1) {
    total += n;
    interval += n;
  }
};

// Packets and their payload bytes, each as a total and an interval value.
struct TrafficCounter {
  uint32_t packetsTotal = 0;
  uint32_t packets = 0;
  uint64_t bytesTotal = 0;
  uint64_t bytes = 0;

  void add(uint32_t n, uint64_t payloadBytes) {
    packetsTotal += n;
    packets += n;
    bytesTotal += payloadBytes;
    bytes += payloadBytes;
  }
  void clearInterval() {
    packets = 0;
    bytes = 0;
  }
};

// The engine's traffic counters, cleared by open; guarded by the statistics lock.
struct EngineStatistics {
  TimePoint intervalStart;
  // Sending side.
  TrafficCounter sent;
  TrafficCounter sentUnique;
  TrafficCounter retransmitted;
  TrafficCounter sendDropped;
  PacketCounter sendLost;
  PacketCounter ackReceived;
  PacketCounter lossReportReceived;
  int64_t sendDurationTotalUs = 0;
  int64_t sendDurationUs = 0;
  TimePoint sendDurationStart;
  // Receiving side.
  TrafficCounter received;
  TrafficCounter receivedUnique;
  TrafficCounter receivedRetransmitted;
  TrafficCounter receiveLost;
  TrafficCounter receiveDropped;
  TrafficCounter belated;
  TrafficCounter undecrypted;
  PacketCounter ackSent;
  PacketCounter lossReportSent;
  // Packet filter.
  PacketCounter filterExtraSent;
  PacketCounter filterExtraReceived;
  PacketCounter filterRebuilt;
  PacketCounter filterLost;
  // Not cleared by a statistics call.
  int32_t maxReorderDistance = 0;
  double belatedDelayAverageMs = 0;
};

class CUDT {
 public:
  using ConnectCallback = void (*)(void* opaque, int32_t socketId, int errorCode,
                                   const sockaddr* peer, int token);
  using LossRanges = std::vector<std::pair<int32_t, int32_t>>;
  // The listener's application hook: -1 refuses the caller, anything else accepts it.
  using AcceptCallback = int (*)(void* opaque, int32_t socketId, int hsVersion, const sockaddr* peer,
                                 const char* streamId);
  // Told of each caller the listener refused, with the reason it was given.
  using RefusalCallback = void (*)(void* opaque, int32_t listenerId, const sockaddr* peer, int reason);

  // A new socket: settings at their defaults.
  explicit CUDT(CSocketEntry* owner);
  // A socket accepted by `ancestor`, the listener: its settings copied, with the declared
  // defaults set again.
  CUDT(CSocketEntry* owner, const CUDT& ancestor);
  ~CUDT();
  CUDT(const CUDT&) = delete;
  CUDT& operator=(const CUDT&) = delete;

  // ---- Lifecycle.
  void open();
  void listen();
  // True when the engine was opened; false also for a non-blocking linger still waiting.
  bool CloseConnection();
  static bool StoreStreamId(int32_t socketId, const std::string& text);
  static std::string LoadStreamId(int32_t socketId);
  bool allocateBuffers(CUDTException* error);
  int authTagSize() const;
  bool makeCryptoControl(int side, bool bidirectional);
  bool ensureCryptoControl(const HandshakeRecord& handshake, int side, CUDTException* error);
  // Runs the sending key schedule and sends the KM messages it made due.
  void regenCryptoKm();
  // Repeats of the HSREQ and of unanswered KM messages, from the periodic check.
  void resendHandshakeMaterial(TimePoint now);
  CCryptoControl* cryptoControl() const { return crypto_; }
  void wakeAllWaiters();
  // Wakes the blocking receive calls alone, so that they look at broken_ and closing_ again:
  // they wait for their event untimed. Takes the receive-data lock.
  void wakeReaders();
  bool isReadyToRead();
  void setPacketTimestamp(Packet& packet, TimePoint time);
  void sendToPeer(Packet& packet);
  void updateBrokenConnection();
  void onPeerShutdown();
  // True when the connection has just been broken.
  bool checkExpiry(TimePoint now, int checkResult);
  // Breaks the connection as lost (2001): its peer fell silent, or never confirmed it.
  void expireConnection(TimePoint now);
  // Whether a data packet has gone to the peer since the connection was set up.
  bool sentAnyData();
  void completeBrokenConnectionDependencies(int errorCode);
  void onKeepalive(const Packet& packet, TimePoint arrival);

  // ---- Caller connection.
  void startConnect(const SocketAddress& peer, int32_t forcedIsn);
  // Another thread closes the socket: a blocking startConnect ends at once with (1, 5) and
  // the reason REJ_CLOSE. Needs no lock; the engine is closing from here on.
  void abortConnect();
  ConnectStatus processConnectResponse(Packet& packet, CUDTException* error);
  ConnectStatus postConnect(const Packet* packet, bool rendezvousV5, CUDTException* error);
  bool applyResponseSettings(const Packet* packet);
  ConnectStatus processAsyncConnectResponse(Packet& packet);
  bool processAsyncConnectRequest(RecvStatus stepResult, ConnectStatus status, const Packet* packet,
                                  const SocketAddress& peer);
  void sendRejectionHandshake(const SocketAddress& peer, Packet& packet);
  void setInitialRcvSeq(int32_t sequence);
  // The same with the receive-buffer lock held.
  void applyInitialRcvSeq(int32_t sequence);
  // The sender's sequence state from `sequence` on (current sequence one before it).
  void setSendSequence(int32_t sequence);
  // Hands the negotiated receive settings (retransmission flag, delivery time base and
  // delay) to the receive buffer.
  void applyReceiverSettings();

  // ---- Rendezvous connection.
  ConnectStatus processRendezvous(const Packet* packet, const SocketAddress& peer,
                                  RecvStatus stepResult, Packet& request);
  // Decides the handshake side from the two cookies, once.
  void cookieContest();
  // One step of the rendezvous state machine for the handshake last heard; `answer` comes in
  // as HS_FAILURE_BASE and both flags as false.
  void rendezvousSwitchState(int32_t& answer, bool& needsExtension, bool& needsHsrsp);
  int rendezvousState() const { return rendezvousState_; }

  // ---- Listener connection.
  // The rejection reason of the answer sent; 0 when it accepts (or answers an INDUCTION).
  int processConnectRequest(const SocketAddress& caller, Packet& packet);
  int32_t makeCookie(const SocketAddress& address, int32_t avoid, int correction);
  // Draws the secret the cookies are keyed with; the library's start calls it, and the first
  // cookie draws it when nothing did.
  static void drawCookieSecret();
  void acceptAndRespond(const SocketAddress& agent, const SocketAddress& peer, const Packet& request,
                        HandshakeRecord& handshake);
  void fillResponseHandshake(const SocketAddress& peer, HandshakeRecord& handshake);
  // Shows the caller's stream id to the application's accept hook before `acceptor`, the new
  // socket, answers; false refuses the caller with the new socket's reject reason.
  bool runAcceptHook(CUDT& acceptor, const SocketAddress& peer, const HandshakeRecord& handshake,
                     const Packet& packet);
  bool hasAcceptHook() const { return acceptHook_ != nullptr; }
  void setAcceptHook(AcceptCallback hook, void* opaque) {
    acceptHook_ = hook;
    acceptHookOpaque_ = opaque;
  }
  // May be set while the socket listens: the receive worker reads it for each refusal.
  void setRefusalHook(RefusalCallback hook, void* opaque) {
    MutexGuard guard(refusalHookLock_);
    refusalHook_ = hook;
    refusalHookOpaque_ = opaque;
  }

  // ---- SRT handshake extensions and HSREQ/HSRSP.
  bool createSrtHandshake(int hsCommand, int kmCommand, const uint32_t* kmData, size_t kmWords,
                          Packet& packet, HandshakeRecord& handshake);
  // How a handshake's blocks are read: APPLY sets the connection up from them; RECHECK (a
  // connected socket hearing its peer's handshake again) only checks them and changes nothing
  // (keys, stream id, group, settings), and the key-material answer, when one is asked for,
  // is the one the connection recorded.
  enum class HandshakeReading { APPLY, RECHECK };
  bool interpretSrtHandshake(const HandshakeRecord& handshake, const Packet& packet,
                             uint32_t* kmResponse, size_t* kmResponseWords,
                             HandshakeReading mode = HandshakeReading::APPLY);
  size_t fillSrtHandshake(uint32_t* words, size_t capacity, int command, int hsVersion);
  size_t fillSrtHandshake(int command, uint32_t* words, size_t capacity);
  size_t fillSrtHandshake_HSREQ(uint32_t* words, int hsVersion);
  size_t fillSrtHandshake_HSRSP(uint32_t* words, int hsVersion);
  int processSrtMsg_HSREQ(const uint32_t* words, size_t lengthBytes, uint32_t timestampUs,
                          int hsVersion);
  int processSrtMsg_HSRSP(const uint32_t* words, size_t lengthBytes, uint32_t timestampUs,
                          int hsVersion);
  void sendSrtMsg(int command, const uint32_t* words, size_t count);
  // The peer's filter configuration from its handshake: adopted, or merged into the agent's
  // (which may lower the payload size); false refuses it.
  bool checkApplyFilterConfig(const std::string& peerText);
  // ---- Key material in the handshake and in SRT messages.
  size_t fillHsExtKMREQ(uint32_t* block, size_t room, int keyIndex);
  size_t fillHsExtKMRSP(uint32_t* block, size_t room, const uint32_t* kmData, size_t kmWords);
  int craftKmResponse(uint32_t* out, size_t& size);
  void checkUpdateCryptoKeyLen(const char* prefix, int32_t typeField);
  bool interpretKmBlock(int type, const uint32_t* content, size_t words, uint32_t* kmResponse,
                        size_t* kmResponseWords);
  void processSrtMsgKm(int command, const uint32_t* words, size_t length);
  size_t packKmMessage(int command, const uint32_t* words, size_t count, uint32_t* message, size_t room);
  bool processSrtMsg(const Packet& packet);
  void handleSrtControlMessage(const Packet& packet);

  // ---- Receiver loss bookkeeping.
  void forgetLostSequence(const Packet& packet);
  void removeLossRange(int32_t first, int32_t last);
  int dropUpToSequence(int32_t sequence, int dropKind);

  // ---- Traffic statistics.
  void fillTrafficStats(CBytePerfMon* record, bool clear, bool instantaneous);

  // ---- Sending data.
  int sendmsg2(const char* data, int length, MessageControl& control);
  int sendmsg(const char* data, int length, int ttlMs, bool inOrder, int64_t sourceTimeUs);
  int64_t sendfile(std::istream& in, int64_t& offset, int64_t size, int blockSize);
  int sndDropTooLate();
  bool overrideSndSeqNo(int32_t sequence);

  // ---- Receiving data and delivery.
  int onDataPacket(Unit* unit);
  int handleSocketPacketReception(Unit* const* units, size_t unitCount, bool& newPacket, bool& inOrder,
                                  LossRanges& losses);
  // The delivery thread's body; the argument is the engine.
  static void* tsbpd(void* engine);
  void processCtrlDropReq(const Packet& packet);

  // ---- Packet production.
  bool packData(Packet& packet, TimePoint& nextSendTime, SocketAddress& source);
  bool packUniqueData(Packet& packet);
  // The filter's control packet when one is due.
  bool packFilterControl(Packet& packet);
  // A group member's packet keeps its scheduling sequence: the extraction sequence follows it
  // (a drop request covers what it skips); false drops a packet numbered behind it.
  bool alignGroupSequence(const Packet& packet);
  int packLostData(Packet& packet);
  void setDataPacketTS(Packet& packet, TimePoint originTime);
  void resendHsReqIfDue(TimePoint deadline);
  void emitCongestionEvent(int event, const Packet& packet);
  // Sending is allowed: no secret, or a secret with a send context.
  bool cryptoReadyToSend() const;
  // Key flags for the next new packet: the send context's, -1 for a secret without one.
  int sendKeyFlags() const;

  // ---- Receive calls.
  int recvmsg2(char* data, int length, MessageControl& control);
  int recv(char* data, int length);
  int recvmsg(char* data, int length, int64_t& sourceTimeUs);
  int receiveOneMessage(char* data, int length, MessageControl& control, bool throwOnError);
  int receiveBuffer(char* data, int length);
  int64_t recvfile(std::ostream& out, int64_t& offset, int64_t size, int blockSize);
  // After a read: a broken connection with nothing left to read need not be kept for the
  // application any longer, and the collector is told.
  void wakeCollectorIfDrained();

  // ---- Control packets and acknowledgement.
  void sendCtrl(int type, const int32_t* lparam = nullptr, void* rparam = nullptr, int size = 0);
  int sendCtrlAck(Packet& packet, int size);
  bool getFirstNoncontSequence(int32_t& sequence, std::string& reason);
  void dispatchControlPacket(Packet& packet);
  void processCtrlAck(const Packet& packet, TimePoint now);
  void processCtrlAckAck(const Packet& packet, TimePoint now);
  void processCtrlHandshake(Packet& packet);
  void breakFromReceiver();
  bool allowFrequentLog(int kind, TimePoint now, std::string& reason);

  // ---- Loss reports, retransmission, drop requests.
  void reportLossRanges(const LossRanges& ranges);
  int maybeSendPeriodicLossReport(TimePoint now);
  void processCtrlLossReport(const Packet& packet);
  void maybeRetransmitOnTimeout(TimePoint now);

  // ---- Timers.
  // The receive worker runs an engine's checks at most this long after the last while the
  // engine has work in flight (data buffered either way, losses, an acknowledgement unconfirmed,
  // handshake or key material to repeat).
  static constexpr int64_t PERIODIC_CHECK_MS = 10;
  void runPeriodicChecks();
  // On the receive worker: when the checks must run next, the last having run at `lastCheck`.
  // While the engine has work in flight, a check period after the last; while it is quiet,
  // the first of its keep-alive, its expiry step and its acceptance proof, so that an idle
  // connection costs its worker a few wake-ups a second. What ends the quiet from another
  // thread (data given to send, a close) wakes the worker.
  TimePoint nextPeriodicCheck(TimePoint lastCheck);
  bool hasWorkInFlight();
  Duration expiryPeriod() const;
  int maybeSendAck(TimePoint now);

  // ---- Congestion control, engine side.
  int setupCC();
  bool updateCC(int event, const CcEventArg& argument);
  // The bandwidth options as they are now, copied under their lock.
  CongestionBandwidthSettings bandwidthSettings() const;
  int maxReorderTolerance() const;
  void connectEventSlot(int event, EventSlotBase* slot);
  void emitEvent(int event, const CcEventArg& argument);
  // Throws (2, 2) while there is no controller.
  SrtCongestionControlBase& requireController();
  // Frees the controller and the slots it connected.
  void releaseCongestionControl();
  // The connection's packet filter from the agreed configuration: 0, or REJ_FILTER.
  int setupPacketFilter();
  PacketFilter* packetFilter() const { return packetFilter_; }

  // ---- Group membership (core_group.cpp).
  bool isGroupMember() const;
  // Whether the member's record says it receives (or is broken): set with the record's
  // receive state, under the group lock; read by the receive worker without a lock.
  void setGroupReceiveNoted(bool noted) { groupReceiveNoted_.store(noted, std::memory_order_relaxed); }
  // The group block of the handshake for a member's socket: group id, type << 24 | weight.
  bool fillGroupBlock(uint32_t* words);
  bool interpretGroup(const uint32_t* words);
  // The local group id, 0 when the socket was a member already, -1 when refused.
  int32_t makeMePeerOf(int32_t peerGroupId, int type, int flags);
  // A member's connection takes the group's start times, time base and sequences.
  void adoptGroupTiming();
  void syncReceiverWith(CUDT& source);
  bool isRcvReadyNow();
  // The sequence the next message added to the send buffer gets.
  int32_t nextScheduledSequence() const;
  // False without a crypto control; else its receiving and sending key-material states.
  bool keyStates(int& receiving, int& sending);
  int32_t cryptoKeyLength();
  std::string congestionName() const;
  int groupType() const { return groupType_; }
  void setGroupType(int type) { groupType_ = type; }
  // What member connections tell their group, each taking the locks it needs.
  void groupNoteConnected();
  void groupNoteReceiving();
  void groupNoteAck(int32_t readySequence);
  void groupNoteAcknowledged(int32_t messageNumber);
  void groupNoteDrift();
  void groupNoteKeepaliveReceived();
  void groupNoteKeepaliveSent();
  // The member's states go BROKEN, the connect callback hears of it with the member's token,
  // and a member still connecting is closed.
  void groupNoteBroken(int errorCode);
  void groupNoteSendDrop(int32_t nextMessageNumber);

  // ---- Options.
  void setOpt(int id, const void* value, int length);
  void getOpt(int id, void* value, int& length);
  void applyOptionList(const ConfigOptionList& list);

  // ---- What the controller, the queues and the socket table read.
  const SocketOptions& config() const { return config_; }
  SocketOptions& config() { return config_; }
  int32_t socketId() const { return socketId_; }
  int32_t peerId() const { return peerId_; }
  const SocketAddress& peerAddress() const { return peerAddress_; }
  const SocketAddress& sourceAddress() const { return sourceAddress_; }
  CSocketEntry* owner() const { return owner_; }
  bool isOpened() const { return opened_; }
  bool isListening() const { return listening_; }
  bool isConnecting() const { return connecting_; }
  bool isConnected() const { return connected_; }
  bool isClosing() const { return closing_; }
  bool isBroken() const { return broken_; }
  bool isShutdown() const { return shutdown_; }
  int rejectReason() const { return rejectReason_; }
  void setRejectReason(int reason) { rejectReason_ = reason; }
  int mss() const { return config_.mss; }
  int maxPayloadSize() const { return maxPayloadSize_; }
  int flowWindowSize() const { return flowWindowSize_; }
  int32_t currentSendSequence() const { return sndCurrSeq_; }
  int32_t lastSentSequence() const { return sndLastSentSeq_; }
  int32_t lastAckReceived() const { return sndLastAck_; }
  int rttUs() const { return srtt_; }
  int rttVarUs() const { return rttVar_; }
  int deliveryRate() const { return deliveryRate_; }
  int byteDeliveryRate() const { return byteDeliveryRate_; }
  int peerBandwidth() const { return bandwidth_; }
  int sndLossLength();
  int64_t maxBandwidth() const { return bandwidthSettings().maxBandwidth; }
  int64_t inputBandwidth() const { return bandwidthSettings().inputBandwidth; }
  int64_t minInputBandwidth() const { return bandwidthSettings().minInputBandwidth; }
  int overheadPercent() const { return bandwidthSettings().overheadPercent; }
  Duration sendPeriod() const { return Duration(sendPeriod_.load()); }
  int congestionWindow() const { return congestionWindow_; }
  CSndBuffer* sendBuffer() const { return sendBuffer_; }
  CRcvBuffer* receiveBuffer() const { return receiveBuffer_; }
  SendQueue* sendQueue() const { return sendQueue_; }
  ReceiveQueue* receiveQueue() const { return receiveQueue_; }
  void setQueues(SendQueue* sendQueue, ReceiveQueue* receiveQueue) {
    sendQueue_ = sendQueue;
    receiveQueue_ = receiveQueue;
  }
  SendScheduleEntry* sendScheduleEntry() const { return scheduleEntry_.get(); }
  ReceiveCheckEntry* receiveCheckEntry() const { return checkEntry_.get(); }
  std::set<int>& epollSubscriptions() { return epollIds_; }
  TimePoint startTime() const { return startTime_; }
  void setConnectCallback(ConnectCallback callback, void* opaque) {
    connectCallback_ = callback;
    connectCallbackOpaque_ = opaque;
  }
  void setBreakAsUnstable(bool on) { breakAsUnstable_ = on; }
  // An accepted connection's peer has not yet shown that it receives.
  bool awaitsPeerProof() const { return peerProof_.pending(); }
  Mutex& connectionLock() { return connectionLock_; }
  Mutex& receiveBufferLock() { return rcvBufferLock_; }

  friend class CUDTUnited;
  friend class CSocketEntry;
  friend class CUDTGroup;
  friend class ConnectorQueue;
  // The filter holder reads the sequences it starts from and counts into the statistics.
  friend class PacketFilter;
  // The control and statistics tests set connection state directly.
  friend struct ControlTestAccess;
  // Tests set up connection states that only a socket table and a peer would reach.
  friend struct ::srt_test::EngineProbe;

 private:
  void resetEngineState();
  void initSndSequence(int32_t isn);
  // Every acknowledged position of the sender at `sequence` (the ACK lock held, or no peer yet).
  void setSendAcknowledged(int32_t sequence);
  void clearStatistics(TimePoint now);

  // ---- Settings (first member).
  SocketOptions config_;

  // ---- Identity and state flags.
  CSocketEntry* owner_;
  int32_t socketId_ = 0;
  int32_t peerId_ = 0;
  bool opened_ = false;
  std::atomic<bool> listening_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> shutdown_{false};
  std::atomic<bool> broken_{false};
  std::atomic<bool> breakAsUnstable_{false};
  // The type of the group the socket joined (SRTO_GROUPKIND), 0 for none; the type a
  // caller's group block announced to the accept hook.
  std::atomic<int> groupType_{0};
  int handshakeGroupType_ = 0;
  // A backup link's qualification times in clock ticks, 0 when unset: activation from stand-by,
  // first found unstable, entered the wary state.
  std::atomic<int64_t> freshActivationTicks_{0};
  std::atomic<int64_t> unstableSinceTicks_{0};
  std::atomic<int64_t> warySinceTicks_{0};
  std::atomic<bool> peerHealth_{true};
  std::atomic<int> rejectReason_{0};
  // How long the collector keeps a broken connection whose data has not all been read.
  std::atomic<int> brokenKeepSeconds_{0};

  // ---- Connection attempt.
  HandshakeRecord requestHandshake_;
  HandshakeRecord responseHandshake_;
  int rendezvousState_ = 0;
  int handshakeSide_ = HSD_DRAW;
  TimePoint firstRequestTime_;
  std::atomic<int64_t> lastRequestTime_{0};  // ticks; 0 sends the next request at once

  // ---- Sequence state, sending side.
  int32_t isn_ = -1;
  std::atomic<int32_t> sndLastAck_{0};
  std::atomic<int32_t> sndLastDataAck_{0};
  std::atomic<int32_t> sndLastFullAck_{0};
  std::atomic<int32_t> sndCurrSeq_{0};
  std::atomic<int32_t> sndNextSeq_{-1};
  int32_t sndLastAckAckNumber_ = 0;
  std::atomic<int32_t> sndLastSentSeq_{SeqNo::MAX};
  TimePoint sndLastAckAckTime_;

  // ---- Sequence state, receiving side.
  int32_t peerIsn_ = -1;
  int32_t rcvLastAck_ = 0;
  int32_t rcvLastAckAck_ = 0;
  int32_t rcvLastSkipAck_ = 0;
  std::atomic<int32_t> rcvCurrSeq_{0};
  int32_t rcvLossCounterSeq_ = 0;
  int32_t rcvLastSkipped_ = 0;
  int32_t ackNumber_ = 0;
  bool bufferWasFull_ = false;
  TimePoint lastRateReportTime_;

  // ---- Sizes and addresses.
  int maxPayloadSize_ = 0;
  // The peer's free receive room: written by the receive worker under the ACK lock, read by
  // the sending path and the statistics call without it.
  std::atomic<int> flowWindowSize_{0};
  std::atomic<int> congestionWindow_{0};
  SocketAddress peerAddress_;
  SocketAddress sourceAddress_;
  uint32_t ownAddressSeenByPeer_[4] = {};

  // ---- SRT settings negotiated by HSREQ/HSRSP.
  // Written by the handshake on the worker, cleared by a close on the caller's thread.
  std::atomic<uint32_t> peerSrtVersion_{0};
  uint32_t peerSrtFlags_ = 0;
  bool rcvTsbpd_ = false;
  bool peerTsbpd_ = false;
  bool tooLateDrop_ = false;
  bool peerTooLateDrop_ = false;
  bool peerNakReport_ = false;
  bool peerRexmitFlag_ = false;
  int tsbpdDelayMs_ = 0;
  int peerTsbpdDelayMs_ = 0;
  int hsReqRetryCount_ = 11;
  TimePoint hsReqLastTime_;

  // ---- Times.
  TimePoint startTime_;
  TimePoint peerStartTime_;
  std::atomic<int64_t> lastResponseTime_{0};  // ticks
  TimePoint lingerExpiry_;
  // Closed, its data still going out (non-blocking close with a linger): acknowledgements
  // tell the collector, which frees it once the data is gone.
  std::atomic<bool> lingering_{false};
  TimePoint nextAckTime_;
  TimePoint nextLossReportTime_;
  // The receive worker's: the last periodic check, when it found no losses to report.
  TimePoint lossFreeCheck_;
  TimePoint lastAckResponseTime_;
  std::atomic<int64_t> lastSendTime_{0};  // ticks
  TimePoint lastWarningTime_;
  TimePoint nextSendTime_;
  std::atomic<int64_t> sendTimeDebt_{0};  // ticks of send-time debt
  std::atomic<int64_t> sendPeriod_{0};  // ticks between packets
  Duration ackInterval_;
  Duration lossReportInterval_;
  Duration minLossReportInterval_;
  Duration minExpiryInterval_;
  int expiryCount_ = 1;
  int retransmitCount_ = 1;
  int packetsSinceAck_ = 0;
  int lightAckCount_ = 1;
  // What the peer of an accepted connection still owes (admission.h).
  PeerProof peerProof_;

  // ---- Round trips and rates.
  std::atomic<int> srtt_{100000};
  std::atomic<int> rttVar_{50000};
  std::atomic<bool> firstRttTaken_{false};
  std::atomic<int> bandwidth_{1};
  std::atomic<int> deliveryRate_{16};
  std::atomic<int> byteDeliveryRate_{0};
  AckWindow<1024> ackWindow_;
  ArrivalWindow<16, 16> arrivalWindow_;
  ArrivalWindow<16, 64> probeWindow_;

  // ---- Receiver loss bookkeeping.
  std::deque<DelayedLoss> delayedLosses_;
  std::atomic<int> reorderTolerance_{0};
  int consecutiveOrdered_ = 0;
  int consecutiveEarly_ = 0;

  // ---- Loss reports and retransmission.
  int arqLevel_ = 2;

  // ---- Frequent-log gate.
  TimePoint logGateTime_[3];
  int logGateSuppressed_[3] = {};
  uint8_t logGateMask_ = 0;

  // ---- Traffic counters.
  EngineStatistics stats_;

  // ---- Epoll and callbacks.
  std::set<int> epollIds_;
  ConnectCallback connectCallback_ = nullptr;
  void* connectCallbackOpaque_ = nullptr;
  AcceptCallback acceptHook_ = nullptr;
  void* acceptHookOpaque_ = nullptr;
  Mutex refusalHookLock_;
  RefusalCallback refusalHook_ = nullptr;
  void* refusalHookOpaque_ = nullptr;
  ConnectionCache* connectionCache_ = nullptr;

  // ---- Owned parts.
  CSndBuffer* sendBuffer_ = nullptr;
  CRcvBuffer* receiveBuffer_ = nullptr;
  SenderLossList* senderLoss_ = nullptr;
  ReceiverLossList* receiverLoss_ = nullptr;
  CCryptoControl* crypto_ = nullptr;
  SrtCongestionControlBase* congestion_ = nullptr;
  int congestionType_ = 2;  // 0 live, 1 file, 2 none
  PacketFilter* packetFilter_ = nullptr;
  // The receive worker's: the units the filter hands back for one packet, kept between
  // packets so that receiving allocates nothing.
  std::vector<Unit*> filterUnits_;
  std::atomic<bool> groupReceiveNoted_{false};
  std::vector<EventSlotBase*> eventSlots_[CC_EVENT_COUNT];
  std::unique_ptr<SendScheduleEntry> scheduleEntry_;
  std::unique_ptr<ReceiveCheckEntry> checkEntry_;

  // ---- The multiplexer's queues (not owned).
  SendQueue* sendQueue_ = nullptr;
  ReceiveQueue* receiveQueue_ = nullptr;

  // ---- Delivery thread.
  Thread tsbpdThread_;
  std::atomic<bool> tsbpdNeedsWakeup_{false};

  // ---- Locks, in their order.
  Mutex connectionLock_;
  Mutex sendLock_;
  Mutex sendBlockLock_;
  Condition sendBlockCond_;
  Mutex recvLock_;
  Condition recvDataCond_;
  Mutex rcvBufferLock_;
  Mutex ackLock_;
  Mutex rcvLossLock_;
  Mutex statsLock_;
  // Options that change live while the workers read them (the bandwidth settings the
  // controller is handed, the reorder ceiling).
  mutable Mutex liveOptionLock_;
  Mutex tsbpdLock_;
  Condition tsbpdCond_;
};

}  // namespace srt
