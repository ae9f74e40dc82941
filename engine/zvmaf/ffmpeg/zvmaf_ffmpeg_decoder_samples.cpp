#include "zvmaf/ffmpeg/zvmaf_ffmpeg_decoder_samples.h"

#include <cstring>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/media/zvmaf_media_audio_processor.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {

namespace mp = ::zvmaf::media::proto;

namespace {

constexpr uint64_t kPictureAlign = 128;
constexpr uint64_t kAudioAlign = 32;
constexpr uint64_t kPadding = 32;

// The frame's stamp in `from` as a time stamp in `to` (or in `from` when `to` is not valid).
bool MakeStamp(TimeStamp& stamp, int64_t value, const TimeBase& from, const TimeBase& to) {
  if (value < 0 || value == AV_NOPTS_VALUE || !from.IsValid()) return false;
  if (to.IsValid()) {
    const int64_t converted = TimeStamp::ConvertValue(value, from, to);
    if (!TimeStamp::IsValidValue(converted)) return false;
    stamp.Set(converted, to);
  } else {
    stamp.Set(value, from);
  }
  return true;
}

mp::MetaDataSubType UserDataSubType(int type) {
  switch (type) {
    case AV_FRAME_DATA_H264_T35_USERDATA: return mp::METADATA_SUBTYPE_H264_T35_USER_DATA;
    case AV_FRAME_DATA_H264_UNREG_USERDATA: return mp::METADATA_SUBTYPE_H264_UNREG_USER_DATA;
    case AV_FRAME_DATA_HEVC_T35_USERDATA: return mp::METADATA_SUBTYPE_HEVC_T35_USER_DATA;
    case AV_FRAME_DATA_HEVC_UNREG_USERDATA: return mp::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA;
    default: return mp::METADATA_SUBTYPE_MPEG2_USER_DATA;
  }
}

Status PictureToSample(media::MutableSample& sample, const AVFrame* frame, const TimeBase& frameTimeBase,
                       const TimeBase& outputTimeBase, const media::ProgramID& programID) {
  const enum AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
  const int size = ffmpeg.av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (size <= 0) return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  media::PictureSampleDesc desc;
  if (!sample.NewMediaSample(programID, desc)) return STATUS_INSUFFICIENT_MEMORY;
  if (sample.AllocateSampleBuffer(static_cast<uint64_t>(size), kPictureAlign, kPadding) != STATUS_SUCCESS) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  uint8_t* base = static_cast<uint8_t*>(sample.GetMutableSampleBuffer());
  if (ffmpeg.av_image_copy_to_buffer(base, size, frame->data, frame->linesize, format, frame->width, frame->height,
                                     1) < 0) {
    return STATUS_ERROR;
  }
  uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  ffmpeg.av_image_fill_arrays(planes, strides, base, format, frame->width, frame->height, 1);
  media::PictureSampleDesc* picture = sample.GetPictureSampleDesc();
  ZVMAF_ASSERT(picture != nullptr);
  picture->SetPixelFormat(Private::ConvertFFMPEGPixelFormatActual(frame->format));
  picture->SetResolution(frame->width, frame->height);
  if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
    picture->SetPixelAspectRatio(frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den);
  }
  picture->SetFieldType(Private::GetFrameFieldType(frame));
  picture->SetRepeatField(frame->repeat_pict);
  for (int i = 0; i < 4; ++i) {
    if (planes[i] == nullptr) continue;
    picture->SetPlane(i, static_cast<int32_t>(planes[i] - base), strides[i]);
  }
  TimeStamp stamp;
  if (MakeStamp(stamp, frame->best_effort_timestamp, frameTimeBase, outputTimeBase)) {
    picture->SetPresentationTimeStamp(stamp);
  }
  TimeStamp duration;
  if (MakeStamp(duration, FrameDuration(frame), frameTimeBase, outputTimeBase)) picture->SetDuration(duration);

  bool userData = false;
  for (int i = 0; i < frame->nb_side_data; ++i) {
    const AVFrameSideData* side = frame->side_data[i];
    const int type = static_cast<int>(side->type);
    if (type < AV_FRAME_DATA_H264_T35_USERDATA || type > AV_FRAME_DATA_MPEG2_USERDATA) continue;
    QVAVFrameSideDataR record;
    if (ffmpeg.QVAVUtil_AVFrameSideData_GetSideDataR(side, &record, type) != 0) {
      ZVMAF_ERROR_PRINTF("Retrieving SideData.\n");
      continue;
    }
    if (record.type != type || record.data == nullptr || record.size <= 0) {
      ZVMAF_ERROR_PRINTF("Unexpected SideData.\n");
      continue;
    }
    sample.AppendFromBuffer(record.data, static_cast<uint64_t>(record.size), mp::METADATA_TYPE_MPEG_USER_DATA,
                            UserDataSubType(type));
    userData = true;
  }
  if (userData) {
    const std::string fieldSense = media::ToFullString(static_cast<mp::FieldType>(picture->GetFieldType()));
    sample.AppendFromBuffer(fieldSense, mp::METADATA_TYPE_MPEG_USER_DATA, mp::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE);
  }
  if (const AVFrameSideData* timeCode = ffmpeg.av_frame_get_side_data(frame, AV_FRAME_DATA_S12M_TIMECODE)) {
    sample.AppendFromBuffer(timeCode->data, timeCode->size, mp::METADATA_TYPE_FFMPEG_HINTS,
                            mp::METADATA_SUBTYPE_FFMPEG_TIMECODE_ARRAY);
  }
  return STATUS_SUCCESS;
}

