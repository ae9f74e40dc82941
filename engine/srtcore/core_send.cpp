// Sending data and producing the packets the send worker sends.
#include <algorithm>
#include <istream>
#include <string>

#include "srtcore/api.h"
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/epoll.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/packet_filter.h"
#include "srtcore/queue.h"

namespace srt {

namespace {

// The send worker's event number for a sent packet, as the controllers' slots know it.
constexpr int kSendEventNumber = 5;
// Message numbers a caller may force.
constexpr int32_t kHighestMessageNumber = 67108863;
// The sender never drops a packet younger than this, whatever the latency.
constexpr int kSenderDropFloorMs = 1000;
constexpr int kSenderDropMarginMs = 20;

int64_t TicksToMicroseconds(TimePoint time) { return Clock::ToMicroseconds(Duration(time.Ticks())); }

// A short digest of a payload for the log: its first bytes in hex.
std::string PayloadStamp(const Packet& packet) {
  static const char digits[] = "0123456789ABCDEF";
  std::string stamp;
  const auto* bytes = reinterpret_cast<const unsigned char*>(packet.GetPayload());
  const size_t count = bytes != nullptr ? std::min<size_t>(packet.GetLength(), 4) : 0;
  for (size_t i = 0; i < count; ++i) {
    stamp += digits[bytes[i] >> 4];
    stamp += digits[bytes[i] & 0xF];
  }
  return stamp;
}

}  // namespace

int CUDT::sendmsg2(const char* data, int length, MessageControl& control) {
  if (broken_ || closing_) throw CUDTException(2, 1, 0);
  if (!connected_ || congestion_ == nullptr || sendBuffer_ == nullptr) throw CUDTException(2, 2, 0);
  if (length < 1) {
    SRT_LOG(logs::as.error) << "INVALID: Data size for sending declared with length: " << length;
    return 0;
  }
  if (!cryptoReadyToSend()) {
    SRT_LOG(logs::as.error)
        << "Encryption is required, but the peer did not supply correct credentials. Sending rejected.";
    throw CUDTException(1, 4, 0);
  }
  if (control.messageNumber != -1 && (control.messageNumber < 1 || control.messageNumber > kHighestMessageNumber)) {
    SRT_LOG(logs::as.error) << "INVALID forced msgno " << control.messageNumber << ": can be -1 (trap) or "
                            << 1 << "..." << kHighestMessageNumber;
    throw CUDTException(5, 3, 0);
  }
  const bool messageApi = config_.messageApi;
  if (!congestion_->checkTransArgs(messageApi ? TRANS_API_MESSAGE : TRANS_API_BUFFER, TRANS_SEND, data,
                                   static_cast<size_t>(length), control.ttlMs, control.inOrder != 0)) {
    throw CUDTException(5, messageApi ? 9 : 10, 0);
  }
  const int payloadSize = sendBuffer_->maxPayloadLength();
  const int64_t bufferBytes = static_cast<int64_t>(config_.sendBufferPackets) * payloadSize;
  if (messageApi && length > bufferBytes) {
    SRT_LOG(logs::as.error) << "Message length (" << length << ") exceeds the size of sending buffer: "
                            << bufferBytes << ". Use SRTO_SNDBUF if needed.";
    throw CUDTException(5, 12, 0);
  }

  MutexGuard sendGuard(sendLock_);
  if (sendBuffer_->GetCurrentBlockCount() == 0) {
    MutexGuard ack(ackLock_);
    retransmitCount_ = 1;
    lastAckResponseTime_ = Clock::Now();
  }
  sndDropTooLate();

  const int needed = messageApi ? sendBuffer_->blocksNeeded(length) : 1;
  if (messageApi && config_.tsbpdMode && needed > 1) {
    SRT_LOG(logs::as.error) << "Message length (" << length << ") can't fit into a single data packet ("
                            << payloadSize << " bytes max).";
    throw CUDTException(5, 12, 0);
  }

  auto freeBlocks = [&]() { return config_.sendBufferPackets - sendBuffer_->GetCurrentBlockCount(); };
  if (freeBlocks() < needed) {
    if (!config_.sendSync) throw CUDTException(6, 1, 0);
    {
      MutexGuard block(sendBlockLock_);
      const int timeoutMs = config_.sendTimeoutMs;
      const TimePoint deadline = Clock::Now() + Clock::FromMilliseconds(std::max(timeoutMs, 0));
      while (!broken_ && connected_ && !closing_ && freeBlocks() < needed && peerHealth_) {
        if (timeoutMs < 0) {
          sendBlockCond_.Wait(block);
        } else if (!sendBlockCond_.WaitUntil(block, deadline) || Clock::Now() >= deadline) {
          break;
        }
      }
    }
    if (broken_ || closing_) throw CUDTException(2, 1, 0);
    if (!connected_) throw CUDTException(2, 2, 0);
    if (!peerHealth_) {
      peerHealth_ = true;
      throw CUDTException(7, 0, 0);
    }
    if (freeBlocks() < needed) {
      if (config_.sendTimeoutMs < 0) {
        SRT_LOG(logs::as.error)
            << "IPE: sendmsg: the loop exited, while not enough size, still connected, peer healthy. Impossible.";
        return 0;
      }
      throw CUDTException(6, 3, 0);
    }
  }

  const bool wasQuiet = sendBuffer_->GetCurrentBlockCount() == 0;
  if (wasQuiet) {
    MutexGuard stats(statsLock_);
    stats_.sendDurationStart = Clock::Now();
  }
  if (!messageApi) length = static_cast<int>(std::min<int64_t>(length, static_cast<int64_t>(freeBlocks()) * payloadSize));

  {
    MutexGuard ack(ackLock_);
    const int32_t scheduled = sndNextSeq_.load();
    // A group member that has this message already (another link numbered it) counts it as sent.
    if (isGroupMember() && control.packetSequence != -1 && scheduled != -1 &&
        SeqNo::compare(control.packetSequence, scheduled) < 0) {
      return length;
    }
    control.packetSequence = scheduled != -1 ? scheduled : SeqNo::next(sndCurrSeq_.load());
    if (control.sourceTimeUs != 0 && control.sourceTimeUs < TicksToMicroseconds(startTime_)) {
      SRT_LOG(logs::as.error) << "Wrong source time was provided. Sending is rejected.";
      throw CUDTException(5, 9, 0);
    }
    if (!(messageApi && config_.tsbpdMode)) control.sourceTimeUs = 0;
    const int32_t first = control.packetSequence;
    sendBuffer_->addMessage(data, length, control);
    sndNextSeq_ = control.packetSequence;
    control.packetSequence = first;
    if (sendBuffer_->GetCurrentBlockCount() >= config_.sendBufferPackets) {
      CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_WRITE, false);
    }
  }
  if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->update(this, false, Clock::Now());
  }
  // The first data in flight arms the retransmission and acknowledgement checks.
  if (wasQuiet && receiveQueue_ != nullptr) receiveQueue_->wake();
  return length;
}

