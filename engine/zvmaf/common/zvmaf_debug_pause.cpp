// The fatal path's pause, alone in its unit so that a test program can link a stand-in
// for it (tests/support) while the engine library keeps the real second.
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {

void DebugFatalPause() { Thread::SleepS(1); }

}  // namespace zvmaf
