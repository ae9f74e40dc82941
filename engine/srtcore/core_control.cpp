// Control packets, acknowledgement, loss reports, retransmission, the periodic checks and
// connection expiry.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "srtcore/api.h"
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/queue.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// The peer version that gets the link capacity in bytes as an eighth ACK word.
constexpr uint32_t kAckCapacityBytesVersion = 0x010002;
// A peer reporting exactly these round-trip figures has not measured anything yet.
constexpr int kInitialRttUs = 100000;
constexpr int kInitialRttVarUs = 50000;
// The largest round trip, and variance, taken from a peer's ACK: ten seconds, far beyond any
// link a live stream crosses. A report outside 1 µs .. this (or a negative variance) is no
// measurement; taken, it would make the retransmission time-out negative or endless.
constexpr int kMaxPeerRttUs = 10 * 1000 * 1000;
// At most one ACKACK per this many µs, except for a repeated ACK number.
constexpr int64_t kAckAckSpacingUs = 10000;
// The ACK numbers an ACKACK may name and still count as out of order, not unknown.
constexpr int32_t kAckWindowNumbers = 1024;
constexpr int kLightAckPackets = 64;
constexpr int kExpiryCountLimit = 16;
constexpr int64_t kKeepaliveIntervalUs = 1000000;

// Bit 31 of a loss-report word starts a range.
constexpr uint32_t kLossRangeBit = 0x80000000u;

// The round trip, or its variance, moved an eighth (a quarter) of the way to a sample, in 64
// bits: a large old value and sample do not overflow.
int SmoothedTowards(int old, int64_t sample, int weight) {
  return static_cast<int>(((weight - 1) * static_cast<int64_t>(old) + sample) / weight);
}

// The controller's answers; a connection without one has only the engine's own rules.
int64_t ControllerAckPeriodUs(SrtCongestionControlBase* controller) {
  if (controller != nullptr) return controller->ackPeriodUs();
  return 0;
}

int ControllerAckPacketInterval(SrtCongestionControlBase* controller) {
  if (controller != nullptr) return controller->ackPacketInterval();
  return 0;
}

int64_t ControllerExpiryUs(SrtCongestionControlBase* controller) {
  if (controller != nullptr) return controller->expiryTimeoutUs();
  return 0;
}

// 1 fast (live), 0 late (file); -1 without a controller.
int ControllerRetransmissionStyle(SrtCongestionControlBase* controller) {
  if (controller != nullptr) return controller->retransmissionStyle();
  return -1;
}

// The loss-report interval in µs before the engine's minimum.
int64_t ControllerLossReportIntervalUs(SrtCongestionControlBase* controller, int64_t baseUs,
                                       int64_t speed, int64_t lossLength) {
  if (controller != nullptr) return controller->adjustLossReportInterval(baseUs, speed, lossLength);
  if (speed > 0) return baseUs + lossLength * 1000000 / speed;
  return baseUs;
}

// Writes loss-report words for the ranges: a single number as one word, a longer range as its
// start with bit 31 set and its end.
void EncodeLossWords(const CUDT::LossRanges& ranges, std::vector<int32_t>& words) {
  words.clear();
  for (const auto& [first, last] : ranges) {
    if (first == last) {
      words.push_back(first);
    } else {
      words.push_back(static_cast<int32_t>(static_cast<uint32_t>(first) | kLossRangeBit));
      words.push_back(last);
    }
  }
}

}  // namespace

// ---- Sending control packets.

