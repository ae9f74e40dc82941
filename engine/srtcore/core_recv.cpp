// Receiving data: loss bookkeeping, storing arriving packets, the delivery thread, the
// receive calls.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>

#include "srtcore/api.h"
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/crypto_control.h"
#include "srtcore/packet_filter.h"
#include "srtcore/epoll.h"
#include "srtcore/group.h"
#include "srtcore/logging.h"
#include "srtcore/srt.h"
#include "srtcore/unit_queue.h"

namespace srt {

namespace {

// The receive worker's event number for a data packet, as the controllers' slots know it.
constexpr int kReceiveEventNumber = 6;
// In-order receptions after which a raised reorder tolerance steps down by one.
constexpr int kOrderedReceptionsPerToleranceStep = 50;
// Late originals found early in their countdown after which the tolerance steps down.
constexpr int kEarlyArrivalsPerToleranceStep = 10;

// Raised by the delivery thread and lowered by the receive calls once they find nothing more to
// read. The set holds the pollers that watch this socket.
void UpdateReadEvent(int32_t socketId, std::set<int>& containers, bool readable) {
  CUDTUnited::Instance().epoll().update_events(socketId, containers, SRT_EPOLL_READ, readable);
}

// "12.034" for 12034 µs: whole milliseconds, a point, the rest as three digits.
std::string MillisecondsText(int64_t us) {
  // The sign is taken off first, because dividing would lose it or repeat it: -500 would give a
  // whole part of 0, and the remainder would print its own minus. It comes out as "-0.500".
  const bool negative = us < 0;
  const int64_t magnitude = negative ? -us : us;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", negative ? "-" : "",
                static_cast<long long>(magnitude / 1000), static_cast<long long>(magnitude % 1000));
  return text;
}

}  // namespace

// ---- Receiver loss bookkeeping.

void CUDT::forgetLostSequence(const Packet& packet) {
  // Called for a packet at or behind the newest sequence. It strikes the number from the loss
  // records and uses the arrival to tune the reorder tolerance. If the peer does not mark
  // retransmissions, a late original cannot be told from a resent packet, so the tuning is
  // skipped.
  const int32_t sequence = packet.GetSequenceNumber();
  MutexGuard lossGuard(rcvLossLock_);
  if (receiverLoss_ != nullptr) receiverLoss_->remove(sequence);
  if (!peerRexmitFlag_) return;

  const bool retransmitted = packet.GetRetransmitted();
  bool raised = false;
  if (!retransmitted) {
    // With 110 as the newest sequence, an original 105 arrives at distance 5. A tolerance of 3
    // then rises to 5, or to the configured ceiling if that is lower.
    const int32_t distance = std::abs(SeqNo::offset(sequence, rcvCurrSeq_.load()));
    {
      MutexGuard stats(statsLock_);
      stats_.maxReorderDistance = std::max(stats_.maxReorderDistance, distance);
    }
    if (distance > reorderTolerance_) {
      reorderTolerance_ = std::min(distance, maxReorderTolerance());
      raised = true;
    }
  }
  if (reorderTolerance_ == 0) return;

  int32_t countdown = 0;
  DelayedLoss::removeFromQueue(delayedLosses_, sequence, &countdown);
  // A resent packet says nothing about reordering on the path, so the counters are left alone.
  if (retransmitted) return;
  consecutiveOrdered_ = 0;
  if (raised) {
    consecutiveEarly_ = 0;
    return;
  }
  // The countdown is what was left before the loss would have been reported. With 2 or less the
  // tolerance was nearly needed in full; ten arrivals with more to spare show that it is too wide,
  // and it steps down by one.
  if (countdown <= 2) return;
  if (++consecutiveEarly_ < kEarlyArrivalsPerToleranceStep) return;
  consecutiveEarly_ = 0;
  if (reorderTolerance_ > 0) {
    --reorderTolerance_;
    MutexGuard stats(statsLock_);
    --stats_.maxReorderDistance;
  }
}

