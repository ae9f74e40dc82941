// FFmpeg's own log, taken from the library in place of its default printer. FFmpeg quotes
// the address of what it opens (a nested open's URL with a user password or a passphrase
// among them), so every URL in a line is masked with URI::MaskSecrets before the line goes
// on: to standard error, where FFmpeg would have written it, for the levels FFmpeg's log
// level lets through, and, for warnings and errors, to each logger added here (an open
// player engine adds its own), so the operator's log shows why an open failed.
#pragma once

#include <cstdarg>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace FFMPEG {

void AddLibraryLogger(const SharedPointer<Logger>& logger);
void RemoveLibraryLogger(const SharedPointer<Logger>& logger);

// `line` with each URL in it ("scheme://" up to a blank or a quote) masked.
std::string MaskURLsInLine(const std::string& line);

namespace Private {

// The callback the start-up installs with av_log_set_callback.
void LibraryLogCallback(void* avClassContext, int level, const char* format, va_list args);

// What FFmpeg says of an input that its caller called off (a stop while it opens or reads)
// is no news to whoever stopped it: a read that fails so marks its thread, and FFmpeg's lines
// on that thread are dropped until the scope of the call into FFmpeg ends.
void QuietLibraryLogOnThisThread();
class LibraryLogScope {
 public:
  LibraryLogScope();
  ~LibraryLogScope();
  LibraryLogScope(const LibraryLogScope&) = delete;
  LibraryLogScope& operator=(const LibraryLogScope&) = delete;
};

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
