// The connection of a caller and of a listener: requests, responses, the cookie, accepting.
#include "srtcore/core.h"

#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/crypto_control.h"
#include "srtcore/group.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/peer_cache.h"
#include "srtcore/queue.h"
#include "srtcore/random.h"

namespace srt {

namespace {

// Brings a connection up from the calling or the listening end and fills the engine state that
// must be ready before data flows. A caller begins in startConnect, which registers with the
// receive queue, sends the first request and then either loops over stored responses or returns
// and leaves the rest to the two processAsync methods. Both ways judge a response in
// processConnectResponse, whose status decides the next step, and postConnect completes the
// connection. A listener answers an INDUCTION with a cookie without creating a socket, and hands a
// request that returns the cookie to the socket table; acceptAndRespond sets up an accepted socket
// and answers. The two handshake records, config_ and rejectReason_ carry state between the steps.
constexpr uint32_t kHighestIsn = 0x7FFFFFFE;
constexpr int32_t kStreamSocketType = 2;  // the version-4 handshake's socket type

// The secret the listener cookie is keyed with, drawn once per process.
struct CookieSecret {
  // All zero until drawCookieSecret has run, so makeCookie calls that first. Afterwards the bytes
  // are only read, which is why no lock guards them.
  unsigned char bytes[16] = {};
  std::once_flag drawn;
};

// A function-local static is constructed once even when threads race to it, so every socket of the
// process keys its cookies with the same bytes.
CookieSecret& TheCookieSecret() {
  static CookieSecret secret;
  return secret;
}

// RAND_bytes reports success with 1; any other result falls through to the second source.
void FillCookieSecret(CookieSecret& secret) {
  if (RAND_bytes(secret.bytes, sizeof(secret.bytes)) == 1) return;
  // Without the system's generator the secret still must not be a constant.
  SRT_LOG(logs::cn.error) << "cookie secret: RAND_bytes failed, drawing from the system device";
  std::random_device device;
  // One draw per byte, of which the cast keeps the low eight bits.
  for (unsigned char& b : secret.bytes) b = static_cast<unsigned char>(device());
}

// Added to the minute count by every makeCookie call in the process, so raising it changes the
// cookies of all sockets. A cookie made just before a single raise still passes a listener's check
// within that minute: count 7 becomes 8, and the second comparison, with correction -1, gets back
// to 7.
std::atomic<int> gCookieDistractor{0};

// The numeric host and port of an address, as the system writes them.
bool NumericHostPort(const SocketAddress& address, std::string& host, std::string& port) {
  // The numeric flags keep getnameinfo from asking a name server, so this cannot stall the thread
  // on a lookup. On failure both output strings stay as they were.
  char hostText[NI_MAXHOST] = {};
  char portText[NI_MAXSERV] = {};
  if (::getnameinfo(address.get(), address.size(), hostText, sizeof(hostText), portText, sizeof(portText),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  host = hostText;
  port = portText;
  return true;
}

// The room of a handshake the engine builds: never more than a receive unit of the peer
// holds.
size_t HandshakeRoom(int maxPayloadSize) {
  // The lower bound keeps room for the fixed record even when the payload size is smaller than
  // that; the upper bound caps a large one.
  return static_cast<size_t>(std::clamp(maxPayloadSize, static_cast<int>(HandshakeRecord::SIZE),
                                        SRT_MAX_PAYLOAD_PER_MTU));
}

// A packet over a buffer of the engine's own, for building a handshake in.
struct HandshakePacket {
  // The packet works on this vector's storage, so the vector must not be resized after
  // construction. It is declared first so that it exists when the packet is set up and outlives
  // it.
  std::vector<char> buffer;
  Packet packet;

  explicit HandshakePacket(size_t size) : buffer(std::max<size_t>(size, HandshakeRecord::SIZE), 0) {
    packet.PackControl(UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size());
    packet.SetDestinationId(0);
  }
  // A packet's length is cut to the fixed record for sending a plain request. It has to be put
  // back to the whole buffer before createSrtHandshake builds the next one, which may need room
  // for extensions.
  void resetLength() { packet.SetLength(static_cast<int64_t>(buffer.size())); }
};

// The record written back into a received handshake, which keeps its length.
void StoreIntoPacket(const HandshakeRecord& record, Packet& packet) {
  // A capacity of 0 sets no limit, and then the length alone bounds the write. The length is not
  // changed, so whatever follows the record in the packet is sent back as it came.
  size_t size = packet.GetLength();
  if (packet.GetCapacity() > 0) size = std::min(size, packet.GetCapacity());
  record.store(packet.GetPayload(), size);
}

// The IP part of `self` replaced by the address the peer reports having seen.
void CorrectOwnAddress(SocketAddress& self, const uint32_t seen[4], const SocketAddress& peer) {
  // Only the IP is taken over and the port of `self` is kept. An address of the other family is
  // ignored, and so is an IPv4 address of zero, which tells nothing.
  SocketAddress reported;
  wordsToAddress(reported, seen, peer);
  if (reported.family() != self.family()) return;
  if (self.family() == AF_INET) {
    if (reported.sin().sin_addr.s_addr != 0) self.sin().sin_addr = reported.sin().sin_addr;
  } else {
    self.sin6().sin6_addr = reported.sin6().sin6_addr;
  }
}

}  // namespace

void CUDT::drawCookieSecret() {
  CookieSecret& secret = TheCookieSecret();
  // Threads arriving during the first draw wait in call_once until it is done, so none of them
  // goes on with a half-filled secret.
  std::call_once(secret.drawn, [&secret] { FillCookieSecret(secret); });
}

int32_t CUDT::makeCookie(const SocketAddress& address, int32_t avoid, int correction) {
  // The cookie is the first four bytes of an HMAC-SHA256 over "host:port:minutes". It can be
  // computed again from the address and the clock, so a listener stores nothing per caller.
  // `avoid` is a value not to return, and `correction` shifts the minute count.
  drawCookieSecret();
  const CookieSecret& secret = TheCookieSecret();
  std::string host;
  std::string port;
  NumericHostPort(address, host, port);
  int32_t cookie = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Minutes are counted from this engine's own start. At 7 min 30 s, 450000000 / 60000000 gives
    // 7; with correction -1 the text ends in 6, which reproduces the cookie of the minute before.
    const int64_t minutes = Clock::ToMicroseconds(Clock::Now() - startTime_) / 60000000 +
                            gCookieDistractor.load() + correction;
    const std::string text = host + ":" + port + ":" + std::to_string(minutes);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha256(), secret.bytes, sizeof(secret.bytes), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &digestLength);
    std::memcpy(&cookie, digest, sizeof(cookie));
    // On a clash with `avoid` the shared counter is raised, which changes the text and so the
    // digest of the next attempt. After ten clashes the last value is returned even though it
    // equals `avoid`.
    if (cookie != avoid) return cookie;
    ++gCookieDistractor;
  }
  return cookie;
}

// ---- Caller.

void CUDT::startConnect(const SocketAddress& peer, int32_t forcedIsn) {
  // Held for the whole method, the blocking wait below included. The asynchronous steps take the
  // same lock, so they cannot run before the first request is built; abortConnect must do without
  // it to be able to end the wait.
  MutexGuard guard(connectionLock_);
  if (!opened_) throw CUDTException(5, 0, 0);
  if (listening_ || connecting_ || connected_) throw CUDTException(5, 2, 0);
  // -1 asks for a random number; otherwise 0 to 0x7FFFFFFE is accepted, the same range the random
  // draw below uses. 0x7FFFFFFF is refused.
  if (forcedIsn != -1 && (forcedIsn < 0 || static_cast<uint32_t>(forcedIsn) > kHighestIsn)) {
    // The listener refuses such a number; the attempt would only time out.
    throw CUDTException(5, 3, 0);
  }
  if (sendQueue_ == nullptr || receiveQueue_ == nullptr) throw CUDTException(5, 0, 0);

  peerAddress_ = peer;
  const bool rendezvous = config_.rendezvous;
  // Both ends of a rendezvous wait for each other: ten times as long.
  const TimePoint deadline = Clock::Now() + (rendezvous ? config_.connectTimeout * 10 : config_.connectTimeout);
  // The receive worker repeats a connector's request once its last is old: until the first is
  // built and sent below, this one counts as just sent, or the worker, woken by the
  // registration, would send the record while it is being made.
  lastRequestTime_ = Clock::Now().Ticks();
  // Registered before anything is sent, so the receive queue already knows this socket when a
  // quick answer arrives. Each failed end of the attempt has to take the registration back.
  receiveQueue_->registerConnector(socketId_, this, peer, deadline);

  requestHandshake_ = HandshakeRecord();
  requestHandshake_.type = 2;
  if (config_.cipherMode == 0) config_.cipherMode = 1;
  if (rendezvous) {
    // Clears what an earlier attempt left behind: the repeats below address the peer by this
    // record's srcID, which must not be an old peer's id.
    responseHandshake_ = HandshakeRecord();
    requestHandshake_.version = 5;
    requestHandshake_.reqtype = HS_WAVEAHAND;
    requestHandshake_.cookie = makeCookie(peer, 0, 0);
    requestHandshake_.type = (config_.keyLength << HS_EXT_KEYLEN_SHIFT) & HS_EXT_KEYLEN_MASK;
    rendezvousState_ = RDV_WAVING;
    // Unlike a caller, which becomes the initiator once a version-5 listener answers, a rendezvous
    // end starts with its side undecided.
    handshakeSide_ = HSD_DRAW;
  } else {
    // The first request goes out as version 4 even though the engine speaks version 5. The
    // listener's answer shows its version, and processConnectResponse raises the request to 5 when
    // that allows it.
    requestHandshake_.version = 4;
    requestHandshake_.reqtype = HS_INDUCTION;
    requestHandshake_.cookie = 0;
    rendezvousState_ = RDV_INVALID;
  }
  requestHandshake_.srcID = socketId_;
  requestHandshake_.MSS = config_.mss;
  // Promises the peer no more packets in flight than the receive buffer can hold: a buffer of 8192
  // packets with a flight limit of 25600 announces 8192.
  requestHandshake_.FLW = std::min(config_.recvBufferPackets, config_.flightFlagSize);
  // This field carries the receiver's address as seen from here. The other end reads it as its own
  // address and corrects selfAddress with it.
  addressToWords(peer, requestHandshake_.srcIP);

  const int32_t isn = forcedIsn != -1 ? forcedIsn : GenerateRandomInt(0, static_cast<int32_t>(kHighestIsn));
  requestHandshake_.ISN = isn;
  // Also fixes the number that the listener's answer is compared with at the end of a blocking
  // connect.
  initSndSequence(isn);

  HandshakePacket request(HandshakeRoom(maxPayloadSize_));
  size_t size = request.buffer.size();
  requestHandshake_.store(request.buffer.data(), size);
  // The first request is the fixed record alone; extensions are added later by createSrtHandshake.
  request.packet.SetLength(HandshakeRecord::SIZE);
  const TimePoint now = Clock::Now();
  firstRequestTime_ = now;
  setPacketTimestamp(request.packet, now);
  lastRequestTime_ = now.Ticks();
  // Set before the request leaves, because processConnectResponse rejects whatever arrives while
  // this is false.
  connecting_ = true;
  sendQueue_->sendto(peerAddress_, request.packet, sourceAddress_);

  // A non-blocking caller is done here. Later responses and repeats go through
  // processAsyncConnectResponse and processAsyncConnectRequest.
  if (!config_.recvSync) return;

  CUDTException error(0, 0, 0);
  bool haveError = false;
  bool rejected = false;
  std::vector<char> responseBuffer(static_cast<size_t>(std::max(receiveQueue_->payloadSize(), 1456)));
  Packet response;
  while (!closing_) {
    const TimePoint tick = Clock::Now();
    // Sends again when the last request is old enough. Setting lastRequestTime_ to 0 makes it look
    // very old, which is how a newly built request gets sent on the next pass without waiting for
    // the repeat interval.
    if (tick - TimePoint(lastRequestTime_.load()) > Clock::FromMilliseconds(ConnectorQueue::REQUEST_REPEAT_MS)) {
      if (rendezvous) request.packet.SetDestinationId(static_cast<uint32_t>(responseHandshake_.srcID));
      lastRequestTime_ = tick.Ticks();
      setPacketTimestamp(request.packet, tick);
      sendQueue_->sendto(peerAddress_, request.packet, sourceAddress_);
    }

    response.SetPayload(responseBuffer.data(), responseBuffer.size());
    // A result of zero or less means no response in this pass; the deadline and closing_ are still
    // looked at before the next one.
    if (receiveQueue_->receiveStored(socketId_, response, &closing_) > 0) {
      ConnectStatus status = processConnectResponse(response, &error);
      if (status == RENDEZVOUS) {
        status = processRendezvous(&response, peerAddress_, RST_OK, request.packet);
        if (status == REJECTED) {
          // The rejection sent below is HS_FAILURE_BASE plus this reason, so a step that failed
          // without naming one is given a reason first.
          if (rejectReason_ == REJ_UNKNOWN) rejectReason_ = REJ_ROGUE;
          request.resetLength();
          request.packet.SetDestinationId(static_cast<uint32_t>(responseHandshake_.srcID));
          sendRejectionHandshake(peerAddress_, request.packet);
          sendCtrl(UMSG_SHUTDOWN);
          rejected = true;
          break;
        }
        if (status == ACCEPTED) break;
        // CONTINUE: the step has written the next request, which goes out at once.
      } else if (status == REJECTED) {
        sendCtrl(UMSG_SHUTDOWN);
        rejected = true;
        break;
      } else if (status == CONTINUE || status == CONFUSED) {
        // CONFUSED is handled like CONTINUE: the unexpected packet is dropped and the current
        // request is rebuilt and sent again.
        lastRequestTime_ = 0;
        request.resetLength();
        if (!createSrtHandshake(SRT_CMD_HSREQ, SRT_CMD_KMREQ, nullptr, 0, request.packet, requestHandshake_)) {
          SRT_LOG(logs::cn.warn) << "createSrtHandshake failed - REJECTING.";
          rejected = true;
          break;
        }
      } else if (status == ACCEPTED) {
        break;
      }
    }
    // Checked after the response has been handled, so one that completes the connection leaves the
    // loop first and is not turned into a timeout.
    if (Clock::Now() > deadline) {
      error = CUDTException(1, 1, 0);
      haveError = true;
      rejectReason_ = REJ_TIMEOUT;
      break;
    }
  }

  // The order picks which cause is reported: a timeout was recorded in the loop and wins, then
  // closing, then the peer's own refusal, and only then a rejection decided on this side.
  if (!haveError) {
    if (closing_) {
      error = CUDTException(1, 5, 0);
      haveError = true;
      rejectReason_ = REJ_CLOSE;
    } else if (responseHandshake_.reqtype > HS_FAILURE_BASE) {
      rejectReason_ = reasonFromRequestType(responseHandshake_.reqtype);
      error = CUDTException(1, 2, 0);
      haveError = true;
    } else if (rejected) {
      error = CUDTException(1, 2, 0);
      haveError = true;
    } else if (!rendezvous && responseHandshake_.ISN != isn_) {
      error = CUDTException(1, 4, 0);
      haveError = true;
    }
  }
  if (haveError) {
    connecting_ = false;
    receiveQueue_->removeConnector(socketId_);
    throw error;
  }
}

void CUDT::abortConnect() {
  // Takes no connectionLock_, since a blocking startConnect holds it while it waits. The queue is
  // handed closing_ so that the stored wait can end; without a queue there is nobody to wake and
  // the flag is enough.
  if (receiveQueue_ != nullptr) {
    receiveQueue_->stopStoredWaits(closing_);
  } else {
    closing_ = true;
  }
}

ConnectStatus CUDT::processConnectResponse(Packet& packet, CUDTException* error) {
  // Judges one packet, updates the records and returns what to do next, leaving the sending of
  // requests to its caller, which holds connectionLock_. A packet that arrives after the attempt
  // has ended is turned away here.
  if (!connecting_) return REJECTED;
  const bool rendezvous = config_.rendezvous;

  // A rendezvous peer that has connected already sends data or keep-alives: the connection
  // is complete on this side too.
  if (rendezvous && (rendezvousState_ == RDV_CONNECTED || !packet.IsControl() ||
                     packet.GetControlType() == UMSG_KEEPALIVE || packet.GetControlType() == UMSG_EXT)) {
    // The packet has not been loaded yet, so this version is the one from an earlier handshake.
    if (responseHandshake_.version > 4) {
      // Only once the handshakes have set the connection up (sides decided, buffers made).
      if (sendBuffer_ != nullptr) {
        rendezvousState_ = RDV_CONNECTED;
        return postConnect(&packet, true, error);
      }
    } else if (responseHandshake_.type != 0) {
      return postConnect(&packet, false, error);
    }
  }

  if (!packet.IsControl() || packet.GetControlType() != UMSG_HANDSHAKE) {
    rejectReason_ = REJ_ROGUE;
    if (!packet.IsControl()) {
      SRT_LOG(logs::cn.warn) << "processConnectResponse: received DATA while HANDSHAKE expected";
      // For a caller, stray data does not end the attempt: CONFUSED makes the request go out
      // again. A rendezvous gives up.
      return rendezvous ? REJECTED : CONFUSED;
    }
    SRT_LOG(logs::cn.error) << "processConnectResponse: CONFUSED: expected UMSG_HANDSHAKE as connection not yet "
                               "established, got: "
                            << controlTypeName(packet.GetControlType(), packet.GetSubtype());
    // A shutdown ends the attempt in either mode, unlike other unexpected control packets, which a
    // caller survives.
    if (packet.GetControlType() == UMSG_SHUTDOWN) {
      SRT_LOG(logs::cn.error) << "processConnectResponse: UMSG_SHUTDOWN received, rejecting connection.";
      return REJECTED;
    }
    return rendezvous ? REJECTED : CONFUSED;
  }

  if (responseHandshake_.load(packet.GetPayload(), packet.GetLength()) < 0) {
    rejectReason_ = REJ_ROGUE;
    SRT_LOG(logs::cn.error) << "processConnectResponse: HANDSHAKE data buffer too small - possible blueboxing. "
                               "Rejecting.";
    return REJECTED;
  }
  // Request types from HS_FAILURE_BASE upwards are refusals that carry a reason, the counterpart
  // of the HS_FAILURE_BASE + reason written by the rejecting side.
  if (responseHandshake_.reqtype >= HS_FAILURE_BASE) {
    rejectReason_ = reasonFromRequestType(responseHandshake_.reqtype);
    SRT_LOG(logs::cn.warn) << "processConnectResponse: rejecting per reception of a rejection HS response: "
                           << requestTypeName(responseHandshake_.reqtype);
    return REJECTED;
  }
  // The cast covers negative values with the same comparison: -1 becomes 4294967295 and is refused
  // along with everything above 1500.
  if (static_cast<uint32_t>(responseHandshake_.MSS) > 1500) {
    rejectReason_ = REJ_ROGUE;
    SRT_LOG(logs::cn.fatal) << "MSS size " << responseHandshake_.MSS << "exceeds MTU size!";
    return REJECTED;
  }

  if (rendezvous) {
    if (responseHandshake_.reqtype == HS_INDUCTION) {
      SRT_LOG(logs::cn.error) << "processConnectResponse: Rendezvous-point received INDUCTION handshake (expected "
                                 "WAVEAHAND). Rejecting.";
      rejectReason_ = REJ_ROGUE;
      return REJECTED;
    }
    if (responseHandshake_.version > 4) return RENDEZVOUS;
    // A version-4 peer: a WAVEAHAND on either side is answered with a CONCLUSION, two
    // CONCLUSIONs complete the connection.
    if (requestHandshake_.reqtype != HS_WAVEAHAND && responseHandshake_.reqtype != HS_WAVEAHAND) {
      return postConnect(&packet, false, error);
    }
    lastRequestTime_ = 0;
    // With version 4 the side follows the direction of the data, so the sender is the initiator.
    // With version 5 it does not depend on config_.sender.
    if (!makeCryptoControl(config_.sender ? HSD_INITIATOR : HSD_RESPONDER, false)) {
      if (rejectReason_ == REJ_UNKNOWN || rejectReason_ == REJ_ROGUE) rejectReason_ = REJ_RESOURCE;
      requestHandshake_.reqtype = HS_FAILURE_BASE + rejectReason_;
      return REJECTED;
    }
    requestHandshake_.reqtype = HS_CONCLUSION;
    return CONTINUE;
  }

  if (responseHandshake_.reqtype != HS_INDUCTION) {
    // A CONCLUSION answers only our own CONCLUSION, the one that took the listener's cookie
    // back to it. One that answers the INDUCTION skips the cookie round: whoever sent it has
    // proved nothing about the address it answers from.
    if (requestHandshake_.reqtype != HS_CONCLUSION) {
      SRT_LOG(logs::cn.error) << "processConnectResponse: " << requestTypeName(responseHandshake_.reqtype)
                              << " received in answer to " << requestTypeName(requestHandshake_.reqtype)
                              << " - rejecting";
      rejectReason_ = REJ_ROGUE;
      return REJECTED;
    }
    return postConnect(&packet, false, error);
  }

  // The listener has answered the INDUCTION: the same record now becomes the CONCLUSION and brings
  // the cookie back, which the listener compares with the one it computes again.
  requestHandshake_.reqtype = HS_CONCLUSION;
  requestHandshake_.cookie = responseHandshake_.cookie;
  bool cryptoMade;
  if (responseHandshake_.version > 4) {
    // Only the low 16 bits are the magic code. The listener puts its key length in the bits above,
    // and checkUpdateCryptoKeyLen takes it from the same field.
    if ((responseHandshake_.type & 0xFFFF) != SRT_MAGIC_CODE) {
      SRT_LOG(logs::cn.warn) << "processConnectResponse: Listener HSv5 did not set the SRT_MAGIC_CODE.";
      rejectReason_ = REJ_ROGUE;
      return REJECTED;
    }
    checkUpdateCryptoKeyLen("processConnectResponse", responseHandshake_.type);
    requestHandshake_.hasExtension = true;
    handshakeSide_ = HSD_INITIATOR;
    requestHandshake_.version = 5;
    requestHandshake_.type = 0;
    cryptoMade = makeCryptoControl(HSD_INITIATOR, true);
  } else {
    cryptoMade = makeCryptoControl(config_.sender ? HSD_INITIATOR : HSD_RESPONDER, false);
  }
  lastRequestTime_ = 0;
  if (!cryptoMade) {
    // A more exact reason set by makeCryptoControl is kept; only the two general ones are
    // replaced.
    if (rejectReason_ == REJ_UNKNOWN || rejectReason_ == REJ_ROGUE) rejectReason_ = REJ_RESOURCE;
    return REJECTED;
  }
  return CONTINUE;
}

bool CUDT::applyResponseSettings(const Packet* packet) {
  static_cast<void>(packet);
  if (!responseHandshake_.isValid()) {
    SRT_LOG(logs::cn.error) << "applyResponseSettings: ROGUE HANDSHAKE - rejecting";
    rejectReason_ = REJ_ROGUE;
    return false;
  }
  if (responseHandshake_.MSS < SRT_MIN_MSS) {
    // The peer's MSS becomes this socket's: its handshakes would no longer fit a packet.
    SRT_LOG(logs::cn.error) << "applyResponseSettings: MSS " << responseHandshake_.MSS << " below "
                            << SRT_MIN_MSS << " - rejecting";
    rejectReason_ = REJ_ROGUE;
    return false;
  }
  // Taken over without another minimum, because the listener already answers with the smaller of
  // the two. An MSS of 1500 leaves 1500 - 44 = 1456 bytes of payload.
  config_.mss = responseHandshake_.MSS;
  maxPayloadSize_ = config_.mss - 44;
  flowWindowSize_ = responseHandshake_.FLW;
  peerIsn_ = responseHandshake_.ISN;
  setInitialRcvSeq(responseHandshake_.ISN);
  std::memcpy(ownAddressSeenByPeer_, responseHandshake_.srcIP, sizeof(ownAddressSeenByPeer_));
  // One before the first expected number, so no packet counts as skipped yet.
  rcvLastSkipped_ = SeqNo::previous(responseHandshake_.ISN);
  peerId_ = responseHandshake_.srcID;
  return true;
}

ConnectStatus CUDT::postConnect(const Packet* packet, bool rendezvousV5, CUDTException* error) {
  // The asynchronous path passes no error object and learns the cause from rejectReason_ alone, so
  // that has to be set before each failing return.
  auto fail = [&](ConnectStatus status) {
    if (error != nullptr) *error = CUDTException(1, 2, 0);
    return status;
  };
  if (responseHandshake_.version <= 4) peerStartTime_ = TimePoint();

  // For a version-5 rendezvous the handshake steps have done this part already, so only the common
  // completion below is run.
  if (!rendezvousV5) {
    if (packet == nullptr) {
      rejectReason_ = REJ_IPE;
      return fail(REJECTED);
    }
    // The order matters: the settings fix the payload size before the buffers are made, the crypto
    // control exists before the extensions are interpreted, and setupCC further down fails when
    // there is no send buffer.
    if (!applyResponseSettings(packet)) return fail(REJECTED);
    if (!ensureCryptoControl(responseHandshake_, handshakeSide_, nullptr)) return fail(REJECTED);
    if (packet->IsControl() && !interpretSrtHandshake(responseHandshake_, *packet, nullptr, nullptr)) {
      return fail(REJECTED);
    }
    if (!allocateBuffers(nullptr)) return fail(REJECTED);
  }

  bool grouped = false;
  {
    MutexGuard table(CUDTUnited::Instance().socketTableLock());
    if (isGroupMember()) {
      adoptGroupTiming();
      grouped = true;
    }
  }
  // A group member takes its timing from the group instead of its own handshake. A version-4
  // initiator is the sending side and has no receiver settings to apply.
  if (!grouped && (responseHandshake_.version > 4 || handshakeSide_ != HSD_INITIATOR)) applyReceiverSettings();

  if (connectionCache_ != nullptr) {
    PeerInfoRecord record;
    record.family = peerAddress_.family();
    record.fillFrom(peerAddress_);
    // A peer met before starts from its remembered values; a round trip of 40000 µs gives a
    // variance of 20000. An unknown peer leaves the current values alone.
    if (connectionCache_->lookup(record)) {
      srtt_ = record.rttUs;
      rttVar_ = record.rttUs / 2;
      bandwidth_ = record.bandwidth;
    }
  }

  // Comes after the cache lookup, so the controller can read the remembered round trip and
  // bandwidth when it is set up.
  const int congestion = setupCC();
  if (congestion != 0) {
    rejectReason_ = congestion;
    return fail(REJECTED);
  }

  CUDTUnited& table = CUDTUnited::Instance();
  // The socket may have been closed while the handshake ran. It is looked up before connected_ is
  // set, so a socket gone from the table is not announced as connected.
  if (table.FindSocket(socketId_, false) == nullptr) {
    connecting_ = false;
    if (receiveQueue_ != nullptr) receiveQueue_->removeConnector(socketId_);
    SRT_LOG(logs::cn.error) << "Connection broken in the process - socket closed";
    rejectReason_ = REJ_CLOSE;
    if (error != nullptr) *error = CUDTException(2, 1, 0);
    return REJECTED;
  }

  // Connected before no longer connecting: a socket neither connecting nor connected reads as
  // broken, which one that is just completing its connection must never do.
  connected_ = true;
  connecting_ = false;
  if (checkEntry_) checkEntry_->onList = true;
  if (receiveQueue_ != nullptr) {
    // Added as a connected engine before the connector entry is removed, so there is no moment at
    // which the receive queue knows the socket in neither role.
    receiveQueue_->addNewEntry(this);
    receiveQueue_->removeConnector(socketId_);
  }
  if (owner_ != nullptr) {
    if (sendQueue_ != nullptr && sendQueue_->channel() != nullptr) {
      // First the channel's local address, then its IP corrected by what the peer reported; the
      // port stays the channel's.
      sendQueue_->channel()->localAddress(owner_->selfAddress);
    }
    CorrectOwnAddress(owner_->selfAddress, ownAddressSeenByPeer_, peerAddress_);
    groupNoteConnected();
    owner_->status = SOCKET_CONNECTED;
  }
  // Tells an application waiting on epoll that a non-blocking connect has finished, so it comes
  // after the status and the address are in place.
  table.epoll().update_events(socketId_, epollIds_, SRT_EPOLL_WRITE, true);
  SRT_LOG(logs::cn.note) << "Connection established from (" << addressText(sourceAddress_) << ") to peer @"
                         << peerId_ << " (" << addressText(peerAddress_) << ")";
  return ACCEPTED;
}

ConnectStatus CUDT::processAsyncConnectResponse(Packet& packet) {
  MutexGuard guard(connectionLock_);
  const ConnectStatus status = processConnectResponse(packet, nullptr);
  // Makes the next request due at once instead of after the repeat interval.
  lastRequestTime_ = 0;
  return status;
}

bool CUDT::processAsyncConnectRequest(RecvStatus stepResult, ConnectStatus status, const Packet* packet,
                                      const SocketAddress& peer) {
  // Sends the request that follows from the last status, or the rendezvous step's packet. It
  // returns false when the attempt cannot go on, and true when it goes on or is complete.
  HandshakePacket request(HandshakeRoom(maxPayloadSize_));
  const TimePoint now = Clock::Now();
  setPacketTimestamp(request.packet, now);
  lastRequestTime_ = now.Ticks();

  MutexGuard guard(connectionLock_);
  // The peer's id comes from the response record, which a new attempt resets under this lock.
  request.packet.SetDestinationId(config_.rendezvous ? static_cast<uint32_t>(responseHandshake_.srcID) : 0);
  // Looked at only once the lock is held, because the socket may have closed during the wait for
  // it.
  if (!opened_) return false;
  if (status == RENDEZVOUS) {
    // The pass's packet is this attempt's only when it came from the peer to this socket
    // (or to id 0); any other step repeats the last answer.
    const bool ours = stepResult == RST_OK && packet != nullptr && packet->IsControl() &&
                      packet->GetControlType() == UMSG_HANDSHAKE &&
                      (packet->GetDestinationId() == static_cast<uint32_t>(socketId_) ||
                       packet->GetDestinationId() == 0) &&
                      packet->peerAddress().family() == peer.family() &&
                      sameAddress(packet->peerAddress(), peer, peer.family());
    const ConnectStatus step =
        processRendezvous(ours ? packet : nullptr, peer, ours ? RST_OK : RST_AGAIN, request.packet);
    if (step == ACCEPTED) return true;
    if (step != CONTINUE) {
      SRT_LOG(logs::cn.warn) << "processAsyncConnectRequest: REJECT reported from processRendezvous, not "
                                "processing further.";
      if (rejectReason_ == REJ_UNKNOWN) rejectReason_ = REJ_ROGUE;
      // The refusal gets a packet of its own, since the rendezvous step may have written into the
      // request's.
      HandshakePacket rejection(HandshakeRoom(maxPayloadSize_));
      rejection.packet.SetDestinationId(static_cast<uint32_t>(responseHandshake_.srcID));
      sendRejectionHandshake(peer, rejection.packet);
      return false;
    }
    lastRequestTime_ = Clock::Now().Ticks();
    if (sendQueue_ != nullptr) sendQueue_->sendto(peer, request.packet, sourceAddress_);
    return true;
  }
  if (status == REJECTED) {
    SRT_LOG(logs::cn.warn) << "processAsyncConnectRequest: REJECT reported from HS processing: "
                           << RejectReasonText(rejectReason_) << " - not processing further";
    return false;
  }
  if (!createSrtHandshake(SRT_CMD_HSREQ, SRT_CMD_KMREQ, nullptr, 0, request.packet, requestHandshake_)) {
    SRT_LOG(logs::cn.error) << "IPE: processAsyncConnectRequest: createSrtHandshake failed, dismissing.";
    return false;
  }
  lastRequestTime_ = Clock::Now().Ticks();
  if (sendQueue_ != nullptr) sendQueue_->sendto(peer, request.packet, sourceAddress_);
  return true;
}

void CUDT::sendRejectionHandshake(const SocketAddress& peer, Packet& packet) {
  // Needs rejectReason_ to be set. This overwrites the request record itself, so no further
  // request may be built from it until startConnect resets it.
  requestHandshake_.reqtype = HS_FAILURE_BASE + rejectReason_;
  // The capacity is preferred because the length may have been cut to an earlier message. If the
  // record does not fit, nothing is sent.
  size_t size = packet.GetCapacity() > 0 ? packet.GetCapacity() : packet.GetLength();
  if (requestHandshake_.store(packet.GetPayload(), size) < 0) return;
  packet.SetLength(HandshakeRecord::SIZE);
  setPacketTimestamp(packet, Clock::Now());
  if (sendQueue_ != nullptr) sendQueue_->sendto(peer, packet, sourceAddress_);
}

void CUDT::setInitialRcvSeq(int32_t sequence) {
  // Takes the lock for callers that do not have it; code already holding rcvBufferLock_ must call
  // applyInitialRcvSeq directly.
  MutexGuard guard(rcvBufferLock_);
  applyInitialRcvSeq(sequence);
}

void CUDT::applyInitialRcvSeq(int32_t sequence) {
  // Under the receive-buffer lock: a group member's positions may be moved from another link's
  // thread while its own receive worker acknowledges.
  rcvLastAck_ = sequence;
  rcvLastAckAck_ = sequence;
  rcvLastSkipAck_ = sequence;
  // The acknowledged positions name the next packet expected and this one the last received: for a
  // sequence of 1000 they are 1000 and 999.
  rcvCurrSeq_ = SeqNo::previous(sequence);
  {
    // statsLock_ is taken inside rcvBufferLock_. Taking the two in the opposite order elsewhere
    // could deadlock.
    MutexGuard stats(statsLock_);
    rcvLossCounterSeq_ = SeqNo::previous(sequence);
  }
  // During the handshake the positions are set before the buffer is made, and then there is
  // nothing further to move.
  if (receiveBuffer_ == nullptr) return;
  if (receiveBuffer_->maxPositionOffset() != 0) {
    SRT_LOG(logs::cn.error) << "IPE: setInitialRcvSeq expected empty RCV buffer. Dropping all.";
    const int dropped = receiveBuffer_->dropEverything();
    MutexGuard stats(statsLock_);
    // The byte count is an estimate, packets times the average payload: 10 packets at an average
    // of 1316 count as 13160 bytes.
    stats_.receiveDropped.add(static_cast<uint32_t>(dropped),
                              static_cast<uint64_t>(dropped) * receiveBuffer_->averagePayloadSize());
  }
  receiveBuffer_->setStartSequence(sequence);
}

void CUDT::applyReceiverSettings() {
  // Useful only after allocateBuffers, as it does nothing without a receive buffer, and after the
  // extensions are interpreted, which settle the values passed on here.
  MutexGuard guard(rcvBufferLock_);
  if (receiveBuffer_ == nullptr) return;
  receiveBuffer_->setPeerRexmitFlag(peerRexmitFlag_);
  if (rcvTsbpd_) receiveBuffer_->setMode(peerStartTime_, false, Clock::FromMilliseconds(tsbpdDelayMs_));
}

// ---- Listener.

int CUDT::processConnectRequest(const SocketAddress& caller, Packet& packet) {
  // The request's own packet is reused for most answers. The result is 0 when the request was
  // handled, a rejection reason otherwise, or -1 when the key-material answer for a repeated
  // request cannot be rebuilt.
  if (closing_ || broken_) {
    rejectReason_ = REJ_CLOSE;
    return rejectReason_;
  }
  // Checked before the load below, whose result can therefore be ignored.
  if (packet.GetLength() < HandshakeRecord::SIZE) {
    rejectReason_ = REJ_ROGUE;
    return rejectReason_;
  }
  if (!packet.IsControl() || packet.GetControlType() != UMSG_HANDSHAKE) {
    rejectReason_ = REJ_ROGUE;
    SRT_LOG(logs::cn.error) << "processConnectRequest: the packet received as handshake is not a handshake message";
    return rejectReason_;
  }

  HandshakeRecord handshake;
  handshake.load(packet.GetPayload(), packet.GetLength());
  const int32_t cookie = makeCookie(caller, 0, 0);
  auto answer = [&](Packet& out) {
    setPacketTimestamp(out, Clock::Now());
    if (sendQueue_ != nullptr) sendQueue_->sendto(caller, out, sourceAddress_);
  };

  // Nothing is remembered about this caller. The answer offers version 5 with the magic code and
  // the key length, and the cookie has to come back in the CONCLUSION.
  if (handshake.reqtype == HS_INDUCTION) {
    handshake.version = 5;
    handshake.type = SRT_MAGIC_CODE | ((config_.keyLength << HS_EXT_KEYLEN_SHIFT) & HS_EXT_KEYLEN_MASK);
    handshake.cookie = cookie;
    StoreIntoPacket(handshake, packet);
    packet.SetDestinationId(static_cast<uint32_t>(handshake.srcID));
    answer(packet);
    return 0;
  }

  if (!handshake.isValid()) {
    SRT_LOG(logs::cn.error) << "processConnectRequest: ROGUE HS RECEIVED. Rejecting";
    rejectReason_ = REJ_ROGUE;
    return REJ_ROGUE;
  }
  // The second comparison accepts the minute before. A cookie given out at 7 min 58 s was made
  // with 7; at 8 min 1 s the current one uses 8, and correction -1 finds 7 again. Once two minute
  // marks have passed it is refused, and no answer is sent.
  if (handshake.cookie != cookie && handshake.cookie != makeCookie(caller, cookie, -1)) {
    rejectReason_ = REJ_RDVCOOKIE;
    return rejectReason_;
  }

  int versionProblem = 0;
  if (handshake.version == 4) {
    if (handshake.type != kStreamSocketType) versionProblem = REJ_ROGUE;
  } else if (handshake.version != 5) {
    versionProblem = REJ_VERSION;
  }

  // The accepting steps below turn the record into the answer; rejections go to the caller.
  const int32_t callerId = handshake.srcID;
  bool rejectionAnswer = false;
  if (versionProblem != 0) {
    rejectReason_ = versionProblem;
    handshake.reqtype = HS_FAILURE_BASE + versionProblem;
    StoreIntoPacket(handshake, packet);
    packet.SetDestinationId(static_cast<uint32_t>(handshake.srcID));
    answer(packet);
  } else {
    int error = REJ_IPE;
    CUDT* existing = nullptr;
    // -1 means refused, with the reason in `error`, and 1 a newly made connection. Any other
    // result with `existing` set means that this caller was accepted before.
    const int result =
        CUDTUnited::Instance().newConnection(socketId_, caller, packet, handshake, error, existing);
    if (result == -1) {
      handshake.reqtype = HS_FAILURE_BASE + error;
      SRT_LOG(logs::cn.warn) << "processConnectRequest: rsp(REJECT): " << handshake.reqtype << " - "
                             << RejectReasonText(error);
      rejectionAnswer = true;
      RefusalCallback hook;
      void* opaque;
      {
        // The callback and its opaque pointer are copied together under the lock so that they
        // match, and the call is made outside it so that application code does not run while it is
        // held.
        MutexGuard guard(refusalHookLock_);
        hook = refusalHook_;
        opaque = refusalHookOpaque_;
      }
      if (hook != nullptr) hook(opaque, socketId_, caller.get(), error);
    } else if (result == 1) {
      CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_WRITE, true);
    } else if (existing != nullptr) {
      // The caller did not hear the first answer: the accepted socket answers again.
      handshake.reqtype = HS_CONCLUSION;
      // The repeated answer describes the accepted socket, not the listener: its agreed MSS, its
      // window and its id, which the caller will address from then on.
      handshake.MSS = existing->config_.mss;
      handshake.FLW = std::min(existing->config_.recvBufferPackets, existing->config_.flightFlagSize);
      handshake.srcID = existing->socketId_;
      if (handshake.version > 4) handshake.hasExtension = true;
      addressToWords(existing->peerAddress_, handshake.srcIP);
      // The key-material answer is rebuilt from what the crypto control recorded.
      uint32_t keyMaterial[CCryptoControl::KM_SLOT_WORDS] = {};
      size_t keyMaterialWords = 0;
      if (handshake.version > 4 && existing->craftKmResponse(keyMaterial, keyMaterialWords) != 0) return -1;
      // The packet still has the length of the request; it is opened up to the full room before
      // the extensions are built.
      packet.SetLength(static_cast<int64_t>(HandshakeRoom(maxPayloadSize_)));
      if (existing->createSrtHandshake(SRT_CMD_HSRSP, SRT_CMD_KMRSP, keyMaterial, keyMaterialWords, packet,
                                       handshake)) {
        existing->sendToPeer(packet);
      } else {
        handshake.reqtype = HS_FAILURE_BASE + (rejectReason_ != REJ_UNKNOWN ? rejectReason_.load() : static_cast<int>(REJ_IPE));
        rejectionAnswer = true;
      }
    }
  }