void CUDT::sendCtrl(int type, const int32_t* lparam, void* rparam, int size) {
  Packet packet;
  int sent = 0;
  const TimePoint now = Clock::Now();
  auto transmit = [&]() -> int {
    packet.SetDestinationId(static_cast<uint32_t>(peerId_));
    setPacketTimestamp(packet, now);
    if (sendQueue_ == nullptr) return 0;
    return sendQueue_->sendto(peerAddress_, packet, sourceAddress_);
  };

  switch (type) {
    case UMSG_ACK:
      sent = sendCtrlAck(packet, size);
      break;

    case UMSG_ACKACK:
    case UMSG_KEEPALIVE:
    case UMSG_PEERERROR:
      packet.PackControl(type, lparam, nullptr, 0);
      sent = transmit();
      break;

    case UMSG_CGWARNING:
      packet.PackControl(type, nullptr, nullptr, 0);
      sent = transmit();
      lastWarningTime_ = now;
      break;

    case UMSG_SHUTDOWN:
      if (peerId_ == 0) return;
      packet.PackControl(type, nullptr, nullptr, 0);
      sent = transmit();
      break;

    case UMSG_DROPREQ: {
      int32_t body[2] = {0, 0};
      if (rparam != nullptr) std::memcpy(body, rparam, sizeof(body));
      packet.PackControl(type, lparam, body, sizeof(body));
      sent = transmit();
      break;
    }

    case UMSG_HANDSHAKE: {
      // The record's own length: a version 4 record is 48 bytes, one with extensions longer.
      if (rparam == nullptr || size <= 0) return;
      packet.PackControl(type, nullptr, rparam, static_cast<size_t>(size));
      sent = transmit();
      break;
    }

    case UMSG_LOSSREPORT: {
      if (rparam != nullptr) {
        // The caller's words, `size` of them.
        if (size > 0) {
          packet.PackControl(type, nullptr, rparam, static_cast<size_t>(size) * 4);
          sent = transmit();
          MutexGuard stats(statsLock_);
          stats_.lossReportSent.add();
        }
      } else if (receiverLoss_ != nullptr) {
        // Periodic: as much of the receiver loss list as one packet carries.
        const int limit = std::max(1, maxPayloadSize_ / 4);
        std::vector<int32_t> words(static_cast<size_t>(limit));
        int count = 0;
        {
          MutexGuard guard(rcvLossLock_);
          if (receiverLoss_->lossCount() > 0) receiverLoss_->exportRanges(words.data(), count, limit);
        }
        if (count > 0) {
          packet.PackControl(type, nullptr, words.data(), static_cast<size_t>(count) * 4);
          sent = transmit();
          MutexGuard stats(statsLock_);
          stats_.lossReportSent.add();
        }
      }
      // The next interval from the round trip, the receiving speed and the loss length.
      const int64_t baseUs = static_cast<int64_t>(srtt_) + 4 * static_cast<int64_t>(rttVar_);
      int bytesPerSecond = 0;
      const int speed = arrivalWindow_.receiveSpeed(bytesPerSecond);
      int lossLength = 0;
      if (receiverLoss_ != nullptr) {
        MutexGuard guard(rcvLossLock_);
        lossLength = receiverLoss_->lossCount();
      }
      const int64_t intervalUs = ControllerLossReportIntervalUs(congestion_, baseUs, speed, lossLength);
      lossReportInterval_ = std::max(Clock::FromMicroseconds(intervalUs), minLossReportInterval_);
      break;
    }

    case UMSG_EXT: {
      packet.PackControl(type, lparam, rparam, rparam != nullptr ? static_cast<size_t>(size) : 0);
      sent = transmit();
      break;
    }

    default:
      return;
  }

  if (sent > 0) lastSendTime_ = now.Ticks();
}

// ---- The receiver's acknowledgement.

bool CUDT::getFirstNoncontSequence(int32_t& sequence, std::string& reason) {
  const int32_t expected = SeqNo::next(rcvCurrSeq_);
  if (!config_.tsbpdMode && config_.messageApi) {
    MutexGuard guard(rcvLossLock_);
    const int32_t firstLost = receiverLoss_ != nullptr ? receiverLoss_->firstLoss() : -1;
    if (firstLost < 0) {
      sequence = expected;
      reason = "expected next";
    } else {
      sequence = firstLost;
      reason = "first lost";
    }
    return true;
  }

  // The caller holds the receive-buffer lock.
  if (receiveBuffer_ == nullptr) {
    sequence = expected;
    reason = "expected next";
    return true;
  }
  const int32_t firstUnread = receiveBuffer_->firstUnreadSequence();
  reason = firstUnread == expected ? "expected next" : "first lost";
  if (SeqNo::compare(firstUnread, expected) > 0) {
    SRT_LOG(logs::xt.error) << "IPE: NONCONT-SEQUENCE: RCV buffer first non-read %" << firstUnread
                            << ", RCV latest seqno %" << int32_t(rcvCurrSeq_);
    sequence = expected;
    return true;
  }
  sequence = firstUnread;
  return true;
}

