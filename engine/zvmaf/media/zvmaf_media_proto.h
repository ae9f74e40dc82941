// The bridge between the media values and the media schema.
//
// Enum texts: every media enum value prints as the first-declared name of its number
// (ToFullString) or that name without the enum's prefix (ToString), straight from the
// schema's descriptors, so a value added to the schema prints without further work;
// "UNKNOWN" for a number without a name. Six enums also parse back from text.
//
// The conversion family: for every pair of a native value and its message, Set fills one
// from the other, IsEqual compares field by field (absent fields read as their defaults,
// presence never counts) and ClearDefaults leaves present only the fields that differ from
// their defaults, which is how descriptions and program tables leave the engine (in
// program-table JSON for the UI and in recordings).
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class Dimensions;
class Plane;
class ProgramID;
class AudioSampleDesc;
class DataSampleDesc;
class ImageSampleDesc;
class PictureSampleDesc;
class StreamSampleDesc;
class SubtitleSampleDesc;
class VideoSampleDesc;

// ---------------------------------------------------------------------------------------
// Enum texts.

// The enums with texts, each with the prefix ToString removes.
#define ZVMAF_MEDIA_NAMED_ENUMS_(X)               \
  X(InterlaceMode, "INTERLACE_MODE_")             \
  X(FieldOrder, "FIELD_ORDER_")                   \
  X(FieldType, "FIELD_TYPE_")                     \
  X(RepeatField, "REPEAT_FIELD_")                 \
  X(RotationType, "ROTATION_TYPE_")               \
  X(PositionType, "POSITION_TYPE_")               \
  X(BitMode, "BITMODE_")                          \
  X(BufferLayout, "BUFFER_LAYOUT_")               \
  X(AudioChannelMode, "CHANNEL_MODE_")            \
  X(PixelFormat, "PIXEL_FORMAT_")                 \
  X(PixelChroma, "PIXEL_CHROMA_")                 \
  X(VideoProfile, "VIDEO_PROFILE_")               \
  X(AudioType, "AUDIO_TYPE_")                     \
  X(AudioSubType, "AUDIO_SUBTYPE_")               \
  X(AACVersion, "AAC_VERSION_")                   \
  X(AACPacketFormat, "AAC_PACKET_FORMAT_")        \
  X(AACAOT, "AAC_AOT_")                           \
  X(DataType, "DATA_TYPE_")                       \
  X(DataSubType, "DATA_SUBTYPE_")                 \
  X(DataFormat, "DATA_FORMAT_")                   \
  X(ImageType, "IMAGE_TYPE_")                     \
  X(ImageSubType, "IMAGE_SUBTYPE_")               \
  X(StreamType, "STREAM_TYPE_")                   \
  X(StreamSubType, "STREAM_SUBTYPE_")             \
  X(SubtitleType, "SUBTITLE_TYPE_")               \
  X(SubtitleSubType, "SUBTITLE_SUBTYPE_")         \
  X(VideoType, "VIDEO_TYPE_")                     \
  X(VideoSubType, "VIDEO_SUBTYPE_")               \
  X(SampleType, "SAMPLE_TYPE_")                   \
  X(MetaDataType, "METADATA_TYPE_")               \
  X(MetaDataSubType, "METADATA_SUBTYPE_")

// The returned texts live as long as the process; callers neither copy nor free them.
#define ZVMAF_MEDIA_ENUM_TEXT_DECL_(E, prefix) \
  const char* ToFullString(proto::E value);    \
  const char* ToString(proto::E value);
ZVMAF_MEDIA_NAMED_ENUMS_(ZVMAF_MEDIA_ENUM_TEXT_DECL_)
#undef ZVMAF_MEDIA_ENUM_TEXT_DECL_

// `name` past `prefix` when it begins with exactly that prefix, else `name` itself.
const char* StripPrefix(const char* prefix, const char* name);

// Text to value: the prefix is added unless the text starts with it (letter case ignored),
// the text is upper-cased and looked up among the enum's names, aliases included. Empty or
// unknown text gives 0 (UNSET). A null C string counts as empty.
#define ZVMAF_MEDIA_ENUM_PARSER_DECL_(E)               \
  proto::E To##E(const std::string& text);             \
  proto::E To##E(const char* text);                    \
  void Get##E##Names(std::list<std::string>& names);
ZVMAF_MEDIA_ENUM_PARSER_DECL_(InterlaceMode)
ZVMAF_MEDIA_ENUM_PARSER_DECL_(FieldOrder)
ZVMAF_MEDIA_ENUM_PARSER_DECL_(FieldType)
ZVMAF_MEDIA_ENUM_PARSER_DECL_(PixelFormat)
ZVMAF_MEDIA_ENUM_PARSER_DECL_(AudioType)
ZVMAF_MEDIA_ENUM_PARSER_DECL_(VideoType)
#undef ZVMAF_MEDIA_ENUM_PARSER_DECL_

