/*
 * Keeps the process's name and description in the Globals record and carries out the engine's
 * one-time start. Texts enter through the two setters, which share StoreText, and leave through
 * the two getters, which share GetText. InitializeActual stores the description, sets up what the
 * mode asks for and the signal handlers, calls the registered pipeline-node creator and marks the
 * engine initialised as its last step. The creator must therefore be registered before
 * InitializeActual runs, and the flag set there is what both getters return.
 */
#include "zvmaf/common/zvmaf_globals.h"

#include <atomic>
#include <cstring>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_compat_platform.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_signal.h"

namespace zvmaf {
namespace {

// Constant-initialised, so it is already null before dynamic initialisers run; a creator
// registered from another unit's static initialiser cannot be overwritten by this one.
constinit std::atomic<PipeLineNodeCreator> pipeLineNodeCreator{nullptr};

bool CreatePipeLineNode() {
  // One load serves both the null test and the call, so a registration made in between by another
  // thread cannot change the pointer that was tested.
  const PipeLineNodeCreator creator = pipeLineNodeCreator.load();
  return creator != nullptr && creator();
}


// Formats `text` into a record buffer of `capacity` bytes and stores its length, cutting a
// longer text to capacity - 1 bytes.
void StoreText(const char* text, char* buffer, uint64_t capacity, uint64_t& length) {
  const int result = Compat::SNPrintf(buffer, capacity, "%s", text);
  if (result < 0) {
    length = std::strlen(buffer);
    return;
  }
  const uint64_t formatted = static_cast<uint64_t>(result);
  // The formatted result counts the whole text, not what fitted: with a capacity of 4096, a result
  // of 10 is stored as 10, while 4096 or 5000 becomes 4095.
  length = formatted < capacity ? formatted : capacity - 1;
}

bool GetText(std::string& out, const char* buffer, uint64_t length) {
  if (!Globals::GlobalsStaticInitIsComplete()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::GlobalsStaticInitIsComplete()");
  }
  Mutex::LockGuard lock(Globals::internals::GetMutex());
  if (length != 0 && buffer != nullptr) {
    out.assign(buffer, length);
  } else {
    out.clear();
  }
  // Says nothing about whether a text was found: an empty `out` can come with true, and a filled
  // one with false.
  return Globals::internals::EngineInitialized();
}

}  // namespace

void RegisterPipeLineNodeCreator(PipeLineNodeCreator creator) { pipeLineNodeCreator = creator; }

void SetProgramNameActual(const char* programName) {
  if (programName == nullptr || programName[0] == '\0') return;
  if (!(Globals::programNameBufferSize_ > 1)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::programNameBufferSize_ > 1");
  }
  StoreText(programName, Globals::internals::ProgramNameBuffer(), Globals::programNameBufferSize_,
            Globals::internals::ProgramNameLength());
}

void SetProgramDescActual(const char* programDesc) {
  if (programDesc == nullptr || programDesc[0] == '\0') return;
  if (!(Globals::programDescBufferSize_ > 1)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::programDescBufferSize_ > 1");
  }
  StoreText(programDesc, Globals::internals::ProgramDescBuffer(), Globals::programDescBufferSize_,
            Globals::internals::ProgramDescLength());
}

bool GetProgramName(std::string& out) {
  return GetText(out, Globals::internals::ProgramNameBuffer(),
                 Globals::internals::ProgramNameLength());
}

bool GetProgramDesc(std::string& out) {
  return GetText(out, Globals::internals::ProgramDescBuffer(),
                 Globals::internals::ProgramDescLength());
}

Status InitializeActual(const char* programDesc, uint32_t mode) {
  if (!Globals::GlobalsStaticInitIsComplete()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::GlobalsStaticInitIsComplete()");
  }
  if (!Globals::GlobalsStaticInit2IsComplete()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::GlobalsStaticInit2IsComplete()");
  }
  // Taken before the flag is tested, so of two threads arriving together one initialises and the
  // other, once it gets the lock, is refused.
  Mutex::LockGuard lock(Globals::internals::GetMutex());
  if (Globals::internals::EngineInitialized()) {
    ZVMAF_ERROR_PRINTF("Already Initialized.\n");
    return STATUS_INVALID_REINITIALIZATION;
  }
  SetProgramDescActual(programDesc);
  switch (mode) {
    case 1:
      break;
    case 2:
      if (!Compat::RegisterProcessStatisticsAtExit()) {
        ZVMAF_ASSERT_FAILED("::zvmaf::Compat::RegisterProcessStatisticsAtExit()");
      }
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME! UnSupported Mode.\n");
      break;
  }
  if (Signal::InitializeSignalHandlers(ZVMAF_SIGNAL_MODE_1) != STATUS_SUCCESS) {
    ZVMAF_ASSERT_FAILED(
        "::zvmaf::Signal::InitializeSignalHandlers( ::zvmaf::Signal::ZVMAF_SIGNAL_MODE_1) == "
        "::zvmaf::STATUS_SUCCESS");
  }
  if (!CreatePipeLineNode()) ZVMAF_ASSERT_FAILED("newPipeLineNode.HasObject()");
  Globals::internals::SetEngineInitialized();
  return STATUS_SUCCESS;
}

}  // namespace zvmaf
