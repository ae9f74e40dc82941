// Entry-point tables over the NVIDIA driver libraries, each opened at run time by file name
// and owning its library: freeing a table unloads the library. A library that cannot be
// opened, or lacks a mandatory entry point, is reported on standard error as
// "Cannot load <name>" and gives no table.
#pragma once

#include <string>

#include "zvmaf/common/zvmaf_loader.h"
#include "zvmaf/nvidia/zvmaf_nvidia_driver_api.h"

namespace zvmaf {
namespace nvidia {

// The driver libraries by file name; the poll takes them as a parameter so that a test can
// stand a library of its own in for the driver.
struct DriverLibraryNames {
  std::string cuda = "libcuda.so.1";
  std::string cuvid = "libnvcuvid.so.1";
  std::string nvenc = "libnvidia-encode.so.1";
};

struct CudaFunctions {
  LibraryHandle* library = nullptr;
  api::PFN_cuInit cuInit = nullptr;
  api::PFN_cuDeviceGetCount cuDeviceGetCount = nullptr;
  api::PFN_cuDeviceGet cuDeviceGet = nullptr;
  api::PFN_cuCtxCreate cuCtxCreate_v2 = nullptr;
  api::PFN_cuCtxPushCurrent cuCtxPushCurrent_v2 = nullptr;
  api::PFN_cuCtxPopCurrent cuCtxPopCurrent_v2 = nullptr;
  api::PFN_cuCtxDestroy cuCtxDestroy_v2 = nullptr;
  // Optional: null when the driver lacks them.
  api::PFN_cuDeviceGetName cuDeviceGetName = nullptr;
  api::PFN_cuDeviceGetUuid cuDeviceGetUuid = nullptr;
  api::PFN_cuDeviceTotalMem cuDeviceTotalMem = nullptr;
  api::PFN_cuDeviceComputeCapability cuDeviceComputeCapability = nullptr;
};

struct CuvidFunctions {
  LibraryHandle* library = nullptr;
  api::PFN_cuvidCreateDecoder cuvidCreateDecoder = nullptr;
  api::PFN_cuvidDestroyDecoder cuvidDestroyDecoder = nullptr;
  // Optional: without it the decoder probe creates decoders instead of asking.
  api::PFN_cuvidGetDecoderCaps cuvidGetDecoderCaps = nullptr;
};

struct NvencFunctions {
  LibraryHandle* library = nullptr;
  api::PFN_NvEncodeAPICreateInstance NvEncodeAPICreateInstance = nullptr;
  api::PFN_NvEncodeAPIGetMaxSupportedVersion NvEncodeAPIGetMaxSupportedVersion = nullptr;
};

// Each loads into *table (which must be null) and answers whether it did.
bool LoadCudaFunctions(CudaFunctions** table, const std::string& fileName);
bool LoadCuvidFunctions(CuvidFunctions** table, const std::string& fileName);
bool LoadNvencFunctions(NvencFunctions** table, const std::string& fileName);
// Unload and free; the pointer becomes null. Null does nothing.
void FreeCudaFunctions(CudaFunctions** table);
void FreeCuvidFunctions(CuvidFunctions** table);
void FreeNvencFunctions(NvencFunctions** table);

}  // namespace nvidia
}  // namespace zvmaf
