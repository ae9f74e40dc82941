// The descriptor kinds and the sample description to and from their messages. A message is
// written whole and then stripped of its default-valued fields; a value set from a message
// must read back equal to it.
#include "common/zvmaf_common.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_report.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

// The end of every kind's conversion: strip the defaults, then check the message.
template <typename Kind>
bool FinishKindMessage(typename Kind::Message& pbMessage, const Kind& kind) {
  // Stripping comes before the comparison, so what is compared is the very message the caller
  // receives, with absent fields reading as their defaults. A failed strip goes to the assertion,
  // while a mismatch only makes the result false.
  if (!::zvmaf::media::ClearDefaults(pbMessage)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::ClearDefaults(pbMessage)");
  }
  return ::zvmaf::media::IsEqual(pbMessage, kind);
}

// The check for the reading direction. A mismatch goes to the assertion and not into a return
// value, so the kinds' Set methods have no false result: each of them ends in return true. The
// text names *this because the callers pass themselves as kind.
template <typename Kind>
void CheckSetFromMessage(const typename Kind::Message& sampleDesc, const Kind& kind) {
  if (!::zvmaf::media::IsEqual(sampleDesc, kind)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(sampleDesc, *this)");
  }
}

// Used by both directions of Sample::Desc, which then go on differently: ToProtobufMessage aborts
// the process after this text, while Set empties the description and returns false.
void PrintUnsupportedStreamType(const char* function, int32_t sampleType) {
  PrintUnsupportedSampleType(function, "InValid/UnSupported Stream Type '%s'.\n", sampleType);
}

}  // namespace

