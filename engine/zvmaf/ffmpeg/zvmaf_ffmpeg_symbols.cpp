#include "zvmaf/ffmpeg/zvmaf_ffmpeg_symbols.h"

#include "zvmaf/common/zvmaf_debug.h"

// The exported name of a function, after its release macro is resolved.
#define ZVMAF_FFMPEG_NAME_(function) ZVMAF_FFMPEG_NAME_TEXT_(function)
#define ZVMAF_FFMPEG_NAME_TEXT_(function) #function

namespace zvmaf {
namespace FFMPEG {

FFmpegSymbolTable::~FFmpegSymbolTable() { Close(); }

void FFmpegSymbolTable::CheckMagicOrDie() const { ZVMAF_INTEGRITY_CHECK(magic_ == 0x646C6467); }

void FFmpegSymbolTable::ClearEntryPoints() {
#define ZVMAF_FFMPEG_CLEAR_S_(name) name = nullptr;
#define ZVMAF_FFMPEG_CLEAR_R_(member, function) member = nullptr;
  ZVMAF_FFMPEG_SYMBOLS(ZVMAF_FFMPEG_CLEAR_S_, ZVMAF_FFMPEG_CLEAR_R_)
#undef ZVMAF_FFMPEG_CLEAR_S_
#undef ZVMAF_FFMPEG_CLEAR_R_
}

void FFmpegSymbolTable::Close() {
  CheckMagicOrDie();
  CloseLibrary(libraryHandle_);
  mode_ = 0;
  ClearEntryPoints();
}

bool FFmpegSymbolTable::Open(uint32_t mode, const char* libraryName) {
  Close();
  mode_ = mode;
  if (mode == MODE_RTLD) {
    libraryHandle_ = OpenLibrary(libraryName);
    if (libraryHandle_ == nullptr) {
      Close();
      return false;
    }
  }
  const bool knownMode = mode == MODE_AUTO || mode == MODE_RTLD;
  if (!knownMode) {
    ZVMAF_ERROR_PRINTF("InValid/UnSupported Loader Mode.\n");
  }

  // One entry at a time in table order: the first one that stays null is the one reported.
  // In mode AUTO the linker has already resolved every one.
  const char* missing = nullptr;
#define ZVMAF_FFMPEG_BIND_(member, function)                                     \
  if (missing == nullptr && !Bind(member, &::function, ZVMAF_FFMPEG_NAME_(function))) { \
    missing = ZVMAF_FFMPEG_NAME_(function);                                      \
  }
#define ZVMAF_FFMPEG_BIND_S_(name) ZVMAF_FFMPEG_BIND_(name, name)
  ZVMAF_FFMPEG_SYMBOLS(ZVMAF_FFMPEG_BIND_S_, ZVMAF_FFMPEG_BIND_)
#undef ZVMAF_FFMPEG_BIND_S_
#undef ZVMAF_FFMPEG_BIND_
  if (missing != nullptr) {
    ZVMAF_ERROR_PRINTF("Loading Symbol '%s'.\n", missing);
    Close();
    return false;
  }
  return true;
}

}  // namespace FFMPEG
}  // namespace zvmaf
