// Translation between the engine's description of an elementary stream (sample type, a type
// and subtype per kind, the audio sample format) and FFmpeg's (media type, codec id, codec
// tag). The muxer asks ConvertMediaDesc for the codec id of every stream it adds, the
// decoder driver asks ConvertSampleType which decoder to open, and the demuxer classifies
// every FFmpeg stream with GetTypeInfo.
//
// Neither direction is lossless: several engine types fold into one codec id, and FFmpeg's
// codec ids come back as one representative engine type. A value without a counterpart
// prints "FIXME" (or "FIX ME!") and gives AV_CODEC_ID_NONE, a fallback id, or false; the
// callers log their own message. Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

// The engine's classification of an FFmpeg stream.
class MediaTypeInfo {
 public:
  static constexpr uint32_t MAGIC = 'FFMP';

  MediaTypeInfo() = default;
  MediaTypeInfo(const MediaTypeInfo&) = default;
  MediaTypeInfo& operator=(const MediaTypeInfo&) = default;
  ~MediaTypeInfo();

  // Every value field to 0; the magic stays.
  void Clear();

  int32_t sampleType_ = 0;
  int32_t audioType_ = 0;
  int32_t audioSubType_ = 0;
  int32_t audioSampleFormat_ = 0;
  int32_t dataType_ = 0;
  int32_t dataSubType_ = 0;
  int32_t imageType_ = 0;
  int32_t imageSubType_ = 0;
  int32_t streamType_ = 0;
  int32_t streamSubType_ = 0;
  int32_t subtitleType_ = 0;
  int32_t subtitleSubType_ = 0;
  int32_t videoType_ = 0;
  int32_t videoSubType_ = 0;
  uint32_t magic_ = MAGIC;
};

// One form per kind, told apart by the schema's enumeration types; the sample format is read
// for LPCM only, and the subtitle, image and data forms do not read their subtype.
enum AVCodecID ConvertMediaDesc(media::proto::AudioType audioType, media::proto::AudioSubType audioSubType,
                                ::zvmaf::proto::ByteOrder sampleFormat);
enum AVCodecID ConvertMediaDesc(media::proto::VideoType videoType, media::proto::VideoSubType videoSubType);
enum AVCodecID ConvertMediaDesc(media::proto::SubtitleType subtitleType, media::proto::SubtitleSubType subtitleSubType);
enum AVCodecID ConvertMediaDesc(media::proto::ImageType imageType, media::proto::ImageSubType imageSubType);
enum AVCodecID ConvertMediaDesc(media::proto::DataType dataType, media::proto::DataSubType dataSubType);

// The codec id of the description's kind; AV_CODEC_ID_NONE for a null description and, with
// "FIX ME!", for a stream or picture description.
enum AVCodecID ConvertSampleType(const media::Sample::Desc* desc);
enum AVCodecID ConvertSampleType(const media::Sample::Desc& desc);

// AVMEDIA_TYPE_UNKNOWN for null; KLV data is the build's media type 1000.
enum AVMediaType SampleTypeToAVMediaType(const media::Sample::Desc* desc);
enum AVMediaType SampleTypeToAVMediaType(const media::Sample::Desc& desc);

// Fills `info` from a stream's media type, codec id and codec tag (a FourCC, first character
// in the lowest byte); true when the stream was recognised.
bool GetTypeInfo(MediaTypeInfo& info, int32_t mediaType, enum AVCodecID codecID, uint32_t codecTag);

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf
