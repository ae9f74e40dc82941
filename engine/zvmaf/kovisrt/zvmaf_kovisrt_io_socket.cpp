// SRT socket set-up: a parameter record into a configured socket, bound and listening or
// connecting; the state, send and receive helpers around it; SRT and socket errors mapped to
// engine status codes.
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>

#include "srtcore/srt.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_resolver.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/io/zvmaf_uvutils.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"

namespace zvmaf {
namespace kovisrt {
namespace io {
namespace {

constexpr const char* kSocketTag = "ZVMAF:KOVISRTIO";
// The largest SRT message a send hands the library: seven TS packets.
constexpr size_t kMaxMessageBytes = 1316;

// Serialises the first start of the library. libraryStarted lets later calls return without taking
// it.
std::mutex libraryMutex;
std::atomic<bool> libraryStarted{false};
std::atomic<uint64_t> sequenceCounter{0};

int LastErrorCode() { return srt_last_error_code(nullptr); }

// Closes a socket that failed its set-up and marks the slot empty.
void Discard(int32_t& socket) {
  srt_close_socket(socket);
  socket = SRT_INVALID_SOCK;
}

// Sets one option; on failure the socket is closed and the option's error reported.
Status SetOption(int32_t& socket, int option, const void* value, int length,
                 const char* description, const char* name, const SharedPointer<Logger>& logger) {
  // A failure closes the socket and sets the caller's variable to SRT_INVALID_SOCK, so no further
  // option may be set on it. The error is reported before the close because OptErr reads the
  // library's last error, which another library call could replace.
  if (srt_set_option(socket, option, value, length) == 0) return STATUS_SUCCESS;
  const Status status = OptErr(description, name, logger);
  Discard(socket);
  return status;
}

Status SetBool(int32_t& socket, int option, bool value, const char* description,
               const char* name, const SharedPointer<Logger>& logger) {
  const uint8_t byte = value ? 1 : 0;
  return SetOption(socket, option, &byte, 1, description, name, logger);
}

Status SetInt(int32_t& socket, int option, int32_t value, const char* description,
              const char* name, const SharedPointer<Logger>& logger) {
  return SetOption(socket, option, &value, sizeof(value), description, name, logger);
}

Status SetInt64(int32_t& socket, int option, int64_t value, const char* description,
                const char* name, const SharedPointer<Logger>& logger) {
  return SetOption(socket, option, &value, sizeof(value), description, name, logger);
}

// A range check that failed: reported, the socket closed.
Status Rejected(int32_t& socket) {
  Discard(socket);
  return STATUS_INVALID_PARAMETERS;
}

// This compares text, not parsed addresses. ActivateSocket uses it to decide whether the
// configured local address is specific enough to win over a named interface.
bool IsWildcardOrEmpty(const std::string& address) {
  return address.empty() || address == "0.0.0.0" || address == "::";
}

}  // namespace

// ActivateSocket calls this at the start of an attempt, so that names found for an earlier one are
// not taken for the current one's.
void SRTHelpers::SocketNameInfo::Reset() {
  hostStatus = -1;
  host.clear();
  serviceStatus = -1;
  service.clear();
  port = -1;
}

// ---- errors ----------------------------------------------------------------------------------

Status SRTErrorToStatus(int32_t code) {
  switch (code) {
    case 0: return STATUS_SUCCESS;
    case 1001: return STATUS_NOT_FOUND;
    case 1002:
    case 2001: return STATUS_DISCONNECTED;
    case 3000:
    case 3001:
    case 3002: return STATUS_INSUFFICIENT_MEMORY;
    case 4000:
    case 4001:
    case 4003: return STATUS_IO_ERROR;
    case 4002:
    case 4004: return STATUS_OPERATION_NOT_PERMITTED;
    case 5000: return STATUS_UNIMPLEMENTED;
    case 5001:
    case 5002:
    case 5005:
    case 5006:
    case 5007:
    case 5008: return STATUS_INVALID_STATE;
    case 5003:
    case 5004: return STATUS_INVALID_PARAMETERS;
    case 5009:
    case 5010: return STATUS_UNSUPPORTED_MODE;
    case 5011: return STATUS_DUPLICATE_RESOURCE;
    case 6001:
    case 6002: return STATUS_AGAIN;
    case 6003: return STATUS_TIMEDOUT;
    // Codes outside the table become the general error, which leaves 0 as the one code that yields
    // success.
    default: return STATUS_ERROR;
  }
}

Status SocketErrorToStatus(int32_t code) {
  // Unlike SRTErrorToStatus, this has no case for 0, so 0 falls to the default and gives
  // STATUS_ERROR: call it for a failure that has already been established. The labels of both
  // systems share one switch, so their values must differ; an added case that repeats a value does
  // not compile.
  switch (code) {
    // The Windows socket numbers.
    case 10047:
    case 10044: return STATUS_UNIMPLEMENTED;
    case 10022: return STATUS_INVALID_PARAMETERS;
    case 11002: return STATUS_AGAIN;
    case 10109:
    case 11001:
    case 11004: return STATUS_NOT_FOUND;
    case 11003: return STATUS_OPERATION_FAILED;
    case 8: return STATUS_INSUFFICIENT_MEMORY;
    // The same kinds as this system reports them: errno and getaddrinfo's EAI_* codes.
    case EAFNOSUPPORT:
    case ESOCKTNOSUPPORT:
    case EAI_FAMILY:
    case EAI_SOCKTYPE: return STATUS_UNIMPLEMENTED;
    case EINVAL: return STATUS_INVALID_PARAMETERS;
    case EAI_AGAIN: return STATUS_AGAIN;
    case EAI_SERVICE:
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Not every system's netdb.h defines this code, hence the guard around the case.
    case EAI_NODATA:
#endif
      return STATUS_NOT_FOUND;
    case EAI_FAIL: return STATUS_OPERATION_FAILED;
    case ENOMEM:
    case EAI_MEMORY: return STATUS_INSUFFICIENT_MEMORY;
    default: return STATUS_ERROR;
  }
}

// Both the message and the returned status come from the library's last error, so this has to be
// called directly after the option call that failed, with no other library call between.
Status OptErr(const char* description, const char* name, const SharedPointer<Logger>& logger) {
  ZVMAF_LOG_ERROR(logger, "%s: Couldn't set %s parameter (%s) on KoviSRT socket. [SRT error: %s]\n",
                  kSocketTag, description, name, srt_last_error_message());
  return SRTErrorToStatus(LastErrorCode());
}

void StartLibraryOnce() {
  AssertStaticConstructorsFinishedOrDie();
  // The fast path. The acquire load pairs with the release store below, so a thread that reads
  // true also sees the effects of the finished start.
  if (libraryStarted.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(libraryMutex);
  // A thread that waited for the mutex while another started the library finds the flag set here
  // and does not start it a second time. The mutex already orders this read, so relaxed is enough.
  if (libraryStarted.load(std::memory_order_relaxed)) return;
  srt_library_start();
  // Registered under the same lock and check as the start, so the stop is queued once per process.
  std::atexit([] { srt_library_stop(); });
  // Set last: set earlier, it would let another thread past the fast path while the library is
  // still starting.
  libraryStarted.store(true, std::memory_order_release);
}

// A notice that carries its reason's number and words to the logger as the line's error, so
// that a host can tell the user why the connection failed.
void NoticeWithReason(const SharedPointer<Logger>& logger, const std::string& line, int32_t code,
                      const std::string& reason) {
  // The line can hold remote text, so it is printed as an argument and not as the format.
  ZVMAF_PLAIN_PRINTF("%s", line.c_str());
  Logger::Log(logger, Logger::LEVEL_NOTICE, line, code, reason.c_str());
}

void ReportRejection(const SharedPointer<Logger>& logger, const char* tag, int32_t socket,
                     const std::string& remote) {
  const int reason = srt_get_reject_reason(socket);
  // No reject reason is recorded for the socket, so nothing is written.
  if (reason == 0) return;
  bool rendezvous = false;
  int length = sizeof(rendezvous);
  srt_get_option(socket, srt::SRTO_RENDEZVOUS, &rendezvous, &length);
  // The other end is named from this side's role. A socket with a remote address called out, so
  // its counterpart is a listener; one without was listening, so its counterpart is a caller.
  // Rendezvous has neither role and is tested first.
  const char* peer = rendezvous ? "peer" : remote.empty() ? "caller" : "listener";
  const std::string at = remote.empty() ? std::string() : " " + remote;
  // The code as it travels in the handshake: 1000 and up.
  const int code = reason < 1000 ? 1000 + reason : reason;
  if (reason == SRT_REJ_TIMEOUT) {
    int timeoutMS = 0;
    // The variable still holds the size for the bool query above, and the int needs its own size
    // before the next query.
    length = sizeof(timeoutMS);
    srt_get_option(socket, srt::SRTO_CONNTIMEO, &timeoutMS, &length);
    // A rendezvous attempt waits ten connection time-outs.
    if (rendezvous) timeoutMS *= 10;
    // With a connection time-out of 8000 ms the line says 8000 ms for a caller and 80000 ms for a
    // rendezvous.
    const std::string words =
        std::string("no answer from the ") + peer + at + " within " + std::to_string(timeoutMS) + " ms";
    NoticeWithReason(logger, std::string(tag) + ": SRT connection failed: " + words + ".\n", code, words);
    return;
  }
  // The number shown is the handshake code, while the words are looked up with the library's own
  // reason: a reason of 7 is shown as 1007, and one of 1403 stays 1403.
  const std::string words = std::to_string(code) + " " + srt_reject_reason_text(reason);
  NoticeWithReason(logger,
                   std::string(tag) + ": SRT connection rejected by the " + peer + at + ": " + words + ".\n",
                   code, words);
}

uint64_t NextSequenceNumber() {
  AssertStaticConstructorsFinishedOrDie();
  // fetch_add returns the value before the addition, so the first number is 0, and threads calling
  // at the same time get different ones.
  return sequenceCounter.fetch_add(1);
}

// ---- state, send and receive ---------------------------------------------------------------

int32_t GetSocketState(int32_t socket) {
  if (socket == SRT_INVALID_SOCK) return SRTS_NONEXIST;
  // The library closes a broken connection by itself and frees it a second later, often
  // before the worker hears of the break: such a socket has a state (closed, or none at all),
  // which the option, readable on live sockets only, would give as an error.
  return srt_socket_status(socket);
}

// The answer holds for the moment of the call. The connection can break right after it, so Send
// and TryReceive still check the result of the library call that follows.
bool IsConnected(int32_t socket) {
  return socket != SRT_INVALID_SOCK && GetSocketState(socket) == SRTS_CONNECTED;
}

const char* SocketStateName(int32_t state) {
  switch (state) {
    case SRTS_INIT: return "INIT";
    case SRTS_OPENED: return "OPENED";
    case SRTS_LISTENING: return "LISTENING";
    case SRTS_CONNECTING: return "CONNECTING";
    case SRTS_CONNECTED: return "CONNECTED";
    case SRTS_BROKEN: return "BROKEN";
    case SRTS_CLOSING: return "CLOSING";
    case SRTS_CLOSED: return "CLOSED";
    case SRTS_NONEXIST: return "NONEXIST";
    default: return "UNKNOWN";
  }
}

// Cuts the data into messages of at most 1316 bytes: 3000 bytes go as 1316, 1316 and 368. A size
// of 0 on a connected socket succeeds without a library call.
Status Send(int32_t socket, const void* data, size_t size, int64_t* sent) {
  if (sent != nullptr) *sent = 0;
  if (!IsConnected(socket)) return STATUS_UNOPENED;
  const char* bytes = static_cast<const char*>(data);
  size_t position = 0;
  while (position < size) {
    const size_t chunk = std::min(size - position, kMaxMessageBytes);
    // The socket is non-blocking, so a message the library has no room for is refused at once
    // instead of waiting. The -1 sets no time limit on the message and the 1 asks for delivery in
    // order.
    const int accepted = srt_sendmsg(socket, bytes + position, static_cast<int>(chunk), -1, 1, 0);
    if (accepted <= 0) break;
    position += static_cast<size_t>(accepted);
  }
  // Set for a partial send too: if the second message of 3000 bytes is refused, this is 1316
  // beside an error status, and the caller must go on from there so as not to send the first part
  // twice.
  if (sent != nullptr) *sent = static_cast<int64_t>(position);
  if (position == size) return STATUS_SUCCESS;
  // A send that stopped short never reports success, also when the library said nothing.
  const Status status = SRTErrorToStatus(LastErrorCode());
  return status != STATUS_SUCCESS ? status : STATUS_ERROR;
}

// Makes one attempt to read one message and does not wait. A count of 0 is a success with nothing
// received, so callers must look at `received` as well as the status.
Status TryReceive(int32_t socket, void* buffer, size_t size, int64_t& received) {
  received = 0;
  if (!IsConnected(socket)) return STATUS_UNOPENED;
  const int count = srt_recvmsg(socket, static_cast<char*>(buffer), static_cast<int>(size));
  if (count >= 0) {
    received = count;
    return STATUS_SUCCESS;
  }
  // Kept in a variable so that the status returned below does not depend on the library's last
  // error staying the same through the print.
  const int code = LastErrorCode();
  // Having nothing to read yet is ordinary on a non-blocking socket, so it is not printed; the
  // returned status still tells the caller.
  if (code != SRT_EASYNCRCV) {
    ZVMAF_ERROR_PRINTF("Error receiving data on SRT socket [%s]\n", srt_last_error_message());
  }
  return SRTErrorToStatus(code);
}

// ---- the socket ----------------------------------------------------------------------------

uint64_t NextAddressIndex(AddressRotation& rotation, size_t addressCount) {
  // Moves to the next resolved address, or stays on the current one when KeepAddress is set. The
  // flag is cleared below, so it holds for a single attempt. With three addresses, index 2
  // advances to 3 and wraps to 0; a kept index that a shorter list no longer has also becomes 0.
  // For an empty list the result is 0 as well, so the caller must check for emptiness before using
  // it.
  uint64_t index = rotation.KeepAddress ? rotation.AddressIndex : rotation.AddressIndex + 1;
  if (index >= addressCount) index = 0;
  rotation.AddressIndex = index;
  rotation.KeepAddress = false;
  return index;
}

// Builds the socket in a local variable and hands it over at the end, so `socket` stays
// SRT_INVALID_SOCK on every failure. Unset parameters are replaced by defaults in `params` itself,
// which the caller therefore sees changed. The options are set before the socket is bound, since
// SRT does not accept several of them afterwards.
Status MakeSocket(int32_t& socket, BaseOpenParams& params) {
  ZVMAF_ASSERT(socket == SRT_INVALID_SOCK);
  params.ConstructorInit();
  StartLibraryOnce();
  const SharedPointer<Logger>& log = params.LogTarget;
  int32_t made = srt_socket();
  if (made == SRT_INVALID_SOCK) {
    ZVMAF_LOG_ERROR(log, "%s: Couldn't create SRT socket [%s]\n", kSocketTag, srt_last_error_message());
    return SRTErrorToStatus(LastErrorCode());
  }
  Status status = STATUS_SUCCESS;
  // Each step closes the socket and sets `made` to -1 when it fails.
  const auto step = [&status](Status result) {
    // Keeps the first failure: a later result cannot overwrite it.
    if (status == STATUS_SUCCESS) status = result;
    return status == STATUS_SUCCESS;
  };

  // With both synchronous modes off, connecting, sending and receiving return at once; Send,
  // TryReceive and the scheduled connect in ActivateSocket rely on this.
  if (!step(SetBool(made, srt::SRTO_SNDSYN, false, "[internal]", "SRTO_SNDSYN", log))) return status;
  if (!step(SetBool(made, srt::SRTO_RCVSYN, false, "[internal]", "SRTO_RCVSYN", log))) return status;
  if (!step(SetBool(made, srt::SRTO_RENDEZVOUS, params.ConnectionMode == RENDEZVOUS,
                    "rendezvous connection mode", "SRTO_RENDEZVOUS", log))) {
    return status;
  }
  // Linger off: a closed socket goes at once, whatever it still holds.
  const uint8_t linger[4] = {0, 0, 0, 0};
  if (!step(SetOption(made, srt::SRTO_LINGER, linger, sizeof(linger), "[internal]", "SRTO_LINGER",
                      log))) {
    return status;
  }
  if (!step(SetBool(made, srt::SRTO_TSBPDMODE, params.TSBPDMode, "[internal]", "SRTO_TSBPDMODE",
                    log))) {
    return status;
  }
  if (!step(SetBool(made, srt::SRTO_SENDER, params.Sender, "sender", "SRTO_SENDER", log))) {
    return status;
  }
  if (!params.StreamID.empty()) {
    if (params.StreamID.size() > 512) {
      ZVMAF_LOG_ERROR(log, "%s: KoviSRT socket streamID must be between 0 and 512 bytes inclusive.\n",
                      kSocketTag);
      return Rejected(made);
    }
    // This helper returns a bool rather than a Status, so the report and the close that SetOption
    // does for the other options are written out here.
    if (!srt::SetSocketStreamId(made, params.StreamID)) {
      status = OptErr("streamID", "SRTO_STREAMID", log);
      Discard(made);
      return status;
    }
  }
  // A negative latency stands for unset. Zero is a value of its own and is passed on, as it is for
  // the connect time-out below.
  if (params.Latency < 0) params.Latency = 125;
  if (!step(SetInt(made, srt::SRTO_LATENCY, params.Latency, "latency", "SRTO_LATENCY", log))) {
    return status;
  }
  // An empty passphrase skips both the length check and the option. A given one must pass the
  // check: 9 bytes are rejected, 10 and 79 accepted, 80 rejected.
  if (!params.Passphrase.empty()) {
    if (params.Passphrase.size() < 10 || params.Passphrase.size() > 79) {
      ZVMAF_LOG_ERROR_STATUS(log, STATUS_INVALID_PARAMETERS,
                             "%s: KoviSRT socket passphrase must be between 10 and 79 bytes inclusive.\n", kSocketTag);
      return Rejected(made);
    }
    if (!step(SetOption(made, srt::SRTO_PASSPHRASE, params.Passphrase.data(),
                        static_cast<int>(params.Passphrase.size()), "passphrase",
                        "SRTO_PASSPHRASE", log))) {
      return status;
    }
  }
  if (!step(SetInt(made, srt::SRTO_PBKEYLEN, params.KeyLength, "key length", "SRTO_PBKEYLEN",
                   log))) {
    return status;
  }
  if (params.ConnectTimeout < 0) params.ConnectTimeout = 8000;
  if (!step(SetInt(made, srt::SRTO_CONNTIMEO, params.ConnectTimeout, "Connect timeout",
                   "SRTO_CONNTIMEO", log))) {
    return status;
  }
  // The MSS has to be settled before the buffer sizes, whose defaults are computed from it. Zero
  // or less takes the default, while a positive value under the minimum is an error and is not
  // raised.
  if (params.MSS <= 0) params.MSS = 1500;
  if (params.MSS < SRT_MSS_MIN) {
    ZVMAF_LOG_ERROR(log, "%s: KoviSRT socket MSS must be at least %d bytes.\n", kSocketTag, SRT_MSS_MIN);
    return Rejected(made);
  }
  if (!step(SetInt(made, srt::SRTO_MSS, params.MSS, "MSS", "SRTO_MSS", log))) return status;
  // With the default MSS of 1500 this gives 1472 * 8192 = 12058624 bytes, the same as for the
  // receive buffer below.
  if (params.SRTSendBufferSize <= 0) params.SRTSendBufferSize = (params.MSS - 28) * 8192;
  if (!step(SetInt(made, srt::SRTO_SNDBUF, params.SRTSendBufferSize, "SRT send buffer size",
                   "SRTO_SNDBUF", log))) {
    return status;
  }
  if (params.SRTRecvBufferSize <= 0) params.SRTRecvBufferSize = (params.MSS - 28) * 8192;
  if (!step(SetInt(made, srt::SRTO_RCVBUF, params.SRTRecvBufferSize, "SRT receive buffer size",
                   "SRTO_RCVBUF", log))) {
    return status;
  }
  if (params.UDPSendBufferSize <= 0) params.UDPSendBufferSize = 1048576;
  if (!step(SetInt(made, srt::SRTO_UDP_SNDBUF, params.UDPSendBufferSize, "UDP send buffer size",
                   "SRTO_UDP_SNDBUF", log))) {
    return status;
  }
  // Uses the whole MSS, unlike the SRT buffers: 1500 * 8192 = 12288000 bytes by default.
  if (params.UDPRecvBufferSize <= 0) params.UDPRecvBufferSize = params.MSS * 8192;
  if (!step(SetInt(made, srt::SRTO_UDP_RCVBUF, params.UDPRecvBufferSize,
                   "UDP receive buffer size", "SRTO_UDP_RCVBUF", log))) {
    return status;
  }
  // A value of 31 or less is not an error: the option is skipped and the library's own default
  // stays.
  if (params.FC > 31 &&
      !step(SetInt(made, srt::SRTO_FC, params.FC, "FC", "SRTO_FC", log))) {
    return status;
  }
  // Negative stands for unset and depends on the direction: a receiver drops late packets, a
  // sender does not. Any other non-zero value turns dropping on.
  if (params.TooLatePktDrop < 0) params.TooLatePktDrop = params.Sender ? 0 : 1;
  if (!step(SetBool(made, srt::SRTO_TLPKTDROP, params.TooLatePktDrop != 0,
                    "too-late packet drop", "SRTO_TLPKTDROP", log))) {
    return status;
  }
  if (!step(SetBool(made, srt::SRTO_NAKREPORT, params.NakReport, "Periodic NAK report",
                    "SRTO_NAKREPORT", log))) {
    return status;
  }
  // An IPv6 socket serves IPv4 peers too.
  if (!step(SetInt(made, srt::SRTO_IPV6ONLY, 0, "IPV6ONLY", "SRTO_IPV6ONLY", log))) {
    return status;
  }
  // The bandwidth settings concern sending. For a receiver they are neither checked nor given
  // defaults, so an overhead out of range does not stop it.
  if (params.Sender) {
    if (params.InputRate < 0) params.InputRate = 0;
    if (!step(SetInt64(made, srt::SRTO_INPUTBW, params.InputRate, "SRT input rate",
                       "SRTO_INPUTBW", log))) {
      return status;
    }
    // Zero and below become 25 before the range check, so what the check rejects is 1 to 4 and
    // anything over 100.
    if (params.OverHeadBW <= 0) params.OverHeadBW = 25;
    if (params.OverHeadBW < 5 || params.OverHeadBW > 100) {
      ZVMAF_LOG_ERROR(log, "%s: KoviSRT overhead bandwidth must be between 5%% and 100%% inclusive.\n",
                      kSocketTag);
      return Rejected(made);
    }
    if (!step(SetInt(made, srt::SRTO_OHEADBW, params.OverHeadBW, "SRT overhead bandwidth",
                     "SRTO_OHEADBW", log))) {
      return status;
    }
    // Values below -1 are raised to -1; -1 itself, 0 and positive limits go to the library
    // unchanged.
    if (params.MaxBW < -1) params.MaxBW = -1;
    if (!step(SetInt64(made, srt::SRTO_MAXBW, params.MaxBW, "SRT maximum sender bandwidth",
                       "SRTO_MAXBW", log))) {
      return status;
    }
  }
  // Zero is a valid type of service and is kept, so only negative values take the default. The
  // time-to-live below differs: 0 is of no use there and becomes 64.
  if (params.IPTOS < 0) params.IPTOS = 0xB8;
  if (params.IPTOS > 255) {
    ZVMAF_LOG_ERROR(log, "%s: IP type of service must be between 0 and 255 (0xFF) inclusive.\n", kSocketTag);
    return Rejected(made);
  }
  if (!step(SetInt(made, srt::SRTO_IPTOS, params.IPTOS, "IP type of service", "SRTO_IPTOS",
                   log))) {
    return status;
  }
  if (params.IPTTL <= 0) params.IPTTL = 64;
  if (params.IPTTL > 255) {
    ZVMAF_LOG_ERROR(log, "%s: IP time-to-live must be between 1 and 255 inclusive.\n", kSocketTag);
    return Rejected(made);
  }
  if (!step(SetInt(made, srt::SRTO_IPTTL, params.IPTTL, "IP time-to-live", "SRTO_IPTTL", log))) {
    return status;
  }
  // The socket now belongs to the caller, which has to close it.
  socket = made;
  return STATUS_SUCCESS;
}

// Runs one attempt: resolve the remote end when calling, choose and resolve the local end, bind
// the first local address that works, then connect or listen. `socket` must be SRT_INVALID_SOCK on
// entry, as MakeSocket asserts. Success means that the connection is scheduled or the listener is
// open, not that a peer is connected.
Status ActivateSocket(int32_t& socket, AddressRotation& rotation, BaseOpenParams& params,
                      SRTHelpers::OpenParamsI* info, int listenBacklog) {
  ZVMAF_ASSERT(params.IsValid());
  const SharedPointer<Logger>& log = params.LogTarget;
  // Cleared first, so that an attempt that fails early does not leave the address of the previous
  // one behind.
  rotation.Remote.clear();
  if (info != nullptr) {
    info->nameInfo.Reset();
    info->connectionMode = params.ConnectionMode;
  }
  const bool calls = params.ConnectionMode == CALLER || params.ConnectionMode == RENDEZVOUS;
  // Without a local port, a rendezvous binds the remote's port number: with remote port 9000 and
  // local port 0 it binds 9000. Other modes keep the configured value, 0 included.
  const int32_t localPort = params.ConnectionMode == RENDEZVOUS && params.LocalPort == 0
                                ? params.RemotePort
                                : params.LocalPort;
  ZVMAF_LOG_INFO(log,
                 "%s:(%lld:%lld) Activating SRT Socket:\n    Mode: %s\n    Local:  Host=%s Port=%d "
                 "Interface=%s\n    Remote: Host=%s Port=%d\n",
                 kSocketTag, static_cast<long long>(Thread::GetProcessID()),
                 static_cast<long long>(Thread::GetThreadID()),
                 ConnectionModeToCString(params.ConnectionMode), params.LocalAddress.c_str(), localPort,
                 params.Interface.c_str(), params.RemoteHost.c_str(), params.RemotePort);
  const char* preferenceName = Resolver::IPStackPreferenceToString(params.IPStack);

  sockaddr_storage remote{};
  int32_t remoteLength = 0;
  int remoteFamily = AF_UNSPEC;
  // The remote end is resolved before the local one because its address family decides which local
  // addresses can be bound. A listener skips this, and its local addresses are not filtered by
  // family.
  if (calls) {
    Resolver::Validator validator;
    validator.preference = params.IPStack;
    validator.requireIPStack = true;
    validator.allowZeroPort = false;
    Resolver::Output resolved;
    const Status status = static_cast<Status>(
        Resolver::ResolveOne(validator, resolved, params.RemoteHost, params.RemotePort));
    if (status != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(log, "%s: Error '%s' Resolving Remote Host='%s' Port='%d'.\n", kSocketTag,
                      StatusToCString(status), params.RemoteHost.c_str(), params.RemotePort);
      return status;
    }
    ZVMAF_LOG_INFO(log, "%s: Resolved Remote Host='%s' Port='%d' IPStackPreference='%s'.\n  %s\n", kSocketTag,
                   params.RemoteHost.c_str(), params.RemotePort, preferenceName,
                   Resolver::OutputToString(resolved).c_str());
    // The rotation moves on before the address is tried, so an address that fails here or later is
    // followed by the next one on the next attempt unless KeepAddress is set.
    const uint64_t index = NextAddressIndex(rotation, resolved.results.size());
    bool converted = false;
    if (!resolved.results.empty()) {
      const Resolver::EndPoint& chosen = *std::next(resolved.results.begin(), static_cast<long>(index));
      converted = chosen.ToSockAddr(&remote, &remoteLength);
    }
    if (!converted) {
      // While attempts rotate through several addresses that cannot be converted, just the one
      // that picks index 0 writes the line; every such attempt still returns the error.
      if (resolved.results.empty() || index == 0) {
        ZVMAF_LOG_ERROR(log, "%s: Error '%s' Resolving Remote '%s:%d'.\n", kSocketTag,
                        StatusToCString(STATUS_ERROR), params.RemoteHost.c_str(), params.RemotePort);
      }
      return STATUS_ERROR;
    }
    remoteFamily = remote.ss_family;
  }

  // The local end: the given address, else the interface's, else the wildcards.
  std::string localAddress = params.LocalAddress;
  // An interface name that starts with AUTO, in any case, counts as no choice, like an empty one.
  const bool useInterface =
      !params.Interface.empty() && !String::CaseStartsWith(params.Interface, "AUTO");
  // A specific local address wins over the interface. The wildcards and an empty address do not,
  // and the branch below replaces them.
  if (useInterface && !IsWildcardOrEmpty(localAddress)) {
    ZVMAF_LOG_WARN(log, "%s: Interface \"%s\" is not used since localAddress %s is specified.\n", kSocketTag,
                   params.Interface.c_str(), localAddress.c_str());
  } else if (useInterface) {
    const std::string v4 = UVUtils::GetIPAddress(params.Interface, Resolver::IPSTACK_IPV4);
    const std::string v6 = UVUtils::GetIPAddress(params.Interface, Resolver::IPSTACK_IPV6);
    std::string chosen;
    // The two ONLY preferences take their own family or nothing, while the others fall back to the
    // other family when the interface lacks the wanted one.
    switch (params.IPStack) {
      case Resolver::IPSTACK_PREFERENCE_IPV6_ONLY: chosen = v6; break;
      case Resolver::IPSTACK_PREFERENCE_IPV6_PREFERRED: chosen = v6.empty() ? v4 : v6; break;
      case Resolver::IPSTACK_PREFERENCE_IPV4_ONLY: chosen = v4; break;
      default: chosen = v4.empty() ? v6 : v4; break;
    }
    if (!chosen.empty()) {
      ZVMAF_LOG_INFO(log, "%s: Use interface \"%s\" IP address %s, IPStackPreference %s.\n", kSocketTag,
                     params.Interface.c_str(), chosen.c_str(), preferenceName);
      localAddress = chosen;
    } else {
      // This is not a failure: the local address stays empty or a wildcard, and the attempt goes
      // on with it.
      ZVMAF_LOG_INFO(log, "%s: Could not resolve interface \"%s\", IPStackPreference %s.\n", kSocketTag,
                     params.Interface.c_str(), preferenceName);
    }
  }
  Resolver::Validator localValidator;
  localValidator.preference = params.IPStack;
  localValidator.requireIPStack = true;
  // A caller may leave its port to the system. A listener must have a port its callers know, and a
  // rendezvous has already taken the remote's number if it had none.
  localValidator.allowZeroPort = params.ConnectionMode == CALLER;
  Resolver::Output local;
  const Status localStatus =
      static_cast<Status>(Resolver::ResolveOne(localValidator, local, localAddress, localPort));
  if (localStatus != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(log, "%s: Error '%s' Resolving Local '%s:%d'.\n", kSocketTag,
                    StatusToCString(localStatus), localAddress.c_str(), localPort);
    return localStatus;
  }
  ZVMAF_LOG_INFO(log, "%s: Resolved Local Host='%s' Port='%d' IPStackPreference='%s'.\n  %s\n", kSocketTag,
                 localAddress.c_str(), localPort, preferenceName, Resolver::OutputToString(local).c_str());

  std::string boundText;
  // Tries the local addresses in the resolver's order and stops at the first that binds. Each try
  // gets a fresh socket with its options set anew.
  for (const Resolver::EndPoint& endPoint : local.results) {
    sockaddr_storage address{};
    int32_t length = 0;
    if (!endPoint.ToSockAddr(&address, &length)) continue;
    // A socket bound to one address family cannot connect to an address of the other.
    if (calls && address.ss_family != remoteFamily) continue;
    if (MakeSocket(socket, params) != STATUS_SUCCESS) continue;
    ZVMAF_ASSERT(GetSocketState(socket) == SRTS_INIT);
    if (srt_bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      boundText = endPoint.ToHostPortString();
      break;
    }
    ZVMAF_LOG_ERROR(log, "%s: Error Binding Local SRT socket %s\n", kSocketTag,
                    endPoint.ToHostPortString().c_str());
    // Empties the slot again, as MakeSocket requires for the next address and as the check after
    // the loop expects when none is left.
    Discard(socket);
  }
  // Reached with an empty slot when no address could be converted, matched the remote's family,
  // got a socket and was bound.
  if (socket == SRT_INVALID_SOCK) {
    ZVMAF_LOG_WARN(log, "%s: Couldn't bind SRT socket to Host='%s' Port='%d'\n", kSocketTag,
                   localAddress.c_str(), localPort);
    return STATUS_ERROR;
  }
  ZVMAF_LOG_INFO(log, "%s: Bound local SRT socket to %s\n", kSocketTag, boundText.c_str());

  if (calls) {
    // A return of 0 means that the attempt has begun; its outcome shows later in the socket's
    // state. On an immediate failure the bound socket stays in `socket`, unlike after the earlier
    // failures, and closing it falls to the caller. The same holds for a failed srt_listen below.
    if (srt_connect(socket, reinterpret_cast<const sockaddr*>(&remote), remoteLength) != 0) {
      ZVMAF_LOG_WARN(log, "%s: Error Scheduling Connection RemoteAddr:%s Port:%d [%s]\n", kSocketTag,
                     params.RemoteHost.c_str(), params.RemotePort, srt_last_error_message());
      return SRTErrorToStatus(LastErrorCode());
    }
    Resolver::EndPoint remoteEndPoint;
    remoteEndPoint.Set(reinterpret_cast<const sockaddr*>(&remote));
    // Holds the numeric address chosen from the rotation, not the configured host name, and is set
    // once the connect is scheduled. It stays empty for a listener.
    rotation.Remote = remoteEndPoint.ToHostPortString();
    ZVMAF_LOG_INFO(log, "%s: Scheduled connect to remote SRT endpoint %s\n", kSocketTag,
                   rotation.Remote.c_str());
    return STATUS_SUCCESS;
  }
  // Callers wait in the backlog only until the worker's next wake-up accepts them; room for a
  // few lets a caller in while strangers' handshakes come at the same moment.
  if (srt_listen(socket, listenBacklog) != 0) {
    ZVMAF_LOG_ERROR(log, "%s: Error starting SRT Listener LocalAddr='%s' Port='%d' [%s]\n", kSocketTag,
                    params.LocalAddress.c_str(), params.LocalPort, srt_last_error_message());
    return SRTErrorToStatus(LastErrorCode());
  }
  ZVMAF_LOG_INFO(log, "%s: Listening on SRT socket %s:%d\n", kSocketTag, params.LocalAddress.c_str(),
                 params.LocalPort);
  return STATUS_SUCCESS;
}

Status ActivateSocket(int32_t& socket, AddressRotation& rotation, const BaseOpenParams& params,
                      SRTHelpers::OpenParamsI* info, int listenBacklog) {
  // The attempt writes defaults into its parameters; the copy keeps the caller's record as it was
  // given. It must not be const, or the call below would pick this same overload and recurse
  // without end.
  BaseOpenParams copy(params);
  const Status status = ActivateSocket(socket, rotation, copy, info, listenBacklog);
  // Counts failures in a row: three failures and a success give 1, 2, 3 and 0. The overload that
  // takes non-const parameters leaves the count alone.
  rotation.FailureCount = status != STATUS_SUCCESS ? rotation.FailureCount + 1 : 0;
  return status;
}

}  // namespace io
}  // namespace kovisrt
}  // namespace zvmaf
