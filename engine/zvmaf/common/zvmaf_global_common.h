// The engine's process-wide state: the words that tell whether the library's construction at
// load has finished (and whether its destruction has begun), the Globals record, what the
// fatal paths share (program-name buffer, stack-trace back-end state, a duplicate of the
// standard-error descriptor, the signal-internals spin lock) and three process-wide counters.
//
// All of it is built in one unit (zvmaf_global_common.cpp) in a fixed order while the library
// loads. Every query here is safe to call at any time, also before that construction has run:
// the state words are constant-initialised. Entry points that must not run before it call
// AssertStaticConstructorsFinishedOrDie or put a StaticConstructorsFinishedOrDie on their stack.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"

struct backtrace_state;

namespace zvmaf {

// 'GLOB', the magic of the global-common unit and of the Globals record.
uint32_t GetGlobalCommonMagic();

// True once the load-time construction has run up to its last object. A single load and
// compare: cheap enough for hot paths.
bool StaticConstructorsFinished();
// Returns the magic when finished; aborts with "::zvmaf::StaticConstructorsFinished()" before.
uint32_t AssertStaticConstructorsFinishedOrDie();

// True once the load-time self-tests have passed.
bool StaticUnitTestsFinished();
// True from the end of the load-time construction on; nothing clears it before exit.
bool StaticDestructorsNotStarted();
uint32_t AssertStaticDestructorsNotStartedOrDie();

// Always false: a global override that the identifier-state checks read.
bool GetShouldNotRemoveOverRide();

// The stack tracer's readiness word, back-end flag, back-end state and the program path.
bool StackTraceStaticInitFinished();
bool LibBackTraceStateIsInitialized();
backtrace_state* GetLibBackTraceState();
// The executable path filled at load (NUL-terminated, empty when it could not be had).
const char* GetGLProgramNameBuffer();

// Process-wide identifiers that are never 0. Both abort before the load-time construction.
uint64_t NextConnectionID();
uint64_t NextUniqueID();
// PSI section versions run 0 to 31 cyclically from a random start.
int32_t NextPSISectionVersion();

// The second start-up phase: reads the debug switches, tightens the file-creation mask,
// seeds rand(), starts OpenSSL, checks protobuf and prints the optional reports. With false it
// only returns what a completed phase returns ('GLOB'); the load-time construction calls it
// with true, once.
uint32_t GlobalsStaticInit2Actual(bool run);

// Protobuf version check and exercise, once per process; a later call does nothing. True.
bool InitializeProtobufLibrary();

// The components above the foundation tell the protobuf exercise how to exercise their own
// schemas (the foundation depends on none of them). Each registers before the start-up runs;
// without a registration its rows are left out. The media component: its sample
// descriptions, program identifier and program-table samples.
using ProtobufLibraryExercise = void (*)();
void RegisterMediaProtobufExercise(ProtobufLibraryExercise exercise);
// The router tells it how to make (and drop) one set of its open parameters with an empty
// session configuration; without a registration that row is left out.
void RegisterRouterProtobufExercise(ProtobufLibraryExercise exercise);
// The I/O statistics: their pipeline description and the log service's request.
void RegisterStatisticsProtobufExercise(ProtobufLibraryExercise exercise);
// The statistics service: one request of it (its schema stands on the statistics' own).
void RegisterStatisticsServiceProtobufExercise(ProtobufLibraryExercise exercise);

// The two switches the second phase keeps for other subsystems: the statistics update
// worker's debug flag (ZVMAF_IOSTATS_INIT_DEBUG) and the media-sample tracker's flag
// (ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG, overridden by ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG).
bool GetIOStatsDebugFlag();
bool GetMediaSampleTrackerDebugFlag();

// A guard for functions that must not run before the load-time construction has finished.
class StaticConstructorsFinishedOrDie {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('GLOB');

  StaticConstructorsFinishedOrDie() : magic_(MAGIC) { ConstructorInit(); }
  virtual ~StaticConstructorsFinishedOrDie();

  StaticConstructorsFinishedOrDie(const StaticConstructorsFinishedOrDie&) = delete;
  StaticConstructorsFinishedOrDie& operator=(const StaticConstructorsFinishedOrDie&) = delete;

 private:
  void ConstructorInit();

  uint32_t magic_;
};

// The Globals record: what the process knows about itself. The lock-free readers serve the
// fatal paths; their values are written once during load.
namespace Globals {

constexpr uint64_t programNameBufferSize_ = 4096;
constexpr uint64_t programDescBufferSize_ = 4096;

// The Globals record has been filled at load.
bool GlobalsStaticInitIsComplete();
// The second start-up phase has completed.
bool GlobalsStaticInit2IsComplete();
uint32_t AssertGlobalsStaticInit2IsCompleteOrDie();

// Nanoseconds of the system clock at load; -1 before.
int64_t GetStartTime();
// The ids recorded at load; -1 before.
int64_t GetParentProcessID();
int64_t GetProcessID();

const char* GetProgramNameBuffer();
uint64_t GetProgramNameLength();
const char* GetProgramDescBuffer();
uint64_t GetProgramDescLength();

// Any non-zero mode asks the signal handler for a crash dump; 'SAFE' at load.
uint32_t GetCrashDumpMode();
void SetCrashDumpMode(uint32_t mode);
// 'ABRT' (at load) or 'EXIT'.
uint32_t GetSignalExitAction();
void SetSignalExitAction(uint32_t action);

}  // namespace Globals

namespace signal {
namespace internals {

// The spin lock and the standard-error duplicate are both ready.
bool StaticConstructorsFinished();
// The duplicate of descriptor 2 taken at load (-1 when dup failed).
int DoStdErrorDupFD();
// Take and give back the spin lock that serialises the signal handler and the crash dump.
// Both refuse (false, with an ERROR line) once the lock has been destroyed.
bool AquireLock();
bool ReleaseLock();

}  // namespace internals
}  // namespace signal

}  // namespace zvmaf
