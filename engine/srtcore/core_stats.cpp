// The traffic statistics record of a socket.
#include "srtcore/core.h"
#include "srtcore/srt.h"

namespace srt {

void CUDT::fillTrafficStats(CBytePerfMon*, bool, bool) { throw CUDTException(5, 0, 0); }

}  // namespace srt
