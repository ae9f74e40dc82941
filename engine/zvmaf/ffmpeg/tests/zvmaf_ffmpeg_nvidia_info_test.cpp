// The FFmpeg build's NVIDIA configuration: the flags and pixel formats of the build on this
// machine and of fabricated answers, a record of another layout, and the start-up that makes
// it the source of the NVIDIA report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_nvidia_info.h"
#include "zvmaf/nvidia/zvmaf_nvidia_nvinfo.h"
#include "zvmaf_command.h"

namespace {

using zvmaf::nvidia::FFMPEGConfig;

// Stand-ins for the FFmpeg build's answer.
AVNVConfigInfo fabricated;

int FabricatedConfig(AVNVConfigInfo* info) {
  *info = fabricated;
  return 0;
}

TEST(FFmpegNVidiaConfig, FlagsAndPixelFormatsFromTheBuild) {
  auto& table = zvmaf::FFMPEG::ffmpeg;
  const auto real = table.QVAVCodec_GetNVidiaConfigInfo;

  // The build on this machine, against what ffmpeg lists.
  FFMPEGConfig config;
  config.pixelFormats_.push_back(1);
  zvmaf::FFMPEG::GetNVidiaConfigInfo(config);
  const bool nvenc =
      zvmaf_test::RunCommand("ffmpeg -hide_banner -encoders").out.find(" h264_nvenc ") != std::string::npos;
  EXPECT_EQ(config.encH264_, nvenc);
  EXPECT_EQ(config.nvEncEnabled_, config.encH264_ || config.encHEVC_);

  fabricated = AVNVConfigInfo{};
  fabricated.magic1 = fabricated.magic2 = QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC;
  fabricated.dec_hevc = 2;
  const AVPixelFormat formats[] = {AV_PIX_FMT_NV12, AV_PIX_FMT_BGR4_BYTE, AV_PIX_FMT_P010LE, AV_PIX_FMT_NONE};
  fabricated.pix_fmts = formats;
  table.QVAVCodec_GetNVidiaConfigInfo = FabricatedConfig;
  testing::internal::CaptureStderr();
  zvmaf::FFMPEG::GetNVidiaConfigInfo(config);
  const std::string err = testing::internal::GetCapturedStderr();
  table.QVAVCodec_GetNVidiaConfigInfo = real;
  EXPECT_TRUE(config.decHEVC_);
  EXPECT_FALSE(config.decH264_);
  EXPECT_EQ(config.pixelFormats_, (std::vector<int32_t>{zvmaf::media::proto::PIXEL_FORMAT_NV12,
                                                        zvmaf::media::proto::PIXEL_FORMAT_P010LE}));
  EXPECT_NE(err.find("GetNVidiaConfigInfo(): FIXME: UnKnown Pixel Formats in use.\n"), std::string::npos)
      << err;
}

TEST(FFmpegNVidiaConfigDeathTest, ARecordOfAnotherLayoutStops) {
  EXPECT_DEATH(
      {
        fabricated = AVNVConfigInfo{};
        fabricated.magic1 = QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC;
        zvmaf::FFMPEG::ffmpeg.QVAVCodec_GetNVidiaConfigInfo = FabricatedConfig;
        FFMPEGConfig config;
        zvmaf::FFMPEG::GetNVidiaConfigInfo(config);
      },
      "avNVConfigInfo.magic2 == QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC");
}

TEST(FFmpegNVidiaConfig, TheStartUpMakesItTheNVIDIAReportsSource) {
  FFMPEGConfig expected;
  zvmaf::FFMPEG::GetNVidiaConfigInfo(expected);
  const bool nvenc =
      zvmaf_test::RunCommand("ffmpeg -hide_banner -encoders").out.find(" h264_nvenc ") != std::string::npos;
  ASSERT_EQ(expected.encH264_, nvenc);

  // No driver on this machine: the poll fails, but the configuration is taken before that.
  zvmaf::nvidia::NVInfo info;
  testing::internal::CaptureStderr();
  (void)zvmaf::nvidia::GetNVInfo(info, true);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.ffmpegConfig_.nvDecEnabled_, expected.nvDecEnabled_);
  EXPECT_EQ(info.ffmpegConfig_.decH264_, expected.decH264_);
  EXPECT_EQ(info.ffmpegConfig_.encH264_, expected.encH264_);
  EXPECT_EQ(info.ffmpegConfig_.pixelFormats_, expected.pixelFormats_);
}

}  // namespace
