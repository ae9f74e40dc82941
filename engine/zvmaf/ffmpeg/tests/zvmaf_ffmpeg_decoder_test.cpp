// The decoder layers against ffmpeg's own decoding: pictures byte for byte (framemd5) with
// ffprobe's best-effort time stamps, for H.264, HEVC and MPEG-2 and for every kind of decoder
// name (software, hardware aliases with no device here, unknown names); audio converted to
// interleaved S16 stereo equal to ffmpeg's output through the same chain.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_app.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_avdecoder.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_pictures.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"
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
    // Its 33-bit time stamps wrap 0.8 s in: they come out of the demuxer below zero until then.
    {"h264_wrap.ts",
     "-f lavfi -i testsrc2=s=320x240:r=25:d=1.2 -c:v libx264 -preset veryfast -bf 2 -g 12 -pix_fmt yuv420p "
     "-output_ts_offset 95441.5 -f mpegts"},
};

// Samples whose bytes are their own copies, and samples that hold the demultiplexed packets,
// which the codec shares instead of copying: each set is decoded once per decoder name, so a
// packet whose buffer a decoding gave away or damaged fails the decodings after it.
TEST(DeCoderPictures, EqualFFmpegFrameByFrameWithItsTimeStampsForEveryDecoderName) {
  for (const PictureClip& clip : kPictureClips) {
    const std::string path = zvmaf_test::MakeClip(clip.name, clip.encode);
    const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-map 0:v");
    const std::vector<int64_t> stamps = zvmaf_test::BestEffortStamps(path, "v:0");
    for (const bool asPackets : {false, true}) {
      const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO, 100000, asPackets);
      ASSERT_FALSE(samples.empty()) << clip.name;
      for (const char* name : {"", "software", "nv", "va", "xyz", "hw"}) {
        // The names fall back to the same software decoder: packets go through two of them.
        if (asPackets && name[0] != '\0' && name[0] != 'x') continue;
        SCOPED_TRACE(std::string(clip.name) + (asPackets ? " packets" : " copies") + " decoder '" + name + "'");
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
}

// Shared pictures are the decoder's own buffers, laid out as the codec decodes into them
// (padded rows, planes apart), not packed copies. All of a clip's pictures are held before any
// is looked at: a buffer the decoder took back while a picture still held it would show as a
// wrong checksum.
TEST(DeCoderPictures, SharedPicturesAreTheDecodersOwnBuffersUntouchedWhileHeld) {
  for (const PictureClip& clip : kPictureClips) {
    SCOPED_TRACE(clip.name);
    const std::string path = zvmaf_test::MakeClip(clip.name, clip.encode);
    const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
    ASSERT_FALSE(samples.empty());
    const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-map 0:v");
    DeCoder::InitParams params;
    params.mediaDesc = *samples.front().GetSampleDesc();
    params.sharePictures = true;
    zvmaf::SharedPointer<DeCoder> decoder;
    ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
    const std::vector<MutableSample> pictures = DecodeAll(*decoder, samples);
    decoder.reset();  // the pictures outlive their decoder
    ASSERT_EQ(pictures.size(), sums.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      zvmaf::FFMPEG::Frame::PicturePlanes planes;
      ASSERT_TRUE(zvmaf::FFMPEG::Frame::GetPicturePlanes(Sample(pictures[i]), planes)) << i;
      EXPECT_FALSE(planes.packed) << i;
      // 320 pixels wide, 240 rows: the codec's rows are wider, and it decodes rows below.
      EXPECT_GT(planes.strides[1], 160) << i;
      EXPECT_GT(planes.data[1] - planes.data[0], 320 * 240) << i;
      MutableSample packed;
      ASSERT_EQ(zvmaf::FFMPEG::Frame::CreatePackedPicture(packed, Sample(pictures[i])), zvmaf::STATUS_SUCCESS);
      EXPECT_EQ(zvmaf_test::MD5Of(packed.GetSampleBuffer(), packed.GetSampleBufferSize()), sums[i]) << i;
      EXPECT_EQ(packed.GetPresentationTimeStamp()->GetValue(), pictures[i].GetPresentationTimeStamp()->GetValue());
    }
  }
}

// The blocks a decoder's pictures are decoded into: zero when new, as FFmpeg's own pools give
// theirs (a codec may read what it has not written yet, on a damaged stream), each plane inside
// its block on a cache line, and a block handed back given out again rather than made anew.
TEST(DeCoderPictures, BlocksAreZeroWhenNewAndGoBackToTheirPool) {
  using zvmaf::FFMPEG::ffmpeg;
  zvmaf::FFMPEG::LibraryInitOrDie();
  const struct {
    int width;
    int height;
  } sizes[] = {{320, 240}, {1920, 1080}, {3840, 2160}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    AVCodecContext* context = ffmpeg.avcodec_alloc_context3(ffmpeg.avcodec_find_decoder(AV_CODEC_ID_H264));
    ASSERT_NE(context, nullptr);
    AVFrame* frame = ffmpeg.av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width;
    frame->height = size.height;
    zvmaf::FFMPEG::PictureBlocks blocks;
    ASSERT_EQ(blocks.Get(context, frame, 0), 0);
    ASSERT_NE(frame->buf[0], nullptr);
    const uint8_t* block = frame->buf[0]->data;
    const size_t length = frame->buf[0]->size;
    zvmaf::FFMPEG::PictureBlocks::Layout layout;
    ASSERT_TRUE(zvmaf::FFMPEG::PictureBlocks::LayOut(context, AV_PIX_FMT_YUV420P, size.width, size.height, layout));
    EXPECT_GE(length, layout.size);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->data[i]) % 64, 0u) << i;
      EXPECT_GE(frame->data[i], block) << i;
      const size_t rows = static_cast<size_t>(i == 0 ? size.height : (size.height + 1) / 2);
      EXPECT_LE(frame->data[i] + static_cast<size_t>(frame->linesize[i]) * rows, block + length) << i;
    }
    size_t nonZero = 0;
    for (size_t i = 0; i < length; ++i) nonZero += block[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    std::memset(frame->buf[0]->data, 0x5A, length);
    ffmpeg.av_frame_unref(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width;
    frame->height = size.height;
    ASSERT_EQ(blocks.Get(context, frame, 0), 0);
    EXPECT_EQ(frame->buf[0]->data, block);  // the same block again, as the codec left it
    EXPECT_EQ(frame->buf[0]->data[0], 0x5A);
    ffmpeg.av_frame_free(&frame);
    ffmpeg.avcodec_free_context(&context);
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

// A transport stream's audio packet may hold several frames with one time stamp, for the
// first: the frames after it carry the time that follows the one before, so that a stream
// whose packets come so (sound of a program that appeared after the open) still moves the
// player's clock. Stamps before zero (a stream about to wrap) are kept like any other.
TEST(DeCoderAudio, FramesWithoutAStampOfTheirOwnFollowTheOneBefore) {
  const AudioClip clips[] = {
      {"aac_gaps.ts", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a aac -b:a 128k -f mpegts", 2, ""},
      {"aac_wrap.ts", "-f lavfi -i sine=f=440:r=48000:d=1 -ac 2 -c:a aac -b:a 128k -output_ts_offset 95441.8 -f mpegts",
       2, ""},
  };
  for (const AudioClip& clip : clips) {
    SCOPED_TRACE(clip.name);
    const std::string path = zvmaf_test::MakeClip(clip.name, clip.encode);
    const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_AUDIO);
    ASSERT_GT(samples.size(), 8u);
    // Three of every four packets without a stamp.
    std::vector<Sample> sparse;
    for (size_t i = 0; i < samples.size(); ++i) {
      MutableSample copy;
      ASSERT_TRUE(copy.NewFrom(samples[i]));
      if (i % 4 != 0) copy.GetAudioSampleDesc()->GetPresentationTimeStamp()->InValidate();
      sparse.push_back(Sample(copy));
    }
    auto decodeStamps = [&](const std::vector<Sample>& input) {
      DeCoder::InitParams params;
      params.mediaDesc = *input.front().GetSampleDesc();
      params.convertAudio = true;
      zvmaf::SharedPointer<DeCoder> decoder;
      EXPECT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
      std::vector<int64_t> stamps;
      testing::internal::CaptureStdout();
      for (const MutableSample& block : DecodeAll(*decoder, input)) {
        const zvmaf::TimeStamp* pts = block.GetPresentationTimeStamp();
        stamps.push_back(pts != nullptr && pts->IsValid() ? pts->GetValueIn(zvmaf::TimeBase(1, 90000))
                                                          : zvmaf::TimeStamp::kInValidValue);
      }
      testing::internal::GetCapturedStdout();
      return stamps;
    };
    const std::vector<int64_t> whole = decodeStamps(samples);
    const std::vector<int64_t> filled = decodeStamps(sparse);
    ASSERT_FALSE(whole.empty());
    ASSERT_EQ(filled.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      ASSERT_NE(whole[i], zvmaf::TimeStamp::kInValidValue) << i;
      // A frame's length in the decoder's 180 kHz base, then in 90 kHz: within a tick.
      EXPECT_NEAR(filled[i], whole[i], 1) << i;
    }
    if (std::string(clip.name) == "aac_wrap.ts") {
      EXPECT_LT(whole.front(), 0);
      EXPECT_GT(whole.back(), 0);
    }
  }
}

}  // namespace

namespace {

using zvmaf::FFMPEG::PictureUserData;

TEST(DeCoderUserData, UnregisteredSEIOfTheEncoderReachesTheFirstPicture) {
  // x264 writes its settings as unregistered user data into the first picture.
  const std::string path = zvmaf_test::MakeClip(kPictureClips[0].name, kPictureClips[0].encode);
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO, 20);
  DeCoder::InitParams params;
  params.mediaDesc = *samples.front().GetSampleDesc();
  zvmaf::SharedPointer<DeCoder> decoder;
  ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
  const std::vector<MutableSample> pictures = DecodeAll(*decoder, samples);
  ASSERT_FALSE(pictures.empty());
  const MutableSample& first = pictures.front();
  ASSERT_EQ(first.GetMetaDataCount(), 2);
  EXPECT_EQ(first.GetMetaDataEntry(0)->metadata_subtype(), mp::METADATA_SUBTYPE_H264_UNREG_USER_DATA);
  EXPECT_NE(first.GetMetaDataEntry(0)->metadata().find("x264"), std::string::npos);
  EXPECT_EQ(first.GetMetaDataEntry(1)->metadata_subtype(), mp::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE);
  EXPECT_EQ(first.GetMetaDataEntry(1)->metadata(), "FIELD_TYPE_PROGRESSIVE");
  EXPECT_EQ(pictures.back().GetMetaDataCount(), 0);
}

TEST(DeCoderUserData, RegisteredAndMPEG2UserDataAreReadFromPacketsAndMatchedByTimeStamp) {
  // An H.264 access unit: a T.35 SEI (payload type 4, five bytes) and a slice.
  const std::string h264("\x00\x00\x00\x01\x06\x04\x05\xB5\x00\x31\x47\x41\x80"
                         "\x00\x00\x00\x01\x65\x88\x84",
                         20);
  PictureUserData::Entries entries =
      PictureUserData::Parse(AV_CODEC_ID_H264, reinterpret_cast<const uint8_t*>(h264.data()), h264.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, zvmaf::FFMPEG::AV_FRAME_DATA_H264_T35_USERDATA);
  EXPECT_EQ(entries[0].second, std::string("\xB5\x00\x31\x47\x41", 5));
  entries = PictureUserData::Parse(AV_CODEC_ID_HEVC, reinterpret_cast<const uint8_t*>(h264.data()), h264.size());
  EXPECT_TRUE(entries.empty());

  // MPEG-2: a user-data block between a picture header and a slice.
  const std::string mpeg2("\x00\x00\x01\x00\x01\x02\x00\x00\x01\xB2GA94\x03\x42\x00\x00\x01\x01\x22", 21);
  entries = PictureUserData::Parse(AV_CODEC_ID_MPEG2VIDEO, reinterpret_cast<const uint8_t*>(mpeg2.data()),
                                   mpeg2.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, zvmaf::FFMPEG::AV_FRAME_DATA_MPEG2_USERDATA);
  EXPECT_EQ(entries[0].second, std::string("GA94\x03\x42", 6));

  // Kept under the packet's stamp until the frame of that stamp comes out.
  PictureUserData pending;
  pending.Collect(AV_CODEC_ID_MPEG2VIDEO, reinterpret_cast<const uint8_t*>(mpeg2.data()), mpeg2.size(), 3600);
  pending.Collect(AV_CODEC_ID_MPEG2VIDEO, reinterpret_cast<const uint8_t*>(mpeg2.data()), mpeg2.size(), 7200);
  AVFrame* frame = zvmaf::FFMPEG::ffmpeg.av_frame_alloc();
  frame->pts = 7200;
  pending.Attach(AV_CODEC_ID_MPEG2VIDEO, frame);
  const AVFrameSideData* side =
      zvmaf::FFMPEG::ffmpeg.av_frame_get_side_data(frame, static_cast<AVFrameSideDataType>(261));
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(side->data), side->size), std::string("GA94\x03\x42", 6));
  // The earlier stamp's picture will not come any more.
  EXPECT_EQ(pending.PendingCount(), 0u);
  zvmaf::FFMPEG::ffmpeg.av_frame_free(&frame);
}

}  // namespace