Status AudioToSample(media::MutableSample& sample, const AVFrame* frame, const TimeBase& frameTimeBase,
                     const TimeBase& outputTimeBase, const media::ProgramID& programID) {
  const int channels = frame->ch_layout.nb_channels;
  const int bytes = ffmpeg.av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
  if (channels <= 0 || channels > 16 || bytes <= 0 || frame->sample_rate <= 0 || frame->nb_samples <= 0) {
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  const uint64_t size = static_cast<uint64_t>(frame->nb_samples) * channels * bytes;
  media::AudioSampleDesc desc;
  if (!sample.NewMediaSample(programID, desc)) return STATUS_INSUFFICIENT_MEMORY;
  if (sample.AllocateSampleBuffer(size, kAudioAlign, kPadding) != STATUS_SUCCESS) return STATUS_INSUFFICIENT_MEMORY;
  uint8_t* out = static_cast<uint8_t*>(sample.GetMutableSampleBuffer());
  if (ffmpeg.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) != 0) {
    for (int s = 0; s < frame->nb_samples; ++s) {
      for (int c = 0; c < channels; ++c) {
        std::memcpy(out, frame->extended_data[c] + static_cast<size_t>(s) * bytes, bytes);
        out += bytes;
      }
    }
  } else {
    std::memcpy(out, frame->extended_data[0], size);
  }
  media::AudioSampleDesc* audio = sample.GetAudioSampleDesc();
  ZVMAF_ASSERT(audio != nullptr);
  audio->SetAudioType(mp::AUDIO_TYPE_LPCM);
  audio->SetSampleFormat(Private::ConvertFFMPEGAudioSampleFormat(frame->format));
  audio->SetBufferLayout(mp::BUFFER_LAYOUT_INTERLEAVED);
  audio->SetChannels(channels);
  audio->SetSampleRate(frame->sample_rate);
  TimeStamp stamp;
  if (MakeStamp(stamp, frame->best_effort_timestamp, frameTimeBase, outputTimeBase)) audio->SetPresentationTimeStamp(stamp);
  TimeStamp duration;
  duration.Set(frame->nb_samples, 1, frame->sample_rate);
  audio->SetDuration(duration);
  return STATUS_SUCCESS;
}

struct FrameSampleReference {
  media::Sample sample;
  uint32_t magic_ = 'FRAM';
};

void ReleaseSampleReference(void* opaque, uint8_t*) {
  FrameSampleReference* reference = static_cast<FrameSampleReference*>(opaque);
  ZVMAF_INTEGRITY_CHECK(reference->magic_ == 'FRAM');
  reference->magic_ = 0;
  delete reference;
}

int64_t StampIn(const TimeStamp* stamp, const TimeBase& timeBase) {
  if (stamp == nullptr || !stamp->IsValid()) return AV_NOPTS_VALUE;
  const int64_t value = stamp->GetValueIn(timeBase);
  return TimeStamp::IsValidValue(value) && value >= 0 ? value : AV_NOPTS_VALUE;
}

}  // namespace

