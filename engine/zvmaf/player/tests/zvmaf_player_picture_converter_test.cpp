// The decoder service's picture converter: its deinterlacer looks one picture ahead, so the
// last picture of an input that falls silent comes out only when the converter is drained.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../ffmpeg/tests/zvmaf_ffmpeg_clip_fixture.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/player/zvmaf_player_media_io.h"

namespace {

using zvmaf::media::MutableSample;
using zvmaf::media::Sample;
namespace mp = zvmaf::media::proto;

// The converter is emptied after each picture and once more after the drain, and the stamps that
// went in are compared with those that came out.
TEST(PictureConverter, ADrainGivesOutEveryPictureTheDeinterlacerHeldInOrder) {
  // The clip has 10 pictures (0.4 s at 25 a second). With -bf 0 there are no B-frames, so decoding
  // order is also display order.
  const std::string path = zvmaf_test::MakeClip(
      "converter_h264.ts",
      "-f lavfi -i testsrc2=s=160x120:r=25:d=0.4 -c:v libx264 -preset veryfast -bf 0 -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_FALSE(samples.empty());
  zvmaf::FFMPEG::DeCoder::InitParams decoderParams;
  decoderParams.mediaDesc = *samples.front().GetSampleDesc();
  zvmaf::SharedPointer<zvmaf::FFMPEG::DeCoder> decoder;
  ASSERT_EQ(zvmaf::FFMPEG::DeCoder::Create(decoder, decoderParams), zvmaf::STATUS_SUCCESS);
  std::vector<Sample> pictures;
  for (const Sample& sample : samples) {
    ASSERT_EQ(decoder->DeCode(sample, nullptr), zvmaf::STATUS_SUCCESS);
    MutableSample picture;
    while (decoder->GetOutput(picture) == zvmaf::STATUS_SUCCESS) pictures.emplace_back(picture);
  }
  // The decoder itself is not drained, so pictures it still holds are not counted; hence a lower
  // bound of 5 out of 10. Stopping here also keeps front() below off an empty vector.
  ASSERT_GE(pictures.size(), 5u);

  const zvmaf::media::PictureSampleDesc* first = pictures.front().GetPictureSampleDesc();
  zvmaf::player::PictureConverter::Params params;
  params.inputPixelFormat = first->GetPixelFormat();
  params.width = first->GetResolution().GetWidth();
  params.height = first->GetResolution().GetHeight();
  params.outputPixelFormat = mp::PIXEL_FORMAT_RGBA;
  params.deinterlace = true;
  zvmaf::SharedPointer<zvmaf::player::PictureConverter> converter;
  testing::internal::CaptureStdout();
  ASSERT_EQ(zvmaf::player::CreatePictureConverter(params, converter), zvmaf::STATUS_SUCCESS);
  testing::internal::GetCapturedStdout();

  std::vector<int64_t> in, out;
  // Takes whatever is ready now, which may be nothing while the deinterlacer waits for its next
  // picture. It must run after each Process and again after Drain, or the last pictures would be
  // missing from `out`.
  const auto take = [&] {
    Sample converted;
    while (converter->GetOutput(converted) == zvmaf::STATUS_SUCCESS) {
      EXPECT_EQ(converted.GetPictureSampleDesc()->GetPixelFormat(), mp::PIXEL_FORMAT_RGBA);
      out.push_back(converted.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
      // Lets go of the picture just read before the next one is asked for.
      converted = Sample();
    }
  };
  for (const Sample& picture : pictures) {
    in.push_back(picture.GetSampleDesc()->GetPTSorDTSorOther()->Get90KHz());
    ASSERT_EQ(converter->Process(picture), zvmaf::STATUS_SUCCESS);
    take();
  }
  // Only printed: how many pictures wait for the drain is not a condition of the test.
  const size_t beforeDrain = out.size();
  ASSERT_EQ(converter->Drain(), zvmaf::STATUS_SUCCESS);
  take();
  std::printf("%zu of %zu pictures out before the drain\n", beforeDrain, in.size());
  // Comparing whole vectors catches a lost, doubled, swapped or restamped picture alike; at 25 a
  // second neighbouring stamps lie 3600 apart (90000 / 25).
  EXPECT_EQ(out, in) << "every picture comes out once, in order, the last one with the drain";
}

}  // namespace
