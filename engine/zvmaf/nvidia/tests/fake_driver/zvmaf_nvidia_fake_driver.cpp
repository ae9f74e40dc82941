// A stand-in for the NVIDIA driver libraries, so that the capability poll can be run on a
// machine without a GPU. One source builds the CUDA, NVDEC and NVENC libraries; what the
// devices offer is fixed here, and two environment switches vary it between polls:
// ZVMAF_FAKE_NV_DEVICES (the device count, 2 by default) and ZVMAF_FAKE_NV_CTX_FAIL (an
// ordinal on which no context can be made).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zvmaf/nvidia/zvmaf_nvidia_driver_api.h"

#define ZVMAF_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zvmaf::nvidia::api;  // NOLINT: the driver's names, unqualified as in its headers.

namespace {

constexpr CUresult kError = 1;
constexpr NVENCSTATUS kNvencError = 8;
constexpr GUID kOtherCodecGUID = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

int DeviceCount() { return EnvInt("ZVMAF_FAKE_NV_DEVICES", 2); }

// Contexts are the address of a byte per device; device handles are ordinal + 100.
char contexts[8];
int encoderSession;

}  // namespace

#ifndef ZVMAF_FAKE_NV_NO_CUDA_SYMBOLS
ZVMAF_FAKE_EXPORT CUresult cuInit(unsigned int flags) { return flags == 0 ? CUDA_SUCCESS : kError; }
ZVMAF_FAKE_EXPORT CUresult cuDeviceGetCount(int* count) {
  *count = DeviceCount();
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuDeviceGet(CUdevice* device, int ordinal) {
  if (ordinal < 0 || ordinal >= DeviceCount()) return kError;
  *device = ordinal + 100;
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuDeviceGetName(char* name, int length, CUdevice device) {
  std::snprintf(name, static_cast<size_t>(length), "Fake GPU %d", device - 100);
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuDeviceGetUuid(CUuuid* uuid, CUdevice device) {
  for (int i = 0; i < 16; ++i) uuid->bytes[i] = static_cast<char>(0xA0 + i + (device - 100));
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuDeviceTotalMem_v2(size_t* bytes, CUdevice /*device*/) {
  *bytes = size_t{12} << 30;  // beyond what 32 bits hold
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuDeviceComputeCapability(int* major, int* minor, CUdevice device) {
  if (device == 101) return kError;
  *major = 8;
  *minor = 6;
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuCtxCreate_v2(CUcontext* context, unsigned int /*flags*/, CUdevice device) {
  if (device - 100 == EnvInt("ZVMAF_FAKE_NV_CTX_FAIL", -1)) return kError;
  *context = reinterpret_cast<CUcontext>(&contexts[device - 100]);
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuCtxPushCurrent_v2(CUcontext context) { return context != nullptr ? CUDA_SUCCESS : kError; }
ZVMAF_FAKE_EXPORT CUresult cuCtxPopCurrent_v2(CUcontext* /*context*/) { return CUDA_SUCCESS; }
ZVMAF_FAKE_EXPORT CUresult cuCtxDestroy_v2(CUcontext context) { return context != nullptr ? CUDA_SUCCESS : kError; }
#endif

// NVDEC: H.264 in 4:2:0 and 4:4:4 and 10-bit, HEVC in 4:2:2 only, VC-1 in 4:2:0.
#ifndef ZVMAF_FAKE_NV_NO_DECODER_CAPS
ZVMAF_FAKE_EXPORT CUresult cuvidGetDecoderCaps(CUVIDDECODECAPS* caps) {
  const bool tenBit = caps->nBitDepthMinus8 == 2;
  bool supported = false;
  switch (caps->eCodecType) {
    case cudaVideoCodec_H264:
      supported = caps->eChromaFormat == cudaVideoChromaFormat_420 || caps->eChromaFormat == cudaVideoChromaFormat_444;
      break;
    case cudaVideoCodec_HEVC:
      supported = caps->eChromaFormat == cudaVideoChromaFormat_422 || tenBit;
      break;
    case cudaVideoCodec_VC1:
      supported = caps->eChromaFormat == cudaVideoChromaFormat_420 && !tenBit;
      break;
    case cudaVideoCodec_VP9:
      supported = tenBit;  // 10-bit alone does not make a codec supported
      break;
    default:
      break;
  }
  caps->bIsSupported = supported ? 1 : 0;
  caps->nMaxWidth = 4096 + caps->eChromaFormat;
  caps->nMaxHeight = 2304;
  caps->nMaxMBCount = 36864;
  caps->nMinWidth = 48;
  caps->nMinHeight = 16;
  return CUDA_SUCCESS;
}
#endif
ZVMAF_FAKE_EXPORT CUresult cuvidCreateDecoder(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info) {
  const bool fits = info->ulWidth * info->ulHeight <= 4096ul * 2304ul;
  if (info->CodecType != cudaVideoCodec_H264 || !fits || info->ulNumDecodeSurfaces != 8) return kError;
  *decoder = info;
  return CUDA_SUCCESS;
}
ZVMAF_FAKE_EXPORT CUresult cuvidDestroyDecoder(CUvideodecoder /*decoder*/) { return CUDA_SUCCESS; }

// NVENC: H.264 and one unknown codec; a few capabilities answer, lossless fails.
namespace {

NVENCSTATUS OpenSession(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder) {
  if (params->version != NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER || params->deviceType != NV_ENC_DEVICE_TYPE_CUDA ||
      params->apiVersion != NVENCAPI_VERSION || params->device == nullptr) {
    return kNvencError;
  }
  *encoder = &encoderSession;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS GUIDCount(void* /*encoder*/, uint32_t* count) {
  *count = 2;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS GUIDs(void* /*encoder*/, GUID* guids, uint32_t capacity, uint32_t* count) {
  if (capacity < 2) return kNvencError;
  guids[0] = kOtherCodecGUID;
  guids[1] = NV_ENC_CODEC_H264_GUID;
  *count = 2;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS Caps(void* /*encoder*/, GUID /*codec*/, NV_ENC_CAPS_PARAM* caps, int* value) {
  if (caps->version != NV_ENC_CAPS_PARAM_VER) return kNvencError;
  switch (caps->capsToQuery) {
    case NV_ENC_CAPS_WIDTH_MAX: *value = 4096; break;
    case NV_ENC_CAPS_HEIGHT_MAX: *value = 4096; break;
    case NV_ENC_CAPS_NUM_MAX_BFRAMES: *value = 4; break;
    case NV_ENC_CAPS_SUPPORT_CABAC: *value = 1; break;
    case NV_ENC_CAPS_SUPPORT_BFRAME_REF_MODE: *value = 2; break;
    case NV_ENC_CAPS_SUPPORT_MONOCHROME: *value = 2; break;  // only 1 counts
    case NV_ENC_CAPS_MB_NUM_MAX: *value = 65536; break;
    case NV_ENC_CAPS_SUPPORT_LOSSLESS_ENCODE: return kNvencError;
    default: *value = 0; break;
  }
  return NV_ENC_SUCCESS;
}
NVENCSTATUS DestroyEncoder(void* encoder) { return encoder == &encoderSession ? NV_ENC_SUCCESS : kNvencError; }

}  // namespace

ZVMAF_FAKE_EXPORT NVENCSTATUS NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
  *version = (12u << 4) | 2u;
  return NV_ENC_SUCCESS;
}
ZVMAF_FAKE_EXPORT NVENCSTATUS NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  if (list->version != NV_ENCODE_API_FUNCTION_LIST_VER) return kNvencError;
  list->nvEncOpenEncodeSessionEx = OpenSession;
  list->nvEncGetEncodeGUIDCount = GUIDCount;
  list->nvEncGetEncodeGUIDs = GUIDs;
  list->nvEncGetEncodeCaps = Caps;
  list->nvEncDestroyEncoder = DestroyEncoder;
  return NV_ENC_SUCCESS;
}
