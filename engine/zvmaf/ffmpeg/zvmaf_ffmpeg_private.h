// The FFmpeg library start-up, once per process: the entry-point table is filled, FFmpeg's
// log collapses repeated lines, the build's integer-logarithm self-test runs, and on request
// the run-time libavformat is compared with the one the engine was built with. The first
// start-up also gives the NVIDIA report the build's NVIDIA configuration. The first
// start-up runs while the engine library loads (without the version check); every component
// asks again, cheaply, before its first FFmpeg work (zvmaf_ffmpeg.h has the public forms).
//
// Lock order: the start-up lock, then the loader lock inside it; never the reverse.
#pragma once

#include <atomic>
#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_symbols.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

// libavformat as the engine was compiled against it, FFmpeg's packed form.
constexpr unsigned kBuildAVFormatVersion = LIBAVFORMAT_VERSION_INT;

// True once this unit's static construction has reached the start-up.
bool StaticConstructorsFinished();
// Stops the process when called from another unit's static construction that runs first.
void CheckLibraryOrDie();

// Starts FFmpeg once; 0, or -3000 when the table could not be used. With `checkVersion` a
// run-time libavformat of another version stops the process, on every call.
Status LibraryInit(bool checkVersion);

// The lock that serialises the start-up (and format guessing, which FFmpeg does not make
// safe against a concurrent start-up).
Mutex& GetLibraryInitMutex();

// The once-only start-up over a given table and state. The process runs one instance over
// `ffmpeg`; tests run their own over a table of their own.
class LibraryStartUp {
 public:
  LibraryStartUp();
  LibraryStartUp(const LibraryStartUp&) = delete;
  LibraryStartUp& operator=(const LibraryStartUp&) = delete;

  Status Run(FFmpegSymbolTable& table, bool checkVersion);
  bool IsInitialised() const { return initialised_.load(std::memory_order_acquire); }
  Mutex& GetMutex() { return mutex_; }

 private:
  Mutex mutex_;
  std::atomic<bool> initialised_{false};
};

// Stops the process unless `runTimeVersion` is the libavformat the engine was built with.
void CheckRunTimeVersionOrDie(unsigned runTimeVersion);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
