// Hardware decoding: the decoder-name aliases, the device set-up and the pixel-format answer.
// Whenever no device can be used the decoder runs in software; only a failed allocation of
// the context's device reference fails the set-up.
#include <cstdio>
#include <string>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

struct Alias {
  const char* prefix;
  // An empty string selects software decoding, because SetUpHardware returns early on it.
  const char* device;
};

// Tried in order; the first prefix that matches replaces the whole name.
constexpr Alias kAliases[] = {
    {"s", ""},          {"nv", "cuda"},     {"cu", "cuda"},      {"dr", "drm"},       {"dx", "dxva2"},
    {"d3d9", "dxva2"},  {"d9", "dxva2"},    {"d3d12", "d3d12va"}, {"d12", "d3d12va"}, {"d3d11", "d3d11va"},
    {"d3", "d3d11va"},  {"d11", "d3d11va"}, {"op", "opencl"},    {"qs", "qsv"},       {"va", "vaapi"},
    {"vd", "vdpau"},    {"vi", "videotoolbox"}, {"me", "mediacodec"}, {"vu", "vulkan"}, {"h", "d3d11va"},
};

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    // The length test comes first, so a name shorter than the prefix fails before text is indexed
    // past its end: "d" does not match "dr".
    if (i >= text.size() || Ascii::ToLower(static_cast<unsigned char>(text[i])) != Ascii::ToLower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

}  // namespace

// Matching is by prefix, so full device names pass through the table too: "vaapi" matches "va" and
// comes back as "vaapi". A name that matches nothing, including an empty one, is returned
// unchanged.
std::string ResolveDeCoderAlias(const std::string& name) {
  for (const Alias& alias : kAliases) {
    // Longer prefixes must stay ahead of shorter ones they begin with. "D3D12" matches "d3d12" and
    // gives "d3d12va"; if "d3" came earlier it would give "d3d11va".
    if (StartsWithNoCase(name, alias.prefix)) return alias.device;
  }
  return name;
}

Status AVDeCoder::SetUpHardware() {
  const std::string device = ResolveDeCoderAlias(params_.deCoderName);
  if (device.empty()) return STATUS_SUCCESS;
  const enum AVHWDeviceType type = ffmpeg.av_hwdevice_find_type_by_name(device.c_str());
  if (type == AV_HWDEVICE_TYPE_NONE) {
    ZVMAF_WARN_PRINTF("Hardware Decoder '%s' not Available.\n", device.c_str());
    return STATUS_SUCCESS;
  }
  std::string deviceString;
  // A negative ID leaves deviceString empty, which is passed on as null so that FFmpeg picks its
  // default device.
  if (params_.deviceID >= 0) {
    if (type == AV_HWDEVICE_TYPE_VAAPI) {
      ZVMAF_WARN_PRINTF("%s FIXME: Setting deviceID for VAAPI causes a crash.\n", kTag);
    } else {
      deviceString = std::to_string(params_.deviceID);
    }
  }
  for (int index = 0;; ++index) {
    const AVCodecHWConfig* config = ffmpeg.avcodec_get_hw_config(codec_, index);
    if (config == nullptr) break;
    // Only a config that works through hw_device_ctx, for the requested device type and with a
    // definite surface format, is usable here.
    if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) == 0 || config->device_type != type ||
        config->pix_fmt == AV_PIX_FMT_NONE) {
      continue;
    }
    hwConfig_ = config;
    // Saved so that a failed attempt can put it back. The restore below must happen before the
    // next pass, or this line would save our own callback as the default.
    defaultGetFormat_ = codecCtx_->get_format;
    codecCtx_->get_format = &AVDeCoder::AVDeCoderGetHWPixelFormat;
    const int result = ffmpeg.av_hwdevice_ctx_create(&hwDeviceCtx_, type,
                                                     deviceString.empty() ? nullptr : deviceString.c_str(), nullptr, 0);
    if (result < 0 || hwDeviceCtx_ == nullptr) {
      hwConfig_ = nullptr;
      codecCtx_->get_format = defaultGetFormat_;
      hwDeviceCtx_ = nullptr;
      continue;
    }
    // The codec context gets its own reference, separate from the one held in hwDeviceCtx_, so
    // each must be released on its own.
    codecCtx_->hw_device_ctx = ffmpeg.av_buffer_ref(hwDeviceCtx_);
    if (codecCtx_->hw_device_ctx == nullptr) {
      ZVMAF_ERROR_PRINTF("%s Error Allocating HWDevice Context.\n", kTag);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    return STATUS_SUCCESS;
  }
  ZVMAF_WARN_PRINTF("Hardware Decoder '%s' not Available.\n", device.c_str());
  return STATUS_SUCCESS;
}

enum AVPixelFormat AVDeCoder::AVDeCoderGetHWPixelFormat(AVCodecContext* context, const enum AVPixelFormat* formats) {
  // FFmpeg calls this as a plain function, so the decoder object is recovered from opaque, which
  // must point to it before decoding starts.
  ZVMAF_ASSERT(context != nullptr && context->opaque != nullptr);
  AVDeCoder* self = static_cast<AVDeCoder*>(context->opaque);
  ZVMAF_INTEGRITY_CHECK(self->magic_ == MAGIC);
  return self->ChooseHWPixelFormat(formats);
}

enum AVPixelFormat AVDeCoder::ChooseHWPixelFormat(const enum AVPixelFormat* formats) {
  enum AVPixelFormat wanted = AV_PIX_FMT_NONE;
  if (hwConfig_ != nullptr) {
    wanted = hwConfig_->pix_fmt;
  } else {
    ZVMAF_ERROR_PRINTF("FIXME: Invalid State.\n");
  }
  if (formats == nullptr || formats[0] == AV_PIX_FMT_NONE) {
    ZVMAF_ERROR_PRINTF("FIXME: HW Surface Format Failure.\n");
    const char* wantedName = ffmpeg.av_get_pix_fmt_name(wanted);
    std::printf("HHHH:\n    dfmt=%s\n    resultPixFmt=%s\n    firstPixFmt=%s\n    pix_fmts:\n",
                wantedName != nullptr ? wantedName : "NULL", "NULL", "NULL");
    std::fflush(stdout);
    return AV_PIX_FMT_NONE;
  }
  // The list ends with AV_PIX_FMT_NONE, so a wanted value of NONE can never match and the first
  // offered format is returned.
  for (const enum AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == wanted) return wanted;
  }
  return formats[0];
}

}  // namespace FFMPEG
}  // namespace zvmaf
