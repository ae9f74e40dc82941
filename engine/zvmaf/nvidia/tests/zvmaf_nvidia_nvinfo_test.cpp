// The NVIDIA capability report: the poll on this machine (no driver), the poll over stand-in
// driver libraries (devices, decoder and encoder probes, caching), the report text of
// fabricated records, and the FFmpeg build's NVIDIA configuration taken from its registered source.
#include "zvmaf/nvidia/zvmaf_nvidia_nvinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "zvmaf_text.h"

namespace {

using namespace zvmaf::nvidia;  // NOLINT: the report is the subject here.

using zvmaf_test::Lines;

// The comparison takes in the whole line, leading spaces included, so an expected text must carry
// the report's exact indentation: "CapLossless: No" without its eight spaces does not match.
bool HasLine(const std::string& text, const std::string& line) {
  for (const std::string& candidate : Lines(text)) {
    if (candidate == line) return true;
  }
  return false;
}

DriverLibraryNames FakeDriver() {
  DriverLibraryNames names;
  names.cuda = ZVMAF_FAKE_NVDRIVER;
  names.cuvid = ZVMAF_FAKE_NVDRIVER;
  names.nvenc = ZVMAF_FAKE_NVDRIVER;
  return names;
}

TEST(NVInfoPoll, WithoutTheDriverEveryCallFailsAndCounts) {
  NVInfo first;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetNVInfo(first, false), zvmaf::STATUS_LIBRARY_ERROR);
  const std::string err = testing::internal::GetCapturedStderr();
  // The message names the library file, so this also pins down the default CUDA name that
  // GetNVInfo tries.
  EXPECT_NE(err.find("Cannot load libcuda.so.1\n"), std::string::npos) << err;
  EXPECT_EQ(first.report_, "NVidia Device Poll Failed.\n");
  EXPECT_EQ(first.deviceQueryCompleted_, zvmaf::proto::TRISTATE_FALSE);
  EXPECT_FALSE(first.apiInfo_.cuda_);
  EXPECT_TRUE(first.devices_.empty());

  NVInfo second;
  testing::internal::CaptureStderr();
  EXPECT_EQ(GetNVInfo(second, false), zvmaf::STATUS_LIBRARY_ERROR);
  // The captured text is dropped, but the call is still needed: it ends the capture, and
  // googletest allows one stderr capture at a time.
  testing::internal::GetCapturedStderr();
  // Neither call forces a poll, yet the counter moves by one. A failed poll is therefore counted
  // but not kept as an answer, and the next unforced call tries the driver again.
  EXPECT_EQ(second.deviceQueryCounter_, first.deviceQueryCounter_ + 1);
}

