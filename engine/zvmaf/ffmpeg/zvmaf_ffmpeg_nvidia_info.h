// Which NVIDIA video features the linked FFmpeg build carries (NVDEC decoding of ten codecs,
// NVENC encoding of H.264 and HEVC, the pixel formats of its NVIDIA frames), asked through
// the build's extension and filled into the capability report's record. The library's
// start-up registers GetNVidiaConfigInfo as that record's source.
#pragma once

#include "zvmaf/nvidia/zvmaf_nvidia_nvinfo.h"

namespace zvmaf {
namespace FFMPEG {

// Resets `config` and fills it; a record of another layout stops the process.
void GetNVidiaConfigInfo(nvidia::FFMPEGConfig& config);

}  // namespace FFMPEG
}  // namespace zvmaf