int CUDT::sendmsg(const char* data, int length, int ttlMs, bool inOrder, int64_t sourceTimeUs) {
  MessageControl control;
  control.ttlMs = ttlMs;
  control.inOrder = inOrder ? 1 : 0;
  control.sourceTimeUs = sourceTimeUs;
  return sendmsg2(data, length, control);
}

int64_t CUDT::sendfile(std::istream& in, int64_t& offset, int64_t size, int blockSize) {
  if (broken_ || closing_) throw CUDTException(2, 1, 0);
  if (!connected_ || congestion_ == nullptr || sendBuffer_ == nullptr) throw CUDTException(2, 2, 0);
  if (size <= 0 && size != -1) return 0;
  if (blockSize <= 0) throw CUDTException(5, 3, 0);
  if (!congestion_->checkTransArgs(TRANS_API_FILE, TRANS_SEND, nullptr, static_cast<size_t>(size), -1, false)) {
    throw CUDTException(5, 10, 0);
  }
  if (!cryptoReadyToSend()) {
    SRT_LOG(logs::as.error)
        << "Encryption is required, but the peer did not supply correct credentials. Sending rejected.";
    throw CUDTException(1, 4, 0);
  }

  MutexGuard sendGuard(sendLock_);
  if (sendBuffer_->GetCurrentBlockCount() == 0) {
    MutexGuard ack(ackLock_);
    retransmitCount_ = 1;
    lastAckResponseTime_ = Clock::Now();
  }
  if (size == -1) {
    in.seekg(0, std::ios::end);
    size = static_cast<int64_t>(in.tellg());
    if (in.fail() || offset > size) throw CUDTException(4, 1, 0);
  }
  in.seekg(static_cast<std::streamoff>(offset));
  if (in.fail()) throw CUDTException(4, 1, 0);
  if (size <= 0) return 0;

  int64_t remaining = size;
  while (remaining > 0) {
    if (in.fail() || in.bad()) throw CUDTException(4, 4, 0);
    if (in.eof()) break;
    const int unit = static_cast<int>(std::min<int64_t>(remaining, blockSize));
    {
      MutexGuard block(sendBlockLock_);
      while (!broken_ && connected_ && !closing_ &&
             sendBuffer_->GetCurrentBlockCount() >= config_.sendBufferPackets && peerHealth_) {
        sendBlockCond_.Wait(block);
      }
    }
    if (broken_ || closing_) throw CUDTException(2, 1, 0);
    if (!connected_) throw CUDTException(2, 2, 0);
    if (!peerHealth_) {
      peerHealth_ = true;
      throw CUDTException(7, 0, 0);
    }
    const bool wasQuiet = sendBuffer_->GetCurrentBlockCount() == 0;
    if (wasQuiet) {
      MutexGuard stats(statsLock_);
      stats_.sendDurationStart = Clock::Now();
    }
    {
      MutexGuard ack(ackLock_);
      const int added = sendBuffer_->addFromStream(in, unit);
      if (added > 0) {
        offset += added;
        remaining -= added;
      }
      if (sendBuffer_->GetCurrentBlockCount() >= config_.sendBufferPackets) {
        CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_WRITE, false);
      }
    }
    if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
      sendQueue_->schedule()->update(this, false, Clock::Now());
    }
    if (wasQuiet && receiveQueue_ != nullptr) receiveQueue_->wake();
  }
  return size - remaining;
}

