// The engine's side of congestion control: choosing and creating the controller, its events
// and the send period and window the engine takes from it.
#include "srtcore/core.h"

namespace srt {

int CUDT::setupCC() { return REJ_CONGESTION; }
bool CUDT::updateCC(int, const CcEventArg&) { return false; }
void CUDT::connectEventSlot(int, EventSlotBase*) {}
void CUDT::emitEvent(int, const CcEventArg&) {}
SrtCongestionControlBase& CUDT::requireController() { throw CUDTException(2, 2, 0); }
void CUDT::releaseCongestionControl() {}

}  // namespace srt
