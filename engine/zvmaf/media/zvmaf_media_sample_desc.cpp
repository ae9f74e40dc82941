// The descriptor kinds: their base, their setters from records and from each other, their
// names and their comparison under masks.
#include "zvmaf/media/zvmaf_media_sample_desc.h"

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_math.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

// Implements the seven kinds of sample description: filling them, naming their values, finding
// their time stamps by role and comparing them. The record setters clear the whole object and then
// fill it, with the wider setters building on the narrower ones. Comparison is driven by masks: a
// constant table per kind holds one row per level, GetCompareMask picks the row, and the kind's
// Compare looks at the fields that row selects. The same tables feed the masks for whole
// descriptions at the end. Macros produce the parts that are alike across kinds, including the
// magic checks that guard clearing, destruction and pointer arguments.
bool CopyRoleStamp(const TimeStamp* stamp, TimeStamp& out, const Quotient* timeBase) {
  if (stamp == nullptr) {
    // The output is made invalid and not left alone, so a caller that ignores the result cannot
    // pick up an older time from it.
    out.InValidate();
    return false;
  }
  out = *stamp;
  // The conversion works on the copy, so the stamp passed in keeps its own time base; a null
  // timeBase means the copy keeps it too. The true result says that a stamp was there, not that it
  // holds a valid time.
  if (timeBase != nullptr) out.ChangeTimeBase(*timeBase);
  return true;
}

// ---- SampleDescBase

SampleDescBase::~SampleDescBase() = default;

std::string SampleDescBase::ToString(const ReportParams& params) const {
  std::string out;
  // The two-argument form does the writing; this one just gives it an empty string to write into.
  ToString(out, params);
  return out;
}

std::string SampleDescBase::ToKeyString(uint32_t format) const {
  std::string out;
  ToKeyString(out, format);
  return out;
}

namespace {

// The role pointers of a kind, const or not; the fallback roles take the first stamp the
// kind has, whatever its value.
template <typename Self>
auto ResolveRole(Self& self, TimeStampRole role) -> decltype(self.GetTimeStamp()) {
  // The return type follows GetTimeStamp() on Self, so a const description hands out const
  // pointers from the same code. The first four roles ask one getter each and pass on its null,
  // while the last two try the getters in the order of their names.
  switch (role) {
    case TimeStampRole::kPrimary: return self.GetTimeStamp();
    case TimeStampRole::kDecode: return self.GetDecodeTimeStamp();
    case TimeStampRole::kPresentation: return self.GetPresentationTimeStamp();
    case TimeStampRole::kDuration: return self.GetDuration();
    case TimeStampRole::kDTSorPTSorOther:
      if (auto* stamp = self.GetDecodeTimeStamp()) return stamp;
      if (auto* stamp = self.GetPresentationTimeStamp()) return stamp;
      return self.GetTimeStamp();
    case TimeStampRole::kPTSorDTSorOther:
      if (auto* stamp = self.GetPresentationTimeStamp()) return stamp;
      if (auto* stamp = self.GetDecodeTimeStamp()) return stamp;
      return self.GetTimeStamp();
  }
  // Reached only with a role value that has no case above, since each case returns.
  return nullptr;
}

int64_t StampMS(const TimeStamp* stamp) {
  // A missing stamp becomes the invalid value, so the callers below need a single validity test
  // for both a stamp that is absent and one that is not set.
  return stamp != nullptr ? stamp->GetMS() : TimeStamp::GetInValidValue();
}

}  // namespace

const TimeStamp* SampleDescBase::RoleStamp(TimeStampRole role) const {
  // The const and the mutable lookup share ResolveRole, so reading and writing by role cannot end
  // up on different stamps.
  return ResolveRole(*this, role);
}

TimeStamp* SampleDescBase::MutableRoleStamp(TimeStampRole role) { return ResolveRole(*this, role); }

const char* SampleDescBase::GetSampleTypeFullName() const { return ToFullString(GetSampleType()); }
// The qualified name is needed here: inside the class a plain ToString would find the member
// functions first and hide the one in the namespace. The short-name getters of the kinds are
// written this way for the same reason.
const char* SampleDescBase::GetSampleTypeName() const { return ::zvmaf::media::ToString(GetSampleType()); }

int64_t SampleDescBase::GetEarliestTimeStampMS() const {
  const int64_t d = StampMS(GetDecodeTimeStamp());
  const int64_t p = StampMS(GetPresentationTimeStamp());
  // Validity is tested before the values are compared, so an invalid value never wins by its size.
  // Decode 100 and presentation 140 give 100, and an invalid decode time gives the presentation
  // time. When both are invalid the presentation value is returned, so the caller has to test the
  // result with IsValidValue.
  return TimeStamp::IsValidValue(d) && (!TimeStamp::IsValidValue(p) || d < p) ? d : p;
}

int64_t SampleDescBase::GetLatestTimeStampMS() const {
  const int64_t d = StampMS(GetDecodeTimeStamp());
  const int64_t p = StampMS(GetPresentationTimeStamp());
  // The mirror of the earliest time, with the comparison turned round: decode 100 and presentation
  // 140 give 140 here. If just one of the two is valid, both functions return that one.
  return TimeStamp::IsValidValue(d) && (!TimeStamp::IsValidValue(p) || p < d) ? d : p;
}

// Gives 4 for a muxed stream, 32 for the five CES types and 128 for pictures, while an unset type
// gives 0. A number outside the listed types is treated as a programming error and aborts, so a
// new sample type needs its case here before buffers are sized for it.
uint32_t GetSuggestedSampleBufferAlignment(int32_t sampleType) {
  switch (sampleType) {
    case proto::SAMPLE_TYPE_UNSET: return 0;
    case proto::SAMPLE_TYPE_MUXED_STREAM: return 4;
    case proto::SAMPLE_TYPE_AUDIO_CES:
    case proto::SAMPLE_TYPE_VIDEO_CES:
    case proto::SAMPLE_TYPE_IMAGE_CES:
    case proto::SAMPLE_TYPE_SUBTITLE_CES:
    case proto::SAMPLE_TYPE_DATA_CES: return 32;
    case proto::SAMPLE_TYPE_PICTURE: return 128;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: Invalid Sample Type.\n");
      ZVMAF_ERROR_PRINTF("ABORTING.\n");
      DebugStackTraceToStdErrAndAbort("ABORTING");
  }
}

const SampleDescReportParams& GetDefaultReportParams() {
  // The shared default must not be asked for while static constructors are still running, and this
  // check enforces that. The object is built on the first call and lives until the program ends,
  // so callers may keep the reference.
  AssertStaticConstructorsFinishedOrDie();
  static const SampleDescReportParams kDefault;
  return kDefault;
}