int CUDT::sndDropTooLate() {
  // Both ends must drop: a receiver that waits for every packet would wait for these forever.
  if (!tooLateDrop_ || !peerTooLateDrop_ || sendBuffer_ == nullptr) return 0;
  if (!config_.messageApi) {
    SRT_LOG(logs::as.error) << "The SRTO_TLPKTDROP flag can only be used with message API.";
    throw CUDTException(5, 10, 0);
  }
  if (config_.sendDropExtraMs < 0) return 0;
  const TimePoint now = Clock::Now();
  const int64_t ageMs = Clock::ToMilliseconds(sendBuffer_->bufferingDelay(now));
  const int thresholdMs =
      std::max(config_.sendDropExtraMs + peerTsbpdDelayMs_, kSenderDropFloorMs) + kSenderDropMarginMs;
  if (ageMs <= thresholdMs) return 0;

  MutexGuard ack(ackLock_);
  int bytes = 0;
  int32_t nextMessage = 1;
  const int dropped = sendBuffer_->dropOlderThan(bytes, nextMessage, now - Clock::FromMilliseconds(thresholdMs));
  if (dropped <= 0) return 0;
  flowWindowSize_ += dropped;
  {
    MutexGuard stats(statsLock_);
    stats_.sendDropped.add(static_cast<uint32_t>(dropped), static_cast<uint64_t>(bytes));
  }
  sndLastAck_ = SeqNo::add(sndLastAck_.load(), dropped);
  sndLastDataAck_ = SeqNo::add(sndLastDataAck_.load(), dropped);
  const int32_t lastDropped = SeqNo::previous(sndLastDataAck_.load());
  if (senderLoss_ != nullptr) senderLoss_->removeThrough(lastDropped);
  if (SeqNo::compare(sndCurrSeq_.load(), lastDropped) < 0) sndCurrSeq_ = lastDropped;
  groupNoteSendDrop(nextMessage);
  return dropped;
}

