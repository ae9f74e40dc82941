// Sending data and producing the packets the send worker sends.
#include <istream>

#include "srtcore/core.h"

namespace srt {

int CUDT::sendmsg2(const char*, int, MessageControl&) { throw CUDTException(5, 0, 0); }
int CUDT::sendmsg(const char*, int, int, bool, int64_t) { throw CUDTException(5, 0, 0); }
int64_t CUDT::sendfile(std::istream&, int64_t&, int64_t, int) { throw CUDTException(5, 0, 0); }
int CUDT::sndDropTooLate() { return 0; }
bool CUDT::overrideSndSeqNo(int32_t) { return false; }
bool CUDT::packData(Packet&, TimePoint& nextSendTime, SocketAddress&) {
  nextSendTime = TimePoint();
  return false;
}
bool CUDT::packUniqueData(Packet&) { return false; }
int CUDT::packLostData(Packet&) { return 0; }
void CUDT::setDataPacketTS(Packet&, TimePoint) {}
void CUDT::resendHsReqIfDue(TimePoint) {}
void CUDT::emitCongestionEvent(int, const Packet&) {}

}  // namespace srt