int CUDT::sendCtrlAck(Packet& packet, int size) {
  const TimePoint now = Clock::Now();
  MutexGuard bufferGuard(rcvBufferLock_);
  if (receiveBuffer_ == nullptr) return 0;

  auto availableFor = [this](int32_t firstUnacknowledged) {
    return receiveBuffer_->availableSpace(firstUnacknowledged);
  };
  const bool drained = bufferWasFull_ && availableFor(rcvLastAck_) > 0;

  int32_t ack = 0;
  std::string reason;
  getFirstNoncontSequence(ack, reason);

  if (ack == rcvLastAckAck_ && !drained) return 0;

  auto send = [&]() -> int {
    packet.SetDestinationId(static_cast<uint32_t>(peerId_));
    setPacketTimestamp(packet, now);
    if (sendQueue_ == nullptr) return 0;
    return sendQueue_->sendto(peerAddress_, packet, sourceAddress_);
  };

  if (size == 4 && !drained) {
    bufferGuard.Unlock();
    packet.header()[0] = 0x80000000u | (static_cast<uint32_t>(UMSG_ACK) << 16);
    packet.header()[1] = 0;
    packet.AllocatePayload(4);
    std::memcpy(packet.GetPayload(), &ack, 4);
    packet.SetLength(4);
    return send();
  }

  const int64_t rttSpanUs = static_cast<int64_t>(srtt_) + 4 * static_cast<int64_t>(rttVar_);
  const int cmp = SeqNo::compare(ack, rcvLastAck_);
  if (cmp > 0) {
    if (SeqNo::compare(ack, receiveBuffer_->startSequence()) < 0) {
      SRT_LOG(logs::xt.error) << "sendCtrlAck: IPE: invalid ACK from %" << rcvLastAck_ << " to %" << ack
                              << " (" << SeqNo::offset(rcvLastAck_, ack) << " packets) buffer=%"
                              << receiveBuffer_->startSequence();
    }
    rcvLastAck_ = ack;
    const CRcvBuffer::PacketInfo ready = receiveBuffer_->GetReadyPacketInfo(now);
    bufferGuard.Unlock();
    groupNoteAck(ready.sequence);

    // Wake the reader of what the acknowledgement made readable.
    if (config_.tsbpdMode) {
      MutexGuard guard(recvLock_);
      if (tsbpdNeedsWakeup_) tsbpdCond_.NotifyOne();
    } else {
      bool readable = false;
      {
        MutexGuard guard(recvLock_);
        {
          MutexGuard buffer(rcvBufferLock_);
          readable = receiveBuffer_->IsReadyToRead(now);
        }
        if (readable && config_.recvSync) recvDataCond_.NotifyOne();
      }
      if (readable) {
        CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_READ, true);
      }
    }
    bufferGuard.Lock();
    if (receiveBuffer_ == nullptr) return 0;
  } else if (cmp == 0) {
    if (!drained && now - lastRateReportTime_ < Clock::FromMicroseconds(rttSpanUs)) return 0;
  } else {
    if (!drained) {
      SRT_LOG(logs::xt.error) << "sendCtrl(UMSG_ACK): IPE: curr(" << reason << ") %" << ack << " <% last %"
                              << rcvLastAck_;
      return 0;
    }
  }

  if (!(SeqNo::compare(rcvLastAck_, rcvLastAckAck_) > 0 || drained)) return 0;

  ackNumber_ = ackNumber_ == SeqNo::MAX ? 0 : ackNumber_ + 1;
  int32_t words[8] = {};
  words[0] = rcvLastAck_;
  words[1] = srtt_;
  words[2] = rttVar_;
  words[3] = availableFor(rcvLastAck_);
  bufferWasFull_ = words[3] == 0;

  size_t bytes = 16;
  if (now - lastRateReportTime_ > ackInterval_) {
    int bytesPerSecond = 0;
    words[4] = arrivalWindow_.receiveSpeed(bytesPerSecond);
    words[5] = probeWindow_.linkCapacity();
    words[6] = bytesPerSecond;
    if (peerSrtVersion_ == kAckCapacityBytesVersion) {
      words[7] = words[5] * maxPayloadSize_;
      bytes = 32;
    } else if (peerSrtVersion_ > kAckCapacityBytesVersion) {
      bytes = 28;
    } else {
      bytes = 24;
    }
    lastRateReportTime_ = now;
  }

  packet.header()[0] = 0x80000000u | (static_cast<uint32_t>(UMSG_ACK) << 16);
  packet.header()[1] = static_cast<uint32_t>(ackNumber_);
  packet.AllocatePayload(bytes);
  std::memcpy(packet.GetPayload(), words, bytes);
  packet.SetLength(static_cast<int64_t>(bytes));
  const int sent = send();
  ackWindow_.record(ackNumber_, rcvLastAck_);
  {
    MutexGuard stats(statsLock_);
    stats_.ackSent.add();
  }
  return sent;
}

// ---- Received control packets.

void CUDT::dispatchControlPacket(Packet& packet) {
  const TimePoint now = Clock::Now();
  expiryCount_ = 1;
  lastResponseTime_ = now.Ticks();
  peerProof_.noteHeard();
  const int controlType = packet.GetControlType();
  if (controlType == UMSG_ACK || controlType == UMSG_ACKACK || controlType == UMSG_LOSSREPORT) {
    peerProof_.noteReceiving();
  }

  switch (packet.GetControlType()) {
    case UMSG_ACK:
      processCtrlAck(packet, now);
      break;
    case UMSG_ACKACK:
      processCtrlAckAck(packet, now);
      break;
    case UMSG_LOSSREPORT:
      processCtrlLossReport(packet);
      break;
    case UMSG_CGWARNING:
      sendPeriod_ = sendPeriod_.load() * 1125 / 1000;
      break;
    case UMSG_KEEPALIVE:
      onKeepalive(packet, now);
      break;
    case UMSG_HANDSHAKE:
      processCtrlHandshake(packet);
      break;
    case UMSG_SHUTDOWN:
      onPeerShutdown();
      break;
    case UMSG_DROPREQ:
      processCtrlDropReq(packet);
      break;
    case UMSG_PEERERROR:
      peerHealth_ = false;
      break;
    case UMSG_EXT:
      handleSrtControlMessage(packet);
      break;
    default:
      break;
  }
}