Status FrameToSample(media::MutableSample& out, const AVFrame* frame, int32_t mediaType,
                     const TimeBase& frameTimeBase, const TimeBase& outputTimeBase,
                     const media::ProgramID& programID) {
  out.reset();
  if (frame == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  media::MutableSample sample;
  Status status;
  if (mediaType == mp::SAMPLE_TYPE_PICTURE) {
    if (frame->width <= 0 || frame->height <= 0) return STATUS_SUCCESS;
    status = PictureToSample(sample, frame, frameTimeBase, outputTimeBase, programID);
  } else if (mediaType == mp::SAMPLE_TYPE_AUDIO_CES) {
    status = AudioToSample(sample, frame, frameTimeBase, outputTimeBase, programID);
  } else {
    return STATUS_UNSUPPORTED_MODE;
  }
  if (status == STATUS_SUCCESS) out = sample;
  return status;
}

Status DecodedOutputToSample(media::MutableSample& out, const DeCoder3::Output& output,
                             const media::ProgramID& programID) {
  out.reset();
  if (!output.frame.HasObject()) return STATUS_UNSUPPORTED_MODE;
  return FrameToSample(out, output.frame.get(), output.mediaType, output.timeBase, TimeBase(), programID);
}

Status SampleToFrame(AVFrame* frame, const media::Sample& input, const TimeBase& timeBase, bool interleave) {
  if (frame == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  ffmpeg.av_frame_unref(frame);
  media::Sample sample = input;
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) return STATUS_UNSUPPORTED_MEDIA_TYPE;
  if (const media::AudioSampleDesc* audio = desc->GetAudioSampleDesc()) {
    if (interleave && audio->GetBufferLayout() == mp::BUFFER_LAYOUT_PLANAR) {
      media::MutableSample interleaved;
      const Status status = media::AudioProcessor::InterleaveSamples(interleaved, sample, 0, 32);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Interleaving Samples.\n");
        return status;
      }
      sample = media::Sample(interleaved);
      desc = sample.GetSampleDesc();
    }
  }
  const uint8_t* payload = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  const uint64_t size = sample.GetSampleBufferSize();
  if (payload == nullptr || size == 0) return STATUS_INVALID_PARAMETERS;
  FrameSampleReference* reference = new FrameSampleReference{sample};
  AVBufferRef* buffer = ffmpeg.av_buffer_create(const_cast<uint8_t*>(payload), size, &ReleaseSampleReference,
                                                reference, AV_BUFFER_FLAG_READONLY);
  ZVMAF_ASSERT(buffer != nullptr);
  frame->buf[0] = buffer;
  if (timeBase.IsValid()) frame->time_base = AVRational{timeBase.GetNumerator(), timeBase.GetDenominator()};

  if (const media::PictureSampleDesc* picture = desc->GetPictureSampleDesc()) {
    frame->format = Private::ConvertPixelFormatActual(picture->GetPixelFormat());
    frame->width = picture->GetResolution().GetWidth();
    frame->height = picture->GetResolution().GetHeight();
    if (picture->GetPixelAspectRatio().IsValid()) {
      frame->sample_aspect_ratio =
          AVRational{picture->GetPixelAspectRatio().GetWidth(), picture->GetPixelAspectRatio().GetHeight()};
    }
    for (int i = 0; i < 4; ++i) {
      const int32_t stride = picture->GetPlaneStride(i);
      const int32_t offset = picture->GetPlaneOffset(i);
      if (stride <= 0 || offset < 0 || static_cast<uint64_t>(offset) >= size) continue;
      frame->data[i] = const_cast<uint8_t*>(payload) + offset;
      frame->linesize[i] = stride;
    }
    const int32_t field = picture->GetFieldType();
    if (field >= mp::FIELD_TYPE_TOP && field <= mp::FIELD_TYPE_INTERLACED) {
      SetFrameInterlaced(frame, field != mp::FIELD_TYPE_BOTTOM_FIELD_FIRST && field != mp::FIELD_TYPE_BOTTOM);
    }
    frame->pts = StampIn(picture->GetPresentationTimeStamp(), timeBase);
    frame->best_effort_timestamp = frame->pts;
    SetFrameDuration(frame, std::max<int64_t>(0, StampIn(picture->GetDuration(), timeBase)));
  } else if (const media::AudioSampleDesc* audio = desc->GetAudioSampleDesc()) {
    const int channels = audio->GetChannels();
    const enum AVSampleFormat format = Private::ConvertAudioSampleFormat(audio->GetSampleFormat(), audio->GetBufferLayout());
    const int bytes = ffmpeg.av_get_bytes_per_sample(format);
    if (channels <= 0 || channels > 16 || bytes <= 0 || audio->GetSampleRate() <= 0) {
      ffmpeg.av_frame_unref(frame);
      return STATUS_UNSUPPORTED_MEDIA_FORMAT;
    }
    frame->format = format;
    frame->sample_rate = audio->GetSampleRate();
    ffmpeg.av_channel_layout_default(&frame->ch_layout, channels);
    frame->nb_samples = static_cast<int>(size / (static_cast<uint64_t>(channels) * bytes));
    frame->data[0] = const_cast<uint8_t*>(payload);
    frame->linesize[0] = ffmpeg.av_sample_fmt_is_planar(format) != 0 ? frame->nb_samples * bytes : 0;
    frame->pts = StampIn(audio->GetPresentationTimeStamp(), timeBase);
    frame->best_effort_timestamp = frame->pts;
  } else {
    ffmpeg.av_frame_unref(frame);
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  frame->extended_data = frame->data;
  return STATUS_SUCCESS;
}

}  // namespace FFMPEG
}  // namespace zvmaf
