// The global-common unit: every process-wide object of the engine's foundation is built here,
// in one fixed order, while the library loads, and the second start-up phase runs last.
//
// The state words are constant-initialised, so any module may ask them at any time. The
// construction itself runs with an init priority ahead of ordinary static constructors: a
// unit whose own static objects use guarded entry points then finds the engine ready, in a
// shared library as well as in a test program that links the static libraries in any order.
// Objects of later subsystems are constructed on first use in their own units.
#include "zvmaf/common/zvmaf_global_common.h"

#include <backtrace.h>
#include <google/protobuf/stubs/common.h>
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_file.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_boost.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_rng.h"
#include "zvmaf/common/zvmaf_signal.h"
#include "zvmaf/common/zvmaf_spinlock.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_system_info.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/common/zvmaf_uuid.h"

// Runs after the protobuf descriptors of the generated units (priorities 101 and 102), before
// every ordinary static constructor.
#define ZVMAF_GLOBAL_COMMON_INIT_PRIORITY __attribute__((init_priority(200)))

namespace zvmaf {
namespace {

// Each magic doubles as a "done" value for the state words below: a word starts at 0 and counts as
// ready only when it equals its expected tag, so readers compare for equality and not for
// non-zero.
constexpr uint32_t GLOB = ZVMAF_MAGIC('GLOB');
constexpr uint32_t STAC = ZVMAF_MAGIC('STAC');
constexpr uint32_t SIGN = ZVMAF_MAGIC('SIGN');

// ---- State words. Written on the loading thread before any other engine thread exists.
constinit std::atomic<uint32_t> globalCommonMagic{0};
constinit std::atomic<uint32_t> staticConstructorsFinishedMagic{0};
constinit std::atomic<uint32_t> staticUnitTestsFinishedMagic{0};
constinit std::atomic<uint32_t> staticDestructorsNotStartedMagic{0};
// Keeps the return value of the second phase. It stays 0 while that phase is still running, so
// GlobalsStaticInit2IsComplete is false for code the phase itself calls.
constinit std::atomic<uint32_t> globalsStaticInit2Result{0};
// Set inside the Globals step, while globalsInitMagic is assigned from that step's return value
// just afterwards. Completion requires both words, so a step that has not yet returned does not
// count as done.
constinit std::atomic<uint32_t> globalsReadyMagic{0};
constinit std::atomic<uint32_t> globalsInitMagic{0};
constinit uint32_t programNameBufferMagic = 0;
constinit std::atomic<uint32_t> stackTraceStaticInit1{0};
constinit std::atomic<uint32_t> stackTraceStaticInit2{0};
// Has three states: 0 before construction, SIGN while the lock is usable, 1 after its destructor.
// Only SIGN counts as initialised, and the constructor insists on starting from 0.
constinit std::atomic<uint32_t> glSISpinLockInitializedMagic_{0};
constinit std::atomic<uint32_t> stdErrorDupMagic{0};

// ---- The Globals record.
// The text plus its terminating NUL, and a guard byte behind it.
constinit char programNameBuffer[Globals::programNameBufferSize_ + 1] = {};
constinit char programDescBuffer[Globals::programDescBufferSize_ + 1] = {};
constinit uint64_t programNameLength = 0;
constinit uint64_t programDescLength = 0;
constinit std::atomic<int64_t> startTime{-1};
constinit std::atomic<int64_t> parentProcessID{-1};
constinit std::atomic<int64_t> processID{-1};
constinit std::atomic<uint32_t> crashDumpMode{ZVMAF_MAGIC('SAFE')};
constinit std::atomic<uint32_t> signalExitAction{ZVMAF_MAGIC('ABRT')};
constinit std::atomic<int> stdErrorDupFD{-1};
// Separates "not tried yet" from "tried and failed", since stdErrorDupFD is -1 in both cases.
constinit std::atomic<bool> stdErrorDupTried{false};
constinit std::atomic<bool> engineInitialized{false};

// ---- Stack-trace back end.
constinit backtrace_state* libBackTraceState = nullptr;
constinit bool gLibBackTraceSTStateIsInitialized_ = false;

// ---- Counters.
constinit std::atomic<uint64_t> connectionIDCounter{0};
constinit std::atomic<uint64_t> uniqueIDCounter{0};
// A negative value means that no version has been drawn yet. Once drawn, it stays within 0 to 31.
// NextPSISectionVersion reads and writes it under psiSectionVersionMutex, so it needs no atomic.
constinit int32_t psiSectionVersion = -1;

// ---- What the start-up needs of the file layer: the working directory, its file
// information and (below) the executable path.
std::string GetCurrentWorkingDirectory() {
  // An empty result stands for failure, which includes a path that does not fit into the 4096
  // bytes with its NUL; the caller tests for empty.
  char path[4096];
  return getcwd(path, sizeof(path)) != nullptr ? std::string(path) : std::string();
}

// The name is stored before stat runs, so a failed lookup still yields a record that names the
// path, with the status set to ERROR. Earlier contents of fileInfo are lost either way.
bool GetFileInfo(proto::FileInfo& fileInfo, const std::string& path) {
  fileInfo.Clear();
  fileInfo.set_input_filename(path);
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  fileInfo.set_status(exists ? proto::FileInfo::FILEINFO_STATUS_SUCCESS
                             : proto::FileInfo::FILEINFO_STATUS_ERROR);
  return exists;
}

using Boost::BoostBuildVersionString;

// Filled by the objects of the load-time construction below.
constinit Mutex* globalsMutex = nullptr;
constinit Mutex* psiSectionVersionMutex = nullptr;

// The full path of the running executable; -1 when it cannot be had.
int32_t GetExecutablePath(char* buffer, int32_t capacity) {
  char path[Globals::programNameBufferSize_];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
  // readlink neither adds a NUL nor reports truncation; it just fills the buffer. A result of
  // exactly 4096 may therefore be a cut path and is refused, which leaves 1 to 4095 as accepted
  // lengths.
  if (length < 1 || static_cast<size_t>(length) >= sizeof(path)) return -1;
  // Without a usable buffer the call only reports the length. With one, it copies at most capacity
  // bytes and adds no NUL, so the caller must leave room for it and write it.
  if (buffer == nullptr || capacity < 1) return static_cast<int32_t>(length);
  const int32_t copied = static_cast<int32_t>(length) < capacity ? static_cast<int32_t>(length)
                                                                 : capacity;
  std::memcpy(buffer, path, static_cast<size_t>(copied));
  return copied;
}

// ---- Step 3: the program-name buffer.
struct ProgramNameBufferInit {
  ProgramNameBufferInit() { GLProgramNameBufferActualInit(); }
  static void GLProgramNameBufferActualInit() {
    programNameBuffer[0] = '\0';
    programNameBuffer[Globals::programNameBufferSize_] = '\0';
    // The capacity passed is 4095. A returned length of 4095 therefore still leaves index 4095
    // free for the NUL written below. On failure the buffer is left as an empty string and the
    // magic at 0, which the stack-trace step checks.
    const int32_t length = GetExecutablePath(
        programNameBuffer, static_cast<int32_t>(Globals::programNameBufferSize_ - 1));
    if (length < 1) {
      programNameBuffer[0] = '\0';
      ZVMAF_ERROR_PRINTF("UnAble to Retrieve ProgramName.\n");
      programNameBufferMagic = 0;
      return;
    }
    programNameBuffer[length] = '\0';
    programNameBufferMagic = GLOB;
  }
};

// ---- Step 5: the stack-trace back-end state.
void StateCreationErrorCB(void* /*data*/, const char* message, int errnum) {
  ZVMAF_ERROR_PRINTF("Error Calling backtrace_create_state(): errnum=%d msg=%s\n", errnum,
                     message != nullptr ? message : "????");
}

// Depends on the program name from step 3. A missing name is reported but does not stop the
// attempt: a null file name leaves it to libbacktrace to look for the executable.
struct LibBackTraceSTState {
  LibBackTraceSTState() { LibBackTraceSTStateActualT(); }
  static void LibBackTraceSTStateActualT() {
    if (libBackTraceState != nullptr) return;
    if (gLibBackTraceSTStateIsInitialized_) {
      ZVMAF_ASSERT_FAILED("!gLibBackTraceSTStateIsInitialized_");
    }
    if (programNameBufferMagic != GLOB || programNameBuffer[0] == '\0') {
      ZVMAF_ERROR_PRINTF("ProgramName is not Initialized.\n");
    }
    // libbacktrace expects the file name to stay valid for the life of the state, which the static
    // buffer provides. The 0 asks for a state without thread support, so callers must not use it
    // from several threads at once.
    libBackTraceState = backtrace_create_state(
        programNameBuffer[0] != '\0' ? programNameBuffer : nullptr, 0, StateCreationErrorCB,
        nullptr);
    if (libBackTraceState != nullptr) {
      gLibBackTraceSTStateIsInitialized_ = true;
    } else {
      ZVMAF_ERROR_PRINTF("Initialzing Backtrace for CrashDump.\n");
    }
  }
};

// ---- Step 7: the stack-trace readiness words.
struct StackTraceInit {};
struct SignalInit {};
struct GlobalsInit {};

// Needs the crash-dump record of step 4 and the back-end state of step 5. A missing back end is
// only reported, since a crash can still be handled without symbols, but a missing crash-dump
// record ends the process.
uint32_t DoGlobalStaticInit(StackTraceInit) {
  if (!gLibBackTraceSTStateIsInitialized_) {
    ZVMAF_ERROR_PRINTF("gLibBackTraceSTStateIsInitialized_ Failed.\n");
  }
  if (!CrashDumpIsInitialized()) {
    ZVMAF_ERROR_PRINTF("Global Static Init Failure.\n");
    ZVMAF_ERROR_PRINTF("ABORTING.\n");
    DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  return STAC;
}

// ---- Step 4: the crash-dump record.
struct CrashDumpHelperInit {
  CrashDumpHelperInit() { CrashDumpStaticInit(); }
};

// ---- Step 8: the signal-internals spin lock, which records its holder.
class GLSISpinLock : public SpinLock {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('SIGN');

  GLSISpinLock() : holdignTID_(-1), magic_(MAGIC) {
    SpinLock::ConstructorInit();
    const int64_t myTID = Thread::GetThreadID();
    ZVMAF_ASSERT(myTID > 0);
    // The lock is taken once during construction, which proves that it works, and the word becomes
    // SIGN while it is held. Nobody can have got in earlier, because AquireLock refuses until that
    // word is set.
    const bool locked = TryLock();
    ZVMAF_ASSERT_TEXT(locked, "TryLock()");
    ZVMAF_ASSERT(!IsInitialized());
    ZVMAF_ASSERT(glSISpinLockInitializedMagic_ == 0);
    glSISpinLockInitializedMagic_ = SIGN;
    ZVMAF_ASSERT(IsInitialized());
    UnLock();
  }

  ~GLSISpinLock() override {
    ZVMAF_ASSERT(magic_ == ZVMAFSignalInitMagic());
    if (glSISpinLockInitializedMagic_ != SIGN) {
      ZVMAF_ERROR_PRINTF("INVALID STATE: Is Not Initialized.\n");
    }
    // Taking the lock here only finds out whether someone still holds it. A held lock is reported
    // and destruction goes on regardless.
    if (TryLock()) {
      UnLock();
    } else {
      ZVMAF_ERROR_PRINTF("Unable To Lock. Maybe it is being held?\n");
    }
    // The value 1 rather than 0 records that the lock existed and is gone. IsInitialized turns
    // false, so later AquireLock and ReleaseLock calls return false before they dereference
    // glSISpinLock.
    glSISpinLockInitializedMagic_ = 1;
    ZVMAF_ASSERT(!IsInitialized());
    ZVMAF_ASSERT(glSISpinLockInitializedMagic_ != 0);
  }

  static bool IsInitialized() { return glSISpinLockInitializedMagic_ == SIGN; }
  static uint32_t ZVMAFSignalInitMagic() { return SIGN; }

  // False has two meanings here: the lock is held elsewhere, or it is not initialised. AquireLock
  // tells them apart by asking IsInitialized again after a failed try.
  bool DoTryLock() {
    if (!IsInitialized()) {
      ZVMAF_ERROR_PRINTF("Not Initliazized.\n");
      return false;
    }
    return TryLock();
  }

  void DoUnLock() { UnLock(); }

  int64_t holdignTID_;

 private:
  uint32_t magic_;
};

constinit GLSISpinLock* glSISpinLock = nullptr;

struct GLSISpinLockHolder {
  // The member is fully constructed before this body runs, so the pointer is published only once
  // the lock is ready. It is not reset at unload; the state word is what guards its use.
  GLSISpinLockHolder() { glSISpinLock = &lock_; }
  GLSISpinLock lock_;
};

// ---- Step 11: the signal internals.
uint32_t DoGlobalStaticInit(SignalInit) {
  if (!signal::internals::StaticConstructorsFinished()) {
    ZVMAF_ERROR_PRINTF("!::zvmaf::signal::internals::StaticConstructorsFinished()\n");
  }
  // The loading thread (the host's main thread) reports a stack overflow too.
  Signal::InstallAlternateStackForever();
  if (Signal::InitializeSignalHandlers(ZVMAF_SIGNAL_MODE_1) != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Initializing Signal Handlers.\n");
  }
  return SIGN;
}

// ---- Step 12: the Globals record.
struct GlobalsMutex {
  GlobalsMutex() {
    mutex_.ConstructorInit();
    globalsMutex = &mutex_;
  }
  Mutex mutex_;
};

// Fills the record under the globals mutex. The init word is tested before and after locking, and
// it is still 0 in a correct first run because the caller assigns it from the return value.
uint32_t DoGlobalStaticInit(GlobalsInit) {
  if (globalsInitMagic != 0) ZVMAF_ASSERT_FAILED("::zvmaf::Globals::initMagic_ == 0");
  Mutex::LockGuard mtxLG_(*globalsMutex);
  if (!globalsMutex->IHoldLock()) ZVMAF_ASSERT_FAILED("mtxLG_.IHoldLock()");
  if (globalsInitMagic != 0) ZVMAF_ASSERT_FAILED("::zvmaf::Globals::initMagic_ == 0");
  startTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  parentProcessID = Thread::GetParentProcessID();
  processID = Thread::GetProcessID();
  // Step 3 must have filled the buffer by now. If the path could not be had, the text is empty and
  // the length becomes 0.
  programNameLength = std::strlen(programNameBuffer);
  programDescLength = std::strlen(programDescBuffer);
  CrashDumpSetStartTime(startTime);
  // Set last, after the times, ids and lengths, so a reader that finds GLOB here also finds the
  // record filled.
  globalsReadyMagic = GLOB;
  return globalsReadyMagic;
}

// ---- Step 28: the PSI section version.
struct PSISectionVersionMutex {
  PSISectionVersionMutex() {
    mutex_.ConstructorInit();
    psiSectionVersionMutex = &mutex_;
  }
  Mutex mutex_;
};

// ---- Step 32: the time-base self-test.
void TimeStampTestDefaultValues() {
  const TimeBase zvTimeBase;
  if (!zvTimeBase.IsEqual(zvTimeBase)) ZVMAF_ASSERT_FAILED("zvTimeBase.IsEqual(zvTimeBase)");
  if (!zvTimeBase.IsEqual(::zvmaf::QuotientUnSet)) {
    ZVMAF_ASSERT_FAILED("zvTimeBase.IsEqual(::zvmaf::QuotientUnSet)");
  }
  if (!zvTimeBase.IsEqual(::zvmaf::TimeBaseUnSet)) {
    ZVMAF_ASSERT_FAILED("zvTimeBase.IsEqual(::zvmaf::TimeBaseUnSet)");
  }
  const proto::Quotient pbQuotient;
  const TimeBase pbTimeBase(pbQuotient);
  if (!zvTimeBase.IsEqual(pbTimeBase)) ZVMAF_ASSERT_FAILED("zvTimeBase.IsEqual(pbTimeBase)");
}

void StaticDestructorsCloseAtExit() {}

// The load-time construction, in its fixed order. Members are constructed in declaration
// order and destroyed in the reverse order at unload.
class GlobalCommonUnit {
 public:
  GlobalCommonUnit() {
    // 31: from here on the engine counts as constructed.
    uint32_t expected = 0;
    // Writes GLOB only if the word is still 0. The finished word is then copied from what is
    // really stored, so an unexpected earlier value would make StaticConstructorsFinished false.
    globalCommonMagic.compare_exchange_strong(expected, GLOB);
    staticConstructorsFinishedMagic = globalCommonMagic.load();
    // 32, 33
    TimeStampTestDefaultValues();
    staticUnitTestsFinishedMagic = GLOB;
    // 34, 35
    if (std::atexit(StaticDestructorsCloseAtExit) != 0) {
      StaticDestructorsMagic();
    }
    staticDestructorsNotStartedMagic = GLOB;
    // 36
    globalsStaticInit2Result = GlobalsStaticInit2Actual(true);
  }

 private:
  static void StaticDestructorsMagic() {
    ZVMAF_ASSERT_FAILED("atexit(StaticDestructorsCloseAtExit) == 0");
  }

  ProgramNameBufferInit programName_;                                  // 3
  CrashDumpHelperInit crashDumpHelper_;                                // 4
  LibBackTraceSTState libBackTraceSTState_;                            // 5
  // The inner assignment publishes the result in the global atomic, and the member merely keeps a
  // copy. Being a member initialiser is what places the call at this point in the order.
  uint32_t stackTraceInit1_ = (stackTraceStaticInit1 = DoGlobalStaticInit(StackTraceInit{}));  // 7
  uint32_t stackTraceInit2_ = (stackTraceStaticInit2 = DoGlobalStaticInit(StackTraceInit{}));
  GLSISpinLockHolder glSISpinLock_;                                    // 8
  int stdErrorDup_ = signal::internals::DoStdErrorDupFD();             // 10
  uint32_t signalInit_ = DoGlobalStaticInit(SignalInit{});                   // 11
  GlobalsMutex globalsMutex_;                                          // 12
  uint32_t globalsInit_ = (globalsInitMagic = DoGlobalStaticInit(GlobalsInit{}));
  // Asking for the process-wide generator here places its first use by this unit at load, ahead of
  // the PSI section version that draws from it.
  RNG* processRNG_ = &RNG::GetProcessWide();                           // 21
  PSISectionVersionMutex psiSectionVersionMutex_;                      // 28
};

ZVMAF_GLOBAL_COMMON_INIT_PRIORITY GlobalCommonUnit globalCommonUnit;

}  // namespace

// ---- Queries and asserts.

uint32_t GetGlobalCommonMagic() { return GLOB; }

bool StaticConstructorsFinished() {
  // The acquire load pairs with the store made at the end of construction: a thread that sees GLOB
  // also sees what the loading thread wrote before it.
  return staticConstructorsFinishedMagic.load(std::memory_order_acquire) == GLOB;
}

uint32_t AssertStaticConstructorsFinishedOrDie() {
  if (!StaticConstructorsFinished()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::StaticConstructorsFinished()");
  }
  return GLOB;
}

bool StaticUnitTestsFinished() {
  return StaticConstructorsFinished() && staticUnitTestsFinishedMagic == GLOB;
}

bool StaticDestructorsNotStarted() {
  return StaticConstructorsFinished() && staticDestructorsNotStartedMagic == GLOB;
}

uint32_t AssertStaticDestructorsNotStartedOrDie() {
  if (!StaticDestructorsNotStarted()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::StaticDestructorsNotStarted()");
  }
  return GLOB;
}

bool GetShouldNotRemoveOverRide() { return false; }

bool StackTraceStaticInitFinished() { return stackTraceStaticInit1 == STAC; }
bool LibBackTraceStateIsInitialized() { return gLibBackTraceSTStateIsInitialized_; }
backtrace_state* GetLibBackTraceState() { return libBackTraceState; }
const char* GetGLProgramNameBuffer() { return programNameBuffer; }

namespace {
// fetch_add returns the old value, so adding 1 gives this caller's own number: the first call gets
// 1. When the counter wraps from its maximum, the sum is 0 and the loop takes another step, giving
// 1. Relaxed order is enough, as only the number's uniqueness matters.
uint64_t NextNonZero(std::atomic<uint64_t>& counter) {
  uint64_t value;
  do {
    value = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (value == 0);
  return value;
}
}  // namespace

uint64_t NextConnectionID() {
  AssertStaticConstructorsFinishedOrDie();
  return NextNonZero(connectionIDCounter);
}

uint64_t NextUniqueID() {
  AssertStaticConstructorsFinishedOrDie();
  return NextNonZero(uniqueIDCounter);
}

// Hands out the next number modulo 32 under the mutex. If the first draw gives 100, the version is
// 100 % 32 = 4 and the following calls return 5, 6 and so on; after 31 the sum 32 is set back to
// 0.
int32_t NextPSISectionVersion() {
  AssertStaticConstructorsFinishedOrDie();
  Mutex::LockGuard lock(*psiSectionVersionMutex);
  int32_t version;
  if (psiSectionVersion < 0) {
    version = RNG::RandRange(0, 961) % 32;
  } else {
    version = psiSectionVersion + 1;
  }
  if (version > 31) version = 0;
  psiSectionVersion = version;
  return version;
}

// Checks the guard's magic a second time when the scope ends, so a guard object overwritten while
// the function ran is noticed.
StaticConstructorsFinishedOrDie::~StaticConstructorsFinishedOrDie() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ::zvmaf::GetGlobalCommonMagic());
}

void StaticConstructorsFinishedOrDie::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ::zvmaf::GetGlobalCommonMagic());
  AssertStaticConstructorsFinishedOrDie();
}

