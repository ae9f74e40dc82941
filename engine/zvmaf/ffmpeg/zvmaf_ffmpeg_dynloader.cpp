/*
 * Fills the process's FFmpeg entry-point table under a lock and binds its filter entries
 * separately, once; both paths remember success, so later callers get it without opening a library
 * again.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

void AssertStaticConstructionOrDie() {
  // The loader mutex is built by that static construction, so a call made earlier would have no
  // lock to take.
  if (!Private::StaticConstructorsFinished()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::FFMPEG::Private::StaticConstructorsFinished()");
  }
}

}  // namespace

uint32_t GetBuildLoaderMode() { return LOADER_MODE_AUTO; }

Status LoadSymbols() {
  AssertStaticConstructionOrDie();
  Mutex::LockGuard lock(Loader::GetLoaderMutex());
  if (Loader::symbolsLoaded) {
    return STATUS_SUCCESS;
  }
  if (ffmpeg.Open(GetBuildLoaderMode(), "")) {
    Loader::symbolsLoaded = true;
    return STATUS_SUCCESS;
  }
  ZVMAF_ERROR_PRINTF("Opening FFMPEG Library.\n");
  lock.UnLock();
  const Status status = STATUS_ERROR;
  ZVMAF_ASSERT(status == ::zvmaf::STATUS_SUCCESS);
  return status;
}

Status FilterSymbolLoader::Load(FFmpegSymbolTable& table) {
  // call_once also counts a failed open as done, since the lambda returns normally: status_ then
  // stays STATUS_LIBRARY_ERROR.
  std::call_once(once_, [this, &table] {
    status_ = table.OpenFilterLibrary(fileName_) ? STATUS_SUCCESS : STATUS_LIBRARY_ERROR;
  });
  return status_;
}

Status LoadFilterSymbols() {
  static FilterSymbolLoader loader(ZVMAF_FFMPEG_FILTER_LIBRARY);
  return loader.Load(ffmpeg);
}

bool SymbolsAreLoaded() {
  AssertStaticConstructionOrDie();
  Mutex::LockGuard lock(Loader::GetLoaderMutex());
  return Loader::symbolsLoaded;
}

}  // namespace FFMPEG
}  // namespace zvmaf