void CUDT::processCtrlAck(const Packet& packet, TimePoint now) {
  const size_t length = packet.GetLength();
  // Every ACK has its sequence word; anything shorter carries nothing to act on.
  if (length < 4 || packet.GetPayload() == nullptr) {
    SRT_LOG(logs::xt.error) << "Invalid ACK size 0 fields - less than minimum required!";
    return;
  }
  const size_t wordCount = std::min<size_t>(length / 4, 8);
  int32_t words[8] = {};
  std::memcpy(words, packet.GetPayload(), wordCount * 4);
  const int32_t ack = words[0];

  if (ack < 0) {
    SRT_LOG(logs::xt.error) << "ACK: IPE/EPE: received invalid ACK value: " << ack << " "
                            << Hex{static_cast<uint32_t>(ack)} << " (IGNORED)";
    return;
  }

  const int32_t sentLimit = SeqNo::next(sndLastSentSeq_);
  // Sender acknowledgement: release what the peer has.
  {
    MutexGuard ackGuard(ackLock_);
    if (SeqNo::compare(ack, sndLastDataAck_) > 0 && SeqNo::compare(ack, sentLimit) <= 0) {
      const int released = SeqNo::offset(sndLastDataAck_, ack);
      sndLastDataAck_ = ack;
      if (senderLoss_ != nullptr) senderLoss_->removeThrough(SeqNo::previous(ack));
      // A group member's group keeps its messages until some link acknowledged them.
      const bool member = isGroupMember();
      int32_t ackedMessage = 0;
      if (sendBuffer_ != nullptr) {
        const int count = std::min(released, sendBuffer_->GetCurrentBlockCount());
        if (member && count > 0) ackedMessage = sendBuffer_->getMsgNoAt(count - 1);
        sendBuffer_->acknowledge(count);
      }
      ackGuard.Unlock();
      CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_WRITE, true);
      // A closed socket lingering for its data may go now.
      if (lingering_) CUDTUnited::Instance().WakeCollectorForClosed();
      if (member) groupNoteAcknowledged(ackedMessage);
      if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
        sendQueue_->schedule()->update(this, true, now);
      }
      if (config_.sendSync) {
        MutexGuard guard(sendBlockLock_);
        sendBlockCond_.NotifyOne();
      }
      MutexGuard stats(statsLock_);
      const int64_t busy = Clock::ToMicroseconds(now - stats_.sendDurationStart);
      stats_.sendDurationTotalUs += busy;
      stats_.sendDurationUs += busy;
      stats_.sendDurationStart = now;
    }
  }

  if (length == 4) {
    // Light ACK: moves the flow window, nothing else. One beyond what was sent is not taken.
    MutexGuard ackGuard(ackLock_);
    if (SeqNo::compare(ack, sndLastAck_) >= 0 && SeqNo::compare(ack, sentLimit) <= 0) {
      flowWindowSize_ -= SeqNo::offset(sndLastAck_, ack);
      sndLastAck_ = ack;
      retransmitCount_ = 1;
      lastAckResponseTime_ = now;
    }
    return;
  }

  // Full ACK: confirm it with an ACKACK, at most once per 10 ms unless it repeats a number.
  const int32_t ackNumber = static_cast<int32_t>(packet.GetControlInfo());
  if (now - sndLastAckAckTime_ > Clock::FromMicroseconds(kAckAckSpacingUs) ||
      ackNumber == sndLastAckAckNumber_) {
    sendCtrl(UMSG_ACKACK, &ackNumber);
    sndLastAckAckNumber_ = ackNumber;
    sndLastAckAckTime_ = now;
  }

  bool reschedule = false;
  {
    MutexGuard ackGuard(ackLock_);
    if (SeqNo::compare(ack, sentLimit) > 0) {
      SRT_LOG(logs::xt.error) << "ATTACK/IPE: incoming ack seq " << ack << " exceeds current "
                              << int32_t(sndLastSentSeq_) << " by " << SeqNo::offset(sentLimit, ack) << "!";
      broken_ = true;
      brokenKeepSeconds_ = 0;
      ackGuard.Unlock();
      wakeReaders();
      CUDTUnited::Instance().WakeCollector();
      return;
    }
    if (SeqNo::compare(ack, sndLastAck_) >= 0) {
      const int32_t flight = SeqNo::span(sndLastAck_, sentLimit);
      const bool stuck = std::min<int32_t>(congestionWindow_, flowWindowSize_) < flight;
      if (wordCount >= 4) flowWindowSize_ = words[3];
      sndLastAck_ = ack;
      retransmitCount_ = 1;
      lastAckResponseTime_ = now;
      if (stuck && std::min<int32_t>(congestionWindow_, flowWindowSize_) >= SeqNo::span(ack, sentLimit)) {
        reschedule = true;
      }
    }
    if (SeqNo::compare(ack, sndLastFullAck_) <= 0) {
      if (reschedule && sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
        sendQueue_->schedule()->update(this, true, now);
      }
      return;
    }
    sndLastFullAck_ = ack;
  }
  if (reschedule && sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->update(this, true, now);
  }

  if (length % 4 != 0) {
    SRT_LOG(logs::xt.warn) << "Received UMSG_ACK payload is not evened up to 4-byte based field size - cutting to "
                           << length / 4 << " fields";
  }
  if (length / 4 < 4) {
    SRT_LOG(logs::xt.error) << "Invalid ACK size " << length / 4 << " fields - less than minimum required!";
    return;
  }

  // The peer's round trip. A socket that receives no data measures none of its own: it takes
  // the peer's figures (already smoothed there) as they are. Figures no link has are not taken.
  const int peerRtt = words[1];
  const int peerVar = words[2];
  bool dataReceived = false;
  {
    MutexGuard stats(statsLock_);
    dataReceived = stats_.received.packetsTotal > 0;
  }
  if (peerRtt <= 0 || peerRtt > kMaxPeerRttUs || peerVar < 0 || peerVar > kMaxPeerRttUs) {
    SRT_LOG(logs::xt.warn) << "ACK: peer's RTT " << peerRtt << " us, variance " << peerVar
                           << " us out of range - IGNORED.";
  } else if (firstRttTaken_) {
    if (!dataReceived) {
      srtt_ = peerRtt;
      rttVar_ = peerVar;
    } else if (!(peerRtt == kInitialRttUs && peerVar == kInitialRttVarUs)) {
      const int old = srtt_;
      srtt_ = SmoothedTowards(old, peerRtt, 8);
      rttVar_ = SmoothedTowards(rttVar_, std::abs(static_cast<int64_t>(old) - peerRtt), 4);
    }
  } else if (peerRtt != kInitialRttUs && peerVar != kInitialRttVarUs) {
    srtt_ = peerRtt;
    rttVar_ = peerVar;
    firstRttTaken_ = true;
  }

  // The peer's receiving rates.
  if (length / 4 >= 6) {
    const int capacity = words[5];
    const int rate = words[4];
    const int64_t byteRate = length / 4 >= 7 ? words[6] : static_cast<int64_t>(words[4]) * maxPayloadSize_;
    bandwidth_ = static_cast<int>((7 * static_cast<int64_t>(bandwidth_) + capacity) / 8);
    deliveryRate_ = static_cast<int>((7 * static_cast<int64_t>(deliveryRate_) + rate) / 8);
    byteDeliveryRate_ = static_cast<int>((7 * static_cast<int64_t>(byteDeliveryRate_) + byteRate) / 8);
  }

  updateCC(CC_EVENT_ACK, CcEventArg::OfNumber(ack));
  MutexGuard stats(statsLock_);
  stats_.ackReceived.add();
}