namespace {

TEST(DeCoderPictures, ThroughTheParserTheSamePicturesEachInputConsumedWhole) {
  const std::string path = zvmaf_test::MakeClip(kPictureClips[0].name, kPictureClips[0].encode);
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  const std::vector<std::string> sums = zvmaf_test::FrameMD5s(path, "-map 0:v");
  DeCoder::InitParams params;
  params.mediaDesc = *samples.front().GetSampleDesc();
  params.withoutParser = 0;
  zvmaf::SharedPointer<DeCoder> decoder;
  ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
  std::vector<MutableSample> pictures;
  for (const Sample& sample : samples) {
    DeCoder::Response response;
    EXPECT_EQ(decoder->DeCode(sample, &response), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(response.inputBytesConsumed, sample.GetSampleBufferSize());
    MutableSample output;
    while (decoder->GetOutput(output) == zvmaf::STATUS_SUCCESS) pictures.push_back(output);
  }
  decoder->Finalize();
  MutableSample output;
  while (decoder->GetOutput(output) == zvmaf::STATUS_SUCCESS) pictures.push_back(output);
  ASSERT_EQ(pictures.size(), sums.size());
  for (size_t i = 0; i < sums.size(); ++i) {
    EXPECT_EQ(zvmaf_test::MD5Of(pictures[i].GetSampleBuffer(), pictures[i].GetSampleBufferSize()), sums[i]) << i;
  }
}

}  // namespace

namespace {

TEST(DeCoderConversion, InterleavingAloneGivesPackedAudioOfTheDecodedFormat) {
  const std::string path = zvmaf_test::MakeClip(kAudioClips[0].name, kAudioClips[0].encode);
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_AUDIO, 20);
  DeCoder::InitParams params;
  params.mediaDesc = *samples.front().GetSampleDesc();
  params.convertAudio = false;
  params.interleaveAudio = true;
  zvmaf::SharedPointer<DeCoder> decoder;
  ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  const std::vector<MutableSample> blocks = DecodeAll(*decoder, samples);
  const std::string setUp = testing::internal::GetCapturedStdout();
  EXPECT_NE(setUp.find("Using Filter 'aformat=sample_fmts=flt'"), std::string::npos) << setUp;
  ASSERT_FALSE(blocks.empty());
  for (const MutableSample& block : blocks) {
    const zvmaf::media::AudioSampleDesc* audio = block.GetAudioSampleDesc();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetBufferLayout(), mp::BUFFER_LAYOUT_INTERLEAVED);
    EXPECT_EQ(audio->GetSampleFormat(), zvmaf::proto::BYTE_ORDER_F32LE);
    EXPECT_EQ(audio->GetSampleRate(), 48000);
    EXPECT_EQ(audio->GetChannels(), 2);
  }
}

