// The part of NVIDIA's driver interfaces that the capability poll calls: the CUDA driver
// API (libcuda.so.1), the NVDEC video decoder (libnvcuvid.so.1) and the NVENC video encoder
// (libnvidia-encode.so.1, API 12.1), declared from NVIDIA's published API reference. Only
// the types, constants and entry points the poll uses are here; the records keep the
// driver's layout, with reserved space where the poll reads nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvmaf {
namespace nvidia {
namespace api {

// ---- CUDA driver API.
using CUresult = int;
using CUdevice = int;
using CUcontext = struct CUctx_st*;
// Any other value from a CUDA or NVDEC call is an error code.
constexpr CUresult CUDA_SUCCESS = 0;

// Raw bytes, not text: there is no terminator, and a zero byte can occur anywhere, so it must be
// formatted byte by byte.
struct CUuuid {
  char bytes[16];
};

using PFN_cuInit = CUresult (*)(unsigned int flags);
using PFN_cuDeviceGetCount = CUresult (*)(int* count);
using PFN_cuDeviceGet = CUresult (*)(CUdevice* device, int ordinal);
using PFN_cuDeviceGetName = CUresult (*)(char* name, int length, CUdevice device);
using PFN_cuDeviceGetUuid = CUresult (*)(CUuuid* uuid, CUdevice device);
using PFN_cuDeviceTotalMem = CUresult (*)(size_t* bytes, CUdevice device);
using PFN_cuDeviceComputeCapability = CUresult (*)(int* major, int* minor, CUdevice device);
using PFN_cuCtxCreate = CUresult (*)(CUcontext* context, unsigned int flags, CUdevice device);
using PFN_cuCtxPushCurrent = CUresult (*)(CUcontext context);
using PFN_cuCtxPopCurrent = CUresult (*)(CUcontext* context);
using PFN_cuCtxDestroy = CUresult (*)(CUcontext context);

// ---- NVDEC.
enum cudaVideoCodec : int {
  // These numbers go to the driver as they are and must not be renumbered. There is no value for
  // WMV3; the report's codec table uses VC1 for it.
  cudaVideoCodec_MPEG1 = 0,
  cudaVideoCodec_MPEG2 = 1,
  cudaVideoCodec_MPEG4 = 2,
  cudaVideoCodec_VC1 = 3,
  cudaVideoCodec_H264 = 4,
  cudaVideoCodec_JPEG = 5,
  cudaVideoCodec_H264_SVC = 6,
  cudaVideoCodec_H264_MVC = 7,
  cudaVideoCodec_HEVC = 8,
  cudaVideoCodec_VP8 = 9,
  cudaVideoCodec_VP9 = 10,
};

// The fixed int base keeps the enum at four bytes inside the records below, whose layout the
// driver shares.
enum cudaVideoChromaFormat : int {
  cudaVideoChromaFormat_Monochrome = 0,
  cudaVideoChromaFormat_420 = 1,
  cudaVideoChromaFormat_422 = 2,
  cudaVideoChromaFormat_444 = 3,
};

enum cudaVideoSurfaceFormat : int { cudaVideoSurfaceFormat_NV12 = 0 };
enum cudaVideoDeinterlaceMode : int { cudaVideoDeinterlaceMode_Weave = 0 };
// Typed unsigned long to match ulCreationFlags, the field it is meant for.
constexpr unsigned long cudaVideoCreate_PreferCUVID = 0x04;

using CUvideodecoder = void*;
using CUvideoctxlock = struct CUcontextlock_st*;

// The caller fills in codec, chroma format and bit depth and zeroes the rest; the driver answers
// in the fields from bIsSupported on. The fields add up to 88 bytes without padding, so inserting
// or resizing one shifts all that follow.
struct CUVIDDECODECAPS {
  cudaVideoCodec eCodecType;
  cudaVideoChromaFormat eChromaFormat;
  // Bit depth is stored less 8: 0 asks about 8-bit video and 2 about 10-bit.
  unsigned int nBitDepthMinus8;
  unsigned int reserved1[3];
  // Read this before the limits: they describe the codec only when it is nonzero.
  unsigned char bIsSupported;
  unsigned char nNumNVDECs;
  unsigned short nOutputFormatMask;
  unsigned int nMaxWidth;
  unsigned int nMaxHeight;
  // Counted in 16x16 macroblocks, a limit separate from width and height: a 4096x2160 picture has
  // 256 x 135 = 34560 of them.
  unsigned int nMaxMBCount;
  unsigned short nMinWidth;
  unsigned short nMinHeight;
  unsigned char bIsHistogramSupported;
  unsigned char nCounterBitDepth;
  unsigned short nMaxHistogramBins;
  unsigned int reserved3[10];
};

struct CUVIDRect {
  short left;
  short top;
  short right;
  short bottom;
};

// The unsigned long fields must stay that type: it has 8 bytes on 64-bit Linux and 4 on 64-bit
// Windows, and the driver's own layout changes with it. Fixed-width types would fit one platform
// and break the other.
struct CUVIDDECODECREATEINFO {
  unsigned long ulWidth;
  unsigned long ulHeight;
  unsigned long ulNumDecodeSurfaces;
  cudaVideoCodec CodecType;
  cudaVideoChromaFormat ChromaFormat;
  unsigned long ulCreationFlags;
  unsigned long bitDepthMinus8;
  unsigned long ulIntraDecodeOnly;
  unsigned long ulMaxWidth;
  unsigned long ulMaxHeight;
  unsigned long Reserved1;
  CUVIDRect display_area;
  cudaVideoSurfaceFormat OutputFormat;
  cudaVideoDeinterlaceMode DeinterlaceMode;
  unsigned long ulTargetWidth;
  unsigned long ulTargetHeight;
  unsigned long ulNumOutputSurfaces;
  CUvideoctxlock vidLock;
  CUVIDRect target_rect;
  unsigned long enableHistogram;
  unsigned long Reserved2[4];
};

using PFN_cuvidGetDecoderCaps = CUresult (*)(CUVIDDECODECAPS* caps);
using PFN_cuvidCreateDecoder = CUresult (*)(CUvideodecoder* decoder, CUVIDDECODECREATEINFO* info);
using PFN_cuvidDestroyDecoder = CUresult (*)(CUvideodecoder decoder);

// ---- NVENC, API 12.1.
using NVENCSTATUS = int;
// NVENC has its own error numbering, so a failed NVENCSTATUS must not be read as a CUresult.
constexpr NVENCSTATUS NV_ENC_SUCCESS = 0;

constexpr uint32_t NVENCAPI_MAJOR_VERSION = 12;
constexpr uint32_t NVENCAPI_MINOR_VERSION = 1;
// The minor version sits in the top byte: 12 | (1 << 24) gives 0x0100000C for 12.1.
constexpr uint32_t NVENCAPI_VERSION = NVENCAPI_MAJOR_VERSION | (NVENCAPI_MINOR_VERSION << 24);
// Builds the tag that goes into a record's version field: API version, record version from bit 16,
// and a fixed 7 in the top bits. For record version 2 that is 0x0100000C | 0x00020000 | 0x70000000
// = 0x7102000C.
constexpr uint32_t NVENCAPI_STRUCT_VERSION(uint32_t version) {
  return NVENCAPI_VERSION | (version << 16) | (0x7u << 28);
}
// The driver checks these tags and refuses a record whose tag it does not accept, so each must be
// stored before the call. A record version belongs to a layout, so the two can only change
// together.
constexpr uint32_t NV_ENCODE_API_FUNCTION_LIST_VER = NVENCAPI_STRUCT_VERSION(2);
constexpr uint32_t NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER = NVENCAPI_STRUCT_VERSION(1);
constexpr uint32_t NV_ENC_CAPS_PARAM_VER = NVENCAPI_STRUCT_VERSION(1);
// With this device type, the session's device pointer is a CUDA context, not a device ordinal.
constexpr int NV_ENC_DEVICE_TYPE_CUDA = 1;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

// NVENC names codecs by GUID, not by number, so a codec is supported when its GUID is in the list
// the encoder session returns.
constexpr GUID NV_ENC_CODEC_H264_GUID = {0x6bc82762, 0x4e63, 0x4ca4, {0xaa, 0x85, 0x1e, 0x50, 0xf3, 0x21, 0xf6, 0xbf}};
constexpr GUID NV_ENC_CODEC_HEVC_GUID = {0x790cdc88, 0x4522, 0x4d7b, {0x94, 0x25, 0xbd, 0xa9, 0x97, 0x5f, 0x76, 0x03}};

// GUID is a plain struct without a comparison operator, so the fields are compared one by one and
// the first difference decides.
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
    return false;
  }
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) {
      return false;
    }
  }
  return true;
}