// Takes a range out of both the loss list and the delayed reports, so that no retransmission is
// asked for it any more. A first of -1 means all losses up to last.
void CUDT::removeLossRange(int32_t first, int32_t last) {
  MutexGuard lossGuard(rcvLossLock_);
  if (receiverLoss_ != nullptr) {
    if (first == -1) {
      receiverLoss_->removeThrough(last);
    } else if (receiverLoss_->firstLoss() != -1) {
      // Only the span the list holds is walked: a peer's range may be far wider.
      const int32_t lowest = receiverLoss_->firstLoss();
      const int32_t highest = receiverLoss_->largestSeq();
      // With 100 to 120 in the list, a range of 50 to 9000 is cut to 100 to 120. A range of 10 to
      // 20 gives from 100 and to 20, which the comparison below turns away.
      const int32_t from = SeqNo::compare(first, lowest) < 0 ? lowest : first;
      const int32_t to = SeqNo::compare(last, highest) > 0 ? highest : last;
      if (SeqNo::compare(from, to) <= 0) receiverLoss_->remove(from, to);
    }
  }
  if (!peerRexmitFlag_ || reorderTolerance_ <= 0) return;
  while (!delayedLosses_.empty() &&
         delayedLosses_.front().cutOutRange(first, last) == DelayedLoss::EMPTIED) {
    delayedLosses_.pop_front();
  }
}

// Gives up on what lies before sequence and returns the number of packets passed over, missing and
// stored. With dropKind 1 the statistics count just the missing ones. The caller holds the buffer
// lock, and the loss lock is taken inside it.
int CUDT::dropUpToSequence(int32_t sequence, int dropKind) {
  const int32_t limit = SeqNo::next(rcvCurrSeq_.load());
  // The drop stops right after the newest packet seen: with 200 received, a request for 500
  // becomes 201.
  if (SeqNo::compare(sequence, limit) > 0) sequence = limit;
  removeLossRange(-1, SeqNo::previous(sequence));
  if (receiveBuffer_ == nullptr) return 0;
  const std::pair<int, int> dropped = receiveBuffer_->dropUntil(sequence);
  const int missing = dropped.first;
  const int stored = dropped.second;
  const int counted = dropKind == 1 ? missing : missing + stored;
  if (counted > 0) {
    // Missing packets have no known size, so the byte count is estimated from the average payload.
    const uint64_t bytes = static_cast<uint64_t>(counted) * receiveBuffer_->averagePayloadSize();
    MutexGuard stats(statsLock_);
    stats_.receiveDropped.add(static_cast<uint32_t>(counted), bytes);
  }
  return missing + stored;
}

// ---- Receiving data.