TEST(DeCoderConversion, PicturesNotInPlanar420AreConvertedOnRequest) {
  const std::string path = zvmaf_test::MakeClip(
      "h264_422.ts", "-f lavfi -i testsrc2=s=320x240:r=25:d=0.4 -c:v libx264 -preset veryfast -pix_fmt yuv422p -f mpegts");
  const std::vector<Sample> samples = zvmaf_test::ReadStreamSamples(path, AVMEDIA_TYPE_VIDEO);
  DeCoder::InitParams params;
  params.mediaDesc = *samples.front().GetSampleDesc();
  params.convertVideo = true;
  zvmaf::SharedPointer<DeCoder> decoder;
  ASSERT_EQ(DeCoder::Create(decoder, params), zvmaf::STATUS_SUCCESS);
  testing::internal::CaptureStdout();
  const std::vector<MutableSample> pictures = DecodeAll(*decoder, samples);
  const std::string setUp = testing::internal::GetCapturedStdout();
  EXPECT_NE(setUp.find("Pixel Format: yuv422p -> yuv420p"), std::string::npos) << setUp;
  const std::vector<std::string> sums = zvmaf_test::FrameMD5s(
      path, "-vf 'scale=width=-1:height=-1:force_original_aspect_ratio=disable:interl=-1,format=pix_fmts=yuv420p' "
            "-sws_flags bicubic");
  const std::vector<int64_t> stamps = zvmaf_test::BestEffortStamps(path, "v:0");
  ASSERT_EQ(pictures.size(), sums.size());
  for (size_t i = 0; i < sums.size(); ++i) {
    EXPECT_EQ(pictures[i].GetPictureSampleDesc()->GetPixelFormat(), mp::PIXEL_FORMAT_YUV420P);
    EXPECT_EQ(zvmaf_test::MD5Of(pictures[i].GetSampleBuffer(), pictures[i].GetSampleBufferSize()), sums[i]) << i;
    EXPECT_EQ(pictures[i].GetPresentationTimeStamp()->GetValueIn(zvmaf::TimeBase(1, 90000)), stamps[i]) << i;
  }
}

}  // namespace