SampleDescReportParams::SampleDescReportParams(bool printTimeStamps, std::string prefix,
                                               std::string separator, std::string suffix)
    : printTimeStamps_(printTimeStamps),
      prefix_(std::move(prefix)),
      separator_(std::move(separator)),
      suffix_(std::move(suffix)) {
  // The initialiser list does not set magic_, so this check confirms that the member has its
  // expected value before the object is used.
  ConstructorInit();
}

SampleDescReportParams::~SampleDescReportParams() {
  // The value is checked before it is wiped. A second destruction, or a later check on the dead
  // object, then finds 0 and not MAGIC.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void SampleDescReportParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- The kinds' life cycle, setters and names.

#define ZVMAF_MEDIA_KIND_LIFECYCLE_(K, sampleType)      \
  K::~K() {                                             \
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);             \
    magic_ = 0;                                         \
  }                                                     \
  void K::CheckMagic() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); } \
  void K::Clear() {                                     \
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);             \
    *this = K();                                        \
  }                                                     \
  proto::SampleType K::GetSampleType() const { return proto::sampleType; }
// Each use gives a kind its destructor, its magic check, Clear and its fixed sample type. Clear
// assigns a freshly built object, so each field returns to the default in its declaration and a
// new field needs no extra line. It checks the magic first, so a damaged object is reported before
// it is overwritten.
ZVMAF_MEDIA_KIND_LIFECYCLE_(StreamSampleDesc, SAMPLE_TYPE_MUXED_STREAM)
ZVMAF_MEDIA_KIND_LIFECYCLE_(AudioSampleDesc, SAMPLE_TYPE_AUDIO_CES)
ZVMAF_MEDIA_KIND_LIFECYCLE_(VideoSampleDesc, SAMPLE_TYPE_VIDEO_CES)
ZVMAF_MEDIA_KIND_LIFECYCLE_(ImageSampleDesc, SAMPLE_TYPE_IMAGE_CES)
ZVMAF_MEDIA_KIND_LIFECYCLE_(SubtitleSampleDesc, SAMPLE_TYPE_SUBTITLE_CES)
ZVMAF_MEDIA_KIND_LIFECYCLE_(DataSampleDesc, SAMPLE_TYPE_DATA_CES)
ZVMAF_MEDIA_KIND_LIFECYCLE_(PictureSampleDesc, SAMPLE_TYPE_PICTURE)
#undef ZVMAF_MEDIA_KIND_LIFECYCLE_

