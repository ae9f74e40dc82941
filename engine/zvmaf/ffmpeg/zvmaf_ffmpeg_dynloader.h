// The one FFmpeg entry-point table of the process and its loader. The library start-up
// (zvmaf_ffmpeg_private.h) calls LoadSymbols once; from then on `ffmpeg` does not change and
// every engine thread reads it without a lock.
#pragma once

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_symbols.h"

namespace zvmaf {
namespace FFMPEG {

// Constant-initialised, so it reads as empty (every member null) even before the library's
// static construction has run.
extern constinit FFmpegSymbolTable ffmpeg;

// Fills `ffmpeg` in mode AUTO once per process; 0. A table that cannot be filled stops the
// process: the engine never runs on a partly bound table. Taken inside the start-up lock.
Status LoadSymbols();
// True once LoadSymbols has filled the table.
bool SymbolsAreLoaded();

// The loader mode this build binds the table in: LOADER_MODE_AUTO.
uint32_t GetBuildLoaderMode();

namespace Loader {
// The lock and the flag of LoadSymbols, built by the start-up's static construction.
Mutex& GetLoaderMutex();
extern bool symbolsLoaded;
}  // namespace Loader

}  // namespace FFMPEG
}  // namespace zvmaf
