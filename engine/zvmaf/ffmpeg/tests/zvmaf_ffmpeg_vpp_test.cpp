// The video processor: the description it writes for each combination of mode, type and
// size, the player's RGBA pictures against ffmpeg running that description, and a V210
// picture unpacked to YUV 4:4:4 planar against ffmpeg's own conversion.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_vpp.h"
#include "zvmaf_ffmpeg_clip_fixture.h"

namespace {

using zvmaf::FFMPEG::VPP;
using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

// Only the format and the size are filled in; a caller that needs more, such as a pixel aspect
// ratio, sets it on the returned value. Sizes are not checked here, which lets the refusal case
// below pass a width of 0.
VPP::InputParams Input(int width, int height, int format = mp::PIXEL_FORMAT_YUV420P) {
  VPP::InputParams input;
  input.pixelFormat = format;
  input.resolution = zvmaf::media::Dimensions(width, height);
  return input;
}

TEST(VideoFilterDescription, ByModeTypeAndSize) {
  // One row of the table: the parameters given to Describe and the three results expected back. An
  // empty field means that no separate field description is written. The name only labels a
  // failure.
  struct Case {
    const char* name;
    VPP::InputParams input;
    VPP::OutputParams output;
    std::string description;
    std::string field;
    bool firstOnly;
  };
  // No output size is set, so the scale step is expected with -1 for both sides, which keeps the
  // input's size, and only the pixel format adds a step of its own.
  VPP::OutputParams player;
  player.pixelFormats = {mp::PIXEL_FORMAT_RGBA};
  VPP::OutputParams playerDeinterlace = player;
  playerDeinterlace.deInterlaceMode = 2;
  // Input and output are both 1920x1080. letterBox without keepAspectRatio is expected to add no
  // pad step, and mode 3 no deinterlacer.
  VPP::OutputParams sameSize;
  sameSize.resolution = zvmaf::media::Dimensions(1920, 1080);
  sameSize.letterBox = true;
  sameSize.deInterlaceMode = 3;
  // The same output serves two inputs. 1920x1080 has the shape of 1280x720 and needs no bars.
  // 720x576 is 5:4 and shrinks to 900x720, so the pad step centres it at x = (1280-900)/2 = 190, y
  // = 0. The mode stays at its default, and both rows expect the deinterlacer because the height
  // changes.
  VPP::OutputParams letterBox;
  letterBox.resolution = zvmaf::media::Dimensions(1280, 720);
  letterBox.letterBox = true;
  letterBox.keepAspectRatio = true;
  // The counterpart of the rows above: with the mode again at its default, a change of width alone
  // (1920 to 1280, height still 1080) must not bring in the deinterlacer.
  VPP::OutputParams widthOnly;
  widthOnly.resolution = zvmaf::media::Dimensions(1280, 1080);
  VPP::OutputParams topField;
  // Type 2 moves the work into the field description, which takes the top field and scales it back
  // to the input's 1920x1080. The main description then has no w3fdif although mode 2 is set, and
  // the flips come after its scale step.
  topField.deInterlaceType = 2;
  topField.deInterlaceMode = 2;
  topField.hFlip = true;
  topField.vFlip = true;
  // Type 7 is a value that Describe has no step for, and it must not make the call fail. The two
  // showinfo flags mark the ends of the chain, so the expected text also fixes that the
  // square-pixel steps lie between them.
  VPP::OutputParams unknownType;
  unknownType.deInterlaceType = 7;
  unknownType.showInfoFirst = true;
  unknownType.showInfoLast = true;
  unknownType.squarePixels = true;
  // With 16:15 pixels, 720x576 has a display ratio of 720*16 / (576*15) = 4:3, so the square-pixel
  // step widens the picture to 576*4/3 = 768 and keeps 576 lines.
  VPP::InputParams anamorphic = Input(720, 576);
  anamorphic.pixelAspectRatio = zvmaf::media::Dimensions(16, 15);
  const std::vector<Case> cases = {
      {"player", Input(1920, 1080), player,
       "scale=width=-1:height=-1:force_original_aspect_ratio=disable:interl=-1,format=pix_fmts=rgba", "", true},
      {"player deinterlacing", Input(1920, 1080), playerDeinterlace,
       "w3fdif=deint=interlaced,scale=width=-1:height=-1:force_original_aspect_ratio=disable:interl=-1,"
       "format=pix_fmts=rgba",
       "", true},
      {"same size", Input(1920, 1080), sameSize,
       "scale=width=1920:height=1080:force_original_aspect_ratio=disable:interl=-1", "", true},
      {"16:9 in 16:9", Input(1920, 1080), letterBox,
       "w3fdif=deint=interlaced,scale=width=1280:height=720:force_original_aspect_ratio=decrease:interl=-1", "",
       true},
      {"5:4 in 16:9", Input(720, 576), letterBox,
       "w3fdif=deint=interlaced,scale=width=1280:height=720:force_original_aspect_ratio=decrease:interl=-1,"
       "pad=width=1280:height=720:x=(ow-iw)/2:y=(oh-ih)/2:color=#00000000",
       "", true},
      {"width only", Input(1920, 1080), widthOnly,
       "scale=width=1280:height=1080:force_original_aspect_ratio=disable:interl=-1", "", true},
      {"top field", Input(1920, 1080), topField,
       "scale=width=-1:height=-1:force_original_aspect_ratio=disable:interl=-1,hflip,vflip",
       "field=type=top,scale=width=1920:height=1080:interl=0:force_original_aspect_ratio=disable", false},
      {"unknown type", anamorphic, unknownType,
       "showinfo,scale='trunc(ih*dar):ih',setsar=1/1,scale=width=-1:height=-1:force_original_aspect_ratio=disable:"
       "interl=-1,showinfo",
       "", false},
  };
  zvmaf::FFMPEG::LibraryInitOrDie();
  for (const Case& c : cases) {
    std::string description;
    std::string field;
    bool firstOnly = false;
    // Describe needs somewhere to put this result, but the table does not compare it.
    bool resizing = false;
    ASSERT_EQ(VPP::AVFRAME::Describe(c.input, c.output, description, firstOnly, field, resizing), zvmaf::STATUS_SUCCESS)
        << c.name;
    EXPECT_EQ(description, c.description) << c.name;
    EXPECT_EQ(field, c.field) << c.name;
    EXPECT_EQ(firstOnly, c.firstOnly) << c.name;
  }
  std::string description, field;
  bool firstOnly, resizing;
  // A width of 0 has to be refused with a status; what the outputs hold afterwards is not looked
  // at.
  EXPECT_EQ(VPP::AVFRAME::Describe(Input(0, 1080), player, description, firstOnly, field, resizing),
            zvmaf::STATUS_INVALID_PARAMETERS);
  // An unknown type still builds a working graph.
  zvmaf::SharedPointer<VPP::AVFRAME> stage;
  // Keeps whatever the creation prints out of the test's output; the text is not checked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(VPP::AVFRAME::Create(stage, Input(320, 240), unknownType), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
}

// The description kept from the first picture is the one handed to ffmpeg at the end, so both
// sides run the same chain and the pictures must match byte for byte. The clip is short: 0.6 s at
// 25 pictures a second makes 15.
TEST(VideoProcessor, PlayerPicturesEqualFFmpegRunningTheDescription) {
  const std::string path = zvmaf_test::MakeClip(
      "vpp_h264.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=0.6 -c:v libx264 -preset veryfast -bf 0 -f mpegts");
  // The clip is coded without B pictures (-bf 0), so its decoding order is also its display order.
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(samples.empty());
  zvmaf::FFMPEG::DeCoder::InitParams params;
  params.mediaDesc = *samples.front().GetSampleDesc();
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeCoder> decoder;
  ASSERT_EQ(zvmaf::FFMPEG::DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);

  VPP::OutputParams output;
  output.pixelFormats = {mp::PIXEL_FORMAT_RGBA};
  std::vector<std::string> ours;
  zvmaf::SharedPointer<VPP> processor;
  std::string description;
  // The processor is made at the first picture, because size and pixel format are known only from
  // decoded output. A failing ASSERT leaves this lambda alone, not the test, so the loops that
  // call it go on.
  auto run = [&](const MutableSample& picture) {
    if (!processor.HasObject()) {
      const zvmaf::media::PictureSampleDesc* desc = picture.GetPictureSampleDesc();
      VPP::InputParams input = Input(desc->GetResolution().GetWidth(), desc->GetResolution().GetHeight(),
                                     desc->GetPixelFormat());
      std::string field;
      bool firstOnly, resizing;
      VPP::AVFRAME::Describe(input, output, description, firstOnly, field, resizing);
      testing::internal::CaptureStdout();
      ASSERT_EQ(VPP::Create(processor, input, output, zvmaf::media::VideoProcessor::InitParams()),
                zvmaf::STATUS_SUCCESS);
      testing::internal::GetCapturedStdout();
    }
    ASSERT_EQ(processor->Process(Sample(picture)), zvmaf::STATUS_SUCCESS);
    MutableSample rgba;
    // A picture put in may give no output yet or several, so the queue is emptied after every
    // Process call. Each output must keep the PID of the picture just put in.
    while (processor->GetOutput(rgba) == zvmaf::STATUS_SUCCESS) {
      ASSERT_EQ(rgba.GetPictureSampleDesc()->GetPixelFormat(), mp::PIXEL_FORMAT_RGBA);
      EXPECT_EQ(rgba.GetPID(), picture.GetPID());
      // The sum covers the whole buffer, so padding between rows would change it as surely as a
      // wrong pixel.
      ours.push_back(zvmaf_test::MD5Of(rgba.GetSampleBuffer(), rgba.GetSampleBufferSize()));
    }
  };
  for (const Sample& sample : samples) {
    ASSERT_EQ(decoder->DeCode(sample, nullptr), zvmaf::STATUS_SUCCESS);
    MutableSample picture;
    while (decoder->GetOutput(picture) == zvmaf::STATUS_SUCCESS) run(picture);
  }
  // Pictures the decoder still holds come out only after this call, hence the second drain;
  // without it the count below could fall short.
  decoder->Finalize();
  MutableSample picture;
  while (decoder->GetOutput(picture) == zvmaf::STATUS_SUCCESS) run(picture);
  // The scaler flags are spelled out because the conversion to RGBA depends on them, and a sum
  // allows no rounding difference.
  const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-vf '" + description + "' -sws_flags bicubic");
  // Checked before the loop, which indexes both lists by the same number.
  ASSERT_EQ(ours.size(), sums.size());
  for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(ours[i], sums[i]) << i;
}

TEST(VideoProcessor, V210PictureConvertsToPlanar444EqualToFFmpeg) {
  // V210 packs 6 pixels into 16 bytes, so a row takes 1920/6*16 = 5120 bytes and the picture
  // 5120*1080 = 5529600.
  const std::string path = zvmaf_test::MakeClip(
      "picture.v210", "-f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 1 -c:v v210 -f rawvideo");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  // The raw file has no header, so everything known about the picture is stated here by hand.
  zvmaf::media::PictureSampleDesc desc;
  desc.SetPixelFormat(mp::PIXEL_FORMAT_V210);
  desc.SetResolution(1920, 1080);
  desc.SetFrameRate(25, 1);
  // 3600 ticks of 1/90000 s are 40 ms, one picture at 25 a second. A value other than 0 shows
  // below that the time was carried over.
  desc.SetPresentationTimeStamp(zvmaf::TimeStamp(3600, zvmaf::TimeBase(1, 90000)));
  MutableSample picture;
  ASSERT_TRUE(picture.NewMediaSample(zvmaf::media::ProgramID(1, 256, 4096), desc));
  ASSERT_EQ(picture.AllocateSampleBuffer(bytes.data(), bytes.size(), 64, 64), zvmaf::STATUS_SUCCESS);
  // One piece of metadata, attached so that the count after the conversion shows whether it came
  // along.
  picture.AppendFromBuffer(std::string("meta"), mp::METADATA_TYPE_MPEG_USER_DATA, mp::METADATA_SUBTYPE_MPEG2_USER_DATA);

  // Only the target format is fixed at creation; the source format comes with the picture.
  zvmaf::SharedPointer<VPP::FMTConv> converter;
  ASSERT_EQ(VPP::FMTConv::Create(converter, mp::PIXEL_FORMAT_YUV444P), zvmaf::STATUS_SUCCESS);
  MutableSample planar;
  testing::internal::CaptureStdout();
  ASSERT_EQ(converter->Convert(planar, Sample(picture)), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();
  const zvmaf::media::PictureSampleDesc* out = planar.GetPictureSampleDesc();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetPixelFormat(), mp::PIXEL_FORMAT_YUV444P);
  EXPECT_EQ(out->GetResolution().GetWidth(), 1920);
  EXPECT_TRUE(out->GetFrameRate().IsValid());
  EXPECT_EQ(out->GetPresentationTimeStamp()->GetValueIn(zvmaf::TimeBase(1, 90000)), 3600);
  EXPECT_EQ(planar.GetMetaDataCount(), 1);
  // The last argument holds input options: without a header, ffmpeg has to be told format and
  // size.
  const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-pix_fmt yuv444p", "-f v210 -video_size 1920x1080");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(zvmaf_test::MD5Of(planar.GetSampleBuffer(), planar.GetSampleBufferSize()), sums[0]);

  // A picture already in the target format comes back as itself.
  MutableSample same;
  ASSERT_EQ(converter->Convert(same, Sample(planar)), zvmaf::STATUS_SUCCESS);
  // Compares pointers, not contents: an equal copy in a new buffer would fail.
  EXPECT_EQ(same.GetSampleBuffer(), planar.GetSampleBuffer());
}

}  // namespace
