// The translation between engine stream descriptions and FFmpeg's codec ids: every codec id
// FFmpeg knows that GetTypeInfo recognises must convert back to itself (a table typo shows
// here), the deliberate folds and asymmetries stay as they are, and codec tags win where the
// tables say so.
#include <gtest/gtest.h>

#include <string>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_media_desc.h"

namespace {

using namespace zvmaf::FFMPEG::Private;  // NOLINT: the conversions are the subject here.
namespace mp = zvmaf::media::proto;
namespace cp = zvmaf::proto;

constexpr uint32_t Tag(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

#if LIBAVCODEC_VERSION_MAJOR >= 61
constexpr AVCodecID kEVC = AV_CODEC_ID_EVC;
#else
constexpr AVCodecID kEVC = AV_CODEC_ID_NONE;
#endif

// The codec id that the engine description of `info` converts to.
AVCodecID BackToFFmpeg(const MediaTypeInfo& info) {
  switch (info.sampleType_) {
    case mp::SAMPLE_TYPE_VIDEO_CES:
      return ConvertMediaDesc(static_cast<mp::VideoType>(info.videoType_),
                              static_cast<mp::VideoSubType>(info.videoSubType_));
    case mp::SAMPLE_TYPE_AUDIO_CES:
      return ConvertMediaDesc(static_cast<mp::AudioType>(info.audioType_),
                              static_cast<mp::AudioSubType>(info.audioSubType_),
                              static_cast<cp::ByteOrder>(info.audioSampleFormat_));
    case mp::SAMPLE_TYPE_SUBTITLE_CES:
      return ConvertMediaDesc(static_cast<mp::SubtitleType>(info.subtitleType_), mp::SUBTITLE_SUBTYPE_UNSET);
    default:
      return AV_CODEC_ID_NONE;
  }
}

TEST(FFmpegMediaDesc, EveryRecognisedCodecConvertsBackToItself) {
  int recognised = 0;
  testing::internal::CaptureStderr();
  for (const AVCodecDescriptor* codec = avcodec_descriptor_next(nullptr); codec != nullptr;
       codec = avcodec_descriptor_next(codec)) {
    MediaTypeInfo info;
    if (codec->type != AVMEDIA_TYPE_VIDEO && codec->type != AVMEDIA_TYPE_AUDIO &&
        codec->type != AVMEDIA_TYPE_SUBTITLE) {
      continue;
    }
    if (!GetTypeInfo(info, codec->type, codec->id, 0)) continue;
    ++recognised;
    // The three AVS generations share FFmpeg's first AVS codec on the way out.
    const AVCodecID expected =
        codec->id == AV_CODEC_ID_AVS2 || codec->id == AV_CODEC_ID_AVS3 ? AV_CODEC_ID_AVS : codec->id;
    EXPECT_EQ(BackToFFmpeg(info), expected) << codec->name;
  }
  testing::internal::GetCapturedStderr();
  // 44 video, 74 audio and 20 subtitle codec ids (less EVC, which FFmpeg 5.1 lacks).
  EXPECT_EQ(recognised, (LIBAVCODEC_VERSION_MAJOR >= 61 ? 44 : 43) + 74 + 20);
}

TEST(FFmpegMediaDesc, FoldsAndOneWayConversions) {
  MediaTypeInfo info;
  // There and back lands on the representative type.
  EXPECT_EQ(ConvertMediaDesc(mp::AUDIO_TYPE_MPEG2_AAC_ADTS, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET), AV_CODEC_ID_AAC);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 0));
  EXPECT_EQ(info.audioType_, mp::AUDIO_TYPE_MPEG4_AAC_ADTS);
  EXPECT_EQ(ConvertMediaDesc(mp::VIDEO_TYPE_H262, mp::VIDEO_SUBTYPE_UNSET), AV_CODEC_ID_MPEG2VIDEO);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG2VIDEO, 0));
  EXPECT_EQ(info.videoType_, mp::VIDEO_TYPE_MPEG2);
  EXPECT_EQ(ConvertMediaDesc(mp::AUDIO_TYPE_G711, mp::AUDIO_SUBTYPE_G711_ULAW, cp::BYTE_ORDER_UNSET), AV_CODEC_ID_PCM_MULAW);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_MULAW, 0));
  EXPECT_EQ(info.audioType_, mp::AUDIO_TYPE_PPCM);
  EXPECT_EQ(info.audioSubType_, mp::AUDIO_SUBTYPE_PPCM_MULAW);

  // Out but not back in.
  testing::internal::CaptureStderr();
  for (const AVCodecID id : {AV_CODEC_ID_INDEO3, AV_CODEC_ID_MXPEG, AV_CODEC_ID_PRORES, AV_CODEC_ID_VP7}) {
    EXPECT_FALSE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, id, 0)) << avcodec_get_name(id);
    EXPECT_EQ(info.sampleType_, mp::SAMPLE_TYPE_VIDEO_CES);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GetVideoTypeInfo(): FIX ME!"), std::string::npos);
  EXPECT_EQ(ConvertMediaDesc(mp::VIDEO_TYPE_PRORES, mp::VIDEO_SUBTYPE_UNSET), AV_CODEC_ID_PRORES);

  // LPCM of a format FFmpeg has no PCM codec for falls back with a line.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConvertMediaDesc(mp::AUDIO_TYPE_LPCM, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_S64LE), AV_CODEC_ID_PCM_S16LE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ConvertMediaDesc(): FIXME"), std::string::npos);
}

