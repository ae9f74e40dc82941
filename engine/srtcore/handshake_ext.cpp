// The SRT extension blocks of a handshake and the HSREQ/HSRSP settings exchange.
#include "srtcore/handshake_ext.h"

#include "srtcore/core.h"

namespace srt {

BlockScan NextExtensionBlock(const uint32_t*&, size_t&, ExtensionBlock&) { return BlockScan::MALFORMED; }
void PackTextWords(const char*, size_t, uint32_t*) {}
std::string UnpackTextWords(const uint32_t*, size_t, bool) { return std::string(); }
std::string SrtVersionText(uint32_t) { return std::string(); }

bool CUDT::createSrtHandshake(int, int, const uint32_t*, size_t, Packet&, HandshakeRecord&) {
  rejectReason_ = REJ_IPE;
  return false;
}

bool CUDT::interpretSrtHandshake(const HandshakeRecord&, const Packet&, uint32_t*, size_t* kmResponseWords) {
  if (kmResponseWords) *kmResponseWords = 0;
  rejectReason_ = REJ_IPE;
  return false;
}

size_t CUDT::fillSrtHandshake(uint32_t*, size_t, int, int) { return 0; }
size_t CUDT::fillSrtHandshake(int, uint32_t*, size_t) { return 0; }
size_t CUDT::fillSrtHandshake_HSREQ(uint32_t*, int) { return 0; }
size_t CUDT::fillSrtHandshake_HSRSP(uint32_t*, int) { return 0; }
int CUDT::processSrtMsg_HSREQ(const uint32_t*, size_t, uint32_t, int) { return SRT_CMD_REJECT; }
int CUDT::processSrtMsg_HSRSP(const uint32_t*, size_t, uint32_t, int) { return SRT_CMD_REJECT; }
void CUDT::sendSrtMsg(int, const uint32_t*, size_t) {}
bool CUDT::processSrtMsg(const Packet&) { return false; }
void CUDT::handleSrtControlMessage(const Packet&) {}

}  // namespace srt
