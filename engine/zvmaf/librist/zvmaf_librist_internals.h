// What the RIST receiver and sender share inside, over librist:
// - PeerActual, the peer object of an endpoint's peer list;
// - RistPeerConfigHelper, which turns endpoint parameters into librist's peer configuration
//   (defaults for unset values, host-name resolution, its error texts and a printable form);
// - ContextActual, one librist context with its peers: start-up, admission of connecting
//   peers, data and out-of-band delivery to the user's callbacks, out-of-band writes and
//   teardown (ReceiverActual and SenderActual add what only their side has);
// - Endpoint, the worker that keeps one context alive: it prepares the configuration, creates
//   the context, retries a failed creation every 60 s on its clock and tears the context down
//   when it stops, waiting a bounded time for librist to give the context back (librist may
//   hold a context for good whose reading thread a peer's packet took into a loop): a context
//   not given back is left behind, named, and reaches its user no more. A receiver's worker also
//   names a context whose socket librist stopped reading. For a receiver with a secret it names
//   what keeps the stream away:
//   packets without encryption, which its context keeps out (zvmaf_librist_plain_packets.h),
//   and, calling, a sender that answers nothing, which it asks again without the secret
//   (zvmaf_librist_quiet_caller.h).
// librist runs its own threads; every callback here runs on them and takes only the peer-list
// mutex, never holding it while a user's callback runs.
#pragma once

#include <librist/librist.h>
#include <librist/logging.h>
#include <librist/peer.h>
#include <librist/version.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <condition_variable>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/io/zvmaf_unreadable_packets.h"
#include "zvmaf/librist/zvmaf_librist_config_params.h"
#include "zvmaf/librist/zvmaf_librist_datablock.h"
#include "zvmaf/librist/zvmaf_librist_global_logger.h"
#include "zvmaf/librist/zvmaf_librist_peer.h"
#include "zvmaf/librist/zvmaf_librist_plain_packets.h"
#include "zvmaf/librist/zvmaf_librist_quiet_caller.h"

namespace zvmaf {
namespace librist {
namespace internals {

class PeerActual : public Peer {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('INTR');

  // A new peer with the next connection id of the process.
  static SharedPointer<PeerActual> Create();
  ~PeerActual() override;
  void ConstructorInit();

  uint64_t GetConnectionID() const override { return connectionID_; }
  bool IsImplemented() const override { return true; }
  int32_t GetPeerState() const override { return state_.load(); }
  const std::string& GetRemoteAddress() const override { return remoteAddress_; }
  uint16_t GetRemotePort() const override { return remotePort_; }
  const std::string& GetLocalAddress() const override { return localAddress_; }
  uint16_t GetLocalPort() const override { return localPort_; }

  std::atomic<bool> authorized{false};
  // librist's peer: what blocks and disconnects name.
  rist_peer* ristPeer_ = nullptr;
  uint64_t connectionID_ = 0;
  std::atomic<int32_t> state_{PEER_STATE_UNSET};
  std::string remoteAddress_;
  uint16_t remotePort_ = 0;
  std::string localAddress_;
  uint16_t localPort_ = 0;
  // The in-band blocks a receiver read from it.
  std::atomic<uint64_t> blocksRead_{0};
  uint32_t magic_ = MAGIC;

 private:
  PeerActual() = default;
};

class RistPeerConfigHelper {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('INTR');

  // The values that replace unset parameters.
  struct LibraryDefaults {
    std::string libraryVersion;
    int32_t apiVersion[3] = {LIBRIST_API_VERSION_MAJOR, LIBRIST_API_VERSION_MINOR, LIBRIST_API_VERSION_PATCH};
    int32_t peerConfigVersion = RIST_PEER_CONFIG_VERSION;
    uint16_t virtSrcPort = 1971;
    uint16_t virtDstPort = 1968;
    uint32_t recoveryReorderBuffer = 15;
    uint32_t recoveryMaxBitrate = 100000;
    uint32_t recoveryMaxBitrateReturn = 0;
    uint32_t recoveryLengthMin = 1000;
    uint32_t recoveryLengthMax = 1000;
    uint32_t recoveryRTTMin = 5;
    uint32_t recoveryRTTMax = 500;
    uint32_t weight = 5;
    uint32_t minRetries = 6;
    uint32_t maxRetries = 20;
    uint32_t sessionTimeOut = 2000;
    uint32_t keepAliveInterval = 1000;
  };