bool IsInterlaced(proto::InterlaceMode interlaceMode);
bool IsBottomFieldFirst(proto::FieldOrder fieldOrder);
bool IsBFF(proto::FieldOrder fieldOrder);
bool IsTopFieldFirst(proto::FieldOrder fieldOrder);
bool IsTFF(proto::FieldOrder fieldOrder);
bool IsInterlaced(proto::FieldType fieldType);
bool IsBottomFieldFirst(proto::FieldType fieldType);
bool IsBFF(proto::FieldType fieldType);
bool IsTopFieldFirst(proto::FieldType fieldType);
bool IsTFF(proto::FieldType fieldType);

// 0 for an empty list; the first value when `wanted` is 0 (UNSET); `wanted` when the list
// holds it; else 0.
int32_t SelectFromList(const int32_t* values, int32_t count, int32_t wanted);

// The value of an enum field about to be written into a message. The generated setters only
// check their argument in debug builds, so a number the schema does not define is stopped
// here, in every build.
template <typename E>
E CheckedEnumValue(int32_t value, bool (*isValid)(int), const char* check) {
  if (!isValid(value)) ZVMAF_ASSERT_FAILED(check);
  return static_cast<E>(value);
}
#define ZVMAF_MEDIA_CHECKED_ENUM(E, value)                                          \
  ::zvmaf::media::CheckedEnumValue<::zvmaf::media::proto::E>(                      \
      (value), &::zvmaf::media::proto::E##_IsValid, "::zvmaf::media::proto::" #E "_IsValid(value)")

// ---------------------------------------------------------------------------------------
// The conversion family.

// Message from native (the native value's ToProtobufMessage) and native from message.
#define ZVMAF_MEDIA_CONVERSION_DECL_(Native, Message)              \
  bool Set(proto::Message& dest, const Native& src);               \
  bool Set(proto::Message* dest, const Native& src);               \
  bool Set(Native& dest, const proto::Message& src);               \
  bool Set(Native* dest, const proto::Message& src);               \
  bool IsEqual(const proto::Message& lhs, const Native& rhs);      \
  bool IsEqual(const proto::Message& lhs, const proto::Message& rhs); \
  bool ClearDefaults(proto::Message& dest);                        \
  bool ClearDefaults(proto::Message* dest);
ZVMAF_MEDIA_CONVERSION_DECL_(ProgramID, ProgramID)
ZVMAF_MEDIA_CONVERSION_DECL_(Dimensions, Dimensions)
ZVMAF_MEDIA_CONVERSION_DECL_(Plane, Plane)
ZVMAF_MEDIA_CONVERSION_DECL_(AudioSampleDesc, AudioSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(DataSampleDesc, DataSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(ImageSampleDesc, ImageSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(PictureSampleDesc, PictureSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(StreamSampleDesc, StreamSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(SubtitleSampleDesc, SubtitleSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(VideoSampleDesc, VideoSampleDesc)
ZVMAF_MEDIA_CONVERSION_DECL_(Sample::Desc, SampleDesc)
#undef ZVMAF_MEDIA_CONVERSION_DECL_

// Both fields present, whatever their values.
bool Set(proto::Dimensions& dest, int32_t width, int32_t height);
bool Set(proto::Dimensions* dest, int32_t width, int32_t height);

// The four planes of a picture description: all four present afterwards.
bool Set(proto::Planes& dest, const PictureSampleDesc& src);
bool Set(proto::Planes* dest, const PictureSampleDesc& src);
// An absent plane gives offset 0 and stride 0.
bool Set(PictureSampleDesc& dest, const proto::Planes& src);
bool Set(PictureSampleDesc* dest, const proto::Planes& src);
bool IsEqual(const proto::Planes& lhs, const PictureSampleDesc& rhs);
bool IsEqual(const proto::Planes& lhs, const proto::Planes& rhs);
bool ClearDefaults(proto::Planes& dest);
bool ClearDefaults(proto::Planes* dest);

// The program-table messages and metadata entries (message side only).
#define ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(Message)                      \
  bool IsEqual(const proto::Message& lhs, const proto::Message& rhs);  \
  bool ClearDefaults(proto::Message& dest);                            \
  bool ClearDefaults(proto::Message* dest);
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(PATProgramMapEntry)
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(PAT)
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(TSStreamDescriptor)
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(PMTStream)
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(PMT)
ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_(MetaData)
#undef ZVMAF_MEDIA_MESSAGE_FAMILY_DECL_

// The program maps in any order: the same number of entries, default entries (-1, -1)
// ignored on both sides, and every other entry matched once by an equal one.
bool IsEqualProgramMap(const proto::PAT& lhs, const proto::PAT& rhs);

// The first stream whose description's program_id field equals `pid`; -1 when none.
int32_t FindPMTStreamIndex(const proto::PMT& pmt, int32_t pid);
const proto::PMTStream* GetPMTStream(const proto::PMT& pmt, int32_t index);
proto::PMTStream* GetPMTStream(proto::PMT& pmt, int32_t index);
const proto::PMTStream* GetPMTStreamByPID(const proto::PMT& pmt, int32_t pid);
proto::PMTStream* GetPMTStreamByPID(proto::PMT& pmt, int32_t pid);

}  // namespace media
}  // namespace zvmaf
