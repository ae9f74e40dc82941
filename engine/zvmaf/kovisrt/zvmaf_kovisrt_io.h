// zvmaf::kovisrt::io: the engine's SRT end points over our own SRT library.
//
// BaseOpenParams describes one end point (mode, addresses, stream id, latency, encryption and
// every socket option); SetUri fills it from an srt:// URL, ToURI and Dump print it back.
// The socket set-up turns such a record into a configured SRT socket (MakeSocket) that is
// bound and listening or connecting (ActivateSocket). SrtInput receives one stream on a worker
// of its own and hands every message to a sink; SrtOutput sends a byte stream to the callers
// of a listener or to one peer. Both report their connection through a kovisrt::Stats handle
// (zvmaf_kovisrt_stats.h) that outlives them safely.
//
// Every timer and wait of the input and the output runs on the Clock they are given; the
// waits inside the SRT library (srt_epoll_wait) run on the library's own clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

struct CBytePerfMon;

namespace zvmaf {
class Logger;
class Mutex;

namespace kovisrt {
class Stats;
namespace proto {
class ConnectionInfo;
class ConnectionStats;
}  // namespace proto

namespace io {

enum ConnectionMode : int32_t { UNSET = 0, CALLER = 1, LISTENER = 2, RENDEZVOUS = 3 };
enum SideMode : int32_t { SIDE_UNSET = 0, SENDER = 1, RECEIVER = 2 };

// The state of an input or an output as its owner sees it.
enum IOState : int32_t {
  CLOSED_STATE = 0,
  OPENING_STATE = 1,
  CONNECTED_STATE = 2,
  FAILED_STATE = 3,
  CLOSING_STATE = 4,
};

// The words of the URL's "mode" key, compared without regard to case; UNSET for anything else.
// ConnectionModeWords lists them, for a caller that checks an address before it is opened.
struct ConnectionModeWord {
  const char* word;
  ConnectionMode mode;
};
const std::vector<ConnectionModeWord>& ConnectionModeWords();
ConnectionMode ConnectionModeFromString(const char* text);
ConnectionMode ConnectionModeFromString(const std::string& text);
// "UNSET", "CALLER", "LISTENER", "RENDEZVOUS" or "UNKNOWN".
const char* ConnectionModeToCString(int32_t mode);
// True for a caller, listener or rendezvous mode; an unknown value is reported.
bool ConnectionModeIsSet(int32_t mode);
bool ConnectionModeIsSet(const char* text);
bool ConnectionModeIsSet(const std::string& text);
SideMode SideModeFromString(const char* text);
SideMode SideModeFromString(const std::string& text);
bool SideModeIsSet(int32_t side);
bool SideModeIsSet(const char* text);
bool SideModeIsSet(const std::string& text);
// Key lengths in bytes (0, 16, 24, 32) to bits, -1 for another length (reported).
int32_t KeyLengthBits(int32_t bytes);
// The length itself when it is one of the four, else 0 (reported).
int32_t KeyLengthBytes(int32_t bytes);
// "128" or "16" give 16, "192" or "24" 24, "256" or "32" 32, anything else 0.
int32_t KeyLengthFromString(const std::string& text);

// The query keys SetUri reads (zvmaf_uri_keys.h), each a whole key compared in lower case
// (`prefix` is never set: no key stands for the keys it begins). SetUri refuses a URL with a
// key that is a near miss of one of them (a misspelt or run-together passphrase would open the
// end point unencrypted) and warns of another tool's key, which sets nothing here.
struct UriKeyName {
  const char* text;
  bool prefix;
  bool reads;
};
std::vector<UriKeyName> UriKeyNames();
bool ReadsUriKey(const std::string& key);

// One SRT end point. Unset values (-1, 0 or empty, as each field says) are replaced by the
// socket set-up's defaults, which it writes back into the record it was given.
class BaseOpenParams {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  // The options of ToURI.
  class ConstructURIParams {
   public:
    ConstructURIParams() = default;
    ConstructURIParams(const ConstructURIParams&) = default;
    ConstructURIParams& operator=(const ConstructURIParams&) = default;
    virtual ~ConstructURIParams() = default;

    // The passphrase is written as "OBSCURED".
    bool ObscurePassphrase = false;
    // "mode" is written even where the address implies it.
    bool AlwaysIncludeMode = false;
  };

  BaseOpenParams() { ConstructorInit(); }
  BaseOpenParams(const BaseOpenParams&) = default;
  BaseOpenParams& operator=(const BaseOpenParams&) = default;
  virtual ~BaseOpenParams();
  void ConstructorInit() const;

  // Starts from the defaults (the logger stays) and reads an srt:// URL; false, with a line
  // naming the problem, when it is no usable SRT URL, holds a key that is a near miss of one it
  // reads, a key of another tool without a value (a secret pasted without its key), a value it
  // cannot read, an empty passphrase, or settings run together ("?" or ";" in a value that is
  // no secret). Lines print no secret and no value that may hold one.
  bool SetUri(const std::string& url);
  // The record as an srt:// URL; false (and an empty text) when it is not valid.
  bool ToURI(std::string& out, const ConstructURIParams& options) const;
  bool ToURI(std::string& out) const;
  void Dump(std::string& out) const;
  std::string Dump() const;
  // A listener needs a local port, a caller or rendezvous end a remote host and port.
  bool IsValid() const;

  // Value helpers of SetUri; `name` is the key's canonical name that their warnings print.
  // NumVal answers INT64_MIN after a warning; BoolVal 0 for none or an invalid word, 1 true,
  // 2 false; TriStateVal 1, 0 or -1, or `current` after a warning.
  static int64_t NumVal(const std::string& value, const char* name, int64_t minimum,
                        int64_t maximum);
  static int BoolVal(const std::string& value, const char* name);
  static int32_t TriStateVal(const std::string& value, const char* name, int32_t current);

  int32_t ConnectionMode = UNSET;
  // The sending side (an output); set by the owner, never by the URL.
  bool Sender = false;
  // A zvmaf::Resolver IP-stack preference; 0 unset.
  int32_t IPStack = 0;
  std::string LocalAddress;
  std::string Interface;
  uint16_t LocalPort = 0;
  std::string RemoteHost;
  uint16_t RemotePort = 0;
  std::string StreamID;
  // Milliseconds; negative unset.
  int32_t Latency = 125;
  std::string Passphrase;
  // Bytes: 0 (the library's default), 16, 24 or 32.
  int32_t KeyLength = 0;
  // Milliseconds; -1 unset.
  int32_t ConnectTimeout = -1;
  int32_t MSS = 0;
  // Packets; applied only above 31.
  int32_t FC = -1;
  bool TSBPDMode = true;
  int32_t SRTSendBufferSize = 0;
  int32_t SRTRecvBufferSize = 0;
  int32_t UDPSendBufferSize = 0;
  int32_t UDPRecvBufferSize = 0;
  // 1 on, 0 off, -1 unset.
  int32_t TooLatePktDrop = -1;
  bool NakReport = true;
  int32_t IPTOS = -1;
  int32_t IPTTL = 0;
  // Bytes per second.
  int64_t InputRate = 0;
  // Percent.
  int32_t OverHeadBW = 0;
  // Bytes per second; -1 as given.
  int64_t MaxBW = -1;
  // The most callers a listening output serves; negative, any number.
  int32_t MaxServerClients = -1;
  // Where the record's operations report besides the console.
  SharedPointer<Logger> LogTarget;
  uint32_t magic_ = MAGIC;

 private:
  // One query pair of SetUri; false, reported, when the URL is to be refused for it.
  bool ReadQueryPair(const std::string& key, const std::string& value, bool hasValue);
};

// ---------------------------------------------------------------------------------------
// Socket set-up.

namespace SRTHelpers {

// Name information of an activated socket; ActivateSocket resets it.
class SocketNameInfo {
 public:
  SocketNameInfo() = default;
  SocketNameInfo(const SocketNameInfo&) = default;
  SocketNameInfo& operator=(const SocketNameInfo&) = default;
  virtual ~SocketNameInfo() = default;
  void Reset();

  int32_t hostStatus = -1;
  std::string host;
  int32_t serviceStatus = -1;
  std::string service;
  int32_t port = -1;
};

// What ActivateSocket reports about an activation when asked.
class OpenParamsI {
 public:
  OpenParamsI() = default;
  OpenParamsI(const OpenParamsI&) = default;
  OpenParamsI& operator=(const OpenParamsI&) = default;
  virtual ~OpenParamsI() = default;

  int32_t connectionMode = UNSET;
  SocketNameInfo nameInfo;
};

}  // namespace SRTHelpers

// Which resolved remote address an end point uses, kept by the owner between activations:
// each activation moves on to the next address unless the owner marked the last one as
// working (KeepAddress).
struct AddressRotation {
  // Activations that failed in a row (kept by the by-value ActivateSocket).
  uint64_t FailureCount = 0;
  bool KeepAddress = false;
  uint64_t AddressIndex = 0;
  // The remote end the last activation called ("host:port"); empty for a listener.
  std::string Remote;
};

// The index of the resolved remote address an activation uses: the next one after the last,
// or the last again when the owner kept it, back to the first past the end. Updates the
// rotation (KeepAddress cleared).
uint64_t NextAddressIndex(AddressRotation& rotation, size_t addressCount);
// Creates a socket with every option of `params` in order (`socket` must be -1) and writes
// the defaults it chose back into `params`. On failure the socket is closed and stays -1.
Status MakeSocket(int32_t& socket, BaseOpenParams& params);
// The callers a listener holds waiting to be accepted, unless its owner asks for more.
constexpr int kDefaultListenBacklog = 8;
// Makes, binds and starts one socket for the end point: listening (with room for
// `listenBacklog` callers waiting to be accepted), or a scheduled connect. When connect or
// listen fails, `socket` keeps the bound socket for the caller to close.
Status ActivateSocket(int32_t& socket, AddressRotation& rotation, BaseOpenParams& params,
                      SRTHelpers::OpenParamsI* info, int listenBacklog = kDefaultListenBacklog);
// The same on a copy of `params` (which keeps its unset values), counting FailureCount.
Status ActivateSocket(int32_t& socket, AddressRotation& rotation, const BaseOpenParams& params,
                      SRTHelpers::OpenParamsI* info, int listenBacklog = kDefaultListenBacklog);

// The library's state of the socket; 9 (non-existent) for -1 or an unreadable state.
int32_t GetSocketState(int32_t socket);
bool IsConnected(int32_t socket);
const char* SocketStateName(int32_t state);
// Sends on a connected socket in messages of at most 1316 bytes; 0 when all went out, else
// a negative status (also when the library took nothing without saying why).
Status Send(int32_t socket, const void* data, size_t size, int64_t* sent);
// One non-blocking receive; AGAIN (quietly) when nothing is waiting.
Status TryReceive(int32_t socket, void* buffer, size_t size, int64_t& received);
// SRT error codes (major * 1000 + minor) to engine status codes.
Status SRTErrorToStatus(int32_t code);
// Socket and name-resolution errors (the Windows numbers, errno and EAI_* alike).
Status SocketErrorToStatus(int32_t code);
// Reports an option that could not be set and maps the library's last error.
Status OptErr(const char* description, const char* name, const SharedPointer<Logger>& logger);
void StartLibraryOnce();
// Says why a connection of `socket` to `remote` (the rotation's last one) did not come about:
// no answer within the connection time-out, or the peer's refusal with its code and reason
// (a wrong passphrase, a stream id it does not serve, …) when the library knows; nothing
// otherwise.
void ReportRejection(const SharedPointer<Logger>& logger, const char* tag, int32_t socket,
                     const std::string& remote);
uint64_t NextSequenceNumber();

// ---------------------------------------------------------------------------------------
// Connection statistics.

// A copy of a socket's statistics record taken at a statistics clear; empty for none.
using StatsBaseline = SharedPointer<CBytePerfMon>;
using StatsBaselineMap = std::map<int32_t, StatsBaseline>;

// One socket's figures into `out`, relative to `baseline` where one is given; 0, -1001 for
// socket -1, or the mapped error of a failed statistics read (`out` then left cleared).
Status PopulateConnectionStats(int32_t socket, proto::ConnectionStats* out,
                               const CBytePerfMon* baseline);
// Reads the socket's record into the map under its id (an empty entry when it cannot).
void MakeSRTTraceStatsHandle(int32_t socket, StatsBaselineMap& baselines);
// The running totals of `current` less those of `baseline`, each left as it was when it is
// below its baseline; false when any was.
bool ApplyStatsBaseline(CBytePerfMon& current, const CBytePerfMon& baseline);
// Every figure of a statistics record into `out` (cleared first), key fields aside.
void FillConnectionStats(const CBytePerfMon& record, proto::ConnectionStats* out);
// "srt://host:port" of an end point, the host in brackets when it is an IPv6 address;
// "srt://<unknown>" without a mode.
std::string ConnectionURL(const BaseOpenParams& params);

class StatsActual;
class SrtInput;
class SrtOutput;

// Owns a transport's statistics source; destroying it detaches every handle given out, which
// then answer UNOPENED. The transport must not hold its own lock meanwhile: a handle's call
// holds the source's lock while it waits for the transport's.
class StatsHelper {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');

  // A source bound to the transport.
  static SharedPointer<StatsHelper> Create(SrtInput* input);
  static SharedPointer<StatsHelper> Create(SrtOutput* output);

  explicit StatsHelper(const SharedPointer<StatsActual>& actual);
  StatsHelper(const StatsHelper&) = delete;
  StatsHelper& operator=(const StatsHelper&) = delete;
  ~StatsHelper();

  SharedPointer<Stats> GetStats() const;

 private:
  SharedPointer<StatsActual> actual_;
  uint32_t magic_ = MAGIC;
};

// ---------------------------------------------------------------------------------------
// Input.

// Receives one SRT stream on a worker of its own and hands each message to `sinkCB`. It
// reopens a broken or failed socket (at most once every 10 s unless the last attempt used a
// later resolved address) until Close, `interruptCB` or a fatal error. Opened once.
class SrtInput {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');
  using SinkCallback = std::function<int64_t(const uint8_t* data, uint64_t size)>;
  using InterruptCallback = std::function<bool()>;

  class OpenParams : public BaseOpenParams {
   public:
    OpenParams() = default;
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;

    // Required; runs on the worker thread and may block.
    SinkCallback sinkCB;
    InterruptCallback interruptCB;
    // Called once on the worker when the input has failed for good (its state reads FAILED
    // by then), so that whoever waits on that state can be woken; may be empty.
    std::function<void()> failedCB;
    // Called on the worker before the first message of each connection goes to sinkCB (a
    // caller accepted, a call or a meeting made, the first or anew); may be empty.
    std::function<void()> connectedCB;
  };

  explicit SrtInput(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  SrtInput(const SrtInput&) = delete;
  SrtInput& operator=(const SrtInput&) = delete;
  ~SrtInput();
  void ConstructorInit();

  // 0 once the worker runs; INVALID-PARAMETERS for an invalid record or no sink.
  Status Open(const OpenParams& params);
  Status Close();
  int32_t GetState();
  Status GetStatus();
  Status ClearStats();
  Status GetStats(SharedPointer<Stats>& stats);
  // A copy of the figures the worker published last.
  Status GetConnectionInfo(proto::ConnectionInfo* out);

  class PIMPL;

 private:
  SharedPointer<Clock> clock_;
  SharedPointer<Mutex> mutex_;
  SharedPointer<PIMPL> pimpl_;
  SharedPointer<StatsHelper> statsHelper_;
  uint32_t magic_ = MAGIC;
};

// ---------------------------------------------------------------------------------------
// Output.

// Sends a byte stream over SRT: to every caller of a listener (up to MaxServerClients), or
// to the one peer of a caller or rendezvous end. A worker opens and reopens the socket,
// accepts callers and drops broken ones; writes run on the caller's thread.
class SrtOutput {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('RSsT');
  using InterruptCallback = std::function<bool()>;

  class OpenParams : public BaseOpenParams {
   public:
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    ~OpenParams() override;
    void ConstructorInit() const;

    InterruptCallback interruptCB;
    uint32_t magic_ = MAGIC;
  };

  explicit SrtOutput(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  SrtOutput(const SrtOutput&) = delete;
  SrtOutput& operator=(const SrtOutput&) = delete;
  ~SrtOutput();

  // 0 once the worker runs; an open output is closed first.
  Status Open(const OpenParams& params);
  void Close();
  // Whole payloads only (MSS − 44 bytes, or 1316); the rest waits for the next call. 0 when
  // every payload went to a peer.
  Status WriteMSSBuffered(const void* data, size_t size);
  // The same payloads, then the rest as a shorter last one: nothing waits for a later call,
  // so a stream handed on as it comes keeps its timing. Bytes an earlier buffered write held
  // go first.
  Status WriteMSSChunked(const void* data, size_t size);
  // The data as one unit.
  Status Write(const void* data, size_t size);
  int32_t GetState();
  Status GetStatus();
  Status GetConnectionInfo(proto::ConnectionInfo* out);
  Status ClearStats();
  Status GetStats(SharedPointer<Stats>& stats);

  class PIMPL;

 private:
  void ConstructorInit();

  SharedPointer<Clock> clock_;
  boost::shared_mutex rwLock_;
  SharedPointer<Mutex> writeMutex_;
  SharedPointer<PIMPL> pimpl_;
  SharedPointer<StatsHelper> statsHelper_;
  uint32_t magic_ = MAGIC;
};

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
