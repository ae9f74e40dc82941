// Opening shared libraries at run time and looking their entry points up by name. The
// FFmpeg entry-point table uses it when it binds at run time (LOADER_MODE_RTLD); bound at
// link time (LOADER_MODE_AUTO) it needs none of this.
//
// A LibraryHandle belongs to whoever opened it; deleting it (or CloseLibrary) releases the
// library, and every address resolved through it becomes invalid.
#pragma once

#include <cstdint>
#include <string>

namespace zvmaf {

enum LoaderMode : uint32_t {
  LOADER_MODE_UNSET = 0,
  LOADER_MODE_AUTO = 'AUTO',
  LOADER_MODE_RTLD = 'RTLD',
};

class LibraryHandle {
 public:
  ~LibraryHandle();
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;

  static constexpr uint32_t MAGIC = 'LOAD';

  void* osHandle_;
  uint32_t magic_;

 private:
  friend LibraryHandle* OpenLibraryFile(const char* fileName);
  LibraryHandle();
};

// Opens "<baseName>.so"; null when the name is null or the library cannot be opened.
LibraryHandle* OpenLibrary(const char* baseName);
LibraryHandle* OpenLibrary(const std::string& baseName);
// Opens the file name as given (the loader's search rules apply to a bare name).
LibraryHandle* OpenLibraryFile(const char* fileName);
LibraryHandle* OpenLibraryFile(const std::string& fileName);
// Loads a library for the rest of the process, keeping no handle.
void PreloadLibraryFile(const char* fileName);
void PreloadLibraryFile(const std::string& fileName);
// The address of an exported entry point; null, silently, when the library has none of
// that name, and null with a report for a null name. A null handle aborts.
void* ResolveSymbol(LibraryHandle* libraryHandle, const char* name);
void* ResolveSymbol(LibraryHandle* libraryHandle, const std::string& name);
// Destroys the handle (when there is one) and always leaves the pointer null.
void CloseLibrary(LibraryHandle*& libraryHandle);

const char* ModeToString(LoaderMode mode);
// The loader's own description of its most recent failure on this thread, or "" when
// there is none (reading it clears it).
const char* DLErrorMessage();
// The text of the calling thread's last system error as "Error <n>: <text>"; empty when
// there is no error.
void GetLastErrorMessage(std::string& out);

}  // namespace zvmaf
