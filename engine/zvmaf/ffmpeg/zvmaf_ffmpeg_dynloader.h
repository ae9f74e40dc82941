// The one FFmpeg entry-point table of the process and its loader. The library start-up
// (zvmaf_ffmpeg_private.h) calls LoadSymbols once; from then on `ffmpeg` does not change and
// every engine thread reads it without a lock. The filter entries are bound later, once, by
// the first LoadFilterSymbols: code that builds a filter graph calls it first, and code that
// holds a graph has had it succeed.
#pragma once

#include <mutex>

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

// Binds the filter entries of a table once: the first Load opens the filter library and binds
// them, every other call (at the same time or later) waits for it and returns its result.
// A library that cannot be opened is reported once, on stderr, and gives STATUS_LIBRARY_ERROR
// from then on.
class FilterSymbolLoader {
 public:
  // `fileName` is the library to open; it must outlive the loader.
  explicit FilterSymbolLoader(const char* fileName) : fileName_(fileName) {}
  FilterSymbolLoader(const FilterSymbolLoader&) = delete;
  FilterSymbolLoader& operator=(const FilterSymbolLoader&) = delete;

  Status Load(FFmpegSymbolTable& table);

 private:
  const char* fileName_;
  std::once_flag once_;
  Status status_ = STATUS_UNINITIALIZED;
};

// Binds the filter entries of `ffmpeg` from the filter library the build compiled against
// (ZVMAF_FFMPEG_FILTER_LIBRARY), at the first call of the process; STATUS_SUCCESS when they
// are bound. Needs the table loaded (LibraryInit).
Status LoadFilterSymbols();

namespace Loader {
// The lock and the flag of LoadSymbols, built by the start-up's static construction.
Mutex& GetLoaderMutex();
extern bool symbolsLoaded;
}  // namespace Loader

}  // namespace FFMPEG
}  // namespace zvmaf