void CUDT::processCtrlAckAck(const Packet& packet, TimePoint now) {
  const int32_t ackNumber = static_cast<int32_t>(packet.GetControlInfo());
  int32_t ackSequence = -1;
  const int rtt = ackWindow_.match(ackNumber, ackSequence, now);
  if (rtt == -1) {
    if (ackNumber >= ackNumber_ - (kAckWindowNumbers - 1) && ackNumber <= ackNumber_) {
      std::string reason;
      if (allowFrequentLog(2, now, reason)) {
        SRT_LOG(logs::xt.warn) << "ACKACK out of order, skipping RTT calculation " << ackNumber
                               << ", last ACK sent: " << ackNumber_ << ", RTT (EWMA): " << int(srtt_) << ")."
                               << reason;
      }
    } else {
      SRT_LOG(logs::xt.warn) << "ACK record not found, can't estimate RTT " << ackNumber
                             << ", last ACK sent: " << ackNumber_ << ", RTT (EWMA): " << int(srtt_) << ")";
    }
    return;
  }
  if (rtt <= 0) {
    SRT_LOG(logs::xt.error) << "IPE: invalid RTT estimate " << rtt << ", possible time shift. Clock: WINQPC";
    return;
  }

  if (firstRttTaken_) {
    rttVar_ = SmoothedTowards(rttVar_, std::abs(static_cast<int64_t>(srtt_) - rtt), 4);
    srtt_ = SmoothedTowards(srtt_, rtt, 8);
  } else {
    srtt_ = rtt;
    rttVar_ = rtt / 2;
    firstRttTaken_ = true;
  }

  updateCC(CC_EVENT_ACKACK, CcEventArg::OfNumber(ackSequence));

  bool driftMoved = false;
  {
    MutexGuard buffer(rcvBufferLock_);
    if (config_.clockDrift && receiveBuffer_ != nullptr) {
      driftMoved = receiveBuffer_->addDriftSample(packet.GetTimestamp(), now, rtt);
    }
    if (SeqNo::compare(ackSequence, rcvLastAckAck_) > 0) rcvLastAckAck_ = ackSequence;
  }
  if (driftMoved) groupNoteDrift();
}

void CUDT::processCtrlHandshake(Packet& packet) {
  HandshakeRecord request;
  if (request.load(packet.GetPayload(), packet.GetLength()) < 0) return;
  // A connected socket answers only a request that is still asking (its answer was lost).
  if (request.reqtype <= 0 && !(config_.rendezvous && request.reqtype != HS_AGREEMENT)) return;

  HandshakeRecord answer = responseHandshake_;
  answer.ISN = isn_;
  answer.MSS = config_.mss;
  answer.FLW = config_.flightFlagSize;
  answer.reqtype = config_.rendezvous ? HS_AGREEMENT : HS_CONCLUSION;
  answer.srcID = socketId_;
  answer.version = request.version > 4 ? 5 : 4;
  answer.hasExtension = false;

  std::vector<char> buffer(static_cast<size_t>(std::max(maxPayloadSize_, 1456)), 0);
  Packet reply;
  reply.PackControl(UMSG_HANDSHAKE, nullptr, buffer.data(), buffer.size());
  {
    MutexGuard guard(connectionLock_);
    // A version-5 request's blocks are checked against the connection, never applied to it:
    // whoever sends a handshake to a running connection changes none of its keys or settings,
    // and its reject reason stays the one that may end it.
    uint32_t keyMaterial[CCryptoControl::KM_SLOT_WORDS] = {};
    size_t keyMaterialWords = 0;
    if (request.version > 4 && (responseHandshake_.type & 0xFFFF) != 0) {
      const int reason = rejectReason_;
      if (interpretSrtHandshake(request, packet, keyMaterial, &keyMaterialWords, HandshakeReading::RECHECK)) {
        if (config_.rendezvous && handshakeSide_ == HSD_RESPONDER) {
          SRT_LOG(logs::cn.error) << "processCtrl/HS: IPE???: RESPONDER should receive all its handshakes in "
                                     "handshake phase.";
        }
        answer.hasExtension = answer.reqtype == HS_CONCLUSION;
      } else {
        answer.version = 0;
        answer.reqtype = HS_FAILURE_BASE + static_cast<int>(REJ_ROGUE);
      }
      rejectReason_ = reason;
    }
    // An encrypted connection never answers without its key material: an empty key-material
    // answer would reset the connection's own key state.
    if (answer.hasExtension && keyMaterialWords == 0 && config_.passphrase.length() > 0) answer.hasExtension = false;
    // With blocks or without, the type word is made anew for what the answer carries: the one
    // copied from the peer's last handshake announces blocks this answer may not have.
    if (!createSrtHandshake(SRT_CMD_HSRSP, SRT_CMD_KMRSP, keyMaterial, keyMaterialWords, reply, answer)) return;
  }
  reply.SetDestinationId(static_cast<uint32_t>(peerId_));
  const TimePoint now = Clock::Now();
  setPacketTimestamp(reply, now);
  if (sendQueue_ != nullptr && sendQueue_->sendto(peerAddress_, reply, sourceAddress_) > 0) {
    lastSendTime_ = now.Ticks();
  }
}

