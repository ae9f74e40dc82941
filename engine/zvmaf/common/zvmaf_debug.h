// The engine's report lines and its single fatal path. Classes check their invariants in
// place with ZVMAF_ASSERT and their magic value with ZVMAF_INTEGRITY_CHECK; a failure prints
// its report to standard error, a stack trace, and aborts the process. The fatal path uses
// only stdio with explicit flushes, never the logger or any lock the failing code may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zvmaf {

// Prints "PreParing to BackTrace and Abort." and, for the first failing thread, a stack trace;
// closes the call-trace logger and aborts. Later failing threads park for ever.
[[noreturn]] void DebugStackTraceToStdErrAndAbort(const char* message);
// Prints a stack trace of the calling thread to standard error.
void DebugStackTraceToStdErr(const char* message);
// Parks the calling thread; busy keeps a processor busy instead of sleeping.
[[noreturn]] void DebugLoopForEver(bool busy);
// True once any thread has entered the fatal path.
bool DebugAbortInProgress();
void DebugYieldIf(bool yield);
// The second the fatal path waits before its abort (and a signal's crash dump before the
// process ends), so that other threads' output can drain. It has a unit of its own: test
// programs link a stand-in that does not wait.
void DebugFatalPause();

// The record the crash dump writes with from inside a signal handler: everything it needs
// (output descriptor, line buffer, demangling buffer) exists before any crash, so the dump
// allocates nothing itself (only the demangler may grow its buffer) and takes no lock
// beyond the signal-internals spin lock.
class CrashDumpHelper {
 public:
  static constexpr uint32_t MAGIC = 0x53544143;  // 'STAC'
  static constexpr uint64_t LINE_BUFFER_SIZE = 4096;
  static constexpr size_t DEMANGLE_BUFFER_SIZE = 4096;
  static constexpr size_t START_TIME_TEXT_SIZE = 128;

  constexpr CrashDumpHelper()
      : lineBufferSize_(LINE_BUFFER_SIZE),
        lineBuffer_(),
        dmBufferSize(0),
        dmBuffer(nullptr),
        stdErrorDupFD(-1),
        frameCounter_(0),
        demangle_(true),
        startTimeText_(),
        startTimeLength_(0),
        magic_(MAGIC) {}
  ~CrashDumpHelper();
  CrashDumpHelper(const CrashDumpHelper&) = delete;
  CrashDumpHelper& operator=(const CrashDumpHelper&) = delete;

  // Prepares the record (buffers, a duplicate of standard error); once per process.
  void ConstructorInit();

  std::string metaData_;
  uint64_t lineBufferSize_;
  char lineBuffer_[LINE_BUFFER_SIZE];
  size_t dmBufferSize;
  char* dmBuffer;
  int stdErrorDupFD;
  int32_t frameCounter_;
  // Whether the running dump may demangle (the demangler allocates).
  bool demangle_;
  // The process start time as the dump prints it, formatted while the library loads: the
  // time-zone conversion is no business of a signal handler.
  char startTimeText_[START_TIME_TEXT_SIZE];
  size_t startTimeLength_;
  uint32_t magic_;
};

// Prepares the process-wide crash-dump record unless that has been done already. The
// library start-up calls it; it is safe to call before any other static construction.
void CrashDumpStaticInit();
bool CrashDumpIsInitialized();
// An empty text clears the metadata written with every crash dump.
void CrashDumpSetMetaData(const char* metaData);
void CrashDumpSetMetaData(const std::string& metaData);
// Formats the process start time (nanoseconds since 1970, or -1 when unknown) for the crash
// dump; the library's start-up calls it once the Globals record has the time.
void CrashDumpSetStartTime(int64_t startTimeNS);
// Writes the crash report of the calling thread to the standard-error duplicate: the
// program's identity and a symbolised stack trace. Runs at most once per process. With
// `demangle` false the frames keep their raw symbol names: the demangler allocates, which a
// dump must not do when the heap itself may be what failed (an abort from outside the
// engine's own fatal path can come from inside the allocator, with its lock held).
int DoCrashDumpActual(bool demangle = true);

}  // namespace zvmaf

#define ZVMAF_DEBUG_REPORT_IN_(stream, prefix, function, ...)             \
  do {                                                                    \
    std::fprintf(stream, prefix "%s:%d:%s(): ", __FILE__, __LINE__, function); \
    std::fprintf(stream, __VA_ARGS__);                                    \
    std::fflush(stream);                                                  \
  } while (0)
#define ZVMAF_DEBUG_REPORT_(stream, prefix, ...) \
  ZVMAF_DEBUG_REPORT_IN_(stream, prefix, __func__, __VA_ARGS__)

// "ERROR:file:line:function(): message" on standard error.
#define ZVMAF_ERROR_PRINTF(...) ZVMAF_DEBUG_REPORT_(stderr, "ERROR:", __VA_ARGS__)
// "WARN:file:line:function(): message" on standard output.
#define ZVMAF_WARN_PRINTF(...) ZVMAF_DEBUG_REPORT_(stdout, "WARN:", __VA_ARGS__)
// "INFO:file:line:function(): message" on standard output.
#define ZVMAF_INFO_PRINTF(...) ZVMAF_DEBUG_REPORT_(stdout, "INFO:", __VA_ARGS__)

// The same reports for a helper that reports on behalf of its caller, named `function`.
#define ZVMAF_ERROR_PRINTF_IN(function, ...) \
  ZVMAF_DEBUG_REPORT_IN_(stderr, "ERROR:", function, __VA_ARGS__)

// Reports `text` as a failed assertion and takes the fatal path.
#define ZVMAF_ASSERT_FAILED(text) ZVMAF_ASSERT_FAILED_IN(__func__, text)
#define ZVMAF_ASSERT_FAILED_IN(function, text)                           \
  do {                                                                   \
    ZVMAF_ERROR_PRINTF_IN(function, "Assertion Failed - '%s'\n", text);  \
    ZVMAF_ERROR_PRINTF_IN(function, "ABORTING.\n");                      \
    ::zvmaf::DebugStackTraceToStdErrAndAbort("ABORTING");                \
  } while (0)

// For a check on the result of a call: make the call, then ZVMAF_ASSERT_TEXT(result, "Call()"),
// so the report reads as the call did and no work hides inside the assertion.
#define ZVMAF_ASSERT_TEXT(condition, text)            \
  do {                                                \
    if (__builtin_expect(!(condition), 0)) {          \
      ZVMAF_ASSERT_FAILED(text);                      \
    }                                                 \
  } while (0)

#define ZVMAF_ASSERT(expr)                            \
  do {                                                \
    if (__builtin_expect(!(expr), 0)) {               \
      ZVMAF_ASSERT_FAILED(#expr);                     \
    }                                                 \
  } while (0)

#define ZVMAF_INTEGRITY_TEXT                                                                   \
  "Object Integrity Check Failed. This is Likely Due to a Build Mishap, a Pointer Dereference " \
  "Bug, a Reference After Deleting/Destructing, or Memory Corruption. Please try a Clean "      \
  "Build.\n"

// The magic comparison of a framework object, e.g. ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC).
#define ZVMAF_INTEGRITY_CHECK(expr)                   \
  do {                                                \
    if (__builtin_expect(!(expr), 0)) {               \
      ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);       \
      ZVMAF_ASSERT_FAILED(#expr);                     \
    }                                                 \
  } while (0)

// Four-character magic values are written as multi-character constants ('MUTX').
#define ZVMAF_MAGIC(c4) static_cast<uint32_t>(c4)