  RistPeerConfigHelper() { ConstructorInit(); }
  RistPeerConfigHelper(const RistPeerConfigHelper&) = default;
  RistPeerConfigHelper& operator=(const RistPeerConfigHelper&) = default;
  ~RistPeerConfigHelper();
  void ConstructorInit();

  // Prepares the peer configuration of `params` from scratch; with `resolve` the host is
  // resolved to a numeric address. True when no error text was recorded.
  bool Init(const ConfigParams& params, bool senderMode, bool resolve);
  bool InitSender(const ConfigParams& params, bool resolve) { return Init(params, true, resolve); }
  bool InitReceiver(const ConfigParams& params, bool resolve) { return Init(params, false, resolve); }
  void Reset();

  LibraryDefaults defaults_;
  // librist's numbering; always the main profile.
  int32_t profile_ = RIST_PROFILE_MAIN;
  std::string uriText_;
  std::string addressURL_;
  std::list<std::string> errors_;
  std::string configText_;
  rist_peer_config peerConfig_{};
  // librist's peer configuration has none: the sender writes its blocks with it.
  uint16_t virtSrcPort_ = 0;
  // librist's numbering; always INFO.
  int32_t logLevel_ = RIST_LOG_INFO;
  uint32_t magic_ = MAGIC;

 private:
  void WriteConfigText();
};

// The texts and the side that tell a receiver's context and worker from a sender's.
struct EndpointTexts {
  // The log tag, also the worker's name ("ZVMAF:LIBRIST:RECEIVER").
  const char* tag;
  // "Receiver" or "Sender", as the messages name the side.
  const char* side;
  bool senderMode;
};

using PeerConnectionCallback = std::function<bool(const SharedPointer<Peer>& peer)>;

// What lets librist's callbacks through to a context's user until the context is left behind.
// A callback passes (a Pass that holds) or not; Close lets none pass from then on and returns
// once the passes given have ended. Passes may nest; none is refused before Close.
class UserGate : private NonCopyable {
 public:
  class Pass : private NonCopyable {
   public:
    explicit Pass(UserGate& gate);
    ~Pass();
    bool Holds() const { return holds_; }

   private:
    UserGate& gate_;
    bool holds_;
  };

  void Close();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool closed_ = false;
  int passing_ = 0;
};

// The user's callbacks of one endpoint; the sender has no in-band one.
struct EndpointCallbacks {
  PeerConnectionCallback peerConnectionCB;
  DataBlockCallback iibDataBlockReceiveCB;
  DataBlockCallback oobDataBlockReceiveCB;
};

class ContextActual : private NonCopyable {
 public:
  ContextActual(const EndpointTexts& texts, uint32_t magic, const ConfigParams& params,
                const EndpointCallbacks& callbacks, const RistPeerConfigHelper& peerConfig);
  // Destroy, unless it ran.
  virtual ~ContextActual();

  // Destroys librist's context first, so that no callback runs while the peers are let go;
  // then tells the user of every admitted peer. Once; the endpoint's release runs it on a
  // thread of its own.
  void Destroy();
  // From now on no callback of librist's reaches the user's callbacks, its logger or the
  // peer list's user; returns once those running have ended. For a context whose Destroy does
  // not return.
  void LeaveBehind();

  // Creates, configures and starts the context, its times on `clock`; false after the
  // failing step's message.
  bool Start(const SharedPointer<Clock>& clock);
  // Out-of-band bytes to those of `peers` that are connected peers of this context.
  Status WriteOOB(const void* data, size_t size, const PeerList& peers);
  // Every listed peer, whatever its state, in connection order.
  void GetPeers(PeerList& peers);
  // A receiver's blocks read and the lines of librist's that told of packets it could not
  // read, so far: whether its sender is heard at all.
  uint64_t Heard() const { return blocksRead_.load() + unreadableLines_.load(); }
  uint64_t BlocksRead() const { return blocksRead_.load(); }
  // The endpoint's worker looks at what a receiver with a secret kept out, and names packets
  // that came without encryption.
  void LookForPlainPackets(int64_t nowMS);
  // The endpoint's worker looks at a receiver's socket: whether librist still reads it. Once
  // a datagram waits unread there for seconds, the context is named, once, and Stalled holds.
  void LookForStalledReading(int64_t nowMS);
  bool Stalled() const { return stalled_.load(); }
  // The socket librist named last, or -1.
  int Socket() const { return socket_.load(); }
  // The sender this context calls, as the reports name it; empty for a listener.
  std::string CalledSource() const;
  // A receiver's packets that librist could not read with the key given: named, with their
  // sender where it is known, within the report's spacing.
  void NoteUnreadablePackets();
  // The endpoint's worker looks again for the source of a listener's report of such packets
  // that waits for it.
  void LookForUnreadableSource();

