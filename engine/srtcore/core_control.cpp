// Control packets, acknowledgement, loss reports, retransmission, the periodic checks and
// connection expiry.
#include "srtcore/core.h"

namespace srt {

void CUDT::sendCtrl(int, const int32_t*, void*, int) {}
int CUDT::sendCtrlAck(Packet&, int) { return 0; }

bool CUDT::getFirstNoncontSequence(int32_t& sequence, std::string& reason) {
  sequence = rcvLastAck_;
  reason = "expected next";
  return true;
}

void CUDT::dispatchControlPacket(Packet&) {}
void CUDT::processCtrlAck(const Packet&, TimePoint) {}
void CUDT::processCtrlAckAck(const Packet&, TimePoint) {}
void CUDT::processCtrlHandshake(Packet&) {}
void CUDT::breakFromReceiver() {}
bool CUDT::allowFrequentLog(int, TimePoint, std::string&) { return false; }
void CUDT::reportLossRanges(const LossRanges&) {}
int CUDT::maybeSendPeriodicLossReport(TimePoint) { return 0; }
void CUDT::processCtrlLossReport(const Packet&) {}
void CUDT::maybeRetransmitOnTimeout(TimePoint) {}
void CUDT::runPeriodicChecks() {}
int CUDT::maybeSendAck(TimePoint) { return 0; }
bool CUDT::checkExpiry(TimePoint, int) { return false; }

}  // namespace srt