TEST(FFmpegMediaDesc, WhichConversionsReportAMissingCounterpart) {
  struct Case {
    AVCodecID (*convert)();
    AVCodecID expected;
    bool reported;
  };
  const Case cases[] = {
      {[] { return ConvertMediaDesc(mp::VIDEO_TYPE_VP6, mp::VIDEO_SUBTYPE_VP61); }, AV_CODEC_ID_VP6, true},
      {[] { return ConvertMediaDesc(mp::VIDEO_TYPE_VP6, mp::VIDEO_SUBTYPE_VP6F); }, AV_CODEC_ID_VP6F, false},
      {[] { return ConvertMediaDesc(mp::VIDEO_TYPE_MSMPEG4, mp::VIDEO_SUBTYPE_UNSET); }, AV_CODEC_ID_MSMPEG4V1, false},
      {[] { return ConvertMediaDesc(mp::VIDEO_TYPE_VC2, mp::VIDEO_SUBTYPE_UNSET); }, AV_CODEC_ID_NONE, true},
      {[] { return ConvertMediaDesc(mp::VIDEO_TYPE_EVC, mp::VIDEO_SUBTYPE_UNSET); }, kEVC, false},
      {[] { return ConvertMediaDesc(mp::AUDIO_TYPE_PPCM, mp::AUDIO_SUBTYPE_PPCM_ZORK, cp::BYTE_ORDER_UNSET); },
       AV_CODEC_ID_PCM_ALAW, true},
      {[] { return ConvertMediaDesc(mp::AUDIO_TYPE_AC4, mp::AUDIO_SUBTYPE_UNSET, cp::BYTE_ORDER_UNSET); },
       AV_CODEC_ID_NONE, false},
      {[] { return ConvertMediaDesc(mp::SUBTITLE_TYPE_CC, mp::SUBTITLE_SUBTYPE_UNSET); }, AV_CODEC_ID_NONE, true},
      {[] { return ConvertMediaDesc(mp::SUBTITLE_TYPE_DIVX, mp::SUBTITLE_SUBTYPE_UNSET); }, AV_CODEC_ID_XSUB, false},
      {[] { return ConvertMediaDesc(mp::IMAGE_TYPE_JPEG, mp::IMAGE_SUBTYPE_UNSET); }, AV_CODEC_ID_MJPEG, false},
      {[] { return ConvertMediaDesc(mp::IMAGE_TYPE_SVG, mp::IMAGE_SUBTYPE_UNSET); }, AV_CODEC_ID_NONE, true},
      {[] { return ConvertMediaDesc(mp::DATA_TYPE_KLV, mp::DATA_SUBTYPE_UNSET); }, AV_CODEC_ID_SMPTE_KLV, false},
      {[] { return ConvertMediaDesc(mp::DATA_TYPE_APP, mp::DATA_SUBTYPE_UNSET); }, AV_CODEC_ID_NONE, false},
      {[] { return ConvertMediaDesc(mp::DATA_TYPE_ID3, mp::DATA_SUBTYPE_UNSET); }, AV_CODEC_ID_NONE, true},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cases[i].convert(), cases[i].expected) << i;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ConvertMediaDesc(): FIXME\n") != std::string::npos, cases[i].reported) << i << err;
  }
}