 protected:
  // librist's context of this side into ristCtx_; librist's status.
  virtual int CreateContext(rist_logging_settings* settings) = 0;
  // What only this side registers after the connection handlers; librist's status.
  virtual int SetDataCallback() { return 0; }

  rist_ctx* ristCtx_ = nullptr;
  // False for a context whose lines of unreadable packets only count.
  bool namesUnreadable_ = true;
  const EndpointTexts texts_;
  const ConfigParams params_;
  const EndpointCallbacks callbacks_;
  const RistPeerConfigHelper peerConfig_;

  static int RISTIIBCB(void* arg, rist_data_block* block);

 private:
  // A listener's report of packets that cannot be read, once due, waits for their source: each
  // look, librist's or the worker's, writes it once found, or without it once the datagrams
  // stop or the looks are spent.
  void SeekUnreadableSource();
  void WriteUnreadableReport(const std::string& source);
  // Where a listener's packets that cannot be read come from: the host of the datagram next in
  // its socket, unless that is the host of the sender it reads (`sendersNext`); empty when not
  // known.
  std::string UnreadableSource(bool& sendersNext);

  static int RISTConnectCB(void* arg, const char* remoteAddress, uint16_t remotePort, const char* localAddress,
                           uint16_t localPort, rist_peer* peer);
  static int RISTDisConnectCB(void* arg, rist_peer* peer);
  static int RISTOOBCB(void* arg, const rist_oob_block* block);
  static int RISTLogCB(void* arg, rist_log_level level, const char* text);
  // Filters `socket`, one librist named for the context while it is new, and, a receiver's,
  // stamps its arrivals.
  void Guard(int socket);
  static ContextActual* Self(void* arg);

  // The listed peer with librist's handle `peer`; empty when there is none.
  SharedPointer<Peer> FindPeer(const rist_peer* peer);
  SharedPointer<PeerActual> FindPeerActual(const rist_peer* peer);
  // Whether a listed peer from `host` is a sender that is read: it gave at least kSenderBlocks
  // blocks (a packet of noise may pass for a peer's, and for a block, now and then).
  static constexpr uint64_t kSenderBlocks = 8;
  bool ReadsFrom(const std::string& host);
  void RemovePeer(const rist_peer* peer);
  void SendToPeer(rist_peer* peer, const char* text, size_t length);

  const uint32_t kindMagic_;
  // Each callback that may reach the user passes it; LeaveBehind closes it.
  UserGate userGate_;
  bool destroyed_ = false;
  SharedPointer<GlobalLogger> globalLogger_;
  rist_logging_settings loggingSettings_{};
  rist_peer* ristPeer_ = nullptr;
  Mutex peerListMutex_;
  std::list<SharedPointer<PeerActual>> peerList_;
  SharedPointer<Clock> clock_;
  // librist's lines of this context, by kind, within the budget of lines a peer can cause.
  LogBudgets lineBudgets_;
  // librist's lines may come from more than one of its threads; taken after the peer list's
  // mutex, never before it (librist may log from a call made under that one).
  std::mutex unreadableMutex_;
  UnreadablePackets unreadable_{1};
  // A listener's report that is due waits for a look whose next datagram is not the read
  // sender's, at most this many looks (a tenth of a second apart at most).
  static constexpr int kSourceTries = 8;
  bool sourceSought_ = false;
  int triesLeft_ = 0;
  std::atomic<uint64_t> blocksRead_{0};
  std::atomic<uint64_t> unreadableLines_{0};
  // A receiver's with a secret: packets without encryption are kept out of each socket librist
  // names for it, the last of which is filteredSocket_ (-1 before librist named one).
  const bool keepsOutPlain_;
  std::atomic<int> filteredSocket_{-1};
  // Whether a filter holds a socket librist named for the context: the one that keeps out what
  // is not encrypted with a secret, the one of feedback records that stop librist without.
  std::atomic<bool> guarded_{false};
  // The last socket librist named for a receiver's context, filtered or not; -1 before.
  std::atomic<int> socket_{-1};
  // The endpoint worker's.
  PlainPackets plainPackets_;
  StalledReading stalledReading_;
  std::atomic<bool> stalled_{false};
  uint32_t magic_;
};

// The worker of one open endpoint; see the header's paragraph on Endpoint.
class Endpoint : private NonCopyable {
 public:
  // Builds (not starts) a context over the freshly prepared configuration.
  using MakeContext = std::function<SharedPointer<ContextActual>(const RistPeerConfigHelper& peerConfig)>;

