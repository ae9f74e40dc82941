/*
 * Implements a C-callable layer over FFmpeg's public API: it reads and writes packet, frame and
 * context data, reports which hardware codecs the build has, computes CRCs and decodes MPEG-4
 * audio configurations. Most functions keep nothing between calls and work on the object passed
 * in. PMT descriptors are the exception: they go into the context's side record, where they stay
 * until replaced or cleared. The audio configuration is a small object with a lifecycle: create
 * it, decode into it, query it through getters that yield 0 until a decode succeeds, then destroy
 * it.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"

#include <cstring>
#include <new>

#include <libavutil/bswap.h>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_audio_specific_config.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"

using zvmaf::FFMPEG::AudioSpecificConfig;
using zvmaf::FFMPEG::FormatFields;

// Pairs the parsed fields with a flag, because a field value of 0 alone can't tell "not decoded"
// from a real zero.
struct QVAVMPEG4AudioConfig {
  AudioSpecificConfig config;
  bool hasData = false;
};

namespace {

// Quality statistics: a 32-bit quality, the picture type byte, an error count, reserved.
constexpr size_t kQualityStatsPictureTypeOffset = 4;
// 4 bytes of quality, 1 of picture type, 1 of error count and 2 reserved make 8, the size of a
// record whose error count is 0 and which therefore carries no error values.
constexpr size_t kQualityStatsMinimumSize = 8;

// Walks the codec's hardware configurations by index until FFmpeg returns null, which marks the
// end of the list. A null codec counts as having none, so callers can pass a failed lookup
// straight in.
bool CodecHasHWConfig(const AVCodec* codec, enum AVHWDeviceType type) {
  if (codec == nullptr) {
    return false;
  }
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (config == nullptr) {
      return false;
    }
    if (config->device_type == type) {
      return true;
    }
  }
}

// A decoder of the codec that decodes on the device type: FFmpeg's native decoder with the
// matching hardware acceleration, or a wrapper decoder of the given name.
int32_t DecodesOn(enum AVCodecID codecID, enum AVHWDeviceType type, const char* wrapperName) {
  // This looks at what was compiled in and opens no device, so 1 doesn't promise that the machine
  // has usable hardware.
  if (CodecHasHWConfig(avcodec_find_decoder(codecID), type)) {
    return 1;
  }
  return wrapperName != nullptr && avcodec_find_decoder_by_name(wrapperName) != nullptr ? 1 : 0;
}

int32_t HasEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr ? 1 : 0; }

}  // namespace

extern "C" {

int QVAVCodec_AVPacket_SetPictureType(AVPacket* packet, int pictureType) {
  if (packet == nullptr) {
    return AVERROR(EINVAL);
  }
  size_t size = 0;
  uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // A record too short to hold the fixed fields is treated like an absent one and replaced. An
  // adequate one is edited in place, so its quality and error values survive and just the picture
  // type byte changes.
  if (stats == nullptr || size < kQualityStatsMinimumSize) {
    stats = av_packet_new_side_data(packet, AV_PKT_DATA_QUALITY_STATS, kQualityStatsMinimumSize);
    if (stats == nullptr) {
      return AVERROR(ENOMEM);
    }
    // FFmpeg hands out the new payload uninitialised; zeroing it gives quality 0 and, more
    // importantly, an error count of 0, so a reader doesn't look for error values past the 8
    // bytes.
    std::memset(stats, 0, kQualityStatsMinimumSize);
  }
  stats[kQualityStatsPictureTypeOffset] = static_cast<uint8_t>(pictureType);
  return 0;
}

int QVAVCodec_AVPacket_GetPictureType(const AVPacket* packet) {
  if (packet == nullptr) {
    return AV_PICTURE_TYPE_NONE;
  }
  size_t size = 0;
  const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  // Reading needs just the byte at offset 4, so 5 bytes are enough here, while the setter insists
  // on 8.
  if (stats == nullptr || size <= kQualityStatsPictureTypeOffset) {
    return AV_PICTURE_TYPE_NONE;
  }
  return stats[kQualityStatsPictureTypeOffset];
}

int QVAVCodec_GetNVidiaConfigInfo(AVNVConfigInfo* info) {
  if (info == nullptr) {
    return AVERROR(EINVAL);
  }
  std::memset(info, 0, sizeof(*info));
  constexpr enum AVHWDeviceType cuda = AV_HWDEVICE_TYPE_CUDA;
  info->dec_h264 = DecodesOn(AV_CODEC_ID_H264, cuda, "h264_cuvid");
  info->dec_hevc = DecodesOn(AV_CODEC_ID_HEVC, cuda, "hevc_cuvid");
  info->dec_mjpeg = DecodesOn(AV_CODEC_ID_MJPEG, cuda, "mjpeg_cuvid");
  info->dec_mpeg1 = DecodesOn(AV_CODEC_ID_MPEG1VIDEO, cuda, "mpeg1_cuvid");
  info->dec_mpeg2 = DecodesOn(AV_CODEC_ID_MPEG2VIDEO, cuda, "mpeg2_cuvid");
  info->dec_mpeg4 = DecodesOn(AV_CODEC_ID_MPEG4, cuda, "mpeg4_cuvid");
  info->dec_vc1 = DecodesOn(AV_CODEC_ID_VC1, cuda, "vc1_cuvid");
  info->dec_vp8 = DecodesOn(AV_CODEC_ID_VP8, cuda, "vp8_cuvid");
  info->dec_vp9 = DecodesOn(AV_CODEC_ID_VP9, cuda, "vp9_cuvid");
  // With no wrapper name, the answer for WMV3 rests on the native decoder's hardware
  // configurations alone.
  info->dec_wmv3 = DecodesOn(AV_CODEC_ID_WMV3, cuda, nullptr);
  // Each operand is 0 or 1, so the bitwise OR is again 0 or 1: set as soon as one codec decodes on
  // the device.
  info->nvdec_enabled = info->dec_h264 | info->dec_hevc | info->dec_mjpeg | info->dec_mpeg1 |
                        info->dec_mpeg2 | info->dec_mpeg4 | info->dec_vc1 | info->dec_vp8 |
                        info->dec_vp9 | info->dec_wmv3;
  info->enc_h264 = HasEncoder("h264_nvenc");
  info->enc_hevc = HasEncoder("hevc_nvenc");
  info->nvenc_enabled = info->enc_h264 | info->enc_hevc;
  // The formats NVENC takes are the build's NVIDIA frame formats (CUDA frames among them).
  const AVCodec* encoder = avcodec_find_encoder_by_name("h264_nvenc");
  // The HEVC encoder's format list stands in when the H.264 one isn't built; with neither,
  // pix_fmts is null and must be checked before it is walked.
  if (encoder == nullptr) {
    encoder = avcodec_find_encoder_by_name("hevc_nvenc");
  }
  info->pix_fmts = encoder != nullptr ? encoder->pix_fmts : nullptr;
  info->magic1 = QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC;
  info->magic2 = QVAVCODEC_NVIDIA_CONFIG_CHECK_MAGIC;
  return 0;
}

int QVAVCodec_GetVAAPIConfigInfo(AVVAAPIConfigInfo* info) {
  if (info == nullptr) {
    return AVERROR(EINVAL);
  }
  std::memset(info, 0, sizeof(*info));
  constexpr enum AVHWDeviceType vaapi = AV_HWDEVICE_TYPE_VAAPI;
  info->dec_h264 = DecodesOn(AV_CODEC_ID_H264, vaapi, nullptr);
  info->dec_hevc = DecodesOn(AV_CODEC_ID_HEVC, vaapi, nullptr);
  info->dec_mjpeg = DecodesOn(AV_CODEC_ID_MJPEG, vaapi, nullptr);
  info->dec_mpeg2 = DecodesOn(AV_CODEC_ID_MPEG2VIDEO, vaapi, nullptr);
  info->dec_mpeg4 = DecodesOn(AV_CODEC_ID_MPEG4, vaapi, nullptr);
  info->dec_vc1 = DecodesOn(AV_CODEC_ID_VC1, vaapi, nullptr);
  info->dec_vp8 = DecodesOn(AV_CODEC_ID_VP8, vaapi, nullptr);
  info->dec_vp9 = DecodesOn(AV_CODEC_ID_VP9, vaapi, nullptr);
  info->dec_av1 = DecodesOn(AV_CODEC_ID_AV1, vaapi, nullptr);
  info->vaapi_enabled = info->dec_h264 | info->dec_hevc | info->dec_mjpeg | info->dec_mpeg2 |
                        info->dec_mpeg4 | info->dec_vc1 | info->dec_vp8 | info->dec_vp9 | info->dec_av1;
  info->magic1 = QVAVCODEC_VAAPI_CONFIG_CHECK_MAGIC;
  info->magic2 = QVAVCODEC_VAAPI_CONFIG_CHECK_MAGIC;
  return 0;
}

uint32_t QVAVUtil_CalculateCRCBlock_IEEE32(uint32_t crc, const uint8_t* data, size_t length) {
  // An empty block leaves the running value as it was, so a chain of blocks may contain empty
  // ones.
  if (data == nullptr || length == 0) {
    return crc;
  }
  // FFmpeg's table of this polynomial works on the byte-swapped register (its muxer swaps the
  // result before writing it); swapping on the way in and out gives the CRC itself.
  return av_bswap32(av_crc(av_crc_get_table(AV_CRC_32_IEEE), av_bswap32(crc), data, length));
}

// Starts the register at all ones and takes the data as one block. Splitting gives the same
// result: the CRC of A followed by B equals the block function called with the CRC of A and the
// bytes of B.
uint32_t QVAVUtil_CalculateCRC_IEEE32(const uint8_t* data, size_t length) {
  return QVAVUtil_CalculateCRCBlock_IEEE32(0xFFFFFFFFu, data, length);
}

int QVAVUtil_AVFrameSideData_GetSideDataR(const AVFrameSideData* sideData, QVAVFrameSideDataR* record,
                                          int type) {
  if (sideData == nullptr || record == nullptr) {
    return AVERROR(EINVAL);
  }
  // The record's size field is a signed 32-bit integer, so a larger payload is refused rather than
  // cut. On either mismatch the record is left untouched.
  if (static_cast<int>(sideData->type) != type || sideData->size > static_cast<size_t>(INT32_MAX)) {
    return AVERROR(EINVAL);
  }
  std::memset(record, 0, sizeof(*record));
  record->type = static_cast<int32_t>(sideData->type);
  // Only the pointer is taken: the payload still belongs to the frame, and the record must not be
  // used after that side data is freed.
  record->data = sideData->data;
  record->size = static_cast<int32_t>(sideData->size);
  return 0;
}

int QVAVUtil_TestLog2(void) {
  // av_log2 of 0 is 0 by FFmpeg's definition; every other value is checked at its bounds.
  if (av_log2(0) != 0) {
    return -1;
  }
  // Checks the lowest and highest value of each result: for bit 3 these are 8 and 15, which must
  // both give 3. For bit 31 the upper bound is written out, since shifting the low value once more
  // would push its bit out of the word.
  for (int bit = 0; bit < 32; ++bit) {
    const unsigned low = 1u << bit;
    const unsigned high = bit == 31 ? 0xFFFFFFFFu : (low << 1) - 1;
    if (av_log2(low) != bit || av_log2(high) != bit) {
      return -1;
    }
  }
  return 0;
}

int QVAVFormat_AllocPMTProgramDescriptor(AVFormatContext* context, const uint8_t* data, int length) {
  FormatFields* fields = zvmaf::FFMPEG::AttachFormatFields(context);
  if (fields == nullptr || length < 0 || (data == nullptr && length > 0)) {
    return AVERROR(EINVAL);
  }
  // Assigning replaces an earlier descriptor, and the caller keeps its buffer. A length of 0
  // leaves an empty descriptor, the same state that the Free function produces.
  fields->qv_pmt_program_descriptor.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return 0;
}

void QVAVFormat_FreePMTProgramDescriptor(AVFormatContext* context) {
  FormatFields* fields = zvmaf::FFMPEG::GetFormatFields(context);
  if (fields != nullptr) {
    fields->qv_pmt_program_descriptor.clear();
  }
}

int QVAVFormat_AllocPMTStreamDescriptor(AVFormatContext* context, const AVStream* stream,
                                        const uint8_t* data, int length) {
  FormatFields* fields = zvmaf::FFMPEG::AttachFormatFields(context);
  if (fields == nullptr || stream == nullptr || length < 0 || (data == nullptr && length > 0)) {
    return AVERROR(EINVAL);
  }
  fields->Stream(stream->index)
      .qv_pmt_stream_descriptor.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  return 0;
}

void QVAVFormat_FreePMTStreamDescriptor(AVFormatContext* context, const AVStream* stream) {
  FormatFields* fields = zvmaf::FFMPEG::GetFormatFields(context);
  // Looks the stream up first, so clearing touches nothing for a stream that has no entry in the
  // side record.
  if (fields != nullptr && stream != nullptr && fields->FindStream(stream->index) != nullptr) {
    fields->Stream(stream->index).qv_pmt_stream_descriptor.clear();
  }
}

const char* QVAVFormat_GetMediaTypeName(int mediaType) {
  // The build's own media types are tested before the cast, as FFmpeg's name function knows just
  // its own enumeration and returns null for others.
  if (mediaType == zvmaf::FFMPEG::AVMEDIA_TYPE_KLV) {
    return "klv";
  }
  if (mediaType == zvmaf::FFMPEG::AVMEDIA_TYPE_TIMED_ID3) {
    return "timed_id3";
  }
  const char* name = av_get_media_type_string(static_cast<enum AVMediaType>(mediaType));
  return name != nullptr ? name : "unknown";
}

const char* QVAVFormat_GetCodecName(enum AVCodecID codecID) { return avcodec_get_name(codecID); }

void QVAVFormat_PrintPacket(FILE* stream, const AVPacket* packet, const AVStream* avStream, int dumpPayload) {
  if (packet == nullptr || avStream == nullptr) {
    return;
  }
  av_pkt_dump2(stream != nullptr ? stream : stdout, packet, dumpPayload, avStream);
}

int QVAVFormat_read_frame_flush(AVFormatContext* context) {
  if (context == nullptr) {
    return AVERROR(EINVAL);
  }
  return avformat_flush(context);
}

int64_t QVAVFormat_GetBytesRead(const AVFormatContext* context) {
  // A context may have no I/O attached, for example before it is opened or with a format that does
  // its own I/O.
  if (context == nullptr || context->pb == nullptr) {
    return 0;
  }
  return context->pb->bytes_read;
}

int64_t QVAVFormat_GetBytesWritten(const AVFormatContext* context) {
  if (context == nullptr || context->pb == nullptr) {
    return 0;
  }
  return context->pb->bytes_written;
}

QVAVMPEG4AudioConfig* QVAVFormat_MPEG4AudioConfig_Create(void) {
  // Allocation failure ends the process like any other in the engine.
  return new QVAVMPEG4AudioConfig();
}

void QVAVFormat_MPEG4AudioConfig_DestroyP(QVAVMPEG4AudioConfig** config) {
  if (config != nullptr) {
    delete *config;
    *config = nullptr;
  }
}

int QVAVFormat_MPEG4AudioConfig_Decode(QVAVMPEG4AudioConfig* config, const AVCodecParameters* parameters) {
  if (config == nullptr) {
    return 0;
  }
  // Clearing comes before the checks, so that after any failed decode the getters return 0 instead
  // of values from the previous stream.
  QVAVFormat_MPEG4AudioConfig_Reset(config);
  if (parameters == nullptr || parameters->extradata == nullptr || parameters->extradata_size <= 0) {
    return 0;
  }
  // Extradata has a layout of its own for each codec; H.264's, for instance, would be misread as
  // an AudioSpecificConfig, so other codecs stop here with no data.
  switch (parameters->codec_id) {
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
    case AV_CODEC_ID_MP4ALS:
      break;
    default:
      return 0;
  }
  config->hasData = config->config.Parse(parameters->extradata, static_cast<size_t>(parameters->extradata_size));
  return config->hasData ? 1 : 0;
}

void QVAVFormat_MPEG4AudioConfig_Reset(QVAVMPEG4AudioConfig* config) {
  if (config != nullptr) {
    config->config.Clear();
    config->hasData = false;
  }
}

int QVAVFormat_MPEG4AudioConfig_HasData(const QVAVMPEG4AudioConfig* config) {
  return config != nullptr && config->hasData ? 1 : 0;
}

// Generates one getter per field. The expression is pasted in where the parameter is named config,
// so in config->config.sbr the first config is the argument and the second its parsed member. A
// returned 0 may be a real value; HasData tells the two apart.
#define ZVMAF_QVAV_MPEG4_GETTER_(Name, expression)                                 \
  int QVAVFormat_MPEG4AudioConfig_Get##Name(const QVAVMPEG4AudioConfig* config) { \
    return config != nullptr && config->hasData ? (expression) : 0;               \
  }
ZVMAF_QVAV_MPEG4_GETTER_(ObjectType, config->config.objectType)
ZVMAF_QVAV_MPEG4_GETTER_(SamplingIndex, config->config.samplingIndex)
ZVMAF_QVAV_MPEG4_GETTER_(SampleRate, config->config.OutputSampleRate())
ZVMAF_QVAV_MPEG4_GETTER_(ChannelConfig, config->config.channelConfig)
ZVMAF_QVAV_MPEG4_GETTER_(SBR, config->config.sbr)
ZVMAF_QVAV_MPEG4_GETTER_(ExtObjectType, config->config.extObjectType)
ZVMAF_QVAV_MPEG4_GETTER_(ExtSamplingIndex, config->config.extSamplingIndex)
ZVMAF_QVAV_MPEG4_GETTER_(ExtSampleRate, config->config.extSampleRate)
ZVMAF_QVAV_MPEG4_GETTER_(ChanConfig, config->config.OutputChannelConfig())
ZVMAF_QVAV_MPEG4_GETTER_(Channels, config->config.OutputChannels())
ZVMAF_QVAV_MPEG4_GETTER_(PS, config->config.ps)
ZVMAF_QVAV_MPEG4_GETTER_(FrameLengthShort, config->config.frameLengthShort)
#undef ZVMAF_QVAV_MPEG4_GETTER_

}  // extern "C"
