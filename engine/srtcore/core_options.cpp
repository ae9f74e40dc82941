// The engine's option setter and getter: the option record's rules wrapped with the socket's
// state, locks and live updates.
#include <algorithm>
#include <cstring>

#include "srtcore/api.h"
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/logging.h"
#include "srtcore/queue.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Tells getOpt how an option may be asked for before its value is touched: Unreadable ones are
// refused, Text ones may come with a null buffer, the rest need a real one.
enum class OptionKind { Bool, Int, Int64, Linger, Text, Unreadable };

// Ids in range that no case names count as Int, so an option of another type needs a case here as
// well as in getOpt. Counting as Int does not make an id readable: getOpt's own switch refuses
// those it has no case for.
OptionKind KindOfOption(int id) {
  switch (id) {
    case SRTO_SNDSYN:
    case SRTO_RCVSYN:
    case SRTO_RENDEZVOUS:
    case SRTO_SHAREPORT:
    case SRTO_SENDER:
    case SRTO_TSBPDMODE:
    case SRTO_TLPKTDROP:
    case SRTO_NAKREPORT:
    case SRTO_CLOCKDRIFT:
    case SRTO_MSGAPI:
    case SRTO_STRICTENCRYPTION:
      return OptionKind::Bool;
    case SRTO_MAXBW:
    case SRTO_INPUTBW:
    case SRTO_MININPUTRATE:
      return OptionKind::Int64;
    case SRTO_LINGER:
      return OptionKind::Linger;
    case SRTO_STREAMID:
    case SRTO_CCTYPE:
    case SRTO_PACKETFILTER:
      return OptionKind::Text;
    case 10:
    case 11:
    case SRTO_PASSPHRASE:
    case 39:
    case SRTO_TRANSMODE:
    case SRTO_BINDTODEVICE:
      return OptionKind::Unreadable;
    default:
      return id < 0 || id > SRTO_LAST_ID ? OptionKind::Unreadable : OptionKind::Int;
  }
}

// Writes a fixed-size value; a buffer too small for it is refused rather than overrun.
template <typename T>
void WriteOption(void* value, int& length, T v) {
  // length is the buffer's size going in and the value's size coming out. A bool read into a
  // four-byte int writes one byte and sets length to 1; the other three bytes keep what they held.
  if (length < static_cast<int>(sizeof(T))) throw CUDTException(5, 3, 0);
  std::memcpy(value, &v, sizeof(T));
  length = static_cast<int>(sizeof(T));
}

template <size_t N>
void WriteTextOption(void* value, int& length, const BoundedText<N>& text) {
  // A null buffer is no error for a text: the caller gets length 0 and nothing is written.
  if (value == nullptr) {
    length = 0;
    return;
  }
  // Room for the closing zero is required but not reported: a text of 5 characters needs a length
  // of at least 6 and comes back with 5.
  if (length < static_cast<int>(text.size()) + 1) throw CUDTException(5, 3, 0);
  const size_t copied = std::min(text.size(), static_cast<size_t>(length - 1));
  std::memcpy(value, text.c_str(), copied);
  static_cast<char*>(value)[copied] = '\0';
  length = static_cast<int>(copied);
}

}  // namespace