int CUDT::onDataPacket(Unit* unit) {
  // Returns 0 when the packet brought something new into the buffer and -1 otherwise, which covers
  // duplicates, late packets and a full buffer as well as closing.
  if (closing_) return -1;
  Packet& packet = unit->packet;
  const TimePoint now = Clock::Now();
  expiryCount_ = 1;
  lastResponseTime_ = now.Ticks();
  // A peer that sends data is a proper one: confirmed.
  peerProof_.noteHeard();
  peerProof_.noteReceiving();

  if (rcvTsbpd_) {
    MutexGuard guard(tsbpdLock_);
    // Tested again under the lock, since closing may have begun after the first test and no
    // delivery thread should start then. The thread is started by the first data packet that finds
    // it not running.
    if (closing_) return -1;
    if (!tsbpdThread_.Joinable() && !StartNamedThread(tsbpdThread_, &CUDT::tsbpd, this, "SRT:TsbPd")) {
      return -1;
    }
  }

  const int32_t sequence = packet.GetSequenceNumber();
  const uint32_t length = packet.GetLength();
  const bool retransmitted = peerRexmitFlag_ && packet.GetRetransmitted();
  emitCongestionEvent(kReceiveEventNumber, packet);
  ++packetsSinceAck_;
  arrivalWindow_.recordArrival(static_cast<int>(length));

  const bool isNew = !retransmitted && SeqNo::compare(sequence, rcvCurrSeq_.load()) > 0;
  // Two neighbouring packets out of sixteen form a probe pair, for example 32 and 33, whose
  // spacing tells about the link's capacity. A resent or late packet is not new and cannot
  // complete a pair.
  if (sequence % 16 == 0) {
    probeWindow_.recordProbe1(sequence, isNew);
  } else if (isNew && sequence % 16 == 1) {
    probeWindow_.recordProbe2(sequence, static_cast<int>(length));
  }

  {
    MutexGuard stats(statsLock_);
    if (retransmitted) stats_.receivedRetransmitted.add(1, length);
    stats_.received.add(1, length);
    // Filter control packets carry message number 0 and count for no data loss.
    if (packet.GetMessageNumber(peerRexmitFlag_) != 0) {
      // With 100 as the last counted sequence, packet 104 has offset 4: three packets count as
      // lost and the counter moves to 104. If 102 comes later, its offset is -2 and nothing
      // changes, so the figure counts gaps seen, not packets lost for good.
      const int32_t offset = SeqNo::offset(rcvLossCounterSeq_, sequence);
      if (offset > 1) {
        const uint32_t lost = static_cast<uint32_t>(offset - 1);
        const unsigned average = receiveBuffer_ != nullptr ? receiveBuffer_->averagePayloadSize() : 0;
        stats_.receiveLost.add(lost, static_cast<uint64_t>(lost) * average);
      }
      if (offset >= 1) rcvLossCounterSeq_ = sequence;
    }
  }

  // The filter sees the packet first: it may keep it (one of its own), add packets it rebuilt
  // and give up on losses it cannot repair.
  Unit* const* batch = &unit;
  size_t batchSize = 1;
  LossRanges filterLosses;
  if (packetFilter_ != nullptr) {
    filterUnits_.clear();
    packetFilter_->receive(unit, filterUnits_, filterLosses);
    // From here on the batch is the filter's list, which may be empty when the filter kept the
    // packet. The pointer goes into filterUnits_, so that list must not change until the batch is
    // stored.
    batch = filterUnits_.data();
    batchSize = filterUnits_.size();
  }

  bool newPacket = false;
  bool inOrder = true;
  LossRanges losses;
  {
    MutexGuard bufferGuard(rcvBufferLock_);
    if (receiveBuffer_ == nullptr) return -1;
    const int32_t startBefore = receiveBuffer_->startSequence();
    const int stored = handleSocketPacketReception(batch, batchSize, newPacket, inOrder, losses);
    if (stored == -2) {
      // The buffer lock is let go first, so that breaking the connection does not run under it.
      bufferGuard.Unlock();
      breakFromReceiver();
      return -1;
    }
    if (stored == -1) return -1;
    if (!losses.empty()) {
      MutexGuard lossGuard(rcvLossLock_);
      for (const std::pair<int32_t, int32_t>& range : losses) {
        if (receiverLoss_ != nullptr) receiverLoss_->insert(range.first, range.second);
        // With a reorder tolerance the loss also gets a countdown, giving a late original time to
        // turn up before a retransmission is requested. With a tolerance of 0 there is no delayed
        // record, and the loss can be reported at once further down.
        if (reorderTolerance_ > 0) delayedLosses_.emplace_back(range.first, range.second, reorderTolerance_);
      }
    }
    if (congestion_ != nullptr && batchSize > 0 && inOrder &&
        SeqNo::compare(batch[0]->packet.GetSequenceNumber(), startBefore) >= 0 &&
        congestion_->wantsImmediateAck(batch[0]->packet)) {
      nextAckTime_ = Clock::Now();
    }
  }
  // Reported even when nothing new was stored: the filter's own control packets close its
  // groups too, and with the filter no periodic report would ask for these again.
  if (!filterLosses.empty() && !closing_) {
    reportLossRanges(filterLosses);
    if (rcvTsbpd_) {
      // The delivery thread holds this lock from its look at the buffer until it sleeps. Notifying
      // under it means that the wake-up cannot fall in between and be lost.
      MutexGuard receive(recvLock_);
      tsbpdCond_.NotifyOne();
    }
  }
  // The countdowns below move just for packets that brought something new, so duplicates do not
  // hasten a loss report.
  if (!newPacket || closing_) return -1;
  groupNoteReceiving();

  if (!losses.empty()) {
    if (arqLevel_ == 2 && reorderTolerance_ == 0) reportLossRanges(losses);
    if (rcvTsbpd_) {
      MutexGuard receive(recvLock_);
      tsbpdCond_.NotifyOne();
    }
  }

  LossRanges due;
  {
    MutexGuard lossGuard(rcvLossLock_);
    if (reorderTolerance_ > 0) {
      // Expired records are taken out before the rest count down. A loss recorded with tolerance 3
      // drops to 2 on the packet that revealed it, reaches 0 two new packets later, and is
      // reported on the third.
      while (!delayedLosses_.empty() && delayedLosses_.front().countdown <= 0) {
        due.emplace_back(delayedLosses_.front().lo, delayedLosses_.front().hi);
        delayedLosses_.pop_front();
      }
      for (DelayedLoss& record : delayedLosses_) --record.countdown;
    }
    // Fifty receptions without a late original lower the tolerance by one; forgetLostSequence
    // starts the count again when an original arrives late.
    if (peerRexmitFlag_ && inOrder && ++consecutiveOrdered_ >= kOrderedReceptionsPerToleranceStep) {
      consecutiveOrdered_ = 0;
      if (reorderTolerance_ > 0) {
        --reorderTolerance_;
        MutexGuard stats(statsLock_);
        --stats_.maxReorderDistance;
      }
    }
  }
  if (!due.empty()) reportLossRanges(due);
  return 0;
}

