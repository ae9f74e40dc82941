// Receiving data: loss bookkeeping, storing arriving packets, the delivery thread, the
// receive calls.
#include <istream>
#include <ostream>

#include "srtcore/core.h"

namespace srt {

void CUDT::forgetLostSequence(const Packet&) {}
void CUDT::removeLossRange(int32_t, int32_t) {}
int CUDT::dropUpToSequence(int32_t, int) { return 0; }
int CUDT::onDataPacket(Unit*) { return -1; }

int CUDT::handleSocketPacketReception(const std::vector<Unit*>&, bool& newPacket, bool& inOrder,
                                      LossRanges&) {
  newPacket = false;
  inOrder = false;
  return -1;
}

void* CUDT::tsbpd(void*) { return nullptr; }
void CUDT::processCtrlDropReq(const Packet&) {}
int CUDT::recvmsg2(char*, int, MessageControl&) { throw CUDTException(5, 0, 0); }
int CUDT::recv(char*, int) { throw CUDTException(5, 0, 0); }
int CUDT::recvmsg(char*, int, int64_t&) { throw CUDTException(5, 0, 0); }

int CUDT::receiveOneMessage(char*, int, MessageControl&, bool throwOnError) {
  if (throwOnError) throw CUDTException(5, 0, 0);
  return -1;
}

int CUDT::receiveBuffer(char*, int) { throw CUDTException(5, 0, 0); }
int64_t CUDT::recvfile(std::ostream&, int64_t&, int64_t, int) { throw CUDTException(5, 0, 0); }

}  // namespace srt
