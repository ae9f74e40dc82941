// The fatal path. It runs while the failing code may hold any lock and while the logger may
// be broken, so it uses only stdio with explicit flushes and atomics, and takes no lock of
// its own; the one lock it reaches is the stack tracer's, while printing the trace.
#include "zvmaf/common/zvmaf_debug.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <backtrace.h>
#include <cxxabi.h>

#include "zvmaf/common/zvmaf_callsight_logger.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_debug_stacktrace.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace {

// Both words are constant-initialised, so the path works during load and unload too.
constinit std::atomic<int32_t> gAbortCounter{0};
constinit std::atomic<int64_t> gAbortingThreadID{-2};
constinit std::atomic<bool> gGlobalLoggerClosing{false};

// Raises the counter by one and answers the new value; it stops at INT32_MAX so that any
// number of failing threads can never bring it back to "first entry".
int32_t RaiseAbortCounter() {
  int32_t current = gAbortCounter.load(std::memory_order_relaxed);
  for (;;) {
    const int32_t next = (current == INT32_MAX) ? INT32_MAX : current + 1;
    if (gAbortCounter.compare_exchange_weak(current, next, std::memory_order_acq_rel)) {
      return next;
    }
  }
}

// A breakpoint trap without a debugger would end the process with SIGTRAP instead of the
// abort that hosts and tests expect, so the trap is raised only when a tracer is attached.
// Reads /proc/self/status with plain descriptor calls: no allocation on the fatal path.
bool DebuggerIsAttached() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[8192];
  size_t used = 0;
  for (;;) {
    const ssize_t got = ::read(fd, text + used, sizeof(text) - 1 - used);
    if (got > 0) {
      used += static_cast<size_t>(got);
      if (used < sizeof(text) - 1) continue;
    } else if (got < 0 && errno == EINTR) {
      continue;
    }
    break;
  }
  ::close(fd);
  text[used] = '\0';
  const char* field = std::strstr(text, "\nTracerPid:");
  if (field == nullptr) return false;
  field += std::strlen("\nTracerPid:");
  while (*field == ' ' || *field == '\t') ++field;
  return std::strtoll(field, nullptr, 10) != 0;
}

void BreakIntoDebugger() {
  if (!DebuggerIsAttached()) return;
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("int3");
#else
  std::raise(SIGTRAP);
#endif
}

}  // namespace

void DebugStackTraceToStdErrAndAbort(const char* message) {
  const long long processID = static_cast<long long>(Thread::GetProcessID());
  const long long threadID = static_cast<long long>(Thread::GetThreadID());
  ZVMAF_ERROR_PRINTF("ProcessID=%lld ThreadID=%lld PreParing to BackTrace and Abort.\n", processID,
                     threadID);

  if (RaiseAbortCounter() > 1) {
    if (gAbortingThreadID.load(std::memory_order_acquire) != threadID) {
      ZVMAF_ERROR_PRINTF("ProcessID=%lld ThreadID=%lld Looping ForEver.\n", processID, threadID);
      Thread::SleepS(1);
      DebugLoopForEver(false);
    }
    // The aborting thread failed again, most likely inside its own trace printing: a second
    // trace would only fail the same way, so go straight to the abort.
    ZVMAF_ERROR_PRINTF("ProcessID=%lld ThreadID=%lld Thread is Aborting Recursively.\n", processID,
                       threadID);
  } else {
    gAbortingThreadID.store(threadID, std::memory_order_release);
    DebugStackTraceToStdErr(message);
  }

  ZVMAF_WARN_PRINTF("ProcessID=%lld ThreadID=%lld Shutting Down Global Logger before Aborting.\n",
                    processID, threadID);
  // Once only: a failure inside the closing itself would otherwise come back here for ever.
  if (!gGlobalLoggerClosing.exchange(true)) CallSightLogger::CloseGlobalLogger();

  ZVMAF_ERROR_PRINTF("ProcessID=%lld ThreadID=%lld Aborting.\n", processID, threadID);
  DebugFatalPause();
  BreakIntoDebugger();
  std::abort();
}

void DebugStackTraceToStdErr(const char* message) {
  if (!StackTraceStaticInitFinished()) {
    ZVMAF_WARN_PRINTF("DebugStackTrace Global Static Initialization is InComplete.\n");
  }
  const std::string text = (message != nullptr && message[0] != '\0')
                               ? DebugStackTrace::ToString(std::string(message))
                               : DebugStackTrace::ToString();
  if (text.empty()) {
    ZVMAF_ERROR_PRINTF("Unable to Obtain Stack Trace.\n");
    return;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  std::fprintf(stderr, "%s", text.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
}

void DebugLoopForEver(bool busy) {
  if (!busy) {
    for (;;) {
      Thread::SleepS(1);
      Thread::SleepS(0);
    }
  }
  // A search that keeps a processor busy and, by Fermat's last theorem, never succeeds.
  for (;;) {
    for (int32_t j = 1; j <= 1000; ++j) {
      for (int32_t i = 1; i <= 1000; ++i) {
        for (int32_t k = 2; k <= 1000; ++k) {
          if (k * k * k == i * i * i + j * j * j) {
            ZVMAF_ERROR_PRINTF("Fermat's Theorem has been disproved.\n");
            Thread::SleepS(0);
            Thread::SleepS(1);
            ::_exit(1);
          }
        }
      }
    }
    Thread::SleepS(0);
  }
}

bool DebugAbortInProgress() { return gAbortCounter.load(std::memory_order_relaxed) > 0; }

void DebugYieldIf(bool yield) {
  if (yield) Thread::SleepS(0);
}

// ---------------------------------------------------------------------------------------
// Crash dump.

namespace {

// The record is usable from the first signal at load. Clang (used only for the fuzz
// targets) cannot evaluate this standard library's std::string at compile time, so there
// the record is built dynamically, ahead of the load-time construction that uses it.
#if !defined(__clang__)
constinit CrashDumpHelper gCrashDumpHelper;
#else
__attribute__((init_priority(150))) CrashDumpHelper gCrashDumpHelper;
#endif
constinit std::atomic<bool> crashDumpHelperIsInitialized{false};
constinit std::atomic<int64_t> gCrashDumpThreadID{-1};

constexpr uint32_t kCrashDumpModeUnsafe = ZVMAF_MAGIC('USAF');

// One raw write of the line buffer's text, as formatted.
__attribute__((format(printf, 1, 2))) void CrashDumpWriteF(const char* format, ...) {
  CrashDumpHelper& helper = gCrashDumpHelper;
  va_list args;
  va_start(args, format);
  const int length = Compat::VSNPrintf(helper.lineBuffer_, helper.lineBufferSize_, format, args);
  va_end(args);
  if (length <= 0) return;
  const size_t size = static_cast<size_t>(length) < helper.lineBufferSize_
                          ? static_cast<size_t>(length)
                          : static_cast<size_t>(helper.lineBufferSize_ - 1);
  if (::write(helper.stdErrorDupFD, helper.lineBuffer_, size) < 0) {
    // Nothing else can be told on this path.
  }
}

// "<label>: '<text>'" when every byte is printable or white space, else the bytes in hex.
void CrashDumpWriteQuotedOrHex(const char* indent, const char* label, const char* text,
                               size_t length) {
  if (String::IsPrintableOrSpace(text, length)) {
    CrashDumpWriteF("%s%s: '%.*s'\n", indent, label, static_cast<int>(length), text);
    return;
  }
  CrashDumpWriteF("%s%s: Hex:", indent, label);
  // Several bytes per write, as two digits each.
  char digits[256];
  size_t used = 0;
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    digits[used++] = kHex[c >> 4];
    digits[used++] = kHex[c & 0x0F];
    if (used == sizeof(digits)) {
      CrashDumpWriteF("%.*s", static_cast<int>(used), digits);
      used = 0;
    }
  }
  if (used > 0) CrashDumpWriteF("%.*s", static_cast<int>(used), digits);
  CrashDumpWriteF("\n");
}

int CrashDumpBTFullCB(void* /*data*/, uintptr_t pc, const char* file, int line,
                      const char* function) {
  CrashDumpHelper& helper = gCrashDumpHelper;
  if (helper.frameCounter_ > DebugStackTrace::MAX_FRAMES - 1) {
    ZVMAF_ERROR_PRINTF("StackFrame Depth Exceeds Maximum '%d'.\n", DebugStackTrace::MAX_FRAMES);
    return -1;
  }
  CrashDumpWriteF("    %03d: 0x%016llX", static_cast<int>(helper.frameCounter_),
                  static_cast<unsigned long long>(pc));
  if (function != nullptr && !helper.demangle_) {
    CrashDumpWriteF(" %s\n", function);
  } else if (function != nullptr) {
    ZVMAF_ASSERT(helper.dmBuffer != NULL);
    ZVMAF_ASSERT(helper.dmBufferSize > 0);
    size_t size = helper.dmBufferSize;
    int status = -1;
    char* demangled = abi::__cxa_demangle(function, helper.dmBuffer, &size, &status);
    // A name longer than the buffer comes back in a new allocation, the old one freed.
    if (demangled != nullptr && (demangled != helper.dmBuffer || size > helper.dmBufferSize)) {
      helper.dmBuffer = demangled;
      helper.dmBufferSize = size;
    }
    const bool useDemangled = status == 0 && demangled != nullptr && demangled[0] != '\0';
    CrashDumpWriteF(" %s\n", useDemangled ? demangled : function);
  } else {
    CrashDumpWriteF("\n");
  }
  if (file != nullptr) {
    CrashDumpWriteF("      %s", file);
    if (line > 0) {
      CrashDumpWriteF(":%d\n", line);
    } else {
      CrashDumpWriteF("\n");
    }
  }
  ++helper.frameCounter_;
  return 0;
}

void CrashDumpBTErrorCB(void* /*data*/, const char* message, int errorNumber) {
  CrashDumpWriteF("LibBackTrace Error: errorNumber:%d Message:%s\n", errorNumber,
                  message != nullptr ? message : "???");
}

// Takes the crash dump for the calling thread; false when another dump ran or runs.
bool ClaimCrashDump() {
  const bool locked = signal::internals::AquireLock();
  const int64_t threadID = Thread::GetThreadID();
  bool claimed = false;
  if (threadID > 0) {
    int64_t expected = -1;
    claimed = gCrashDumpThreadID.compare_exchange_strong(expected, threadID);
  }
  if (locked && !signal::internals::ReleaseLock()) {
    ZVMAF_ERROR_PRINTF("Cannot Release Lock.\n");
  }
  if (threadID <= 0) ZVMAF_ERROR_PRINTF("Cannot Obtain ThreadID.\n");
  return claimed;
}

// Also prepares the record in a program whose start-up did not.
struct CrashDumpFallbackInit {
  CrashDumpFallbackInit() { CrashDumpStaticInit(); }
} crashDumpFallbackInit;

}  // namespace

void CrashDumpHelper::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!crashDumpHelperIsInitialized);
  crashDumpHelperIsInitialized = true;
  std::memset(lineBuffer_, 0, sizeof(lineBuffer_));
  char* demangleBuffer = static_cast<char*>(std::calloc(DEMANGLE_BUFFER_SIZE + 4, 1));
  ZVMAF_ASSERT(demangleBuffer != NULL);
  dmBuffer = demangleBuffer;
  dmBufferSize = DEMANGLE_BUFFER_SIZE;
  stdErrorDupFD = ::dup(STDERR_FILENO);
  if (stdErrorDupFD < 0) {
    ZVMAF_ERROR_PRINTF("Calling dup(STDERR_FILENO).\n");
    std::perror("");
    stdErrorDupFD = -1;
  }
  CrashDumpSetStartTime(-1);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