bool CUDT::overrideSndSeqNo(int32_t sequence) {
  MutexGuard ack(ackLock_);
  const int32_t current = sndCurrSeq_.load();
  const int32_t offset = SeqNo::offset(current, sequence);
  if (offset < 0) {
    SRT_LOG(logs::gm.error) << "IPE: Overriding with seq %" << sequence << " DISCREPANCY against current %"
                            << current << " and next sched %" << sndNextSeq_.load() << " - diff=" << offset;
    return false;
  }
  setSendAcknowledged(sequence);
  sndNextSeq_ = sequence;
  sndCurrSeq_ = SeqNo::previous(sequence);
  return true;
}

// ---- Packet production.

bool CUDT::packData(Packet& packet, TimePoint& nextSendTime, SocketAddress& source) {
  const TimePoint now = Clock::Now();
  nextSendTime = now;
  if (!nextSendTime_.IsZero() && nextSendTime_ < now) sendTimeDebt_ += (now - nextSendTime_).Ticks();

  MutexGuard connection(connectionLock_);
  if (!opened_ || sendBuffer_ == nullptr) return false;

  bool isNew = false;
  bool probe = false;
  int length = 0;
  // In live mode a fresh packet is worth more than a late repair.
  const bool freshFirst = tooLateDrop_ && peerTooLateDrop_ && config_.messageApi &&
                          !sendBuffer_->nextOriginTime().IsZero();
  if (!freshFirst) length = packLostData(packet);
  if (length > 0) {
    packet.SetDestinationId(static_cast<uint32_t>(peerId_));
  } else if (packetFilter_ != nullptr && packFilterControl(packet)) {
    packet.SetDestinationId(static_cast<uint32_t>(peerId_));
    length = static_cast<int>(packet.GetLength());
    MutexGuard stats(statsLock_);
    stats_.filterExtraSent.add();
  } else {
    if (!packUniqueData(packet)) {
      nextSendTime_ = TimePoint();
      sendTimeDebt_ = 0;
      return false;
    }
    if (packetFilter_ != nullptr) packetFilter_->feedSource(packet);
    isNew = true;
    probe = packet.GetSequenceNumber() % 16 == 0;
    length = static_cast<int>(packet.GetLength());
  }

  lastSendTime_ = now.Ticks();
  resendHsReqIfDue(TimePoint());
  emitCongestionEvent(kSendEventNumber, packet);
  {
    MutexGuard stats(statsLock_);
    stats_.sent.add(1, static_cast<uint64_t>(length));
    if (isNew) stats_.sentUnique.add(1, static_cast<uint64_t>(length));
  }

  const int64_t period = sendPeriod_.load();
  const int64_t debt = sendTimeDebt_.load();
  if (probe) {
    // The second packet of the pair follows at once; the gap it skips is owed.
    nextSendTime = now;
    sendTimeDebt_ = debt - period;
  } else if (debt < period) {
    nextSendTime = now + Duration(period - debt);
    sendTimeDebt_ = 0;
  } else {
    nextSendTime = now;
    sendTimeDebt_ = debt - period;
  }
  nextSendTime_ = nextSendTime;
  source = sourceAddress_;
  return length >= 0;
}

bool CUDT::packFilterControl(Packet& packet) {
  int keyFlags = 0;
  {
    MutexGuard ack(ackLock_);
    keyFlags = sendKeyFlags();
  }
  return packetFilter_->PackControl(packet, sndCurrSeq_.load(), keyFlags);
}