  if (rejectionAnswer) {
    if (handshake.version > 4) {
      size_t size = packet.GetCapacity() > 0 ? packet.GetCapacity() : packet.GetLength();
      handshake.store(packet.GetPayload(), size);
      packet.SetLength(HandshakeRecord::SIZE);
      packet.SetDestinationId(static_cast<uint32_t>(callerId));
      answer(packet);
    } else {
      Packet shutdown;
      shutdown.PackControl(UMSG_SHUTDOWN, nullptr, nullptr, 0);
      shutdown.SetDestinationId(static_cast<uint32_t>(peerId_));
      answer(shutdown);
    }
  }

  SRT_LOG(logs::cn.debug) << "listen ret: " << handshake.reqtype << " - " << requestTypeName(handshake.reqtype);
  return handshake.reqtype >= HS_FAILURE_BASE ? reasonFromRequestType(handshake.reqtype) : 0;
}

void CUDT::acceptAndRespond(const SocketAddress& agent, const SocketAddress& peer, const Packet& request,
                            HandshakeRecord& handshake) {
  MutexGuard guard(connectionLock_);
  // Ends the setup by throwing, with the reason left in the record for the rejection answer.
  // Passing 0 keeps the reason that a failed step has already set.
  auto refuse = [&](int reason) {
    if (reason != REJ_UNKNOWN) rejectReason_ = reason;
    handshake.reqtype = HS_FAILURE_BASE + rejectReason_;
    throw CUDTException(1, 2, 0);
  };

  peerStartTime_ = TimePoint();
  if (handshake.MSS < SRT_MIN_MSS) {
    // The smaller MSS of the two is the connection's: the answer would no longer fit a packet.
    SRT_LOG(logs::cn.error) << "acceptAndRespond: MSS " << handshake.MSS << " below " << SRT_MIN_MSS
                            << " - rejecting";
    refuse(REJ_ROGUE);
  }
  // With 1500 here and 1360 from the caller, both ends use 1360 and the payload is at most 1316
  // bytes.
  config_.mss = std::min(config_.mss, handshake.MSS);
  maxPayloadSize_ = config_.mss - 44;
  flowWindowSize_ = handshake.FLW;

  peerIsn_ = handshake.ISN;
  setInitialRcvSeq(handshake.ISN);
  rcvLastSkipped_ = SeqNo::previous(handshake.ISN);
  peerId_ = handshake.srcID;

  // This side sends from the caller's number too, so both directions start at the same sequence
  // and the caller finds its own ISN in the answer.
  initSndSequence(handshake.ISN);
  firstRequestTime_ = Clock::Now();

  std::memcpy(ownAddressSeenByPeer_, handshake.srcIP, sizeof(ownAddressSeenByPeer_));
  if (owner_ != nullptr) {
    owner_->selfAddress = agent;
    CorrectOwnAddress(owner_->selfAddress, ownAddressSeenByPeer_, peer);
  }

  // From here on the record describes this socket. The caller's id, window, MSS and reported
  // address are overwritten, so they had to be read above.
  fillResponseHandshake(peer, handshake);

  if (crypto_ == nullptr) {
    const int side = handshake.version > 4 ? HSD_RESPONDER : (config_.sender ? HSD_INITIATOR : HSD_RESPONDER);
    if (!makeCryptoControl(side, handshake.version > 4)) refuse(rejectReason_ != REJ_UNKNOWN ? 0 : REJ_RESOURCE);
  }

  if (connectionCache_ != nullptr) {
    PeerInfoRecord record;
    record.family = peer.family();
    record.fillFrom(peer);
    if (connectionCache_->lookup(record)) {
      srtt_ = record.rttUs;
      rttVar_ = record.rttUs / 2;
      bandwidth_ = record.bandwidth;
    }
  }
  peerAddress_ = peer;

  uint32_t keyMaterial[CCryptoControl::KM_SLOT_WORDS] = {};
  size_t keyMaterialWords = 0;
  // Reads the extensions from the request packet and collects the key-material answer, which is
  // kept until the response is built at the end.
  if (!interpretSrtHandshake(handshake, request, keyMaterial, &keyMaterialWords)) refuse(0);

  // The socket table is never asked under the connection lock; the group stays while held.
  guard.Unlock();
  GroupBusyGuard group(CUDTUnited::Instance().AcquireGroupOfSocket(owner_));
  guard.Lock();
  // Needs the agreed payload size from above, and must come before setupCC, which reports failure
  // without a send buffer.
  if (!allocateBuffers(nullptr)) refuse(0);
  if (group) {
    MutexGuard table(CUDTUnited::Instance().socketTableLock());
    adoptGroupTiming();
  } else if (handshake.version > 4 || handshakeSide_ != HSD_INITIATOR) {
    applyReceiverSettings();
  }

  const int congestion = setupCC();
  if (congestion != 0) refuse(congestion);

  connected_ = true;
  // The proof is asked before the receive worker takes the engine in and checks it.
  peerProof_.ask(Clock::Now());
  if (checkEntry_) checkEntry_->onList = true;
  // The engine is in the receive queue before the answer leaves, because the caller may send data
  // as soon as it has that answer.
  if (receiveQueue_ != nullptr) receiveQueue_->addNewEntry(this);
  responseHandshake_ = handshake;

  HandshakePacket response(HandshakeRoom(maxPayloadSize_));
  if (!createSrtHandshake(SRT_CMD_HSRSP, SRT_CMD_KMRSP, keyMaterial, keyMaterialWords, response.packet, handshake)) {
    SRT_LOG(logs::cn.error) << "acceptAndRespond: error creating handshake response";
    refuse(0);
  }
  sendToPeer(response.packet);
}

void CUDT::fillResponseHandshake(const SocketAddress& peer, HandshakeRecord& handshake) {
  // Rewrites the caller's record in place; version, ISN and cookie stay as the caller sent them.
  // Only versions above 4 carry extensions.
  handshake.reqtype = HS_CONCLUSION;
  handshake.MSS = config_.mss;
  handshake.FLW = std::min(config_.recvBufferPackets, config_.flightFlagSize);
  handshake.srcID = socketId_;
  handshake.hasExtension = handshake.version > 4;
  addressToWords(peer, handshake.srcIP);
}

}  // namespace srt
