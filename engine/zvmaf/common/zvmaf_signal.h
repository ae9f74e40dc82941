// The engine's signal handlers. A fatal signal (abort, segmentation fault, floating-point
// error, illegal instruction) is reported on the standard-error duplicate taken at load,
// followed by a crash dump with a stack trace and the end of the process. An interrupt or
// termination request only sets a flag: the programs that host the engine watch it
// (TerminationRequested) and quit cleanly.
//
// The handlers are installed during the library's construction at load and again by the
// engine initialisation. They run on an alternate signal stack where the thread has one,
// so that a stack overflow is still reported: the thread that loads the library and every
// zvmaf::Thread get one (AlternateStack).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

#include "zvmaf/common/zvmaf_callback.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

// The only mode InitializeSignalHandlers supports.
inline constexpr uint32_t ZVMAF_SIGNAL_MODE_1 = 1;

namespace Signal {

// STATUS_INVALID_STATE before the signal internals are ready, STATUS_UNSUPPORTED_MODE for a
// mode other than ZVMAF_SIGNAL_MODE_1; a failed installation aborts. The fuzz build installs
// nothing (ZVMAF_NO_SIGNAL_HANDLERS) and leaves the signals to the sanitizer and libFuzzer.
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

// An alternate signal stack for the calling thread while the object lives; the thread's
// previous setting comes back at its end. A thread that already has one at least as large
// (a sanitizer's, say) keeps it. Made and destroyed on the thread it serves.
class AlternateStack {
 public:
  // Room for the crash dump, which symbolises the trace on this stack.
  static constexpr size_t SIZE = 256 * 1024;

  AlternateStack();
  ~AlternateStack();
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

  bool IsInstalled() const { return memory_ != nullptr; }

 private:
  void* memory_ = nullptr;
  stack_t previous_{};
};

// Gives the calling thread an alternate stack for the rest of its life (the thread that
// loads the library); false when none could be set up.
bool InstallAlternateStackForever();

}  // namespace Signal
}  // namespace zvmaf