// ---- The Globals record.

namespace Globals {

bool GlobalsStaticInitIsComplete() {
  return globalsReadyMagic == GLOB && globalsInitMagic == GLOB;
}

bool GlobalsStaticInit2IsComplete() {
  // Called with false, the phase does no work and just returns its success value, so the expected
  // result is defined in a single place.
  return StaticConstructorsFinished() && globalsStaticInit2Result == GlobalsStaticInit2Actual(false);
}

uint32_t AssertGlobalsStaticInit2IsCompleteOrDie() {
  if (!GlobalsStaticInit2IsComplete()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::GlobalsStaticInit2IsComplete()");
  }
  return GLOB;
}

int64_t GetStartTime() { return startTime; }
int64_t GetParentProcessID() { return parentProcessID; }
int64_t GetProcessID() { return processID; }
const char* GetProgramNameBuffer() { return programNameBuffer; }
uint64_t GetProgramNameLength() { return programNameLength; }
const char* GetProgramDescBuffer() { return programDescBuffer; }
uint64_t GetProgramDescLength() { return programDescLength; }
uint32_t GetCrashDumpMode() { return crashDumpMode; }
void SetCrashDumpMode(uint32_t mode) { crashDumpMode = mode; }
uint32_t GetSignalExitAction() { return signalExitAction; }
void SetSignalExitAction(uint32_t action) { signalExitAction = action; }

namespace internals {
// Usable only from step 12 on, when the pointer is set; before that the assertion fails.
Mutex& GetMutex() {
  ZVMAF_ASSERT(globalsMutex != NULL);
  return *globalsMutex;
}
// Gives write access to the text and, through the references below, to its length. Nothing here
// recomputes a length, so whoever changes a text must update the matching length and keep the
// final NUL.
char* ProgramNameBuffer() { return programNameBuffer; }
char* ProgramDescBuffer() { return programDescBuffer; }
uint64_t& ProgramNameLength() { return programNameLength; }
uint64_t& ProgramDescLength() { return programDescLength; }
bool EngineInitialized() { return engineInitialized; }
void SetEngineInitialized() { engineInitialized = true; }
}  // namespace internals

}  // namespace Globals