void CUDT::breakFromReceiver() {
  sendCtrl(UMSG_SHUTDOWN);
  shutdown_ = true;
  closing_ = true;
  broken_ = true;
  brokenKeepSeconds_ = 60;
  {
    MutexGuard guard(recvLock_);
    tsbpdCond_.NotifyOne();
  }
  wakeAllWaiters();
  CUDTUnited::Instance().epoll().update_events(socketId_, epollIds_, SRT_EPOLL_ERROR, true);
  CUDTUnited::Instance().WakeCollector();
}

bool CUDT::allowFrequentLog(int kind, TimePoint now, std::string& reason) {
  if (kind < 0 || kind > 2) return false;
  const uint8_t bit = static_cast<uint8_t>(1u << kind);
  if (now < logGateTime_[kind] + Clock::FromSeconds(1)) {
    char text[64];
    const double ms = static_cast<double>(Clock::ToMicroseconds(now - logGateTime_[kind])) / 1000.0;
    std::snprintf(text, sizeof(text), "Too early - last one was %.6fms", ms);
    reason = text;
    const bool wasSet = (__atomic_fetch_or(&logGateMask_, bit, __ATOMIC_RELAXED) & bit) != 0;
    __atomic_fetch_add(&logGateSuppressed_[kind], 1, __ATOMIC_RELAXED);
    return !wasSet;
  }
  __atomic_store_n(&logGateMask_, bit, __ATOMIC_RELAXED);
  logGateTime_[kind] = now;
  const int suppressed = __atomic_exchange_n(&logGateSuppressed_[kind], 0, __ATOMIC_RELAXED);
  if (suppressed > 0) reason = "++SUPPRESSED: " + std::to_string(suppressed);
  return true;
}

// ---- Loss reports and retransmission.

void CUDT::reportLossRanges(const LossRanges& ranges) {
  if (ranges.empty()) return;
  std::vector<int32_t> words;
  EncodeLossWords(ranges, words);
  sendCtrl(UMSG_LOSSREPORT, nullptr, words.data(), static_cast<int>(words.size()));
}

int CUDT::maybeSendPeriodicLossReport(TimePoint now) {
  if (!config_.nakReport || arqLevel_ != 2) return 0;
  int lossLength = 0;
  if (receiverLoss_ != nullptr) {
    MutexGuard guard(rcvLossLock_);
    lossLength = receiverLoss_->lossCount();
  }
  int result = 0;
  const Duration checkSpan = Clock::FromMilliseconds(2 * PERIODIC_CHECK_MS);
  if (lossLength > 0 && !lossFreeCheck_.IsZero() && now - lossFreeCheck_ > checkSpan) {
    // The interval runs from the last check without losses, two check periods back at most
    // for an engine checked every period. A quiet engine is checked seldom: its first periodic
    // report is timed as if that check lay two periods back, not from its last keep-alive.
    const TimePoint earliest = now - checkSpan + lossReportInterval_;
    if (nextLossReportTime_ < earliest) nextLossReportTime_ = earliest;
  }
  lossFreeCheck_ = lossLength > 0 ? TimePoint() : now;
  if (lossLength > 0) {
    if (nextLossReportTime_ >= now) return 0;
    sendCtrl(UMSG_LOSSREPORT);
    result = 4;
  }
  nextLossReportTime_ = now + lossReportInterval_;
  return result;
}

