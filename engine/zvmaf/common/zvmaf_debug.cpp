// Provisional fatal path; the complete one (stack traces, parking of later threads,
// the call-trace logger) replaces this file.
#include "zvmaf/common/zvmaf_debug.h"

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace zvmaf {
namespace {
std::atomic<int> abortCount{0};
}

void DebugStackTraceToStdErrAndAbort(const char* message) {
  ZVMAF_ERROR_PRINTF("ProcessID=%lld ThreadID=%lld PreParing to BackTrace and Abort.\n",
                     static_cast<long long>(getpid()), static_cast<long long>(gettid()));
  abortCount.fetch_add(1);
  DebugStackTraceToStdErr(message);
  std::abort();
}

void DebugStackTraceToStdErr(const char*) {}

void DebugLoopForEver(bool) {
  for (;;) sleep(1);
}

bool DebugAbortInProgress() { return abortCount.load() > 0; }

void DebugYieldIf(bool) {}

}  // namespace zvmaf
