// The driver poll behind GetNVInfo: the libraries loaded, every device asked what it is, the
// decoder and encoder probes of each device, the FFmpeg build's configuration added, and the
// result cached for the rest of the process.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/nvidia/zvmaf_nvidia_nvinfo.h"

namespace zvmaf {
namespace nvidia {

namespace {

using namespace api;  // NOLINT: the driver's own names read best unqualified here.

// The poll cache: built while the library loads, guarded by its mutex.
struct PollCache {
  // The mutex is set up while this global is constructed, which is why the public entry points
  // check that static construction has finished before they lock it.
  PollCache() { mutex.ConstructorInit(); }
  Mutex mutex;
  // True only after a poll that loaded the CUDA driver. A failed poll sets it back to false, so
  // the next call polls again even when no fresh poll was asked for.
  bool polled = false;
  // Counts attempts, failed ones included, and outlives the record, which is replaced at the start
  // of each poll. After one failed and one good poll the report carries 2.
  uint64_t pollCounter = 0;
  // The record's report_ stays empty here: the text is written into the caller's copy.
  NVInfo record;
};

PollCache pollCache;

// Constant-initialised, so a source registered during static construction is never lost.
constinit std::atomic<FFMPEGConfigSource> ffmpegConfigSource{nullptr};

bool Succeeded(CUresult result) { return result == CUDA_SUCCESS; }

// The decoder side of a poll: the first CUDA table, the NVDEC table and the current device's
// context.
class CUCTXHelper {
 public:
  CUCTXHelper() = default;
  CUCTXHelper(const CUCTXHelper&) = delete;
  CUCTXHelper& operator=(const CUCTXHelper&) = delete;
  // The context goes first because destroying it calls through the CUDA table, which is freed
  // last. Clearing the magic makes a second destruction of the same object fail the check.
  ~CUCTXHelper() {
    ZVMAF_INTEGRITY_CHECK(magic_ == NVINFO_MAGIC);
    magic_ = 0;
    DestroyCTX();
    FreeCuvidFunctions(&cuvidFunctions_);
    FreeCudaFunctions(&cudaFunctions_);
  }

  // Safe to repeat: ctx_ becomes null even when the driver reports an error, so a context is
  // handed back at most once. A non-null ctx_ implies a loaded CUDA table, since it was created
  // through that table.
  void DestroyCTX() {
    if (ctx_ != nullptr) {
      if (!Succeeded(cudaFunctions_->cuCtxDestroy_v2(ctx_))) {
        ZVMAF_ERROR_PRINTF("Destroying CUContext.\n");
      }
      ctx_ = nullptr;
    }
  }

  CUcontext ctx_ = nullptr;
  CudaFunctions* cudaFunctions_ = nullptr;
  CuvidFunctions* cuvidFunctions_ = nullptr;
  uint32_t magic_ = NVINFO_MAGIC;
};

// The encoder side of a poll: the second CUDA table, the NVENC table and function list, and
// the current device's session.
class NVEnCoderHelper {
 public:
  // Zeroing the list leaves every entry null until the driver fills it, which is what the null
  // checks before each call through the list depend on.
  NVEnCoderHelper() { std::memset(&nvEncFunctionList_, 0, sizeof(nvEncFunctionList_)); }
  NVEnCoderHelper(const NVEnCoderHelper&) = delete;
  NVEnCoderHelper& operator=(const NVEnCoderHelper&) = delete;
  ~NVEnCoderHelper() {
    ZVMAF_INTEGRITY_CHECK(magic_ == NVINFO_MAGIC);
    magic_ = 0;
    DestroyEnCoder();
    FreeNvencFunctions(&nvencFunctions_);
    FreeCudaFunctions(&cudaFunctions_);
  }

  // The session was opened on ctx_, so it has to be closed before that context is destroyed.
  // Either one may be missing, as after a failed open, and both pointers end up null whatever the
  // driver answers.
  void DestroyEnCoder() {
    if (encoder_ != nullptr) {
      if (nvEncFunctionList_.nvEncDestroyEncoder == nullptr ||
          nvEncFunctionList_.nvEncDestroyEncoder(encoder_) != NV_ENC_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Destroying NVEnCoder.\n");
      }
      encoder_ = nullptr;
    }
    if (ctx_ != nullptr) {
      if (!Succeeded(cudaFunctions_->cuCtxDestroy_v2(ctx_))) {
        ZVMAF_ERROR_PRINTF("Destroying CUContext.\n");
      }
      ctx_ = nullptr;
    }
  }