// Checks that the socket's state still allows the change, lets the option record judge and store
// the value, then passes on what a running connection must hear of. A refusal throws before any
// live update is made.
void CUDT::setOpt(int id, const void* value, int length) {
  if (broken_ || closing_) throw CUDTException(2, 1, 0);
  if (id < 0 || id > SRTO_LAST_ID) throw CUDTException(5, 3, 0);
  const int flags = OptionFlags(id);

  {
    // The three locks are held together so that the state tested below cannot be changed by
    // another holder before the value is stored. getOpt keeps the same order, connection before
    // receive.
    MutexGuard connection(connectionLock_);
    MutexGuard send(sendLock_);
    MutexGuard receive(recvLock_);

    // Options that shape the bound socket are fixed once it is opened; those that the handshake
    // depends on are fixed as soon as it connects or listens. The two cases throw different minor
    // codes, 1 and 2.
    if ((flags & OPT_PREBIND) != 0 && opened_) throw CUDTException(5, 1, 0);
    if ((flags & OPT_PRECONNECT) != 0 && (connected_ || connecting_ || listening_)) throw CUDTException(5, 2, 0);

    int set;
    {
      // The innermost of the four locks, held just while the value is written.
      MutexGuard live(liveOptionLock_);
      set = config_.set(id, value, length);
    }
    if (set < 0) {
      SRT_LOG(logs::ac.error) << connectionIdText(socketId_) << "OPTION: #" << id << " UNKNOWN";
      throw CUDTException(5, 3, 0);
    }
    // The receiver's tolerance follows its new ceiling at once (the sender reads the extra
    // drop delay at each check).
    if (id == SRTO_MAXREORDER && connected_) reorderTolerance_ = config_.maxReorderTolerance;
  }

  // The congestion controller hears of a new bandwidth setting with no engine lock held.
  if ((flags & OPT_LIVEUPDATE) == 0 || !connected_) return;
  // The event's argument tells the controller which setting moved; the input rate and its minimum
  // share one. On a socket that is not connected the method has already returned, with the value
  // merely stored.
  if (id == SRTO_MAXBW) updateCC(CC_EVENT_INIT, CcEventArg::OfInit(CC_INIT_SETUP));
  if (id == SRTO_INPUTBW || id == SRTO_MININPUTRATE) updateCC(CC_EVENT_INIT, CcEventArg::OfInit(CC_INIT_INPUT_BW));
  if (id == SRTO_OHEADBW) updateCC(CC_EVENT_INIT, CcEventArg::OfInit(CC_INIT_OVERHEAD));
}

// Refuses unreadable ids and missing buffers first, then answers from the configuration or, for
// several options, from the live connection. An id that gets past the first check without a case
// in the switch ends in its default and throws.
void CUDT::getOpt(int id, void* value, int& length) {
  const OptionKind kind = KindOfOption(id);
  if (kind == OptionKind::Unreadable) {
    if (id == SRTO_BINDTODEVICE) {
      SRT_LOG(logs::sm.error) << "SRTO_BINDTODEVICE is not supported on that platform";
      throw CUDTException(5, 3, 0);
    }
    throw CUDTException(5, 0, 0);
  }
  if (value == nullptr && kind != OptionKind::Text) throw CUDTException(5, 3, 0);

  // The socket's status comes from the table, which is never asked under the connection lock.
  if (id == SRTO_SOCKSTATUS) {
    WriteOption<int32_t>(value, length, CUDTUnited::Instance().GetSocketStatus(socketId_));
    return;
  }

  MutexGuard connection(connectionLock_);
  switch (id) {
    case SRTO_MSS: return WriteOption<int32_t>(value, length, config_.mss);
    case SRTO_SNDSYN: return WriteOption<bool>(value, length, config_.sendSync);
    case SRTO_RCVSYN: return WriteOption<bool>(value, length, config_.recvSync);
    case SRTO_INITSEQ: return WriteOption<int32_t>(value, length, isn_);
    case SRTO_FC: return WriteOption<int32_t>(value, length, config_.flightFlagSize);
    case SRTO_SNDBUF:
      // The buffer is configured in packets and reported in bytes of payload room, so a change of
      // the MSS changes the answer although the packet count stays the same. The receive buffer
      // below works alike.
      return WriteOption<int32_t>(value, length, (config_.mss - SRT_IP_UDP_HEADER_SIZE) * config_.sendBufferPackets);
    case SRTO_RCVBUF:
      return WriteOption<int32_t>(value, length, (config_.mss - SRT_IP_UDP_HEADER_SIZE) * config_.recvBufferPackets);
    case SRTO_LINGER: return WriteOption<Linger>(value, length, config_.linger);
    case SRTO_UDP_SNDBUF: return WriteOption<int32_t>(value, length, config_.udpSendBufferBytes);
    case SRTO_UDP_RCVBUF: return WriteOption<int32_t>(value, length, config_.udpRecvBufferBytes);
    case SRTO_RENDEZVOUS: return WriteOption<bool>(value, length, config_.rendezvous);
    case SRTO_SENDTIMEO: return WriteOption<int32_t>(value, length, config_.sendTimeoutMs);
    case SRTO_RECVTIMEO: return WriteOption<int32_t>(value, length, config_.recvTimeoutMs);
    case SRTO_SHAREPORT: return WriteOption<bool>(value, length, config_.sharePort);
    case SRTO_MAXBW: return WriteOption<int64_t>(value, length, config_.maxBandwidth);
    // The answer is a sum of bits: 1 when data can be read, 4 when the send buffer has room, so 5
    // means both. A broken connection gives 8 alone, and the buffers are not looked at.
    case SRTO_READINESS: {
      MutexGuard receive(recvLock_);
      int32_t readiness = 0;
      if (broken_) {
        readiness = 8;
      } else {
        if (receiveBuffer_ != nullptr) {
          MutexGuard buffer(rcvBufferLock_);
          if (receiveBuffer_->IsReadyToRead(Clock::Now())) readiness |= 1;
        }
        if (sendBuffer_ != nullptr && sendBuffer_->GetCurrentBlockCount() < config_.sendBufferPackets) {
          readiness |= 4;
        }
      }
      return WriteOption<int32_t>(value, length, readiness);
    }
    case SRTO_SNDQUEUED:
      return WriteOption<int32_t>(value, length, sendBuffer_ != nullptr ? sendBuffer_->GetCurrentBlockCount() : 0);
    case SRTO_RCVQUEUED: {
      MutexGuard receive(recvLock_);
      MutexGuard buffer(rcvBufferLock_);
      return WriteOption<int32_t>(value, length, receiveBuffer_ != nullptr ? receiveBuffer_->maxPositionOffset() : 0);
    }
    case SRTO_SENDER: return WriteOption<bool>(value, length, config_.sender);
    case SRTO_TSBPDMODE: return WriteOption<bool>(value, length, config_.tsbpdMode);
    case SRTO_LATENCY:
    case SRTO_RECVLATENCY:
      // Once connected, the delay in force is reported, which may differ from the configured one.
      // The peer's latency below follows the same rule.
      return WriteOption<int32_t>(value, length, connected_ ? tsbpdDelayMs_ : config_.recvLatencyMs);
    case SRTO_PEERSIDELATENCY:
      return WriteOption<int32_t>(value, length, connected_ ? peerTsbpdDelayMs_ : config_.peerLatencyMs);
    case SRTO_INPUTBW: return WriteOption<int64_t>(value, length, config_.inputBandwidth);
    case SRTO_OHEADBW: return WriteOption<int32_t>(value, length, config_.overheadPercent);
    case SRTO_PBKEYLEN:
      return WriteOption<int32_t>(value, length,
                                  crypto_ != nullptr ? static_cast<int32_t>(crypto_->sendKeyLength()) : config_.keyLength);
    case SRTO_KEYSTATE:
      if (crypto_ == nullptr) return WriteOption<int32_t>(value, length, 0);
      // One option serves both directions: the sender setting decides whose key state is shown.
      // Without a crypto control the state reads as 0.
      return WriteOption<int32_t>(value, length, config_.sender ? crypto_->sendKmState() : crypto_->receiveKmState());
    case SRTO_SNDKEYSTATE: return WriteOption<int32_t>(value, length, crypto_ != nullptr ? crypto_->sendKmState() : 0);
    case SRTO_RCVKEYSTATE:
      return WriteOption<int32_t>(value, length, crypto_ != nullptr ? crypto_->receiveKmState() : 0);
    case SRTO_IPTTL:
      // An opened socket reports what its send queue uses, or -1 if it has no queue; before that
      // the configured value is shown. The type of service follows the same rule.
      return WriteOption<int32_t>(value, length,
                                  opened_ ? (sendQueue_ != nullptr ? sendQueue_->getIpTTL() : -1) : config_.ipTtl);
    case SRTO_IPTOS:
      return WriteOption<int32_t>(value, length,
                                  opened_ ? (sendQueue_ != nullptr ? sendQueue_->getIpToS() : -1) : config_.ipTos);
    case SRTO_TLPKTDROP: return WriteOption<bool>(value, length, connected_ ? tooLateDrop_ : config_.tooLatePacketDrop);
    case SRTO_SENDDROPEXTRA: return WriteOption<int32_t>(value, length, config_.sendDropExtraMs);
    case SRTO_NAKREPORT: return WriteOption<bool>(value, length, config_.nakReport);
    case SRTO_LIBVERSION: return WriteOption<int32_t>(value, length, static_cast<int32_t>(config_.libVersion));
    case SRTO_PEERLIBVERSION: return WriteOption<int32_t>(value, length, static_cast<int32_t>(peerSrtVersion_));
    case SRTO_CONNTIMEO:
      return WriteOption<int32_t>(value, length, static_cast<int32_t>(Clock::ToMilliseconds(config_.connectTimeout)));
    case SRTO_CLOCKDRIFT: return WriteOption<bool>(value, length, config_.clockDrift);
    case SRTO_MININPUTRATE: return WriteOption<int64_t>(value, length, config_.minInputRate);
    case SRTO_MAXREORDER: return WriteOption<int32_t>(value, length, config_.maxReorderTolerance);
    case SRTO_MINPEERVERSION: return WriteOption<int32_t>(value, length, static_cast<int32_t>(config_.minPeerVersion));
    case SRTO_STREAMID: return WriteTextOption(value, length, config_.streamId);
    case SRTO_CCTYPE: return WriteTextOption(value, length, config_.congestionType);
    case SRTO_MSGAPI: return WriteOption<bool>(value, length, config_.messageApi);
    case SRTO_PAYLOADSIZE: {
      int32_t size = static_cast<int32_t>(config_.payloadSize);
      // A configured size of 0 sets no limit of its own, so a connected socket reports the largest
      // payload it can send instead. Before the connection the 0 itself is returned.
      if (size == 0 && connected_) size = maxPayloadSize_;
      return WriteOption<int32_t>(value, length, size);
    }
    case SRTO_KMREFRESHRATE: return WriteOption<int32_t>(value, length, static_cast<int32_t>(config_.kmRefreshRate));
    case SRTO_KMPREANNOUNCE: return WriteOption<int32_t>(value, length, static_cast<int32_t>(config_.kmPreAnnounce));
    case SRTO_STRICTENCRYPTION: return WriteOption<bool>(value, length, config_.strictEncryption);
    case SRTO_IPV6ONLY: return WriteOption<int32_t>(value, length, config_.ipV6Only);
    case SRTO_PEERIDLETIMEO: return WriteOption<int32_t>(value, length, config_.peerIdleTimeoutMs);
    case SRTO_ACCEPTGROUPS: return WriteOption<int32_t>(value, length, config_.acceptGroups);
    case SRTO_GROUPMINSTABLETIMEO: return WriteOption<int32_t>(value, length, config_.groupMinStableTimeoutMs);
    case SRTO_GROUPKIND: return WriteOption<int32_t>(value, length, groupType_.load());
    case SRTO_PACKETFILTER: return WriteTextOption(value, length, config_.packetFilterConfig);
    case SRTO_RETRANSPOLICY: return WriteOption<int32_t>(value, length, config_.retransmitPolicy);
    default: throw CUDTException(5, 0, 0);
  }
}

// Entries are applied in list order, each through setOpt with its own checks and locks. A refused
// entry throws and ends the loop; the ones before it stay applied.
void CUDT::applyOptionList(const ConfigOptionList& list) {
  for (const ConfigOptionEntry& entry : list.entries) {
    setOpt(entry.id, entry.value.data(), entry.length);
  }
}

}  // namespace srt
