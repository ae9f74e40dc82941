// The listener's accept hook: the application sees each new caller's stream id (and whether
// it asks to join a group) before the new socket answers, and may refuse it with a reason.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "srtcore/core.h"
#include "srtcore/handshake_ext.h"
#include "srtcore/logging.h"

namespace srt {

bool CUDT::runAcceptHook(CUDT& acceptor, const SocketAddress& peer, const HandshakeRecord& handshake,
                         const Packet& packet) {
  // Zeroed and one byte longer than the longest id: always a terminated text.
  char streamId[MAX_SID_LENGTH + 1] = {};
  bool groupBlock = false;
  int groupType = 0;

  if (packet.GetLength() > HandshakeRecord::SIZE + 4 && (handshake.type & HS_EXT_CONFIG) != 0) {
    // The words after the handshake body, copied out so any payload alignment reads safely.
    std::vector<uint32_t> area((packet.GetLength() - HandshakeRecord::SIZE) / 4);
    std::memcpy(area.data(), packet.GetPayload() + HandshakeRecord::SIZE, area.size() * 4);
    const uint32_t* block = area.data();
    size_t remaining = area.size();
    ExtensionBlock found;
    BlockScan scan = BlockScan::FOUND_MORE;
    while (scan == BlockScan::FOUND_MORE) {
      scan = NextExtensionBlock(block, remaining, found);
      if (scan == BlockScan::MALFORMED || scan == BlockScan::END) break;
      if (found.type == SRT_CMD_SID) {
        const size_t bytes = found.length * 4;
        if (bytes == 0 || bytes > MAX_SID_LENGTH) {
          SRT_LOG(logs::cn.error) << "runAcceptHook: STREAMID length " << bytes << " is 0 or > " << MAX_SID_LENGTH
                                  << " - PROTOCOL ERROR, REJECTING";
          // The caller's malformed handshake, not a refusal of the application's.
          acceptor.rejectReason_ = REJ_ROGUE;
          return false;
        }
        const std::string text = UnpackTextWords(found.content, found.length, true);
        std::memset(streamId, 0, sizeof(streamId));
        std::memcpy(streamId, text.data(), text.size());
      } else if (found.type == SRT_CMD_GROUP) {
        groupBlock = true;
        if (found.length >= 2) groupType = static_cast<int>(found.content[1] >> 24);
      }
    }
  }

  if (groupBlock) {
    if (acceptor.config_.acceptGroups == 0) return false;
    acceptor.config_.acceptGroups = 1;
  } else {
    acceptor.config_.acceptGroups = 0;
  }
  acceptor.handshakeGroupType_ = groupType;

  // The application may set another reason (1000 or more) on the new socket meanwhile.
  acceptor.rejectReason_ = HS_FAILURE_BASE;
  int result = -1;
  try {
    result = acceptHook_(acceptHookOpaque_, acceptor.socketId_, handshake.version, peer.get(), streamId);
  } catch (...) {
    SRT_LOG(logs::cn.warn) << "runAcceptHook: hook interrupted by exception";
    return false;
  }
  if (result == -1) return false;
  acceptor.rejectReason_ = REJ_UNKNOWN;
  return true;
}

}  // namespace srt