// ---- Signal internals.

namespace signal {
namespace internals {

bool StaticConstructorsFinished() {
  return glSISpinLockInitializedMagic_ == SIGN && stdErrorDupMagic == SIGN;
}

// Duplicates stderr at most once per process. The exchange lets a single caller through to dup;
// after a failure later calls return -1 without a new attempt.
int DoStdErrorDupFD() {
  if (stdErrorDupFD != -1) return stdErrorDupFD;
  if (!stdErrorDupTried.exchange(true)) {
    const int fd = dup(STDERR_FILENO);
    stdErrorDupFD = fd;
    if (fd == -1) {
      // errno is saved first because the printing calls that follow may change it.
      const int error = errno;
      ZVMAF_ERROR_PRINTF("Calling dup(STDERR_FILENO).\n");
      std::fprintf(stderr, "%s\n", std::strerror(error));
      std::fflush(stderr);
    }
  }
  // Set after a failed dup too, so this word says that the attempt has been made. Users of the
  // descriptor still have to check for -1.
  stdErrorDupMagic = SIGN;
  return stdErrorDupFD;
}

// Blocks until the lock is free, and returns false only when the thread id cannot be had or the
// lock is not initialised. On success the caller's id is recorded, and the same thread must call
// ReleaseLock.
bool AquireLock() {
  const int64_t myTID = Thread::GetThreadID();
  if (myTID <= 0) {
    ZVMAF_ERROR_PRINTF("Obtaining ThreadID.\n");
    return false;
  }
  if (!GLSISpinLock::IsInitialized()) {
    ZVMAF_ERROR_PRINTF("Not Initliazized.\n");
    return false;
  }
  int counter = 0;
  for (;;) {
    const bool locked = glSISpinLock->DoTryLock();
    ZVMAF_ASSERT(myTID > 0);
    if (locked) {
      ZVMAF_ASSERT(glSISpinLock->holdignTID_ == -1);
      glSISpinLock->holdignTID_ = myTID;
      return true;
    }
    const int error = errno;
    ++counter;
    // Failures 1 to 8 retry at once. From the ninth on, the thread sleeps one second after each
    // failure, and a message appears at 10, 20, 30 and so on, roughly every ten seconds.
    if (counter % 10 == 0) {
      ZVMAF_ERROR_PRINTF("Retyring SpinLock Counter=%d.\n", counter);
      std::fprintf(stderr, "%s\n", std::strerror(error));
      std::fflush(stderr);
    }
    if (counter > 8) Thread::SleepS(1);
    // The lock may be destroyed while this thread waits. Without this test the loop would go on
    // for good, since DoTryLock keeps returning false from then on.
    if (!GLSISpinLock::IsInitialized()) {
      ZVMAF_ERROR_PRINTF("Not Initliazized.\n");
      return false;
    }
  }
}

bool ReleaseLock() {
  const int64_t myTID = Thread::GetThreadID();
  if (myTID <= 0) {
    ZVMAF_ERROR_PRINTF("Obtaining ThreadID.\n");
    return false;
  }
  if (!GLSISpinLock::IsInitialized()) {
    ZVMAF_ERROR_PRINTF("Not Initliazized.\n");
    return false;
  }
  if (glSISpinLock->holdignTID_ != myTID) ZVMAF_ASSERT_FAILED("holdignTID_ == myTID");
  // The holder id is cleared while the lock is still held. In the opposite order a new holder
  // could find the old id and fail its assertion, or have its own id overwritten with -1.
  glSISpinLock->holdignTID_ = -1;
  glSISpinLock->DoUnLock();
  return true;
}

}  // namespace internals
}  // namespace signal