void CrashDumpSetStartTime(int64_t startTimeNS) {
  CrashDumpHelper& helper = gCrashDumpHelper;
  const TimeStamp start(startTimeNS, kTimeBaseNanoSeconds);
  const int64_t startSeconds = start.IsPositive() ? startTimeNS / 1000000000LL : 0;
  helper.startTimeLength_ = Compat::StrFTimeLocal(helper.startTimeText_, sizeof(helper.startTimeText_),
                                                  startSeconds, TIME_FORMAT_YMD4Z);
}

CrashDumpHelper::~CrashDumpHelper() {
  // Only the process's own record holds the shared state, and only once it was prepared.
  if (this != &gCrashDumpHelper || !crashDumpHelperIsInitialized) {
    std::free(dmBuffer);
    dmBuffer = nullptr;
    return;
  }
  ZVMAF_ASSERT(crashDumpHelperIsInitialized);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  dmBufferSize = 0;
  std::free(dmBuffer);
  dmBuffer = nullptr;
  crashDumpHelperIsInitialized = false;
  if (stdErrorDupFD >= 0 && ::close(stdErrorDupFD) != 0) {
    ZVMAF_ERROR_PRINTF("Closing stdErrorDupFD '%d'.\n", stdErrorDupFD);
    std::perror("");
  }
  stdErrorDupFD = -1;
}

