/*
 * Wraps the dynamic loader's open, look-up and close calls around a heap-allocated LibraryHandle.
 * The open overloads that return a handle all end in OpenLibraryFile(const char*), which hands the
 * handle to the caller; ResolveSymbol then checks it before each look-up, and its destructor
 * closes the library. Failures to open or close are reported with the loader's own text, so a
 * stale error is cleared before opening.
 */
#include "zvmaf/common/zvmaf_loader.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {

namespace {

constexpr char kLibrarySuffix[] = ".so";

void CheckMagicOrDie(const LibraryHandle* handle) {
  ZVMAF_INTEGRITY_CHECK(handle->magic_ == LibraryHandle::MAGIC);
}

// The dynamic loader keeps its own error text instead of errno; it must be read right after
// the failing call, on the same thread.
std::string LoaderErrorText() {
  const char* text = dlerror();
  if (text == nullptr) {
    return std::string();
  }
  // Returned as a copy, because the loader may reuse its own storage at the next call.
  return text;
}

}  // namespace

LibraryHandle::LibraryHandle() : osHandle_(nullptr), magic_(MAGIC) {}

LibraryHandle::~LibraryHandle() {
  CheckMagicOrDie(this);
  // Cleared so that a later use of the destroyed handle can be caught by CheckMagicOrDie.
  magic_ = 0;
  if (osHandle_ != nullptr) {
    if (dlclose(osHandle_) != 0) {
      const std::string text = LoaderErrorText();
      ZVMAF_ERROR_PRINTF("Error '%s' Closing Library.\n", text.c_str());
    }
    osHandle_ = nullptr;
  }
}

LibraryHandle* OpenLibraryFile(const char* fileName) {
  if (fileName == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
    return nullptr;
  }
  LibraryHandle* handle = new LibraryHandle();
  (void)dlerror();
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded later.
  handle->osHandle_ = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle->osHandle_ != nullptr) {
    return handle;
  }
  const std::string text = LoaderErrorText();
  ZVMAF_ERROR_PRINTF("Error '%s' Opening Library '%s'.\n", text.c_str(), fileName);
  // The destructor skips dlclose here, since osHandle_ is still null.
  delete handle;
  return nullptr;
}

LibraryHandle* OpenLibraryFile(const std::string& fileName) {
  return OpenLibraryFile(fileName.c_str());
}

LibraryHandle* OpenLibrary(const char* baseName) {
  if (baseName == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
    return nullptr;
  }
  // Only the suffix is added, no "lib" prefix: "libfoo" becomes "libfoo.so", and "foo" becomes
  // "foo.so".
  const std::string fileName = std::string(baseName) + kLibrarySuffix;
  return OpenLibraryFile(fileName.c_str());
}

LibraryHandle* OpenLibrary(const std::string& baseName) { return OpenLibrary(baseName.c_str()); }

// Unlike OpenLibraryFile, this opens with RTLD_GLOBAL, so libraries loaded afterwards can resolve
// their references against this one. A failure is reported but not returned.
void PreloadLibraryFile(const char* fileName) {
  if (fileName == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
    return;
  }
  (void)dlerror();
  // Deliberately never closed: the library stays for the life of the process.
  if (dlopen(fileName, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const std::string text = LoaderErrorText();
    ZVMAF_ERROR_PRINTF("Error '%s' Opening Library '%s'.\n", text.c_str(), fileName);
  }
}

void PreloadLibraryFile(const std::string& fileName) { PreloadLibraryFile(fileName.c_str()); }

void* ResolveSymbol(LibraryHandle* libraryHandle, const char* name) {
  // Tested before the handle, so a null name returns null even when the handle is null too.
  if (name == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
    return nullptr;
  }
  if (libraryHandle == nullptr) {
    ZVMAF_ASSERT_FAILED("libraryHandle != NULL");
  }
  CheckMagicOrDie(libraryHandle);
  ZVMAF_ASSERT(libraryHandle->osHandle_ != NULL);
  (void)dlerror();
  void* address = dlsym(libraryHandle->osHandle_, name);
  // A missing export is an answer, not a failure: clear the loader's error so it does not
  // surface in a later, unrelated report.
  (void)dlerror();
  return address;
}

void* ResolveSymbol(LibraryHandle* libraryHandle, const std::string& name) {
  return ResolveSymbol(libraryHandle, name.c_str());
}

void CloseLibrary(LibraryHandle*& libraryHandle) {
  if (libraryHandle != nullptr) {
    delete libraryHandle;
  }
  // Only the caller's own variable is reset; other copies of the pointer dangle after the delete.
  libraryHandle = nullptr;
}

const char* ModeToString(LoaderMode mode) {
  switch (mode) {
    case LOADER_MODE_UNSET: return "UNSET";
    case LOADER_MODE_AUTO: return "AUTO";
    case LOADER_MODE_RTLD: return "RTLD";
  }
  // Reached by a value that is none of the enumerators, such as a number cast to LoaderMode.
  ZVMAF_ERROR_PRINTF("FIX ME!\n");
  return "UNKNOWN";
}

const char* DLErrorMessage() {
  const char* text = dlerror();
  return text != nullptr ? text : "";
}

void GetLastErrorMessage(std::string& out) {
  // Saved first, because later library calls may change errno. A value of 2 (ENOENT) gives "Error
  // 2: No such file or directory".
  const int error = errno;
  out.clear();
  if (error == 0) {
    return;
  }
  char text[256];
  String::SetF(out, "Error %ld: %s", static_cast<long>(error), strerror_r(error, text, sizeof(text)));
}

}  // namespace zvmaf
