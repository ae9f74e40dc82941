/*
 * Turns a finished capability record into the report text and holds the decoder codec table that
 * fixes the order of the per-device results. NVInfoToReport first settles the failed case, then
 * writes the FFmpeg configuration, the API usability lines, the counter line and one section per
 * device into a single stream. Details appear only below a heading that says Yes: codecs when the
 * device could be opened, limits and flags when the codec is supported. Nothing here calls the
 * driver. The records' integrity checks are defined here too.
 */
#include "zvmaf/nvidia/zvmaf_nvidia_nvinfo.h"

#include <sstream>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace nvidia {

// The position in this table is also the index into a device's decoders_, so inserting or moving a
// row changes what each index means. WMV3 has no driver codec of its own and shares VC1, so both
// rows ask the driver the same question.
const DecoderCodec kDecoderCodecs[kNumDecoderCodecs] = {
    {"H.264/AVC", api::cudaVideoCodec_H264},  {"H.264/MVC", api::cudaVideoCodec_H264_MVC},
    {"H.264/SVC", api::cudaVideoCodec_H264_SVC}, {"H.265/HEVC", api::cudaVideoCodec_HEVC},
    {"MJPEG", api::cudaVideoCodec_JPEG},      {"MPEG1", api::cudaVideoCodec_MPEG1},
    {"MPEG2", api::cudaVideoCodec_MPEG2},     {"MPEG4", api::cudaVideoCodec_MPEG4},
    {"VC1", api::cudaVideoCodec_VC1},         {"VP8", api::cudaVideoCodec_VP8},
    {"VP9", api::cudaVideoCodec_VP9},         {"WMV3", api::cudaVideoCodec_VC1},
};

// Defines the marker check and destructor for one record type. The destructor must check magic_
// before it clears it; in the other order the check would compare the cleared value.
#define ZVMAF_NVINFO_RECORD_(Record)                                      \
  void Record::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == NVINFO_MAGIC); } \
  Record::~Record() {                                                     \
    ZVMAF_INTEGRITY_CHECK(magic_ == NVINFO_MAGIC);                        \
    magic_ = 0;                                                           \
  }
// Each record type needs its own line here, or its ConstructorInit and destructor stay undefined
// at link time.
ZVMAF_NVINFO_RECORD_(FFMPEGConfig)
ZVMAF_NVINFO_RECORD_(APIInfo)
ZVMAF_NVINFO_RECORD_(DeviceNVDecInfo)
ZVMAF_NVINFO_RECORD_(DeviceNVEncInfo)
ZVMAF_NVINFO_RECORD_(DeviceInfo)
ZVMAF_NVINFO_RECORD_(NVInfo)
#undef ZVMAF_NVINFO_RECORD_