  Endpoint(const EndpointTexts& texts, uint32_t magic, const SharedPointer<Clock>& clock);
  // Stops the worker, which destroys the context.
  ~Endpoint();

  // Checks the parameters and starts the worker; INVALID-PARAMETERS is never returned: a
  // configuration that cannot be prepared is IO-ERROR, a worker that does not start ERROR.
  Status Open(const ConfigParams& params, const MakeContext& makeContext);
  int32_t GetState() const { return contextState_.load(); }
  // The running context, empty while there is none.
  SharedPointer<ContextActual> Current();
  Status GetPeers(PeerList& peers);
  Status WriteOOB(const void* data, size_t size, const PeerList& peers);

 private:
  void ThreadFunction();
  // One attempt at a running context.
  void CreateContext();
  void ReportPeerConnectorErrors(const RistPeerConfigHelper& peerConfig);
  // One look at the running context: what it kept out, and whether its sender is to be asked
  // without the secret.
  void Watch(ContextActual& current);
  // A receiver's context without the secret calling the same sender, started; empty when it
  // cannot be.
  SharedPointer<ContextActual> StartProbe();
  // What the probe's answer says of the sender, in the running context's words.
  void NameProbeAnswer(ContextActual& current, const ContextActual& probe);
  // Destroys `context` (emptied) on a thread of its own and waits for that at most
  // kReleaseMS, kStalledReleaseMS for one whose socket librist stopped reading (librist gives
  // no such context back); one not given back by then is left behind and named.
  static constexpr int kReleaseMS = 5000;
  static constexpr int kStalledReleaseMS = 500;
  void Release(SharedPointer<ContextActual>& context);

  const EndpointTexts texts_;
  SharedPointer<Clock> clock_;
  ConfigParams params_;
  SharedPointer<Logger> logger_;
  MakeContext makeContext_;
  RistPeerConfigHelper peerConfig_;
  Mutex mutex_;
  SharedPointer<ContextActual> current_;
  std::atomic<int32_t> contextState_{CONTEXT_STATE_UNSET};
  ConditionalVariable cond_;
  SharedPointer<Thread> threadHandle_;
  int32_t threadState_ = THREAD_STATE_UNSET;
  std::atomic<bool> stopNow_{false};
  // A receiver calling its sender with a secret: when to ask it without one, and the probe
  // that does. The worker's.
  std::unique_ptr<QuietCaller> quietCaller_;
  uint64_t heard_ = 0;
  SharedPointer<ContextActual> probe_;
  uint32_t magic_;
};

// The implementation of an open receiver or sender: its parameters and the worker over them.
// The worker is declared last, so it stops before the parameters its contexts copy are gone.
template <typename Params, typename Actual>
class EndpointPIMPL : private NonCopyable {
 public:
  EndpointPIMPL(const EndpointTexts& texts, uint32_t magic, const SharedPointer<Clock>& clock)
      : endpoint_(texts, magic, clock) {}

  Status Open(const Params& params) {
    params_ = params;
    return endpoint_.Open(params_, [this](const RistPeerConfigHelper& peerConfig) {
      return SharedPointer<ContextActual>(new Actual(params_, peerConfig));
    });
  }

  Params params_;
  Endpoint endpoint_;
};

// A handle's Open once the earlier implementation is gone: builds and opens a new one and
// keeps it behind `endpoint`, its worker, which stays empty on failure.
template <typename Implementation, typename Params>
Status OpenEndpoint(SharedPointer<Endpoint>& endpoint, const EndpointTexts& texts, const Params& params,
                    const SharedPointer<Clock>& clock) {
  SharedPointer<Implementation> pimpl(new (std::nothrow) Implementation(clock));
  if (!pimpl) {
    ZVMAF_LOG_ERROR_ERRNO(params.LogTarget, "%s: Error Allocating %s.\n", texts.tag, texts.side);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(params.LogTarget, "%s: Error Opening %s.\n", texts.tag, texts.side);
    return status;
  }
  endpoint = SharedPointer<Endpoint>(pimpl, &pimpl->endpoint_);
  return STATUS_SUCCESS;
}

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf
