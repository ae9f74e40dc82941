/*
 * Runs a librist sender or receiver on a worker thread. EndpointHandle serialises the user's calls
 * to an Endpoint, whose thread builds the peer configuration, creates and starts a ContextActual,
 * retries a failed creation and watches the running context. librist's own threads enter through
 * the static callbacks, which find the context in their argument, look peers up under
 * peerListMutex_ and reach user code only through the context's UserGate. Teardown is done by a
 * helper thread with a time limit; a context that overruns it has its gate closed and is left
 * behind.
 */
#include "zvmaf/librist/zvmaf_librist_internals.h"

#include <librist/oob.h>
#include <librist/receiver.h>

#include <sys/socket.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {
namespace librist {
namespace internals {

namespace {

// Counts for the whole process, across endpoints. It starts at 0, so the first peer's ID equals
// the value of one not yet numbered.
std::atomic<uint64_t> gNextConnectionID{0};

// librist sets up process-wide state of its own when a context is made (its event sockets
// initialise a shared lock without guarding it), so contexts are made one at a time.
Mutex& ContextCreationMutex() {
  // Not deleted, so an endpoint that still creates a context while the process exits finds it
  // valid.
  static Mutex* mutex = [] {
    Mutex* created = new Mutex();
    created->ConstructorInit();
    return created;
  }();
  return *mutex;
}

// The local port of socket `fd`, or 0.
int LocalPort(int fd) {
  // sockaddr_storage has room for either family, and the family that getsockname wrote decides
  // which view of it is read. The port is in network order until ntohs.
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// Copies `text` into a librist string field, cut to the field's size less its terminator.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  // For a field of 128 bytes, at most 127 bytes of text are copied and the terminator follows
  // them; a longer text is cut without an error.
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// P's value when it is set (1 or more), else the default.
uint32_t OrDefault(int32_t value, uint32_t fallback) {
  // With a fallback of 1000, a value of -1 or 0 gives 1000 and 250 gives 250. Testing the signed
  // value first keeps a negative one from turning into a huge unsigned limit.
  return value >= 1 ? static_cast<uint32_t>(value) : fallback;
}

// Both texts are passed every time; a format with a single %s leaves the second unused, which
// printf-style formatting allows.
std::string Formatted(const char* format, const std::string& first, const std::string& second = std::string()) {
  std::string text;
  String::SetF(text, format, first.c_str(), second.c_str());
  return text;
}

// Characters that would make the address handed to librist's parser say more than a host:
// a path, a query (librist reads its settings, the secret among them, from one), another
// address or a list.
bool HostHoldsURLSyntax(const std::string& host) {
  for (char c : host) {
    // strchr also finds the terminator of its list, so a zero byte inside the host counts as
    // syntax. The cast keeps bytes above 127 from comparing as negative and being taken for
    // control characters.
    if (std::strchr("/?#@&,", c) != nullptr || static_cast<unsigned char>(c) <= ' ') return true;
  }
  return false;
}

// An IPv6 address in brackets, as URLs write it.
std::string URLHost(const std::string& host) {
  // "::1" becomes "[::1]", so that its colons are not taken for the start of a port. A name, an
  // IPv4 address or a host already in brackets is returned as it is.
  if (host.find(':') == std::string::npos || (!host.empty() && host.front() == '[')) return host;
  return "[" + host + "]";
}

// The first IPv4 or IPv6 end point of `host` (IPv4 first), numeric; false when there is none.
bool ResolveHost(std::string& host, std::string& port) {
  Resolver::Validator validator;
  validator.preference = Resolver::IPSTACK_PREFERENCE_IPV4_PREFERRED;
  validator.requireIPStack = true;
  validator.allowZeroPort = true;
  validator.ConstructorInit();
  Resolver::Output output;
  // An empty port is looked up as "0", which allowZeroPort lets through, so a host alone can be
  // resolved. In that case `port` stays empty and Init reports it.
  const std::string service = port.empty() ? std::string("0") : port;
  // Returns before either argument is written, so on failure the caller still has its own texts.
  if (Resolver::ResolveOne(validator, output, host, service) < 0 || output.results.empty()) return false;
  const Resolver::EndPoint& first = output.results.front();
  host = first.host;
  if (first.port > 0) port = std::to_string(first.port);
  return true;
}

// This and the four functions below only serve the config text; a value librist adds later reads
// as "INVALID" beside its number.
const char* ProfileName(int32_t value) {
  switch (value) {
    case RIST_PROFILE_SIMPLE: return "SIMPLE";
    case RIST_PROFILE_MAIN: return "MAIN";
    case RIST_PROFILE_ADVANCED: return "ADVANCED";
    default: return "INVALID";
  }
}

const char* TimingName(uint32_t value) {
  switch (value) {
    case RIST_TIMING_MODE_SOURCE: return "SOURCE";
    case RIST_TIMING_MODE_ARRIVAL: return "ARRIVAL";
    case RIST_TIMING_MODE_RTC: return "RTC";
    default: return "INVALID";
  }
}

const char* RecoveryName(int32_t value) {
  switch (value) {
    case RIST_RECOVERY_MODE_UNCONFIGURED: return "UNCONFIGURED";
    case RIST_RECOVERY_MODE_DISABLED: return "DISABLED";
    case RIST_RECOVERY_MODE_TIME: return "TIME";
    default: return "INVALID";
  }
}

const char* CongestionName(int32_t value) {
  switch (value) {
    case RIST_CONGESTION_CONTROL_MODE_OFF: return "OFF";
    case RIST_CONGESTION_CONTROL_MODE_NORMAL: return "NORMAL";
    case RIST_CONGESTION_CONTROL_MODE_AGGRESSIVE: return "AGGRESSIVE";
    default: return "INVALID";
  }
}

const char* LogLevelName(int32_t value) {
  switch (value) {
    case RIST_LOG_DISABLE: return "DISABLE";
    case RIST_LOG_ERROR: return "ERROR";
    case RIST_LOG_WARN: return "WARN";
    case RIST_LOG_NOTICE: return "NOTICE";
    case RIST_LOG_INFO: return "INFO";
    case RIST_LOG_DEBUG: return "DEBUG";
    case RIST_LOG_SIMULATE: return "SIMULATE";
    default: return "INVALID";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// PeerActual

SharedPointer<PeerActual> PeerActual::Create() {
  SharedPointer<PeerActual> peer(new PeerActual());
  if (peer) peer->ConstructorInit();
  return peer;
}

// The second half of the construction, run by Create once. The assertion on connectionID_ catches
// most second calls, which would give a listed peer a new ID.
void PeerActual::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(connectionID_ == 0);
  AssertStaticConstructorsFinishedOrDie();
  Peer::ConstructorInit();
  connectionID_ = gNextConnectionID.fetch_add(1);
}

PeerActual::~PeerActual() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---------------------------------------------------------------------------------------
// RistPeerConfigHelper

void RistPeerConfigHelper::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Zero bytes make each text field an empty string, so WriteConfigText can print fields that
  // nothing has set.
  std::memset(&peerConfig_, 0, sizeof(peerConfig_));
}

RistPeerConfigHelper::~RistPeerConfigHelper() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Assigning a fresh helper drops the errors and texts of an earlier Init, so one helper can be
// initialised again. Values set by hand, such as logLevel_, must therefore be set after Init, as
// StartProbe does.
void RistPeerConfigHelper::Reset() { *this = RistPeerConfigHelper(); }

// Gathers the errors instead of stopping at the first, so one report names them all; the result is
// true only when errors_ is empty. Endpoint::Open calls it without `resolve`, to check the
// settings at once, and CreateContext calls it again on the worker thread, where a slow lookup
// holds up no user.
bool RistPeerConfigHelper::Init(const ConfigParams& params, bool senderMode, bool resolve) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Reset();
  const char* version = librist_version();
  defaults_.libraryVersion = std::string(version != nullptr ? version : "").substr(0, 31);
  params.ToURI(uriText_);
  peerConfig_.version = defaults_.peerConfigVersion;

  const bool caller = params.ConnectionMode == CONNECTION_MODE_CALLER;
  if (caller || params.ConnectionMode == CONNECTION_MODE_LISTENER) {
    peerConfig_.initiate_conn = caller ? 1 : 0;
    // A caller is described by the remote end and a listener by the local one; the other pair of
    // settings is not read here.
    const std::string& givenHost = caller ? params.RemoteHost : params.LocalAddress;
    const std::string& givenPort = caller ? params.RemotePort : params.LocalPort;
    std::string host = givenHost;
    std::string port = givenPort;
    if (resolve && !ResolveHost(host, port)) {
      // The address is still built and parsed from the given texts, so that further errors are
      // found in the same pass. The one recorded here already makes Init fail.
      errors_.push_back(Formatted("Unable to Resolve Host='%s' Port='%s'.", givenHost, givenPort));
      host = givenHost;
      port = givenPort;
    }
    // The '@' before the host is how a RIST URL says to listen. A listener may have an empty host;
    // a caller may not.
    addressURL_ = (caller ? "rist://" : "rist://@") + URLHost(host);
    if (caller && host.empty()) errors_.push_back("RemoteHost is unspecified.");
    uint16_t portNumber = 0;
    // Zero is refused here although the lookup above accepts it: librist needs a real port to call
    // or to bind. The address then goes to the parser without a port.
    if (String::ParseUInt16(&portNumber, port, "0") && portNumber != 0) {
      addressURL_ += ":" + std::to_string(portNumber);
    } else {
      std::string text;
      String::SetF(text, "Invalid IP Port '%u'.", 0u);
      errors_.push_back(text);
    }
    rist_peer_config* parsed = &peerConfig_;
    // The syntax check stands first, so that a host with such characters is not parsed at all.
    // Otherwise a host with a '?' in it could set librist's options through the query.
    if (HostHoldsURLSyntax(host) || rist_parse_address2(addressURL_.c_str(), &parsed) != 0) {
      errors_.push_back(Formatted("RIST Address Parser Failure URL='%s'.", addressURL_));
    } else if (parsed != &peerConfig_ && parsed != nullptr) {
      // The parser is given peerConfig_ to fill in place. Should it hand back a structure of its
      // own instead, that is copied and then freed, as it belongs to the caller.
      peerConfig_ = *parsed;
      rist_peer_config_free2(&parsed);
    }
    // Set a second time because the parser writes into the same structure and may have put its own
    // values there. ConnectionMode decides who calls, not the URL.
    peerConfig_.version = defaults_.peerConfigVersion;
    peerConfig_.initiate_conn = caller ? 1 : 0;
  } else {
    errors_.push_back(Formatted("Invalid|Unsupported Connection Mode '%s'.\n",
                                ConnectionModeToString(params.ConnectionMode)));
  }

  uint16_t virtDstPort = 0;
  if (senderMode) {
    // For a sender, FlowID goes before VirtDstPort and that before the default. A port has 16
    // bits, so only the low ones of FlowID count: 70000 gives 4464.
    virtSrcPort_ = params.VirtSrcPort != 0 ? params.VirtSrcPort : defaults_.virtSrcPort;
    virtDstPort = params.FlowID != 0 ? static_cast<uint16_t>(params.FlowID)
                                     : (params.VirtDstPort != 0 ? params.VirtDstPort : defaults_.virtDstPort);
  } else {
    // A receiver has no defaults here: ports left at 0 stay 0.
    virtSrcPort_ = params.VirtSrcPort;
    virtDstPort = params.FlowID != 0 ? static_cast<uint16_t>(params.FlowID) : params.VirtDstPort;
  }
  // librist's flows run on even destination ports.
  if ((virtDstPort & 1) != 0) virtDstPort = static_cast<uint16_t>(virtDstPort + 1);
  // An odd port has been raised to the next even one by now, so 5001 is stored as 5002 and 5002 is
  // unchanged.
  peerConfig_.virt_dst_port = virtDstPort;

  // From here to max_retries a setting of 0 or less means "not set". A limit of 0 can therefore
  // not be asked for: RetryMin 0 gives defaults_.minRetries.
  peerConfig_.recovery_reorder_buffer = OrDefault(params.RecoveryReorderBuffer, defaults_.recoveryReorderBuffer);
  peerConfig_.recovery_rtt_min = OrDefault(params.RecoveryRTTMSMin, defaults_.recoveryRTTMin);
  peerConfig_.recovery_rtt_max = OrDefault(params.RecoveryRTTMSMax, defaults_.recoveryRTTMax);
  peerConfig_.recovery_maxbitrate = OrDefault(params.RecoveryBitrateMax, defaults_.recoveryMaxBitrate);
  peerConfig_.recovery_maxbitrate_return =
      OrDefault(params.RecoveryBitrateReturn, defaults_.recoveryMaxBitrateReturn);
  peerConfig_.recovery_length_min = OrDefault(params.RecoveryMSMin, defaults_.recoveryLengthMin);
  peerConfig_.recovery_length_max = OrDefault(params.RecoveryMSMax, defaults_.recoveryLengthMax);
  peerConfig_.min_retries = OrDefault(params.RetryMin, defaults_.minRetries);
  peerConfig_.max_retries = OrDefault(params.RetryMax, defaults_.maxRetries);
  // Every mode but OFF means recovery by time, so a mode this switch does not know still recovers
  // lost packets.
  peerConfig_.recovery_mode =
      params.RecoveryMode == RECOVERY_MODE_OFF ? RIST_RECOVERY_MODE_DISABLED : RIST_RECOVERY_MODE_TIME;
  // Weight counts for a receiver only; a sender is given 0 whatever params says.
  peerConfig_.weight = senderMode ? 0 : OrDefault(params.Weight, defaults_.weight);
  // Unknown values fall to the default case, here NORMAL and SOURCE for the timing below, so
  // neither field is left as the parser set it.
  switch (params.CongestionControlMode) {
    case CONGESTION_CONTROL_OFF: peerConfig_.congestion_control_mode = RIST_CONGESTION_CONTROL_MODE_OFF; break;
    case CONGESTION_CONTROL_AGGRESSIVE:
      peerConfig_.congestion_control_mode = RIST_CONGESTION_CONTROL_MODE_AGGRESSIVE;
      break;
    default: peerConfig_.congestion_control_mode = RIST_CONGESTION_CONTROL_MODE_NORMAL; break;
  }
  switch (params.TimingMode) {
    case TIMING_MODE_ARRIVAL: peerConfig_.timing_mode = RIST_TIMING_MODE_ARRIVAL; break;
    case TIMING_MODE_RTC: peerConfig_.timing_mode = RIST_TIMING_MODE_RTC; break;
    default: peerConfig_.timing_mode = RIST_TIMING_MODE_SOURCE; break;
  }

  if (!params.Passphrase.empty()) {
    // The secret and key_size are set together, and both are cleared when there is no passphrase.
    // keepsOutPlain_ and Guard later tell an encrypted context by the first byte of this field.
    CopyField(peerConfig_.secret, params.Passphrase);
    // 256 is taken as it is; every other KeyLength, 0 among them, means 128.
    peerConfig_.key_size = params.KeyLength == 256 ? 256 : 128;
  } else {
    peerConfig_.secret[0] = '\0';
    peerConfig_.key_size = 0;
  }
  // An empty name or interface leaves the field as the address parser left it.
  if (!params.CName.empty()) CopyField(peerConfig_.cname, params.CName);
  if (!params.MIface.empty()) CopyField(peerConfig_.miface, params.MIface);
  peerConfig_.session_timeout = params.SessionTimeOutMS != 0 ? params.SessionTimeOutMS : defaults_.sessionTimeOut;
  peerConfig_.keepalive_interval =
      params.KeepAliveIntervalMS != 0 ? params.KeepAliveIntervalMS : defaults_.keepAliveInterval;

  // Comes last, so that the text shows the values librist will get, after defaults, rounding and
  // cuts.
  WriteConfigText();
  return errors_.empty();
}

// CreateContext logs this text for a sender, so the secret and the SRP password appear as "***",
// or as nothing when unset. A new field that holds a credential needs the same treatment. The text
// is built aside and swapped in whole at the end.
void RistPeerConfigHelper::WriteConfigText() {
  const rist_peer_config& c = peerConfig_;
  std::string t = "ZVMAF:LIBRIST:RISTPeerConfig:\n";
  t += "  LibraryVersion: " + defaults_.libraryVersion + "\n";
  String::CatF(t, "  APIVersion: %d.%d.%d\n", defaults_.apiVersion[0], defaults_.apiVersion[1],
               defaults_.apiVersion[2]);
  String::CatF(t, "  PeerConfigVersion: %d\n", c.version);
  String::CatF(t, "  RISTProfile: %s(%d)\n", ProfileName(profile_), profile_);
  String::CatF(t, "  AddressFamily: %d\n", c.address_family);
  String::CatF(t, "    InitiateConnction: %d\n", c.initiate_conn);
  String::CatF(t, "    Address: %s\n", c.address);
  String::CatF(t, "    MIFace: %s\n", c.miface);
  String::CatF(t, "    PhysicalPort: %u\n", static_cast<unsigned>(c.physical_port));
  String::CatF(t, "    CName: %s\n", c.cname);
  String::CatF(t, "    VirtSrcPort: %u\n", static_cast<unsigned>(virtSrcPort_));
  String::CatF(t, "    VirtDstPort: %u\n", static_cast<unsigned>(c.virt_dst_port));
  String::CatF(t, "    SessionTimeOut: %u\n", c.session_timeout);
  String::CatF(t, "    KeepAliveInterval: %u\n", c.keepalive_interval);
  String::CatF(t, "  TimingMode: %s(%u)\n", TimingName(c.timing_mode), c.timing_mode);
  String::CatF(t, "  RecoveryMode: %s(%d)\n", RecoveryName(c.recovery_mode), static_cast<int>(c.recovery_mode));
  String::CatF(t, "    RecoveryReorderBuffer: %u\n", c.recovery_reorder_buffer);
  String::CatF(t, "    RecoveryBitrateMax: %u\n", c.recovery_maxbitrate);
  String::CatF(t, "    RecoveryBiratreReturn: %u\n", c.recovery_maxbitrate_return);
  String::CatF(t, "    RecoveryLengthMin: %u\n", c.recovery_length_min);
  String::CatF(t, "    RecoveryLengthMax: %u\n", c.recovery_length_max);
  String::CatF(t, "    RecoveryRTTMin: %u\n", c.recovery_rtt_min);
  String::CatF(t, "    RecoveryRTTMax: %u\n", c.recovery_rtt_max);
  t += "  CongestionControl:\n";
  String::CatF(t, "    Mode: %s(%d)\n", CongestionName(c.congestion_control_mode),
               static_cast<int>(c.congestion_control_mode));
  String::CatF(t, "    RetryMin: %u\n", c.min_retries);
  String::CatF(t, "    RetryMax: %u\n", c.max_retries);
  String::CatF(t, "  Weight: %u\n", c.weight);
  String::CatF(t, "  KeySize: %d\n", c.key_size);
  String::CatF(t, "  KeyRotation: %u\n", c.key_rotation);
  t += std::string("  Secret: ") + (c.secret[0] != '\0' ? "***" : "") + "\n";
  String::CatF(t, "  Compression: %d\n", c.compression);
  t += "  SRP:\n";
  String::CatF(t, "    UserName: %s\n", c.srp_username);
  t += std::string("    Password: ") + (c.srp_password[0] != '\0' ? "***" : "") + "\n";
  String::CatF(t, "  LogLevel: %s(%d)\n", LogLevelName(logLevel_), logLevel_);
  configText_.swap(t);
}

// ---------------------------------------------------------------------------------------
// ContextActual

ContextActual::ContextActual(const EndpointTexts& texts, uint32_t magic, const ConfigParams& params,
                             const EndpointCallbacks& callbacks, const RistPeerConfigHelper& peerConfig)
    : texts_(texts), params_(params), callbacks_(callbacks), peerConfig_(peerConfig), kindMagic_(magic),
      keepsOutPlain_(!texts.senderMode && peerConfig.peerConfig_.secret[0] != '\0'), magic_(magic) {
  // keepsOutPlain_ was settled above for the context's whole life: only a receiver with a secret
  // refuses packets without encryption. A sender with one still has to hear receivers that ask in
  // the clear.
  peerListMutex_.ConstructorInit();
}

// Destroy runs while the magic is still valid, because librist's threads may call back until
// rist_destroy returns and Self checks it. The global logger goes last, so global lines written
// during the teardown still reach the user's logger.
ContextActual::~ContextActual() {
  const uint32_t MAGIC = kindMagic_;
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Destroy();
  magic_ = 0;
  globalLogger_.reset();
}

void ContextActual::Destroy() {
  // The second call does nothing. Release calls Destroy in its helper thread, and the destructor
  // calls it again when the last reference goes.
  if (destroyed_) return;
  destroyed_ = true;
  if (ristCtx_ != nullptr) {
    // librist stops its threads in here, and the call may not return when one of them hangs; that
    // is why Endpoint::Release bounds the wait. Peers that librist has not reported as
    // disconnected are still listed afterwards and are dealt with below.
    if (rist_destroy(ristCtx_) != 0) {
      ZVMAF_LOG_ERROR(params_.LogTarget, "%s: Error Closing %s.\n", texts_.tag, texts_.side);
    }
    ristCtx_ = nullptr;
  }
  std::list<SharedPointer<PeerActual>> peers;
  {
    Mutex::LockGuard lock(peerListMutex_);
    // Taken out whole under the lock, so that the callbacks below run without it. A callback that
    // asks this context for its peers then neither deadlocks nor changes the list being walked.
    peers.swap(peerList_);
  }
  for (const SharedPointer<PeerActual>& peer : peers) {
    if (!peer) {
      ZVMAF_LOG_ERROR(params_.LogTarget, "%s: FIXME: InValid|UnExpected Program State.\n", texts_.tag);
      continue;
    }
    peer->state_ = Peer::PEER_STATE_DISCONNECTED;
    // Only a peer that was admitted is reported as gone. The flag is cleared after the callback,
    // so the user still sees it set while the state already reads DISCONNECTED.
    if (peer->authorized) {
      const UserGate::Pass pass(userGate_);
      if (callbacks_.peerConnectionCB && pass.Holds()) callbacks_.peerConnectionCB(peer);
      peer->authorized = false;
    }
  }
}

// Blocks until the callbacks under way have returned; after that this context starts no more of
// them.
void ContextActual::LeaveBehind() { userGate_.Close(); }

// A Pass is held around a call into user code. It counts itself in only when the gate is open, and
// the caller must ask Holds() before it goes on. Passes may nest on one thread, as when librist
// logs during a callback, since the mutex is not held between the constructor and the destructor.
UserGate::Pass::Pass(UserGate& gate) : gate_(gate) {
  std::lock_guard<std::mutex> lock(gate_.mutex_);
  holds_ = !gate_.closed_;
  if (holds_) ++gate_.passing_;
}

UserGate::Pass::~Pass() {
  if (!holds_) return;
  std::lock_guard<std::mutex> lock(gate_.mutex_);
  // Only the last pass out of a closed gate wakes Close; in an open gate nobody waits.
  if (--gate_.passing_ == 0 && gate_.closed_) gate_.ended_.notify_all();
}

// Closing comes before the wait, so the count can only fall: new passes are refused while the old
// ones run out. It must not be called by a thread that holds a Pass itself, as it would wait for
// its own.
void UserGate::Close() {
  std::unique_lock<std::mutex> lock(mutex_);
  closed_ = true;
  ended_.wait(lock, [this] { return passing_ == 0; });
}

// Makes the librist context, its peer and its callbacks, and starts it, in that order. On failure
// it returns false and frees nothing itself: what has been made stays in ristCtx_ for Destroy,
// which the destructor calls.
bool ContextActual::Start(const SharedPointer<Clock>& clock) {
  ZVMAF_ASSERT_TEXT(ristCtx_ == nullptr, texts_.senderMode ? "ristSenderCtx_ == NULL" : "ristReceiverCtx_ == NULL");
  clock_ = Clock::OrSteady(clock);
  const SharedPointer<Logger>& logger = params_.LogTarget;
  // A missing global logger is reported and passed over, since only librist's lines without a
  // context depend on it.
  if (!GlobalLogger::Create(globalLogger_, logger)) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Creating RIST Global Logger.\n", texts_.tag);
  }
  // librist names its sockets in lines of information: those come whatever the context's level,
  // and RISTLogCB passes on only the lines of that level.
  loggingSettings_.log_level =
      static_cast<rist_log_level>(std::max<int32_t>(peerConfig_.logLevel_, RIST_LOG_INFO));
  loggingSettings_.log_cb = &ContextActual::RISTLogCB;
  loggingSettings_.log_cb_arg = this;
  // librist's "no log socket".
  loggingSettings_.log_socket = -1;
  loggingSettings_.log_stream = nullptr;

  // Held until Start returns, so creation, peer setup and rist_start of one context finish before
  // the next begins.
  Mutex::LockGuard creation(ContextCreationMutex());
  // The subclass makes its kind of context here, stores it in ristCtx_ and returns 0. The settings
  // are a member because librist is given their address.
  if (CreateContext(&loggingSettings_) != 0) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Creating RIST %s Context.\n", texts_.tag, texts_.side);
    return false;
  }
  ZVMAF_ASSERT_TEXT(ristCtx_ != nullptr, texts_.senderMode ? "ristSenderCtx_ != NULL" : "ristReceiverCtx_ != NULL");
  if (rist_peer_create(ristCtx_, &ristPeer_, &peerConfig_.peerConfig_) != 0) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Configuring RIST %s Peer.\n", texts_.tag, texts_.side);
    return false;
  }
  // Set before rist_start, so that no peer connects and no block arrives without a handler.
  if (rist_auth_handler_set(ristCtx_, &ContextActual::RISTConnectCB, &ContextActual::RISTDisConnectCB, this) != 0 ||
      SetDataCallback() != 0) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Configuring RIST %s Connection Callbacks.\n", texts_.tag, texts_.side);
    return false;
  }
  // The simple profile carries no out-of-band data, so there is no callback to set for it.
  if (peerConfig_.profile_ != RIST_PROFILE_SIMPLE &&
      rist_oob_callback_set(ristCtx_, &ContextActual::RISTOOBCB, this) != 0) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Configuring RIST %s OOB Callback.\n", texts_.tag, texts_.side);
    return false;
  }
  if (rist_start(ristCtx_) != 0) {
    ZVMAF_LOG_ERROR(logger, "%s:Error Staring RIST %s.\n", texts_.tag, texts_.side);
    return false;
  }
  // filteredSocket_ and guarded_ are set by Guard, from the log lines librist wrote during the
  // calls above. A receiver with a secret gets the first warning and not the second, as its filter
  // is the stricter one.
  if (keepsOutPlain_ && filteredSocket_ < 0) {
    ZVMAF_LOG_WARN(logger, "%s: librist named no socket: packets without encryption are not kept out.\n",
                   texts_.tag);
  } else if (!guarded_) {
    ZVMAF_LOG_WARN(logger,
                   "%s: librist named no socket: a feedback record that stops its reading is not kept out.\n",
                   texts_.tag);
  }
  return true;
}

// Recovers the context from librist's callback argument. Senders, receivers and the probe each
// have their own magic, so the check compares with the one stored at construction, not with a
// constant of this class.
ContextActual* ContextActual::Self(void* arg) {
  ContextActual* self_ = static_cast<ContextActual*>(arg);
  ZVMAF_ASSERT(self_ != NULL);
  const uint32_t MAGIC = self_->kindMagic_;
  ZVMAF_INTEGRITY_CHECK(self_->magic_ == MAGIC);
  return self_;
}

SharedPointer<Peer> ContextActual::FindPeer(const rist_peer* peer) { return FindPeerActual(peer); }

// Compares librist's pointers without following them, and gives an empty pointer for a peer that
// is not listed, such as one refused or already disconnected.
SharedPointer<PeerActual> ContextActual::FindPeerActual(const rist_peer* peer) {
  Mutex::LockGuard lock(peerListMutex_);
  for (const SharedPointer<PeerActual>& plIT : peerList_) {
    ZVMAF_ASSERT_TEXT(plIT, "*plIT");
    if (plIT->ristPeer_ == peer) return plIT;
  }
  return SharedPointer<PeerActual>();
}

// A peer counts only after kSenderBlocks blocks, so one that merely connected does not pass for a
// sender that is read. Hosts are compared without ports: two senders behind one address are not
// told apart.
bool ContextActual::ReadsFrom(const std::string& host) {
  Mutex::LockGuard lock(peerListMutex_);
  return std::any_of(peerList_.begin(), peerList_.end(), [&host](const SharedPointer<PeerActual>& plIT) {
    return plIT->GetRemoteAddress() == host && plIT->blocksRead_.load(std::memory_order_relaxed) >= kSenderBlocks;
  });
}

void ContextActual::RemovePeer(const rist_peer* peer) {
  Mutex::LockGuard lock(peerListMutex_);
  peerList_.remove_if([peer](const SharedPointer<PeerActual>& plIT) {
    ZVMAF_ASSERT_TEXT(plIT, "*plIT");
    return plIT->ristPeer_ == peer;
  });
}

// `peer` must still be librist's. That holds for both callers: WriteOOB has the list's lock, which
// a disconnect needs, and RISTConnectCB runs inside librist's call for this very peer. The result
// of the write is not passed on.
void ContextActual::SendToPeer(rist_peer* peer, const char* text, size_t length) {
  rist_oob_block block{};
  block.peer = peer;
  block.payload = text;
  block.payload_len = length;
  block.ts_ntp = 0;
  rist_oob_write(ristCtx_, &block);
}

// librist asks here whether to admit a peer: 0 admits it and -1 refuses it. The peer is listed
// first, then the user's callback decides, and a refused one is taken off the list again. The lock
// is released before the callback runs.
int ContextActual::RISTConnectCB(void* arg, const char* remoteAddress, uint16_t remotePort, const char* localAddress,
                                 uint16_t localPort, rist_peer* peer) {
  ContextActual* self_ = Self(arg);
  SharedPointer<PeerActual> newPeer = PeerActual::Create();
  ZVMAF_ASSERT(newPeer);
  char message[500];
  int length = 0;
  bool overLimit = false;
  if (peer != nullptr) {
    newPeer->state_ = Peer::PEER_STATE_CONNECTING;
    newPeer->ristPeer_ = peer;
    if (remoteAddress != nullptr) newPeer->remoteAddress_ = remoteAddress;
    newPeer->remotePort_ = remotePort;
    if (localAddress != nullptr) newPeer->localAddress_ = localAddress;
    newPeer->localPort_ = localPort;
    Mutex::LockGuard lock(self_->peerListMutex_);
    self_->peerList_.push_back(newPeer);
    const int32_t maxClients = self_->params_.MaxClients;
    // The new peer is already counted. With MaxClients 2, the third makes the size 3 and is
    // refused without asking the user. A limit of 0 or less admits any number.
    if (maxClients > 0 && static_cast<size_t>(maxClients) < self_->peerList_.size()) {
      length = std::snprintf(message, sizeof(message), "CONN:REJECTED:Maximum Allowed Peers.\n");
      overLimit = true;
    }
  }
  if (peer != nullptr && !overLimit) {
    const PeerConnectionCallback& admit = self_->callbacks_.peerConnectionCB;
    const UserGate::Pass pass(self_->userGate_);
    // A closed gate refuses everyone, as nobody is left to ask. Without a callback every peer is
    // admitted.
    newPeer->authorized = !pass.Holds() ? false : admit ? admit(newPeer) : true;
  }
  const bool authorized = newPeer->authorized;
  if (authorized) {
    newPeer->state_ = Peer::PEER_STATE_CONNECTED;
    length = std::snprintf(message, sizeof(message), "CONN:AUTHORIZED: %s:%d %s:%d.\n",
                           newPeer->remoteAddress_.empty() ? "UNKNOWN" : newPeer->remoteAddress_.c_str(),
                           static_cast<int>(remotePort),
                           newPeer->localAddress_.empty() ? "UNKNOWN" : newPeer->localAddress_.c_str(),
                           static_cast<int>(localPort));
  } else {
    newPeer->state_ = Peer::PEER_STATE_DISCONNECTED;
    // This undoes the push_back above; otherwise a refused peer would keep its place and count
    // against MaxClients.
    if (peer != nullptr) self_->RemovePeer(peer);
    // The length is above 0 here only when the limit has already written its reason, which must
    // not be replaced by the general one.
    if (length <= 0) length = std::snprintf(message, sizeof(message), "CONN:REJECTED\n");
  }
  // A notification without a peer has nobody to answer.
  if (length > 0 && peer != nullptr) {
    // snprintf returns the length the whole text would have had. For a text cut to the 500 bytes
    // of `message` that is more than was stored, so at most 499 bytes are sent, without the
    // terminator.
    self_->SendToPeer(peer, message, std::min(static_cast<size_t>(length), sizeof(message) - 1));
  }
  return authorized ? 0 : -1;
}

// Takes the peer off the list under the lock and tells the user after releasing it. A peer that is
// not listed, because it was refused, is passed over.
int ContextActual::RISTDisConnectCB(void* arg, rist_peer* peer) {
  ContextActual* self_ = Self(arg);
  if (peer == nullptr) return 0;
  SharedPointer<PeerActual> found;
  {
    Mutex::LockGuard lock(self_->peerListMutex_);
    for (auto plIT = self_->peerList_.begin(); plIT != self_->peerList_.end(); ++plIT) {
      ZVMAF_ASSERT_TEXT(*plIT, "*plIT");
      if ((*plIT)->ristPeer_ != peer) continue;
      found = *plIT;
      int32_t connected = Peer::PEER_STATE_CONNECTED;
      // Only CONNECTED becomes DISCONNECTING; a peer in another state keeps it until the end of
      // this function.
      found->state_.compare_exchange_strong(connected, Peer::PEER_STATE_DISCONNECTING);
      self_->peerList_.erase(plIT);
      break;
    }
  }
  if (found) {
    // The user hears of the end only for a peer that was admitted. The state is DISCONNECTING
    // during the call, which tells it apart from the request for admission, made in CONNECTING.
    if (found->authorized && self_->callbacks_.peerConnectionCB) {
      const UserGate::Pass pass(self_->userGate_);
      if (pass.Holds()) self_->callbacks_.peerConnectionCB(found);
    }
    found->state_ = Peer::PEER_STATE_DISCONNECTED;
  }
  return 0;
}

int ContextActual::RISTIIBCB(void* arg, rist_data_block* data_block) {
  ContextActual* self_ = Self(arg);
  ZVMAF_ASSERT(data_block != NULL);
  int result = 0;
  // Counted before anything can turn the block away, so that the watch knows librist reads even
  // when there is no callback or the gate is closed.
  ++self_->blocksRead_;
  // The peer is looked up for every block that names one: a listener tells by the count what
  // it reads from whom.
  SharedPointer<PeerActual> origin;
  if (data_block->peer != nullptr) {
    origin = self_->FindPeerActual(data_block->peer);
    if (origin) ++origin->blocksRead_;
  }
  const DataBlockCallback& deliver = self_->callbacks_.iibDataBlockReceiveCB;
  if (deliver) {
    DataBlock block;
    block.Kind = DataBlock::KIND_IIB;
    block.Payload = static_cast<const uint8_t*>(data_block->payload);
    block.PayloadLength = data_block->payload_len;
    block.NTPTimeStamp = data_block->ts_ntp;
    block.VirtSrcPort = data_block->virt_src_port;
    block.VirtDstPort = data_block->virt_dst_port;
    block.FlowID = data_block->flow_id;
    block.SequenceNumber = data_block->seq;
    block.Flags = data_block->flags;
    block.OriginPeer = origin;
    // The pass covers only the user's call. With the gate closed the block is dropped and the
    // result stays 0.
    const UserGate::Pass pass(self_->userGate_);
    if (pass.Holds()) result = deliver(block) ? 0 : -1;
  }
  // librist hands the block over to this callback, so it is freed on every path, delivered or not.
  // Payload points into it and ends here, which is why a user must copy what it keeps.
  rist_receiver_data_block_free2(&data_block);
  return result;
}

// Unlike in-band blocks, these stay librist's and are not freed here. The ports, flow, sequence
// number and flags of the DataBlock keep their zero defaults.
int ContextActual::RISTOOBCB(void* arg, const rist_oob_block* oob_block) {
  ContextActual* self_ = Self(arg);
  ZVMAF_ASSERT(oob_block != NULL);
  const DataBlockCallback& deliver = self_->callbacks_.oobDataBlockReceiveCB;
  if (!deliver) return 0;
  DataBlock block;
  block.Kind = DataBlock::KIND_OOB;
  block.Payload = static_cast<const uint8_t*>(oob_block->payload);
  block.PayloadLength = oob_block->payload_len;
  block.NTPTimeStamp = oob_block->ts_ntp;
  if (oob_block->peer != nullptr) block.OriginPeer = self_->FindPeer(oob_block->peer);
  const UserGate::Pass pass(self_->userGate_);
  if (!pass.Holds()) return 0;
  return deliver(block) ? 0 : -1;
}

int ContextActual::RISTLogCB(void* arg, rist_log_level level, const char* text) {
  // A line without a context has no user's logger to go to; it is written to the console within
  // the global budgets.
  if (arg == nullptr) {
    DoLog("RIST:Global", SharedPointer<Logger>(), level, text, GlobalLineBudgets(), Clock::Steady()->NowMS());
    return 0;
  }
  ContextActual* self_ = Self(arg);
  // The user's logger may be gone once the context is left behind.
  const UserGate::Pass pass(self_->userGate_);
  if (!pass.Holds()) return 0;
  // Every socket librist makes for the context, while it is new.
  const int socket = SocketOfLine(text);
  // Must stay before the level test below: the lines that name sockets are at INFO and would be
  // dropped for a context with a lower level.
  if (socket >= 0) self_->Guard(socket);
  // librist's levels grow with detail. With logLevel_ at WARN (4), a line at INFO (6) stops here
  // and one at ERROR (3) goes on.
  if (level > self_->peerConfig_.logLevel_) return 0;
  DoLog(self_->texts_.tag, self_->params_.LogTarget, level, text, self_->lineBudgets_,
        self_->clock_->NowMS());
  if (self_->texts_.senderMode) return 0;
  // Tested on each line that passes the level, including those the budget kept from being written,
  // so the count follows the packets and not the log.
  if (TellsOfUnreadablePackets(level, text)) {
    ++self_->unreadableLines_;
    // The probe leaves this off: it only counts, and its endpoint words the report.
    if (self_->namesUnreadable_) self_->NoteUnreadablePackets();
  }
  return 0;
}

void ContextActual::Guard(int socket) {
  // A receiver with a secret keeps out whole what is not encrypted; a sender with one answers
  // receivers that ask in the clear as well (a calling receiver's probe), whose records are
  // walked. The records of what is encrypted cannot be.
  const bool keyed = peerConfig_.peerConfig_.secret[0] != '\0';
  // What the walker has to expect follows from the profile: bare RTP in the simple one, GRE around
  // it in the others, and with a secret some packets it must leave alone because they are
  // encrypted.
  const RecordFraming framing = keyed ? RecordFraming::kGreBesideEncrypted
                                : peerConfig_.profile_ == RIST_PROFILE_SIMPLE ? RecordFraming::kRtp
                                                                              : RecordFraming::kGre;
  const bool guarded = keepsOutPlain_ ? KeepOutPlainPackets(socket) : KeepOutLoopRecords(socket, framing);
  // Once set it stays set, so one guarded socket is enough to spare the warning in Start.
  if (guarded) guarded_ = true;
  if (texts_.senderMode) return;
  // The arrival stamps serve LookForStalledReading, which is of use only to a receiver, the side
  // that waits for media.
  StampArrivals(socket);
  // When librist names several sockets, the last one is watched.
  socket_ = socket;
  if (keepsOutPlain_ && guarded) filteredSocket_ = socket;
}

// Empty for a listener, which has no one sender to name.
std::string ContextActual::CalledSource() const {
  if (params_.ConnectionMode != CONNECTION_MODE_CALLER) return std::string();
  return UnreadablePackets::SourceText(params_.RemoteHost, params_.RemotePort);
}

// Called for each line about unreadable packets, and by NameProbeAnswer. unreadable_ decides when
// the failures are worth a report. A caller's report is written at once, since its sender is
// known; a listener's first goes looking for the source, with kSourceTries looks at most.
void ContextActual::NoteUnreadablePackets() {
  // librist names no sender with these lines: a caller's socket hears only the sender it calls,
  // a listener's may hear anyone.
  const bool calling = params_.ConnectionMode == CONNECTION_MODE_CALLER;
  {
    std::lock_guard<std::mutex> lock(unreadableMutex_);
    if (sourceSought_) {
      // The report waits for its source: one more look, below.
    } else if (!unreadable_.Failed(clock_->NowMS())) {
      return;
    } else if (!calling) {
      sourceSought_ = true;
      triesLeft_ = kSourceTries;
    }
  }
  if (calling) {
    WriteUnreadableReport(CalledSource());
    return;
  }
  SeekUnreadableSource();
}

// Called by the worker on each pass, so that a report that still waits for its source is finished
// even if librist writes no further line.
void ContextActual::LookForUnreadableSource() {
  {
    std::lock_guard<std::mutex> lock(unreadableMutex_);
    if (!sourceSought_) return;
  }
  SeekUnreadableSource();
}

void ContextActual::SeekUnreadableSource() {
  bool sendersNext = false;
  // Done before the lock is taken, because it may wait for a datagram and other threads must not
  // be held up meanwhile.
  const std::string source = UnreadableSource(sendersNext);
  {
    std::lock_guard<std::mutex> lock(unreadableMutex_);
    // Written meanwhile, by another of librist's threads or the worker.
    if (!sourceSought_) return;
    // The sender that is read sent the next datagram: the report waits for another look,
    // whose next datagram may be the run's own.
    if (sendersNext && --triesLeft_ > 0) return;
    // Clearing the flag under the lock claims the report: of two threads that come here together,
    // one writes it and the other returns above. With 3 tries, two looks that find a sender
    // already read are put off and the third reports without a source.
    sourceSought_ = false;
  }
  WriteUnreadableReport(source);
}

void ContextActual::WriteUnreadableReport(const std::string& source) {
  ZVMAF_LOG_ERROR(params_.LogTarget, "%s: %s\n", texts_.tag, UnreadablePackets::Text(source).c_str());
}

// Gives the host of the next datagram in the socket's queue. An empty result has two meanings that
// `sendersNext` tells apart: true when that datagram is from a sender librist reads well, false
// when no host could be learnt.
std::string ContextActual::UnreadableSource(bool& sendersNext) {
  sendersNext = false;
  // librist's thread may wait here for the next datagram when none is queued, at most a few
  // times a report: its receive buffer is a second deep.
  constexpr int kWaitMS = 20;
  const std::string host = NextDatagramHost(socket_, kWaitMS);
  if (host.empty()) return host;
  // librist writes these lines as it reads, never from a call of ours under the list's lock;
  // were it to, the host is not told rather than the lock taken twice.
  if (peerListMutex_.IHoldLock()) return std::string();
  sendersNext = ReadsFrom(host);
  return sendersNext ? std::string() : host;
}

// Acts only once a filter is in place. It hands plainPackets_ the number of packets the filter has
// dropped and the blocks read so far; a negative count means there is no figure to judge by.
void ContextActual::LookForPlainPackets(int64_t nowMS) {
  const int socket = filteredSocket_;
  if (socket < 0) return;
  const int64_t dropped = DroppedPackets(socket);
  if (dropped < 0 || !plainPackets_.Look(nowMS, dropped, blocksRead_)) return;
  // The packets kept out never reach librist: a listener knows nothing of their sender.
  ZVMAF_LOG_ERROR(params_.LogTarget, "%s: %s\n", texts_.tag,
                  UnreadablePackets::WithoutEncryptionText(CalledSource()).c_str());
}

// Compares over time the stamp of the datagram at the head of the queue. If packets wait and the
// head does not move for long enough, librist's thread is not reading.
void ContextActual::LookForStalledReading(int64_t nowMS) {
  int64_t stampNS = 0;
  const bool waiting = HeadDatagramStamp(socket_, stampNS);
  if (!stalledReading_.Look(nowMS, waiting, stampNS)) return;
  // Read through Stalled() by Endpoint::Release, which then uses the time limit for a context
  // whose thread hangs.
  stalled_ = true;
  ZVMAF_LOG_ERROR(params_.LogTarget,
                  "%s: librist has read nothing of its socket for %lld s while packets wait there: its reading "
                  "thread no longer returns (as after a packet that takes it into a loop), and the stream "
                  "stops.\n",
                  texts_.tag, static_cast<long long>(StalledReading::kStalledMS / 1000));
}

Status ContextActual::WriteOOB(const void* data, size_t size, const PeerList& peers) {
  // Under the list's lock a listed peer is still librist's: its disconnect waits for the lock.
  Mutex::LockGuard lock(peerListMutex_);
  for (const SharedPointer<PeerActual>& plIT : peerList_) {
    ZVMAF_ASSERT_TEXT(plIT, "*plIT");
    // A peer still waiting for admission, or already on its way out, is skipped.
    if (plIT->state_ != Peer::PEER_STATE_CONNECTED) continue;
    // Peers are matched by object, not by address. One that belongs to another endpoint or has
    // disconnected matches nothing and is passed over without an error, so success does not mean
    // that each peer given was written to.
    const bool wanted = std::any_of(peers.begin(), peers.end(),
                                    [&plIT](const SharedPointer<Peer>& peer) { return peer.Get() == plIT.Get(); });
    if (wanted) SendToPeer(plIT->ristPeer_, static_cast<const char*>(data), size);
  }
  return STATUS_SUCCESS;
}

// Appends to `peers` without clearing it; both public callers have cleared it. The list is copied
// under the lock, and the copies keep the peers alive after a disconnect.
void ContextActual::GetPeers(PeerList& peers) {
  std::list<SharedPointer<PeerActual>> copy;
  {
    Mutex::LockGuard lock(peerListMutex_);
    copy = peerList_;
  }
  for (const SharedPointer<PeerActual>& plIT : copy) {
    ZVMAF_ASSERT_TEXT(plIT, "*plIT");
    peers.push_back(plIT);
  }
}

// ---------------------------------------------------------------------------------------
// The probe

namespace {

const EndpointTexts kProbeTexts = {"ZVMAF:LIBRIST:PROBE", "Probe", false};
constexpr uint32_t kProbeMagic = ZVMAF_MAGIC('RPRB');

// A receiver's context that only counts what it hears: the blocks it is sent and the packets
// it cannot read. It keeps nothing and tells no one.
class ProbeActual : public ContextActual {
 public:
  // With no callbacks, RISTConnectCB admits any sender and RISTIIBCB counts and frees each block,
  // which is all a probe needs.
  ProbeActual(const ConfigParams& params, const RistPeerConfigHelper& peerConfig)
      : ContextActual(kProbeTexts, kProbeMagic, params, EndpointCallbacks(), peerConfig) {
    namesUnreadable_ = false;
  }

 protected:
  int CreateContext(rist_logging_settings* settings) override {
    return rist_receiver_create(&ristCtx_, static_cast<rist_profile>(peerConfig_.profile_), settings);
  }
  int SetDataCallback() override { return rist_receiver_data_callback_set2(ristCtx_, &ContextActual::RISTIIBCB, this); }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Endpoint

Endpoint::Endpoint(const EndpointTexts& texts, uint32_t magic, const SharedPointer<Clock>& clock)
    : texts_(texts), clock_(Clock::OrSteady(clock)), magic_(magic) {
  mutex_.ConstructorInit();
  cond_.ConstructorInit();
}

// Stops the worker and waits for it. Open returns only after the thread has left STARTING, so the
// state here is RUNNING or STOPPED. Setting the flag and broadcasting under cond_ wakes the thread
// from its timed wait; Wait gives the lock up so that it can report STOPPED.
Endpoint::~Endpoint() {
  if (threadHandle_) {
    ConditionalVariable::LockGuard lock(cond_);
    while (threadState_ == THREAD_STATE_RUNNING) {
      stopNow_ = true;
      lock.Broadcast();
      lock.Wait();
    }
  }
  threadHandle_.reset();
  // The thread has emptied current_ before it reports STOPPED, so no context is left that could
  // still use this object.
  ZVMAF_ASSERT_TEXT(!current_, texts_.senderMode ? "!currentSender_" : "!currentReceiver_");
  magic_ = 0;
}

void Endpoint::ReportPeerConnectorErrors(const RistPeerConfigHelper& peerConfig) {
  std::string text = std::string(texts_.tag) + ":Error Initializing RIST Peer Connector.\n";
  for (const std::string& error : peerConfig.errors_) text += "    " + error + "\n";
  // The text is passed as an argument and not as the format, since hosts in the errors may hold
  // percent signs.
  ZVMAF_LOG_ERROR_ERRNO(logger_, "%s", text.c_str());
}

// Stores what the worker needs before the thread exists, so those members are read there without a
// lock. Success means that the settings are valid and the thread runs; whether a context could be
// made shows later, in the context's state.
Status Endpoint::Open(const ConfigParams& params, const MakeContext& makeContext) {
  params_ = params;
  logger_ = params.LogTarget;
  makeContext_ = makeContext;
  // Only a receiver that calls with a passphrase can sit in silence because of the key: it knows
  // whom it called, so a probe can call there as well.
  if (!texts_.senderMode && params_.ConnectionMode == CONNECTION_MODE_CALLER && !params_.Passphrase.empty()) {
    quietCaller_.reset(new QuietCaller(clock_->NowMS()));
  }
  if (!peerConfig_.Init(params_, texts_.senderMode, false)) {
    ReportPeerConnectorErrors(peerConfig_);
    return STATUS_IO_ERROR;
  }
  // Held from before the thread starts until the wait below gives it up, so the change from
  // STARTING to RUNNING cannot happen unnoticed in between.
  ConditionalVariable::LockGuard lock(cond_);
  stopNow_ = false;
  threadState_ = THREAD_STATE_STARTING;
  if (!Thread::Create(threadHandle_, [this] { ThreadFunction(); }, texts_.tag)) {
    threadState_ = THREAD_STATE_UNSET;
    ZVMAF_LOG_ERROR(logger_, "%s:Error Creating ZVMAF:LIBRIST:%s Thread.\n", texts_.tag, texts_.side);
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT(threadHandle_);
  while (threadState_ == THREAD_STATE_STARTING) lock.Wait();
  return STATUS_SUCCESS;
}

// One round of checks, on the worker thread. The first three concern the context itself. The rest
// is for a caller with a secret: while it hears nothing, quietCaller_ may have a second, plain
// context started to learn whether the sender answers without the key.
void Endpoint::Watch(ContextActual& current) {
  const int64_t nowMS = clock_->NowMS();
  current.LookForStalledReading(nowMS);
  current.LookForPlainPackets(nowMS);
  current.LookForUnreadableSource();
  if (!quietCaller_) return;
  const uint64_t heard = current.Heard();
  // Any change in the count means that something arrived since the last pass; the amount does not
  // matter.
  if (heard != heard_) {
    heard_ = heard;
    quietCaller_->Heard(nowMS);
  }
  const bool probing = probe_.HasObject();
  switch (quietCaller_->Next(nowMS, probing, probing && probe_->Heard() != 0)) {
    case QuietCaller::Step::kBegin:
      // May give an empty pointer when the probe cannot start. `probing` is then false on the next
      // pass, and quietCaller_ decides what follows.
      probe_ = StartProbe();
      break;
    case QuietCaller::Step::kEnd:
      // The probe's counts are read before Release, which empties probe_.
      if (quietCaller_->AnswerStands()) NameProbeAnswer(current, *probe_);
      Release(probe_);
      break;
    case QuietCaller::Step::kNone:
      break;
  }
}

SharedPointer<ContextActual> Endpoint::StartProbe() {
  // Without the secret, and quiet: its librist lines only on the console, and only errors.
  ConfigParams plain = params_;
  // Clearing the passphrase also switches off keepsOutPlain_ for the probe, so that plain packets
  // reach librist and are counted instead of being filtered.
  plain.Passphrase.clear();
  plain.LogTarget.reset();
  RistPeerConfigHelper peerConfig;
  if (!peerConfig.InitReceiver(plain, true)) return SharedPointer<ContextActual>();
  // Set after InitReceiver, because a helper starts from fresh values whenever it is initialised.
  peerConfig.logLevel_ = RIST_LOG_ERROR;
  SharedPointer<ContextActual> probe(new ProbeActual(plain, peerConfig));
  if (!probe->Start(clock_)) probe.reset();
  return probe;
}

void Endpoint::NameProbeAnswer(ContextActual& current, const ContextActual& probe) {
  // Packets of another key are what the caller itself may have told of: one report for both.
  if (probe.BlocksRead() == 0) {
    current.NoteUnreadablePackets();
    return;
  }
  ZVMAF_LOG_ERROR(logger_, "%s: %s\n", texts_.tag,
                  UnreadablePackets::WithoutEncryptionText(current.CalledSource()).c_str());
}

// Runs on the worker, once per attempt. The host is resolved anew each time, so a name that moved
// or was not yet known is picked up by a later attempt.
void Endpoint::CreateContext() {
  contextState_ = CONTEXT_STATE_CREATING;
  if (!peerConfig_.Init(params_, texts_.senderMode, true)) {
    ReportPeerConnectorErrors(peerConfig_);
    contextState_ = CONTEXT_STATE_FAILED;
    return;
  }
  if (texts_.senderMode) {
    ZVMAF_LOG_ERROR_ERRNO(logger_, "%s:Peer Config:\n%s\n", texts_.tag, peerConfig_.configText_.c_str());
  }
  SharedPointer<ContextActual> context = makeContext_(peerConfig_);
  if (context && context->Start(clock_)) {
    // The context is published only after Start has succeeded, so Current() gives either nothing
    // or one that runs.
    Mutex::LockGuard lock(mutex_);
    current_ = context;
    contextState_ = CONTEXT_STATE_RUNNING;
    return;
  }
  // Drops the half-made context at once; its destructor gives back what Start had created, so
  // nothing of it holds the port when the next attempt comes.
  context.reset();
  ZVMAF_LOG_ERROR_ERRNO(logger_, "%s:Error Creating RIST %s.\n", texts_.tag, texts_.side);
  contextState_ = CONTEXT_STATE_FAILED;
}

// The life of the worker: report RUNNING, create and watch the context until stopNow_, then
// release the probe and the context and report STOPPED. Contexts are made and released on this
// thread alone.
void Endpoint::ThreadFunction() {
  const long long processID = Thread::GetProcessID();
  const long long threadID = Thread::GetThreadID();
  ZVMAF_LOG_NOTICE(logger_, "%s RIST %s Thread (%lld:%lld) Started.\n", texts_.tag, texts_.side, processID,
                   threadID);
  {
    ConditionalVariable::LockGuard lock(cond_);
    ZVMAF_ASSERT(threadState_ == THREAD_STATE_STARTING);
    threadState_ = THREAD_STATE_RUNNING;
    lock.Broadcast();
  }
  Timer timer(clock_);
  bool firstPass = true;
  while (!stopNow_) {
    // Taken before CreateContext, so a context made in this pass is first watched in the next. The
    // copy ends with the pass and does not keep the context alive through the release below.
    const SharedPointer<ContextActual> running = Current();
    // Only a failed creation is tried again, a minute after it ended.
    if (!running && (firstPass || timer.GetElapsedTimeS() > 59)) {
      CreateContext();
      // Restarted after the attempt, so a slow one does not use up the pause before the next.
      timer.Reset();
    }
    if (running) Watch(*running);
    firstPass = false;
    ConditionalVariable::LockGuard lock(cond_);
    // stopNow_ is read again under the lock: a stop broadcast just before would otherwise go
    // unheard until the wait ran out.
    if (!stopNow_) clock_->TimedWait(cond_, 100);
  }
  ZVMAF_ASSERT(!cond_.IHoldLock());
  Release(probe_);
  SharedPointer<ContextActual> last;
  {
    Mutex::LockGuard lock(mutex_);
    // Emptied under the lock and released outside it. Calls that arrive during the teardown find
    // no context and return an I/O error instead of waiting for librist.
    last.Swap(current_);
  }
  Release(last);
  ZVMAF_LOG_NOTICE(logger_, "%s RIST %s Thread (%lld:%lld) Stopped.\n", texts_.tag, texts_.side, processID,
                   threadID);
  ConditionalVariable::LockGuard lock(cond_);
  ZVMAF_ASSERT(cond_.IHoldLock());
  // Must be the last thing the thread does with this object: once it is seen, the destructor goes
  // on and the members go away.
  threadState_ = THREAD_STATE_STOPPED;
  lock.Broadcast();
}

// Tears a context down without letting librist block the caller for good. A helper thread calls
// Destroy, and this one waits for a bounded time. If it is done by then, the helper is joined;
// otherwise it is let go with its own reference, which keeps the context's memory valid for
// librist's threads.
void Endpoint::Release(SharedPointer<ContextActual>& context) {
  if (!context) return;
  SharedPointer<ContextActual> held;
  held.Swap(context);
  struct Released {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
  };
  // Shared between both threads, because a helper that was let go may still lock it after this
  // function has returned.
  const auto released = std::make_shared<Released>();
  std::thread releaser;
  try {
    releaser = std::thread([held, released]() mutable {
      held->Destroy();
      // Dropped before `done` is set, so in the normal case the reference held here is the last
      // one and the context is destroyed when this function ends.
      held.reset();
      std::lock_guard<std::mutex> lock(released->mutex);
      released->done = true;
      released->cond.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread can be had, so the teardown runs here, without a limit on its time.
    held->Destroy();
    return;
  }
  const int boundMS = held->Stalled() ? kStalledReleaseMS : kReleaseMS;
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(released->mutex);
    // The predicate covers a helper that finished before the wait began, as well as wakeups
    // without a cause.
    done = released->cond.wait_for(lock, std::chrono::milliseconds(boundMS), [&released] { return released->done; });
  }
  if (done) {
    releaser.join();
    return;
  }
  releaser.detach();
  // Waits for a callback under way and then keeps librist's threads away from user code, so the
  // user may let go of what the callbacks use even though the context lives on.
  held->LeaveBehind();
  const int port = LocalPort(held->Socket());
  std::string socket = port > 0 ? ", with its socket on port " + std::to_string(port) : std::string();
  ZVMAF_LOG_ERROR(logger_,
                  "%s: librist did not give its context back within %d ms: the context is left behind%s and "
                  "librist's threads, until the program ends; it reaches no callback any more.\n",
                  texts_.tag, boundMS, socket.c_str());
}

// Returns a counted copy, so the context stays alive while the caller uses it, even when the
// worker takes it out of current_ meanwhile.
SharedPointer<ContextActual> Endpoint::Current() {
  Mutex::LockGuard lock(mutex_);
  return current_;
}

Status Endpoint::GetPeers(PeerList& peers) {
  peers.clear();
  const SharedPointer<ContextActual> current = Current();
  // An endpoint that is open but has no running context, because creation is under way or failed,
  // answers so; a handle never opened gives STATUS_UNOPENED instead.
  if (!current) return STATUS_IO_ERROR;
  current->GetPeers(peers);
  return STATUS_SUCCESS;
}

Status Endpoint::WriteOOB(const void* data, size_t size, const PeerList& peers) {
  const SharedPointer<ContextActual> current = Current();
  if (!current) return STATUS_IO_ERROR;
  return current->WriteOOB(data, size, peers);
}

}  // namespace internals

// ---------------------------------------------------------------------------------------
// EndpointHandle

EndpointHandle::EndpointHandle(const SharedPointer<Clock>& clock) : clock_(clock) { mutex_.ConstructorInit(); }

EndpointHandle::~EndpointHandle() { pimpl_.reset(); }

// The caller holds mutex_, and keeps it while the endpoint's destructor waits for the worker, so
// other calls on the handle wait too and then find it closed. Closing twice does no harm.
void EndpointHandle::CloseActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
}

void EndpointHandle::Close() {
  Mutex::LockGuard lock(mutex_);
  CloseActual();
  ZVMAF_ASSERT(!pimpl_);
}

int32_t EndpointHandle::GetState() {
  Mutex::LockGuard lock(mutex_);
  // UNSET before the handle is opened and after it is closed; otherwise the endpoint's own state,
  // which can be a failed one while a retry is due.
  return pimpl_ ? pimpl_->GetState() : CONTEXT_STATE_UNSET;
}

Status EndpointHandle::GetPeers(PeerList& peers) {
  Mutex::LockGuard lock(mutex_);
  // Cleared even when the handle is not open, so a caller that ignores the status does not read an
  // old list.
  peers.clear();
  return pimpl_ ? pimpl_->GetPeers(peers) : STATUS_UNOPENED;
}

Status EndpointHandle::WriteOOB(const void* data, size_t size, const PeerList& peers) {
  Mutex::LockGuard lock(mutex_);
  if (!pimpl_) return STATUS_UNOPENED;
  // Checked after the open test, so an unopened handle answers STATUS_UNOPENED even for an empty
  // list.
  if (peers.empty()) return STATUS_INVALID_PARAMETERS;
  return pimpl_->WriteOOB(data, size, peers);
}

Status EndpointHandle::WriteOOB(const void* data, size_t size, const SharedPointer<Peer>& peer) {
  // Refused before mutex_ is taken, and whether or not the handle is open. A null pointer in the
  // list of the other form is not refused; it matches no listed peer.
  if (!peer) return STATUS_INVALID_PARAMETERS;
  return WriteOOB(data, size, PeerList{peer});
}

}  // namespace librist
}  // namespace zvmaf