// A full copy of another description of the kind, then its per-sample values reset.
#define ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(K) \
  void K::SetMediaDesc(const K& other) {    \
    *this = other;                          \
    ClearPerSampleValues();                 \
  }
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(StreamSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(AudioSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(VideoSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(ImageSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(SubtitleSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(DataSampleDesc)
ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_(PictureSampleDesc)
#undef ZVMAF_MEDIA_KIND_SET_MEDIA_DESC_

// The type and subtype names of the kinds with a type enum.
#define ZVMAF_MEDIA_KIND_TYPE_NAMES_(K, TypeEnum, SubTypeEnum)                               \
  const char* K::GetMediaTypeFullName() const {                                              \
    return ToFullString(static_cast<proto::TypeEnum>(Get##TypeEnum()));                      \
  }                                                                                          \
  const char* K::GetMediaTypeName() const {                                                  \
    return ::zvmaf::media::ToString(static_cast<proto::TypeEnum>(Get##TypeEnum()));                          \
  }                                                                                          \
  const char* K::GetMediaSubTypeFullName() const {                                           \
    return ToFullString(static_cast<proto::SubTypeEnum>(Get##SubTypeEnum()));                \
  }                                                                                          \
  const char* K::GetMediaSubTypeName() const {                                               \
    return ::zvmaf::media::ToString(static_cast<proto::SubTypeEnum>(Get##SubTypeEnum()));                    \
  }
ZVMAF_MEDIA_KIND_TYPE_NAMES_(StreamSampleDesc, StreamType, StreamSubType)
ZVMAF_MEDIA_KIND_TYPE_NAMES_(AudioSampleDesc, AudioType, AudioSubType)
ZVMAF_MEDIA_KIND_TYPE_NAMES_(VideoSampleDesc, VideoType, VideoSubType)
ZVMAF_MEDIA_KIND_TYPE_NAMES_(ImageSampleDesc, ImageType, ImageSubType)
ZVMAF_MEDIA_KIND_TYPE_NAMES_(SubtitleSampleDesc, SubtitleType, SubtitleSubType)
ZVMAF_MEDIA_KIND_TYPE_NAMES_(DataSampleDesc, DataType, DataSubType)
#undef ZVMAF_MEDIA_KIND_TYPE_NAMES_

// ---- Stream

void StreamSampleDesc::Set(const TypeSubType& record) {
  // Clear has to come first. It returns the fields this record does not carry, such as the bitrate
  // and the time stamp, to their defaults, so nothing from an earlier sample stays behind.
  Clear();
  streamType_ = record.stream_type;
  streamSubType_ = record.stream_subtype;
}
void StreamSampleDesc::Set(const MediaDesc& record) {
  // The offset is not read from the record, so after this call it has its cleared value.
  Clear();
  streamType_ = record.stream_type;
  streamSubType_ = record.stream_subtype;
  bitrate_ = record.bitrate;
}
void StreamSampleDesc::Set(const FullDesc& record) {
  // This call clears the object, so the time stamp must be written after it; in the other order
  // the stamp would be wiped.
  Set(record.media);
  timeStamp_.Set(record.timestamp);
}
void StreamSampleDesc::SetMediaType(const StreamSampleDesc& other) {
  // The other description is read after this line, so it has to be a different object from this
  // one. The same holds for SetMediaType in the other kinds.
  Clear();
  streamType_ = other.streamType_;
}
void StreamSampleDesc::SetMediaTypeSubType(const StreamSampleDesc& other) {
  // SetMediaType clears the object, so the subtype can only be stored after it. Everything apart
  // from type and subtype ends at its default.
  SetMediaType(other);
  streamSubType_ = other.streamSubType_;
}

// ---- Audio

void AudioSampleDesc::Set(const TypeSubType& record) {
  Clear();
  audioType_ = record.audio_type;
  audioSubType_ = record.audio_subtype;
}
void AudioSampleDesc::Set(const MediaDesc& record) {
  // The values are stored as the record gives them, and the enums are kept as plain numbers. The
  // name getters further down cast them back when a text is wanted.
  Clear();
  audioType_ = record.audio_type;
  audioSubType_ = record.audio_subtype;
  channels_ = record.channels;
  sampleRate_ = record.samplerate;
  bitrate_ = record.bitrate;
  blockAlign_ = record.block_align;
  sampleFormat_ = record.sample_format;
  bufferLayout_ = record.buffer_layout;
  channelMode_ = record.channel_mode;
}
void AudioSampleDesc::Set(const FullDesc& record) {
  // The media part clears both times, so they follow it. A record without the per-sample part goes
  // through Set(const MediaDesc&) and leaves them at their defaults.
  Set(record.media);
  presentationTimeStamp_.Set(record.presentation_timestamp);
  duration_.Set(record.duration);
}
void AudioSampleDesc::SetMediaType(const AudioSampleDesc& other) {
  Clear();
  audioType_ = other.audioType_;
}
void AudioSampleDesc::SetMediaTypeSubType(const AudioSampleDesc& other) {
  SetMediaType(other);
  audioSubType_ = other.audioSubType_;
}
void AudioSampleDesc::InValidateTimeStamps() {
  // The duration is held in the same type as a time stamp, so it is marked as unknown in the same
  // way. The format fields are not touched.
  presentationTimeStamp_.InValidate();
  duration_.InValidate();
}
const char* AudioSampleDesc::GetChannelModeFullName() const {
  // The cast selects the overload: the field is a plain number and does not say by itself which
  // enum's names are meant.
  return ToFullString(static_cast<proto::AudioChannelMode>(channelMode_));
}
const char* AudioSampleDesc::GetChannelModeName() const {
  return ::zvmaf::media::ToString(static_cast<proto::AudioChannelMode>(channelMode_));
}
const char* AudioSampleDesc::GetBufferLayoutFullName() const {
  return ToFullString(static_cast<proto::BufferLayout>(bufferLayout_));
}
const char* AudioSampleDesc::GetBufferLayoutName() const {
  return ::zvmaf::media::ToString(static_cast<proto::BufferLayout>(bufferLayout_));
}

const char* AudioSampleDesc::SampleFormatFullName(int32_t sampleFormat) {
  // A sample format is a ByteOrder number held in an int32_t. This and the helpers that follow
  // cast it back and leave the answer to the common byte-order functions, so no table of formats
  // is kept here.
  return ::zvmaf::GetName(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat));
}
const char* AudioSampleDesc::SampleFormatName(int32_t sampleFormat) {
  return ::zvmaf::GetShortName(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat));
}
bool AudioSampleDesc::IsHostByteOrder(int32_t sampleFormat) {
  return ::zvmaf::Compat::IsHostByteOrder(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat));
}
int32_t AudioSampleDesc::ToHostByteOrder(int32_t sampleFormat) {
  // The ::zvmaf prefix matters, since the plain name would find this member function itself. The
  // result goes back to a number and can be used as a sample format again.
  return ::zvmaf::ToHostByteOrder(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat));
}
int32_t AudioSampleDesc::GetBitsPerSample(int32_t sampleFormat) {
  return ::zvmaf::GetBitCount(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat), true);
}
uint32_t AudioSampleDesc::GetSuggestedAlignment(int32_t sampleFormat) {
  return static_cast<uint32_t>(
      ::zvmaf::GetSuggestedAlignment(static_cast<::zvmaf::proto::ByteOrder>(sampleFormat)));
}
int32_t AudioSampleDesc::GetPCMBitrate(int32_t sampleFormat, int32_t channels, int32_t sampleRate) {
  const int64_t bits = GetBitsPerSample(sampleFormat);
  // A format without a bit count, or a channel count or rate that is not set, gives 0 and never a
  // negative rate.
  if (bits <= 0 || channels <= 0 || sampleRate <= 0) return 0;
  // With 16 bits, 2 channels and 48000 samples per second the result is 1536000. As bits is 64
  // bits wide, the multiplication is carried out in 64 bits and narrowed at the end.
  return static_cast<int32_t>(bits * channels * sampleRate);
}

namespace {

// An AAC audio type number stands for two facts at once, the version and the packet format. A row
// takes them apart.
struct AACTypeInfo {
  int32_t audioType;
  int32_t version;
  int32_t packetFormat;
};

// Two versions with five packet formats each make ten rows. The AAC functions below treat an audio
// type without a row as not being AAC, so a new AAC type takes effect by being added here.
constexpr AACTypeInfo kAACTypes[] = {
    {proto::AUDIO_TYPE_MPEG2_AAC_ADTS, proto::AAC_VERSION_MPEG2, proto::AAC_PACKET_FORMAT_ADTS},
    {proto::AUDIO_TYPE_MPEG2_AAC_LATM, proto::AAC_VERSION_MPEG2, proto::AAC_PACKET_FORMAT_LATM},
    {proto::AUDIO_TYPE_MPEG2_AAC_RAW, proto::AAC_VERSION_MPEG2, proto::AAC_PACKET_FORMAT_RAW},
    {proto::AUDIO_TYPE_MPEG2_AAC_ADIF, proto::AAC_VERSION_MPEG2, proto::AAC_PACKET_FORMAT_ADIF},
    {proto::AUDIO_TYPE_MPEG2_AAC_LOAS, proto::AAC_VERSION_MPEG2, proto::AAC_PACKET_FORMAT_LOAS},
    {proto::AUDIO_TYPE_MPEG4_AAC_ADTS, proto::AAC_VERSION_MPEG4, proto::AAC_PACKET_FORMAT_ADTS},
    {proto::AUDIO_TYPE_MPEG4_AAC_LATM, proto::AAC_VERSION_MPEG4, proto::AAC_PACKET_FORMAT_LATM},
    {proto::AUDIO_TYPE_MPEG4_AAC_RAW, proto::AAC_VERSION_MPEG4, proto::AAC_PACKET_FORMAT_RAW},
    {proto::AUDIO_TYPE_MPEG4_AAC_ADIF, proto::AAC_VERSION_MPEG4, proto::AAC_PACKET_FORMAT_ADIF},
    {proto::AUDIO_TYPE_MPEG4_AAC_LOAS, proto::AAC_VERSION_MPEG4, proto::AAC_PACKET_FORMAT_LOAS},
};

// Null means that the type is not AAC. Otherwise the pointer refers to the constant table, so it
// stays valid and nobody has to free it.
const AACTypeInfo* FindAACType(int32_t audioType) {
  for (const AACTypeInfo& info : kAACTypes) {
    if (info.audioType == audioType) return &info;
  }
  return nullptr;
}

}  // namespace

int32_t AudioSampleDesc::GetAACVersion(int32_t audioType) {
  const AACTypeInfo* info = FindAACType(audioType);
  // The 0 means that the table has no row for the type; GetAACPacketFormat answers in the same
  // way.
  return info != nullptr ? info->version : 0;
}
int32_t AudioSampleDesc::GetAACPacketFormat(int32_t audioType) {
  const AACTypeInfo* info = FindAACType(audioType);
  return info != nullptr ? info->packetFormat : 0;
}
// The AAC object types MAIN to ELD_SBR share the subtypes' numbers 11 to 19.
int32_t AudioSampleDesc::GetAACAOT(int32_t audioType, int32_t audioSubType) {
  // The type is checked before the subtype is looked at, because subtype numbers are read as AAC
  // object types only for AAC audio. For other audio the answer is 0 whatever the subtype.
  if (FindAACType(audioType) == nullptr) return 0;
  // A subtype between the two bounds is itself the object type and is returned unchanged. Any
  // other number falls back to LC, so an AAC type with subtype 20 is reported as LC.
  return audioSubType > proto::AAC_AOT_LC && audioSubType < 20 ? audioSubType : proto::AAC_AOT_LC;
}
int32_t AudioSampleDesc::CheckBufferLayout(int32_t bufferLayout) {
  // Layouts 1 and 2 pass through and every other number becomes 0, so both 3 and -1 give 0.
  return bufferLayout == 1 || bufferLayout == 2 ? bufferLayout : 0;
}

bool FillAACInfo(proto::AACInfo* info, int32_t audioType, int32_t audioSubType) {
  if (info == nullptr) ZVMAF_ASSERT_FAILED("info != NULL");
  // The message is cleared before the lookup, so a false result leaves it empty and not with the
  // values of an earlier call.
  info->Clear();
  const AACTypeInfo* type = FindAACType(audioType);
  if (type == nullptr) return false;
  info->set_version(static_cast<proto::AACVersion>(type->version));
  info->set_packet_format(static_cast<proto::AACPacketFormat>(type->packetFormat));
  // The type is known to be in the table at this point, so GetAACAOT cannot give its 0 for other
  // audio.
  info->set_aot(static_cast<proto::AACAOT>(AudioSampleDesc::GetAACAOT(audioType, audioSubType)));
  return true;
}

// ---- Video

void VideoSampleDesc::Set(const TypeSubType& record) {
  // The pixel format, picture size and rates are absent from this record and fall back to their
  // defaults here.
  Clear();
  videoType_ = record.video_type;
  videoSubType_ = record.video_subtype;
}
void VideoSampleDesc::Set(const MediaDesc& record) {
  Clear();
  videoType_ = record.video_type;
  videoSubType_ = record.video_subtype;
  pixelFormat_ = record.pixel_format;
  resolution_ = record.resolution;
  pixelAspectRatio_ = record.pixel_aspect_ratio;
  fieldType_ = record.field_type;
  bitrate_ = record.bitrate;
  // The frame rate goes in through Set, unlike the resolution and the aspect ratio, which are
  // assigned straight from the record.
  frameRate_.Set(record.framerate);
}
void VideoSampleDesc::Set(const FullDesc& record) {
  Set(record.media);
  // The key frame flag and the times belong to one sample and not to the stream's format, so they
  // come from the full record alone. They have to follow the media part, which resets them.
  keyFrame_ = record.key_frame;
  decodeTimeStamp_.Set(record.decode_timestamp);
  presentationTimeStamp_.Set(record.presentation_timestamp);
  duration_.Set(record.duration);
}
void VideoSampleDesc::SetMediaType(const VideoSampleDesc& other) {
  Clear();
  videoType_ = other.videoType_;
}
void VideoSampleDesc::SetMediaTypeSubType(const VideoSampleDesc& other) {
  SetMediaType(other);
  videoSubType_ = other.videoSubType_;
}
void VideoSampleDesc::InValidateTimeStamps() {
  decodeTimeStamp_.InValidate();
  presentationTimeStamp_.InValidate();
  duration_.InValidate();
}
void VideoSampleDesc::ClearPerSampleValues() {
  // SetMediaDesc copies a whole description and then calls this, so the result keeps the other's
  // format but not its timing. For video the key frame flag has to go as well, as it says
  // something about one frame only.
  InValidateTimeStamps();
  keyFrame_ = false;
}
const char* VideoSampleDesc::GetPixelFormatFullName() const {
  return ToFullString(static_cast<proto::PixelFormat>(pixelFormat_));
}
const char* VideoSampleDesc::GetPixelFormatName() const {
  return ::zvmaf::media::ToString(static_cast<proto::PixelFormat>(pixelFormat_));
}
const char* VideoSampleDesc::GetFieldTypeFullName() const {
  return ToFullString(static_cast<proto::FieldType>(fieldType_));
}
const char* VideoSampleDesc::GetFieldTypeName() const {
  return ::zvmaf::media::ToString(static_cast<proto::FieldType>(fieldType_));
}

// ---- Image

void ImageSampleDesc::Set(const TypeSubType& record) {
  Clear();
  imageType_ = record.image_type;
  imageSubType_ = record.image_subtype;
}
void ImageSampleDesc::Set(const MediaDesc& record) {
  // Rotation is part of an image's format here, so it counts when two media descriptions are
  // compared; the two times are not in this record and are left cleared.
  Clear();
  imageType_ = record.image_type;
  imageSubType_ = record.image_subtype;
  resolution_ = record.resolution;
  pixelAspectRatio_ = record.pixel_aspect_ratio;
  rotation_ = record.rotation;
}
void ImageSampleDesc::Set(const FullDesc& record) {
  // The media part starts with Clear, so the presentation time and the duration are written last.
  Set(record.media);
  presentationTimeStamp_.Set(record.presentation_timestamp);
  duration_.Set(record.duration);
}
void ImageSampleDesc::SetMediaType(const ImageSampleDesc& other) {
  Clear();
  imageType_ = other.imageType_;
}
void ImageSampleDesc::SetMediaTypeSubType(const ImageSampleDesc& other) {
  SetMediaType(other);
  imageSubType_ = other.imageSubType_;
}
void ImageSampleDesc::InValidateTimeStamps() {
  presentationTimeStamp_.InValidate();
  duration_.InValidate();
}
const char* ImageSampleDesc::GetRotationFullName() const {
  return ToFullString(static_cast<proto::RotationType>(rotation_));
}
const char* ImageSampleDesc::GetRotationName() const {
  return ::zvmaf::media::ToString(static_cast<proto::RotationType>(rotation_));
}

// ---- Subtitle

void SubtitleSampleDesc::Set(const TypeSubType& record) {
  Clear();
  subtitleType_ = record.subtitle_type;
  subtitleSubType_ = record.subtitle_subtype;
}
void SubtitleSampleDesc::Set(const MediaDesc& record) {
  // Subtitles carry a field type, a position and a rotation besides their size. All three are
  // stored as numbers, and the media-level mask below compares them.
  Clear();
  subtitleType_ = record.subtitle_type;
  subtitleSubType_ = record.subtitle_subtype;
  resolution_ = record.resolution;
  pixelAspectRatio_ = record.pixel_aspect_ratio;
  fieldType_ = record.field_type;
  position_ = record.position;
  rotation_ = record.rotation;
}
void SubtitleSampleDesc::Set(const FullDesc& record) {
  // Both times are written after this call because it resets them along with everything else.
  Set(record.media);
  presentationTimeStamp_.Set(record.presentation_timestamp);
  duration_.Set(record.duration);
}
void SubtitleSampleDesc::SetMediaType(const SubtitleSampleDesc& other) {
  Clear();
  subtitleType_ = other.subtitleType_;
}
void SubtitleSampleDesc::SetMediaTypeSubType(const SubtitleSampleDesc& other) {
  SetMediaType(other);
  subtitleSubType_ = other.subtitleSubType_;
}
void SubtitleSampleDesc::InValidateTimeStamps() {
  // Marks both times as unset and leaves position, rotation and the other format fields as they
  // are.
  presentationTimeStamp_.InValidate();
  duration_.InValidate();
}
const char* SubtitleSampleDesc::GetFieldTypeFullName() const {
  return ToFullString(static_cast<proto::FieldType>(fieldType_));
}
const char* SubtitleSampleDesc::GetFieldTypeName() const {
  return ::zvmaf::media::ToString(static_cast<proto::FieldType>(fieldType_));
}
const char* SubtitleSampleDesc::GetPositionFullName() const {
  return ToFullString(static_cast<proto::PositionType>(position_));
}
const char* SubtitleSampleDesc::GetPositionName() const {
  return ::zvmaf::media::ToString(static_cast<proto::PositionType>(position_));
}
const char* SubtitleSampleDesc::GetRotationFullName() const {
  return ToFullString(static_cast<proto::RotationType>(rotation_));
}
const char* SubtitleSampleDesc::GetRotationName() const {
  return ::zvmaf::media::ToString(static_cast<proto::RotationType>(rotation_));
}

// ---- Data

void DataSampleDesc::Set(const TypeSubType& record) {
  Clear();
  dataType_ = record.data_type;
  dataSubType_ = record.data_subtype;
}
void DataSampleDesc::Set(const MediaDesc& record) {
  // The time stamp and the duration are not in this record, so they stay at their defaults until a
  // full record is set.
  Clear();
  dataType_ = record.data_type;
  dataSubType_ = record.data_subtype;
  dataFormat_ = record.data_format;
  bitrate_ = record.bitrate;
}
void DataSampleDesc::Set(const FullDesc& record) {
  Set(record.media);
  // Data has one general time stamp, as a stream does, where the other kinds with a duration store
  // a presentation time.
  timeStamp_.Set(record.timestamp);
  duration_.Set(record.duration);
}
void DataSampleDesc::SetMediaType(const DataSampleDesc& other) {
  Clear();
  dataType_ = other.dataType_;
}
void DataSampleDesc::SetMediaTypeSubType(const DataSampleDesc& other) {
  SetMediaType(other);
  dataSubType_ = other.dataSubType_;
}
void DataSampleDesc::InValidateTimeStamps() {
  timeStamp_.InValidate();
  duration_.InValidate();
}
const char* DataSampleDesc::GetDataFormatFullName() const {
  return ToFullString(static_cast<proto::DataFormat>(dataFormat_));
}
const char* DataSampleDesc::GetDataFormatName() const {
  return ::zvmaf::media::ToString(static_cast<proto::DataFormat>(dataFormat_));
}

// ---- Picture

void PictureSampleDesc::Set(const TypeSubType& record) {
  // A picture has no type or subtype, so its pixel format takes the place of both. This record
  // therefore fills a single field.
  Clear();
  pixelFormat_ = record.pixel_format;
}
void PictureSampleDesc::Set(const MediaDesc& record) {
  Clear();
  pixelFormat_ = record.pixel_format;
  resolution_ = record.resolution;
  pixelAspectRatio_ = record.pixel_aspect_ratio;
  fieldType_ = record.field_type;
  repeatField_ = record.repeat_field;
  frameRate_.Set(record.framerate);
}
void PictureSampleDesc::Set(const FullDesc& record) {
  // Resets the object before the two per-sample values go in, so the order of these lines must
  // stay.
  Set(record.media);
  presentationTimeStamp_.Set(record.presentation_timestamp);
  duration_.Set(record.duration);
}
void PictureSampleDesc::SetMediaType(const PictureSampleDesc& other) {
  Clear();
  // The pixel format plays the part of the media type, in line with the picture masks, where it is
  // the one field compared at the type level.
  pixelFormat_ = other.pixelFormat_;
}
void PictureSampleDesc::SetMediaTypeSubType(const PictureSampleDesc& other) {
  // There is no subtype to add, so the result is the same as that of SetMediaType. Having the
  // method lets code treat all the kinds alike.
  SetMediaType(other);
}
void PictureSampleDesc::InValidateTimeStamps() {
  presentationTimeStamp_.InValidate();
  duration_.InValidate();
}
const char* PictureSampleDesc::GetPixelFormatFullName() const {
  return ToFullString(static_cast<proto::PixelFormat>(pixelFormat_));
}
const char* PictureSampleDesc::GetPixelFormatName() const {
  return ::zvmaf::media::ToString(static_cast<proto::PixelFormat>(pixelFormat_));
}
const char* PictureSampleDesc::GetFieldTypeFullName() const {
  return ToFullString(static_cast<proto::FieldType>(fieldType_));
}
const char* PictureSampleDesc::GetFieldTypeName() const {
  return ::zvmaf::media::ToString(static_cast<proto::FieldType>(fieldType_));
}
const char* PictureSampleDesc::GetRepeatFieldFullName() const {
  return ToFullString(static_cast<proto::RepeatField>(repeatField_));
}
const char* PictureSampleDesc::GetRepeatFieldName() const {
  return ::zvmaf::media::ToString(static_cast<proto::RepeatField>(repeatField_));
}

// ---- Comparison

namespace {

// Time stamps compare raw: the same ticks in the same time base, no conversion.
bool SameStamp(const TimeStamp* a, const TimeStamp* b) { return a->IsIdentical(*b); }

// The left description sets the tolerance band.
bool WithinTolerance(int32_t left, int32_t right, int32_t tolerance) {
  // A negative tolerance is raised to 0 before the cast, because -1 as an unsigned number would be
  // 4294967295 percent and accept almost anything. Since the band depends on the left value, the
  // order of the two can matter: at 5 percent, 1051 is outside the band of 1000, while 1000 is
  // inside the band of 1051.
  return math::IsWithinPercent(left, right, static_cast<uint32_t>(tolerance < 0 ? 0 : tolerance));
}

// True only for a field that the mask selects and whose values are unequal. The equality is an
// argument, so it is worked out even for a field that is not selected; the mask decides just
// whether it counts.
bool Differs(bool selected, bool equal) { return selected && !equal; }

}  // namespace

// clang-format off
constexpr StreamSampleDesc::CompareMask kStreamLevels[4] = {
    {true, false, false, 5, false, false},
    {true, true, false, 5, false, false},
    {true, true, true, 5, false, false},
    {true, true, true, 5, true, true}};
// The row number is the level: type, type and subtype, media description, everything. The columns
// follow the order of the members of CompareMask, so a new member there shifts each row here. The
// 0 and the 5 are the tolerances in percent for sample rate and bitrate; they also stand in rows
// whose flag is off, where they change nothing.
constexpr AudioSampleDesc::CompareMask kAudioLevels[4] = {
    {true, false, false, false, 0, false, 5, false, false, false, false, false, false},
    {true, true, false, false, 0, false, 5, false, false, false, false, false, false},
    {true, true, true, true, 0, true, 5, true, true, true, true, false, false},
    {true, true, true, true, 0, true, 5, true, true, true, true, true, true}};
// The media row already covers the size, the format, the bitrate within 5 percent and the frame
// rate. The key frame flag joins the three times in the last row, since it varies from sample to
// sample.
constexpr VideoSampleDesc::CompareMask kVideoLevels[4] = {
    {true, false, false, false, false, false, false, 5, false, false, false, false, false},
    {true, true, false, false, false, false, false, 5, false, false, false, false, false},
    {true, true, true, true, true, true, true, 5, true, false, false, false, false},
    {true, true, true, true, true, true, true, 5, true, true, true, true, true}};
// There are no tolerances for images, so each selected field must match exactly. The last row adds
// the presentation time and the duration.
constexpr ImageSampleDesc::CompareMask kImageLevels[4] = {
    {true, false, false, false, false, false, false},
    {true, true, false, false, false, false, false},
    {true, true, true, true, true, false, false},
    {true, true, true, true, true, true, true}};
// Field type, position and rotation enter together with the size in the third row, so subtitles
// that differ only in position are equal by type and subtype but not as media descriptions.
constexpr SubtitleSampleDesc::CompareMask kSubtitleLevels[4] = {
    {true, false, false, false, false, false, false, false, false},
    {true, true, false, false, false, false, false, false, false},
    {true, true, true, true, true, true, true, false, false},
    {true, true, true, true, true, true, true, true, true}};
// The single tolerance belongs to the bitrate, which is first compared in the third row together
// with the data format.
constexpr DataSampleDesc::CompareMask kDataLevels[4] = {
    {true, false, false, false, 5, false, false},
    {true, true, false, false, 5, false, false},
    {true, true, true, true, 5, false, false},
    {true, true, true, true, 5, true, true}};
// The first two rows are the same because a picture has no subtype. Both compare the pixel format
// alone.
constexpr PictureSampleDesc::CompareMask kPictureLevels[4] = {
    {true, false, false, false, false, false, false, false},
    {true, false, false, false, false, false, false, false},
    {true, true, true, true, true, true, false, false},
    {true, true, true, true, true, true, true, true}};
// clang-format on

template <>
const StreamSampleDesc::CompareMask& GetCompareMask<StreamSampleDesc>(SampleDescCompareLevels::Level level) {
  // The level is used directly as the row number, so it must be from 0 to 3. The reference points
  // to a constant table and stays valid for the whole run; the other specialisations work in the
  // same way.
  return kStreamLevels[level];
}
template <>
const AudioSampleDesc::CompareMask& GetCompareMask<AudioSampleDesc>(SampleDescCompareLevels::Level level) {
  return kAudioLevels[level];
}
template <>
const VideoSampleDesc::CompareMask& GetCompareMask<VideoSampleDesc>(SampleDescCompareLevels::Level level) {
  return kVideoLevels[level];
}
template <>
const ImageSampleDesc::CompareMask& GetCompareMask<ImageSampleDesc>(SampleDescCompareLevels::Level level) {
  return kImageLevels[level];
}
template <>
const SubtitleSampleDesc::CompareMask& GetCompareMask<SubtitleSampleDesc>(
    SampleDescCompareLevels::Level level) {
  return kSubtitleLevels[level];
}
template <>
const DataSampleDesc::CompareMask& GetCompareMask<DataSampleDesc>(SampleDescCompareLevels::Level level) {
  return kDataLevels[level];
}
template <>
const PictureSampleDesc::CompareMask& GetCompareMask<PictureSampleDesc>(
    SampleDescCompareLevels::Level level) {
  return kPictureLevels[level];
}

bool StreamSampleDesc::Compare(const StreamSampleDesc& l, const StreamSampleDesc& r,
                               const CompareMask& m) {
  // The chain stops at the first selected field that differs. A mask that selects nothing makes
  // any two descriptions equal.
  return !(Differs(m.stream_type, l.streamType_ == r.streamType_) ||
           Differs(m.stream_subtype, l.streamSubType_ == r.streamSubType_) ||
           Differs(m.bitrate, WithinTolerance(l.bitrate_, r.bitrate_, m.bitrateTolerance)) ||
           Differs(m.offset, l.offset_ == r.offset_) ||
           Differs(m.timestamp, SameStamp(&l.timeStamp_, &r.timeStamp_)));
}

bool AudioSampleDesc::Compare(const AudioSampleDesc& l, const AudioSampleDesc& r,
                              const CompareMask& m) {
  // The tolerances come from the mask, so a caller with its own mask can loosen the sample rate
  // too. The fixed levels use 0 for it and 5 for the bitrate.
  return !(Differs(m.audio_type, l.audioType_ == r.audioType_) ||
           Differs(m.audio_subtype, l.audioSubType_ == r.audioSubType_) ||
           Differs(m.channels, l.channels_ == r.channels_) ||
           Differs(m.samplerate, WithinTolerance(l.sampleRate_, r.sampleRate_, m.samplerateTolerance)) ||
           Differs(m.bitrate, WithinTolerance(l.bitrate_, r.bitrate_, m.bitrateTolerance)) ||
           Differs(m.block_align, l.blockAlign_ == r.blockAlign_) ||
           Differs(m.sample_format, l.sampleFormat_ == r.sampleFormat_) ||
           Differs(m.buffer_layout, l.bufferLayout_ == r.bufferLayout_) ||
           Differs(m.channel_mode, l.channelMode_ == r.channelMode_) ||
           Differs(m.presentation_timestamp,
                   SameStamp(&l.presentationTimeStamp_, &r.presentationTimeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

bool VideoSampleDesc::Compare(const VideoSampleDesc& l, const VideoSampleDesc& r,
                              const CompareMask& m) {
  // Resolution, aspect ratio and frame rate are compared through IsEqual, while the times go
  // through SameStamp. Times that mean the same moment in different time bases therefore differ:
  // 1000 ticks of 1/1000 second do not match 90000 ticks of 1/90000 second.
  return !(Differs(m.video_type, l.videoType_ == r.videoType_) ||
           Differs(m.video_subtype, l.videoSubType_ == r.videoSubType_) ||
           Differs(m.pixel_format, l.pixelFormat_ == r.pixelFormat_) ||
           Differs(m.resolution, l.resolution_.IsEqual(r.resolution_)) ||
           Differs(m.pixel_aspect_ratio, l.pixelAspectRatio_.IsEqual(r.pixelAspectRatio_)) ||
           Differs(m.field_type, l.fieldType_ == r.fieldType_) ||
           Differs(m.bitrate, WithinTolerance(l.bitrate_, r.bitrate_, m.bitrateTolerance)) ||
           Differs(m.framerate, l.frameRate_.IsEqual(r.frameRate_)) ||
           Differs(m.key_frame, l.keyFrame_ == r.keyFrame_) ||
           Differs(m.decode_timestamp, SameStamp(&l.decodeTimeStamp_, &r.decodeTimeStamp_)) ||
           Differs(m.presentation_timestamp,
                   SameStamp(&l.presentationTimeStamp_, &r.presentationTimeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

bool ImageSampleDesc::Compare(const ImageSampleDesc& l, const ImageSampleDesc& r,
                              const CompareMask& m) {
  // Rotation is compared as a stored number, so two images that differ in nothing else are unequal
  // once the mask selects it.
  return !(Differs(m.image_type, l.imageType_ == r.imageType_) ||
           Differs(m.image_subtype, l.imageSubType_ == r.imageSubType_) ||
           Differs(m.resolution, l.resolution_.IsEqual(r.resolution_)) ||
           Differs(m.pixel_aspect_ratio, l.pixelAspectRatio_.IsEqual(r.pixelAspectRatio_)) ||
           Differs(m.rotation, l.rotation_ == r.rotation_) ||
           Differs(m.presentation_timestamp,
                   SameStamp(&l.presentationTimeStamp_, &r.presentationTimeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

bool SubtitleSampleDesc::Compare(const SubtitleSampleDesc& l, const SubtitleSampleDesc& r,
                                 const CompareMask& m) {
  // No field here has a tolerance. The two times come last and are selected only by the highest of
  // the fixed levels.
  return !(Differs(m.subtitle_type, l.subtitleType_ == r.subtitleType_) ||
           Differs(m.subtitle_subtype, l.subtitleSubType_ == r.subtitleSubType_) ||
           Differs(m.resolution, l.resolution_.IsEqual(r.resolution_)) ||
           Differs(m.pixel_aspect_ratio, l.pixelAspectRatio_.IsEqual(r.pixelAspectRatio_)) ||
           Differs(m.field_type, l.fieldType_ == r.fieldType_) ||
           Differs(m.position, l.position_ == r.position_) ||
           Differs(m.rotation, l.rotation_ == r.rotation_) ||
           Differs(m.presentation_timestamp,
                   SameStamp(&l.presentationTimeStamp_, &r.presentationTimeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

bool DataSampleDesc::Compare(const DataSampleDesc& l, const DataSampleDesc& r, const CompareMask& m) {
  // The bitrate is the one field with some leeway, measured from the left description; the rest
  // must match exactly.
  return !(Differs(m.data_type, l.dataType_ == r.dataType_) ||
           Differs(m.data_subtype, l.dataSubType_ == r.dataSubType_) ||
           Differs(m.data_format, l.dataFormat_ == r.dataFormat_) ||
           Differs(m.bitrate, WithinTolerance(l.bitrate_, r.bitrate_, m.bitrateTolerance)) ||
           Differs(m.timestamp, SameStamp(&l.timeStamp_, &r.timeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

bool PictureSampleDesc::Compare(const PictureSampleDesc& l, const PictureSampleDesc& r,
                                const CompareMask& m) {
  // Pixel format stands first, where the other kinds have their type. The frame rate has to be
  // equal with no tolerance.
  return !(Differs(m.pixel_format, l.pixelFormat_ == r.pixelFormat_) ||
           Differs(m.resolution, l.resolution_.IsEqual(r.resolution_)) ||
           Differs(m.pixel_aspect_ratio, l.pixelAspectRatio_.IsEqual(r.pixelAspectRatio_)) ||
           Differs(m.field_type, l.fieldType_ == r.fieldType_) ||
           Differs(m.repeat_field, l.repeatField_ == r.repeatField_) ||
           Differs(m.framerate, l.frameRate_.IsEqual(r.frameRate_)) ||
           Differs(m.presentation_timestamp,
                   SameStamp(&l.presentationTimeStamp_, &r.presentationTimeStamp_)) ||
           Differs(m.duration, SameStamp(&l.duration_, &r.duration_)));
}

// The pointer forms check what they are given; the named equalities use the fixed levels.
#define ZVMAF_MEDIA_KIND_COMPARE_FORMS_(K)                                                  \
  bool K::Compare(const K* lhs, const K* rhs, const CompareMask& mask) {                     \
    ZVMAF_ASSERT(lhs != NULL);                                                               \
    ZVMAF_ASSERT(lhs->magic_ == MAGIC);                                                      \
    ZVMAF_ASSERT(rhs != NULL);                                                               \
    ZVMAF_ASSERT(rhs->magic_ == MAGIC);                                                      \
    return Compare(*lhs, *rhs, mask);                                                        \
  }                                                                                          \
  bool K::Compare(const K& lhs, const K* rhs, const CompareMask& mask) {                     \
    ZVMAF_ASSERT(rhs != NULL);                                                               \
    ZVMAF_ASSERT(rhs->magic_ == MAGIC);                                                      \
    return Compare(lhs, *rhs, mask);                                                         \
  }                                                                                          \
  bool K::Compare(const K* lhs, const K& rhs, const CompareMask& mask) {                     \
    ZVMAF_ASSERT(lhs != NULL);                                                               \
    ZVMAF_ASSERT(lhs->magic_ == MAGIC);                                                      \
    return Compare(*lhs, rhs, mask);                                                         \
  }                                                                                          \
  bool K::Compare(const K* rhs, const CompareMask& mask) const {                             \
    ZVMAF_ASSERT(rhs != NULL);                                                               \
    ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);                                             \
    return Compare(*this, *rhs, mask);                                                       \
  }                                                                                          \
  bool K::IsEqualType(const K& rhs) const {                                                  \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(*this, rhs, GetCompareMask<K>(SampleDescCompareLevels::kType));          \
  }                                                                                          \
  bool K::IsEqualType(const K* rhs) const {                                                  \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(rhs, GetCompareMask<K>(SampleDescCompareLevels::kType));                 \
  }                                                                                          \
  bool K::IsEqualMediaType(const K& rhs) const { return IsEqualType(rhs); }                  \
  bool K::IsEqualMediaType(const K* rhs) const { return IsEqualType(rhs); }                  \
  bool K::IsEqualTypeSubType(const K& rhs) const {                                           \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(*this, rhs, GetCompareMask<K>(SampleDescCompareLevels::kTypeSubType));   \
  }                                                                                          \
  bool K::IsEqualTypeSubType(const K* rhs) const {                                           \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(rhs, GetCompareMask<K>(SampleDescCompareLevels::kTypeSubType));          \
  }                                                                                          \
  bool K::IsEqualMediaTypeSubType(const K& rhs) const { return IsEqualTypeSubType(rhs); }    \
  bool K::IsEqualMediaTypeSubType(const K* rhs) const { return IsEqualTypeSubType(rhs); }    \
  bool K::IsEqual(const K& rhs) const {                                                      \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(*this, rhs, GetCompareMask<K>(SampleDescCompareLevels::kMediaDesc));     \
  }                                                                                          \
  bool K::IsEqual(const K* rhs) const {                                                      \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(rhs, GetCompareMask<K>(SampleDescCompareLevels::kMediaDesc));            \
  }                                                                                          \
  bool K::IsEqualMediaDesc(const K& rhs) const { return IsEqual(rhs); }                      \
  bool K::IsEqualMediaDesc(const K* rhs) const { return IsEqual(rhs); }                      \
  bool K::IsEqualAll(const K& rhs) const {                                                   \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(*this, rhs, GetCompareMask<K>(SampleDescCompareLevels::kAll));           \
  }                                                                                          \
  bool K::IsEqualAll(const K* rhs) const {                                                   \
    AssertStaticConstructorsFinishedOrDie();                                                 \
    return Compare(rhs, GetCompareMask<K>(SampleDescCompareLevels::kAll));                  \
  }
// Every form ends in the two-reference Compare of its kind, so a rule changed there holds for all.
// Pointers are checked for null and then for the magic value before they are read. IsEqual stops
// at the media description, so two samples that differ only in their times are equal by it, while
// IsEqualAll tells them apart. The named equalities also refuse to run while static constructors
// are still at work.
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(StreamSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(AudioSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(VideoSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(ImageSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(SubtitleSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(DataSampleDesc)
ZVMAF_MEDIA_KIND_COMPARE_FORMS_(PictureSampleDesc)
#undef ZVMAF_MEDIA_KIND_COMPARE_FORMS_

// ---- The description masks.

namespace {

// Builds one mask for a whole description from two switches and a level. The level picks the same
// row in all seven tables, so each kind is compared to the same depth whichever one a description
// holds.
constexpr Sample::Desc::CompareMask MakeDescMask(bool programID, bool mediaDesc, int level) {
  // The values are matched to the members by position: programID fills the first three flags and
  // mediaDesc the fourth. The kinds follow in alphabetical order, which is not the order of the
  // tables above, so a mask moved to another place would land in the wrong member.
  return Sample::Desc::CompareMask{programID,          programID,          programID,
                                   mediaDesc,          kAudioLevels[level], kDataLevels[level],
                                   kImageLevels[level], kPictureLevels[level], kStreamLevels[level],
                                   kSubtitleLevels[level], kVideoLevels[level]};
}

// The media switch is off here, yet the kinds' masks still need a row, and they get the narrowest
// one.
constexpr Sample::Desc::CompareMask kProgramIDMask = MakeDescMask(true, false, 0);
constexpr Sample::Desc::CompareMask kSampleTypeMask = MakeDescMask(false, true, 0);
// Level 1 adds the subtype to the type. For pictures this changes nothing, as their first two rows
// are alike.
constexpr Sample::Desc::CompareMask kMediaTypeSubTypeMask = MakeDescMask(false, true, 1);
// Level 2 compares the format and leaves out the times, the stream offset and the video key frame
// flag, so samples from the same stream can match.
constexpr Sample::Desc::CompareMask kMediaDescMask = MakeDescMask(false, true, 2);
// The same depth as the mask above, with the three program ID flags switched on as well.
constexpr Sample::Desc::CompareMask kProgramIDMediaDescMask = MakeDescMask(true, true, 2);
// Level 3 brings in the per-sample values, so two descriptions match only if their times are
// identical too.
constexpr Sample::Desc::CompareMask kFullMask = MakeDescMask(true, true, 3);

}  // namespace

// This and the getters that follow return references to constants that last for the whole run, so
// the caller may keep them and has nothing to free.
const Sample::Desc::CompareMask& GetProgramIDCompareMask() { return kProgramIDMask; }
const Sample::Desc::CompareMask& GetSampleTypeCompareMask() { return kSampleTypeMask; }
// Reads the same fields as the sample-type mask: the sample types and the kinds' types.
const Sample::Desc::CompareMask& GetMediaTypeCompareMask() { return kSampleTypeMask; }
const Sample::Desc::CompareMask& GetMediaTypeSubTypeCompareMask() { return kMediaTypeSubTypeMask; }
const Sample::Desc::CompareMask& GetMediaDescCompareMask() { return kMediaDescMask; }
const Sample::Desc::CompareMask& GetProgramIDMediaDescCompareMask() {
  return kProgramIDMediaDescMask;
}
const Sample::Desc::CompareMask& GetFullCompareMask() { return kFullMask; }

}  // namespace media
}  // namespace zvmaf
