// The conversion family between the media values and their messages.
#include "zvmaf/media/zvmaf_media_proto.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <vector>

#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_dimensions.h"
#include "zvmaf/media/zvmaf_media_plane.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_report.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

namespace pb = google::protobuf;

// The time stamps, rates and sizes inside the descriptions, judged against their defaults.
bool IsDefault(const ::zvmaf::proto::TimeStamp& stamp) {
  // The default instance has no field present, so a stamp counts as default when it reads the same
  // as an empty message, whether or not its fields were written.
  return ::zvmaf::IsEqual(stamp, ::zvmaf::proto::TimeStamp::default_instance());
}
// Only 0/0 is the default. A rate of 0/1 is a value of its own and is kept.
bool IsDefault(const ::zvmaf::proto::Quotient& rate) { return rate.num() == 0 && rate.den() == 0; }
// Both sides must be unset: a width of 1920 with a height of -1 is not the default, and the size
// is kept with its width alone.
bool IsDefault(const proto::Dimensions& size) { return size.width() == -1 && size.height() == -1; }
// A plane that starts at offset 0 with a stride of 1920 is not the default, since both fields must
// be 0.
bool IsDefault(const proto::Plane& plane) { return plane.offset() == 0 && plane.stride() == 0; }

// A kept sub-message is rebuilt through its native value, so it carries the native form.
void KeepTimeStamp(const ::zvmaf::proto::TimeStamp& source, ::zvmaf::proto::TimeStamp* kept) {
  ::zvmaf::Set(kept, TimeStamp(source));
}
// Takes the rate through the native Quotient. Callers test IsDefault first, because asking for the
// mutable target already marks the sub-message present.
void KeepQuotient(const ::zvmaf::proto::Quotient& source, ::zvmaf::proto::Quotient* kept) {
  ::zvmaf::Set(kept, Quotient(source));
}
// Serves resolutions and pixel aspect ratios alike, as both travel in the Dimensions message.
void KeepDimensions(const proto::Dimensions& source, proto::Dimensions* kept) {
  Dimensions(source).ToProtobufMessage(kept);
}

// Compares a message stamp with the pointer a native description hands out. A null pointer is
// unequal to every message, even to one that holds the default stamp.
bool IsEqualTimeStamp(const ::zvmaf::proto::TimeStamp& message, const TimeStamp* stamp) {
  return stamp != nullptr && ::zvmaf::IsEqual(message, *stamp);
}

// Replaces `dest` with the rebuilt `tmp` and answers whether they read the same.
template <typename M>
bool ReplaceWith(M& dest, const M& tmp) {
  // MergeFrom writes only the fields present in its source and appends to repeated ones. Without
  // the Clear, fields holding a default would stay present and table entries would appear twice.
  // `tmp` must not be `dest` itself, or the Clear would wipe both.
  dest.Clear();
  dest.MergeFrom(tmp);
  // The overload for the message type decides what "the same" means, so a field which that
  // comparison skips is copied but not verified here.
  return IsEqual(dest, tmp);
}

// The deprecated fields are only ever carried over, never interpreted; reflection keeps
// their generated accessors (marked deprecated) out of this code.
void CopyDeprecatedFields(const proto::SampleDesc& from, proto::SampleDesc& to) {
  // The fields are looked up by name at run time. A name the schema does not know gives a null
  // descriptor, and that field is then passed over.
  const pb::Descriptor* descriptor = proto::SampleDesc::descriptor();
  const pb::Reflection* reflection = proto::SampleDesc::GetReflection();
  const pb::FieldDescriptor* discontinuity = descriptor->FindFieldByName("__deprecated_discontinuity");
  const pb::FieldDescriptor* counter = descriptor->FindFieldByName("__deprecated_sequence_counter");
  // Only true is copied. Writing false would mark the field present in `to`, which ClearDefaults
  // is there to avoid.
  if (discontinuity != nullptr && reflection->GetBool(from, discontinuity)) {
    reflection->SetBool(&to, discontinuity, true);
  }
  // -1 is this counter's default, so it is left absent for the same reason, while a count of 0 is
  // carried over.
  if (counter != nullptr && reflection->GetInt64(from, counter) != -1) {
    reflection->SetInt64(&to, counter, reflection->GetInt64(from, counter));
  }
}

// An entry with just one of its two numbers set, such as program 1 with a PMT PID of -1, is not a
// default entry.
bool IsDefaultEntry(const proto::PATProgramMapEntry& entry) {
  return entry.program_number() == -1 && entry.pmt_program_id() == -1;
}

}  // namespace

// Reports a sample type that a switch has no case for. The caller passes its own name and a format
// with one %s, which receives the text of the type. It only prints, so the caller still has to
// choose a result.
void PrintUnsupportedSampleType(const char* function, const char* format, int32_t sampleType) {
  ZVMAF_ERROR_PRINTF_IN(function, format, ToFullString(static_cast<proto::SampleType>(sampleType)));
}

// ---- The pointer and message forms shared by every native value.