// ---- The second start-up phase.

namespace {

constinit std::atomic<bool> ioStatsDebugFlag{false};
// These hold null until a component registers. InitializeProtobufLibrary reads them once, so a
// function stored after that call has succeeded is not run.
constinit std::atomic<ProtobufLibraryExercise> mediaProtobufExercise{nullptr};
constinit std::atomic<ProtobufLibraryExercise> routerProtobufExercise{nullptr};
constinit std::atomic<ProtobufLibraryExercise> statisticsProtobufExercise{nullptr};
constinit std::atomic<ProtobufLibraryExercise> statisticsServiceProtobufExercise{nullptr};
constinit std::atomic<bool> mediaSampleTrackerDebugFlag{false};

constexpr const char* kInit2Name = "ZVMAFGlobalStaticInit:";

// A switch that is not set keeps `unsetValue`; a set one is true only for the accepted words.
bool ReadSwitch(const char* name, bool unsetValue) {
  const char* value = Compat::GetEnv(name);
  if (value == nullptr) return unsetValue;
  return String::WordToBool(value, false);
}

struct Switches {
  bool init = false;
  bool srand = false;
  bool boost = false;
  bool openssl = false;
  bool protobuf = false;
  bool runtimeLocation = false;
  bool ioStats = false;
  bool mediaSampleTracker = false;
  bool systemInfo = false;
};

// ZVMAF_INIT_DEBUG supplies the default for the others, and a variable that is set wins over it.
// With the general switch on and ZVMAF_BOOST_INIT_DEBUG set to a word that is not accepted, Boost
// output stays off. The environment lock is held for the whole read.
Switches ReadSwitches() {
  Switches s;
  Compat::EnvMutex envLock;
  s.init = ReadSwitch("ZVMAF_INIT_DEBUG", false);
  s.srand = ReadSwitch("ZVMAF_SRAND_INIT_DEBUG", s.init);
  s.boost = ReadSwitch("ZVMAF_BOOST_INIT_DEBUG", s.init);
  s.openssl = ReadSwitch("ZVMAF_OPENSSL_INIT_DEBUG", s.init);
  s.protobuf = ReadSwitch("ZVMAF_PROTOBUF_INIT_DEBUG", s.init);
  s.runtimeLocation = ReadSwitch("ZVMAF_RUNTIME_LOCATION_INIT_DEBUG", s.init);
  s.ioStats = ReadSwitch("ZVMAF_IOSTATS_INIT_DEBUG", s.init);
  s.mediaSampleTracker = ReadSwitch("ZVMAF_MEDIA_SAMPLE_TRACKER_DEBUG", s.init);
  // The value from the first name serves as the default for the second, so the INIT name decides
  // when both are set.
  s.mediaSampleTracker =
      ReadSwitch("ZVMAF_MEDIA_SAMPLE_TRACKER_INIT_DEBUG", s.mediaSampleTracker);
  s.systemInfo = ReadSwitch("ZVMAF_SYSTEMINFO_INIT_DEBUG", s.init);
  return s;
}

// Only ever tightens: group and others lose write permission, and a stricter mask that the
// user chose (077, say) stays as it is.
void TightenFileCreationMask() {
  // The mask can only be read by setting it, hence two calls. A previous 002 ends as 022, while
  // 077 | 022 stays 077. Between the calls the mask is 022, and it applies to the whole process.
  const int previous = Compat::UMask(022);
  Compat::UMask(previous | 022);
}

}  // namespace

