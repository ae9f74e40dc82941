// The engine's report lines and its single fatal path. Classes check their invariants in
// place with ZVMAF_ASSERT and their magic value with ZVMAF_INTEGRITY_CHECK; a failure prints
// its report to standard error, a stack trace, and aborts the process. The fatal path uses
// only stdio with explicit flushes, never the logger or any lock the failing code may hold.
#pragma once

#include <cstdint>
#include <cstdio>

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

}  // namespace zvmaf

#define ZVMAF_DEBUG_REPORT_(stream, prefix, ...)                          \
  do {                                                                    \
    std::fprintf(stream, prefix "%s:%d:%s(): ", __FILE__, __LINE__, __func__); \
    std::fprintf(stream, __VA_ARGS__);                                    \
    std::fflush(stream);                                                  \
  } while (0)

// "ERROR:file:line:function(): message" on standard error.
#define ZVMAF_ERROR_PRINTF(...) ZVMAF_DEBUG_REPORT_(stderr, "ERROR:", __VA_ARGS__)
// "WARN:file:line:function(): message" on standard output.
#define ZVMAF_WARN_PRINTF(...) ZVMAF_DEBUG_REPORT_(stdout, "WARN:", __VA_ARGS__)
// "INFO:file:line:function(): message" on standard output.
#define ZVMAF_INFO_PRINTF(...) ZVMAF_DEBUG_REPORT_(stdout, "INFO:", __VA_ARGS__)

// Reports `text` as a failed assertion and takes the fatal path.
#define ZVMAF_ASSERT_FAILED(text)                           \
  do {                                                      \
    ZVMAF_ERROR_PRINTF("Assertion Failed - '%s'\n", text);  \
    ZVMAF_ERROR_PRINTF("ABORTING.\n");                      \
    ::zvmaf::DebugStackTraceToStdErrAndAbort("ABORTING");   \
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