bool CUDT::packUniqueData(Packet& packet) {
  int keyFlags = 0;
  TimePoint origin;
  {
    MutexGuard ack(ackLock_);
    const int window = std::min(flowWindowSize_.load(), congestionWindow_.load());
    const int32_t inFlight = SeqNo::span(sndLastAck_.load(), SeqNo::next(sndCurrSeq_.load()));
    if (window < inFlight) return false;
    // A secret without a cipher: nothing may leave in the clear.
    keyFlags = sendKeyFlags();
    int skipped = 0;
    const int length = sendBuffer_->readData(packet, origin, keyFlags, skipped);
    if (skipped > 0) sndCurrSeq_ = SeqNo::add(sndCurrSeq_.load(), skipped);
    if (length == 0) {
      if (skipped > 0) sndLastSentSeq_ = sndCurrSeq_.load();
      return false;
    }
    sndCurrSeq_ = SeqNo::next(sndCurrSeq_.load());
    sndLastSentSeq_ = sndCurrSeq_.load();  // what ACKs and loss reports may name
  }
  if (isGroupMember()) {
    // The packet carries the number its message was given when added, which the group keeps
    // the same on every link.
    if (!alignGroupSequence(packet)) return false;
  }
  packet.SetSequenceNumber(sndCurrSeq_.load());
  packet.SetDestinationId(static_cast<uint32_t>(peerId_));
  setDataPacketTS(packet, origin);
  if (keyFlags == 0) return true;
  if (crypto_ != nullptr && crypto_->encrypt(packet) == 0) {
    // Keys are refreshed and announced on the packet count.
    regenCryptoKm();
    return true;
  }
  SRT_LOG(logs::qs.error) << "ENCRYPT FAILED - packet won't be sent, size=" << packet.GetLength();
  return false;
}

bool CUDT::alignGroupSequence(const Packet& packet) {
  const int32_t scheduling = packet.GetSequenceNumber();
  const int32_t current = sndCurrSeq_.load();
  const int32_t distance = SeqNo::offset(current, scheduling);
  if (distance == 0) return true;
  if (distance < 0) {
    SRT_LOG(logs::qs.error) << "IPE: packData: SCHEDULING sequence " << scheduling
                            << " is behind of EXTRACTION sequence " << current << ", dropping this packet: DIFF="
                            << distance << " STAMP=" << PayloadStamp(packet);
    return false;
  }
  if (current == isn_) {
    SRT_LOG(logs::qs.warn) << "packUniqueData: Fixing EXTRACTION sequence " << current << " from SCHEDULING sequence "
                           << scheduling << " for the first packet: DIFF=" << distance
                           << " STAMP=" << PayloadStamp(packet);
  } else {
    SRT_LOG(logs::qs.error) << "IPE: packUniqueData: Fixing EXTRACTION sequence " << current
                            << " from SCHEDULING sequence " << scheduling
                            << " in the middle of transition: DIFF=" << distance << " STAMP=" << PayloadStamp(packet);
  }
  SRT_LOG(logs::qs.warn) << "packUniqueData: Sending DROPREQ: SEQ: " << current << " - "
                         << SeqNo::previous(scheduling) << " (" << distance << " packets)";
  int32_t range[2] = {current, SeqNo::previous(scheduling)};
  const int32_t messageNumber = 0;
  sendCtrl(UMSG_DROPREQ, &messageNumber, range, static_cast<int>(sizeof range));
  MutexGuard ack(ackLock_);
  sndCurrSeq_ = scheduling;
  sndLastSentSeq_ = scheduling;
  setSendAcknowledged(scheduling);
  return true;
}

bool CUDT::cryptoReadyToSend() const {
  // An engine made without a connection step has no crypto control: only a secret needs one.
  if (crypto_ == nullptr) return config_.passphrase.length() == 0;
  return !crypto_->hasSecret() || crypto_->hasSendContext();
}

int CUDT::sendKeyFlags() const {
  if (crypto_ == nullptr) return config_.passphrase.length() > 0 ? -1 : 0;
  if (crypto_->hasSendContext()) return crypto_->sendKeyFlags();
  return crypto_->hasSecret() ? -1 : 0;
}