void RegisterMediaProtobufExercise(ProtobufLibraryExercise exercise) {
  mediaProtobufExercise = exercise;
}

void RegisterRouterProtobufExercise(ProtobufLibraryExercise exercise) {
  routerProtobufExercise = exercise;
}

void RegisterStatisticsProtobufExercise(ProtobufLibraryExercise exercise) {
  statisticsProtobufExercise = exercise;
}

void RegisterStatisticsServiceProtobufExercise(ProtobufLibraryExercise exercise) {
  statisticsServiceProtobufExercise = exercise;
}

bool GetIOStatsDebugFlag() { return ioStatsDebugFlag; }
bool GetMediaSampleTrackerDebugFlag() { return mediaSampleTrackerDebugFlag; }

// Most failed steps are only logged and the phase continues; the Globals check, the memory-wipe
// check, the protobuf shutdown registration and the UUID check raise assertions instead. Reaching
// the end returns GLOB, even if some steps were logged as errors.
uint32_t GlobalsStaticInit2Actual(bool run) {
  if (!run) return GLOB;
  if (!Globals::GlobalsStaticInitIsComplete()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Globals::GlobalsStaticInitIsComplete()");
  }
  TightenFileCreationMask();
  const Switches s = ReadSwitches();

  char ctime[64];
  if (!Compat::GetCurrentCTime(ctime, sizeof(ctime))) {
    ZVMAF_ERROR_PRINTF("%s: ::zvmaf::Compat::GetCurrentCTime() failure.\n", kInit2Name);
  } else if (s.init) {
    ZVMAF_INFO_PRINTF("CTime: %s.\n", ctime);
  }

  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) {
    ZVMAF_ERROR_PRINTF("%s: ::std::time(NULL) failure.\n", kInit2Name);
  } else {
    // Keeps the low 32 bits of the time in seconds, as srand takes an unsigned int. Two processes
    // started within the same second get the same rand() sequence.
    const unsigned int seed = static_cast<unsigned int>(static_cast<uint64_t>(now) & 0xFFFFFFFFu);
    std::srand(seed);
    if (s.srand) ZVMAF_INFO_PRINTF("%s: SRAND: Seed=%u.\n", kInit2Name, seed);
  }

  if (s.openssl) {
    ZVMAF_INFO_PRINTF("%s: OpenSSL: Compile Time Version: %s.\n", kInit2Name,
                      OPENSSL_VERSION_TEXT);
    ZVMAF_INFO_PRINTF("%s: OpenSSL: RunTime Version: %s.\n", kInit2Name,
                      OpenSSL_version(OPENSSL_VERSION));
    ZVMAF_INFO_PRINTF("%s: OpenSSL: Intializing Encryption Engine.\n", kInit2Name);
  }
  if (OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_ALL_BUILTIN, nullptr) != 1) {
    ZVMAF_ERROR_PRINTF("%s: OpenSSL: Initialization Failed.\n", kInit2Name);
  }
  char tbuffer[10];
  // Fills the buffer with a non-zero byte first, so that a zero found afterwards shows that
  // OPENSSL_cleanse really wrote to it.
  std::memset(tbuffer, 'X', sizeof(tbuffer));
  OPENSSL_cleanse(tbuffer, sizeof(tbuffer));
  if (tbuffer[0] != '\0') ZVMAF_ASSERT_FAILED("tbuffer[0] == '\\0'");

  if (s.boost) {
    ZVMAF_INFO_PRINTF("%s: BOOST Library Version=%s.\n", kInit2Name, BoostBuildVersionString());
  }
  if (!Protobuf::RegisterAtExitShutdownLibrary()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::Protobuf::RegisterAtExitShutdownLibrary()");
  }
  InitializeProtobufLibrary();
  if (s.protobuf) {
    ZVMAF_INFO_PRINTF("%s: Initialized Protobuf Library Version=%s.\n", kInit2Name,
                      google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION).c_str());
  }

  std::string uuidTest;
  UUID::Generate(uuidTest, nullptr);
  if (!UUID::Validate(uuidTest, nullptr)) ZVMAF_ASSERT_FAILED("::zvmaf::UUID::Validate(uuidTest)");
  if (s.protobuf) {
    ZVMAF_INFO_PRINTF("%s: UUID Generation and Validation Test Succeeded.\n", kInit2Name);
  }

  mediaSampleTrackerDebugFlag = s.mediaSampleTracker;
  ioStatsDebugFlag = s.ioStats;

  const std::string cwd = GetCurrentWorkingDirectory();
  if (cwd.empty()) {
    ZVMAF_ERROR_PRINTF("%s: FIXME: Error Retrieving Current Working Directory.\n", kInit2Name);
  } else {
    proto::FileInfo fileInfo;
    if (!GetFileInfo(fileInfo, cwd)) {
      ZVMAF_ERROR_PRINTF("%s: FIXME: Cannot Locate Current Working Directory.\n", kInit2Name);
    }
    if (s.systemInfo) {
      ZVMAF_INFO_PRINTF("%s:\nCWD:FileInfo:\n%s\n", kInit2Name, fileInfo.DebugString().c_str());
    }
  }
  if (s.systemInfo) {
    ZVMAF_INFO_PRINTF("%s: Build|Runtime Environment: %s\n", kInit2Name,
                      SystemInfo::GetSystemInfoText().c_str());
  }
  if (s.runtimeLocation) {
    ZVMAF_INFO_PRINTF("%s: zvmafloc_runtime_location_path() not implemented for target.\n",
                      kInit2Name);
  }
  return GLOB;
}

