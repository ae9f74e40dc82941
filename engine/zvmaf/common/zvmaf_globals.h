// Operations on the Globals record (the program name and description the process knows
// itself by) and the engine's one-time initialisation, which the engine API's initialise
// call reaches before anything else of the engine is used.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Mutex;

// Store a text in the record (cut to 4095 bytes); a null or empty text keeps the old one.
// Neither takes a lock: the description setter runs under the Globals mutex held by
// InitializeActual.
void SetProgramNameActual(const char* programName);
void SetProgramDescActual(const char* programDesc);

// Fill `out` with the stored text under the Globals mutex. The result is whether the engine
// has been initialised, so it is false before InitializeActual even though the name is known.
bool GetProgramName(std::string& out);
bool GetProgramDesc(std::string& out);

// Mode 1 installs the signal handlers; mode 2 also registers the process-statistics report
// at exit. A second call returns STATUS_INVALID_REINITIALIZATION and changes nothing.
Status InitializeActual(const char* programDesc, uint32_t mode);

// The statistics component tells InitializeActual how to make its pipeline node (the common
// library cannot depend on it). The creator returns whether the node was made. Without one,
// InitializeActual cannot complete and aborts.
using PipeLineNodeCreator = bool (*)();
void RegisterPipeLineNodeCreator(PipeLineNodeCreator creator);

namespace Globals {
namespace internals {

// The record's storage, for the Globals operations.
Mutex& GetMutex();
char* ProgramNameBuffer();
char* ProgramDescBuffer();
uint64_t& ProgramNameLength();
uint64_t& ProgramDescLength();
bool EngineInitialized();
void SetEngineInitialized();

}  // namespace internals
}  // namespace Globals

}  // namespace zvmaf
