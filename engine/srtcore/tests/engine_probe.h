// Test access to an engine's state that only a socket table and a peer would bring it into.
// One definition for the whole test program: add what a test needs here, never a second
// EngineProbe elsewhere.
#pragma once

#include "srtcore/core.h"

namespace srt_test {

struct EngineProbe {
  static std::atomic<bool>& connecting(srt::CUDT& e) { return e.connecting_; }
  static std::atomic<bool>& connected(srt::CUDT& e) { return e.connected_; }
  static srt::HandshakeRecord& request(srt::CUDT& e) { return e.requestHandshake_; }
  static srt::HandshakeRecord& response(srt::CUDT& e) { return e.responseHandshake_; }
  static int handshakeSide(const srt::CUDT& e) { return e.handshakeSide_; }
  static void setHandshakeSide(srt::CUDT& e, int side) { e.handshakeSide_ = side; }
  static uint32_t& peerSrtFlags(srt::CUDT& e) { return e.peerSrtFlags_; }
  static uint32_t& peerSrtVersion(srt::CUDT& e) { return e.peerSrtVersion_; }
  static bool& peerTooLateDrop(srt::CUDT& e) { return e.peerTooLateDrop_; }
  static bool& peerNakReport(srt::CUDT& e) { return e.peerNakReport_; }
  static bool& peerRexmitFlag(srt::CUDT& e) { return e.peerRexmitFlag_; }
  static int32_t peerIsn(const srt::CUDT& e) { return e.peerIsn_; }
  static int32_t peerId(const srt::CUDT& e) { return e.peerId_; }
  static int maxPayloadSize(const srt::CUDT& e) { return e.maxPayloadSize_; }
  static int& flowWindowSize(srt::CUDT& e) { return e.flowWindowSize_; }
};

}  // namespace srt_test