void CUDT::processCtrlLossReport(const Packet& packet) {
  // Whole words only; a range start in the last word has no end and is left out.
  const size_t wordCount = packet.GetPayload() != nullptr ? packet.GetLength() / 4 : 0;
  std::vector<uint32_t> words(wordCount);
  if (wordCount > 0) std::memcpy(words.data(), packet.GetPayload(), wordCount * 4);

  auto dropRequest = [this](int32_t first, int32_t last) {
    int32_t range[2] = {first, last};
    const int32_t message = 0;
    sendCtrl(UMSG_DROPREQ, &message, range, sizeof(range));
  };
  auto countLost = [this](int inserted) {
    if (inserted <= 0) return;
    MutexGuard stats(statsLock_);
    stats_.sendLost.add(static_cast<uint32_t>(inserted));
  };

  bool valid = true;
  int32_t offending = 0;
  {
    MutexGuard ackGuard(ackLock_);
    const int32_t lastSent = sndLastSentSeq_;
    for (size_t i = 0; i < wordCount; ++i) {
      if ((words[i] & kLossRangeBit) != 0) {
        if (i + 1 >= wordCount) {
          SRT_LOG(logs::xt.warn) << "rcv LOSSREPORT: range start %" << int32_t(words[i] & ~kLossRangeBit)
                                 << " in the last word has no end - IGNORED";
          break;
        }
        const int32_t first = static_cast<int32_t>(words[i] & ~kLossRangeBit);
        int32_t last = static_cast<int32_t>(words[i + 1] & ~kLossRangeBit);
        ++i;
        if (SeqNo::compare(first, last) > 0 || SeqNo::compare(last, lastSent) > 0) {
          SRT_LOG(logs::xt.error) << "rcv LOSSREPORT rng " << first << " - " << last << " with last sent "
                                  << lastSent << " - DISCARDING";
          valid = false;
          offending = last;
          break;
        }
        int inserted = 0;
        if (SeqNo::compare(first, sndLastAck_) < 0) {
          if (SeqNo::compare(last, sndLastAck_) >= 0) {
            if (senderLoss_ != nullptr) inserted = senderLoss_->insert(sndLastAck_, last);
            last = SeqNo::previous(sndLastAck_);
          }
          dropRequest(first, last);
        } else if (senderLoss_ != nullptr) {
          inserted = senderLoss_->insert(first, last);
        }
        countLost(inserted);
      } else {
        const int32_t sequence = static_cast<int32_t>(words[i]);
        if (SeqNo::compare(sequence, sndLastAck_) < 0) {
          dropRequest(sequence, sequence);
        } else if (SeqNo::compare(sequence, lastSent) > 0) {
          SRT_LOG(logs::xt.error) << "rcv LOSSREPORT pkt %" << sequence << " with last sent %" << lastSent
                                  << " - DISCARDING";
          valid = false;
          offending = sequence;
          break;
        } else if (senderLoss_ != nullptr) {
          countLost(senderLoss_->insert(sequence, sequence));
        }
      }
    }
  }

  updateCC(CC_EVENT_LOSS_REPORT, CcEventArg::OfArray(words.data(), words.size()));

  if (!valid) {
    SRT_LOG(logs::xt.error) << "out-of-band LOSSREPORT received; BUG or ATTACK - last sent %"
                            << int32_t(sndLastSentSeq_) << " vs loss %" << offending;
    broken_ = true;
    brokenKeepSeconds_ = 0;
    wakeReaders();
    CUDTUnited::Instance().WakeCollector();
    return;
  }

  if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->update(this, true, Clock::Now());
  }
  MutexGuard stats(statsLock_);
  stats_.lossReportReceived.add();
}

void CUDT::maybeRetransmitOnTimeout(TimePoint now) {
  resendHandshakeMaterial(now);

  {
    MutexGuard ackGuard(ackLock_);
    const int64_t timeoutUs =
        (static_cast<int64_t>(srtt_) + 4 * static_cast<int64_t>(rttVar_) + 20000) * retransmitCount_ + 10000;
    if (lastAckResponseTime_ + Clock::FromMicroseconds(timeoutUs) >= now) return;
  }
  if (sendBuffer_ == nullptr || sendBuffer_->GetCurrentBlockCount() == 0) return;

  // The check runs on the receive worker, where nothing may throw: without a controller there
  // is no connection to retransmit for.
  const int style = ControllerRetransmissionStyle(congestion_);
  if (style < 0) return;
  constexpr int kFastRetransmission = 1;
  if (style == kFastRetransmission && peerNakReport_) return;

  const int32_t lastSent = sndLastSentSeq_;
  if (SeqNo::span(sndLastAck_, SeqNo::next(lastSent)) > 1 &&
      (style == kFastRetransmission || sndLossLength() == 0)) {
    int inserted = 0;
    {
      MutexGuard ackGuard(ackLock_);
      if (senderLoss_ != nullptr) inserted = senderLoss_->insert(sndLastAck_, lastSent);
    }
    if (inserted > 0) {
      MutexGuard stats(statsLock_);
      stats_.sendLost.add(static_cast<uint32_t>(inserted));
    }
  }
  ++retransmitCount_;

  updateCC(CC_EVENT_TIMER,
           CcEventArg::OfStage(style == kFastRetransmission ? CC_TIMER_FAST_REXMIT : CC_TIMER_REXMIT_TIMEOUT));
  if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->update(this, true, now);
  }
}

// ---- The periodic check.

void CUDT::runPeriodicChecks() {
  updateCC(CC_EVENT_TIMER, CcEventArg::OfStage(CC_TIMER_CHECK));
  const TimePoint now = Clock::Now();
  const int ack = maybeSendAck(now);
  const int loss = maybeSendPeriodicLossReport(now);
  if (checkExpiry(now, ack | loss)) return;
  if (peerProof_.pending() && peerProof_.overdue(now, sentAnyData())) {
    SRT_LOG(logs::cn.warn) << "@" << socketId_ << ": the caller at " << addressText(peerAddress_)
                           << " did not confirm the connection within " << PROOF_TIME_MS << "ms; dropped";
    expireConnection(now);
    return;
  }
  maybeRetransmitOnTimeout(now);

  if (now > TimePoint(lastSendTime_.load()) + Clock::FromMicroseconds(kKeepaliveIntervalUs)) {
    sendCtrl(UMSG_KEEPALIVE);
    groupNoteKeepaliveSent();
  }
}

