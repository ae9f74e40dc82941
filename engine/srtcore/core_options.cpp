// The engine's option setter and getter: the option record's rules wrapped with the socket's
// state, locks and live updates.
#include "srtcore/core.h"
#include "srtcore/srt.h"

namespace srt {

void CUDT::setOpt(int, const void*, int) { throw CUDTException(5, 0, 0); }
void CUDT::getOpt(int, void*, int&) { throw CUDTException(5, 0, 0); }
void CUDT::applyOptionList(const ConfigOptionList&) { throw CUDTException(5, 0, 0); }

}  // namespace srt
