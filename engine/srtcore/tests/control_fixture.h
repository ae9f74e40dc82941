// A connected engine for the control and statistics tests, on the manual clock: both ends'
// initial sequences set, buffers and loss lists made, no queues (nothing goes on a wire; what
// the engine builds and the state it keeps are what the tests read).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "manual_time_source.h"
#include "srtcore/core.h"
#include "srtcore/packet.h"

namespace srt {

struct ControlTestAccess {
  static constexpr int32_t kPeerIsn = 1000;
  static constexpr int32_t kOwnIsn = 50000;

  // Open, then connected as an agreed connection leaves it.
  static void Connect(CUDT& e) {
    e.open();
    e.peerId_ = 0x2345;
    e.peerIsn_ = kPeerIsn;
    e.rcvLastAck_ = kPeerIsn;
    e.rcvLastAckAck_ = kPeerIsn;
    e.rcvLastSkipAck_ = kPeerIsn;
    e.rcvCurrSeq_ = SeqNo::previous(kPeerIsn);
    e.flowWindowSize_ = 8192;
    e.congestionWindow_ = 8192;
    e.peerSrtVersion_ = 0x010500;
    e.initSndSequence(kOwnIsn);
    e.sndLastSentSeq_ = SeqNo::previous(kOwnIsn);
    e.allocateBuffers(nullptr);
    e.connected_ = true;
  }

  // The receiving side has seen every packet up to `last`.
  static void ReceivedThrough(CUDT& e, int32_t last) { e.rcvCurrSeq_ = last; }
  static void SentThrough(CUDT& e, int32_t last) {
    e.sndLastSentSeq_ = last;
    e.sndCurrSeq_ = last;
  }
  static void SetLastAckReceived(CUDT& e, int32_t ack) {
    e.sndLastAck_ = ack;
    e.sndLastDataAck_ = ack;
  }
  static void SetPeerVersion(CUDT& e, uint32_t version) { e.peerSrtVersion_ = version; }
  static void SetTsbpd(CUDT& e, bool on) { e.config_.tsbpdMode = on; }
  static void SetPacketsSinceAck(CUDT& e, int n) { e.packetsSinceAck_ = n; }
  static void SetBufferWasFull(CUDT& e) { e.bufferWasFull_ = true; }
  static int32_t AckNumber(const CUDT& e) { return e.ackNumber_; }
  static int32_t LastAckSent(const CUDT& e) { return e.rcvLastAck_; }
  static int32_t LastAckConfirmed(const CUDT& e) { return e.rcvLastAckAck_; }
  static int32_t LastAckAckNumber(const CUDT& e) { return e.sndLastAckAckNumber_; }
  static int ExpiryCount(const CUDT& e) { return e.expiryCount_; }
  static int RetransmitCount(const CUDT& e) { return e.retransmitCount_; }
  static bool FirstRttTaken(const CUDT& e) { return e.firstRttTaken_; }
  static void SetRtt(CUDT& e, int rtt, int var, bool taken) {
    e.srtt_ = rtt;
    e.rttVar_ = var;
    e.firstRttTaken_ = taken;
  }
  static Duration LossReportInterval(const CUDT& e) { return e.lossReportInterval_; }
  static TimePoint NextLossReportTime(const CUDT& e) { return e.nextLossReportTime_; }
  static void SetNakReport(CUDT& e, bool on) { e.config_.nakReport = on; }
  static ReceiverLossList& ReceiverLoss(CUDT& e) { return *e.receiverLoss_; }
  static EngineStatistics& Stats(CUDT& e) { return e.stats_; }
  static void SetReorderTolerance(CUDT& e, int n) { e.reorderTolerance_ = n; }
  static int64_t LastResponseTicks(const CUDT& e) { return e.lastResponseTime_; }
  static void SetPeerNakReport(CUDT& e, bool on) { e.peerNakReport_ = on; }
  static void SetPeerAddress(CUDT& e, const SocketAddress& peer) { e.peerAddress_ = peer; }
  static void SetPeerId(CUDT& e, int32_t id) { e.peerId_ = id; }
  static TimePoint LastAckResponseTime(const CUDT& e) { return e.lastAckResponseTime_; }
};

}  // namespace srt

namespace srt_control_test {

// A received control packet over its own words.
struct ControlPacket {
  std::vector<uint8_t> body;
  srt::Packet packet;

  ControlPacket(int type, int32_t info, const std::vector<int32_t>& words, size_t bytes = SIZE_MAX) {
    body.resize(words.size() * 4);
    if (!words.empty()) std::memcpy(body.data(), words.data(), body.size());
    if (bytes == SIZE_MAX) bytes = body.size();
    body.resize(std::max<size_t>(bytes, 4));
    packet.PackControl(type, &info, body.data(), bytes);
    packet.SetLength(static_cast<int64_t>(bytes));
  }
};

// The payload words of a packet the engine built.
inline std::vector<int32_t> Words(const srt::Packet& packet) {
  std::vector<int32_t> words(packet.GetLength() / 4);
  if (!words.empty()) std::memcpy(words.data(), packet.GetPayload(), words.size() * 4);
  return words;
}

}  // namespace srt_control_test
