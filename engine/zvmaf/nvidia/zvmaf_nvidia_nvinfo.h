// The NVIDIA capability report: whether the CUDA driver, NVDEC and NVENC are usable, every
// CUDA device with its name, UUID, memory and compute capability, which codecs NVDEC decodes
// and NVENC encodes on each device and with which limits, and how the linked FFmpeg build was
// configured for NVIDIA. A diagnostic: nothing on the playback path reads it.
//
// GetNVInfo polls the driver once per process and keeps the result in a process-wide cache;
// later calls copy the cache unless they ask for a fresh poll. The records are plain values
// carrying the integrity magic 'NVIF'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/nvidia/zvmaf_nvidia_loader.h"

namespace zvmaf {
namespace nvidia {

constexpr uint32_t NVINFO_MAGIC = 'NVIF';

// The NVIDIA configuration of the linked FFmpeg build.
class FFMPEGConfig {
 public:
  FFMPEGConfig() { ConstructorInit(); }
  FFMPEGConfig(const FFMPEGConfig&) = default;
  FFMPEGConfig& operator=(const FFMPEGConfig&) = default;
  ~FFMPEGConfig();
  void ConstructorInit() const;

  bool nvDecEnabled_ = false;
  bool decH264_ = false;
  bool decHEVC_ = false;
  bool decMJPEG_ = false;
  bool decMPEG1_ = false;
  bool decMPEG2_ = false;
  bool decMPEG4_ = false;
  bool decVC1_ = false;
  bool decVP8_ = false;
  bool decVP9_ = false;
  bool decWMV3_ = false;
  bool nvEncEnabled_ = false;
  // Engine pixel formats of the build's NVIDIA frames; not printed.
  std::vector<int32_t> pixelFormats_;
  bool encH264_ = false;
  bool encHEVC_ = false;
  uint32_t magic_ = NVINFO_MAGIC;
};

// Which driver interfaces were usable in the last poll.
class APIInfo {
 public:
  APIInfo() { ConstructorInit(); }
  APIInfo(const APIInfo&) = default;
  APIInfo& operator=(const APIInfo&) = default;
  ~APIInfo();
  void ConstructorInit() const;

  bool cuda_ = false;
  int32_t nvDec_ = 0;
  bool nvEnc_ = false;
  int32_t nvEncMaxAPIVersionMajor_ = -1;
  int32_t nvEncMaxAPIVersionMinor_ = -1;
  int32_t nvEncOurAPIVersionMajor_ = -1;
  int32_t nvEncOurAPIVersionMinor_ = -1;
  uint32_t magic_ = NVINFO_MAGIC;
};

// What NVDEC offers for one codec on one device.
class DeviceNVDecInfo {
 public:
  DeviceNVDecInfo() { ConstructorInit(); }
  DeviceNVDecInfo(const DeviceNVDecInfo&) = default;
  DeviceNVDecInfo& operator=(const DeviceNVDecInfo&) = default;
  ~DeviceNVDecInfo();
  void ConstructorInit() const;

  bool supported_ = false;
  int32_t maxWidth_ = -1;
  int32_t maxHeight_ = -1;
  int32_t maxMBCount_ = -1;
  int32_t minWidth_ = -1;
  int32_t minHeight_ = -1;
  bool capYUV420_ = false;
  bool capYUV422_ = false;
  bool capYUV444_ = false;
  bool capMonoChrome_ = false;
  bool cap10Bit_ = false;
  uint32_t magic_ = NVINFO_MAGIC;
};

// What NVENC offers for one codec on one device.
class DeviceNVEncInfo {
 public:
  DeviceNVEncInfo() { ConstructorInit(); }
  DeviceNVEncInfo(const DeviceNVEncInfo&) = default;
  DeviceNVEncInfo& operator=(const DeviceNVEncInfo&) = default;
  ~DeviceNVEncInfo();
  void ConstructorInit() const;