// Stores a batch, with the buffer lock held by the caller, and collects the gaps it reveals.
// Returns 0 when the batch was gone through, -1 when there was no room, and -2 when the connection
// has to be broken.
int CUDT::handleSocketPacketReception(Unit* const* units, size_t unitCount, bool& newPacket, bool& inOrder,
                                      LossRanges& losses) {
  newPacket = false;
  const int32_t start = receiveBuffer_->startSequence();
  const int capacity = static_cast<int>(receiveBuffer_->capacity());
  for (size_t index = 0; index < unitCount; ++index) {
    Unit* unit = units[index];
    Packet& packet = unit->packet;
    const int32_t sequence = packet.GetSequenceNumber();
    const uint32_t length = packet.GetLength();
    const bool retransmitted = peerRexmitFlag_ && packet.GetRetransmitted();
    const int32_t offset = SeqNo::offset(start, sequence);

    // A packet before the buffer's start, or already acknowledged, has nowhere to go: it is
    // counted as belated and the next one is taken.
    if (offset < 0 || SeqNo::compare(sequence, rcvLastAck_) < 0) {
      const TimePoint now = Clock::Now();
      const int64_t delayUs = Clock::ToMicroseconds(now - receiveBuffer_->deliveryTime(packet.GetTimestamp()));
      MutexGuard stats(statsLock_);
      const double averageUs = stats_.belatedDelayAverageMs * 1000.0;
      // The first sample is taken as it is; later ones move the average by a fifth of the
      // difference, so 10 ms followed by a delay of 20 ms gives 12 ms.
      const double updated = averageUs == 0 ? static_cast<double>(delayUs)
                                            : averageUs + (static_cast<double>(delayUs) - averageUs) * 0.2;
      stats_.belatedDelayAverageMs = updated / 1000.0;
      stats_.belated.add(1, length);
      continue;
    }

    // The last usable offset is capacity - 2: with a capacity of 100, offset 98 can be stored and
    // 99 cannot.
    if (offset >= capacity - 1) {
      int bytes = 0;
      int timespan = 0;
      const bool empty = receiveBuffer_->bufferedDataSize(bytes, timespan) == 0;
      // An empty buffer has nothing whose delivery would move its start forward, so a packet
      // beyond its end could not fit later either. With data still in it, reading can make room,
      // and the packet is merely refused.
      if (receiveBuffer_->isTsbPd() && tooLateDrop_ && empty) {
        SRT_LOG(logs::qr.error) << "SEQUENCE DISCREPANCY. BREAKING CONNECTION. %" << sequence << " buffer=(%"
                                << start << ":%" << rcvCurrSeq_.load() << "+%"
                                << SeqNo::add(start, capacity - 2) << "), " << (offset - (capacity - 2))
                                << " past max. Reception no longer possible. REQUESTING TO CLOSE.";
        return -2;
      }
      SRT_LOG(logs::qr.warn) << "No room to store incoming packet seqno " << sequence << ", insert offset "
                             << offset << ". " << receiveBuffer_->describeFullness(rcvLastAck_, Clock::Now());
      return -1;
    }

    if (receiveBuffer_->insertUnit(unit) >= 0) {
      newPacket = true;
      bool countAsUnique = true;
      // An encrypted packet that cannot be decrypted, or a plain one on a secured side, goes at
      // once, counted as undecryptable.
      const char* dropText = nullptr;
      if (packet.GetEncryptionKeyFlags() != EK_NOENC) {
        // The retransmission flag is not part of what the sender authenticated.
        const bool flagged = peerRexmitFlag_ && packet.GetRetransmitted();
        if (flagged) packet.SetRetransmitted(false);
        const bool decrypted = crypto_ != nullptr && crypto_->decrypt(packet) == 0;
        // Put back because forgetLostSequence below needs the flag to tell a resent packet from a
        // late original.
        if (flagged) packet.SetRetransmitted(true);
        if (!decrypted) {
          dropText = "Decryption failed";
          countAsUnique = false;
        }
      } else if (crypto_ != nullptr && crypto_->receiveKmState() == SRT_KM_S_SECURED) {
        dropText = "Packet not encrypted";
      }
      if (dropText != nullptr) {
        // The packet was stored just above, so the drop covers a range of one and asks for stored
        // packets to be removed as well.
        const int dropped = receiveBuffer_->dropMessage(sequence, sequence, -1, CRcvBuffer::DROP_EXISTING);
        uint64_t undecryptedTotal = 0;
        {
          MutexGuard stats(statsLock_);
          stats_.receiveDropped.add(static_cast<uint32_t>(dropped), static_cast<uint64_t>(dropped) * length);
          stats_.undecrypted.add(1, length);
          undecryptedTotal = stats_.undecrypted.packetsTotal;
        }
        std::string suppressed;
        if (allowFrequentLog(0, Clock::Now(), suppressed)) {
          SRT_LOG(logs::qr.warn) << dropText << " (seqno %" << sequence << "), dropped " << dropped
                                 << ". pktRcvUndecryptTotal=" << undecryptedTotal << "." << suppressed;
        }
      }
      if (countAsUnique) {
        {
          MutexGuard stats(statsLock_);
          stats_.receivedUnique.add(1, length);
        }
        // With 100 as the newest sequence, packet 104 records 101 to 103 as lost. This has to
        // happen before rcvCurrSeq_ moves on below, or the gap would no longer show.
        const int32_t expected = SeqNo::next(rcvCurrSeq_.load());
        if (SeqNo::compare(sequence, expected) > 0) losses.emplace_back(expected, SeqNo::previous(sequence));
      }
    }

    if (SeqNo::compare(sequence, rcvCurrSeq_.load()) <= 0) {
      forgetLostSequence(packet);
      if (peerRexmitFlag_ && !retransmitted) inOrder = false;
    } else {
      rcvCurrSeq_ = sequence;
    }
  }
  return 0;
}