// The capabilities the poll queries.
enum NV_ENC_CAPS : int {
  // The values have gaps because the number itself is sent to the driver. A new entry needs its
  // explicit number; leaving it to count on from the entry above would query a different
  // capability.
  NV_ENC_CAPS_NUM_MAX_BFRAMES = 0,
  NV_ENC_CAPS_SUPPORT_FIELD_ENCODING = 2,
  NV_ENC_CAPS_SUPPORT_MONOCHROME = 3,
  NV_ENC_CAPS_SUPPORT_CABAC = 7,
  NV_ENC_CAPS_SUPPORT_HIERARCHICAL_PFRAMES = 11,
  NV_ENC_CAPS_SUPPORT_HIERARCHICAL_BFRAMES = 12,
  NV_ENC_CAPS_WIDTH_MAX = 16,
  NV_ENC_CAPS_HEIGHT_MAX = 17,
  NV_ENC_CAPS_SUPPORT_DYN_RES_CHANGE = 19,
  NV_ENC_CAPS_SUPPORT_DYN_BITRATE_CHANGE = 20,
  NV_ENC_CAPS_SUPPORT_INTRA_REFRESH = 25,
  NV_ENC_CAPS_PREPROC_SUPPORT = 29,
  NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT = 30,
  NV_ENC_CAPS_MB_NUM_MAX = 31,
  NV_ENC_CAPS_MB_PER_SEC_MAX = 32,
  NV_ENC_CAPS_SUPPORT_YUV444_ENCODE = 33,
  NV_ENC_CAPS_SUPPORT_LOSSLESS_ENCODE = 34,
  NV_ENC_CAPS_SUPPORT_SAO = 35,
  NV_ENC_CAPS_SUPPORT_LOOKAHEAD = 37,
  NV_ENC_CAPS_SUPPORT_TEMPORAL_AQ = 38,
  NV_ENC_CAPS_SUPPORT_10BIT_ENCODE = 39,
  NV_ENC_CAPS_SUPPORT_WEIGHTED_PREDICTION = 41,
  NV_ENC_CAPS_SUPPORT_BFRAME_REF_MODE = 43,
};