// Each use defines the pointer overload of one kind, which forwards to the reference overload.
// Message in the parameter list is looked up inside K because it follows K::, so each kind takes
// its own message type. A null pointer breaks the precondition and goes to the assertion. A
// further kind that wants this overload needs its own line in the list below, before the #undef.
#define ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(K)                                \
  bool K::ToProtobufMessage(Message* pbMessage) const {                     \
    if (pbMessage == nullptr) ZVMAF_ASSERT_FAILED("pbMessage != NULL");     \
    return ToProtobufMessage(*pbMessage);                                   \
  }
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(StreamSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(AudioSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(VideoSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(ImageSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(SubtitleSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(DataSampleDesc)
ZVMAF_MEDIA_KIND_POINTER_MESSAGE_(PictureSampleDesc)
#undef ZVMAF_MEDIA_KIND_POINTER_MESSAGE_

// ---- Stream

bool StreamSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  // The caller may hand in a message that was used before. Clearing it keeps a field that this
  // method does not write from surviving into the result and into the comparison at the end.
  pbMessage.Clear();
  pbMessage.set_stream_type(ZVMAF_MEDIA_CHECKED_ENUM(StreamType, streamType_));
  pbMessage.set_stream_subtype(ZVMAF_MEDIA_CHECKED_ENUM(StreamSubType, streamSubType_));
  pbMessage.set_bitrate(bitrate_);
  // The time stamp after this line is written through the qualified ::zvmaf::Set. An unqualified
  // Set would find the member StreamSampleDesc::Set, which hides the free functions, so the
  // qualifier has to stay here and in the other kinds.
  pbMessage.set_offset(offset_);
  ::zvmaf::Set(pbMessage.mutable_timestamp(), timeStamp_);
  return FinishKindMessage(pbMessage, *this);
}

// Fields are copied without asking whether they are present, because a protobuf getter returns the
// field's default when the field is absent. That is what makes a stripped message readable: a
// bitrate left out of the message arrives here as the message type's default bitrate.
bool StreamSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  streamType_ = sampleDesc.stream_type();
  streamSubType_ = sampleDesc.stream_subtype();
  bitrate_ = sampleDesc.bitrate();
  offset_ = sampleDesc.offset();
  timeStamp_.Set(sampleDesc.timestamp());
  // The comparison has to stay last. Run before timeStamp_ is filled, it would hold the message
  // against a half-filled object.
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Audio

bool AudioSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_audio_type(ZVMAF_MEDIA_CHECKED_ENUM(AudioType, audioType_));
  pbMessage.set_audio_subtype(ZVMAF_MEDIA_CHECKED_ENUM(AudioSubType, audioSubType_));
  pbMessage.set_channels(channels_);
  pbMessage.set_samplerate(sampleRate_);
  pbMessage.set_bitrate(bitrate_);
  pbMessage.set_block_align(blockAlign_);
  // ByteOrder belongs to ::zvmaf::proto, unlike the enums handled by ZVMAF_MEDIA_CHECKED_ENUM, so
  // the test and the cast are written out here. The test has to come before the cast, since
  // static_cast accepts a number that is no ByteOrder value without complaint.
  if (!::zvmaf::proto::ByteOrder_IsValid(sampleFormat_)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::proto::ByteOrder_IsValid(value)");
  }
  pbMessage.set_sample_format(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat_));
  pbMessage.set_buffer_layout(ZVMAF_MEDIA_CHECKED_ENUM(BufferLayout, bufferLayout_));
  pbMessage.set_channel_mode(ZVMAF_MEDIA_CHECKED_ENUM(AudioChannelMode, channelMode_));
  ::zvmaf::Set(pbMessage.mutable_presentation_timestamp(), presentationTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  return FinishKindMessage(pbMessage, *this);
}

bool AudioSampleDesc::Set(const Message& sampleDesc) {
  // Whatever the object held is dropped first, so nothing of an earlier description can stay
  // behind in a member that the message does not cover.
  Clear();
  audioType_ = sampleDesc.audio_type();
  audioSubType_ = sampleDesc.audio_subtype();
  channels_ = sampleDesc.channels();
  sampleRate_ = sampleDesc.samplerate();
  bitrate_ = sampleDesc.bitrate();
  blockAlign_ = sampleDesc.block_align();
  sampleFormat_ = sampleDesc.sample_format();
  bufferLayout_ = sampleDesc.buffer_layout();
  channelMode_ = sampleDesc.channel_mode();
  presentationTimeStamp_.Set(sampleDesc.presentation_timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Video

bool VideoSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_video_type(ZVMAF_MEDIA_CHECKED_ENUM(VideoType, videoType_));
  pbMessage.set_video_subtype(ZVMAF_MEDIA_CHECKED_ENUM(VideoSubType, videoSubType_));
  pbMessage.set_pixel_format(ZVMAF_MEDIA_CHECKED_ENUM(PixelFormat, pixelFormat_));
  // mutable_resolution() creates the submessage even when the size holds nothing but defaults, so
  // the stripping must run after the last of these calls. The results of the nested conversions
  // are not looked at here; the return value comes from comparing the finished message as a whole.
  resolution_.ToProtobufMessage(pbMessage.mutable_resolution());
  pixelAspectRatio_.ToProtobufMessage(pbMessage.mutable_pixel_aspect_ratio());
  pbMessage.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, fieldType_));
  pbMessage.set_bitrate(bitrate_);
  ::zvmaf::Set(pbMessage.mutable_framerate(), frameRate_);
  pbMessage.set_key_frame(keyFrame_);
  ::zvmaf::Set(pbMessage.mutable_decode_timestamp(), decodeTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_presentation_timestamp(), presentationTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  return FinishKindMessage(pbMessage, *this);
}

bool VideoSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  videoType_ = sampleDesc.video_type();
  videoSubType_ = sampleDesc.video_subtype();
  pixelFormat_ = sampleDesc.pixel_format();
  fieldType_ = sampleDesc.field_type();
  bitrate_ = sampleDesc.bitrate();
  keyFrame_ = sampleDesc.key_frame();
  resolution_.Set(sampleDesc.resolution());
  pixelAspectRatio_.Set(sampleDesc.pixel_aspect_ratio());
  frameRate_.Set(sampleDesc.framerate());
  decodeTimeStamp_.Set(sampleDesc.decode_timestamp());
  presentationTimeStamp_.Set(sampleDesc.presentation_timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Image

bool ImageSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_image_type(ZVMAF_MEDIA_CHECKED_ENUM(ImageType, imageType_));
  pbMessage.set_image_subtype(ZVMAF_MEDIA_CHECKED_ENUM(ImageSubType, imageSubType_));
  resolution_.ToProtobufMessage(pbMessage.mutable_resolution());
  pixelAspectRatio_.ToProtobufMessage(pbMessage.mutable_pixel_aspect_ratio());
  pbMessage.set_rotation(ZVMAF_MEDIA_CHECKED_ENUM(RotationType, rotation_));
  ::zvmaf::Set(pbMessage.mutable_presentation_timestamp(), presentationTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  return FinishKindMessage(pbMessage, *this);
}

bool ImageSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  imageType_ = sampleDesc.image_type();
  imageSubType_ = sampleDesc.image_subtype();
  rotation_ = sampleDesc.rotation();
  // For an absent submessage the getter returns protobuf's shared default instance, so the nested
  // Set methods get a real object to read in that case too.
  resolution_.Set(sampleDesc.resolution());
  pixelAspectRatio_.Set(sampleDesc.pixel_aspect_ratio());
  presentationTimeStamp_.Set(sampleDesc.presentation_timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Subtitle

bool SubtitleSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_subtitle_type(ZVMAF_MEDIA_CHECKED_ENUM(SubtitleType, subtitleType_));
  pbMessage.set_subtitle_subtype(ZVMAF_MEDIA_CHECKED_ENUM(SubtitleSubType, subtitleSubType_));
  resolution_.ToProtobufMessage(pbMessage.mutable_resolution());
  pixelAspectRatio_.ToProtobufMessage(pbMessage.mutable_pixel_aspect_ratio());
  pbMessage.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, fieldType_));
  pbMessage.set_position(ZVMAF_MEDIA_CHECKED_ENUM(PositionType, position_));
  pbMessage.set_rotation(ZVMAF_MEDIA_CHECKED_ENUM(RotationType, rotation_));
  ::zvmaf::Set(pbMessage.mutable_presentation_timestamp(), presentationTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  // This result matters to direct callers. Sample::Desc::ToProtobufMessage does not look at it and
  // compares its complete message instead.
  return FinishKindMessage(pbMessage, *this);
}

bool SubtitleSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  subtitleType_ = sampleDesc.subtitle_type();
  subtitleSubType_ = sampleDesc.subtitle_subtype();
  fieldType_ = sampleDesc.field_type();
  position_ = sampleDesc.position();
  rotation_ = sampleDesc.rotation();
  resolution_.Set(sampleDesc.resolution());
  pixelAspectRatio_.Set(sampleDesc.pixel_aspect_ratio());
  presentationTimeStamp_.Set(sampleDesc.presentation_timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Data

bool DataSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  pbMessage.set_data_type(ZVMAF_MEDIA_CHECKED_ENUM(DataType, dataType_));
  pbMessage.set_data_subtype(ZVMAF_MEDIA_CHECKED_ENUM(DataSubType, dataSubType_));
  pbMessage.set_data_format(ZVMAF_MEDIA_CHECKED_ENUM(DataFormat, dataFormat_));
  pbMessage.set_bitrate(bitrate_);
  ::zvmaf::Set(pbMessage.mutable_timestamp(), timeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  return FinishKindMessage(pbMessage, *this);
}

bool DataSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  dataType_ = sampleDesc.data_type();
  dataSubType_ = sampleDesc.data_subtype();
  dataFormat_ = sampleDesc.data_format();
  bitrate_ = sampleDesc.bitrate();
  timeStamp_.Set(sampleDesc.timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- Picture

bool PictureSampleDesc::ToProtobufMessage(Message& pbMessage) const {
  pbMessage.Clear();
  // The planes after this line are written by the free ::zvmaf::media::Set, which is given the
  // whole description and not a single member. Its qualifier is needed because
  // PictureSampleDesc::Set would hide it.
  pbMessage.set_pixel_format(ZVMAF_MEDIA_CHECKED_ENUM(PixelFormat, pixelFormat_));
  ::zvmaf::media::Set(pbMessage.mutable_planes(), *this);
  resolution_.ToProtobufMessage(pbMessage.mutable_resolution());
  pixelAspectRatio_.ToProtobufMessage(pbMessage.mutable_pixel_aspect_ratio());
  pbMessage.set_field_type(ZVMAF_MEDIA_CHECKED_ENUM(FieldType, fieldType_));
  pbMessage.set_repeat_field(ZVMAF_MEDIA_CHECKED_ENUM(RepeatField, repeatField_));
  ::zvmaf::Set(pbMessage.mutable_framerate(), frameRate_);
  ::zvmaf::Set(pbMessage.mutable_presentation_timestamp(), presentationTimeStamp_);
  ::zvmaf::Set(pbMessage.mutable_duration(), duration_);
  return FinishKindMessage(pbMessage, *this);
}

bool PictureSampleDesc::Set(const Message& sampleDesc) {
  Clear();
  pixelFormat_ = sampleDesc.pixel_format();
  fieldType_ = sampleDesc.field_type();
  // The free Set takes its destination first. When writing, that is the message's planes; in the
  // call after this line it is this object, with the message's planes as the source.
  repeatField_ = sampleDesc.repeat_field();
  ::zvmaf::media::Set(*this, sampleDesc.planes());
  resolution_.Set(sampleDesc.resolution());
  pixelAspectRatio_.Set(sampleDesc.pixel_aspect_ratio());
  frameRate_.Set(sampleDesc.framerate());
  presentationTimeStamp_.Set(sampleDesc.presentation_timestamp());
  duration_.Set(sampleDesc.duration());
  CheckSetFromMessage(sampleDesc, *this);
  return true;
}

// ---- The sample description.

bool Sample::Desc::ToProtobufMessage(proto::SampleDesc& pbMessage) const {
  pbMessage.Clear();
  programID_.ToProtobufMessage(pbMessage.mutable_program_id());
  pbMessage.set_sample_type(GetSampleType());
  if (!(pbMessage.sample_type() == GetSampleType())) {
    ZVMAF_ASSERT_FAILED("pbMessage.sample_type() == GetSampleType()");
  }
  // The program ID is compared on its own before the kind is written, so a mismatch in it is
  // reported as such and not only as a false result of the comparison at the end.
  if (!::zvmaf::media::IsEqual(pbMessage.program_id(), programID_)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual(pbMessage.program_id(), programID_)");
  }
  // The sample type alone decides which submessage is written, and UNSET writes none. Each case
  // uses its getter's result without a null test, so the type and the held description must agree:
  // a sample of type AUDIO_CES has to hold an AudioSampleDesc. A new sample type needs a case here
  // and one in Set.
  switch (GetSampleType()) {
    case proto::SAMPLE_TYPE_UNSET:
      break;
    case proto::SAMPLE_TYPE_MUXED_STREAM:
      GetStreamSampleDesc()->ToProtobufMessage(pbMessage.mutable_stream_desc());
      break;
    case proto::SAMPLE_TYPE_AUDIO_CES:
      GetAudioSampleDesc()->ToProtobufMessage(pbMessage.mutable_audio_desc());
      break;
    case proto::SAMPLE_TYPE_VIDEO_CES:
      GetVideoSampleDesc()->ToProtobufMessage(pbMessage.mutable_video_desc());
      break;
    case proto::SAMPLE_TYPE_IMAGE_CES:
      GetImageSampleDesc()->ToProtobufMessage(pbMessage.mutable_image_desc());
      break;
    case proto::SAMPLE_TYPE_SUBTITLE_CES:
      GetSubtitleSampleDesc()->ToProtobufMessage(pbMessage.mutable_subtitle_desc());
      break;
    case proto::SAMPLE_TYPE_DATA_CES:
      GetDataSampleDesc()->ToProtobufMessage(pbMessage.mutable_data_desc());
      break;
    case proto::SAMPLE_TYPE_PICTURE:
      GetPictureSampleDesc()->ToProtobufMessage(pbMessage.mutable_picture_desc());
      break;
    // A type without a case is treated as a broken object and ends the process. The same situation
    // in an incoming message is an ordinary failure of Set.
    default:
      PrintUnsupportedStreamType("ToProtobufMessage", GetSampleType());
      ZVMAF_ERROR_PRINTF("ABORTING.\n");
      DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  ::zvmaf::media::ClearDefaults(pbMessage);
  // The kind's submessage was already stripped by its own conversion; the pass before this line
  // also covers the program ID and the outer fields. The result compares the complete message with
  // the complete description.
  return ::zvmaf::media::IsEqual(pbMessage, *this);
}

bool Sample::Desc::ToProtobufMessage(proto::SampleDesc* pbMessage) const {
  if (pbMessage == nullptr) ZVMAF_ASSERT_FAILED("pbMessage != NULL");
  return ToProtobufMessage(*pbMessage);
}

bool Sample::Desc::Set(const proto::SampleDesc& sampleDesc) {
  // Both parts are dropped before anything is read, so the old content is lost even when this call
  // fails. After a false result the description has a cleared program ID and holds no kind.
  programID_.Clear();
  sampleDesc_.reset();
  programID_.Set(sampleDesc.program_id());
  if (!::zvmaf::media::IsEqual(sampleDesc.program_id(), programID_)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::IsEqual( sampleDesc.program_id(), programID_)");
  }
  bool supported = true;
  // The message type of the argument picks the SetSampleDesc overload. The pointers are never
  // null, because the getter of an absent submessage returns the default instance: a message of
  // type VIDEO_CES without video_desc sets a video description from defaults. Submessages that do
  // not belong to the sample type are not read.
  switch (sampleDesc.sample_type()) {
    case proto::SAMPLE_TYPE_UNSET: SetSampleType(proto::SAMPLE_TYPE_UNSET); break;
    case proto::SAMPLE_TYPE_MUXED_STREAM: SetSampleDesc(&sampleDesc.stream_desc()); break;
    case proto::SAMPLE_TYPE_AUDIO_CES: SetSampleDesc(&sampleDesc.audio_desc()); break;
    case proto::SAMPLE_TYPE_VIDEO_CES: SetSampleDesc(&sampleDesc.video_desc()); break;
    case proto::SAMPLE_TYPE_IMAGE_CES: SetSampleDesc(&sampleDesc.image_desc()); break;
    case proto::SAMPLE_TYPE_SUBTITLE_CES: SetSampleDesc(&sampleDesc.subtitle_desc()); break;
    case proto::SAMPLE_TYPE_DATA_CES: SetSampleDesc(&sampleDesc.data_desc()); break;
    case proto::SAMPLE_TYPE_PICTURE: SetSampleDesc(&sampleDesc.picture_desc()); break;
    default:
      PrintUnsupportedStreamType("Set", sampleDesc.sample_type());
      // A flag is used instead of returning here, so that an unsupported type takes the same way
      // out as a mismatch: the message is printed, both parts are emptied and false is returned.
      supported = false;
      break;
  }
  // The results of the SetSampleDesc calls are not looked at; this comparison is what decides. It
  // is skipped for an unsupported type.
  if (supported && ::zvmaf::media::IsEqual(sampleDesc, *this)) return true;
  ZVMAF_ERROR_PRINTF("Setting Sample Description from ProtoBuf Message:\n%s",
                     sampleDesc.DebugString().c_str());
  // The switch may already have filled both parts, so they are emptied again to keep a caller from
  // seeing a partly set description.
  programID_.Clear();
  sampleDesc_.reset();
  return false;
}

bool Sample::Desc::Set(const proto::SampleDesc* sampleDesc) {
  if (sampleDesc == nullptr) ZVMAF_ASSERT_FAILED("sampleDesc != NULL");
  return Set(*sampleDesc);
}

// The text is that of the converted message, so fields stripped as defaults do not appear in it.
// The result of the conversion is not used: a description that fails the comparison is still
// printed. A sample type without a case aborts here as well.
void Sample::Desc::GetDebugString(std::string& out) const {
  proto::SampleDesc message;
  ToProtobufMessage(message);
  out = message.DebugString();
}

std::string Sample::Desc::GetDebugString() const {
  std::string out;
  GetDebugString(out);
  return out;
}

bool GetAACInfo(proto::AACInfo* info, const Sample& sample) {
  const Sample::Desc* desc = sample.GetSampleDesc();
  // Without a description there is no type to judge by, so the call returns false and leaves info
  // untouched.
  if (desc == nullptr) return false;
  return FillAACInfo(info, desc->GetAudioType(), desc->GetAudioSubType());
}

}  // namespace media
}  // namespace zvmaf