void CrashDumpStaticInit() {
  if (!crashDumpHelperIsInitialized) gCrashDumpHelper.ConstructorInit();
}

bool CrashDumpIsInitialized() { return crashDumpHelperIsInitialized; }

void CrashDumpSetMetaData(const char* metaData) {
  if (!crashDumpHelperIsInitialized) {
    ZVMAF_ERROR_PRINTF("Not Initialized.\n");
    return;
  }
  if (metaData == nullptr || metaData[0] == '\0') {
    gCrashDumpHelper.metaData_.clear();
  } else {
    gCrashDumpHelper.metaData_ = metaData;
  }
}

void CrashDumpSetMetaData(const std::string& metaData) { CrashDumpSetMetaData(metaData.c_str()); }

int DoCrashDumpActual(bool demangle) {
  if (Globals::GetCrashDumpMode() == kCrashDumpModeUnsafe) {
    const std::string text = DebugStackTrace::ToString();
    if (!text.empty()) {
      std::fflush(stdout);
      std::fflush(stderr);
      std::cout.flush();
      std::cerr.flush();
      std::cerr << "DoCrashDumpActual(): CrashDump\n" << text;
      std::cerr.flush();
      return 0;
    }
  }
  if (!crashDumpHelperIsInitialized) {
    ZVMAF_ERROR_PRINTF("Not Initialized.\n");
    return -1;
  }
  CrashDumpHelper& helper = gCrashDumpHelper;
  if (helper.stdErrorDupFD < 0) {
    ZVMAF_ERROR_PRINTF("StdErrrFD not found.\n");
    return -1;
  }
  if (!ClaimCrashDump()) {
    ZVMAF_ERROR_PRINTF("Cannot Run CrashDump Multiple Times or Recursively.\n");
    return -1;
  }

  Compat::Commit(helper.stdErrorDupFD);
  std::fflush(stdout);
  std::fflush(stderr);
  helper.frameCounter_ = 0;
  helper.demangle_ = demangle;

  CrashDumpWriteF("DoCrashDumpActual(): CrashDump\n");
  CrashDumpWriteF("  Program:\n");
  const char* name = GetGLProgramNameBuffer();
  if (name != nullptr && name[0] != '\0') {
    CrashDumpWriteQuotedOrHex("    ", "Name", name, std::strlen(name));
  }
  const char* desc = Globals::GetProgramDescBuffer();
  const uint64_t descLength = Globals::GetProgramDescLength();
  if (desc != nullptr && descLength > 0 && desc[0] != '\0') {
    CrashDumpWriteQuotedOrHex("    ", "Desc", desc, static_cast<size_t>(descLength));
  }
  const int64_t startTime = Globals::GetStartTime();
  CrashDumpWriteF("    StartTime: NS:%lld ", static_cast<long long>(startTime));
  CrashDumpWriteF("%.*s\n", static_cast<int>(helper.startTimeLength_), helper.startTimeText_);
  CrashDumpWriteF("    PProcessID: %lld\n", static_cast<long long>(Globals::GetParentProcessID()));
  CrashDumpWriteF("    ProcessID:  %lld\n", static_cast<long long>(Globals::GetProcessID()));
  CrashDumpWriteF("    ThreadID:   %lld\n", static_cast<long long>(Thread::GetThreadID()));
  if (!helper.metaData_.empty()) {
    CrashDumpWriteQuotedOrHex("  ", "MetaData", helper.metaData_.data(), helper.metaData_.size());
  }
  CrashDumpWriteF("  Frames:\n");
  backtrace_state* state = GetLibBackTraceState();
  if (state == nullptr) {
    ZVMAF_ERROR_PRINTF("CrashDump BackTrace is not Initialized.\n");
  } else if (backtrace_full(state, 0, &CrashDumpBTFullCB, &CrashDumpBTErrorCB, nullptr) != 0) {
    ZVMAF_ERROR_PRINTF("Obtaining Backtrace.\n");
  }
  Compat::Commit(helper.stdErrorDupFD);
  return 0;
}

}  // namespace zvmaf
