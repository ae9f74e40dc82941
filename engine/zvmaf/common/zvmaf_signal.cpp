#include "zvmaf/common/zvmaf_signal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {
namespace Signal {
namespace {

constexpr uint32_t kExitActionExit = ZVMAF_MAGIC('EXIT');
constexpr uint32_t kExitActionAbort = ZVMAF_MAGIC('ABRT');
constexpr size_t kLineSize = 120;

// All constant-initialised: the handlers are installed while the library is still being
// constructed, and a handler may run at any point after that.
constinit std::atomic<uint32_t> interruptReceived{0};
constinit std::atomic<uint32_t> terminationReceived{0};
constinit std::atomic<uint32_t> signalMode{0};
constinit std::atomic<uint32_t> firstEntry{0};
constinit std::atomic<uint32_t> secondEntry{0};
// Serialises the installation. A plain mutex, usable before any constructor has run.
constinit std::mutex signalMutex;

// What the handler knows about the process; read once per run, written only at load.
struct HandlerContext {
  long long parentProcessID;
  long long processID;
  long long threadID;
  int fd;
};

// One line of at most 120 bytes (longer ones are cut) with the handler's prefix, written
// to the standard-error duplicate with a plain write.
__attribute__((format(printf, 2, 3))) void WriteLine(const HandlerContext& context,
                                                     const char* format, ...) {
  char line[kLineSize];
  int used = Compat::SNPrintf(line, sizeof(line), "ZVMAF[%lld:%lld:%lld]SignalAbortHandler(): ",
                              context.parentProcessID, context.processID, context.threadID);
  if (used < 0) used = 0;
  if (static_cast<size_t>(used) < sizeof(line)) {
    va_list args;
    va_start(args, format);
    Compat::VSNPrintf(line + used, sizeof(line) - static_cast<size_t>(used), format, args);
    va_end(args);
  }
  const size_t length = ::strnlen(line, sizeof(line));
  if (context.fd >= 0 && ::write(context.fd, line, length) < 0) {
    // A broken descriptor leaves nothing to report to.
  }
}

void Commit(const HandlerContext& context) {
  if (context.fd >= 0) Compat::Commit(context.fd);
}

void CommittedLine(const HandlerContext& context, const char* text) {
  Commit(context);
  WriteLine(context, "%s", text);
  Commit(context);
}

[[noreturn]] void LoopForEver(const HandlerContext& context) {
  int counter = 1;
  Commit(context);
  WriteLine(context, "LoopCounter=%d.\n", counter);
  Commit(context);
  for (;;) {
    Thread::SleepS(1);
    ++counter;
    if (counter % 10 == 0) {
      Commit(context);
      WriteLine(context, "LoopCounter=%d.\n", counter);
      Commit(context);
    }
  }
}

// The signals' handling as std::signal sets it up (restarted calls, the signal blocked while
// its handler runs), and on the thread's alternate stack when it has one.
bool InstallHandler(int signalNo, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_ONSTACK;
  return sigaction(signalNo, &action, nullptr) == 0;
}

// Only two runs get through: the first and one more (a second fatal signal while the
// first is busy, or a nested one). The exchange answers each word to one run only.
bool ClaimEntry() { return firstEntry.exchange(1) == 0 || secondEntry.exchange(1) == 0; }

}  // namespace

Status InitializeSignalHandlers(uint32_t mode) {
  if (!signal::internals::StaticConstructorsFinished()) {
    ZVMAF_ERROR_PRINTF(
        "::zvmaf::signal::internals Global Static Constructors Have Not Run. Cannot Perform the "
        "Task.\n");
    return STATUS_INVALID_STATE;
  }
  std::lock_guard<std::mutex> lock(signalMutex);
  if (mode != ZVMAF_SIGNAL_MODE_1) {
    ZVMAF_ERROR_PRINTF("FIXME! UnSupported Mode.\n");
    return STATUS_UNSUPPORTED_MODE;
  }
#if defined(ZVMAF_NO_SIGNAL_HANDLERS)
  // The fuzz build: the address sanitizer's and libFuzzer's handlers stay, since they report
  // a crash with the input that caused it and these would take their place.
  signalMode.store(mode);
  return STATUS_SUCCESS;
#endif
  if (!InstallHandler(SIGABRT, SignalAbortHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(6, SignalAbortHandler) != SIG_ERR");
  }
  if (!InstallHandler(SIGINT, SignalINTHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(2, SignalINTHandler) != SIG_ERR");
  }
  if (!InstallHandler(SIGTERM, SignalTERMHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(15, SignalTERMHandler) != SIG_ERR");
  }
  if (!InstallHandler(SIGSEGV, SignalAbortHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(11, SignalAbortHandler) != SIG_ERR");
  }
  if (!InstallHandler(SIGFPE, SignalAbortHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(8, SignalAbortHandler) != SIG_ERR");
  }
  if (!InstallHandler(SIGILL, SignalAbortHandler)) {
    ZVMAF_ASSERT_FAILED("::std::signal(4, SignalAbortHandler) != SIG_ERR");
  }
  signalMode.store(mode);
  return STATUS_SUCCESS;
}

uint32_t GetSignalMode() { return signalMode.load(); }
bool SIGINTReceived() { return interruptReceived.load() != 0; }
bool SIGTERMReceived() { return terminationReceived.load() != 0; }
bool TerminationRequested() { return SIGINTReceived() || SIGTERMReceived(); }

bool MakeTerminationPredicate(BoolCB& predicate) {
  SetBoolCB(predicate, &TerminationRequested);
  return static_cast<bool>(predicate);
}

void SignalINTHandler(int /*signalNo*/) { interruptReceived.exchange(1); }
void SignalTERMHandler(int /*signalNo*/) { terminationReceived.exchange(1); }

void SignalAbortHandler(int signalNo) {
  const int savedErrno = errno;
  const HandlerContext context{static_cast<long long>(Globals::GetParentProcessID()),
                               static_cast<long long>(Globals::GetProcessID()),
                               static_cast<long long>(Thread::GetThreadID()),
                               signal::internals::DoStdErrorDupFD()};
  const char* programName = Globals::GetProgramNameBuffer();
  const uint64_t programNameLength = Globals::GetProgramNameLength();
  const uint32_t crashDumpMode = Globals::GetCrashDumpMode();
  const uint32_t exitAction = Globals::GetSignalExitAction();

  Commit(context);
  if (programName != nullptr && programNameLength > 0) {
    WriteLine(context, "ProgramName: ");
    if (context.fd >= 0 && ::write(context.fd, programName, programNameLength) < 0) {
      // See WriteLine.
    }
  }
  if (context.fd >= 0 && ::write(context.fd, "\n", 1) < 0) {
    // See WriteLine.
  }
  WriteLine(context, "Received Signal '%d'.\n", signalNo);
  Commit(context);

  const bool locked = signal::internals::AquireLock();
  if (!locked) CommittedLine(context, "Cannot Aquire Lock.\n");

  if (!ClaimEntry()) {
    CommittedLine(context, "Another SignalAbortHandler() is running..\n");
    if (locked && !signal::internals::ReleaseLock()) {
      CommittedLine(context, "Cannot Release Lock.\n");
    }
    LoopForEver(context);
  }

  bool crashDumpWanted = false;
  if (DebugAbortInProgress()) {
    // The engine's own fatal path has printed its reason and stack trace already.
    CommittedLine(context, "ZVMAFDebug Provided Reason. CrashDump is Not Necessary.\n");
  } else {
    crashDumpWanted = crashDumpMode != 0;
  }

  if (locked && !signal::internals::ReleaseLock()) {
    CommittedLine(context, "Cannot Release Lock.\n");
  }

  if (crashDumpWanted) {
    if (CrashDumpIsInitialized()) {
      CommittedLine(context, "Crash Dump Needed.\n");
      // An abort from outside the engine's fatal path may come from the allocator itself.
      DoCrashDumpActual(signalNo != SIGABRT);
    } else {
      CommittedLine(context, "DebugStackTrace() is not initialized.\n");
      if (std::signal(signalNo, SIG_DFL) == SIG_ERR) {
        ZVMAF_ASSERT_FAILED("::std::signal(signalNo, SIG_DFL) != SIG_ERR");
      }
    }
    DebugFatalPause();
  }

  if (exitAction == kExitActionExit) {
    CommittedLine(context, "Immediate Process Termination with _exit(EXIT_FAILURE).\n");
    ::_exit(EXIT_FAILURE);
  }
  if (exitAction == kExitActionAbort) {
    CommittedLine(context, "Aborting Process.\n");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  errno = savedErrno;
  LoopForEver(context);
}

AlternateStack::AlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= SIZE) {
    return;
  }
  void* memory = mmap(nullptr, SIZE, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) {
    ZVMAF_ERROR_PRINTF("Unable to Allocate the Alternate Signal Stack.\n");
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = SIZE;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, &previous_) != 0) {
    ZVMAF_ERROR_PRINTF("Unable to Install the Alternate Signal Stack.\n");
    munmap(memory, SIZE);
    return;
  }
  memory_ = memory;
}

AlternateStack::~AlternateStack() {
  if (memory_ == nullptr) return;
  // Whatever the thread had before comes back; without that, no alternate stack at all.
  if ((previous_.ss_flags & SS_DISABLE) != 0 || previous_.ss_sp == nullptr) {
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
  } else {
    sigaltstack(&previous_, nullptr);
  }
  munmap(memory_, SIZE);
  memory_ = nullptr;
}

bool InstallAlternateStackForever() {
  // Never destroyed: the thread may take a fatal signal up to the very end of the process.
  static AlternateStack* const stack = new AlternateStack();
  if (stack->IsInstalled()) return true;
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

}  // namespace Signal
}  // namespace zvmaf