// The delivery thread: it looks at the first stored packet, sleeps until its time, then wakes the
// readers and raises the read event. It holds the receive lock except while it waits or calls the
// group, and ends when the socket closes or the buffer is gone.
void* CUDT::tsbpd(void* argument) {
  CUDT& self = *static_cast<CUDT*>(argument);
  // Held for the thread's life, taken before the receive-data lock: the table comes first.
  GroupBusyGuard group(self.isGroupMember() ? CUDTUnited::Instance().AcquireGroupOfSocket(self.owner_) : nullptr);
  MutexGuard receive(self.recvLock_);
  self.tsbpdNeedsWakeup_ = true;
  while (!self.closing_) {
    TimePoint nextWake;
    bool ready = false;
    int32_t readySequence = -1;
    int droppedBefore = 0;
    {
      MutexGuard bufferGuard(self.rcvBufferLock_);
      if (self.receiveBuffer_ == nullptr) break;
      const TimePoint now = Clock::Now();
      self.receiveBuffer_->sampleAverageSize(now);
      const CRcvBuffer::PacketInfo info = self.receiveBuffer_->GetFirstStoredPacketInfo();
      if (info.sequence != -1) {
        if (now < info.deliveryTime) {
          nextWake = info.deliveryTime;
        } else if (!self.tooLateDrop_) {
          // Behind a gap the packet waits for the gap to fill (or for the next wake-up).
          ready = !info.gap;
        } else {
          if (info.gap) {
            // The packet's time has come with a gap before it: if the buffer starts at 10 and
            // holds 13 first, then 10 to 12 are given up so that 13 can be read.
            const int dropped = self.dropUpToSequence(info.sequence, 0);
            droppedBefore = dropped;
            std::string suppressed;
            if (self.allowFrequentLog(1, now, suppressed)) {
              SRT_LOG(logs::ts.warn) << "RCV-DROPPED " << dropped << " packet(s). Packet seqno %"
                                     << info.sequence << " delayed for "
                                     << MillisecondsText(Clock::ToMicroseconds(now - info.deliveryTime))
                                     << " ms " << suppressed;
            }
          }
          ready = true;
        }
        if (ready) readySequence = info.sequence;
      }
    }
    if (ready) {
      if (self.config_.recvSync) self.recvDataCond_.NotifyAll();
      UpdateReadEvent(self.socketId_, self.epollIds_, true);
      if (group) {
        // The group is called without the receive-data lock, which its receive takes inside.
        receive.Unlock();
        group->noteMemberReadable(self.socketId_, readySequence);
        // Packets given up here have moved this member's position, so the idle members are brought
        // along.
        if (droppedBefore > 0) group->syncIdleReceivers(self.owner_);
        receive.Lock();
      }
    }
    // The lock may have been free during the call to the group, and a notice of closing sent then
    // would have found nobody waiting.
    if (self.closing_) break;
    // No time is set when the buffer is empty, when the packet waits behind a gap, or when it is
    // ready and a reader must take it first. The flag tells others that the thread sleeps until
    // notified; with a time set it wakes by itself.
    if (nextWake.IsZero()) {
      self.tsbpdNeedsWakeup_ = true;
      self.tsbpdCond_.Wait(receive);
    } else {
      self.tsbpdNeedsWakeup_ = false;
      self.tsbpdCond_.WaitUntil(receive, nextWake);
    }
  }
  return nullptr;
}