int CUDT::packLostData(Packet& packet) {
  if (senderLoss_ == nullptr) return 0;
  const TimePoint now = Clock::Now();
  TimePoint origin;
  int length = 0;
  int32_t sequence = -1;
  {
    MutexGuard ack(ackLock_);
    // RTT minus four variances: a negative interval skips nothing.
    const int64_t minIntervalUs = static_cast<int64_t>(srtt_.load()) - 4 * static_cast<int64_t>(rttVar_.load());
    for (;;) {
      sequence = senderLoss_->takeFirst();
      if (sequence < 0) return 0;
      const int32_t dataAck = sndLastDataAck_.load();
      const int32_t offset = SeqNo::offset(dataAck, sequence);
      if (offset < 0) {
        SRT_LOG(logs::qs.error) << "IPE/EPE: packLostData: LOST packet negative offset: seqoff(seqno() "
                                << sequence << ", m_iSndLastDataAck " << dataAck << ")=" << offset
                                << ". Continue, request DROP";
        int32_t range[2] = {sequence, SeqNo::previous(dataAck)};
        const int32_t messageNumber = 0;
        sendCtrl(UMSG_DROPREQ, &messageNumber, range, static_cast<int>(sizeof range));
        continue;
      }
      if (peerNakReport_ && config_.retransmitPolicy != 0 && minIntervalUs >= 0) {
        const TimePoint last = sendBuffer_->retransmitTimeAt(offset);
        if (!last.IsZero() && last > now - Clock::FromMicroseconds(minIntervalUs)) continue;
      }
      CSndBuffer::DropRange drop;
      length = sendBuffer_->readData(offset, packet, origin, drop);
      if (length == -1) {
        int32_t range[2] = {drop.first, drop.last};
        const int32_t messageNumber = drop.messageNumber;
        sendCtrl(UMSG_DROPREQ, &messageNumber, range, static_cast<int>(sizeof range));
        senderLoss_->removeThrough(drop.last);
        if (SeqNo::compare(sndCurrSeq_.load(), drop.last) < 0) sndCurrSeq_ = drop.last;
        continue;
      }
      if (length == 0) continue;
      break;
    }
    // The stored block of an AES-GCM connection carries its tag after the payload.
    if (authTagSize() > 0) {
      length += authTagSize();
      packet.SetLength(length);
    }
  }
  packet.SetSequenceNumber(sequence);
  {
    MutexGuard stats(statsLock_);
    stats_.retransmitted.add(1, static_cast<uint64_t>(length));
  }
  if (peerRexmitFlag_) packet.SetRetransmitted(true);
  setDataPacketTS(packet, origin);
  return length;
}

void CUDT::setDataPacketTS(Packet& packet, TimePoint originTime) {
  TimePoint start;
  {
    MutexGuard stats(statsLock_);
    start = startTime_;
  }
  const TimePoint now = Clock::Now();
  TimePoint reference = now;
  if (peerTsbpd_) {
    if (originTime < start) {
      SRT_LOG(logs::qs.error) << "setPacketTS: reference time=" << TicksToMicroseconds(originTime)
                              << " is in the past towards start time=" << TicksToMicroseconds(start)
                              << " - setting NOW as reference time for the data packet";
    } else {
      reference = originTime;
    }
  }
  packet.SetTimestamp(static_cast<uint32_t>(Clock::ToMicroseconds(reference - start)));
}

void CUDT::resendHsReqIfDue(TimePoint deadline) {
  if (!config_.tsbpdMode || !config_.sender || hsReqRetryCount_ <= 0) return;
  const TimePoint now = Clock::Now();
  if (!deadline.IsZero()) {
    if (now < deadline) return;
  } else if (hsReqRetryCount_ <= 10) {
    return;
  }
  hsReqLastTime_ = now;
  --hsReqRetryCount_;
  sendSrtMsg(SRT_CMD_HSREQ, nullptr, 0);
}

void CUDT::emitCongestionEvent(int event, const Packet& packet) { emitEvent(event, CcEventArg::OfPacket(packet)); }

}  // namespace srt
