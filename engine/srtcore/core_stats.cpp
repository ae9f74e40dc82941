// The traffic statistics record of a socket.
#include "srtcore/congctl.h"
#include "srtcore/core.h"
#include "srtcore/srt.h"

namespace srt {

namespace {

// Header bytes counted with every packet in the traffic byte figures.
constexpr uint64_t kStatsHeaderBytes = 44;

uint64_t WithHeaders(uint64_t payloadBytes, uint64_t packets) {
  return payloadBytes + packets * kStatsHeaderBytes;
}

double BytesPerSecondToMbps(double bytesPerSecond) { return bytesPerSecond * 8.0 / 1000000.0; }

// The controller's own bandwidth limit in bytes per second; 0 when it has none.
int64_t ControllerMaxBandwidth(SrtCongestionControlBase* controller) {
  if (controller != nullptr) return controller->maxSendBandwidth();
  return 0;
}

}  // namespace

void CUDT::fillTrafficStats(CBytePerfMon* record, bool clear, bool instantaneous) {
  if (!connected_) throw CUDTException(2, 2, 0);
  if (broken_ || closing_) throw CUDTException(2, 1, 0);
  if (record == nullptr) throw CUDTException(5, 3, 0);

  CBytePerfMon& r = *record;
  const TimePoint now = Clock::Now();
  {
    MutexGuard guard(statsLock_);
    const EngineStatistics& s = stats_;
    r.elapsedMs = Clock::ToMilliseconds(now - startTime_);

    r.sentPacketsTotal = s.sent.packetsTotal;
    r.receivedPacketsTotal = s.received.packetsTotal;
    r.sendLossPacketsTotal = static_cast<int32_t>(s.sendLost.total);
    r.receiveLossPacketsTotal = static_cast<int32_t>(s.receiveLost.packetsTotal);
    r.retransmittedPacketsTotal = static_cast<int32_t>(s.retransmitted.packetsTotal);
    r.sentAckPacketsTotal = static_cast<int32_t>(s.ackSent.total);
    r.receivedAckPacketsTotal = static_cast<int32_t>(s.ackReceived.total);
    r.sentNakPacketsTotal = static_cast<int32_t>(s.lossReportSent.total);
    r.receivedNakPacketsTotal = static_cast<int32_t>(s.lossReportReceived.total);
    r.sendBusyUsTotal = s.sendDurationTotalUs;
    r.sendDropPacketsTotal = static_cast<int32_t>(s.sendDropped.packetsTotal);
    r.receiveDropPacketsTotal = static_cast<int32_t>(s.receiveDropped.packetsTotal);
    r.undecryptedPacketsTotal = static_cast<int32_t>(s.undecrypted.packetsTotal);
    r.sentBytesTotal = WithHeaders(s.sent.bytesTotal, s.sent.packetsTotal);
    r.receivedBytesTotal = WithHeaders(s.received.bytesTotal, s.received.packetsTotal);
    r.receiveLossBytesTotal = WithHeaders(s.receiveLost.bytesTotal, s.receiveLost.packetsTotal);
    r.retransmittedBytesTotal = WithHeaders(s.retransmitted.bytesTotal, s.retransmitted.packetsTotal);
    r.sendDropBytesTotal = WithHeaders(s.sendDropped.bytesTotal, s.sendDropped.packetsTotal);
    r.receiveDropBytesTotal = WithHeaders(s.receiveDropped.bytesTotal, s.receiveDropped.packetsTotal);
    r.undecryptedBytesTotal = s.undecrypted.bytesTotal;

    r.sentPackets = s.sent.packets;
    r.receivedPackets = s.received.packets;
    r.sendLossPackets = static_cast<int32_t>(s.sendLost.interval);
    r.receiveLossPackets = static_cast<int32_t>(s.receiveLost.packets);
    r.retransmittedPackets = static_cast<int32_t>(s.retransmitted.packets);
    r.receivedRetransmittedPackets = static_cast<int32_t>(s.receivedRetransmitted.packets);
    r.sentAckPackets = static_cast<int32_t>(s.ackSent.interval);
    r.receivedAckPackets = static_cast<int32_t>(s.ackReceived.interval);
    r.sentNakPackets = static_cast<int32_t>(s.lossReportSent.interval);
    r.receivedNakPackets = static_cast<int32_t>(s.lossReportReceived.interval);
    r.sendBusyUs = s.sendDurationUs;
    r.reorderDistancePackets = s.maxReorderDistance;
    r.belatedAverageMs = s.belatedDelayAverageMs;
    r.belatedPackets = s.belated.packets;
    r.sendDropPackets = static_cast<int32_t>(s.sendDropped.packets);
    r.receiveDropPackets = static_cast<int32_t>(s.receiveDropped.packets);
    r.undecryptedPackets = static_cast<int32_t>(s.undecrypted.packets);
    r.sentBytes = WithHeaders(s.sent.bytes, s.sent.packets);
    r.receivedBytes = WithHeaders(s.received.bytes, s.received.packets);
    r.receiveLossBytes = WithHeaders(s.receiveLost.bytes, s.receiveLost.packets);
    r.retransmittedBytes = WithHeaders(s.retransmitted.bytes, s.retransmitted.packets);
    r.sendDropBytes = WithHeaders(s.sendDropped.bytes, s.sendDropped.packets);
    r.receiveDropBytes = WithHeaders(s.receiveDropped.bytes, s.receiveDropped.packets);
    r.undecryptedBytes = s.undecrypted.bytes;

    // Rates over the interval, in Mbit/s (bytes × 8 per µs).
    const int64_t intervalUs = Clock::ToMicroseconds(now - s.intervalStart);
    r.sendRateMbps = intervalUs > 0 ? static_cast<double>(r.sentBytes) * 8.0 / static_cast<double>(intervalUs) : 0;
    r.receiveRateMbps =
        intervalUs > 0 ? static_cast<double>(r.receivedBytes) * 8.0 / static_cast<double>(intervalUs) : 0;

    r.filterExtraSentTotal = static_cast<int32_t>(s.filterExtraSent.total);
    r.filterExtraReceivedTotal = static_cast<int32_t>(s.filterExtraReceived.total);
    r.filterRebuiltTotal = static_cast<int32_t>(s.filterRebuilt.total);
    r.filterLostTotal = static_cast<int32_t>(s.filterLost.total);
    r.filterExtraSent = static_cast<int32_t>(s.filterExtraSent.interval);
    r.filterExtraReceived = static_cast<int32_t>(s.filterExtraReceived.interval);
    r.filterRebuilt = static_cast<int32_t>(s.filterRebuilt.interval);
    r.filterLost = static_cast<int32_t>(s.filterLost.interval);
    r.reorderTolerancePackets = reorderTolerance_;

    r.uniqueSentPacketsTotal = s.sentUnique.packetsTotal;
    r.uniqueReceivedPacketsTotal = s.receivedUnique.packetsTotal;
    r.uniqueSentBytesTotal = WithHeaders(s.sentUnique.bytesTotal, s.sentUnique.packetsTotal);
    r.uniqueReceivedBytesTotal = WithHeaders(s.receivedUnique.bytesTotal, s.receivedUnique.packetsTotal);
    r.uniqueSentPackets = s.sentUnique.packets;
    r.uniqueReceivedPackets = s.receivedUnique.packets;
    r.uniqueSentBytes = WithHeaders(s.sentUnique.bytes, s.sentUnique.packets);
    r.uniqueReceivedBytes = WithHeaders(s.receivedUnique.bytes, s.receivedUnique.packets);

    r.sendPeriodUs = static_cast<double>(Clock::ToMicroseconds(Duration(sendPeriod_.load())));
    r.flowWindowPackets = flowWindowSize_;
    r.congestionWindowPackets = congestionWindow_;
    r.inFlightPackets = SeqNo::span(sndLastAck_, SeqNo::next(sndCurrSeq_)) - 1;
    r.rttMs = static_cast<double>(srtt_) / 1000.0;
    r.sendDelayMs = peerTsbpd_ ? peerTsbpdDelayMs_ : 0;
    r.receiveDelayMs = config_.tsbpdMode ? tsbpdDelayMs_ : 0;
    r.mssBytes = config_.mss;
    r.sinceLastReceivedMs = Clock::ToMilliseconds(now - TimePoint(lastResponseTime_.load()));

    const int64_t maxBandwidth = bandwidthSettings().maxBandwidth;
    if (maxBandwidth > 0) {
      r.maxBandwidthMbps = BytesPerSecondToMbps(static_cast<double>(maxBandwidth));
    } else {
      const int64_t own = ControllerMaxBandwidth(congestion_);
      r.maxBandwidthMbps = own > 0 ? BytesPerSecondToMbps(static_cast<double>(own)) : 0;
    }

    if (clear) {
      EngineStatistics& c = stats_;
      for (TrafficCounter* counter :
           {&c.sent, &c.sentUnique, &c.retransmitted, &c.sendDropped, &c.received, &c.receivedUnique,
            &c.receivedRetransmitted, &c.receiveLost, &c.receiveDropped, &c.belated, &c.undecrypted}) {
        counter->clearInterval();
      }
      for (PacketCounter* counter : {&c.sendLost, &c.ackReceived, &c.lossReportReceived, &c.ackSent,
                                     &c.lossReportSent, &c.filterExtraSent, &c.filterExtraReceived,
                                     &c.filterRebuilt, &c.filterLost}) {
        counter->interval = 0;
      }
      c.sendDurationUs = 0;
      c.intervalStart = now;
    }
  }

  // Link bandwidth: the peer's estimate, or the own probe window's while that has none.
  int bandwidth = bandwidth_;
  if (bandwidth == 1) bandwidth = probeWindow_.linkCapacity();
  r.bandwidthMbps = static_cast<double>(bandwidth) * (maxPayloadSize_ + 44) * 8.0 / 1000000.0;

  // Buffer figures only when no connection step holds the engine.
  if (connectionLock_.TryLock()) {
    if (sendBuffer_ != nullptr) {
      int bytes = 0;
      int timespan = 0;
      const int packets = instantaneous ? sendBuffer_->currentSize(bytes, timespan)
                                        : sendBuffer_->averageSize(bytes, timespan);
      r.sendBufferPackets = packets;
      r.sendBufferBytes = bytes + packets * static_cast<int>(kStatsHeaderBytes);
      r.sendBufferMs = timespan;
      r.availableSendBufferBytes = (config_.sendBufferPackets - sendBuffer_->GetCurrentBlockCount()) * config_.mss;
    } else {
      r.sendBufferPackets = 0;
      r.sendBufferBytes = 0;
      r.sendBufferMs = 0;
      r.availableSendBufferBytes = 0;
    }
    MutexGuard buffer(rcvBufferLock_);
    if (receiveBuffer_ != nullptr) {
      r.availableReceiveBufferBytes = receiveBuffer_->availableSpace(rcvLastAck_) * config_.mss;
      int bytes = 0;
      int timespan = 0;
      r.receiveBufferPackets = instantaneous ? receiveBuffer_->bufferedDataSize(bytes, timespan)
                                             : receiveBuffer_->averageDataSize(bytes, timespan);
      r.receiveBufferBytes = bytes;
      r.receiveBufferMs = timespan;
    } else {
      r.availableReceiveBufferBytes = 0;
      r.receiveBufferPackets = 0;
      r.receiveBufferBytes = 0;
      r.receiveBufferMs = 0;
    }
    connectionLock_.Unlock();
  } else {
    // Busy: zeros, never a stale value from an earlier call left in the caller's record.
    r.availableSendBufferBytes = 0;
    r.availableReceiveBufferBytes = 0;
    r.sendBufferPackets = 0;
    r.sendBufferBytes = 0;
    r.sendBufferMs = 0;
    r.receiveBufferPackets = 0;
    r.receiveBufferBytes = 0;
    r.receiveBufferMs = 0;
  }
}

}  // namespace srt