void CUDT::processCtrlDropReq(const Packet& packet) {
  if (packet.GetLength() < 8) return;
  int32_t range[2];
  std::memcpy(range, packet.GetPayload(), sizeof range);
  const int32_t first = range[0];
  const int32_t last = range[1];
  // A range of numbers that are no sequence numbers, or that runs backwards, names nothing.
  if (first < 0 || last < 0 || SeqNo::compare(first, last) > 0) return;
  const int32_t messageNumber = packet.GetMessageNumber(peerRexmitFlag_);
  {
    MutexGuard receive(recvLock_);
    // When late packets are dropped by time, the delivery thread passes over the gap itself and
    // merely needs waking. Otherwise the range is given up here, and packets of it that did arrive
    // are kept.
    if (tooLateDrop_ && rcvTsbpd_) {
      tsbpdCond_.NotifyOne();
    } else {
      MutexGuard bufferGuard(rcvBufferLock_);
      if (receiveBuffer_ != nullptr) {
        const int dropped = receiveBuffer_->dropMessage(first, last, messageNumber, CRcvBuffer::KEEP_EXISTING);
        if (dropped > 0) {
          std::string suppressed;
          if (allowFrequentLog(1, Clock::Now(), suppressed)) {
            SRT_LOG(logs::br.warn) << "RCV-DROPPED " << dropped << " packet(s), seqno range %" << first << "-%"
                                   << last << ", msgno " << messageNumber << " (SND DROP REQUEST). "
                                   << suppressed;
          }
          const uint64_t bytes = static_cast<uint64_t>(dropped) * receiveBuffer_->averagePayloadSize();
          MutexGuard stats(statsLock_);
          stats_.receiveDropped.add(static_cast<uint32_t>(dropped), bytes);
        }
      }
      if (rcvTsbpd_) tsbpdCond_.NotifyOne();
    }
  }
  removeLossRange(first, last);
  const int32_t largest = rcvCurrSeq_.load();
  // The newest sequence moves on just when the range joins up with it. With 100 received, a drop
  // of 101 to 105 moves it to 105; one of 103 to 105 does not, since 101 and 102 would then go
  // unnoticed as losses.
  if (SeqNo::compare(first, SeqNo::next(largest)) <= 0 && SeqNo::compare(last, largest) > 0) {
    rcvCurrSeq_ = last;
  }
}

// ---- Receive calls.

int CUDT::recvmsg2(char* data, int length, MessageControl& control) {
  if (groupType_ == static_cast<int>(GroupType::BROADCAST) && isGroupMember()) {
    SRT_LOG(logs::ar.error) << "recv*: This socket is a receiver group member. Use group ID, NOT socket ID.";
    throw CUDTException(5, 9, 0);
  }
  if (!connected_ || congestion_ == nullptr) throw CUDTException(2, 2, 0);
  if (length <= 0) {
    SRT_LOG(logs::ar.error) << "Length of '" << length << "' supplied to srt_recvmsg.";
    throw CUDTException(5, 3, 0);
  }
  // The message setting picks the path: whole messages with their control data, or a plain run of
  // bytes that leaves control as it was.
  if (config_.messageApi) return receiveOneMessage(data, length, control, true);
  return receiveBuffer(data, length);
}

int CUDT::recv(char* data, int length) {
  MessageControl control;
  return recvmsg2(data, length, control);
}

int CUDT::recvmsg(char* data, int length, int64_t& sourceTimeUs) {
  MessageControl control;
  const int received = recvmsg2(data, length, control);
  sourceTimeUs = control.sourceTimeUs;
  return received;
}

void CUDT::wakeCollectorIfDrained() {
  if (!broken_) return;
  {
    MutexGuard bufferGuard(rcvBufferLock_);
    if (receiveBuffer_ != nullptr && receiveBuffer_->hasReadableData()) return;
  }
  CUDTUnited::Instance().WakeCollector();
}

namespace {

// Tells the collector when a read leaves a broken connection with nothing to read, on every
// way out of the read.
class DrainNotice {
 public:
  explicit DrainNotice(CUDT& engine) : engine_(engine) {}
  ~DrainNotice() { engine_.wakeCollectorIfDrained(); }
  DrainNotice(const DrainNotice&) = delete;
  DrainNotice& operator=(const DrainNotice&) = delete;

 private:
  CUDT& engine_;
};

}  // namespace

