// Test access to an engine's state that only a socket table and a peer would bring it into.
// One definition for the whole test program: add what a test needs here, never a second
// EngineProbe elsewhere.
#pragma once

#include <atomic>

#include "srtcore/core.h"

namespace srt_test {

// Gives tests direct reads and writes of an engine's internal fields, so a test can put it into a
// connected, broken or half-negotiated state without running a handshake. The probe keeps no copy
// of engine state: most accessors return a reference to the live field, so an assignment through
// one changes the engine at once, with none of the engine's own checks or follow-up updates. A few
// return plain values and can't be used to write. The controller helpers at the end work as a pair
// around one shared static byte.
struct EngineProbe {
  static std::atomic<bool>& connecting(srt::CUDT& e) { return e.connecting_; }
  static std::atomic<bool>& connected(srt::CUDT& e) { return e.connected_; }
  static std::atomic<bool>& broken(srt::CUDT& e) { return e.broken_; }
  static std::atomic<bool>& peerHealth(srt::CUDT& e) { return e.peerHealth_; }
  static srt::HandshakeRecord& request(srt::CUDT& e) { return e.requestHandshake_; }
  static srt::HandshakeRecord& response(srt::CUDT& e) { return e.responseHandshake_; }
  static int handshakeSide(const srt::CUDT& e) { return e.handshakeSide_; }
  static void setHandshakeSide(srt::CUDT& e, int side) { e.handshakeSide_ = side; }
  static int& rendezvousState(srt::CUDT& e) { return e.rendezvousState_; }
  static uint32_t& peerSrtFlags(srt::CUDT& e) { return e.peerSrtFlags_; }
  static std::atomic<uint32_t>& peerSrtVersion(srt::CUDT& e) { return e.peerSrtVersion_; }
  static bool& peerTooLateDrop(srt::CUDT& e) { return e.peerTooLateDrop_; }
  static bool& peerNakReport(srt::CUDT& e) { return e.peerNakReport_; }
  static bool& peerRexmitFlag(srt::CUDT& e) { return e.peerRexmitFlag_; }
  static int32_t peerIsn(const srt::CUDT& e) { return e.peerIsn_; }
  static int32_t peerId(const srt::CUDT& e) { return e.peerId_; }
  static int maxPayloadSize(const srt::CUDT& e) { return e.maxPayloadSize_; }
  static std::atomic<int>& flowWindowSize(srt::CUDT& e) { return e.flowWindowSize_; }
  // The data path.
  static srt::CRcvBuffer*& receiveBuffer(srt::CUDT& e) { return e.receiveBuffer_; }
  // Dereferences the engine's pointer, so the list must already exist when this is called.
  static srt::ReceiverLossList& receiverLoss(srt::CUDT& e) { return *e.receiverLoss_; }
  static srt::SenderLossList& senderLoss(srt::CUDT& e) { return *e.senderLoss_; }
  static std::deque<srt::DelayedLoss>& delayedLosses(srt::CUDT& e) { return e.delayedLosses_; }
  // Takes no lock itself; a test that shares the engine with other threads holds statsLock()
  // around its use.
  static srt::EngineStatistics& stats(srt::CUDT& e) { return e.stats_; }
  static srt::Mutex& statsLock(srt::CUDT& e) { return e.statsLock_; }
  static srt::SrtCongestionControlBase*& congestion(srt::CUDT& e) { return e.congestion_; }
  // A plain bool, unlike the atomics here: set it before another thread runs the engine, or the
  // access is a data race.
  static bool& rcvTsbpd(srt::CUDT& e) { return e.rcvTsbpd_; }
  static bool& peerTsbpd(srt::CUDT& e) { return e.peerTsbpd_; }
  static bool& tooLateDrop(srt::CUDT& e) { return e.tooLateDrop_; }
  static int& peerLatencyMs(srt::CUDT& e) { return e.peerTsbpdDelayMs_; }
  static std::atomic<int>& reorderTolerance(srt::CUDT& e) { return e.reorderTolerance_; }
  static std::atomic<int32_t>& rcvCurrSeq(srt::CUDT& e) { return e.rcvCurrSeq_; }
  static std::atomic<int>& srtt(srt::CUDT& e) { return e.srtt_; }
  static std::atomic<int>& rttVar(srt::CUDT& e) { return e.rttVar_; }
  static std::atomic<int64_t>& lastResponseTicks(srt::CUDT& e) { return e.lastResponseTime_; }
  // A backup link's qualification times.
  static std::atomic<int64_t>& freshActivationTicks(srt::CUDT& e) { return e.freshActivationTicks_; }
  static std::atomic<int64_t>& unstableSinceTicks(srt::CUDT& e) { return e.unstableSinceTicks_; }
  static std::atomic<int64_t>& warySinceTicks(srt::CUDT& e) { return e.warySinceTicks_; }
  static int32_t& isn(srt::CUDT& e) { return e.isn_; }
  static int32_t& rcvLastAck(srt::CUDT& e) { return e.rcvLastAck_; }
  static std::atomic<int32_t>& sndCurrSeq(srt::CUDT& e) { return e.sndCurrSeq_; }
  static std::atomic<int32_t>& sndLastAck(srt::CUDT& e) { return e.sndLastAck_; }
  static std::atomic<int32_t>& sndLastDataAck(srt::CUDT& e) { return e.sndLastDataAck_; }
  static std::atomic<int>& congestionWindow(srt::CUDT& e) { return e.congestionWindow_; }
  static std::atomic<int64_t>& sendPeriod(srt::CUDT& e) { return e.sendPeriod_; }
  static std::atomic<int64_t>& sendTimeDebt(srt::CUDT& e) { return e.sendTimeDebt_; }
  // Runs the engine's own routine, whereas writing through isn() or sndCurrSeq() changes that one
  // field alone.
  static void initSndSequence(srt::CUDT& e, int32_t isn) { e.initSndSequence(isn); }
  // The engine's controller of `type` when the engine can make one; else a stand-in that only
  // answers "a controller exists" (nothing may call through it), taken out by dropStandIn.
  static void useController(srt::CUDT& e, const char* type) {
    e.config_.congestionType.set(type);
    // Zero means the engine made a real controller, which must not be overwritten.
    if (e.setupCC() == 0) return;
    e.congestion_ = reinterpret_cast<srt::SrtCongestionControlBase*>(&standInController());
  }
  static void dropStandIn(srt::CUDT& e) {
    // Compares addresses, so a real controller stays in place, and a second call finds null and
    // does nothing.
    if (e.congestion_ == reinterpret_cast<srt::SrtCongestionControlBase*>(&standInController())) {
      e.congestion_ = nullptr;
    }
  }
  static char& standInController() {
    // A function-local static has one address across the whole program, which lets dropStandIn
    // recognise what useController stored; its value doesn't matter.
    static char standIn;
    return standIn;
  }
};

}  // namespace srt_test