namespace {

const char* YesNo(bool value) { return String::BoolToYesNo(value); }

// Limits that were never learned print as they are stored, for instance "MaxMBCount: -1" when the
// driver has no capability query.
void DecoderDetail(std::ostream& out, const DeviceNVDecInfo& d) {
  out << "        MaxResolution: " << d.maxWidth_ << "x" << d.maxHeight_ << "\n"
      << "        MaxMBCount: " << d.maxMBCount_ << "\n"
      << "        MinResolution: " << d.minWidth_ << "x" << d.minHeight_ << "\n"
      << "        CapYUV420: " << YesNo(d.capYUV420_) << "\n"
      << "        CapYUV422: " << YesNo(d.capYUV422_) << "\n"
      << "        CapYUV444: " << YesNo(d.capYUV444_) << "\n"
      << "        CapMonoChrome: " << YesNo(d.capMonoChrome_) << "\n"
      << "        Cap10Bit: " << YesNo(d.cap10Bit_) << "\n";
}

void EncoderDetail(std::ostream& out, const DeviceNVEncInfo& e) {
  out << "        MaxResolution: " << e.maxWidth_ << "x" << e.maxHeight_ << "\n"
      << "        MaxNumBFrames: " << e.maxNumBFrames_ << "\n"
      << "        MaxNumMacroBlocks: " << e.maxNumMacroBlocks_ << "\n"
      << "        MaxNumMacroBlocksPerSecond: " << e.maxNumMacroBlocksPerSecond_ << "\n";
  // The rows print in this order, so the table fixes the report's layout. Labels and fields are
  // paired by hand; a new flag needs a row here to show up.
  const std::pair<const char*, bool> flags[] = {
      {"CapPreProc", e.capPreProc_},
      {"CapAsynEncode", e.capAsynEncode_},
      {"CapRefBFrames", e.capRefBFrames_},
      {"CapIntraRefresh", e.capIntraRefresh_},
      {"CapHierPFrames", e.capHierPFrames_},
      {"CapHierBFrames", e.capHierBFrames_},
      {"CapMonoChrome", e.capMonoChrome_},
      {"CapYUV444", e.capYUV444_},
      {"CapLossless", e.capLossless_},
      {"CapFieldEncoding", e.capFieldEncoding_},
      {"Cap10Bit", e.cap10Bit_},
      {"CapLookAhead", e.capLookAhead_},
      {"CapTemporalAQ", e.capTemporalAQ_},
      {"CapSAO", e.capSAO_},
      {"CapWeightedPrediction", e.capWeightedPrediction_},
      {"CapCABAC", e.capCABAC_},
      {"CapDynamicBitrateChange", e.capDynamicBitrateChange_},
      {"CapDynamicResolutionChange", e.capDynamicResolutionChange_},
  };
  for (const auto& [label, value] : flags) {
    out << "        " << label << ": " << YesNo(value) << "\n";
  }
}

// This describes what the FFmpeg build can do, apart from any device. A side that is not enabled
// prints only its No line, and its codec flags are skipped even if they are set.
void ConfigurationSection(std::ostream& out, const FFMPEGConfig& c) {
  out << "FFMPEG NVIDIA Configuration:\n";
  out << "    FFMPEG NVDeCoder Enabled: " << YesNo(c.nvDecEnabled_) << "\n";
  if (c.nvDecEnabled_) {
    // Ten codecs, against twelve in kDecoderCodecs: H.264/MVC and H.264/SVC have no flag in the
    // FFmpeg configuration.
    const std::pair<const char*, bool> decoders[] = {
        {"H.264/AVC", c.decH264_}, {"H.265/HEVC", c.decHEVC_}, {"MJPEG", c.decMJPEG_}, {"MPEG1", c.decMPEG1_},
        {"MPEG2", c.decMPEG2_},    {"MPEG4", c.decMPEG4_},     {"VC1", c.decVC1_},     {"VP8", c.decVP8_},
        {"VP9", c.decVP9_},        {"WMV3", c.decWMV3_},
    };
    for (const auto& [label, value] : decoders) {
      out << "        DECODER " << label << ": " << YesNo(value) << "\n";
    }
  }
  out << "    FFMPEG NVEnCoder Enabled: " << YesNo(c.nvEncEnabled_) << "\n";
  if (c.nvEncEnabled_) {
    out << "        ENCODER H.264/AVC: " << YesNo(c.encH264_) << "\n";
    out << "        ENCODER H.265/HEVC: " << YesNo(c.encHEVC_) << "\n";
  }
}

void DeviceSection(std::ostream& out, const DeviceInfo& device) {
  out << "Device[" << device.index_ << "]:\n";
  out << "    Name: " << device.name_ << "\n";
  out << "    UUID: " << device.uuid_ << "\n";
  out << "    Memory: " << device.memory_ << "\n";
  out << "    ComputeCap: " << device.computeCapMajor_ << "." << device.computeCapMinor_ << "\n";
  out << "    NVDecCoder CanOpen Device: " << YesNo(device.nvDecCanOpen_) << "\n";
  if (device.nvDecCanOpen_) {
    // Label and result share the index i, which holds only while decoders_ is filled in the order
    // of kDecoderCodecs.
    for (int i = 0; i < kNumDecoderCodecs; ++i) {
      out << "    DECODER: " << kDecoderCodecs[i].label
          << " Codec Supported: " << YesNo(device.decoders_[i].supported_) << "\n";
      if (device.decoders_[i].supported_) {
        DecoderDetail(out, device.decoders_[i]);
      }
    }
  }
  out << "    NVEnCoder CanOpen Device: " << YesNo(device.nvEncCanOpen_) << "\n";
  if (device.nvEncCanOpen_) {
    // Same order as encoders_: 0 is H.264/AVC, 1 is H.265/HEVC.
    const char* const labels[] = {"H.264/AVC", "H.265/HEVC"};
    for (int i = 0; i < 2; ++i) {
      out << "    ENCODER: " << labels[i] << " Codec Supported: " << YesNo(device.encoders_[i].supported_) << "\n";
      if (device.encoders_[i].supported_) {
        EncoderDetail(out, device.encoders_[i]);
      }
    }
  }
}

}  // namespace

void NVInfoToReport(std::string& text, const NVInfo& info) {
  // Only an explicit FALSE counts as failure. A record that was never polled is UNSET and still
  // gets the full report.
  if (info.deviceQueryCompleted_ == ::zvmaf::proto::TRISTATE_FALSE) {
    text = "NVidia Device Poll Failed.\n";
    return;
  }
  std::ostringstream out;
  // The classic locale keeps digit grouping out of the numbers: 12 GiB prints as 12884901888 even
  // if the program's global locale would add separators.
  out.imbue(std::locale::classic());
  out << "NVIDIA Device Poll Report:\n";
  ConfigurationSection(out, info.ffmpegConfig_);
  const APIInfo& api = info.apiInfo_;
  out << "NVIDIA API Usability:\n";
  out << "    CUDA=" << YesNo(api.cuda_) << "\n";
  out << "    NVDec=" << YesNo(api.nvDec_ != 0) << "\n";
  out << "    NVEnc=" << YesNo(api.nvEnc_);
  // The driver's maximum version is printed only when the encoder API is usable, giving "NVEnc=Yes
  // NVEncMaxAPIVersion=12.2 NVEncOurAPIVersion=12.1" or just "NVEnc=No NVEncOurAPIVersion=12.1".
  if (api.nvEnc_) {
    out << " NVEncMaxAPIVersion=" << api.nvEncMaxAPIVersionMajor_ << "." << api.nvEncMaxAPIVersionMinor_;
  }
  out << " NVEncOurAPIVersion=" << api.nvEncOurAPIVersionMajor_ << "." << api.nvEncOurAPIVersionMinor_ << "\n";
  // FALSE has already returned above, so this prints Yes for TRUE and No for UNSET.
  out << "DeviceQueryCounter=" << info.deviceQueryCounter_
      << " DeviceQueryCompleted=" << YesNo(info.deviceQueryCompleted_ != ::zvmaf::proto::TRISTATE_UNSET) << "\n";
  if (info.devices_.empty()) {
    out << "No Devices Found.\n";
  }
  for (const DeviceInfo& device : info.devices_) {
    DeviceSection(out, device);
  }
  // The caller's string is replaced, not appended to, so one string can serve for several reports.
  text = out.str();
}

}  // namespace nvidia
}  // namespace zvmaf