int CUDT::receiveOneMessage(char* data, int length, MessageControl& control, bool throwOnError) {
  // Declared ahead of the receive lock's guard, so it is destroyed after it: the collector is told
  // once this method's locks are released.
  const DrainNotice drained(*this);
  // Errors are thrown or, for a caller that asked for no exceptions, recorded for the thread. In
  // that case "nothing to read now" (6, 2) returns 0 and the others return -1.
  auto fail = [throwOnError](int major, int minor) -> int {
    if (throwOnError) throw CUDTException(major, minor, 0);
    RecordThreadError(major, minor, 0);
    return major == 6 && minor == 2 ? 0 : -1;
  };
  if (receiveBuffer_ == nullptr) return fail(2, 2);
  if (congestion_ != nullptr &&
      !congestion_->checkTransArgs(TRANS_API_MESSAGE, TRANS_RECEIVE, data, static_cast<size_t>(length), -1, false)) {
    return fail(5, 9);
  }

  // One read under the buffer lock: the bytes read, and whether more is ready after it.
  bool moreReady = false;
  auto readOne = [&]() -> int {
    MutexGuard bufferGuard(rcvBufferLock_);
    int received = 0;
    // One reading of the clock serves both tests, so they agree on which packets are due.
    const TimePoint now = Clock::Now();
    if (receiveBuffer_->IsReadyToRead(now)) {
      received = receiveBuffer_->readMessage(data, static_cast<size_t>(length), &control);
    }
    moreReady = receiveBuffer_->IsReadyToRead(now);
    return received;
  };
  auto dataReady = [&]() {
    MutexGuard bufferGuard(rcvBufferLock_);
    return receiveBuffer_->IsReadyToRead(Clock::Now());
  };
  // While more is ready, the read event stays raised. Otherwise it is lowered, still under the
  // receive lock: the delivery thread raises it under the same lock, so a packet that becomes
  // ready now cannot have its event wiped out.
  auto afterRead = [&]() {
    if (moreReady) return;
    if (rcvTsbpd_) tsbpdCond_.NotifyOne();
    UpdateReadEvent(socketId_, epollIds_, false);
  };
  auto brokenResult = [&]() -> int {
    if (!config_.messageApi && shutdown_) return 0;
    return fail(2, 1);
  };

  MutexGuard receive(recvLock_);
  if (broken_ || closing_) {
    // A broken connection still hands out what is left in its buffer; the end or the error is
    // reported once a read brings nothing.
    const int received = readOne();
    if (rcvTsbpd_) tsbpdCond_.NotifyOne();
    if (!moreReady) UpdateReadEvent(socketId_, epollIds_, false);
    return received > 0 ? received : brokenResult();
  }

  if (!config_.recvSync) {
    const int received = readOne();
    if (received > 0) {
      afterRead();
      return received;
    }
    if (rcvTsbpd_) tsbpdCond_.NotifyOne();
    UpdateReadEvent(socketId_, epollIds_, false);
    return fail(6, 2);
  }

  const int timeoutMs = config_.recvTimeoutMs;
  // One deadline for the whole call: wake-ups that bring no data do not extend it.
  const TimePoint deadline = timeoutMs >= 0 ? Clock::Now() + Clock::FromMilliseconds(timeoutMs) : TimePoint();
  for (;;) {
    bool timedOut = false;
    while (connected_ && !broken_ && !closing_ && !dataReady()) {
      // The delivery thread is nudged before this one sleeps, because it is the one that signals
      // recvDataCond_ when a packet's time has come.
      if (rcvTsbpd_) tsbpdCond_.NotifyOne();
      if (timeoutMs < 0) {
        recvDataCond_.Wait(receive);
      } else if (!recvDataCond_.WaitUntil(receive, deadline) || Clock::Now() >= deadline) {
        timedOut = true;
        break;
      }
    }
    const int received = readOne();
    if (broken_ || closing_) {
      // What was read before the break still goes to the caller.
      if (received > 0) return received;
      return brokenResult();
    }
    if (!connected_) return fail(2, 2);
    // A wake-up without data, for instance when another reader was quicker, goes back to waiting
    // for the same deadline.
    if (received == 0 && !timedOut) continue;
    afterRead();
    if (received > 0 || timeoutMs < 0) return received;
    return fail(6, 3);
  }
}