#define ZVMAF_MEDIA_CONVERSION_FORMS_(Native, Message)                        \
  bool Set(proto::Message& dest, const Native& src) { return src.ToProtobufMessage(dest); } \
  bool Set(proto::Message* dest, const Native& src) {                         \
    if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");                 \
    return Set(*dest, src);                                                   \
  }                                                                           \
  bool Set(Native& dest, const proto::Message& src) {                         \
    dest.Set(src);                                                            \
    return true;                                                              \
  }                                                                           \
  bool Set(Native* dest, const proto::Message& src) {                         \
    if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");                 \
    return Set(*dest, src);                                                   \
  }                                                                           \
  bool ClearDefaults(proto::Message* dest) {                                  \
    if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");                 \
    return ClearDefaults(*dest);                                              \
  }
// Each line below generates five functions: Set towards the message and Set towards the native
// value, both by reference and by pointer, and the pointer form of ClearDefaults. The reference
// form of ClearDefaults and the comparisons are written by hand for each type further down. The
// macro takes the native type first and the message second, which matters for Sample::Desc, whose
// message is SampleDesc.
ZVMAF_MEDIA_CONVERSION_FORMS_(ProgramID, ProgramID)
ZVMAF_MEDIA_CONVERSION_FORMS_(Dimensions, Dimensions)
ZVMAF_MEDIA_CONVERSION_FORMS_(Plane, Plane)
ZVMAF_MEDIA_CONVERSION_FORMS_(AudioSampleDesc, AudioSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(DataSampleDesc, DataSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(ImageSampleDesc, ImageSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(PictureSampleDesc, PictureSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(StreamSampleDesc, StreamSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(SubtitleSampleDesc, SubtitleSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(VideoSampleDesc, VideoSampleDesc)
ZVMAF_MEDIA_CONVERSION_FORMS_(Sample::Desc, SampleDesc)
#undef ZVMAF_MEDIA_CONVERSION_FORMS_

#define ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(Message)          \
  bool ClearDefaults(proto::Message* dest) {                  \
    if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL"); \
    return ClearDefaults(*dest);                              \
  }
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(Planes)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(PATProgramMapEntry)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(PAT)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(TSStreamDescriptor)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(PMTStream)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(PMT)
ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_(MetaData)
#undef ZVMAF_MEDIA_CLEAR_DEFAULTS_POINTER_

// ---- ProgramID, Dimensions, Plane, Planes

bool IsEqual(const proto::ProgramID& lhs, const ProgramID& rhs) {
  // The message is read through its getters, so an absent field counts as -1 and equals an unset
  // native field. It passes three integers and builds no ProgramID, which lets ProgramID::Set use
  // it as its own check.
  return rhs.IsEqual(lhs.program_number(), lhs.program_id(), lhs.pmt_program_id());
}
// Compares what the fields read as, not whether they are present: a message with an explicit PID
// of -1 equals one with no PID at all.
bool IsEqual(const proto::ProgramID& lhs, const proto::ProgramID& rhs) {
  return lhs.program_number() == rhs.program_number() && lhs.program_id() == rhs.program_id() &&
         lhs.pmt_program_id() == rhs.pmt_program_id();
}
// The pattern of most ClearDefaults below: copy what differs from its default into a fresh
// message, then put that in place of `dest`. Program 1, PID 256 and an explicit PMT PID of -1 come
// out with the first two fields only. Whatever is not copied into `tmp` is lost, so a field added
// to the schema needs a line here too.
bool ClearDefaults(proto::ProgramID& dest) {
  proto::ProgramID tmp;
  if (dest.program_number() != -1) tmp.set_program_number(dest.program_number());
  if (dest.program_id() != -1) tmp.set_program_id(dest.program_id());
  if (dest.pmt_program_id() != -1) tmp.set_pmt_program_id(dest.pmt_program_id());
  return ReplaceWith(dest, tmp);
}

// Absent sides read as -1, so an empty message equals native dimensions of -1 by -1.
bool IsEqual(const proto::Dimensions& lhs, const Dimensions& rhs) {
  return rhs.IsEqual(lhs.width(), lhs.height());
}
bool IsEqual(const proto::Dimensions& lhs, const proto::Dimensions& rhs) {
  return lhs.width() == rhs.width() && lhs.height() == rhs.height();
}
// Width and height are judged one by one, so a message with only one known side keeps that side.
bool ClearDefaults(proto::Dimensions& dest) {
  proto::Dimensions tmp;
  if (dest.width() != -1) tmp.set_width(dest.width());
  if (dest.height() != -1) tmp.set_height(dest.height());
  return ReplaceWith(dest, tmp);
}
// Writes both fields as they come, so a -1 becomes present in the message. ClearDefaults is the
// step that removes it.
bool Set(proto::Dimensions& dest, int32_t width, int32_t height) {
  dest.set_width(width);
  dest.set_height(height);
  return true;
}
bool Set(proto::Dimensions* dest, int32_t width, int32_t height) {
  if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");
  return Set(*dest, width, height);
}

// Plane fields default to 0 and not to -1, so an empty message equals a cleared plane.
bool IsEqual(const proto::Plane& lhs, const Plane& rhs) {
  return rhs.IsEqual(lhs.offset(), lhs.stride());
}
bool IsEqual(const proto::Plane& lhs, const proto::Plane& rhs) {
  return lhs.offset() == rhs.offset() && lhs.stride() == rhs.stride();
}
// A plane at offset 0 with a stride of 1920 keeps only its stride, and the offset reads back as 0.
bool ClearDefaults(proto::Plane& dest) {
  proto::Plane tmp;
  if (dest.offset() != 0) tmp.set_offset(dest.offset());
  if (dest.stride() != 0) tmp.set_stride(dest.stride());
  return ReplaceWith(dest, tmp);
}

namespace {

// Lets the schema's four separate plane fields be walked by index. An index outside 0 to 2 gives
// plane3, so callers keep to 0 to 3. A plane that is absent reads as the default one, which makes
// the reference usable either way.
const proto::Plane& PlaneOf(const proto::Planes& planes, int32_t index) {
  switch (index) {
    case 0: return planes.plane0();
    case 1: return planes.plane1();
    case 2: return planes.plane2();
    default: return planes.plane3();
  }
}

// The writing counterpart of PlaneOf. Asking for a plane creates it, so even without a later write
// it is present in the message. Code that wants empty planes left out has to test before calling
// this.
proto::Plane* MutablePlaneOf(proto::Planes& planes, int32_t index) {
  switch (index) {
    case 0: return planes.mutable_plane0();
    case 1: return planes.mutable_plane1();
    case 2: return planes.mutable_plane2();
    default: return planes.mutable_plane3();
  }
}

}  // namespace

// Writes every plane of the picture, including the empty ones, so all four sub-messages end up
// present. The picture's ClearDefaults is what drops the unused ones.
bool Set(proto::Planes& dest, const PictureSampleDesc& src) {
  // One text per plane, so that a failed assertion names the plane it happened on. The table is
  // indexed by the plane loop and needs an entry for each plane up to MaxNumPlanes().
  static const char* const kChecks[] = {
      "Set(dest.mutable_plane0(), src.planes[0])", "Set(dest.mutable_plane1(), src.planes[1])",
      "Set(dest.mutable_plane2(), src.planes[2])", "Set(dest.mutable_plane3(), src.planes[3])"};
  for (int32_t i = 0; i < PictureSampleDesc::MaxNumPlanes(); ++i) {
    if (!Set(MutablePlaneOf(dest, i), src.GetPlane(i))) ZVMAF_ASSERT_FAILED(kChecks[i]);
  }
  // Reads the planes back against the source. That comparison also asserts that a picture has
  // exactly four planes.
  return IsEqual(dest, src);
}
bool Set(proto::Planes* dest, const PictureSampleDesc& src) {
  if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");
  return Set(*dest, src);
}
// Touches only the planes of the picture. Planes absent from the message read as 0 and 0, so they
// overwrite what `dest` held and no stale layout stays behind.
bool Set(PictureSampleDesc& dest, const proto::Planes& src) {
  for (int32_t i = 0; i < PictureSampleDesc::MaxNumPlanes(); ++i) {
    const proto::Plane& plane = PlaneOf(src, i);
    dest.SetPlane(i, plane.offset(), plane.stride());
  }
  return true;
}
bool Set(PictureSampleDesc* dest, const proto::Planes& src) {
  if (dest == nullptr) ZVMAF_ASSERT_FAILED("dest != NULL");
  return Set(*dest, src);
}
bool IsEqual(const proto::Planes& lhs, const PictureSampleDesc& rhs) {
  // The message has four fixed plane fields. If the native count ever changed, the loop of four
  // would skip planes or read past them, so a mismatch stops here.
  if (!(PictureSampleDesc::MaxNumPlanes() == 4)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::PictureSampleDesc::MaxNumPlanes() == 4");
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (!IsEqual(PlaneOf(lhs, i), rhs.GetPlane(i))) return false;
  }
  return true;
}
// An absent plane and one that is present with 0 and 0 compare equal.
bool IsEqual(const proto::Planes& lhs, const proto::Planes& rhs) {
  for (int32_t i = 0; i < 4; ++i) {
    if (!IsEqual(PlaneOf(lhs, i), PlaneOf(rhs, i))) return false;
  }
  return true;
}
// Keeps the planes that carry something, in their own places. With plane 0 at offset 0, plane 1 at
// 2073600, both with a stride of 1920, and two empty planes, plane2 and plane3 are left out and
// plane0 holds just its stride.
bool ClearDefaults(proto::Planes& dest) {
  proto::Planes tmp;
  for (int32_t i = 0; i < 4; ++i) {
    const proto::Plane& plane = PlaneOf(dest, i);
    // The test comes first because MutablePlaneOf would make an empty plane present. The native
    // Plane leaves fields that are 0 absent.
    if (!IsDefault(plane)) Plane(plane).ToProtobufMessage(MutablePlaneOf(tmp, i));
  }
  return ReplaceWith(dest, tmp);
}

// ---- The seven kinds.

bool IsEqual(const proto::StreamSampleDesc& lhs, const StreamSampleDesc& rhs) {
  // The stamp comes last and is compared through a pointer: a description that hands out a null
  // stamp is unequal whatever the message holds.
  return lhs.stream_type() == rhs.GetStreamType() &&
         lhs.stream_subtype() == rhs.GetStreamSubType() && lhs.bitrate() == rhs.GetBitrate() &&
         lhs.offset() == rhs.GetOffset() && IsEqualTimeStamp(lhs.timestamp(), rhs.GetTimeStamp());
}
// Works on what the getters return, so two messages that differ only in which defaults are spelled
// out are equal.
bool IsEqual(const proto::StreamSampleDesc& lhs, const proto::StreamSampleDesc& rhs) {
  return lhs.stream_type() == rhs.stream_type() && lhs.stream_subtype() == rhs.stream_subtype() &&
         lhs.bitrate() == rhs.bitrate() && lhs.offset() == rhs.offset() &&
         ::zvmaf::IsEqual(lhs.timestamp(), rhs.timestamp());
}
// Two kinds of default meet here: enumerations are unset at 0, bitrate and offset at -1. A bitrate
// or offset of 0 is therefore a real value and is kept.
bool ClearDefaults(proto::StreamSampleDesc& dest) {
  proto::StreamSampleDesc tmp;
  if (dest.stream_type() != 0) tmp.set_stream_type(ZVMAF_MEDIA_CHECKED_ENUM(StreamType, dest.stream_type()));
  if (dest.stream_subtype() != 0) {
    tmp.set_stream_subtype(ZVMAF_MEDIA_CHECKED_ENUM(StreamSubType, dest.stream_subtype()));
  }
  if (dest.bitrate() != -1) tmp.set_bitrate(dest.bitrate());
  if (dest.offset() != -1) tmp.set_offset(dest.offset());
  // mutable_timestamp() creates the sub-message, so it may be called only once the stamp is known
  // to differ from the default.
  if (!IsDefault(dest.timestamp())) KeepTimeStamp(dest.timestamp(), tmp.mutable_timestamp());
  return ReplaceWith(dest, tmp);
}

// Equal only if types, layout, rates and both stamps agree. Presentation time and duration each
// need a stamp that is not null on the native side.
bool IsEqual(const proto::AudioSampleDesc& lhs, const AudioSampleDesc& rhs) {
  return lhs.audio_type() == rhs.GetAudioType() && lhs.audio_subtype() == rhs.GetAudioSubType() &&
         lhs.channels() == rhs.GetChannels() && lhs.samplerate() == rhs.GetSampleRate() &&
         lhs.bitrate() == rhs.GetBitrate() && lhs.block_align() == rhs.GetBlockAlign() &&
         lhs.sample_format() == rhs.GetSampleFormat() &&
         lhs.buffer_layout() == rhs.GetBufferLayout() &&
         lhs.channel_mode() == rhs.GetChannelMode() &&
         IsEqualTimeStamp(lhs.presentation_timestamp(), rhs.GetPresentationTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// Equality between messages decides the result of ClearDefaults below, since ReplaceWith ends in
// this overload.
bool IsEqual(const proto::AudioSampleDesc& lhs, const proto::AudioSampleDesc& rhs) {
  return lhs.audio_type() == rhs.audio_type() && lhs.audio_subtype() == rhs.audio_subtype() &&
         lhs.channels() == rhs.channels() && lhs.samplerate() == rhs.samplerate() &&
         lhs.bitrate() == rhs.bitrate() && lhs.block_align() == rhs.block_align() &&
         lhs.sample_format() == rhs.sample_format() &&
         lhs.buffer_layout() == rhs.buffer_layout() && lhs.channel_mode() == rhs.channel_mode() &&
         ::zvmaf::IsEqual(lhs.presentation_timestamp(), rhs.presentation_timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// Numbers are dropped at -1 and enumerations at 0. Two channels at 48000 with a bitrate of -1 keep
// the first two and lose the bitrate.
bool ClearDefaults(proto::AudioSampleDesc& dest) {
  proto::AudioSampleDesc tmp;
  if (dest.audio_type() != 0) tmp.set_audio_type(ZVMAF_MEDIA_CHECKED_ENUM(AudioType, dest.audio_type()));
  if (dest.audio_subtype() != 0) {
    tmp.set_audio_subtype(ZVMAF_MEDIA_CHECKED_ENUM(AudioSubType, dest.audio_subtype()));
  }
  if (dest.channels() != -1) tmp.set_channels(dest.channels());
  if (dest.samplerate() != -1) tmp.set_samplerate(dest.samplerate());
  if (dest.bitrate() != -1) tmp.set_bitrate(dest.bitrate());
  if (dest.block_align() != -1) tmp.set_block_align(dest.block_align());
  if (dest.sample_format() != 0) {
    // The sample format is a ByteOrder, which belongs to ::zvmaf::proto and not to the media
    // schema, so its value is checked directly here before it is stored.
    if (!::zvmaf::proto::ByteOrder_IsValid(dest.sample_format())) {
      ZVMAF_ASSERT_FAILED("::zvmaf::proto::ByteOrder_IsValid(value)");
    }
    tmp.set_sample_format(dest.sample_format());
  }
  if (dest.buffer_layout() != 0) {
    tmp.set_buffer_layout(ZVMAF_MEDIA_CHECKED_ENUM(BufferLayout, dest.buffer_layout()));
  }
  if (dest.channel_mode() != 0) {
    tmp.set_channel_mode(ZVMAF_MEDIA_CHECKED_ENUM(AudioChannelMode, dest.channel_mode()));
  }
  if (!IsDefault(dest.presentation_timestamp())) {
    KeepTimeStamp(dest.presentation_timestamp(), tmp.mutable_presentation_timestamp());
  }
  // Tested apart from the presentation time, so a sample with a known duration and no time stamp
  // keeps the duration alone.
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// Unlike the comparison of two messages below, this one does look at the field type. Two
// descriptions that differ only there are unequal here and equal there.
bool IsEqual(const proto::VideoSampleDesc& lhs, const VideoSampleDesc& rhs) {
  return lhs.video_type() == rhs.GetVideoType() && lhs.video_subtype() == rhs.GetVideoSubType() &&
         lhs.pixel_format() == rhs.GetPixelFormat() &&
         IsEqual(lhs.resolution(), rhs.GetResolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.GetPixelAspectRatio()) &&
         lhs.field_type() == rhs.GetFieldType() && lhs.bitrate() == rhs.GetBitrate() &&
         ::zvmaf::IsEqual(lhs.framerate(), rhs.GetFrameRate()) &&
         lhs.key_frame() == rhs.GetKeyFrame() &&
         IsEqualTimeStamp(lhs.decode_timestamp(), rhs.GetDecodeTimeStamp()) &&
         IsEqualTimeStamp(lhs.presentation_timestamp(), rhs.GetPresentationTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// The field type takes no part here, as the schema comparison has always had it.
bool IsEqual(const proto::VideoSampleDesc& lhs, const proto::VideoSampleDesc& rhs) {
  // As ReplaceWith uses this overload, the result of ClearDefaults for video says nothing about
  // the field type, although that field is copied.
  return lhs.video_type() == rhs.video_type() && lhs.video_subtype() == rhs.video_subtype() &&
         lhs.pixel_format() == rhs.pixel_format() && IsEqual(lhs.resolution(), rhs.resolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.pixel_aspect_ratio()) &&
         lhs.bitrate() == rhs.bitrate() && ::zvmaf::IsEqual(lhs.framerate(), rhs.framerate()) &&
         lhs.key_frame() == rhs.key_frame() &&
         ::zvmaf::IsEqual(lhs.decode_timestamp(), rhs.decode_timestamp()) &&
         ::zvmaf::IsEqual(lhs.presentation_timestamp(), rhs.presentation_timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// Rebuilds the message from the fields that differ from their defaults. Sizes, rates and stamps
// are judged as a whole first, so that no empty sub-message is created for them.
bool ClearDefaults(proto::VideoSampleDesc& dest) {
  proto::VideoSampleDesc tmp;
  if (dest.video_type() != 0) tmp.set_video_type(ZVMAF_MEDIA_CHECKED_ENUM(VideoType, dest.video_type()));
  if (dest.video_subtype() != 0) {
    tmp.set_video_subtype(ZVMAF_MEDIA_CHECKED_ENUM(VideoSubType, dest.video_subtype()));
  }
  if (dest.pixel_format() != 0) {
    tmp.set_pixel_format(ZVMAF_MEDIA_CHECKED_ENUM(PixelFormat, dest.pixel_format()));
  }
  if (!IsDefault(dest.resolution())) KeepDimensions(dest.resolution(), tmp.mutable_resolution());
  if (!IsDefault(dest.pixel_aspect_ratio())) {
    KeepDimensions(dest.pixel_aspect_ratio(), tmp.mutable_pixel_aspect_ratio());
  }
  // Copied although the message comparison skips it. Without this line the field type would be
  // lost and the comparison in ReplaceWith would not notice.
  if (dest.field_type() != 0) tmp.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, dest.field_type()));
  if (dest.bitrate() != -1) tmp.set_bitrate(dest.bitrate());
  if (!IsDefault(dest.framerate())) KeepQuotient(dest.framerate(), tmp.mutable_framerate());
  // The default is false, so only key frames carry the field. An absent field reads as false,
  // which keeps the two cases apart.
  if (dest.key_frame()) tmp.set_key_frame(true);
  if (!IsDefault(dest.decode_timestamp())) {
    KeepTimeStamp(dest.decode_timestamp(), tmp.mutable_decode_timestamp());
  }
  // Decode and presentation time are kept independently, so a frame may carry either one without
  // the other.
  if (!IsDefault(dest.presentation_timestamp())) {
    KeepTimeStamp(dest.presentation_timestamp(), tmp.mutable_presentation_timestamp());
  }
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// Resolution and aspect ratio go through the Dimensions comparison, where an absent side counts as
// -1.
bool IsEqual(const proto::ImageSampleDesc& lhs, const ImageSampleDesc& rhs) {
  return lhs.image_type() == rhs.GetImageType() && lhs.image_subtype() == rhs.GetImageSubType() &&
         IsEqual(lhs.resolution(), rhs.GetResolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.GetPixelAspectRatio()) &&
         lhs.rotation() == rhs.GetRotation() &&
         IsEqualTimeStamp(lhs.presentation_timestamp(), rhs.GetPresentationTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// Covers the same fields as the native comparison above, so both give the same answer for a given
// difference in value.
bool IsEqual(const proto::ImageSampleDesc& lhs, const proto::ImageSampleDesc& rhs) {
  return lhs.image_type() == rhs.image_type() && lhs.image_subtype() == rhs.image_subtype() &&
         IsEqual(lhs.resolution(), rhs.resolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.pixel_aspect_ratio()) &&
         lhs.rotation() == rhs.rotation() &&
         ::zvmaf::IsEqual(lhs.presentation_timestamp(), rhs.presentation_timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// Type, subtype and rotation are unset at 0, sizes at -1 by -1. An image with no time stamp or
// duration ends up without those sub-messages.
bool ClearDefaults(proto::ImageSampleDesc& dest) {
  proto::ImageSampleDesc tmp;
  if (dest.image_type() != 0) tmp.set_image_type(ZVMAF_MEDIA_CHECKED_ENUM(ImageType, dest.image_type()));
  if (dest.image_subtype() != 0) {
    tmp.set_image_subtype(ZVMAF_MEDIA_CHECKED_ENUM(ImageSubType, dest.image_subtype()));
  }
  if (!IsDefault(dest.resolution())) KeepDimensions(dest.resolution(), tmp.mutable_resolution());
  if (!IsDefault(dest.pixel_aspect_ratio())) {
    KeepDimensions(dest.pixel_aspect_ratio(), tmp.mutable_pixel_aspect_ratio());
  }
  if (dest.rotation() != 0) tmp.set_rotation(ZVMAF_MEDIA_CHECKED_ENUM(RotationType, dest.rotation()));
  if (!IsDefault(dest.presentation_timestamp())) {
    KeepTimeStamp(dest.presentation_timestamp(), tmp.mutable_presentation_timestamp());
  }
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// Field type, position and rotation all count here, so the same subtitle placed elsewhere is a
// different description.
bool IsEqual(const proto::SubtitleSampleDesc& lhs, const SubtitleSampleDesc& rhs) {
  return lhs.subtitle_type() == rhs.GetSubtitleType() &&
         lhs.subtitle_subtype() == rhs.GetSubtitleSubType() &&
         IsEqual(lhs.resolution(), rhs.GetResolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.GetPixelAspectRatio()) &&
         lhs.field_type() == rhs.GetFieldType() && lhs.position() == rhs.GetPosition() &&
         lhs.rotation() == rhs.GetRotation() &&
         IsEqualTimeStamp(lhs.presentation_timestamp(), rhs.GetPresentationTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// The field type is compared in this message form too, unlike in the one for video.
bool IsEqual(const proto::SubtitleSampleDesc& lhs, const proto::SubtitleSampleDesc& rhs) {
  return lhs.subtitle_type() == rhs.subtitle_type() &&
         lhs.subtitle_subtype() == rhs.subtitle_subtype() &&
         IsEqual(lhs.resolution(), rhs.resolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.pixel_aspect_ratio()) &&
         lhs.field_type() == rhs.field_type() && lhs.position() == rhs.position() &&
         lhs.rotation() == rhs.rotation() &&
         ::zvmaf::IsEqual(lhs.presentation_timestamp(), rhs.presentation_timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// Follows the common pattern: enumerations go at 0, sizes and stamps as a whole when they hold
// their default, and the rest is moved through `tmp`.
bool ClearDefaults(proto::SubtitleSampleDesc& dest) {
  proto::SubtitleSampleDesc tmp;
  if (dest.subtitle_type() != 0) {
    tmp.set_subtitle_type(ZVMAF_MEDIA_CHECKED_ENUM(SubtitleType, dest.subtitle_type()));
  }
  if (dest.subtitle_subtype() != 0) {
    tmp.set_subtitle_subtype(ZVMAF_MEDIA_CHECKED_ENUM(SubtitleSubType, dest.subtitle_subtype()));
  }
  if (!IsDefault(dest.resolution())) KeepDimensions(dest.resolution(), tmp.mutable_resolution());
  if (!IsDefault(dest.pixel_aspect_ratio())) {
    KeepDimensions(dest.pixel_aspect_ratio(), tmp.mutable_pixel_aspect_ratio());
  }
  if (dest.field_type() != 0) tmp.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, dest.field_type()));
  if (dest.position() != 0) tmp.set_position(ZVMAF_MEDIA_CHECKED_ENUM(PositionType, dest.position()));
  if (dest.rotation() != 0) tmp.set_rotation(ZVMAF_MEDIA_CHECKED_ENUM(RotationType, dest.rotation()));
  if (!IsDefault(dest.presentation_timestamp())) {
    KeepTimeStamp(dest.presentation_timestamp(), tmp.mutable_presentation_timestamp());
  }
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// The time stamp and the duration are both needed from the native side as pointers that are not
// null. Otherwise the answer is false.
bool IsEqual(const proto::DataSampleDesc& lhs, const DataSampleDesc& rhs) {
  return lhs.data_type() == rhs.GetDataType() && lhs.data_subtype() == rhs.GetDataSubType() &&
         lhs.data_format() == rhs.GetDataFormat() && lhs.bitrate() == rhs.GetBitrate() &&
         IsEqualTimeStamp(lhs.timestamp(), rhs.GetTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// Absent and default fields read alike, so the answer is the same before and after ClearDefaults.
bool IsEqual(const proto::DataSampleDesc& lhs, const proto::DataSampleDesc& rhs) {
  return lhs.data_type() == rhs.data_type() && lhs.data_subtype() == rhs.data_subtype() &&
         lhs.data_format() == rhs.data_format() && lhs.bitrate() == rhs.bitrate() &&
         ::zvmaf::IsEqual(lhs.timestamp(), rhs.timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// The format and both types are dropped at 0, the bitrate at -1. A bitrate of 0 stays present.
bool ClearDefaults(proto::DataSampleDesc& dest) {
  proto::DataSampleDesc tmp;
  if (dest.data_type() != 0) tmp.set_data_type(ZVMAF_MEDIA_CHECKED_ENUM(DataType, dest.data_type()));
  if (dest.data_subtype() != 0) {
    tmp.set_data_subtype(ZVMAF_MEDIA_CHECKED_ENUM(DataSubType, dest.data_subtype()));
  }
  if (dest.data_format() != 0) {
    tmp.set_data_format(ZVMAF_MEDIA_CHECKED_ENUM(DataFormat, dest.data_format()));
  }
  if (dest.bitrate() != -1) tmp.set_bitrate(dest.bitrate());
  if (!IsDefault(dest.timestamp())) KeepTimeStamp(dest.timestamp(), tmp.mutable_timestamp());
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// The frame rate of a picture takes no part in either comparison.
bool IsEqual(const proto::PictureSampleDesc& lhs, const PictureSampleDesc& rhs) {
  // The whole native picture is passed for the planes, because the Planes overload fetches them
  // from it by index.
  return lhs.pixel_format() == rhs.GetPixelFormat() && IsEqual(lhs.planes(), rhs) &&
         IsEqual(lhs.resolution(), rhs.GetResolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.GetPixelAspectRatio()) &&
         lhs.field_type() == rhs.GetFieldType() && lhs.repeat_field() == rhs.GetRepeatField() &&
         IsEqualTimeStamp(lhs.presentation_timestamp(), rhs.GetPresentationTimeStamp()) &&
         IsEqualTimeStamp(lhs.duration(), rhs.GetDuration());
}
// Two pictures that differ only in frame rate, say 25/1 and 30/1, are equal here. Code that needs
// to tell them apart has to compare the rate itself.
bool IsEqual(const proto::PictureSampleDesc& lhs, const proto::PictureSampleDesc& rhs) {
  return lhs.pixel_format() == rhs.pixel_format() && IsEqual(lhs.planes(), rhs.planes()) &&
         IsEqual(lhs.resolution(), rhs.resolution()) &&
         IsEqual(lhs.pixel_aspect_ratio(), rhs.pixel_aspect_ratio()) &&
         lhs.field_type() == rhs.field_type() && lhs.repeat_field() == rhs.repeat_field() &&
         ::zvmaf::IsEqual(lhs.presentation_timestamp(), rhs.presentation_timestamp()) &&
         ::zvmaf::IsEqual(lhs.duration(), rhs.duration());
}
// Keeps the frame rate even though the comparison at the end of ReplaceWith does not cover it, so
// leaving it out by mistake would not show in the result.
bool ClearDefaults(proto::PictureSampleDesc& dest) {
  proto::PictureSampleDesc tmp;
  if (dest.pixel_format() != 0) {
    tmp.set_pixel_format(ZVMAF_MEDIA_CHECKED_ENUM(PixelFormat, dest.pixel_format()));
  }
  // Planes that are present but all 0 compare equal to the default instance. In that case the
  // sub-message is never created.
  if (!IsEqual(dest.planes(), proto::Planes::default_instance())) {
    *tmp.mutable_planes() = dest.planes();
    // The copy above brings empty planes along, and this removes them from the copy. `dest` stays
    // unchanged until ReplaceWith.
    ClearDefaults(tmp.mutable_planes());
  }
  if (!IsDefault(dest.resolution())) KeepDimensions(dest.resolution(), tmp.mutable_resolution());
  if (!IsDefault(dest.pixel_aspect_ratio())) {
    KeepDimensions(dest.pixel_aspect_ratio(), tmp.mutable_pixel_aspect_ratio());
  }
  if (dest.field_type() != 0) tmp.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, dest.field_type()));
  if (dest.repeat_field() != 0) {
    tmp.set_repeat_field(ZVMAF_MEDIA_CHECKED_ENUM(RepeatField, dest.repeat_field()));
  }
  if (!IsDefault(dest.framerate())) KeepQuotient(dest.framerate(), tmp.mutable_framerate());
  if (!IsDefault(dest.presentation_timestamp())) {
    KeepTimeStamp(dest.presentation_timestamp(), tmp.mutable_presentation_timestamp());
  }
  if (!IsDefault(dest.duration())) KeepTimeStamp(dest.duration(), tmp.mutable_duration());
  return ReplaceWith(dest, tmp);
}

// ---- The sample description.

namespace {

// Compares the message of one kind with the matching part of a native description. `Kind` is the
// native class and names its message type as Kind::Message. The caller must have checked that the
// sample types agree, since a description that cannot hand out this kind ends in an assertion and
// not in false.
template <typename Kind>
bool KindIsEqual(const typename Kind::Message& lhs, const Sample::Desc& rhs) {
  // Starts as null so that the second check catches a GetSampleDesc that reports success without
  // setting the pointer.
  const Kind* sDesc = nullptr;
  if (!rhs.GetSampleDesc(&sDesc)) ZVMAF_ASSERT_FAILED("rhs.GetSampleDesc(&sDesc)");
  if (sDesc == nullptr) ZVMAF_ASSERT_FAILED("sDesc != NULL");
  return IsEqual(lhs, *sDesc);
}

}  // namespace

// Keeps the program id, the deprecated fields, the sample type and the one kind which that type
// names. Sub-messages of other kinds are dropped: an audio description that also holds a
// video_desc comes out with audio_desc only.
bool ClearDefaults(proto::SampleDesc& dest) {
  proto::SampleDesc tmp;
  // An identifier whose three numbers are all -1 equals the default instance and is left absent.
  // Otherwise the native form writes it, without the fields that are -1.
  if (!IsEqual(dest.program_id(), proto::ProgramID::default_instance())) {
    if (!Set(tmp.mutable_program_id(), ProgramID(dest.program_id()))) {
      ZVMAF_ASSERT_FAILED("Set(tSampleDesc.mutable_program_id(), dest.program_id())");
    }
  }
  // IsEqual for sample descriptions does not look at these fields, so losing them here would not
  // change the result of ReplaceWith.
  CopyDeprecatedFields(dest, tmp);
  // A kind is kept when its own ClearDefaults leaves anything in it. (Judging it by the
  // message comparison instead would drop a video field type or a picture frame rate, which
  // that comparison does not look at, and the description would no longer read back as the
  // one it came from.)
  //
  // The sample type is the message's one required field: it stays present even when it is
  // UNSET, so that a saved table holding such a description parses back.
  tmp.set_sample_type(dest.sample_type());
  // Each case does the same for its kind: build the native value from the message, write it into
  // `tmp`, then drop the sub-message if nothing is left in it.
  switch (dest.sample_type()) {
    // With no type there is no kind to choose, so any kind sub-message in `dest` is dropped.
    case proto::SAMPLE_TYPE_UNSET:
      break;
    case proto::SAMPLE_TYPE_MUXED_STREAM:
      StreamSampleDesc(dest.stream_desc()).ToProtobufMessage(tmp.mutable_stream_desc());
      // mutable_stream_desc() has made the sub-message present even if nothing was written to it.
      // A serialized size of 0 means no field is set, so it is removed again. The cases below rely
      // on the same test.
      if (tmp.stream_desc().ByteSizeLong() == 0) tmp.clear_stream_desc();
      break;
    case proto::SAMPLE_TYPE_AUDIO_CES:
      AudioSampleDesc(dest.audio_desc()).ToProtobufMessage(tmp.mutable_audio_desc());
      if (tmp.audio_desc().ByteSizeLong() == 0) tmp.clear_audio_desc();
      break;
    case proto::SAMPLE_TYPE_VIDEO_CES:
      VideoSampleDesc(dest.video_desc()).ToProtobufMessage(tmp.mutable_video_desc());
      // A video description holding nothing but a field type has a size above 0 and is therefore
      // kept.
      if (tmp.video_desc().ByteSizeLong() == 0) tmp.clear_video_desc();
      break;
    case proto::SAMPLE_TYPE_IMAGE_CES:
      ImageSampleDesc(dest.image_desc()).ToProtobufMessage(tmp.mutable_image_desc());
      if (tmp.image_desc().ByteSizeLong() == 0) tmp.clear_image_desc();
      break;
    case proto::SAMPLE_TYPE_SUBTITLE_CES:
      SubtitleSampleDesc(dest.subtitle_desc()).ToProtobufMessage(tmp.mutable_subtitle_desc());
      if (tmp.subtitle_desc().ByteSizeLong() == 0) tmp.clear_subtitle_desc();
      break;
    case proto::SAMPLE_TYPE_DATA_CES:
      DataSampleDesc(dest.data_desc()).ToProtobufMessage(tmp.mutable_data_desc());
      if (tmp.data_desc().ByteSizeLong() == 0) tmp.clear_data_desc();
      break;
    case proto::SAMPLE_TYPE_PICTURE:
      PictureSampleDesc(dest.picture_desc()).ToProtobufMessage(tmp.mutable_picture_desc());
      // A picture holding nothing but a frame rate also stays, for the same reason.
      if (tmp.picture_desc().ByteSizeLong() == 0) tmp.clear_picture_desc();
      break;
    default:
      PrintUnsupportedSampleType("ClearDefaults", "FIXME: InValid/UnSupported Stream Type '%s'.\n",
                                 dest.sample_type());
      // An unsupported type is copied whole, defaults and all kinds included, replacing what was
      // already put into `tmp`. Nothing of the description is lost this way.
      tmp.CopyFrom(dest);
      break;
  }
  // For an unsupported type the comparison in ReplaceWith reports it once more and answers false.
  // `dest` then still has its full content, but the caller sees a failure.
  return ReplaceWith(dest, tmp);
}

// Looks at the program id, the type and the kind named by that type. Deprecated fields and
// sub-messages of other kinds do not affect the answer.
bool IsEqual(const proto::SampleDesc& lhs, const proto::SampleDesc& rhs) {
  if (!IsEqual(lhs.program_id(), rhs.program_id()) || lhs.sample_type() != rhs.sample_type()) {
    return false;
  }
  switch (lhs.sample_type()) {
    // Two descriptions without a type have no kind to compare, so equal program ids are enough.
    case proto::SAMPLE_TYPE_UNSET: return true;
    case proto::SAMPLE_TYPE_MUXED_STREAM: return IsEqual(lhs.stream_desc(), rhs.stream_desc());
    case proto::SAMPLE_TYPE_AUDIO_CES: return IsEqual(lhs.audio_desc(), rhs.audio_desc());
    case proto::SAMPLE_TYPE_VIDEO_CES: return IsEqual(lhs.video_desc(), rhs.video_desc());
    case proto::SAMPLE_TYPE_IMAGE_CES: return IsEqual(lhs.image_desc(), rhs.image_desc());
    case proto::SAMPLE_TYPE_SUBTITLE_CES: return IsEqual(lhs.subtitle_desc(), rhs.subtitle_desc());
    case proto::SAMPLE_TYPE_DATA_CES: return IsEqual(lhs.data_desc(), rhs.data_desc());
    case proto::SAMPLE_TYPE_PICTURE: return IsEqual(lhs.picture_desc(), rhs.picture_desc());
    default:
      PrintUnsupportedSampleType("IsEqual", "InValid/UnSupported Stream Type '%s'.\n",
                                 lhs.sample_type());
      // Unsupported types are never equal, not even when a description is compared with itself.
      return false;
  }
}

bool IsEqual(const proto::SampleDesc& lhs, const Sample::Desc& rhs) {
  // Comparing the types first is what allows KindIsEqual to assert: past this point the native
  // description is known to have the type that the switch picks.
  if (!IsEqual(lhs.program_id(), rhs.GetProgramID()) || lhs.sample_type() != rhs.GetSampleType()) {
    return false;
  }
  // The kind is chosen by the message's type, and the template argument must be the native class
  // for that same type, or GetSampleDesc would be asked for the wrong kind.
  switch (lhs.sample_type()) {
    case proto::SAMPLE_TYPE_UNSET: return true;
    case proto::SAMPLE_TYPE_MUXED_STREAM: return KindIsEqual<StreamSampleDesc>(lhs.stream_desc(), rhs);
    case proto::SAMPLE_TYPE_AUDIO_CES: return KindIsEqual<AudioSampleDesc>(lhs.audio_desc(), rhs);
    case proto::SAMPLE_TYPE_VIDEO_CES: return KindIsEqual<VideoSampleDesc>(lhs.video_desc(), rhs);
    case proto::SAMPLE_TYPE_IMAGE_CES: return KindIsEqual<ImageSampleDesc>(lhs.image_desc(), rhs);
    case proto::SAMPLE_TYPE_SUBTITLE_CES:
      return KindIsEqual<SubtitleSampleDesc>(lhs.subtitle_desc(), rhs);
    case proto::SAMPLE_TYPE_DATA_CES: return KindIsEqual<DataSampleDesc>(lhs.data_desc(), rhs);
    case proto::SAMPLE_TYPE_PICTURE: return KindIsEqual<PictureSampleDesc>(lhs.picture_desc(), rhs);
    default:
      PrintUnsupportedSampleType("IsEqual", "InValid/UnSupported Stream Type '%s'.\n",
                                 lhs.sample_type());
      return false;
  }
}

// ---- Program tables and metadata.

bool IsEqual(const proto::PATProgramMapEntry& lhs, const proto::PATProgramMapEntry& rhs) {
  // Both numbers count, so the same program carried on another PMT PID is a different entry.
  return lhs.program_number() == rhs.program_number() &&
         lhs.pmt_program_id() == rhs.pmt_program_id();
}
// An entry with neither number set becomes an empty message. It still takes a place in the table
// that holds it.
bool ClearDefaults(proto::PATProgramMapEntry& dest) {
  proto::PATProgramMapEntry tmp;
  if (dest.program_number() != -1) tmp.set_program_number(dest.program_number());
  if (dest.pmt_program_id() != -1) tmp.set_pmt_program_id(dest.pmt_program_id());
  return ReplaceWith(dest, tmp);
}

// Compares two program maps without regard to order, but with regard to repeats. {1:256, 2:257}
// equals {2:257, 1:256}, while {1:256, 1:256} does not, because each entry on the right can be
// used only once. Every entry may be checked against the whole other map, so the cost grows with
// the square of the length.
bool IsEqualProgramMap(const proto::PAT& lhs, const proto::PAT& rhs) {
  const int n = lhs.program_map_size();
  // Default entries count towards the length, so a map with an extra empty entry is different.
  if (rhs.program_map_size() != n) return false;
  if (n == 0) return true;
  std::vector<bool> matched(static_cast<size_t>(n));
  // Default entries on the right are marked as matched in advance, since those on the left are
  // skipped and would never claim them.
  for (int i = 0; i < n; ++i) matched[i] = IsDefaultEntry(rhs.program_map(i));
  for (const proto::PATProgramMapEntry& entry : lhs.program_map()) {
    if (IsDefaultEntry(entry)) continue;
    bool found = false;
    for (int i = 0; i < n && !found; ++i) {
      // Skipping entries that are already taken is what makes repeats count. Without it, one entry
      // on the right could answer for several on the left.
      if (!matched[i] && IsEqual(entry, rhs.program_map(i))) {
        matched[i] = true;
        found = true;
      }
    }
    if (!found) return false;
  }
  // Needed because skipped default entries on the left leave partners over. With {default, 1:256}
  // against {1:256, 2:257}, every left entry is satisfied, yet 2:257 remains unmatched and the
  // maps differ.
  for (bool m : matched) {
    if (!m) return false;
  }
  return true;
}

// The program map is compared last and in any order. The other fields must match exactly.
bool IsEqual(const proto::PAT& lhs, const proto::PAT& rhs) {
  return lhs.psi_version() == rhs.psi_version() && lhs.description() == rhs.description() &&
         lhs.pat_sequence_counter() == rhs.pat_sequence_counter() && IsEqualProgramMap(lhs, rhs);
}
bool ClearDefaults(proto::PAT& dest) {
  proto::PAT tmp;
  if (dest.psi_version() != -1) tmp.set_psi_version(dest.psi_version());
  if (!dest.description().empty()) tmp.set_description(dest.description());
  if (dest.pat_sequence_counter() != -1) tmp.set_pat_sequence_counter(dest.pat_sequence_counter());
  // `tmp` has an empty map at this point, so the maps differ as soon as `dest` has any entry. The
  // map is then copied as it stands, and default entries inside it are neither removed nor
  // trimmed.
  if (!IsEqualProgramMap(dest, tmp)) *tmp.mutable_program_map() = dest.program_map();
  return ReplaceWith(dest, tmp);
}

// The descriptor is compared byte by byte, with an absent one reading as empty.
bool IsEqual(const proto::TSStreamDescriptor& lhs, const proto::TSStreamDescriptor& rhs) {
  return lhs.stream_type() == rhs.stream_type() && lhs.stream_descriptor() == rhs.stream_descriptor();
}
bool ClearDefaults(proto::TSStreamDescriptor& dest) {
  proto::TSStreamDescriptor tmp;
  // The stream type of a transport stream defaults to -1 here, unlike the enumerated types of the
  // sample descriptions, so 0 is kept as a value.
  if (dest.stream_type() != -1) tmp.set_stream_type(dest.stream_type());
  if (!dest.stream_descriptor().empty()) tmp.set_stream_descriptor(dest.stream_descriptor());
  return ReplaceWith(dest, tmp);
}

// Two streams are equal when the transport stream descriptor and the sample description both are.
// The latter follows the rules of its kind, so a difference in video field type alone goes unseen.
bool IsEqual(const proto::PMTStream& lhs, const proto::PMTStream& rhs) {
  return IsEqual(lhs.ts_stream_descriptor(), rhs.ts_stream_descriptor()) &&
         IsEqual(lhs.stream_desc(), rhs.stream_desc());
}
// Each of the two parts is copied only if it holds something, then trimmed in the copy.
bool ClearDefaults(proto::PMTStream& dest) {
  proto::PMTStream tmp;
  // Refers into `dest`, which is possible because `dest` is not changed before ReplaceWith. It
  // must not be used after that call.
  const proto::TSStreamDescriptor& ts = dest.ts_stream_descriptor();
  if (ts.stream_type() != -1 || !ts.stream_descriptor().empty()) {
    *tmp.mutable_ts_stream_descriptor() = ts;
    if (!ClearDefaults(tmp.mutable_ts_stream_descriptor())) {
      ZVMAF_ASSERT_FAILED("ClearDefaults( tpMessage.mutable_ts_stream_descriptor())");
    }
  }
  // A description with no type and no program id equals the default instance, so the whole
  // sub-message is left out.
  if (!IsEqual(dest.stream_desc(), proto::SampleDesc::default_instance())) {
    *tmp.mutable_stream_desc() = dest.stream_desc();
    // ClearDefaults answers false for an unsupported sample type, so a stream with such a
    // description ends in this assertion.
    if (!ClearDefaults(tmp.mutable_stream_desc())) {
      ZVMAF_ASSERT_FAILED("ClearDefaults(tpMessage.mutable_stream_desc())");
    }
  }
  return ReplaceWith(dest, tmp);
}

// Tables of different lengths are simply different: a comparison answers, it never stops
// the process over the shape of its inputs.
bool IsEqual(const proto::PMT& lhs, const proto::PMT& rhs) {
  // The plain fields are compared first, so tables that differ in version or counter are told
  // apart without walking their streams.
  if (lhs.psi_version() != rhs.psi_version() || lhs.program_number() != rhs.program_number() ||
      lhs.pmt_program_id() != rhs.pmt_program_id() ||
      lhs.pcr_program_id() != rhs.pcr_program_id() || lhs.description() != rhs.description() ||
      lhs.pmt_sequence_counter() != rhs.pmt_sequence_counter() ||
      lhs.pat_sequence_counter() != rhs.pat_sequence_counter() ||
      lhs.ts_program_descriptor() != rhs.ts_program_descriptor()) {
    return false;
  }
  // The lengths must agree before the loop, which uses one index for both tables.
  if (lhs.pmt_stream_size() != rhs.pmt_stream_size()) return false;
  // Streams are compared position by position. Unlike in the program map of a PAT, the same
  // streams in another order make a different table.
  for (int i = 0; i < lhs.pmt_stream_size(); ++i) {
    if (!IsEqual(lhs.pmt_stream(i), rhs.pmt_stream(i))) return false;
  }
  return true;
}
// Trims the table's own fields only: numbers go at -1 and texts when empty.
bool ClearDefaults(proto::PMT& dest) {
  proto::PMT tmp;
  if (dest.psi_version() != -1) tmp.set_psi_version(dest.psi_version());
  if (dest.program_number() != -1) tmp.set_program_number(dest.program_number());
  if (dest.pmt_program_id() != -1) tmp.set_pmt_program_id(dest.pmt_program_id());
  if (dest.pcr_program_id() != -1) tmp.set_pcr_program_id(dest.pcr_program_id());
  if (!dest.description().empty()) tmp.set_description(dest.description());
  if (dest.pmt_sequence_counter() != -1) tmp.set_pmt_sequence_counter(dest.pmt_sequence_counter());
  if (dest.pat_sequence_counter() != -1) tmp.set_pat_sequence_counter(dest.pat_sequence_counter());
  if (!dest.ts_program_descriptor().empty()) {
    tmp.set_ts_program_descriptor(dest.ts_program_descriptor());
  }
  // The streams are copied without being trimmed. A caller that wants defaults removed inside them
  // has to call ClearDefaults on each stream.
  if (dest.pmt_stream_size() > 0) *tmp.mutable_pmt_stream() = dest.pmt_stream();
  // The check covers every stream, so a single stream with an unsupported sample type makes the
  // result false, although the table has been replaced in full.
  return ReplaceWith(dest, tmp);
}

// The payload is compared last, after the type fields, so differing types settle the answer
// without reading it.
bool IsEqual(const proto::MetaData& lhs, const proto::MetaData& rhs) {
  return lhs.metadata_type() == rhs.metadata_type() &&
         lhs.metadata_subtype() == rhs.metadata_subtype() && lhs.oob_type() == rhs.oob_type() &&
         lhs.oob_subtype() == rhs.oob_subtype() && lhs.oob_format() == rhs.oob_format() &&
         lhs.metadata() == rhs.metadata();
}
// Works in place and not through a rebuilt copy, so the payload is not copied and fields not named
// here stay as they are. Nothing is compared afterwards and the answer is always true.
bool ClearDefaults(proto::MetaData& dest) {
  if (dest.metadata_type() == 0) dest.clear_metadata_type();
  if (dest.metadata_subtype() == 0) dest.clear_metadata_subtype();
  // The out-of-band fields are unset at -1, the two metadata types above at 0, so an out-of-band
  // value of 0 is kept.
  if (dest.oob_type() == -1) dest.clear_oob_type();
  if (dest.oob_subtype() == -1) dest.clear_oob_subtype();
  if (dest.oob_format() == -1) dest.clear_oob_format();
  // An empty payload that is present becomes absent. Both read as the same empty text.
  if (dest.has_metadata() && dest.metadata().empty()) dest.clear_metadata();
  return true;
}

// Finds the first stream with this PID, so a repeated PID always gives the lowest index. Absent
// sub-messages read as defaults, which means that searching for -1 finds the first stream without
// a PID.
int32_t FindPMTStreamIndex(const proto::PMT& pmt, int32_t pid) {
  for (int i = 0; i < pmt.pmt_stream_size(); ++i) {
    if (pmt.pmt_stream(i).stream_desc().program_id().program_id() == pid) return i;
  }
  return -1;
}
// Any index outside the table gives null, including the -1 of a failed search. The pointer leads
// into `pmt`, so it lasts no longer than the table and its stream list.
const proto::PMTStream* GetPMTStream(const proto::PMT& pmt, int32_t index) {
  return index >= 0 && index < pmt.pmt_stream_size() ? &pmt.pmt_stream(index) : nullptr;
}
// Gives write access to the stream inside the table, so changes made through the pointer change
// `pmt` itself.
proto::PMTStream* GetPMTStream(proto::PMT& pmt, int32_t index) {
  return index >= 0 && index < pmt.pmt_stream_size() ? pmt.mutable_pmt_stream(index) : nullptr;
}
// Needs no check of its own for an unknown PID: the search gives -1, and GetPMTStream turns that
// into null.
const proto::PMTStream* GetPMTStreamByPID(const proto::PMT& pmt, int32_t pid) {
  return GetPMTStream(pmt, FindPMTStreamIndex(pmt, pid));
}
// The search only reads, so both forms share it. Changing the PID through the returned pointer
// changes what later searches find.
proto::PMTStream* GetPMTStreamByPID(proto::PMT& pmt, int32_t pid) {
  return GetPMTStream(pmt, FindPMTStreamIndex(pmt, pid));
}

}  // namespace media
}  // namespace zvmaf
