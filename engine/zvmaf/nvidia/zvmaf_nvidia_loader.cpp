/*
 * Opens a driver library at run time and fills a table with its entry points, all or nothing. The
 * three public loaders differ only in the names they resolve; the shared Load template creates the
 * table, opens the library, runs the resolving step and hands the table out at the end. A failure
 * on the way frees the half-filled table and leaves the caller's pointer null. The table owns the
 * library handle, so its function pointers are valid only until the matching Free call.
 */
#include "zvmaf/nvidia/zvmaf_nvidia_loader.h"

#include <cstdio>

namespace zvmaf {
namespace nvidia {

namespace {

void ReportCannotLoad(const std::string& name) {
  std::fprintf(stderr, "Cannot load %s\n", name.c_str());
  std::fflush(stderr);
}

// Opens the library into the table's handle; false (reported) when it is not there.
template <typename Table>
bool OpenInto(Table& table, const std::string& fileName) {
  // The handle is stored first because the resolving step reads it from the table.
  table.library = OpenLibraryFile(fileName);
  if (table.library == nullptr) {
    ReportCannotLoad(fileName);
    return false;
  }
  return true;
}

// One entry point; a mandatory one that is missing is reported by name.
template <typename Function>
bool Resolve(LibraryHandle* library, Function& entry, const char* name, bool mandatory) {
  // A missing optional entry stays null and still counts as success, so callers must test it
  // before calling.
  entry = reinterpret_cast<Function>(ResolveSymbol(library, name));
  if (entry == nullptr && mandatory) {
    ReportCannotLoad(name);
    return false;
  }
  return true;
}

template <typename Table>
void Free(Table** table) {
  if (table == nullptr || *table == nullptr) {
    return;
  }
  // The handle lives in the table, so the library is closed before the table is deleted.
  CloseLibrary((*table)->library);
  delete *table;
  *table = nullptr;
}

// Keeps the table only when every step succeeded.
template <typename Table, typename Fill>
bool Load(Table** table, const std::string& fileName, Fill fill) {
  // A pointer that already holds a table is refused, since overwriting it would leak that table
  // and its library.
  if (table == nullptr || *table != nullptr) {
    return false;
  }
  Table* loaded = new Table();
  if (!OpenInto(*loaded, fileName) || !fill(*loaded)) {
    Free(&loaded);
    return false;
  }
  *table = loaded;
  return true;
}

}  // namespace

// The && chain stops at the first missing mandatory entry, so one name is reported even if several
// are absent. Optional entries come last and cannot break the chain.
bool LoadCudaFunctions(CudaFunctions** table, const std::string& fileName) {
  return Load(table, fileName, [](CudaFunctions& t) {
    LibraryHandle* l = t.library;
    // cuDeviceTotalMem_v2 writes a size_t; the unsuffixed export is the old 32-bit form.
    return Resolve(l, t.cuInit, "cuInit", true) && Resolve(l, t.cuDeviceGetCount, "cuDeviceGetCount", true) &&
           Resolve(l, t.cuDeviceGet, "cuDeviceGet", true) && Resolve(l, t.cuCtxCreate_v2, "cuCtxCreate_v2", true) &&
           Resolve(l, t.cuCtxPushCurrent_v2, "cuCtxPushCurrent_v2", true) &&
           Resolve(l, t.cuCtxPopCurrent_v2, "cuCtxPopCurrent_v2", true) &&
           Resolve(l, t.cuCtxDestroy_v2, "cuCtxDestroy_v2", true) &&
           Resolve(l, t.cuDeviceGetName, "cuDeviceGetName", false) &&
           Resolve(l, t.cuDeviceGetUuid, "cuDeviceGetUuid", false) &&
           Resolve(l, t.cuDeviceTotalMem, "cuDeviceTotalMem_v2", false) &&
           Resolve(l, t.cuDeviceComputeCapability, "cuDeviceComputeCapability", false);
  });
}

bool LoadCuvidFunctions(CuvidFunctions** table, const std::string& fileName) {
  return Load(table, fileName, [](CuvidFunctions& t) {
    LibraryHandle* l = t.library;
    return Resolve(l, t.cuvidCreateDecoder, "cuvidCreateDecoder", true) &&
           Resolve(l, t.cuvidDestroyDecoder, "cuvidDestroyDecoder", true) &&
           Resolve(l, t.cuvidGetDecoderCaps, "cuvidGetDecoderCaps", false);
  });
}

// The encoder calls themselves are not exports: the poll gets them through
// NvEncodeAPICreateInstance, so both names here are mandatory.
bool LoadNvencFunctions(NvencFunctions** table, const std::string& fileName) {
  return Load(table, fileName, [](NvencFunctions& t) {
    LibraryHandle* l = t.library;
    return Resolve(l, t.NvEncodeAPICreateInstance, "NvEncodeAPICreateInstance", true) &&
           Resolve(l, t.NvEncodeAPIGetMaxSupportedVersion, "NvEncodeAPIGetMaxSupportedVersion", true);
  });
}

void FreeCudaFunctions(CudaFunctions** table) { Free(table); }
void FreeCuvidFunctions(CuvidFunctions** table) { Free(table); }
void FreeNvencFunctions(NvencFunctions** table) { Free(table); }

}  // namespace nvidia
}  // namespace zvmaf
