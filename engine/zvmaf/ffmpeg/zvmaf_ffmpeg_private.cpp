#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_log.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_nvidia_info.h"

namespace zvmaf {
namespace FFMPEG {

// ---- The unit's static construction, in this order: the loader lock, the table (constant
// initialised, so it is empty from the start), the start-up with its lock, the marker, and
// the first start-up without the version check.

namespace {

struct StaticMutex {
  StaticMutex() { mutex_.ConstructorInit(); }
  Mutex mutex_;
};

StaticMutex loaderMutex;

}  // namespace

constinit FFmpegSymbolTable ffmpeg;

namespace Loader {
bool symbolsLoaded = false;
Mutex& GetLoaderMutex() { return loaderMutex.mutex_; }
}  // namespace Loader

namespace Private {

namespace {

constexpr uint32_t kMarker = 'FFMP';

std::atomic<uint32_t> staticConstructionMarker{0};
std::atomic<bool> libraryChecked{false};
LibraryStartUp libraryStartUp;

struct FirstStartUp {
  FirstStartUp() {
    staticConstructionMarker.store(kMarker, std::memory_order_release);
    // The NVIDIA report asks this layer for the build's configuration through its own hook.
    nvidia::RegisterFFMPEGConfigSource(&GetNVidiaConfigInfo);
    // A table that cannot be filled has already stopped the process inside LoadSymbols.
    (void)LibraryInit(false);
  }
};

FirstStartUp firstStartUp;

}  // namespace

bool StaticConstructorsFinished() {
  return staticConstructionMarker.load(std::memory_order_acquire) == kMarker;
}

void CheckLibraryOrDie() {
  if (libraryChecked.load(std::memory_order_acquire)) {
    return;
  }
  if (StaticConstructorsFinished()) {
    libraryChecked.store(true, std::memory_order_release);
    return;
  }
  ZVMAF_ASSERT_FAILED("StaticConstructorsFinished()");
}

Mutex& GetLibraryInitMutex() { return libraryStartUp.GetMutex(); }

LibraryStartUp::LibraryStartUp() { mutex_.ConstructorInit(); }

void CheckRunTimeVersionOrDie(unsigned runTimeVersion) {
  if (runTimeVersion == kBuildAVFormatVersion) {
    return;
  }
  ZVMAF_ERROR_PRINTF("FFMPEG Library Mismatch. Use the Same RunTime Library that was Used for Build.\n");
  ZVMAF_ERROR_PRINTF("ABORTING.\n");
  DebugStackTraceToStdErrAndAbort("ABORTING");
}

Status LibraryStartUp::Run(FFmpegSymbolTable& table, bool checkVersion) {
  Status status = STATUS_SUCCESS;
  if (!IsInitialised()) {
    CheckLibraryOrDie();
    Mutex::LockGuard lock(mutex_);
    status = LoadSymbols();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Error Run-Time Loading FFMPEG Symbols.\n");
      status = STATUS_LIBRARY_ERROR;
    } else if (table.av_malloc == nullptr) {
      ZVMAF_ERROR_PRINTF("Error FFMPEG Library Symbols are Not Loaded.\n");
      status = STATUS_LIBRARY_ERROR;
    } else if (!IsInitialised()) {
      // Another thread may have finished while this one waited for the lock.
      table.av_log_set_flags(AV_LOG_SKIP_REPEATED);
      // FFmpeg's own lines may quote the URL of an open, with its secrets: they are masked
      // before they leave.
      table.av_log_set_callback(&LibraryLogCallback);
      if (table.QVAVUtil_TestLog2() != 0) {
        ZVMAF_ERROR_PRINTF("AVLog2() is not calculating correctly.\n");
      }
      initialised_.store(true, std::memory_order_release);
    }
  }
  // Outside the lock: the table does not change once filled. A failed start-up leaves it
  // empty, and there is nothing to check.
  if (checkVersion && table.avformat_version != nullptr) {
    CheckRunTimeVersionOrDie(table.avformat_version());
  }
  return status;
}

Status LibraryInit(bool checkVersion) { return libraryStartUp.Run(ffmpeg, checkVersion); }

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