TEST(FFmpegMediaDesc, SampleDescriptionsByKind) {
  zvmaf::media::Sample::Desc desc;
  desc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_KLV);
  EXPECT_EQ(static_cast<int>(SampleTypeToAVMediaType(desc)), 1000);
  EXPECT_EQ(ConvertSampleType(desc), AV_CODEC_ID_SMPTE_KLV);
  desc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_APP);
  EXPECT_EQ(SampleTypeToAVMediaType(&desc), AVMEDIA_TYPE_DATA);
  desc.SetSampleTypeToDataCES()->SetDataType(mp::DATA_TYPE_ATTACHMENT);
  EXPECT_EQ(SampleTypeToAVMediaType(&desc), AVMEDIA_TYPE_ATTACHMENT);
  desc.SetSampleTypeToImageCES()->SetImageType(mp::IMAGE_TYPE_PNG);
  EXPECT_EQ(SampleTypeToAVMediaType(desc), AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(ConvertSampleType(desc), AV_CODEC_ID_PNG);
  zvmaf::media::AudioSampleDesc* audio = desc.SetSampleTypeToAudioCES();
  audio->SetAudioType(mp::AUDIO_TYPE_LPCM);
  audio->SetSampleFormat(cp::BYTE_ORDER_S24BE);
  EXPECT_EQ(ConvertSampleType(&desc), AV_CODEC_ID_PCM_S24BE);
  EXPECT_EQ(SampleTypeToAVMediaType(nullptr), AVMEDIA_TYPE_UNKNOWN);
  EXPECT_EQ(ConvertSampleType(nullptr), AV_CODEC_ID_NONE);

  desc.SetSampleTypeToPicture();
  EXPECT_EQ(SampleTypeToAVMediaType(desc), AVMEDIA_TYPE_UNKNOWN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ConvertSampleType(desc), AV_CODEC_ID_NONE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ConvertSampleType(): FIX ME!\n"), std::string::npos);
}

TEST(FFmpegMediaDesc, CodecTagsAndMediaTypes) {
  MediaTypeInfo info;
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VP6, Tag("VP61")));
  EXPECT_EQ(info.videoType_, mp::VIDEO_TYPE_VP6);
  EXPECT_EQ(info.videoSubType_, mp::VIDEO_SUBTYPE_VP61);
  // The tag's subtype survives a codec id without one.
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG1VIDEO, Tag("VP61")));
  EXPECT_EQ(info.videoType_, mp::VIDEO_TYPE_MPEG1);
  EXPECT_EQ(info.videoSubType_, mp::VIDEO_SUBTYPE_VP61);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, Tag("DX51")));
  EXPECT_EQ(info.videoSubType_, mp::VIDEO_SUBTYPE_MPEG4_DIVX5);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, Tag("xvid")));
  EXPECT_EQ(info.videoSubType_, mp::VIDEO_SUBTYPE_UNSET);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetTypeInfo(info, AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_VP4, Tag("VP40")));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.videoType_, mp::VIDEO_TYPE_VP4);

  // An audio tag decides whatever the codec id; a near miss falls through to the codec id.
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, Tag("ec-3")));
  EXPECT_EQ(info.audioType_, mp::AUDIO_TYPE_AC3);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, Tag("Ec-3")));
  EXPECT_EQ(info.audioType_, mp::AUDIO_TYPE_MPEG1_LAYER3);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_MP3, Tag("ec-7")));
  EXPECT_EQ(info.audioType_, mp::AUDIO_TYPE_MPEG1_LAYER3);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_NONE, 0x6771));
  EXPECT_EQ(info.audioSubType_, mp::AUDIO_SUBTYPE_VORBIS3PLUS);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_F64BE, 0));
  EXPECT_EQ(info.audioSampleFormat_, cp::BYTE_ORDER_F64BE);

  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_DATA, AV_CODEC_ID_SMPTE_KLV, 0));
  EXPECT_EQ(info.dataType_, mp::DATA_TYPE_KLV);
  EXPECT_EQ(info.dataSubType_, mp::DATA_SUBTYPE_KLV_ASYNC);
  ASSERT_TRUE(GetTypeInfo(info, 1000, AV_CODEC_ID_SMPTE_KLV, 0));
  EXPECT_EQ(info.dataSubType_, mp::DATA_SUBTYPE_KLV_SYNC);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_ATTACHMENT, AV_CODEC_ID_TTF, 0));
  EXPECT_EQ(info.dataType_, mp::DATA_TYPE_ATTACHMENT);
  ASSERT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_UNKNOWN, AV_CODEC_ID_H264, 0));
  EXPECT_EQ(info.sampleType_, mp::SAMPLE_TYPE_UNSET);

  // An unknown media type: its own line, the name's line, then the message; read as data.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(GetTypeInfo(info, AVMEDIA_TYPE_NB, AV_CODEC_ID_NONE, 0));
  const std::string err = testing::internal::GetCapturedStderr();
  const size_t own = err.find("GetTypeInfo(): ");
  const size_t name = err.find("AVMediaTypeToString(): FIXME\n");
  const size_t message = err.find("FIXME: UnKnown/UnSupported Media Type 'INVALID'.\n");
  EXPECT_LT(own, name);
  EXPECT_LT(name, message);
  EXPECT_NE(message, std::string::npos) << err;
  EXPECT_EQ(info.sampleType_, mp::SAMPLE_TYPE_DATA_CES);
  EXPECT_EQ(info.dataType_, mp::DATA_TYPE_PRIVATE);
}

}  // namespace
