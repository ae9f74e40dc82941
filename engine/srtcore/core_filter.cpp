// The engine's side of packet filters: the peer's configuration taken in from the handshake
// (adopted, or merged with the agent's), and the connection's filter made from the agreed
// text when the connection is set up.
#include <algorithm>
#include <exception>
#include <string>

#include "srtcore/core.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"
#include "srtcore/packet_filter.h"
#include "srtcore/queue.h"

namespace srt {

bool CUDT::checkApplyFilterConfig(const std::string& peerText) {
  FilterConfig peer;
  PacketFilter::Factory* creator = nullptr;
  if (!PacketFilter::ResolveConfigCreator(peerText, peer, &creator)) return false;
  if (!PacketFilter::IsTypeParameterValid(peer)) return false;

  // Any peer can switch our filter on: what it asks for is checked before anything is made
  // of it, and against our receive buffer once merged.
  std::string error;
  if (!creator->ValidateConfig(peer, error)) {
    SRT_LOG(logs::cn.error) << "checkApplyFilterConfig: peer's filter configuration refused: " << error;
    return false;
  }
  FilterConfig merged = peer;
  std::string text = peerText;
  if (!config_.packetFilterConfig.empty()) {
    const std::string agentText = config_.packetFilterConfig.str();
    if (config_.rendezvous && agentText != peerText) return false;
    FilterConfig agent;
    if (!PacketFilter::ResolveConfig(agentText, agent)) return false;
    if (agent.typeName != peer.typeName) return false;
    if (handshakeSide_ == HSD_INITIATOR) {
      for (const auto& parameter : peer.parameters) agent.parameters[parameter.first] = parameter.second;
    } else if (!PacketFilter::CheckFilterCompat(agent, peer)) {
      return false;
    }
    text = PacketFilter::ConfigText(agent);
    merged = agent;
  }
  // Kept as it was, the setting would leave the two ends disagreeing on their filter.
  if (text.size() > MAX_FILTER_LENGTH) {
    SRT_LOG(logs::cn.error) << "checkApplyFilterConfig: merged filter configuration of " << text.size()
                            << " bytes exceeds " << MAX_FILTER_LENGTH << " bytes: [" << text << "]";
    return false;
  }
  const size_t receiveBuffer = static_cast<size_t>(std::max(config_.recvBufferPackets, 0));
  if (!creator->ValidateConfig(merged, error) || !creator->ValidateLimits(merged, receiveBuffer, error)) {
    SRT_LOG(logs::cn.error) << "checkApplyFilterConfig: filter configuration refused: " << error;
    return false;
  }
  config_.packetFilterConfig.set(text);

  const uint64_t room = SRT_MAX_PAYLOAD_PER_MTU - peer.extraHeaderSize;
  if (config_.payloadSize > room) {
    SRT_LOG(logs::cn.warn) << "checkApplyFilterConfig: Due to filter-required extra " << peer.extraHeaderSize
                           << " bytes, SRTO_PAYLOADSIZE fixed to " << room << " bytes";
    config_.payloadSize = room;
  }
  return true;
}

int CUDT::setupPacketFilter() {
  arqLevel_ = ARQ_ALWAYS;
  if (config_.packetFilterConfig.empty()) return 0;
  PacketFilter* filter = new PacketFilter();
  bool made = false;
  try {
    made = filter->Setup(*this, receiveQueue_ != nullptr ? receiveQueue_->unitQueue() : nullptr,
                         config_.packetFilterConfig.str());
  } catch (const CUDTException&) {
    made = false;
  } catch (const std::exception&) {
    made = false;
  }
  if (!made) {
    delete filter;
    return REJ_FILTER;
  }
  delete packetFilter_;
  packetFilter_ = filter;
  arqLevel_ = static_cast<int>(filter->retransmissionLevel());
  return 0;
}

}  // namespace srt