// Reads bytes without regard to messages and may return fewer than length. An orderly shutdown by
// the peer reads as 0, the end of the stream, once the buffer is empty.
int CUDT::receiveBuffer(char* data, int length) {
  const DrainNotice drained(*this);
  if (congestion_ != nullptr &&
      !congestion_->checkTransArgs(TRANS_API_BUFFER, TRANS_RECEIVE, data, static_cast<size_t>(length), -1, false)) {
    throw CUDTException(5, 10, 0);
  }
  if (config_.tsbpdMode) {
    SRT_LOG(logs::ar.error) << "recv: This function is not intended to be used in Live mode with TSBPD.";
    throw CUDTException(5, 10, 0);
  }
  if (receiveBuffer_ == nullptr) throw CUDTException(2, 2, 0);
  auto dataReady = [&]() {
    MutexGuard bufferGuard(rcvBufferLock_);
    return receiveBuffer_->IsReadyToRead(Clock::Now());
  };

  MutexGuard receive(recvLock_);
  if ((broken_ || closing_) && !dataReady()) {
    if (shutdown_) return 0;
    throw CUDTException(2, 1, 0);
  }
  const int timeoutMs = config_.recvTimeoutMs;
  if (!dataReady()) {
    if (!config_.recvSync) throw CUDTException(6, 2, 0);
    // A negative timeout means waiting without end; it is raised to 0 just to work out a deadline
    // that the loop then does not use.
    const TimePoint deadline = Clock::Now() + Clock::FromMilliseconds(std::max(timeoutMs, 0));
    while (!broken_ && connected_ && !closing_ && !dataReady()) {
      if (timeoutMs < 0) {
        recvDataCond_.Wait(receive);
      } else if (!recvDataCond_.WaitUntil(receive, deadline) || Clock::Now() >= deadline) {
        break;
      }
    }
  }
  if (!connected_) throw CUDTException(2, 2, 0);
  // Tested again after the wait: data that came before the break is still read.
  if ((broken_ || closing_) && !dataReady()) {
    if (!config_.messageApi && shutdown_) return 0;
    throw CUDTException(2, 1, 0);
  }

  int received = 0;
  bool moreReady = false;
  {
    MutexGuard bufferGuard(rcvBufferLock_);
    received = receiveBuffer_->readIntoMemory(data, length);
    moreReady = receiveBuffer_->IsReadyToRead(Clock::Now());
  }
  if (rcvTsbpd_) tsbpdCond_.NotifyOne();
  if (!moreReady) UpdateReadEvent(socketId_, epollIds_, false);
  if (received > 0 || timeoutMs < 0) return received;
  throw CUDTException(6, 3, 0);
}

// Blocks until size bytes are written, whatever the receive timeout says. offset moves with each
// block, so a caller whose transfer ends early by an exception or a 0 can tell from it how far the
// output got.
int64_t CUDT::recvfile(std::ostream& out, int64_t& offset, int64_t size, int blockSize) {
  const DrainNotice drained(*this);
  if (!connected_ || congestion_ == nullptr || receiveBuffer_ == nullptr) throw CUDTException(2, 2, 0);
  auto dataReady = [&]() {
    MutexGuard bufferGuard(rcvBufferLock_);
    return receiveBuffer_->IsReadyToRead(Clock::Now());
  };
  auto brokenResult = [&]() -> int64_t {
    if (!config_.messageApi && shutdown_) return 0;
    throw CUDTException(2, 1, 0);
  };
  if ((broken_ || closing_) && !dataReady()) return brokenResult();
  if (size <= 0) return 0;
  if (!congestion_->checkTransArgs(TRANS_API_FILE, TRANS_RECEIVE, nullptr, static_cast<size_t>(size), -1, false)) {
    throw CUDTException(5, 10, 0);
  }
  if (config_.tsbpdMode) {
    SRT_LOG(logs::ar.error) << "Reading from file is incompatible with TSBPD mode and would cause a deadlock";
    throw CUDTException(5, 10, 0);
  }
  if (blockSize <= 0) throw CUDTException(5, 3, 0);

  MutexGuard receive(recvLock_);
  // With an offset of 0 the stream is not moved, and writing starts where it stands.
  if (offset > 0) {
    out.seekp(static_cast<std::streamoff>(offset));
    if (out.fail()) throw CUDTException(4, 3, 0);
  }
  int64_t remaining = size;
  while (remaining > 0) {
    // The peer is told of the failed output before the exception leaves, as it would otherwise go
    // on sending.
    if (out.bad() || out.fail()) {
      const int32_t code = 4000;
      sendCtrl(UMSG_PEERERROR, &code);
      throw CUDTException(4, 4, 0);
    }
    while (!broken_ && connected_ && !closing_ && !dataReady()) recvDataCond_.Wait(receive);
    if (!connected_) throw CUDTException(2, 2, 0);
    if ((broken_ || closing_) && !dataReady()) return brokenResult();
    const int unit = static_cast<int>(std::min<int64_t>(remaining, blockSize));
    int written = 0;
    {
      MutexGuard bufferGuard(rcvBufferLock_);
      written = receiveBuffer_->readIntoStream(out, unit);
    }
    if (written > 0) {
      remaining -= written;
      offset += written;
    }
  }
  if (!dataReady()) UpdateReadEvent(socketId_, epollIds_, false);
  return size;
}

}  // namespace srt