  bool supported_ = false;
  int32_t maxWidth_ = -1;
  int32_t maxHeight_ = -1;
  int32_t maxNumBFrames_ = -1;
  int32_t maxNumMacroBlocks_ = -1;
  int32_t maxNumMacroBlocksPerSecond_ = -1;
  bool capPreProc_ = false;
  bool capAsynEncode_ = false;
  bool capRefBFrames_ = false;
  bool capIntraRefresh_ = false;
  bool capHierPFrames_ = false;
  bool capHierBFrames_ = false;
  bool capMonoChrome_ = false;
  bool capYUV444_ = false;
  bool capLossless_ = false;
  bool capFieldEncoding_ = false;
  bool cap10Bit_ = false;
  bool capLookAhead_ = false;
  bool capTemporalAQ_ = false;
  bool capSAO_ = false;
  bool capWeightedPrediction_ = false;
  bool capCABAC_ = false;
  bool capDynamicBitrateChange_ = false;
  bool capDynamicResolutionChange_ = false;
  uint32_t magic_ = NVINFO_MAGIC;
};

// The decoder codecs in report order; WMV3 probes the VC-1 codec.
constexpr int kNumDecoderCodecs = 12;
struct DecoderCodec {
  const char* label;
  api::cudaVideoCodec codec;
};
extern const DecoderCodec kDecoderCodecs[kNumDecoderCodecs];

// One CUDA device.
class DeviceInfo {
 public:
  explicit DeviceInfo(int32_t index) : index_(index) { ConstructorInit(); }
  DeviceInfo(const DeviceInfo&) = default;
  DeviceInfo& operator=(const DeviceInfo&) = default;
  ~DeviceInfo();
  void ConstructorInit() const;

  int32_t index_;
  bool valid_ = false;
  std::string uuid_;
  std::string name_;
  uint64_t memory_ = 0;
  int32_t computeCapMajor_ = -1;
  int32_t computeCapMinor_ = -1;
  bool nvDecCanOpen_ = false;
  DeviceNVDecInfo decoders_[kNumDecoderCodecs];
  bool nvEncCanOpen_ = false;
  // [0] H.264/AVC, [1] H.265/HEVC.
  DeviceNVEncInfo encoders_[2];
  uint32_t magic_ = NVINFO_MAGIC;
};

// The whole report.
class NVInfo {
 public:
  NVInfo() { ConstructorInit(); }
  NVInfo(const NVInfo&) = default;
  NVInfo& operator=(const NVInfo&) = default;
  ~NVInfo();
  void ConstructorInit() const;

  FFMPEGConfig ffmpegConfig_;
  APIInfo apiInfo_;
  uint64_t deviceQueryCounter_ = 0;
  // zvmaf::proto::TriState: TRUE after a delivered report, FALSE after a failed poll.
  int32_t deviceQueryCompleted_ = 0;
  std::vector<DeviceInfo> devices_;
  std::string report_;
  uint32_t magic_ = NVINFO_MAGIC;
};

// The report text of a record.
void NVInfoToReport(std::string& text, const NVInfo& info);

// Fills the NVIDIA configuration of the linked FFmpeg build into a reset record.
using FFMPEGConfigSource = void (*)(FFMPEGConfig& config);
// The FFmpeg layer gives its source while its library starts; a poll without one (a program
// without FFmpeg) leaves the record as reset. Null takes the source away.
void RegisterFFMPEGConfigSource(FFMPEGConfigSource source);

// 0 with a report in `info`; -1003 before the library's static construction has finished;
// -3000 when the CUDA driver cannot be loaded (then the report says the poll failed).
Status GetNVInfo(NVInfo& info, bool rePoll);
// The same, stopping the process instead of answering -1003.
Status GetNVInfoActual(NVInfo& info, bool rePoll);
// The same over driver libraries of the given names.
Status GetNVInfoActual(NVInfo& info, bool rePoll, const DriverLibraryNames& libraries);

}  // namespace nvidia
}  // namespace zvmaf