TEST(NVInfoPoll, StandInDriverDevicesProbesAndCache) {
  setenv("ZVMAF_FAKE_NV_CTX_FAIL", "1", 1);
  NVInfo info;
  ASSERT_EQ(GetNVInfoActual(info, true, FakeDriver()), zvmaf::STATUS_SUCCESS) << info.report_;
  unsetenv("ZVMAF_FAKE_NV_CTX_FAIL");
  EXPECT_TRUE(info.apiInfo_.cuda_);
  EXPECT_EQ(info.apiInfo_.nvDec_, 1);
  EXPECT_TRUE(info.apiInfo_.nvEnc_);
  EXPECT_EQ(info.deviceQueryCompleted_, zvmaf::proto::TRISTATE_TRUE);
  // The device whose context fails is still listed and does not turn the poll into a failure. This
  // is an ASSERT because the lines below index both entries.
  ASSERT_EQ(info.devices_.size(), 2u);

  const DeviceInfo& gpu = info.devices_[0];
  EXPECT_TRUE(gpu.valid_);
  EXPECT_EQ(gpu.name_, "Fake GPU 0");
  // The 16 raw bytes a0 to af come out as hex in groups of 4, 2, 2, 2 and 6 bytes.
  EXPECT_EQ(gpu.uuid_, "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
  // 12 GiB is 12884901888 bytes, more than 32 bits hold, so the shift is done in uint64_t.
  EXPECT_EQ(gpu.memory_, uint64_t{12} << 30);
  EXPECT_TRUE(gpu.nvDecCanOpen_);
  // The index into decoders_ is the row in kDecoderCodecs: 0 is H.264/AVC, 3 is H.265/HEVC and 10
  // is VP9.
  const DeviceNVDecInfo& h264 = gpu.decoders_[0];
  EXPECT_TRUE(h264.supported_ && h264.capYUV420_ && h264.capYUV444_ && h264.cap10Bit_);
  EXPECT_FALSE(h264.capYUV422_);
  // The amount added to 4096 equals the chroma format's number, 1 for 4:2:0 and 2 for 4:2:2, so
  // the width shows which format's answer filled in the limits.
  EXPECT_EQ(h264.maxWidth_, 4096 + 1);  // the limits of the first format supported: 4:2:0
  // HEVC: limits from 4:2:2, its first supported format; 10-bit on top of it.
  EXPECT_EQ(gpu.decoders_[3].maxWidth_, 4096 + 2);
  EXPECT_TRUE(gpu.decoders_[3].cap10Bit_);
  // VP9 answers 10-bit 4:2:0 only: not supported.
  EXPECT_FALSE(gpu.decoders_[10].supported_);
  // The 10-bit answer leaves no trace either: without a supported format beneath it, the flag
  // stays off.
  EXPECT_FALSE(gpu.decoders_[10].cap10Bit_);

  EXPECT_TRUE(gpu.nvEncCanOpen_);
  const DeviceNVEncInfo& avc = gpu.encoders_[0];
  EXPECT_TRUE(avc.supported_);
  EXPECT_FALSE(gpu.encoders_[1].supported_);
  EXPECT_EQ(avc.maxWidth_, 4096);
  EXPECT_EQ(avc.maxNumBFrames_, 4);
  EXPECT_EQ(avc.maxNumMacroBlocks_, 65536);
  EXPECT_EQ(avc.maxNumMacroBlocksPerSecond_, 0);
  EXPECT_TRUE(avc.capCABAC_ && avc.capRefBFrames_);
  EXPECT_FALSE(avc.capMonoChrome_ || avc.capLossless_);
  // A codec that is not supported keeps -1 in its limits, which sets "not known" apart from a real
  // 0 such as the macroblock rate above.
  EXPECT_EQ(gpu.encoders_[1].maxWidth_, -1);

  // No context on the second device: neither side can open it; its compute capability fails.
  const DeviceInfo& other = info.devices_[1];
  EXPECT_FALSE(other.nvDecCanOpen_);
  EXPECT_FALSE(other.nvEncCanOpen_);
  EXPECT_EQ(other.computeCapMajor_, -1);

  const std::string& report = info.report_;
  // With a start position of 0, rfind can match at the very beginning only, so this is a prefix
  // test.
  EXPECT_EQ(report.rfind("NVIDIA Device Poll Report:\nFFMPEG NVIDIA Configuration:\n", 0), 0u);
  EXPECT_TRUE(HasLine(report, "    NVEnc=Yes NVEncMaxAPIVersion=12.2 NVEncOurAPIVersion=12.1")) << report;
  EXPECT_TRUE(HasLine(report, "DeviceQueryCounter=" + std::to_string(info.deviceQueryCounter_) +
                                  " DeviceQueryCompleted=Yes"));
  // This line belongs to the second device: major and minor are both -1, joined by the dot.
  EXPECT_TRUE(HasLine(report, "    ComputeCap: -1.-1"));
  EXPECT_TRUE(HasLine(report, "    DECODER: WMV3 Codec Supported: Yes"));
  EXPECT_TRUE(HasLine(report, "    ENCODER: H.265/HEVC Codec Supported: No"));
  EXPECT_TRUE(HasLine(report, "        CapLossless: No"));
  EXPECT_EQ(report.back(), '\n');

  // Cached: no new poll, same devices, same counter; a forced poll counts.
  NVInfo cached;
  // The default names point at the real driver, which the first test expects to be absent. Success
  // here therefore shows that the answer came from the earlier poll and no library was needed.
  ASSERT_EQ(GetNVInfoActual(cached, false, DriverLibraryNames()), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(cached.deviceQueryCounter_, info.deviceQueryCounter_);
  EXPECT_EQ(cached.devices_.size(), 2u);
  EXPECT_EQ(cached.report_, report);
  NVInfo again;
  ASSERT_EQ(GetNVInfoActual(again, true, FakeDriver()), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(again.deviceQueryCounter_, info.deviceQueryCounter_ + 1);
}

TEST(NVInfoPoll, WithoutTheCapabilityQueryDecodersAreCreated) {
  DriverLibraryNames names = FakeDriver();
  names.cuvid = ZVMAF_FAKE_NVDRIVER_NOCAPS;
  // NVENC is the one library that cannot be opened here. The poll reports it on stderr and still
  // succeeds, with the encoder side marked unusable.
  names.nvenc = "/nonexistent/libnvidia-encode.so.1";
  setenv("ZVMAF_FAKE_NV_DEVICES", "1", 1);
  NVInfo info;
  testing::internal::CaptureStderr();
  const zvmaf::Status status = GetNVInfoActual(info, true, names);
  const std::string err = testing::internal::GetCapturedStderr();
  // The status is held in a variable so that the environment is restored before the first ASSERT,
  // which would leave the test body on failure and let the setting reach later tests.
  unsetenv("ZVMAF_FAKE_NV_DEVICES");
  ASSERT_EQ(status, zvmaf::STATUS_SUCCESS);
  EXPECT_NE(err.find("Cannot load /nonexistent/libnvidia-encode.so.1\n"), std::string::npos);
  ASSERT_EQ(info.devices_.size(), 1u);
  const DeviceNVDecInfo& h264 = info.devices_[0].decoders_[0];
  EXPECT_TRUE(h264.supported_ && h264.capYUV420_);
  EXPECT_EQ(h264.maxWidth_, 4096);
  EXPECT_EQ(h264.maxHeight_, 2160);
  // A decoder that could be created proves the size it was created with, 4096x2160, but tells
  // nothing about macroblock or minimum limits, so those stay at -1.
  EXPECT_EQ(h264.maxMBCount_, -1);
  EXPECT_EQ(h264.minWidth_, -1);
  EXPECT_FALSE(info.devices_[0].decoders_[3].supported_);
  EXPECT_FALSE(info.apiInfo_.nvEnc_);
  EXPECT_FALSE(info.devices_[0].nvEncCanOpen_);
  // Without a usable encoder the NVEncMaxAPIVersion part is left out of the line, while our own
  // version is still printed.
  EXPECT_TRUE(HasLine(info.report_, "    NVEnc=No NVEncOurAPIVersion=12.1")) << info.report_;
  EXPECT_TRUE(HasLine(info.report_, "        MaxMBCount: -1"));
}

TEST(NVInfoReport, FabricatedRecords) {
  NVInfo info;
  info.deviceQueryCounter_ = 3;
  info.deviceQueryCompleted_ = zvmaf::proto::TRISTATE_TRUE;
  std::string text;
  // No poll runs in this test. The version -1.-1 expected below is what a fresh record holds
  // before a poll fills it in.
  NVInfoToReport(text, info);
  EXPECT_EQ(text,
            "NVIDIA Device Poll Report:\n"
            "FFMPEG NVIDIA Configuration:\n"
            "    FFMPEG NVDeCoder Enabled: No\n"
            "    FFMPEG NVEnCoder Enabled: No\n"
            "NVIDIA API Usability:\n"
            "    CUDA=No\n"
            "    NVDec=No\n"
            "    NVEnc=No NVEncOurAPIVersion=-1.-1\n"
            "DeviceQueryCounter=3 DeviceQueryCompleted=Yes\n"
            "No Devices Found.\n");

  info.ffmpegConfig_.nvDecEnabled_ = true;
  info.ffmpegConfig_.decWMV3_ = true;
  info.ffmpegConfig_.nvEncEnabled_ = true;
  info.ffmpegConfig_.encHEVC_ = true;
  DeviceInfo device(0);
  // Only the encoder side is opened, so the report must hold no DECODER line for the device, not
  // even one that says No.
  device.nvEncCanOpen_ = true;
  device.encoders_[1].supported_ = true;
  info.devices_.push_back(device);
  NVInfoToReport(text, info);
  const std::vector<std::string> lines = Lines(text);
  EXPECT_TRUE(HasLine(text, "        DECODER WMV3: Yes"));
  EXPECT_TRUE(HasLine(text, "        ENCODER H.265/HEVC: Yes"));
  EXPECT_TRUE(HasLine(text, "    NVDecCoder CanOpen Device: No"));
  EXPECT_FALSE(HasLine(text, "    DECODER: H.264/AVC Codec Supported: No"));
  EXPECT_TRUE(HasLine(text, "    ENCODER: H.265/HEVC Codec Supported: Yes"));
  EXPECT_TRUE(HasLine(text, "        MaxResolution: -1x-1"));
  // The report ends with the last row of the encoder flag table, so a flag appended there changes
  // this expectation.
  EXPECT_EQ(lines.back(), "        CapDynamicResolutionChange: No");

  // A copy stands alone.
  NVInfo copy = info;
  copy.devices_[0].name_ = "changed";
  EXPECT_EQ(info.devices_[0].name_, "");
  EXPECT_EQ(copy.devices_.size(), 1u);

  // The record still holds its device and configuration, yet the failure text replaces everything,
  // including what the string held before.
  info.deviceQueryCompleted_ = zvmaf::proto::TRISTATE_FALSE;
  NVInfoToReport(text, info);
  EXPECT_EQ(text, "NVidia Device Poll Failed.\n");
}

// A stand-in for the FFmpeg layer's answer.
void FabricatedFFMPEGConfig(FFMPEGConfig& config) {
  // The HEVC flag is set while nvDecEnabled_ is left alone, so the test reads the record for it,
  // not the report, which lists decoders only when that side is enabled.
  config.decHEVC_ = true;
  config.nvEncEnabled_ = true;
  config.pixelFormats_ = {23};
}

TEST(NVInfoPoll, TheFFmpegConfigurationComesFromTheRegisteredSource) {
  // The registration outlasts this poll, so it is undone with nullptr further down. The polls are
  // forced because a cached answer would not ask the source.
  RegisterFFMPEGConfigSource(FabricatedFFMPEGConfig);
  NVInfo info;
  ASSERT_EQ(GetNVInfoActual(info, true, FakeDriver()), zvmaf::STATUS_SUCCESS) << info.report_;
  EXPECT_TRUE(info.ffmpegConfig_.decHEVC_);
  EXPECT_EQ(info.ffmpegConfig_.pixelFormats_, std::vector<int32_t>{23});
  EXPECT_TRUE(HasLine(info.report_, "    FFMPEG NVEnCoder Enabled: Yes")) << info.report_;

  // Without a source every poll starts from a reset record: nothing of the last one stays.
  RegisterFFMPEGConfigSource(nullptr);
  // The same record is passed again while it still holds the first poll's values; that is what
  // lets the checks below notice a leftover.
  ASSERT_EQ(GetNVInfoActual(info, true, FakeDriver()), zvmaf::STATUS_SUCCESS);
  EXPECT_FALSE(info.ffmpegConfig_.decHEVC_);
  EXPECT_TRUE(info.ffmpegConfig_.pixelFormats_.empty());
  EXPECT_TRUE(HasLine(info.report_, "    FFMPEG NVEnCoder Enabled: No")) << info.report_;
}

}  // namespace