// One record asks for one capability, and the answer comes back through the separate int of
// nvEncGetEncodeCaps. The reserved words bring it to 256 bytes.
struct NV_ENC_CAPS_PARAM {
  uint32_t version;
  NV_ENC_CAPS capsToQuery;
  uint32_t reserved[62];
};

struct NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS {
  uint32_t version;
  int deviceType;
  void* device;
  void* reserved;
  // Takes the plain NVENCAPI_VERSION, unlike the version field at the top, which takes the
  // record's tag.
  uint32_t apiVersion;
  // Reserved fields go to the driver as zero, so the record has to be zero-initialized before its
  // fields are set.
  uint32_t reserved1[253];
  void* reserved2[64];
};

using PFN_nvEncOpenEncodeSessionEx = NVENCSTATUS (*)(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* params, void** encoder);
using PFN_nvEncGetEncodeGUIDCount = NVENCSTATUS (*)(void* encoder, uint32_t* count);
using PFN_nvEncGetEncodeGUIDs = NVENCSTATUS (*)(void* encoder, GUID* guids, uint32_t capacity, uint32_t* count);
using PFN_nvEncGetEncodeCaps = NVENCSTATUS (*)(void* encoder, GUID codec, NV_ENC_CAPS_PARAM* caps, int* value);
using PFN_nvEncDestroyEncoder = NVENCSTATUS (*)(void* encoder);

// The driver's function list; the entries the poll does not call are kept as placeholders so
// that the ones it calls sit where the driver writes them.
struct NV_ENCODE_API_FUNCTION_LIST {
  // Set by the caller before NvEncodeAPICreateInstance, which then writes the function pointers.
  uint32_t version;
  uint32_t reserved;
  void* nvEncOpenEncodeSession;
  PFN_nvEncGetEncodeGUIDCount nvEncGetEncodeGUIDCount;
  void* nvEncGetEncodeProfileGUIDCount;
  void* nvEncGetEncodeProfileGUIDs;
  PFN_nvEncGetEncodeGUIDs nvEncGetEncodeGUIDs;
  void* nvEncGetInputFormatCount;
  void* nvEncGetInputFormats;
  PFN_nvEncGetEncodeCaps nvEncGetEncodeCaps;
  // From nvEncGetEncodePresetCount to nvEncUnmapInputResource.
  void* unused1[19];
  // Eight pointers and the 19 placeholders come before this one, which puts it at byte 8 + 27 * 8
  // = 224 on a 64-bit build. A wrong placeholder count would make this call land in another driver
  // function.
  PFN_nvEncDestroyEncoder nvEncDestroyEncoder;
  void* nvEncInvalidateRefFrames;
  PFN_nvEncOpenEncodeSessionEx nvEncOpenEncodeSessionEx;
  // From nvEncRegisterResource to nvEncLookaheadPicture, then the reserved tail.
  void* unused2[13];
  // Keeps the list at its full 2552 bytes on a 64-bit build, so that the driver can write all of
  // it without running past the end.
  void* reserved2[275];
};

using PFN_NvEncodeAPICreateInstance = NVENCSTATUS (*)(NV_ENCODE_API_FUNCTION_LIST* functionList);
using PFN_NvEncodeAPIGetMaxSupportedVersion = NVENCSTATUS (*)(uint32_t* version);

}  // namespace api
}  // namespace nvidia
}  // namespace zvmaf
