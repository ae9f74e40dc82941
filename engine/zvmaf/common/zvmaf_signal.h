// The engine's signal handlers. A fatal signal (abort, segmentation fault, floating-point
// error, illegal instruction) is reported on the standard-error duplicate taken at load,
// followed by a crash dump with a stack trace and the end of the process. An interrupt or
// termination request only sets a flag: the programs that host the engine watch it
// (TerminationRequested) and quit cleanly.
//
// The handlers are installed during the library's construction at load and again by the
// engine initialisation.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_callback.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

// The only mode InitializeSignalHandlers supports.
inline constexpr uint32_t ZVMAF_SIGNAL_MODE_1 = 1;

namespace Signal {

// STATUS_INVALID_STATE before the signal internals are ready, STATUS_UNSUPPORTED_MODE for a
// mode other than ZVMAF_SIGNAL_MODE_1; a failed installation aborts.
Status InitializeSignalHandlers(uint32_t mode);

// The mode of the last successful InitializeSignalHandlers (0 before).
uint32_t GetSignalMode();
bool SIGINTReceived();
bool SIGTERMReceived();
// Either of the two has arrived; never cleared.
bool TerminationRequested();
// Fills `predicate` with TerminationRequested; answers whether it is set.
bool MakeTerminationPredicate(BoolCB& predicate);

// The handlers themselves, for the signal numbers above.
void SignalAbortHandler(int signalNo);
void SignalINTHandler(int signalNo);
void SignalTERMHandler(int signalNo);

}  // namespace Signal
}  // namespace zvmaf
