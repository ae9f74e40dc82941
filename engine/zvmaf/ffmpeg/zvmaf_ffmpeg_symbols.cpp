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

void FFmpegSymbolTable::ClearFilterEntryPoints() {
#define ZVMAF_FFMPEG_CLEAR_S_(name) name = nullptr;
#define ZVMAF_FFMPEG_CLEAR_R_(member, function) member = nullptr;
  ZVMAF_FFMPEG_AVFILTER_SYMBOLS(ZVMAF_FFMPEG_CLEAR_S_, ZVMAF_FFMPEG_CLEAR_R_)
#undef ZVMAF_FFMPEG_CLEAR_S_
#undef ZVMAF_FFMPEG_CLEAR_R_
}

const char* FFmpegSymbolTable::BindFilterEntryPoints(LibraryHandle* library) {
  const char* missing = nullptr;
  // The filter entries are named alike in every release: no renamed ones.
#define ZVMAF_FFMPEG_BIND_S_(name) \
  if (missing == nullptr && !BindByName(name, library, #name)) missing = #name;
#define ZVMAF_FFMPEG_BIND_R_(member, function) static_assert(false, "a renamed filter entry");
  ZVMAF_FFMPEG_AVFILTER_SYMBOLS(ZVMAF_FFMPEG_BIND_S_, ZVMAF_FFMPEG_BIND_R_)
#undef ZVMAF_FFMPEG_BIND_S_
#undef ZVMAF_FFMPEG_BIND_R_
  return missing;
}

void FFmpegSymbolTable::Close() {
  CheckMagicOrDie();
  CloseLibrary(libraryHandle_);
  CloseLibrary(filterLibraryHandle_);
  mode_ = 0;
  ClearEntryPoints();
}

bool FFmpegSymbolTable::OpenFilterLibrary(const char* fileName) {
  CheckMagicOrDie();
  if (FilterSymbolsAreBound()) return true;
  LibraryHandle* library = OpenLibraryFile(fileName);
  if (library == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load the Filter Library '%s': no filter graph can be built.\n",
                       fileName != nullptr ? fileName : "(null)");
    return false;
  }
  const char* missing = BindFilterEntryPoints(library);
  if (missing != nullptr) {
    ZVMAF_ERROR_PRINTF("Loading Symbol '%s' from the Filter Library '%s'.\n", missing, fileName);
    ClearFilterEntryPoints();
    CloseLibrary(library);
    return false;
  }
  filterLibraryHandle_ = library;
  return true;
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
  // In mode AUTO the linker has already resolved every one but the filter entries, which
  // name no linked function (the library is not linked) and wait for OpenFilterLibrary.
  const char* missing = nullptr;
#define ZVMAF_FFMPEG_BIND_(member, function)                                     \
  if (missing == nullptr && !Bind(member, &::function, ZVMAF_FFMPEG_NAME_(function))) { \
    missing = ZVMAF_FFMPEG_NAME_(function);                                      \
  }
#define ZVMAF_FFMPEG_BIND_S_(name) ZVMAF_FFMPEG_BIND_(name, name)
  ZVMAF_FFMPEG_LINKED_SYMBOLS(ZVMAF_FFMPEG_BIND_S_, ZVMAF_FFMPEG_BIND_)
#undef ZVMAF_FFMPEG_BIND_S_
#undef ZVMAF_FFMPEG_BIND_
  if (missing == nullptr && mode == MODE_RTLD) missing = BindFilterEntryPoints(libraryHandle_);
  if (missing != nullptr) {
    ZVMAF_ERROR_PRINTF("Loading Symbol '%s'.\n", missing);
    Close();
    return false;
  }
  return true;
}

}  // namespace FFMPEG
}  // namespace zvmaf
