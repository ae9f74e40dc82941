/*
 * Turns FFmpeg frames into media samples and samples into frames, sharing the bytes where the
 * layout allows it. Toward samples, CreateMediaSample describes the frame and then shares its
 * first buffer or copies into a fresh or pooled one. Toward frames, the CreateReferencedFrame
 * overloads end in CreateReferencedFrameActual, which wraps the payload in an FFmpeg buffer that
 * holds a sample reference until Delete runs. Plane offsets and strides in the picture description
 * tie both directions together: a description without them means a tightly packed picture.
 * AVFrameAlloc makes sure the FFmpeg table is loaded; the conversions use it as it stands.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_frame.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_convert.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_formats.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_helpers.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_qvav.h"
#include "zvmaf/media/zvmaf_media_audio_processor.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace FFMPEG {
namespace Frame {

namespace {

// What ties an FFmpeg buffer to the sample whose payload it wraps: FFmpeg owns it once the
// buffer exists and hands it back to Delete with the last buffer reference.
struct FrameSampleReference {
  // Delete checks this word before it touches the sample, since FFmpeg hands the record back as a
  // bare void pointer.
  static constexpr uint32_t MAGIC = 'FRAM';
  media::Sample sample;
  uint32_t magic_ = MAGIC;
};

// CopyAudio keeps its plane pointers in an array of this size. Planar sound needs one pointer per
// channel, so the limit has to be tested before FFmpeg fills the array.
constexpr int kMaxAudioChannels = 16;

// A frame stamp in another time base. Stamps before zero are times like any other: a stream
// opened shortly before its 33-bit wrap has them until it wraps.
int64_t ConvertFrameTime(int64_t value, const Quotient& from, const Quotient& to) {
  // The missing-stamp marker must not be scaled, or it would come out as an ordinary time. A value
  // that leaves the valid range, before or after scaling, also becomes AV_NOPTS_VALUE. For
  // example, 3600 ticks of 1/90000 become 1 tick of 1/25.
  if (value == AV_NOPTS_VALUE || !TimeStamp::IsValidValue(value)) {
    return AV_NOPTS_VALUE;
  }
  const int64_t converted = TimeStamp::ConvertValue(value, from, to);
  return TimeStamp::IsValidValue(converted) ? converted : AV_NOPTS_VALUE;
}

AVRational ToAVRational(const Quotient& quotient) {
  AVRational rational;
  Private::QuotientToAVRational(rational, quotient);
  return rational;
}

// The field type of a description into the frame. The flag word (newer FFmpeg) marks every
// interlaced type but bottom-field-first as top field first; the older separate field only
// the explicit top-field-first type.
void SetFrameFieldType(AVFrame* frame, int32_t fieldType) {
  switch (fieldType) {
    case media::proto::FIELD_TYPE_TOP:
    case media::proto::FIELD_TYPE_BOTTOM:
    case media::proto::FIELD_TYPE_TOP_FIELD_FIRST:
    case media::proto::FIELD_TYPE_BOTTOM_FIELD_FIRST:
    case media::proto::FIELD_TYPE_INTERLACED:
      break;
    // Types not listed above leave the flags alone. CreateReferencedFrameActual has reset the
    // frame by then, so such a frame reads as progressive.
    default:
      return;
  }
#if ZVMAF_FFMPEG_FRAME_FLAGS
  frame->flags |= AV_FRAME_FLAG_INTERLACED;
  if (fieldType != media::proto::FIELD_TYPE_BOTTOM_FIELD_FIRST) {
    frame->flags |= AV_FRAME_FLAG_TOP_FIELD_FIRST;
  }
#else
  frame->interlaced_frame = 1;
  frame->top_field_first = fieldType == media::proto::FIELD_TYPE_TOP_FIELD_FIRST ? 1 : 0;
#endif
}

// The rows of plane `index` of a picture `height` rows high; 0 for a plane the format lacks.
int PlaneRows(const AVPixFmtDescriptor* descriptor, int index, int height) {
  if (descriptor == nullptr) {
    return 0;
  }
  // Several components can share a plane, so the plane count is the highest plane number plus one:
  // NV12 has three components but two planes.
  int planes = 0;
  for (int c = 0; c < descriptor->nb_components; ++c) {
    planes = std::max(planes, descriptor->comp[c].plane + 1);
  }
  if (index >= planes) {
    return 0;
  }
  // Planes 1 and 2 hold chroma unless the format is RGB; a fourth plane, alpha, keeps the full
  // height. Negating before and after the shift rounds up, so the last luma row keeps its chroma:
  // with log2_chroma_h 1, 1080 rows give 540 and 1081 give 541, where a plain shift would give
  // 540.
  const bool chroma = (index == 1 || index == 2) && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0;
  return chroma ? -((-height) >> descriptor->log2_chroma_h) : height;
}

// Whether the planes a description gives stay inside the payload for the whole picture.
bool PlanesFitPayload(const media::PictureSampleDesc& pDesc, enum AVPixelFormat format, int height, uint64_t size) {
  const AVPixFmtDescriptor* descriptor = ffmpeg.av_pix_fmt_desc_get(format);
  for (int i = 0; i < media::PictureSampleDesc::MaxNumPlanes(); ++i) {
    const int64_t offset = pDesc.GetPlaneOffset(i);
    const int64_t stride = pDesc.GetPlaneStride(i);
    // A plane with a negative offset, no positive stride, or offset 0 beyond the first plane
    // counts as not described. It is passed over and does not make the picture fail here.
    if (offset < 0 || stride <= 0 || (offset == 0 && i != 0)) {
      continue;
    }
    // Whole strides are counted, the last row's padding included, which asks for more than
    // GetPicturePlanes does. NV12 at 1920x1080 with stride 1920 has its chroma at 2073600 and
    // needs 2073600 + 1920 * 540 = 3110400 bytes. Without a descriptor the full height is assumed
    // for each plane, the stricter reading.
    const int64_t rows = descriptor != nullptr ? PlaneRows(descriptor, i, height) : height;
    if (static_cast<uint64_t>(offset + stride * rows) > size) {
      return false;
    }
  }
  return true;
}

// Planar LPCM (one channel after the other) into interleaved order, in place.
bool InterleavePlanarPayload(const media::MutableSample& sample, int channels, int bytesPerSample) {
  uint8_t* payload = static_cast<uint8_t*>(sample.GetMutableSampleBuffer());
  const uint64_t size = sample.GetSampleBufferSize();
  if (payload == nullptr || size == 0 || channels <= 1) {
    return true;
  }
  // frameBytes is one sample of all channels, planeBytes one whole channel. With 2 channels of 2
  // bytes and 8 bytes of payload there are 2 samples per channel and planeBytes is 4, so sample 1
  // of channel 0 moves from byte 2 to byte 4, and sample 0 of channel 1 from byte 4 to byte 2.
  // Bytes after the last whole frame stay where they are.
  const uint64_t frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bytesPerSample);
  const uint64_t samples = size / frameBytes;
  const uint64_t planeBytes = samples * static_cast<uint64_t>(bytesPerSample);
  uint8_t* planar = static_cast<uint8_t*>(ffmpeg.av_malloc(samples * frameBytes));
  if (planar == nullptr) {
    return false;
  }
  // The loop reads from a copy, because its writes land on samples that are still to be moved.
  std::memcpy(planar, payload, samples * frameBytes);
  for (uint64_t s = 0; s < samples; ++s) {
    for (int c = 0; c < channels; ++c) {
      std::memcpy(payload + s * frameBytes + static_cast<uint64_t>(c) * bytesPerSample,
                  planar + static_cast<uint64_t>(c) * planeBytes + s * bytesPerSample, bytesPerSample);
    }
  }
  ffmpeg.av_free(planar);
  return true;
}

// The frame's stamps of a sample, in ticks of `timeBase`.
void SetFrameTimeStamps(AVFrame* frame, const TimeStamp* pts, const TimeStamp* duration, const Quotient& timeBase) {
  const AVRational base = ToAVRational(timeBase);
  // best_effort_timestamp is set along with pts because SetSamplePresentationTime asks for the
  // best-effort stamp when a frame is turned back into a sample. A missing or invalid stamp leaves
  // the frame's value as it was.
  if (pts != nullptr && pts->IsValid()) {
    frame->pts = Private::TimeStampToAVTime(*pts, base);
    frame->best_effort_timestamp = frame->pts;
  }
  if (duration != nullptr && duration->IsValid() && timeBase.IsValid()) {
    const int64_t ticks = Private::TimeStampToAVTime(*duration, base);
    // A negative result, which AV_NOPTS_VALUE also is, would not be a length, so the duration then
    // stays as it was.
    if (ticks >= 0) {
      SetFrameDuration(frame, ticks);
    }
  }
}

// The frame's presentation stamp in the params' time bases; an invalid stamp when it has none.
void SetSamplePresentationTime(const media::MutableSample& sample, const AVFrame* frame,
                               const AVFrameParams& params) {
  // Stamps count in frameTimeBase and are moved to outputTimeBase only when that one is valid. A
  // frame without a usable stamp leaves the sample's own stamp unset, and the conversion goes on.
  const int64_t pts = Private::FindBestPTS(frame, Private::BEST_PTS_BEST_EFFORT);
  if (pts == AV_NOPTS_VALUE || !TimeStamp::IsValidValue(pts)) {
    return;
  }
  TimeStamp stamp(pts, params.frameTimeBase);
  if (params.outputTimeBase.IsValid()) {
    stamp.ChangeTimeBase(params.outputTimeBase);
  }
  sample.SetPresentationTimeStamp(stamp);
}

// Allocates the payload and hands it to the sample. With a pool the `alignment` argument is not
// used: the pool makes its blocks with 128 itself.
Status AttachBuffer(const media::MutableSample& sample, uint64_t size, uint64_t alignment, SharedPointer<Buffer>& buffer,
                    PictureBufferPool* pool = nullptr) {
  const bool made = pool != nullptr ? pool->Acquire(buffer, size) : Buffer::Malloc::Create(buffer, size, alignment, 32);
  if (!made || buffer == nullptr) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Allocating Buffer.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = sample.SetSampleBuffer(buffer);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Setting Sample Buffer.\n", StatusToCString(status));
    return status;
  }
  ZVMAF_ASSERT(sample.GetSampleBuffer() == buffer->GetBufferPtr());
  ZVMAF_ASSERT(sample.GetSampleBufferSize() == buffer->GetBufferSize());
  return STATUS_SUCCESS;
}

// The description is filled before the size is looked at, then the samples are copied tightly
// packed. A frame with no samples or channels ends in success without a buffer, which
// CreateMediaSample turns into an empty result.
Status CopyAudio(const media::MutableSample& sample, const AVFrame* frame) {
  media::AudioSampleDesc* aDesc = sample.GetAudioSampleDesc();
  ZVMAF_ASSERT_TEXT(aDesc != nullptr, "aDesc != NULL");
  const auto format = static_cast<enum AVSampleFormat>(frame->format);
  const int32_t sampleFormat = Private::ConvertFFMPEGAudioSampleFormat(frame->format);
  aDesc->SetSampleFormat(sampleFormat);
  if (sampleFormat != ::zvmaf::proto::BYTE_ORDER_UNSET) {
    aDesc->SetAudioType(media::proto::AUDIO_TYPE_LPCM);
  }
  aDesc->SetBufferLayout(Private::AVSampleFormatToBufferLayout(frame->format));
  const int channels = Private::ChannelLayoutChannels(frame->ch_layout);
  aDesc->SetSampleRate(frame->sample_rate);
  aDesc->SetChannels(channels);
  if (aDesc->GetAudioType() == media::proto::AUDIO_TYPE_LPCM) {
    const int32_t bitrate = media::AudioSampleDesc::GetPCMBitrate(sampleFormat, channels, frame->sample_rate);
    if (bitrate > 0) {
      aDesc->SetBitrate(bitrate);
    }
  }
  if (frame->nb_samples <= 0 || channels <= 0) {
    return STATUS_SUCCESS;
  }
  // Alignment 1 leaves out FFmpeg's padding, so the size is samples times channels times sample
  // bytes: 1024 stereo samples of 16 bits take 4096. ReferenceAudio counts samples back from the
  // payload size and would take padding for sound.
  const int size = ffmpeg.av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, format, 1);
  if (size < 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Obtaining BufferSize.\n",
                          Private::AVErrorToString(size).c_str());
    return STATUS_ERROR;
  }
  if (size == 0) {
    return STATUS_SUCCESS;
  }
  if (frame->sample_rate > 0) {
    // nb_samples already counts per channel: divided by the channels again, a stereo buffer
    // would last half its length, and the player, which adds these up for its queue, would
    // hold twice the sound it thinks it holds.
    aDesc->GetDuration()->Set(frame->nb_samples, 1, frame->sample_rate);
  }
  SharedPointer<Buffer> buffer;
  Status status = AttachBuffer(sample, static_cast<uint64_t>(size), 32, buffer);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  // For planar sound av_samples_fill_arrays writes one pointer per channel, so more channels than
  // `planes` has room for must be turned away before it is called.
  if (channels > kMaxAudioChannels) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "FIXME! Too Many Audio Channels.\n");
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  uint8_t* planes[kMaxAudioChannels] = {};
  int lineSize = 0;
  int result = ffmpeg.av_samples_fill_arrays(planes, &lineSize, buffer->GetMutableBufferPtr(), channels,
                                             frame->nb_samples, format, 1);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Obtaining BufferLayout.\n",
                          Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  // extended_data, not data: planar sound with more than 8 channels has only its first 8 plane
  // pointers in `data`.
  result = ffmpeg.av_samples_copy(planes, frame->extended_data, 0, 0, frame->nb_samples, channels, format);
  if (result < 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Copying Audio.\n", Private::AVErrorToString(result).c_str());
    return STATUS_ERROR;
  }
  return STATUS_SUCCESS;
}

// METADATA_SUBTYPE_UNSET tells CopyPictureSideData that an entry is not user data and is to be
// passed over.
media::proto::MetaDataSubType UserDataSubType(int type) {
  switch (type) {
    case AV_FRAME_DATA_H264_T35_USERDATA:
      return media::proto::METADATA_SUBTYPE_H264_T35_USER_DATA;
    case AV_FRAME_DATA_H264_UNREG_USERDATA:
      return media::proto::METADATA_SUBTYPE_H264_UNREG_USER_DATA;
    case AV_FRAME_DATA_HEVC_T35_USERDATA:
      return media::proto::METADATA_SUBTYPE_HEVC_T35_USER_DATA;
    case AV_FRAME_DATA_HEVC_UNREG_USERDATA:
      return media::proto::METADATA_SUBTYPE_HEVC_UNREG_USER_DATA;
    case AV_FRAME_DATA_MPEG2_USERDATA:
      return media::proto::METADATA_SUBTYPE_MPEG2_USER_DATA;
    default:
      return media::proto::METADATA_SUBTYPE_UNSET;
  }
}

void CopyPictureSideData(const media::MutableSample& sample, const media::PictureSampleDesc& pDesc,
                         const AVFrame* frame) {
  for (int i = 0; i < frame->nb_side_data; ++i) {
    const AVFrameSideData* sideData = frame->side_data[i];
    const int type = static_cast<int>(sideData->type);
    const media::proto::MetaDataSubType subType = UserDataSubType(type);
    if (subType == media::proto::METADATA_SUBTYPE_UNSET) {
      continue;
    }
    QVAVFrameSideDataR record;
    // An entry that cannot be read, or that comes back empty or with another type, is reported and
    // left out; the picture is still delivered with the rest.
    if (ffmpeg.QVAVUtil_AVFrameSideData_GetSideDataR(sideData, &record, type) != 0) {
      ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Retrieving SideData.\n");
      continue;
    }
    if (record.type == type && record.data != nullptr && record.size > 0) {
      sample.AppendFromBuffer(record.data, static_cast<uint64_t>(record.size), media::proto::METADATA_TYPE_MPEG_USER_DATA,
                              subType);
    } else {
      ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Unexpected SideData.\n");
    }
  }
  // The field sense goes in only beside user data, and the count tells whether the loop added any,
  // the sample being new. The time code is appended after this test, so a picture with a time code
  // alone gets no field sense entry.
  if (sample.GetMetaDataCount() > 0) {
    sample.AppendFromBuffer(std::string(pDesc.GetFieldTypeFullName()), media::proto::METADATA_TYPE_MPEG_USER_DATA,
                            media::proto::METADATA_SUBTYPE_USER_DATA_FIELD_SENSE);
  }
  const AVFrameSideData* timeCode = ffmpeg.av_frame_get_side_data(frame, AV_FRAME_DATA_S12M_TIMECODE);
  if (timeCode != nullptr) {
    sample.AppendFromBuffer(timeCode->data, timeCode->size, media::proto::METADATA_TYPE_FFMPEG_HINTS,
                            media::proto::METADATA_SUBTYPE_FFMPEG_TIMECODE_ARRAY);
  }
}

// A frame whose planes already lie in its first FFmpeg buffer exactly as the packed layout
// would put them (the usual case for RGBA out of a filter graph) needs no copy: the sample
// takes a reference to that buffer, which goes back to FFmpeg's pool when the sample dies.
bool IsPackedInFirstBuffer(const AVFrame* frame, uint64_t size) {
  const AVBufferRef* first = frame->buf[0];
  // The first plane has to start inside the buffer and leave `size` bytes up to its end; otherwise
  // the shared payload would run past the memory that the reference keeps alive.
  if (first == nullptr || frame->data[0] == nullptr || frame->data[0] < first->data ||
      frame->data[0] + size > first->data + first->size) {
    return false;
  }
  uint8_t* planes[4] = {};
  int strides[4] = {};
  const auto format = static_cast<enum AVPixelFormat>(frame->format);
  // Asks FFmpeg where a packed picture at this address would have its planes and compares that
  // with where they are. An RGBA row 1918 pixels wide packs into 7672 bytes, so a frame that pads
  // it to 7680 fails here.
  if (ffmpeg.av_image_fill_arrays(planes, strides, frame->data[0], format, frame->width, frame->height, 1) < 0) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (planes[i] != frame->data[i] || (planes[i] != nullptr && strides[i] != frame->linesize[i])) {
      return false;
    }
  }
  return true;
}

// The frame's first buffer as the sample's payload, from the first plane on; the reference it
// takes goes back to FFmpeg when the sample's buffer dies.
bool ShareFirstBuffer(const media::MutableSample& sample, const AVFrame* frame, uint64_t size) {
  AVBufferRef* reference = ffmpeg.av_buffer_ref(frame->buf[0]);
  if (reference == nullptr) {
    return false;
  }
  // The buffer's release callback becomes the owner of `reference`; it is mutable because
  // av_buffer_unref clears the pointer it is given. Until the buffer object exists nothing else
  // would drop the reference, so the failed allocation below has to do it by hand.
  SharedPointer<Buffer> buffer(new (std::nothrow) Buffer::External(
      frame->data[0], size, [reference]() mutable { ffmpeg.av_buffer_unref(&reference); }));
  if (buffer == nullptr) {
    ffmpeg.av_buffer_unref(&reference);
    return false;
  }
  if (sample.SetSampleBuffer(buffer) != STATUS_SUCCESS) {
    return false;  // the buffer's release drops the reference
  }
  return true;
}

bool ShareFrameBuffer(const media::MutableSample& sample, const AVFrame* frame, uint64_t size) {
  return IsPackedInFirstBuffer(frame, size) && ShareFirstBuffer(sample, frame, size);
}

// The bytes from the frame's first plane to the end of its first buffer when every plane lies
// whole in that buffer, after the first plane and within offsets a description holds; else 0.
uint64_t FirstBufferSpan(const AVFrame* frame) {
  const AVBufferRef* first = frame->buf[0];
  const auto format = static_cast<enum AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* descriptor = ffmpeg.av_pix_fmt_desc_get(format);
  int rowBytes[4] = {};
  // In these formats the data pointers and line sizes do not describe plain rows of pixels: there
  // is a palette in the second plane, a hardware surface, or pixels packed across byte limits.
  constexpr uint64_t kOtherLayouts = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM;
  if (first == nullptr || descriptor == nullptr || (descriptor->flags & kOtherLayouts) != 0 ||
      frame->data[0] == nullptr || frame->data[0] < first->data ||
      ffmpeg.av_image_fill_linesizes(rowBytes, format, frame->width) < 0) {
    return 0;
  }
  const uint8_t* end = first->data + first->size;
  const uint64_t span = static_cast<uint64_t>(end - frame->data[0]);
  // Descriptions store plane offsets as int32, so a longer span could not be expressed.
  if (frame->data[0] >= end || span > static_cast<uint64_t>(INT32_MAX)) {
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    const int rows = PlaneRows(descriptor, i, frame->height);
    if (rows == 0) {
      continue;
    }
    const uint8_t* plane = frame->data[i];
    const int64_t stride = frame->linesize[i];
    // Negative strides (pictures stored bottom up) and planes before the first one cannot be
    // written as offsets from the payload start. A later plane at the first plane's address would
    // get offset 0, which the readers of a description take for no plane.
    if (plane == nullptr || plane < frame->data[0] || stride < rowBytes[i] || stride <= 0 ||
        (i != 0 && plane == frame->data[0])) {
      return 0;
    }
    const uint64_t offset = static_cast<uint64_t>(plane - frame->data[0]);
    // The last row needs only its pixels, not its padding. Luma 1920 bytes wide with stride 2048
    // and 1080 rows needs 2048 * 1079 + 1920 = 2211712 bytes.
    if (offset + static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows - 1) + static_cast<uint64_t>(rowBytes[i]) >
        span) {
      return 0;
    }
  }
  return span;
}

// True with `filled` false when the frame holds no picture to copy.
Status CopyPicture(const media::MutableSample& sample, const AVFrame* frame, const AVFrameParams& params, bool& filled) {
  // Tries three ways in turn: the first buffer with the frame's own planes, the first buffer when
  // it is already packed, and a copy. The returns before the payload leave `filled` false, so a
  // frame without dimensions yields success and no sample.
  filled = false;
  media::PictureSampleDesc* pDesc = sample.GetPictureSampleDesc();
  ZVMAF_ASSERT_TEXT(pDesc != nullptr, "pDesc != NULL");
  pDesc->SetPixelFormat(Private::ConvertFFMPEGPixelFormatActual(frame->format));
  pDesc->SetResolution(frame->width, frame->height);
  pDesc->SetFieldType(Private::GetFrameFieldType(frame));
  if (frame->repeat_pict != 0) {
    pDesc->SetRepeatField(media::proto::REPEAT_FIELD_YES);
  }
  if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0) {
    pDesc->SetPixelAspectRatio(frame->sample_aspect_ratio.num, frame->sample_aspect_ratio.den);
  }
  pDesc->SetConcealed((frame->decode_error_flags & FF_DECODE_ERROR_CONCEALMENT_ACTIVE) != 0);
  const int64_t duration = FrameDuration(frame);
  if (duration > 0) {
    TimeStamp stamp(duration, params.frameTimeBase);
    if (params.outputTimeBase.IsValid()) {
      stamp.ChangeTimeBase(params.outputTimeBase);
    }
    *pDesc->GetDuration() = stamp;
  }
  SetSamplePresentationTime(sample, frame, params);
  if (frame->width <= 0 || frame->height <= 0) {
    return STATUS_SUCCESS;
  }
  const auto format = static_cast<enum AVPixelFormat>(frame->format);
  const int size = ffmpeg.av_image_get_buffer_size(format, frame->width, frame->height, 1);
  if (size < 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Obtaining BufferSize.\n",
                          Private::AVErrorToString(size).c_str());
    return STATUS_ERROR;
  }
  if (size == 0) {
    return STATUS_SUCCESS;
  }
  uint8_t* planes[4] = {};
  int strides[4] = {};
  // Sharing with the frame's own strides needs both switches, since a caller that did not set
  // keepFrameLayout gets a packed picture. Span 0 means the layout is not shared as it lies, and
  // the packed paths take over.
  const uint64_t span = params.shareFrameBuffer && params.keepFrameLayout ? FirstBufferSpan(frame) : 0;
  if (span > 0 && ShareFirstBuffer(sample, frame, span)) {
    // As the frame lies: its planes and strides, its padded rows untouched.
    for (int i = 0; i < 4; ++i) {
      planes[i] = frame->data[i];
      strides[i] = frame->linesize[i];
    }
  } else {
    const bool shared = params.shareFrameBuffer && ShareFrameBuffer(sample, frame, static_cast<uint64_t>(size));
    if (!shared) {
      SharedPointer<Buffer> buffer;
      const Status status = AttachBuffer(sample, static_cast<uint64_t>(size), 128, buffer, params.bufferPool);
      if (status != STATUS_SUCCESS) {
        return status;
      }
    }
    // For a shared payload this recomputes the layout that IsPackedInFirstBuffer has compared with
    // the frame's, so `planes` lands on the frame's own planes; for a new buffer it gives the
    // places to copy to.
    uint8_t* payloadStart = static_cast<uint8_t*>(const_cast<void*>(sample.GetSampleBuffer()));
    const int result = ffmpeg.av_image_fill_arrays(planes, strides, payloadStart, format, frame->width, frame->height, 1);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF_IN("CreateMediaSample", "Error '%s' Obtaining BufferLayout.\n",
                            Private::AVErrorToString(result).c_str());
      return STATUS_ERROR;
    }
    if (!shared) {
      ffmpeg.av_image_copy(planes, strides, const_cast<const uint8_t**>(frame->data), frame->linesize, format,
                           frame->width, frame->height);
    }
  }
  const uint8_t* payload = static_cast<const uint8_t*>(sample.GetSampleBuffer());
  for (int i = 0; i < 4; ++i) {
    if (planes[i] == nullptr) {
      continue;
    }
    // Offsets count from the payload start, which is the first plane in the shared cases too. A
    // packed 8-bit 4:2:0 picture of 1920x1080 with three planes gets offsets 0, 2073600 and
    // 2592000.
    const int64_t offset = planes[i] - payload;
    if (offset >= 0) {
      pDesc->SetPlaneOffset(i, static_cast<int32_t>(offset));
    }
    if (strides[i] >= 0) {
      pDesc->SetPlaneStride(i, strides[i]);
    }
  }
  CopyPictureSideData(sample, *pDesc, frame);
  filled = true;
  return STATUS_SUCCESS;
}

}  // namespace

// What the pool shares with buffers still in use. The pool holds it through a shared_ptr and the
// buffers see it through a weak_ptr, so a buffer may outlive its pool. The mutex guards `waiting`,
// which the thread that drops a buffer also writes; `keep` is set at construction and not changed
// afterwards.
struct PictureBufferPool::Blocks {
  std::mutex mutex;
  size_t keep = 0;
  std::vector<SharedPointer<Buffer::Malloc>> waiting;
};

PictureBufferPool::PictureBufferPool(size_t keep) : blocks_(std::make_shared<Blocks>()) { blocks_->keep = keep; }

PictureBufferPool::~PictureBufferPool() = default;

// Hands out a buffer that wraps a block and offers the block to `waiting` again when the buffer is
// released. Blocks are matched by exact size: after a change from 1280x720 to 1920x1080 RGBA,
// 3686400 to 8294400 bytes, the first call throws the small ones away.
bool PictureBufferPool::Acquire(SharedPointer<Buffer>& out, uint64_t size) {
  out.reset();
  SharedPointer<Buffer::Malloc> block;
  {
    std::lock_guard<std::mutex> lock(blocks_->mutex);
    auto& waiting = blocks_->waiting;
    while (!waiting.empty() && !block.HasObject()) {
      // The match is copied out before the pop, so the block survives it; the loop then ends and
      // leaves the rest waiting.
      if (waiting.back()->GetBufferSize() == size) block = waiting.back();
      waiting.pop_back();  // a block of another size is of no more use
    }
  }
  // Allocates outside the lock, so that it does not hold up a thread returning a block.
  if (!block.HasObject() && !Buffer::Malloc::Create(block, size, 128, 32)) {
    return false;
  }
  std::weak_ptr<Blocks> home = blocks_;
  // The callback holds the block, so the memory lives as long as the buffer does. On release the
  // block goes back if the pool still exists and fewer than `keep` are waiting; otherwise it goes
  // with the callback. A pool with `keep` 0 thus reuses nothing.
  SharedPointer<Buffer> buffer(new (std::nothrow) Buffer::External(block->GetMutableBufferPtr(), size, [home, block]() {
    if (std::shared_ptr<Blocks> blocks = home.lock()) {
      std::lock_guard<std::mutex> lock(blocks->mutex);
      if (blocks->waiting.size() < blocks->keep) blocks->waiting.push_back(block);
    }
  }));
  if (buffer == nullptr) {
    return false;
  }
  out = buffer;
  return true;
}

AVFrameParams::~AVFrameParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void AVFrameParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

AVFrame* AVFrameAlloc() {
  // The table's entries are null until the library is loaded, so the start-up has to come before
  // the first call through it.
  LibraryInitOrDie();
  return ffmpeg.av_frame_alloc();
}

void AVFrameFreeP(AVFrame** frame) {
  if (frame == nullptr || *frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return;
  }
  ffmpeg.av_frame_unref(*frame);
  ffmpeg.av_frame_free(frame);
}

bool AVFrameAllocShared(SharedPointer<AVFrame>& holder) {
  holder.reset();
  AVFrame* frame = AVFrameAlloc();
  if (frame == nullptr) {
    return false;
  }
  // The holder's constructor frees the frame through the deleter if its bookkeeping fails.
  holder.reset(frame, [](AVFrame* owned) { AVFrameFreeP(&owned); });
  return holder != nullptr;
}

// Rescales the stamps and the duration in place. False means a null frame or an invalid base, and
// the frame is then unchanged.
bool AVFrameConvertTimeBase(AVFrame* frame, const Quotient& from, const Quotient& to) {
  if (frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return false;
  }
  if (!from.IsValid() || !to.IsValid()) {
    return false;
  }
  // Equal bases return before time_base is written, so the frame keeps whatever it held there.
  if (from.GetNumerator() == to.GetNumerator() && from.GetDenominator() == to.GetDenominator()) {
    return true;
  }
  frame->pts = ConvertFrameTime(frame->pts, from, to);
  frame->pkt_dts = ConvertFrameTime(frame->pkt_dts, from, to);
  frame->best_effort_timestamp = ConvertFrameTime(frame->best_effort_timestamp, from, to);
  const int64_t frameDuration = FrameDuration(frame);
  // The duration uses 0 for unknown, where the stamps use AV_NOPTS_VALUE, so a failed conversion
  // has to be turned back into 0.
  const int64_t duration = frameDuration > 0 ? ConvertFrameTime(frameDuration, from, to) : 0;
  SetFrameDuration(frame, duration != AV_NOPTS_VALUE && duration > 0 ? duration : 0);
  frame->time_base = ToAVRational(to);
  return true;
}

bool AVFrameConvertTimeBase(AVFrame* frame, int32_t fromNumerator, int32_t fromDenominator, const Quotient& to) {
  return AVFrameConvertTimeBase(frame, Quotient(fromNumerator, fromDenominator), to);
}

bool AVFrameConvertTimeBase(AVFrame* frame, const Quotient& from, int32_t toNumerator, int32_t toDenominator) {
  return AVFrameConvertTimeBase(frame, from, Quotient(toNumerator, toDenominator));
}

bool AVFrameConvertTimeBase(AVFrame* frame, int32_t fromNumerator, int32_t fromDenominator, int32_t toNumerator,
                            int32_t toDenominator) {
  return AVFrameConvertTimeBase(frame, Quotient(fromNumerator, fromDenominator), Quotient(toNumerator, toDenominator));
}

// A const sample may have other readers, so its buffer is marked read-only; FFmpeg code that first
// makes a frame writable then gets its own copy. The MutableSample overload leaves the buffer
// writable.
Status CreateReferencedFrame(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase, bool interleave) {
  return CreateReferencedFrame(frame, sample, timeBase, interleave, true);
}

Status CreateReferencedFrame(AVFrame* frame, const media::MutableSample& sample, const Quotient& timeBase,
                             bool interleave) {
  return CreateReferencedFrame(frame, media::Sample(sample), timeBase, interleave, false);
}

Status CreateReferencedFrame(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase, bool interleave,
                             bool readOnly) {
  const media::AudioSampleDesc* aDesc = sample.GetAudioSampleDesc();
  // A layout that is neither interleaved nor unset counts as planar. Such sound is rearranged only
  // when the caller asks for `interleave`; other samples go on as they are.
  const bool planar = sample.GetSampleType() == media::proto::SAMPLE_TYPE_AUDIO && aDesc != nullptr &&
                      aDesc->GetBufferLayout() != media::proto::BUFFER_LAYOUT_INTERLEAVED &&
                      aDesc->GetBufferLayout() != media::proto::BUFFER_LAYOUT_UNSET;
  if (!planar || !interleave) {
    return CreateReferencedFrameActual(frame, sample, timeBase, readOnly);
  }
  media::MutableSample interleaved;
  const Status status = media::AudioProcessor::InterleaveSamples(interleaved, sample, 0, 32);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Interleaving Samples.\n");
    return status;
  }
  // The copy keeps the planar order and description: put its channels side by side here, so
  // that the frame never claims more planes than it points to.
  media::AudioSampleDesc* copyDesc = interleaved.GetAudioSampleDesc();
  if (copyDesc != nullptr && copyDesc->GetBufferLayout() == media::proto::BUFFER_LAYOUT_PLANAR) {
    if (!InterleavePlanarPayload(interleaved, copyDesc->GetChannels(),
                                 media::AudioSampleDesc::GetBytesPerSample(copyDesc->GetSampleFormat()))) {
      ZVMAF_ERROR_PRINTF("Interleaving Samples.\n");
      return STATUS_INSUFFICIENT_MEMORY;
    }
    copyDesc->SetBufferLayout(media::proto::BUFFER_LAYOUT_INTERLEAVED);
  }
  // The frame's buffer takes its own reference to the rearranged sample, so `interleaved` may go
  // out of scope here.
  return CreateReferencedFrameActual(frame, media::Sample(interleaved), timeBase, readOnly);
}

namespace {

// Describes the payload that CreateReferencedFrameActual has already attached; no sound is copied.
// Sound that is not LPCM is refused, since a frame holds decoded samples.
Status ReferenceAudio(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase) {
  const media::AudioSampleDesc* aDesc = sample.GetAudioSampleDesc();
  ZVMAF_ASSERT_TEXT(aDesc != nullptr, "aDesc != NULL");
  if (aDesc->GetAudioType() != media::proto::AUDIO_TYPE_LPCM) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "UnSupported Audio Type '%s'.\n",
                          aDesc->GetMediaTypeFullName());
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  if (aDesc->GetSampleRate() <= 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "InValid Samplerate.\n");
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  const int channels = aDesc->GetChannels();
  if (channels <= 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "InValid Number of Channels.\n");
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  const enum AVSampleFormat format = Private::ConvertAudioSampleFormat(aDesc->GetSampleFormat(), aDesc->GetBufferLayout());
  frame->format = format;
  const int bytesPerSample = ffmpeg.av_get_bytes_per_sample(format);
  if (bytesPerSample <= 0) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "Retrieving Bytes Per Sample.\n");
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  // The sample count below divides by FFmpeg's sample size, so that must agree with the engine's.
  // A format that takes 3 bytes in the payload but 4 in FFmpeg would otherwise be cut into wrong
  // samples.
  if (bytesPerSample != media::AudioSampleDesc::GetBytesPerSample(aDesc->GetSampleFormat())) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "UnExpected Bytes Per Sample.\n");
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  // 4096 bytes of 16-bit stereo give 4096 / (2 * 2) = 1024 samples per channel; bytes that do not
  // fill a whole frame are left out.
  const uint64_t samples = sample.GetSampleBufferSize() / (static_cast<uint64_t>(channels) * bytesPerSample);
  frame->nb_samples = static_cast<int>(samples);
  frame->linesize[0] = aDesc->GetBufferLayout() == media::proto::BUFFER_LAYOUT_PLANAR ? bytesPerSample * frame->nb_samples : 0;
  frame->sample_rate = aDesc->GetSampleRate();
  // A channel layout can own memory, so it is released before it is overwritten. The default
  // layout follows from the count alone: 2 channels become stereo, 6 become 5.1.
  ffmpeg.av_channel_layout_uninit(&frame->ch_layout);
  ffmpeg.av_channel_layout_default(&frame->ch_layout, channels);
  SetFrameTimeStamps(frame, aDesc->GetPresentationTimeStamp(), aDesc->GetDuration(), timeBase);
  return STATUS_SUCCESS;
}

// Fills in the picture's properties, then points the planes into the attached payload, by the
// described layout or, without one, as a packed picture. A sample without payload gives a frame
// with properties and no planes.
Status ReferencePicture(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase) {
  const media::PictureSampleDesc* pDesc = sample.GetPictureSampleDesc();
  ZVMAF_ASSERT_TEXT(pDesc != nullptr, "pDesc != NULL");
  const enum AVPixelFormat format = Private::ConvertPixelFormatActual(pDesc->GetPixelFormat());
  frame->format = format;
  frame->width = pDesc->GetResolution().GetWidth();
  frame->height = pDesc->GetResolution().GetHeight();
  frame->sample_aspect_ratio.num = pDesc->GetPixelAspectRatio().GetWidth();
  frame->sample_aspect_ratio.den = pDesc->GetPixelAspectRatio().GetHeight();
  frame->repeat_pict = pDesc->GetRepeatField() != media::proto::REPEAT_FIELD_UNSET ? 1 : 0;
  SetFrameFieldType(frame, pDesc->GetFieldType());
  SetFrameTimeStamps(frame, pDesc->GetPresentationTimeStamp(), pDesc->GetDuration(), timeBase);
  // Through a filter graph, which passes it on to the pictures it makes.
  if (pDesc->IsConcealed()) frame->decode_error_flags |= FF_DECODE_ERROR_CONCEALMENT_ACTIVE;

  uint8_t* payload = static_cast<uint8_t*>(const_cast<void*>(sample.GetSampleBuffer()));
  const uint64_t size = sample.GetSampleBufferSize();
  if (payload == nullptr || size == 0) {
    return STATUS_SUCCESS;
  }
  // A missing layout shows as no positive stride and no positive offset in plane 0. A described
  // picture whose first plane starts at 0 still has a positive stride, so it takes the other path.
  if (pDesc->GetPlaneStride(0) <= 0 && pDesc->GetPlaneOffset(0) <= 0) {
    const int result = ffmpeg.av_image_fill_arrays(frame->data, frame->linesize, payload, format, frame->width,
                                                   frame->height, 1);
    if (result < 0) {
      ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "Error '%s' Obtaining BufferLayout.\n",
                            Private::AVErrorToString(result).c_str());
      return STATUS_ERROR;
    }
    // The packed picture must lie inside the payload, or FFmpeg would read past its end.
    if (static_cast<uint64_t>(result) > size) {
      ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "Picture of %d Bytes in a Payload of %llu Bytes.\n", result,
                            static_cast<unsigned long long>(size));
      return STATUS_UNSUPPORTED_MEDIA_FORMAT;
    }
    return STATUS_SUCCESS;
  }
  // FFmpeg takes data and linesize as given, so a plane that runs past the payload has to be
  // refused before the pointers are set.
  if (!PlanesFitPayload(*pDesc, format, frame->height, size)) {
    ZVMAF_ERROR_PRINTF_IN("CreateReferencedFrameActual", "Planes Exceed the Payload of %llu Bytes.\n",
                          static_cast<unsigned long long>(size));
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  for (int i = 0; i < media::PictureSampleDesc::MaxNumPlanes(); ++i) {
    frame->data[i] = pDesc->GetPlanePointer(payload, i);
    frame->linesize[i] = pDesc->GetPlaneStride(i);
  }
  return STATUS_SUCCESS;
}

}  // namespace

Status CreateReferencedFrameActual(AVFrame* frame, const media::Sample& sample, const Quotient& timeBase,
                                   bool readOnly) {
  if (frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  // Drops what the frame held, which may be the last reference to an earlier sample, and resets
  // the fields to their defaults, so that those not set below do not carry over.
  ffmpeg.av_frame_unref(frame);
  if (timeBase.IsValid()) {
    frame->time_base = ToAVRational(timeBase);
  }
  const void* payload = sample.GetSampleBuffer();
  const uint64_t size = sample.GetSampleBufferSize();
  if (payload != nullptr && size != 0) {
    // The heap record holds its own sample reference, and av_buffer_create gets it as the opaque
    // argument of Delete. The payload thus stays alive until the last AVBufferRef goes, even when
    // a filter graph keeps one after `frame` has been unreferenced.
    auto* reference = new FrameSampleReference{sample};
    AVBufferRef* avBufferRef =
        ffmpeg.av_buffer_create(static_cast<uint8_t*>(const_cast<void*>(payload)), size, Delete, reference,
                                readOnly ? AV_BUFFER_FLAG_READONLY : 0);
    ZVMAF_ASSERT_TEXT(avBufferRef != nullptr, "avBufferRef != NULL");
    // The frame takes over the one reference, so the sample lives exactly as long as it does.
    frame->buf[0] = avBufferRef;
    frame->data[0] = static_cast<uint8_t*>(const_cast<void*>(payload));
    frame->extended_data = frame->data;
  }
  Status status = STATUS_SUCCESS;
  switch (sample.GetSampleType()) {
    case media::proto::SAMPLE_TYPE_AUDIO:
      status = ReferenceAudio(frame, sample, timeBase);
      break;
    case media::proto::SAMPLE_TYPE_PICTURE:
      status = ReferencePicture(frame, sample, timeBase);
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: UnSupported Sample Type '%s'.\n", sample.GetSampleTypeFullName());
      status = STATUS_UNSUPPORTED_MEDIA_TYPE;
      break;
  }
  // The unref also drops buf[0] and, through Delete, the sample reference, so a failed call gives
  // back an empty frame that holds no sample.
  if (status != STATUS_SUCCESS) {
    ffmpeg.av_frame_unref(frame);
  }
  return status;
}

// The free callback of the buffer made above; it runs on the thread that drops the last buffer
// reference. `data` is not freed here, because those bytes belong to the sample and this record
// only held a reference to it.
void Delete(void* opaque, uint8_t* data) {
  (void)data;
  auto* self = static_cast<FrameSampleReference*>(opaque);
  ZVMAF_ASSERT_TEXT(self != nullptr, "self != NULL");
  ZVMAF_ASSERT_TEXT(self->magic_ == FrameSampleReference::MAGIC, "self->magic_ == MAGIC");
  self->magic_ = 0;
  self->sample.reset();
  delete self;
}

// `out` stays empty unless a whole sample was made. Success with an empty `out` is a normal result
// for a frame without sound samples or picture dimensions, so callers must test both.
Status CreateMediaSample(media::MutableSample& out, const AVFrameParams& params) {
  out.reset();
  const AVFrame* frame = params.frame;
  if (frame == nullptr) {
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  if (params.sampleType != media::proto::SAMPLE_TYPE_AUDIO && params.sampleType != media::proto::SAMPLE_TYPE_PICTURE) {
    ZVMAF_ERROR_PRINTF("FIX ME:\n");
    return STATUS_UNSUPPORTED_MODE;
  }
  media::MutableSample sample;
  if (!sample.NewMediaSample(static_cast<media::proto::SampleType>(params.sampleType))) {
    ZVMAF_ERROR_PRINTF("Creating New Media Sample.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  media::Sample::Desc* sDesc = sample.GetSampleDesc();
  ZVMAF_ASSERT_TEXT(sDesc != nullptr, "sDesc != NULL");
  sDesc->SetProgramID(params.programID);

  Status status = STATUS_SUCCESS;
  bool filled = false;
  if (params.sampleType == media::proto::SAMPLE_TYPE_AUDIO) {
    // CopyPicture sets the stamp itself; for sound it is done here.
    SetSamplePresentationTime(sample, frame, params);
    status = CopyAudio(sample, frame);
    filled = sample.GetSampleBuffer() != nullptr;
  } else {
    status = CopyPicture(sample, frame, params, filled);
  }
  // Sound can have its buffer attached and still fail in the copy, so `filled` alone is not
  // enough.
  if (status == STATUS_SUCCESS && filled) {
    out = sample;
  }
  return status;
}

// The size without row padding, or -1 for an unknown format or an empty picture. 8-bit 4:2:0 at
// 1920x1080 gives 3110400.
int64_t PackedPictureBytes(int32_t pixelFormat, int32_t width, int32_t height) {
  const enum AVPixelFormat format = Private::ConvertPixelFormatActual(pixelFormat);
  if (format == AV_PIX_FMT_NONE || width <= 0 || height <= 0) {
    return -1;
  }
  const int size = ffmpeg.av_image_get_buffer_size(format, width, height, 1);
  return size < 0 ? -1 : size;
}

// Finds where the planes of a sample's picture lie and whether they lie packed. The result is
// built in a local and copied to `out` at the end, so a false return leaves `out` blank rather
// than half filled.
bool GetPicturePlanes(const media::Sample& sample, PicturePlanes& out) {
  out = PicturePlanes();
  const media::PictureSampleDesc* picture = sample.HasObject() ? sample.GetPictureSampleDesc() : nullptr;
  const auto* payload = static_cast<const uint8_t*>(picture != nullptr ? sample.GetSampleBuffer() : nullptr);
  if (payload == nullptr) {
    return false;
  }
  const enum AVPixelFormat format = Private::ConvertPixelFormatActual(picture->GetPixelFormat());
  const int width = picture->GetResolution().GetWidth();
  const int height = picture->GetResolution().GetHeight();
  const uint64_t size = sample.GetSampleBufferSize();
  const int64_t packedBytes = PackedPictureBytes(static_cast<int32_t>(picture->GetPixelFormat()), width, height);
  const AVPixFmtDescriptor* descriptor = ffmpeg.av_pix_fmt_desc_get(format);
  if (packedBytes < 0 || descriptor == nullptr) {
    return false;
  }
  // The packed layout at the payload's address serves as the answer when the sample describes
  // none; otherwise packedStrides gives the bytes of pixels in one row of a plane. Only addresses
  // are worked out here, and nothing is written through the const_cast.
  uint8_t* packed[4] = {};
  int packedStrides[4] = {};
  if (ffmpeg.av_image_fill_arrays(packed, packedStrides, const_cast<uint8_t*>(payload), format, width, height, 1) <
      0) {
    return false;
  }
  PicturePlanes planes;
  if (picture->GetPlaneStride(0) <= 0 && picture->GetPlaneOffset(0) <= 0) {
    // No layout given: packed, as CreateMediaSample copies pictures.
    if (size < static_cast<uint64_t>(packedBytes)) {
      return false;
    }
    for (int i = 0; i < 4; ++i) {
      planes.data[i] = packed[i];
      planes.strides[i] = packed[i] != nullptr ? packedStrides[i] : 0;
    }
    planes.packed = true;
    out = planes;
    return true;
  }
  planes.packed = true;
  for (int i = 0; i < 4; ++i) {
    const int rows = PlaneRows(descriptor, i, height);
    if (rows == 0) {
      continue;
    }
    const int64_t offset = picture->GetPlaneOffset(i);
    const int64_t stride = picture->GetPlaneStride(i);
    // Unlike in PlanesFitPayload, a plane that the format has but the description lacks fails the
    // whole picture. A stride must hold a full row, while the last row may end without padding, as
    // FirstBufferSpan counts it too.
    if (offset < 0 || stride < packedStrides[i] || stride <= 0 || (offset == 0 && i != 0) ||
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows - 1) +
                static_cast<uint64_t>(packedStrides[i]) >
            size) {
      return false;
    }
    planes.data[i] = payload + offset;
    planes.strides[i] = static_cast<int32_t>(stride);
    // One plane off its packed place or stride is enough to lose `packed`, since
    // CreatePackedPicture passes a packed picture on without rearranging it. Spare bytes after the
    // last plane do not matter.
    planes.packed = planes.packed && planes.data[i] == packed[i] && stride == packedStrides[i];
  }
  out = planes;
  return true;
}

// True when the planes the format has lie inside the payload; it says nothing about whether they
// are packed.
bool HoldsWholePicture(const media::Sample& sample) {
  PicturePlanes planes;
  return GetPicturePlanes(sample, planes);
}

// Gives a picture without row padding and a description to match. A packed picture goes out as the
// sample NewFrom made; another gets a new buffer, from `pool` when there is one.
Status CreatePackedPicture(media::MutableSample& out, const media::Sample& picture, PictureBufferPool* pool) {
  out.reset();
  PicturePlanes planes;
  if (!GetPicturePlanes(picture, planes)) {
    return STATUS_UNSUPPORTED_MEDIA_FORMAT;
  }
  media::MutableSample copy;
  if (!copy.NewFrom(picture)) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  if (planes.packed) {
    out = copy;
    return STATUS_SUCCESS;
  }
  media::PictureSampleDesc* pDesc = copy.GetPictureSampleDesc();
  ZVMAF_ASSERT_TEXT(pDesc != nullptr, "pDesc != NULL");
  const enum AVPixelFormat format = Private::ConvertPixelFormatActual(pDesc->GetPixelFormat());
  const int width = pDesc->GetResolution().GetWidth();
  const int height = pDesc->GetResolution().GetHeight();
  const int64_t size = PackedPictureBytes(static_cast<int32_t>(pDesc->GetPixelFormat()), width, height);
  SharedPointer<Buffer> buffer;
  Status status = AttachBuffer(copy, static_cast<uint64_t>(size), 128, buffer, pool);
  if (status != STATUS_SUCCESS) {
    return status;
  }
  uint8_t* to[4] = {};
  int toStrides[4] = {};
  if (ffmpeg.av_image_fill_arrays(to, toStrides, buffer->GetMutableBufferPtr(), format, width, height, 1) < 0) {
    return STATUS_ERROR;
  }
  // Reads through `planes`, which points into `picture`. That sample still holds the source bytes,
  // although `copy` has had its buffer replaced.
  ffmpeg.av_image_copy(to, toStrides, planes.data, planes.strides, format, width, height);
  for (int i = 0; i < media::PictureSampleDesc::MaxNumPlanes(); ++i) {
    // Cleared first, so that planes the format lacks do not keep a value from the old layout. For
    // NV12 with 1080 rows of 1920 bytes stored at stride 2048, the stride becomes 1920 and the
    // chroma offset goes from 2211840, if it followed the luma directly, to 2073600.
    pDesc->ClearPlane(i);
    if (to[i] != nullptr) {
      pDesc->SetPlane(i, static_cast<int32_t>(to[i] - to[0]), toStrides[i]);
    }
  }
  out = copy;
  return STATUS_SUCCESS;
}

}  // namespace Frame
}  // namespace FFMPEG
}  // namespace zvmaf
