/*
 * Asks the FFmpeg library which NVIDIA decoders, encoders and pixel formats it has, and turns the
 * answer into the engine's own record: the integer flags become bools, and the pixel formats go
 * through the shared converter.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_nvidia_info.h"

#include <vector>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"

namespace zvmaf {
namespace FFMPEG {

void GetNVidiaConfigInfo(nvidia::FFMPEGConfig& config) {
  // Starting from defaults leaves nothing of an earlier fill in the caller's record.
  config = nvidia::FFMPEGConfig();
  AVNVConfigInfo avNVConfigInfo;
  (void)ffmpeg.QVAVCodec_GetNVidiaConfigInfo(&avNVConfigInfo);
  // Both marks are compared before any flag is read, since a library built with another record
  // layout would have its flags at other places.
  if (avNVConfigInfo.magic1 != QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC) {
    ZVMAF_ASSERT_FAILED("avNVConfigInfo.magic1 == QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC");
  }
  if (avNVConfigInfo.magic2 != QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC) {
    ZVMAF_ASSERT_FAILED("avNVConfigInfo.magic2 == QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC");
  }
  config.nvDecEnabled_ = avNVConfigInfo.nvdec_enabled != 0;
  config.decH264_ = avNVConfigInfo.dec_h264 != 0;
  config.decHEVC_ = avNVConfigInfo.dec_hevc != 0;
  config.decMJPEG_ = avNVConfigInfo.dec_mjpeg != 0;
  config.decMPEG1_ = avNVConfigInfo.dec_mpeg1 != 0;
  config.decMPEG2_ = avNVConfigInfo.dec_mpeg2 != 0;
  config.decMPEG4_ = avNVConfigInfo.dec_mpeg4 != 0;
  config.decVC1_ = avNVConfigInfo.dec_vc1 != 0;
  config.decVP8_ = avNVConfigInfo.dec_vp8 != 0;
  config.decVP9_ = avNVConfigInfo.dec_vp9 != 0;
  config.decWMV3_ = avNVConfigInfo.dec_wmv3 != 0;
  config.nvEncEnabled_ = avNVConfigInfo.nvenc_enabled != 0;
  config.encH264_ = avNVConfigInfo.enc_h264 != 0;
  config.encHEVC_ = avNVConfigInfo.enc_hevc != 0;
  std::vector<int32_t> unknown;
  Private::ConvertFFMPEGPixelFormatList(config.pixelFormats_, unknown, avNVConfigInfo.pix_fmts);
  // A format the converter does not know costs only a log line; the flags and the formats already
  // filled in stay.
  if (!unknown.empty()) {
    ZVMAF_ERROR_PRINTF("FIXME: UnKnown Pixel Formats in use.\n");
  }
}

}  // namespace FFMPEG
}  // namespace zvmaf