  // Asks the open session for one capability of one codec. On failure `value` keeps what the
  // caller put there, so each caller chooses its own fallback and must initialise the variable
  // first.
  bool QueryCap(const GUID& codec, int32_t capability, int32_t& value) {
    if (!ready_ || encoder_ == nullptr || nvEncFunctionList_.nvEncGetEncodeCaps == nullptr) {
      return false;
    }
    NV_ENC_CAPS_PARAM caps;
    std::memset(&caps, 0, sizeof(caps));
    // NVENC structures carry their own version, which the driver checks, so it must be set after
    // the memset and before the call.
    caps.version = NV_ENC_CAPS_PARAM_VER;
    caps.capsToQuery = static_cast<NV_ENC_CAPS>(capability);
    int result = 0;
    const bool ok = nvEncFunctionList_.nvEncGetEncodeCaps(encoder_, codec, &caps, &result) == NV_ENC_SUCCESS;
    if (ok) {
      value = result;
    }
    return ok;
  }

  void* encoder_ = nullptr;
  CUcontext ctx_ = nullptr;
  CudaFunctions* cudaFunctions_ = nullptr;
  NvencFunctions* nvencFunctions_ = nullptr;
  NV_ENCODE_API_FUNCTION_LIST nvEncFunctionList_;
  // Set once the CUDA and NVENC tables are loaded and the function list is filled; while it is
  // false no context or session is opened for encoding.
  bool ready_ = false;
  int32_t maxAPIVersionMajor_ = -1;
  int32_t maxAPIVersionMinor_ = -1;
  uint32_t magic_ = NVINFO_MAGIC;
};

// The five capability questions of one codec; the limits come from the first chroma format
// the codec supports, and 10-bit counts only on top of a supported one.
void QueryDecoderCaps(const CuvidFunctions& cuvid, cudaVideoCodec codec, DeviceNVDecInfo& info) {
  // Each entry pairs a question with the record field its positive answer sets, so one loop serves
  // all the flags through a pointer to member.
  struct Query {
    cudaVideoChromaFormat chroma;
    unsigned int bitDepthMinus8;
    bool DeviceNVDecInfo::*flag;
  };
  // Order matters. The first supported 8-bit entry supplies the size limits, and the 10-bit entry
  // (8 + 2 bits) must stay last because it counts only once supported_ is set.
  const Query queries[] = {
      {cudaVideoChromaFormat_420, 0, &DeviceNVDecInfo::capYUV420_},
      {cudaVideoChromaFormat_422, 0, &DeviceNVDecInfo::capYUV422_},
      {cudaVideoChromaFormat_444, 0, &DeviceNVDecInfo::capYUV444_},
      {cudaVideoChromaFormat_Monochrome, 0, &DeviceNVDecInfo::capMonoChrome_},
      {cudaVideoChromaFormat_420, 2, &DeviceNVDecInfo::cap10Bit_},
  };
  for (const Query& query : queries) {
    CUVIDDECODECAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.eCodecType = codec;
    caps.eChromaFormat = query.chroma;
    caps.nBitDepthMinus8 = query.bitDepthMinus8;
    // A failed call and an answer of "not supported" are treated alike: the flag stays false and
    // the next format is tried.
    if (!Succeeded(cuvid.cuvidGetDecoderCaps(&caps)) || caps.bIsSupported == 0) {
      continue;
    }
    const bool tenBit = query.bitDepthMinus8 != 0;
    if (tenBit && !info.supported_) {
      continue;
    }
    // Runs at most once per codec. If 4:2:0 and 4:4:4 are both supported, the limits are those of
    // 4:2:0, and 4:4:4 adds only its flag.
    if (!tenBit && !info.supported_) {
      info.supported_ = true;
      info.maxWidth_ = static_cast<int32_t>(caps.nMaxWidth);
      info.maxHeight_ = static_cast<int32_t>(caps.nMaxHeight);
      info.maxMBCount_ = static_cast<int32_t>(caps.nMaxMBCount);
      info.minWidth_ = caps.nMinWidth;
      info.minHeight_ = caps.nMinHeight;
    }
    info.*query.flag = true;
  }
}

// Without the capability query: the largest probe size at which a decoder can be made.
void CreateDecoders(const CuvidFunctions& cuvid, DeviceInfo& device) {
  struct Size {
    unsigned long width;
    unsigned long height;
  };
  // Listed from the largest area down, since the first size that works ends the search. If the
  // three 8192-wide sizes fail and 4096x4096 succeeds, the codec is reported with 4096x4096 and
  // the smaller sizes are not tried.
  const Size sizes[] = {{8192, 8192}, {8192, 4800}, {8192, 4096}, {4096, 4096},
                        {4096, 2160}, {4096, 2048}, {1920, 1080}, {1280, 720}};
  for (int i = 0; i < kNumDecoderCodecs; ++i) {
    for (const Size& size : sizes) {
      CUVIDDECODECREATEINFO create;
      std::memset(&create, 0, sizeof(create));
      create.ulWidth = size.width;
      create.ulHeight = size.height;
      create.ulNumDecodeSurfaces = 8;
      create.CodecType = kDecoderCodecs[i].codec;
      create.ChromaFormat = cudaVideoChromaFormat_420;
      create.ulCreationFlags = cudaVideoCreate_PreferCUVID;
      create.bitDepthMinus8 = 0;
      create.ulMaxWidth = size.width;
      create.ulMaxHeight = size.height;
      create.OutputFormat = cudaVideoSurfaceFormat_NV12;
      create.DeinterlaceMode = cudaVideoDeinterlaceMode_Weave;
      create.ulTargetWidth = size.width;
      create.ulTargetHeight = size.height;
      // The target rectangle has short fields; the largest probe size, 8192, fits.
      create.target_rect.right = static_cast<short>(size.width);
      create.target_rect.bottom = static_cast<short>(size.height);
      create.ulNumOutputSurfaces = 1;
      CUvideodecoder decoder = nullptr;
      // A refusal is an expected answer here, not an error: it moves on to the next smaller size.
      // A codec refused at every size keeps its reset record, with supported_ false and limits of
      // -1.
      if (!Succeeded(cuvid.cuvidCreateDecoder(&decoder, &create))) {
        continue;
      }
      (void)cuvid.cuvidDestroyDecoder(decoder);
      // Only 4:2:0 at 8 bits was tried, so only that flag is set. The minimum size and macroblock
      // limit cannot be learned this way and stay at -1.
      DeviceNVDecInfo& info = device.decoders_[i];
      device.nvDecCanOpen_ = true;
      info.supported_ = true;
      info.capYUV420_ = true;
      info.maxWidth_ = static_cast<int32_t>(size.width);
      info.maxHeight_ = static_cast<int32_t>(size.height);
      break;
    }
  }
}

// Drops the previous device's context and creates one for this device; the last device's context
// is left to the helper's destructor. An early return leaves the codec records as reset, so the
// device still appears in the report.
void ProbeDecoders(CUCTXHelper& helper, CUdevice handle, DeviceInfo& device) {
  helper.DestroyCTX();
  const CudaFunctions& cuda = *helper.cudaFunctions_;
  if (!Succeeded(cuda.cuCtxCreate_v2(&helper.ctx_, 0, handle)) || helper.ctx_ == nullptr ||
      helper.cuvidFunctions_ == nullptr) {
    return;
  }
  const CuvidFunctions& cuvid = *helper.cuvidFunctions_;
  if (cuvid.cuvidGetDecoderCaps != nullptr) {
    // With the capability query present this is set before any codec is asked, so it can be true
    // with no codec supported. On the other path it becomes true only when a decoder was really
    // created.
    device.nvDecCanOpen_ = true;
    // NVDEC calls work on the calling thread's current context, so this device's context has to be
    // current before the codecs are asked.
    if (!Succeeded(cuda.cuCtxPushCurrent_v2(helper.ctx_))) {
      return;
    }
    for (int i = 0; i < kNumDecoderCodecs; ++i) {
      QueryDecoderCaps(cuvid, kDecoderCodecs[i].codec, device.decoders_[i]);
    }
  } else {
    if (cuvid.cuvidCreateDecoder == nullptr || cuvid.cuvidDestroyDecoder == nullptr ||
        !Succeeded(cuda.cuCtxPushCurrent_v2(helper.ctx_))) {
      return;
    }
    CreateDecoders(cuvid, device);
  }
  (void)cuda.cuCtxPopCurrent_v2(nullptr);
}

// Which of the two codecs the driver lists for the open session.
void ListEncoderCodecs(NVEnCoderHelper& helper, DeviceInfo& device) {
  // Uses the usual two-step pattern: ask for the count, then fetch that many GUIDs. Any failure
  // leaves both encoders unsupported, and their capabilities are then not queried.
  const NV_ENCODE_API_FUNCTION_LIST& list = helper.nvEncFunctionList_;
  uint32_t count = 0;
  if (list.nvEncGetEncodeGUIDCount == nullptr || list.nvEncGetEncodeGUIDs == nullptr ||
      list.nvEncGetEncodeGUIDCount(helper.encoder_, &count) != NV_ENC_SUCCESS || count == 0) {
    return;
  }
  std::vector<GUID> guids;
  try {
    guids.resize(count);
  } catch (const std::bad_alloc&) {
    ZVMAF_ERROR_PRINTF("Allocating Memory.\n");
    std::fprintf(stderr, "%s\n", std::strerror(ENOMEM));
    return;
  }
  // The call writes the number of GUIDs actually delivered back into `count`, which may differ
  // from the size allocated. The loop below therefore stops at the smaller of the two.
  if (list.nvEncGetEncodeGUIDs(helper.encoder_, guids.data(), count, &count) != NV_ENC_SUCCESS) {
    return;
  }
  for (uint32_t i = 0; i < count && i < guids.size(); ++i) {
    if (IsEqualGUID(guids[i], NV_ENC_CODEC_H264_GUID)) device.encoders_[0].supported_ = true;
    if (IsEqualGUID(guids[i], NV_ENC_CODEC_HEVC_GUID)) device.encoders_[1].supported_ = true;
  }
}

void QueryEncoderCaps(NVEnCoderHelper& helper, const GUID& codec, DeviceNVEncInfo& info) {
  int32_t width = 0;
  int32_t height = 0;
  // Both limits are stored or neither: if the height query fails, the width already read is
  // dropped and both fields stay at -1.
  if (helper.QueryCap(codec, NV_ENC_CAPS_WIDTH_MAX, width) && helper.QueryCap(codec, NV_ENC_CAPS_HEIGHT_MAX, height)) {
    info.maxWidth_ = width;
    info.maxHeight_ = height;
  }
  // Counts start at 0 and take a positive answer.
  const auto count = [&](NV_ENC_CAPS capability, int32_t& field) {
    // Replaces the reset value -1, so 0 means the codec was queried without a positive answer,
    // while -1 means it was not queried.
    field = 0;
    int32_t value = 0;
    if (helper.QueryCap(codec, capability, value) && value > 0) field = value;
  };
  // Flags keep false unless the query succeeds with 1.
  const auto flag = [&](NV_ENC_CAPS capability, bool& field) {
    int32_t value = 0;
    // Only exactly 1 counts as yes; an answer of 2 gives false. Capabilities that answer with a
    // mode or a level need their own test, as the B-frame reference mode does below.
    if (helper.QueryCap(codec, capability, value)) field = value == 1;
  };
  count(NV_ENC_CAPS_NUM_MAX_BFRAMES, info.maxNumBFrames_);
  flag(NV_ENC_CAPS_SUPPORT_FIELD_ENCODING, info.capFieldEncoding_);
  flag(NV_ENC_CAPS_SUPPORT_MONOCHROME, info.capMonoChrome_);
  flag(NV_ENC_CAPS_SUPPORT_CABAC, info.capCABAC_);
  flag(NV_ENC_CAPS_SUPPORT_HIERARCHICAL_PFRAMES, info.capHierPFrames_);
  flag(NV_ENC_CAPS_SUPPORT_HIERARCHICAL_BFRAMES, info.capHierBFrames_);
  flag(NV_ENC_CAPS_SUPPORT_DYN_RES_CHANGE, info.capDynamicResolutionChange_);
  flag(NV_ENC_CAPS_SUPPORT_DYN_BITRATE_CHANGE, info.capDynamicBitrateChange_);
  flag(NV_ENC_CAPS_SUPPORT_INTRA_REFRESH, info.capIntraRefresh_);
  flag(NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT, info.capAsynEncode_);
  flag(NV_ENC_CAPS_PREPROC_SUPPORT, info.capPreProc_);
  count(NV_ENC_CAPS_MB_NUM_MAX, info.maxNumMacroBlocks_);
  count(NV_ENC_CAPS_MB_PER_SEC_MAX, info.maxNumMacroBlocksPerSecond_);
  flag(NV_ENC_CAPS_SUPPORT_LOSSLESS_ENCODE, info.capLossless_);
  flag(NV_ENC_CAPS_SUPPORT_LOOKAHEAD, info.capLookAhead_);
  flag(NV_ENC_CAPS_SUPPORT_TEMPORAL_AQ, info.capTemporalAQ_);
  flag(NV_ENC_CAPS_SUPPORT_SAO, info.capSAO_);
  flag(NV_ENC_CAPS_SUPPORT_WEIGHTED_PREDICTION, info.capWeightedPrediction_);
  int32_t referenceMode = 0;
  if (helper.QueryCap(codec, NV_ENC_CAPS_SUPPORT_BFRAME_REF_MODE, referenceMode)) {
    // The answer is a mode rather than yes or no, so any positive value counts: 2 gives true here,
    // where the flag helper would give false.
    info.capRefBFrames_ = referenceMode > 0;
  }
  flag(NV_ENC_CAPS_SUPPORT_YUV444_ENCODE, info.capYUV444_);
  flag(NV_ENC_CAPS_SUPPORT_10BIT_ENCODE, info.cap10Bit_);
}

// Opens an encode session on a context of its own for this device, lists the codecs and queries
// those listed. The session and context stay open on return; the next device's probe or the
// helper's destructor closes them.
void ProbeEncoders(NVEnCoderHelper& helper, CUdevice handle, DeviceInfo& device) {
  helper.DestroyEnCoder();
  if (!helper.ready_) {
    return;
  }
  const bool context = Succeeded(helper.cudaFunctions_->cuCtxCreate_v2(&helper.ctx_, 0, handle)) && helper.ctx_ != nullptr;
  bool opened = false;
  if (context && helper.nvEncFunctionList_.nvEncOpenEncodeSessionEx != nullptr) {
    NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS params;
    std::memset(&params, 0, sizeof(params));
    params.version = NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS_VER;
    params.deviceType = NV_ENC_DEVICE_TYPE_CUDA;
    params.device = helper.ctx_;
    params.apiVersion = NVENCAPI_VERSION;
    opened = helper.nvEncFunctionList_.nvEncOpenEncodeSessionEx(&params, &helper.encoder_) == NV_ENC_SUCCESS &&
             helper.encoder_ != nullptr;
  }
  if (!opened) {
    // The context may exist although the session did not open, so it is released at once instead
    // of waiting for the next device.
    helper.DestroyEnCoder();
    device.nvEncCanOpen_ = false;
    return;
  }
  device.nvEncCanOpen_ = true;
  ListEncoderCodecs(helper, device);
  // The order must match DeviceInfo::encoders_: index 0 is H.264, index 1 is HEVC.
  const GUID* const codecs[] = {&NV_ENC_CODEC_H264_GUID, &NV_ENC_CODEC_HEVC_GUID};
  for (int i = 0; i < 2; ++i) {
    if (device.encoders_[i].supported_) {
      QueryEncoderCaps(helper, *codecs[i], device.encoders_[i]);
    }
  }
}

// Each question stands alone: a missing driver entry or a failed call leaves that one field at its
// empty or unknown value and the rest are still asked.
void ReadDevice(const CudaFunctions& cuda, CUdevice handle, DeviceInfo& device) {
  if (cuda.cuDeviceGetName != nullptr) {
    char name[128] = {};
    if (Succeeded(cuda.cuDeviceGetName(name, sizeof(name), handle))) {
      // The length is bounded by the buffer, so a name filling all 128 bytes without a terminator
      // is still read within bounds.
      device.name_.assign(name, strnlen(name, sizeof(name)));
    }
  }
  if (cuda.cuDeviceGetUuid != nullptr) {
    CUuuid uuid = {};
    if (Succeeded(cuda.cuDeviceGetUuid(&uuid, handle))) {
      (void)UUID::BinaryToString(device.uuid_, reinterpret_cast<const uint8_t*>(uuid.bytes), nullptr);
    }
  }
  if (cuda.cuDeviceTotalMem != nullptr) {
    size_t memory = 0;
    device.memory_ = Succeeded(cuda.cuDeviceTotalMem(&memory, handle)) ? memory : 0;
  }
  if (cuda.cuDeviceComputeCapability != nullptr &&
      !Succeeded(cuda.cuDeviceComputeCapability(&device.computeCapMajor_, &device.computeCapMinor_, handle))) {
    // Both halves are put back, so that a failed call cannot leave half a version behind.
    device.computeCapMajor_ = -1;
    device.computeCapMinor_ = -1;
  }
}

// A fresh poll into the cache; 0, or -3000 without the CUDA driver.
Status Poll(PollCache& cache, const DriverLibraryNames& libraries) {
  ++cache.pollCounter;
  // The old record is discarded before the driver is tried, so a requested fresh poll that fails
  // also loses the earlier good report.
  cache.record = NVInfo();
  // The acquire load pairs with the release store at registration, so whatever the source's owner
  // prepared before registering is visible when it is called.
  if (const FFMPEGConfigSource source = ffmpegConfigSource.load(std::memory_order_acquire);
      source != nullptr) {
    source(cache.record.ffmpegConfig_);
  }

  // Declared in this order so that the encoder side is torn down first.
  CUCTXHelper decoderHelper;
  NVEnCoderHelper encoderHelper;
  // Without CUDA nothing else can be asked. The record still carries the FFmpeg configuration and
  // the poll count, and both helpers clean up on return.
  if (!LoadCudaFunctions(&decoderHelper.cudaFunctions_, libraries.cuda)) {
    cache.polled = false;
    cache.record.deviceQueryCounter_ = cache.pollCounter;
    cache.record.deviceQueryCompleted_ = ::zvmaf::proto::TRISTATE_FALSE;
    return STATUS_LIBRARY_ERROR;
  }
  (void)LoadCuvidFunctions(&decoderHelper.cuvidFunctions_, libraries.cuvid);
  APIInfo& api = cache.record.apiInfo_;
  api.cuda_ = true;
  api.nvDec_ = 1;

  const CudaFunctions& cuda = *decoderHelper.cudaFunctions_;
  int deviceCount = 0;
  // cuInit must succeed before any other driver call, and the short circuit keeps that order. A
  // failure here is not a failed poll: the report is delivered with no devices.
  if (!Succeeded(cuda.cuInit(0)) || !Succeeded(cuda.cuDeviceGetCount(&deviceCount)) || deviceCount < 1) {
    deviceCount = 0;
  }

  // The encoder side loads a CUDA table of its own, because each helper frees the table it holds.
  // NVENC is tried only if that load succeeds.
  if (LoadCudaFunctions(&encoderHelper.cudaFunctions_, libraries.cuda) &&
      LoadNvencFunctions(&encoderHelper.nvencFunctions_, libraries.nvenc)) {
    uint32_t version = 0;
    if (encoderHelper.nvencFunctions_->NvEncodeAPIGetMaxSupportedVersion(&version) == NV_ENC_SUCCESS) {
      // The driver packs the version as major times 16 plus minor: 0xC1 (193) gives major 12 and
      // minor 1.
      encoderHelper.maxAPIVersionMajor_ = static_cast<int32_t>(version >> 4);
      encoderHelper.maxAPIVersionMinor_ = static_cast<int32_t>(version & 0xF);
    }
    encoderHelper.nvEncFunctionList_.version = NV_ENCODE_API_FUNCTION_LIST_VER;
    if (encoderHelper.nvencFunctions_->NvEncodeAPICreateInstance(&encoderHelper.nvEncFunctionList_) == NV_ENC_SUCCESS) {
      encoderHelper.ready_ = true;
    }
  }
  // The highest driver version is reported even when this is false, since it is read before the
  // function list is created.
  api.nvEnc_ = encoderHelper.ready_;
  api.nvEncMaxAPIVersionMajor_ = encoderHelper.maxAPIVersionMajor_;
  api.nvEncMaxAPIVersionMinor_ = encoderHelper.maxAPIVersionMinor_;
  api.nvEncOurAPIVersionMajor_ = static_cast<int32_t>(NVENCAPI_MAJOR_VERSION);
  api.nvEncOurAPIVersionMinor_ = static_cast<int32_t>(NVENCAPI_MINOR_VERSION);

  for (int ordinal = 0; ordinal < deviceCount; ++ordinal) {
    // Added before the device is opened, so one that cannot be opened still appears, with its
    // index and valid_ false. The reference below holds for this pass only, as the next
    // emplace_back may move the vector's elements.
    cache.record.devices_.emplace_back(ordinal);
    DeviceInfo& device = cache.record.devices_.back();
    CUdevice handle = 0;
    if (!Succeeded(cuda.cuDeviceGet(&handle, ordinal))) {
      continue;
    }
    device.valid_ = true;
    ReadDevice(cuda, handle, device);
    ProbeDecoders(decoderHelper, handle, device);
    ProbeEncoders(encoderHelper, handle, device);
  }
  cache.polled = true;
  cache.record.deviceQueryCounter_ = cache.pollCounter;
  cache.record.deviceQueryCompleted_ = ToTriState(true);
  return STATUS_SUCCESS;
}

}  // namespace

void RegisterFFMPEGConfigSource(FFMPEGConfigSource source) {
  // Takes effect at the next poll. A report already cached keeps the configuration it was built
  // with until a fresh poll is requested.
  ffmpegConfigSource.store(source, std::memory_order_release);
}

Status GetNVInfoActual(NVInfo& info, bool rePoll, const DriverLibraryNames& libraries) {
  if (!::zvmaf::StaticConstructorsFinished()) {
    ZVMAF_ASSERT_FAILED("::zvmaf::StaticConstructorsFinished()");
  }
  // Held through the whole poll, so callers arriving together do not poll side by side: the later
  // ones wait and, if the poll succeeded, get its cached result.
  Mutex::LockGuard lock(pollCache.mutex);
  Status status = STATUS_SUCCESS;
  if (!pollCache.polled || rePoll) {
    status = Poll(pollCache, libraries);
  } else {
    // The counter does not move for a cached answer, which lets a caller tell it from a fresh one:
    // two plain calls both show 1, and a following fresh poll shows 2.
    pollCache.record.deviceQueryCounter_ = pollCache.pollCounter;
    pollCache.record.deviceQueryCompleted_ = ToTriState(true);
  }
  // Copied on failure too, so the caller gets a record and a report text along with the error
  // status.
  info = pollCache.record;
  info.report_.clear();
  // The text is written into the same record it describes, so report_ is emptied first and the
  // cache is left untouched.
  NVInfoToReport(info.report_, info);
  return status;
}

Status GetNVInfoActual(NVInfo& info, bool rePoll) { return GetNVInfoActual(info, rePoll, DriverLibraryNames()); }

Status GetNVInfo(NVInfo& info, bool rePoll) {
  // Checked here as well so that an early caller gets an error status; the function called below
  // treats the same condition as a failed assertion.
  if (!::zvmaf::StaticConstructorsFinished()) {
    ZVMAF_ERROR_PRINTF("Global Common Constructors Have not Run.\n");
    return STATUS_INVALID_STATE;
  }
  return GetNVInfoActual(info, rePoll);
}

}  // namespace nvidia
}  // namespace zvmaf
