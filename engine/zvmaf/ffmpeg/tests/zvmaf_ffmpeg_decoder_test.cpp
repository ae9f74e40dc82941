// The decoder layers against ffmpeg's own decoding: pictures byte for byte (framemd5) with
// ffprobe's best-effort time stamps, for H.264, HEVC and MPEG-2 and for every kind of decoder
// name (software, hardware aliases with no device here, unknown names); audio converted to
// interleaved S16 stereo equal to ffmpeg's output through the same chain.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf_ffmpeg_clip_fixture.h"

namespace {

using zvmaf::FFMPEG::DeCoder;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

// Every output of a decoder fed `samples` and finally drained.
std::vector<MutableSample> DecodeAll(DeCoder& decoder, const std::vector<Sample>& samples) {
  std::vector<MutableSample> outputs;
  auto collect = [&] {
    MutableSample output;
    while (decoder.GetOutput(output) == zvmaf::STATUS_SUCCESS) outputs.push_back(output);
  };
  for (const Sample& sample : samples) {
    EXPECT_EQ(decoder.DeCode(sample, nullptr), zvmaf::STATUS_SUCCESS);
    collect();
  }
  decoder.Finalize();
  collect();
  return outputs;
}

struct PictureClip {
  const char* name;
  const char* encode;
};

const PictureClip kPictureClips[] = {
    {"h264.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=1.2 -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p -f mpegts"},
    {"hevc.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=1.2 -c:v libx265 -preset veryfast -x265-params log-level=none:bframes=2:keyint=12 -f mpegts"},
    {"mpeg2.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=1.2 -c:v mpeg2video -bf 2 -g 12 -f mpegts"},
};

TEST(DeCoderPictures, EqualFFmpegFrameByFrameWithItsTimeStampsForEveryDecoderName) {
  for (const PictureClip& clip : kPictureClips) {
    const std::string path = zvmaf_test::MakeClip(clip.name, clip.encode);
    const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_FALSE(samples.empty()) << clip.name;
    const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-map 0:v");
    const std::vector<int64_t> stamps = zvmaf_test::BestEffortStamps(path, "v:0");
    for (const char* name : {"", "software", "nv", "va", "xyz", "hw"}) {
      SCOPED_TRACE(std::string(clip.name) + " decoder '" + name + "'");
      DeCoder::InitParams params;
      params.mediaDesc = *samples.front().GetSampleDesc();
      params.deCoderName = name;
      params.convertAudio = true;
      zvmaf::SharedPointer<DeCoder> decoder;
      testing::internal::CaptureStdout();
      ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
      const std::string setUp = testing::internal::GetCapturedStdout();
      const bool software = std::string(name).empty() || name[0] == 's';
      EXPECT_EQ(setUp.find("not Available"), software ? std::string::npos : setUp.find("not Available")) << setUp;
      if (!software) {
        EXPECT_NE(setUp.find("WARN:"), std::string::npos) << setUp;
      }
      const std::vector<MutableSample> pictures = DecodeAll(*decoder, samples);
      ASSERT_EQ(pictures.size(), sums.size());
      ASSERT_EQ(pictures.size(), stamps.size());
      for (size_t i = 0; i < pictures.size(); ++i) {
        const MutableSample& picture = pictures[i];
        ASSERT_TRUE(picture.IsPicture());
        EXPECT_EQ(zvmaf_test::MD5Of(picture.GetSampleBuffer(), picture.GetSampleBufferSize()), sums[i]) << i;
        const zvmaf::TimeStamp* pts = picture.GetPresentationTimeStamp();
        ASSERT_NE(pts, nullptr);
        EXPECT_EQ(pts->GetValueIn(zvmaf::TimeBase(1, 90000)), stamps[i]) << i;
        EXPECT_EQ(picture.GetPID(), samples.front().GetPID());
      }
    }
  }
}

TEST(DeCoderAliases, NamesResolveByPrefixWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {{"S", ""},           {"software", ""},      {"sw", ""},         {"hw", "d3d11va"},
                        {"hardware", "d3d11va"}, {"d3d9", "dxva2"}, {"d3d12", "d3d12va"}, {"d3d12va", "d3d12va"},
                        {"d3", "d3d11va"},   {"nvdec", "cuda"},     {"VAAPI", "vaapi"}, {"vulkan", "vulkan"},
                        {"xyz", "xyz"},      {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(zvmaf::FFMPEG::ResolveDeCoderAlias(c.name), c.device) << c.name;
}

struct AudioClip {
  const char* name;
  const char* encode;
  int channels;
  // The decoder ffmpeg is to use for the reference: the one the engine opens.
  const char* referenceDecoder;
};

const AudioClip kAudioClips[] = {
    {"aac.ts", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a aac -b:a 128k -f mpegts", 2, ""},
    {"mp2.ts", "-f lavfi -i sine=f=440:r=44100:d=1 -ac 2 -c:a mp2 -f mpegts", 2, "-c:a mp3float"},
    {"ac3.ts",
     "-f lavfi -i sine=f=440:r=48000:d=1 -filter_complex "
     "\"[0]asplit=6[a][b][c][d][e][f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1\" -c:a ac3 -f mpegts",
     6, ""},
};

TEST(DeCoderAudio, ConvertsToInterleavedStereoEqualToFFmpegThroughTheSameChain) {
  for (const AudioClip& clip : kAudioClips) {
    SCOPED_TRACE(clip.name);
    const std::string path = zvmaf_test::MakeClip(clip.name, clip.encode);
    const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(samples.empty());
    DeCoder::InitParams params;
    params.mediaDesc = *samples.front().GetSampleDesc();
    params.convertAudio = true;
    zvmaf::SharedPointer<DeCoder> decoder;
    ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
    testing::internal::CaptureStdout();
    const std::vector<MutableSample> blocks = DecodeAll(*decoder, samples);
    const std::string setUp = testing::internal::GetCapturedStdout();
    EXPECT_NE(setUp.find("Sample Format: S16LE"), std::string::npos) << setUp;
    const size_t chainAt = setUp.find("Using Filter '");
    ASSERT_NE(chainAt, std::string::npos) << setUp;
    const std::string chain = setUp.substr(chainAt + 14, setUp.find("'", chainAt + 14) - chainAt - 14);
    if (clip.channels > 2) {
      EXPECT_EQ(chain.rfind("pan=stereo|FL<FL+0.5*FC+0.6*BL+0.6*SL|FR<FR+0.5*FC+0.6*BR+0.6*SR,", 0), 0u) << chain;
      EXPECT_NE(chain.find(",volume=9dB:precision=fixed"), std::string::npos) << chain;
    } else {
      EXPECT_EQ(chain.rfind("aformat=sample_fmts=s16:sample_rates=96000|48000|44100", 0), 0u) << chain;
      EXPECT_EQ(chain.find("volume"), std::string::npos) << chain;
    }

    std::string ours;
    for (const MutableSample& block : blocks) {
      ASSERT_TRUE(block.IsAudio());
      const zvmaf::media::AudioSampleDesc* audio = block.GetAudioSampleDesc();
      ASSERT_NE(audio, nullptr);
      EXPECT_EQ(audio->GetChannels(), 2);
      EXPECT_EQ(audio->GetSampleFormat(), zvmaf::proto::BYTE_ORDER_S16LE);
      ours.append(static_cast<const char*>(block.GetSampleBuffer()), block.GetSampleBufferSize());
    }
    const zvmaf_test::CommandResult reference = zvmaf_test::RunCommand(
        "ffmpeg -hide_banner -loglevel error " + std::string(clip.referenceDecoder) + " -i " + path + " -af '" + chain + "' -f s16le - 2>/dev/null");
    ASSERT_EQ(reference.exitCode, 0);
    ASSERT_EQ(ours.size(), reference.out.size());
    EXPECT_TRUE(ours == reference.out);
  }
}

}  // namespace