// Serialises small messages so that the schemas are used once during start-up. The whole run
// happens under the mutex: a second caller waits and then finds the work done.
bool InitializeProtobufLibrary() {
  // The mutex is created on first use and deliberately not deleted, so it remains valid for
  // callers that run during static destruction.
  static Mutex* const mutex = [] {
    Mutex* m = new Mutex();
    m->ConstructorInit();
    return m;
  }();
  static bool done = false;
  Mutex::LockGuard lock(*mutex);
  if (done) return true;
  AssertStaticConstructorsFinishedOrDie();
  GOOGLE_PROTOBUF_VERIFY_VERSION;

  proto::ParameterDescription pd;
  std::string ddummy;
  // The result of serialising the empty message is not tested, since a message with no fields set
  // may produce zero bytes. Once type and name are set, the output must not be empty.
  pd.SerializeToString(&ddummy);
  if (!proto::ParameterType_IsValid(1)) ZVMAF_ASSERT_FAILED("::zvmaf::proto::ParameterType_IsValid(1)");
  pd.set_type(static_cast<proto::ParameterType>(1));
  pd.set_name("XYZPQD");
  ddummy.clear();
  pd.SerializeToString(&ddummy);
  if (!(ddummy.length() > 0)) ZVMAF_ASSERT_FAILED("ddummy.length() > 0");
  {
    proto::FileInfo fileInfo;
    fileInfo.set_input_filename("/dev/null");
    std::string sstring;
    fileInfo.SerializeToString(&sstring);
    if (!(sstring.length() > 0)) ZVMAF_ASSERT_FAILED("sstring.length() > 0");
  }
  {
    proto::ParsedURI parsedURI;
    parsedURI.set_uri("XYZPQD");
    std::string sstring;
    parsedURI.SerializeToString(&sstring);
    if (!(sstring.length() > 0)) ZVMAF_ASSERT_FAILED("sstring.length() > 0");
  }
  // The sample descriptions, program identifier, PAT and PMT rows.
  if (const ProtobufLibraryExercise exercise = mediaProtobufExercise.load()) exercise();
  // The statistics pipeline and the log service's request, then the statistics service's.
  if (const ProtobufLibraryExercise exercise = statisticsProtobufExercise.load()) exercise();
  if (const ProtobufLibraryExercise exercise = statisticsServiceProtobufExercise.load()) exercise();
  // The router's open parameters with an empty session configuration.
  if (const ProtobufLibraryExercise exercise = routerProtobufExercise.load()) exercise();
  // Set only after the checks and exercises have returned, so the early exit above cannot report
  // success for a run that was still in progress.
  done = true;
  return true;
}

}  // namespace zvmaf