int CUDT::maybeSendAck(TimePoint now) {
  bool full = nextAckTime_ < now;
  if (!full) {
    const int packetInterval = ControllerAckPacketInterval(congestion_);
    full = packetInterval > 0 && packetsSinceAck_ >= packetInterval;
  }
  if (full) {
    sendCtrl(UMSG_ACK);
    const int64_t periodUs = ControllerAckPeriodUs(congestion_);
    nextAckTime_ = now + (periodUs > 0 ? Clock::FromMicroseconds(periodUs) : ackInterval_);
    packetsSinceAck_ = 0;
    lightAckCount_ = 1;
    return 1;
  }
  if (packetsSinceAck_ >= kLightAckPackets * lightAckCount_) {
    sendCtrl(UMSG_ACK, nullptr, nullptr, 4);
    ++lightAckCount_;
    return 2;
  }
  return 0;
}

Duration CUDT::expiryPeriod() const {
  const int64_t controllerUs = ControllerExpiryUs(congestion_);
  if (controllerUs > 0) return Clock::FromMicroseconds(controllerUs);
  const int64_t spanUs = static_cast<int64_t>(srtt_) + 4 * static_cast<int64_t>(rttVar_);
  return std::max(Clock::FromMicroseconds(expiryCount_ * spanUs + 10000), minExpiryInterval_ * expiryCount_);
}

bool CUDT::hasWorkInFlight() {
  if (breakAsUnstable_ || isGroupMember()) return true;
  if (sendBuffer_ != nullptr && sendBuffer_->GetCurrentBlockCount() > 0) return true;
  // HSREQ repeats of a sender that times its delivery.
  if (config_.tsbpdMode && config_.sender && hsReqRetryCount_ > 0) return true;
  if (peerProof_.pending() && sentAnyData()) return true;
  {
    MutexGuard guard(rcvLossLock_);
    if (receiverLoss_ != nullptr && receiverLoss_->lossCount() > 0) return true;
  }
  {
    MutexGuard guard(rcvBufferLock_);
    if (receiveBuffer_ != nullptr) {
      // Anything stored, an acknowledgement the peer has not confirmed, room made after the
      // peer was told the buffer was full: each can change without a datagram (the reader,
      // the delivery thread's drops) and is acknowledged every period.
      if (receiveBuffer_->maxPositionOffset() != 0 || bufferWasFull_) return true;
      int32_t ack = 0;
      std::string reason;
      getFirstNoncontSequence(ack, reason);
      if (ack != rcvLastAckAck_) return true;
    }
  }
  MutexGuard connection(connectionLock_);
  return crypto_ != nullptr && crypto_->keyMaterialRepeatsPending();
}

TimePoint CUDT::nextPeriodicCheck(TimePoint lastCheck) {
  // With work in flight the checks run once `now` has passed the last one by a period.
  const TimePoint tick = lastCheck + Clock::FromMilliseconds(PERIODIC_CHECK_MS) + Duration(1);
  if (!isConnected() || isBroken() || isClosing() || hasWorkInFlight()) return tick;
  // Each rule fires once `now` is past its time: one tick past it.
  TimePoint due = TimePoint(lastSendTime_.load()) + Clock::FromMicroseconds(kKeepaliveIntervalUs) + Duration(1);
  const TimePoint expiry = TimePoint(lastResponseTime_.load()) + expiryPeriod() + Duration(1);
  if (expiry < due) due = expiry;
  if (peerProof_.pending()) {
    const TimePoint silence = peerProof_.silenceDeadline();
    if (!silence.IsZero() && silence + Duration(1) < due) due = silence + Duration(1);
  }
  return due;
}

bool CUDT::checkExpiry(TimePoint now, int checkResult) {
  static_cast<void>(checkResult);
  const TimePoint lastResponse(lastResponseTime_.load());
  const Duration period = expiryPeriod();
  const bool unstable = breakAsUnstable_;
  if (now <= lastResponse + period && !unstable) return false;
  if (!unstable) {
    if (expiryCount_ <= kExpiryCountLimit ||
        now - lastResponse <= Clock::FromMilliseconds(config_.peerIdleTimeoutMs)) {
      ++expiryCount_;
      return false;
    }
  }

  SRT_LOG(logs::xt.warn) << "@" << socketId_ << ": connection expired after "
                         << Clock::ToMilliseconds(now - lastResponse) << "ms";
  expireConnection(now);
  return true;
}

void CUDT::expireConnection(TimePoint now) {
  closing_ = true;
  broken_ = true;
  brokenKeepSeconds_ = 30;
  if (sendQueue_ != nullptr && sendQueue_->schedule() != nullptr) {
    sendQueue_->schedule()->update(this, true, now);
  }
  updateBrokenConnection();
  completeBrokenConnectionDependencies(2001);
}

bool CUDT::sentAnyData() {
  MutexGuard stats(statsLock_);
  return stats_.sentUnique.packetsTotal != 0;
}

}  // namespace srt
