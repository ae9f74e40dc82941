// Sample::Desc: construction, copying, the kind it owns and how it is switched and filled,
// its program id and time stamps, its comparison, its order in maps and the stream-type
// guess from a URL.
#include <string_view>

#include "common/zvmaf_uri.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/media/zvmaf_media_ascii.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

// Logs the calling function's name and aborts. Because it is marked noreturn, the switches below
// can end in a default that calls it and need no return statement after them; if it ever returned,
// those bool functions would run off their end.
[[noreturn]] void UnsupportedSampleType(const char* function) {
  ZVMAF_ERROR_PRINTF_IN(function, "InValid/UnSupported Sample Type. FIX ME!\n");
  ZVMAF_ERROR_PRINTF("ABORTING.\n");
  DebugStackTraceToStdErrAndAbort("ABORTING");
}

// Gives the free functions of this file the short name. Inside the member functions MAGIC is
// looked up in the class first, so both spellings mean the same constant.
constexpr uint32_t MAGIC = Sample::Desc::MAGIC;

// The null test has to come first, since the integrity check reads magic_ through the pointer. The
// pointer overloads below call this before they forward to their reference forms.
void CheckDescPointer(const Sample::Desc* sampleDesc) {
  ZVMAF_ASSERT(sampleDesc != NULL);
  ZVMAF_INTEGRITY_CHECK(sampleDesc->magic_ == MAGIC);
}

// The kind classes in the order of their sample types.
template <typename K>
struct KindTraits;
// The primary template has no definition, so using a kind without a specialization fails to
// compile. kType has to be a constant expression because it serves as a case label, and it must
// match what the kind's own GetSampleType() reports: the switches below pick a case by that value
// and then fetch the kind named in the same case.
template <>
struct KindTraits<StreamSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_MUXED_STREAM;
};
template <>
struct KindTraits<AudioSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_AUDIO_CES;
};
template <>
struct KindTraits<VideoSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_VIDEO_CES;
};
template <>
struct KindTraits<ImageSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_IMAGE_CES;
};
template <>
struct KindTraits<SubtitleSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_SUBTITLE_CES;
};
template <>
struct KindTraits<DataSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_DATA_CES;
};
template <>
struct KindTraits<PictureSampleDesc> {
  static constexpr proto::SampleType kType = proto::SAMPLE_TYPE_PICTURE;
};

// Cast has no generic body. Only the specializations generated below exist, one pair for each kind
// in the list macro.
template <typename K>
K* Cast(SampleDescBase* base);
template <typename K>
const K* Cast(const SampleDescBase* base);
// A null base gives null, so callers can pass sampleDesc_.get() without testing it. The rest of
// the file reads a null result as "this description does not hold a K at present" and never as an
// error in itself.
#define ZVMAF_MEDIA_KIND_CAST_(K)                                                   \
  template <>                                                                       \
  K##SampleDesc* Cast<K##SampleDesc>(SampleDescBase* base) {                        \
    return base != nullptr ? base->Get##K##SampleDesc() : nullptr;                  \
  }                                                                                 \
  template <>                                                                       \
  const K##SampleDesc* Cast<K##SampleDesc>(const SampleDescBase* base) {            \
    return base != nullptr ? base->Get##K##SampleDesc() : nullptr;                  \
  }
// These specializations must stay ahead of the templates that call Cast, such as WipeToKind and
// SetKindCopy, because a specialization has to be declared before its first use.
ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_KIND_CAST_)
#undef ZVMAF_MEDIA_KIND_CAST_

}  // namespace

// ---- Construction and copying.

Sample::Desc::Desc() = default;

// Starts with a cleared kind of the given type, or with no kind at all for SAMPLE_TYPE_UNSET. An
// unknown type ends in UnsupportedSampleType inside the call.
Sample::Desc::Desc(proto::SampleType sampleType) {
  if (!SetSampleType(sampleType)) ZVMAF_ASSERT_FAILED("SetSampleType(sampleType)");
}

Sample::Desc::Desc(const ProgramID& programID, proto::SampleType sampleType) : programID_(programID) {
  if (!SetSampleType(sampleType)) ZVMAF_ASSERT_FAILED("SetSampleType(sampleType)");
}

// A deep copy: Set builds a kind object of its own for this description, so later changes to
// either side do not show in the other.
Sample::Desc::Desc(const Desc& sampleDesc) {
  if (!Set(sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
}

// Null is not accepted as "empty" here; the pointer is checked in Set before it is read.
Sample::Desc::Desc(const Desc* sampleDesc) {
  if (!Set(sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
}

Sample::Desc::Desc(const proto::SampleDesc& sampleDesc) {
  if (!Set(sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
}

Sample::Desc::Desc(const proto::SampleDesc* sampleDesc) {
  // The next line dereferences the pointer, so this relies on ZVMAF_ASSERT_FAILED not coming back.
  if (sampleDesc == nullptr) ZVMAF_ASSERT_FAILED("sampleDesc != NULL");
  if (!Set(*sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
}

// Two constructors for each kind, with and without a program id. The pointer type &mediaDesc
// selects the MediaDesc overload of SetSampleDesc, which creates the kind and then fills it, so
// the sample type follows from the record's type alone.
#define ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_(K)                                            \
  Sample::Desc::Desc(const K##SampleDesc::MediaDesc& mediaDesc) { SetSampleDesc(&mediaDesc); } \
  Sample::Desc::Desc(const ProgramID& programID, const K##SampleDesc::MediaDesc& mediaDesc)  \
      : programID_(programID) {                                                             \
    SetSampleDesc(&mediaDesc);                                                              \
  }
ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_)
#undef ZVMAF_MEDIA_DESC_RECORD_CONSTRUCTORS_

Sample::Desc::~Desc() {
  // Checking the marker before dropping it lets a second destruction, or one over overwritten
  // memory, be noticed here. The kind itself is released by sampleDesc_ afterwards.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Assigning a description to itself is harmless, as Set returns at once in that case.
Sample::Desc& Sample::Desc::operator=(const Desc& sampleDesc) {
  if (!Set(sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
  return *this;
}

Sample::Desc& Sample::Desc::operator=(const proto::SampleDesc& sampleDesc) {
  if (!Set(sampleDesc)) ZVMAF_ASSERT_FAILED("Set(sampleDesc)");
  return *this;
}

// Copies the program id and then the kind. It either returns true or does not return, so false is
// never a result of this overload.
bool Sample::Desc::Set(const Desc& sampleDesc) {
  if (&sampleDesc == this) return true;
  programID_ = sampleDesc.programID_;
  switch (sampleDesc.GetSampleType()) {
    // A source without a kind must also remove the kind held here, otherwise the old sample type
    // would survive the copy.
    case proto::SAMPLE_TYPE_UNSET: sampleDesc_.reset(); return true;
// One case for each kind. SetSampleDesc receives a pointer to the source's kind and ends in
// SetKindCopy, which overwrites a kind of the same type in place and replaces one of another type.
// Pointers handed out earlier therefore survive a copy only when the type stays the same.
#define ZVMAF_MEDIA_DESC_COPY_KIND_(K)                                 \
  case KindTraits<K##SampleDesc>::kType:                               \
    SetSampleDesc(sampleDesc.Get##K##SampleDesc());                    \
    return true;
    ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_COPY_KIND_)
#undef ZVMAF_MEDIA_DESC_COPY_KIND_
    default: UnsupportedSampleType("Set");
  }
}

bool Sample::Desc::Set(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return Set(*sampleDesc);
}

// Resets both halves, the id and the kind. DeleteSampleDesc and ClearMediaDesc are the narrower
// forms, and both leave the program id as it is.
void Sample::Desc::Clear() {
  programID_.Clear();
  sampleDesc_.reset();
}

// The result is only ever true, which allows the check to sit inside a larger condition.
bool Sample::Desc::CheckMagicOrDie() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return true;
}

// ---- Sample type and kind.

proto::SampleType Sample::Desc::GetSampleType() const {
  // The type is not stored in the description but asked of the kind, so the two cannot drift
  // apart. No kind means SAMPLE_TYPE_UNSET.
  return sampleDesc_ != nullptr ? sampleDesc_->GetSampleType() : proto::SAMPLE_TYPE_UNSET;
}

// At most one of these seven predicates holds at a time, and none of them holds while no kind is
// set.
bool Sample::Desc::IsStream() const { return GetSampleType() == proto::SAMPLE_TYPE_MUXED_STREAM; }
bool Sample::Desc::IsAudio() const { return GetSampleType() == proto::SAMPLE_TYPE_AUDIO_CES; }
bool Sample::Desc::IsVideo() const { return GetSampleType() == proto::SAMPLE_TYPE_VIDEO_CES; }
bool Sample::Desc::IsImage() const { return GetSampleType() == proto::SAMPLE_TYPE_IMAGE_CES; }
bool Sample::Desc::IsSubtitle() const { return GetSampleType() == proto::SAMPLE_TYPE_SUBTITLE_CES; }
bool Sample::Desc::IsData() const { return GetSampleType() == proto::SAMPLE_TYPE_DATA_CES; }
bool Sample::Desc::IsPicture() const { return GetSampleType() == proto::SAMPLE_TYPE_PICTURE; }

const char* Sample::Desc::GetSampleTypeFullName() const { return ToFullString(GetSampleType()); }
const char* Sample::Desc::GetSampleTypeName() const { return ::zvmaf::media::ToString(GetSampleType()); }

// Leaves the description with an empty kind of type K. A K already in place is cleared and reused,
// so its address stays the same; any other kind is destroyed, and pointers to it dangle
// afterwards.
template <typename K>
K* Sample::Desc::WipeToKind() {
  K* own = Cast<K>(sampleDesc_.get());
  if (own != nullptr) {
    own->Clear();
    return own;
  }
  // make_unique runs before the assignment releases the old kind, so a failed allocation leaves
  // the description as it was.
  sampleDesc_ = std::make_unique<K>();
  // The pointer goes through Cast again and not straight from make_unique, so a kind whose getter
  // does not recognise itself yields null, which CheckedKind then reports.
  return Cast<K>(sampleDesc_.get());
}

namespace {
// The report of a kind that did not come out of its switch as the class asked for.
template <typename K>
K* CheckedKind(K* kind, std::unique_ptr<SampleDescBase>& owned, const char* function,
               const char* text) {
  // A null kind means that the switch failed. The owned object is dropped before the abort. Since
  // owned is a reference to sampleDesc_, it shows the state after WipeToKind no matter in which
  // order the caller's arguments are evaluated.
  if (kind == nullptr) {
    ZVMAF_ERROR_PRINTF_IN(function, "%s", text);
    owned.reset();
    ZVMAF_ERROR_PRINTF("ABORTING.\n");
    DebugStackTraceToStdErrAndAbort("ABORTING");
  }
  return kind;
}
}  // namespace

// The description keeps ownership of the returned kind. The pointer is never null and stays usable
// until the type is switched, the kind is deleted or the description goes away. Calling this on a
// description that is already a stream empties it. The six functions that follow work the same way
// for their kinds.
StreamSampleDesc* Sample::Desc::SetSampleTypeToMuxedStream() {
  return CheckedKind(WipeToKind<StreamSampleDesc>(), sampleDesc_, "SetSampleTypeToMuxedStream",
                     "Creating Stream Sample Description.\n");
}
AudioSampleDesc* Sample::Desc::SetSampleTypeToAudioCES() {
  return CheckedKind(WipeToKind<AudioSampleDesc>(), sampleDesc_, "SetSampleTypeToAudioCES",
                     "Creating Audio Sample Description.\n");
}
VideoSampleDesc* Sample::Desc::SetSampleTypeToVideoCES() {
  return CheckedKind(WipeToKind<VideoSampleDesc>(), sampleDesc_, "SetSampleTypeToVideoCES",
                     "Creating Video Sample Description.\n");
}
ImageSampleDesc* Sample::Desc::SetSampleTypeToImageCES() {
  return CheckedKind(WipeToKind<ImageSampleDesc>(), sampleDesc_, "SetSampleTypeToImageCES",
                     "Creating Image Sample Description.\n");
}
SubtitleSampleDesc* Sample::Desc::SetSampleTypeToSubtitleCES() {
  return CheckedKind(WipeToKind<SubtitleSampleDesc>(), sampleDesc_, "SetSampleTypeToSubtitleCES",
                     "Creating Subtitle Sample Description.\n");
}
DataSampleDesc* Sample::Desc::SetSampleTypeToDataCES() {
  return CheckedKind(WipeToKind<DataSampleDesc>(), sampleDesc_, "SetSampleTypeToDataCES",
                     "Creating Data Sample Description.\n");
}
PictureSampleDesc* Sample::Desc::SetSampleTypeToPicture() {
  return CheckedKind(WipeToKind<PictureSampleDesc>(), sampleDesc_, "SetSampleTypeToPicture",
                     "Creating Picture Sample Description.\n");
}

// Always leaves an empty kind, even if the type does not change: calling it with
// SAMPLE_TYPE_AUDIO_CES on an audio description clears the fields already filled in. Set the type
// first and the fields after it. The program id is not touched.
bool Sample::Desc::SetSampleType(proto::SampleType sampleType) {
  switch (sampleType) {
    case proto::SAMPLE_TYPE_UNSET: sampleDesc_.reset(); return true;
    case proto::SAMPLE_TYPE_MUXED_STREAM: SetSampleTypeToMuxedStream(); return true;
    case proto::SAMPLE_TYPE_AUDIO_CES: SetSampleTypeToAudioCES(); return true;
    case proto::SAMPLE_TYPE_VIDEO_CES: SetSampleTypeToVideoCES(); return true;
    case proto::SAMPLE_TYPE_IMAGE_CES: SetSampleTypeToImageCES(); return true;
    case proto::SAMPLE_TYPE_SUBTITLE_CES: SetSampleTypeToSubtitleCES(); return true;
    case proto::SAMPLE_TYPE_DATA_CES: SetSampleTypeToDataCES(); return true;
    case proto::SAMPLE_TYPE_PICTURE: SetSampleTypeToPicture(); return true;
    // A new sample type needs a case here as well as a KindTraits specialization, or it ends the
    // process at this point.
    default: UnsupportedSampleType("SetSampleType");
  }
}

// After this the sample type reads as SAMPLE_TYPE_UNSET and earlier pointers to the kind are
// invalid.
void Sample::Desc::DeleteSampleDesc() { sampleDesc_.reset(); }

// Unlike DeleteSampleDesc, this keeps the kind object, so pointers to it remain valid.
void Sample::Desc::ClearMediaDesc() {
  if (sampleDesc_ != nullptr) sampleDesc_->Clear();
}

// Makes this description hold a copy of *source. The source stays the caller's, and the program id
// is left alone.
template <typename K>
K* Sample::Desc::SetKindCopy(const K* source) {
  // Null asks for an empty K and not for "no kind", so the caller still gets a usable pointer
  // back.
  if (source == nullptr) return WipeToKind<K>();
  K* own = Cast<K>(sampleDesc_.get());
  // The source may be this description's own kind, for example when a pointer from a getter is
  // passed straight back in; there is nothing to copy then.
  if (own == source) return own;
  // Same type: assign into the existing object so that its address holds. Otherwise a copy is
  // built and takes the place of the old kind.
  if (own != nullptr) {
    *own = *source;
  } else {
    sampleDesc_ = std::make_unique<K>(*source);
    own = Cast<K>(sampleDesc_.get());
  }
  ZVMAF_ASSERT(own != NULL);
  return own;
}

// The counterpart of SetKindCopy for protobuf messages, with the same treatment of null and the
// same reuse of a matching kind. K cannot be deduced from K::Message, which is why the callers
// name it explicitly.
template <typename K>
K* Sample::Desc::SetKindFromMessage(const typename K::Message* message) {
  if (message == nullptr) return WipeToKind<K>();
  K* own = Cast<K>(sampleDesc_.get());
  if (own != nullptr) {
    own->Set(*message);
  } else {
    // K is constructed from the message in full before the kind of another type is released.
    sampleDesc_ = std::make_unique<K>(*message);
    own = Cast<K>(sampleDesc_.get());
  }
  ZVMAF_ASSERT(own != NULL);
  return own;
}

// Accessors for each kind. The plain getters return null if another kind, or none, is held. The
// GetSampleDesc forms write that same pointer to the out parameter, null included, and return
// whether it was found; the out parameter itself must not be null. The setters that take a program
// id store it before they touch the kind.
#define ZVMAF_MEDIA_DESC_KIND_ACCESS_DEF_(K)                                                  \
  K##SampleDesc* Sample::Desc::Get##K##SampleDesc() { return Cast<K##SampleDesc>(sampleDesc_.get()); } \
  const K##SampleDesc* Sample::Desc::Get##K##SampleDesc() const {                             \
    return Cast<K##SampleDesc>(GetSampleDescBase());                                          \
  }                                                                                           \
  bool Sample::Desc::GetSampleDesc(K##SampleDesc** sampleDesc) {                              \
    ZVMAF_ASSERT(sampleDesc != NULL);                                                         \
    *sampleDesc = Get##K##SampleDesc();                                                       \
    return *sampleDesc != nullptr;                                                            \
  }                                                                                           \
  bool Sample::Desc::GetSampleDesc(const K##SampleDesc** sampleDesc) const {                  \
    ZVMAF_ASSERT(sampleDesc != NULL);                                                         \
    *sampleDesc = Get##K##SampleDesc();                                                       \
    return *sampleDesc != nullptr;                                                            \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const K##SampleDesc* sampleDesc) {               \
    return SetKindCopy(sampleDesc);                                                           \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const proto::K##SampleDesc* sampleDesc) {        \
    return SetKindFromMessage<K##SampleDesc>(sampleDesc);                                     \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const ProgramID* programID,                      \
                                             const proto::K##SampleDesc* sampleDesc) {        \
    programID_ = ProgramID(programID);                                                        \
    return SetKindFromMessage<K##SampleDesc>(sampleDesc);                                     \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const proto::ProgramID* programID,               \
                                             const proto::K##SampleDesc* sampleDesc) {        \
    programID_ = ProgramID(programID);                                                        \
    return SetKindFromMessage<K##SampleDesc>(sampleDesc);                                     \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const K##SampleDesc::TypeSubType* typeSubType) { \
    K##SampleDesc* kind = WipeToKind<K##SampleDesc>();                                        \
    if (typeSubType != nullptr) kind->Set(*typeSubType);                                      \
    return kind;                                                                              \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const K##SampleDesc::MediaDesc* mediaDesc) {     \
    K##SampleDesc* kind = WipeToKind<K##SampleDesc>();                                        \
    if (mediaDesc != nullptr) kind->Set(*mediaDesc);                                          \
    return kind;                                                                              \
  }                                                                                           \
  K##SampleDesc* Sample::Desc::SetSampleDesc(const K##SampleDesc::FullDesc* fullDesc) {       \
    K##SampleDesc* kind = WipeToKind<K##SampleDesc>();                                        \
    if (fullDesc != nullptr) kind->Set(*fullDesc);                                            \
    return kind;                                                                              \
  }
// The setters for TypeSubType, MediaDesc and FullDesc records wipe the kind before they read the
// record. A record that lives inside this description's own kind would be cleared before it is
// applied, so pass one stored elsewhere. A null record is allowed and leaves the empty kind.
ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_KIND_ACCESS_DEF_)
#undef ZVMAF_MEDIA_DESC_KIND_ACCESS_DEF_

#define ZVMAF_MEDIA_DESC_TYPE_GETTER_(name)                                   \
  int32_t Sample::Desc::name() const {                                        \
    return sampleDesc_ != nullptr ? sampleDesc_->name() : 0;                  \
  }
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetAudioType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetDataType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetImageType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetStreamType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetSubtitleType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetVideoType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetAudioSubType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetDataSubType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetImageSubType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetStreamSubType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetSubtitleSubType)
ZVMAF_MEDIA_DESC_TYPE_GETTER_(GetVideoSubType)
#undef ZVMAF_MEDIA_DESC_TYPE_GETTER_

#define ZVMAF_MEDIA_DESC_NAME_GETTER_(name)                                   \
  const char* Sample::Desc::name() const {                                    \
    return sampleDesc_ != nullptr ? sampleDesc_->name() : "UNSET";            \
  }
ZVMAF_MEDIA_DESC_NAME_GETTER_(GetMediaTypeFullName)
ZVMAF_MEDIA_DESC_NAME_GETTER_(GetMediaTypeName)
ZVMAF_MEDIA_DESC_NAME_GETTER_(GetMediaSubTypeFullName)
ZVMAF_MEDIA_DESC_NAME_GETTER_(GetMediaSubTypeName)
#undef ZVMAF_MEDIA_DESC_NAME_GETTER_

void Sample::Desc::InValidateTimeStamps() {
  // Does nothing without a kind, as there are no stamps to invalidate then.
  if (sampleDesc_ != nullptr) sampleDesc_->InValidateTimeStamps();
}

void Sample::Desc::ClearPerSampleValues() {
  if (sampleDesc_ != nullptr) sampleDesc_->ClearPerSampleValues();
}

// ---- Partial copies.

namespace {
// How much of a source SetPartial takes over, from least to most: the media type, the type with
// its sub type, or the whole kind apart from its time stamps.
enum PartialLevel : int { kPartialType, kPartialTypeSubType, kPartialMediaDesc };

// Both objects are of the same kind K here; SetPartial has switched the destination to the
// source's type and checked both pointers.
template <typename K>
void CopyPartial(K& own, const K& source, int level) {
  switch (level) {
    case kPartialType: own.SetMediaType(source); break;
    case kPartialTypeSubType: own.SetMediaTypeSubType(source); break;
    // Reached for kPartialMediaDesc, the one remaining level.
    default:
      own = source;
      // Has to follow the assignment, which brings the source's time stamps along; done the other
      // way round they would end up in the copy.
      own.InValidateTimeStamps();
      break;
  }
}
}  // namespace

// The shared body of SetMediaType, SetMediaTypeSubType and SetMediaDesc. The destination is
// emptied first, so whatever the level does not cover is cleared and not kept: taking the media
// type from another audio description also loses the old sub type and stamps here. The program id
// stays unchanged. function is used only to name the caller in the error report.
bool Sample::Desc::SetPartial(const Desc& source, int level, const char* function) {
  if (&source == this) {
    // Switching the type below would wipe the kind to copy from.
    const Desc copy(source);
    // The copy has another address than this, so the recursion goes one level deep and no further.
    return SetPartial(copy, level, function);
  }
  // An empty source empties this description too, whatever the level is.
  if (!source.HasSampleDesc()) {
    SetSampleType(proto::SAMPLE_TYPE_UNSET);
    return true;
  }
  const proto::SampleType sampleType = source.GetSampleType();
  // Wipes the kind even if the types already match. After this both sides hold the same kind,
  // which the cases below depend on.
  if (!SetSampleType(sampleType)) {
    ZVMAF_ASSERT_FAILED("SetSampleType(sampleType)");
  }
  switch (sampleType) {
// Fetches the typed kind on both sides and passes the pair to CopyPartial. A null on either side
// would mean that GetSampleType() and the typed getter disagree.
#define ZVMAF_MEDIA_DESC_PARTIAL_(K)                                                   \
  case KindTraits<K##SampleDesc>::kType: {                                             \
    K##SampleDesc* sDesclhs = Get##K##SampleDesc();                                    \
    const K##SampleDesc* sDescrhs = source.Get##K##SampleDesc();                       \
    if (sDesclhs == nullptr) ZVMAF_ASSERT_FAILED("GetSampleDesc(&sDesclhs)");          \
    if (sDescrhs == nullptr) ZVMAF_ASSERT_FAILED("sampleDesc.GetSampleDesc(&sDescrhs)"); \
    CopyPartial(*sDesclhs, *sDescrhs, level);                                          \
    return true;                                                                       \
  }
    ZVMAF_MEDIA_SAMPLE_DESC_KINDS_(ZVMAF_MEDIA_DESC_PARTIAL_)
#undef ZVMAF_MEDIA_DESC_PARTIAL_
    default: UnsupportedSampleType(function);
  }
}

// Passing the description itself is allowed and reduces it to its media type, since SetPartial
// works from a temporary copy.
bool Sample::Desc::SetMediaType(const Desc& sampleDesc) {
  return SetPartial(sampleDesc, kPartialType, "SetMediaType");
}
bool Sample::Desc::SetMediaType(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetMediaType(*sampleDesc);
}
bool Sample::Desc::SetMediaTypeSubType(const Desc& sampleDesc) {
  return SetPartial(sampleDesc, kPartialTypeSubType, "SetMediaTypeSubType");
}
bool Sample::Desc::SetMediaTypeSubType(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetMediaTypeSubType(*sampleDesc);
}
// Copies the complete kind but invalidates the time stamps, unlike Set, which has no such step and
// also copies the program id.
bool Sample::Desc::SetMediaDesc(const Desc& sampleDesc) {
  return SetPartial(sampleDesc, kPartialMediaDesc, "SetMediaDesc");
}
bool Sample::Desc::SetMediaDesc(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetMediaDesc(*sampleDesc);
}
// The id is copied here because SetPartial does not touch it. It is taken over even if the source
// has no kind, in which case the kind held here is dropped.
bool Sample::Desc::SetProgramIDMediaType(const Desc& sampleDesc) {
  programID_ = sampleDesc.programID_;
  return SetMediaType(sampleDesc);
}
bool Sample::Desc::SetProgramIDMediaType(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetProgramIDMediaType(*sampleDesc);
}
bool Sample::Desc::SetProgramIDMediaTypeSubType(const Desc& sampleDesc) {
  programID_ = sampleDesc.programID_;
  return SetMediaTypeSubType(sampleDesc);
}
bool Sample::Desc::SetProgramIDMediaTypeSubType(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetProgramIDMediaTypeSubType(*sampleDesc);
}
bool Sample::Desc::SetProgramIDMediaDesc(const Desc& sampleDesc) {
  programID_ = sampleDesc.programID_;
  return SetMediaDesc(sampleDesc);
}
// The check runs before the reference is formed, as in the other pointer overloads of this group.
bool Sample::Desc::SetProgramIDMediaDesc(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  return SetProgramIDMediaDesc(*sampleDesc);
}

// ---- Program id.

void Sample::Desc::GetProgramID(ProgramID* programID) const {
  ZVMAF_ASSERT(programID != NULL);
  *programID = programID_;
}

// A failed conversion goes to the assertion and is not reported as false, so callers see true.
bool Sample::Desc::GetProgramID(proto::ProgramID& programID) const {
  if (!programID_.ToProtobufMessage(programID)) {
    ZVMAF_ASSERT_FAILED("programID_.ToProtobufMessage(programID)");
  }
  return true;
}

bool Sample::Desc::GetProgramID(proto::ProgramID* programID) const {
  ZVMAF_ASSERT(programID != NULL);
  return GetProgramID(*programID);
}

// Copies the id alone; the kind and its time stamps stay as they are.
void Sample::Desc::SetProgramID(const Desc* sampleDesc) {
  CheckDescPointer(sampleDesc);
  programID_ = sampleDesc->programID_;
}

// ---- Time stamps.

const TimeStamp* Sample::Desc::RoleStamp(TimeStampRole role) const {
  // Null means that no stamp is available for this role, and callers have to test for it: a
  // description without a kind always gives null.
  return sampleDesc_ != nullptr ? sampleDesc_->RoleStamp(role) : nullptr;
}

// The stamp is obtained from the current kind, so do not hold on to the pointer across a change of
// sample type.
TimeStamp* Sample::Desc::MutableRoleStamp(TimeStampRole role) {
  return sampleDesc_ != nullptr ? sampleDesc_->MutableRoleStamp(role) : nullptr;
}

// Without a kind the result is TimeStamp::GetInValidValue(). It arrives as an ordinary int64_t, so
// compare against that value before doing arithmetic with it.
int64_t Sample::Desc::GetEarliestTimeStampMS() const {
  return sampleDesc_ != nullptr ? sampleDesc_->GetEarliestTimeStampMS() : TimeStamp::GetInValidValue();
}

int64_t Sample::Desc::GetLatestTimeStampMS() const {
  return sampleDesc_ != nullptr ? sampleDesc_->GetLatestTimeStampMS() : TimeStamp::GetInValidValue();
}

// All the delta functions, members and free ones alike, end up here. This description is the first
// operand and other the second, so swapping them changes what is asked. If either side has no
// kind, the result is the invalid value.
int64_t Sample::Desc::GetTimeStampDelta(const Desc& other, const TimeBase& timeBase,
                                        int32_t qualifier) const {
  if (sampleDesc_ == nullptr || other.sampleDesc_ == nullptr) return TimeStamp::GetInValidValue();
  // GetTimeStamp() is dereferenced directly, so each kind must supply a stamp object, even an
  // unset one. The cast wraps negative qualifiers: -1 is passed on as 4294967295.
  return TimeStamp::TimeStampDelta(*sampleDesc_->GetTimeStamp(), *other.sampleDesc_->GetTimeStamp(),
                                   timeBase, static_cast<uint32_t>(qualifier));
}

int64_t Sample::Desc::GetTimeStampDelta(const Desc& other, int32_t numerator, int32_t denominator,
                                        int32_t qualifier) const {
  // The numerator and denominator go to TimeBase as given; nothing is checked here, a zero
  // denominator included.
  return GetTimeStampDelta(other, TimeBase(numerator, denominator), qualifier);
}

// The unit variants differ only in the time base in which the result is expressed.
int64_t Sample::Desc::GetTimeStampDeltaMS(const Desc& other, int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(kTimeBaseMilliSeconds), qualifier);
}
int64_t Sample::Desc::GetTimeStampDeltaUS(const Desc& other, int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(kTimeBaseMicroSeconds), qualifier);
}
int64_t Sample::Desc::GetTimeStampDeltaNS(const Desc& other, int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(kTimeBaseNanoSeconds), qualifier);
}
int64_t Sample::Desc::GetTimeStampDelta90KHz(const Desc& other, int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(kTimeBase90KHz), qualifier);
}
int64_t Sample::Desc::GetTimeStampDelta180KHz(const Desc& other, int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(kTimeBase180KHz), qualifier);
}

// The free forms accept null for either description and answer with the invalid value, which the
// member forms cannot do for their own object.
int64_t GetTimeStampDelta(const Sample::Desc* a, const Sample::Desc* b, const TimeBase& timeBase,
                          int32_t qualifier) {
  if (a == nullptr || b == nullptr) return TimeStamp::GetInValidValue();
  return a->GetTimeStampDelta(*b, timeBase, qualifier);
}
int64_t GetTimeStampDelta(const Sample::Desc* a, const Sample::Desc* b, int32_t numerator,
                          int32_t denominator, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(numerator, denominator), qualifier);
}
int64_t GetTimeStampDeltaMS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(kTimeBaseMilliSeconds), qualifier);
}
int64_t GetTimeStampDeltaUS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(kTimeBaseMicroSeconds), qualifier);
}
int64_t GetTimeStampDeltaNS(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(kTimeBaseNanoSeconds), qualifier);
}
int64_t GetTimeStampDelta90KHz(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(kTimeBase90KHz), qualifier);
}
int64_t GetTimeStampDelta180KHz(const Sample::Desc* a, const Sample::Desc* b, int32_t qualifier) {
  return GetTimeStampDelta(a, b, TimeBase(kTimeBase180KHz), qualifier);
}

// ---- Comparison.

bool Sample::Desc::Compare(const Desc& lhs, const Desc& rhs, const CompareMask& mask) {
  if (mask.mediaDesc && lhs.GetSampleType() != rhs.GetSampleType()) return false;
  if (mask.programNumber && lhs.GetProgramNumber() != rhs.GetProgramNumber()) return false;
  if (mask.pid && lhs.GetPID() != rhs.GetPID()) return false;
  if (mask.pmtPid && lhs.GetPMTPID() != rhs.GetPMTPID()) return false;
  // Without mediaDesc neither the sample type nor the contents matter, so two descriptions with
  // matching ids are equal here even if one is audio and the other video.
  if (!mask.mediaDesc) return true;
  // Already ensured by the first test. It restates what the switch relies on, namely that the case
  // chosen from lhs is right for rhs as well.
  if (!(lhs.GetSampleType() == rhs.GetSampleType())) {
    ZVMAF_ASSERT_FAILED("lhs.GetSampleType() == rhs.GetSampleType()");
  }
  // The types are equal at this point, so rhs has no kind either, and two empty descriptions count
  // as equal.
  if (!lhs.HasSampleDesc()) return true;
  switch (lhs.GetSampleType()) {
// The second argument names the member of the mask that holds the finer flags for this kind. It is
// spelled out for each kind, so this list has to be extended by hand when a kind is added.
#define ZVMAF_MEDIA_DESC_COMPARE_KIND_(K, field)                                       \
  case KindTraits<K##SampleDesc>::kType: {                                             \
    const K##SampleDesc* sDesclhs = lhs.Get##K##SampleDesc();                          \
    const K##SampleDesc* sDescrhs = rhs.Get##K##SampleDesc();                          \
    if (sDesclhs == nullptr) ZVMAF_ASSERT_FAILED("lhs.GetSampleDesc(&sDesclhs)");      \
    if (sDescrhs == nullptr) ZVMAF_ASSERT_FAILED("rhs.GetSampleDesc(&sDescrhs)");      \
    return K##SampleDesc::Compare(*sDesclhs, *sDescrhs, mask.field);                   \
  }
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Audio, audio)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Data, data)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Image, image)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Picture, picture)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Stream, stream)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Subtitle, subtitle)
    ZVMAF_MEDIA_DESC_COMPARE_KIND_(Video, video)
#undef ZVMAF_MEDIA_DESC_COMPARE_KIND_
    default: UnsupportedSampleType("Compare");
  }
}

// The null test comes before the magic_ test on each side because the latter reads through the
// pointer. In the mixed overloads only the pointer side is checked.
bool Sample::Desc::Compare(const Desc* lhs, const Desc* rhs, const CompareMask& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_ASSERT(lhs->magic_ == MAGIC);
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_ASSERT(rhs->magic_ == MAGIC);
  return Compare(*lhs, *rhs, mask);
}

bool Sample::Desc::Compare(const Desc& lhs, const Desc* rhs, const CompareMask& mask) {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_ASSERT(rhs->magic_ == MAGIC);
  return Compare(lhs, *rhs, mask);
}

bool Sample::Desc::Compare(const Desc* lhs, const Desc& rhs, const CompareMask& mask) {
  ZVMAF_ASSERT(lhs != NULL);
  ZVMAF_ASSERT(lhs->magic_ == MAGIC);
  return Compare(*lhs, rhs, mask);
}

// The parameter is the right-hand side; this object is the left.
bool Sample::Desc::Compare(const Desc* rhs, const CompareMask& mask) const {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);
  return Compare(*this, *rhs, mask);
}

// Builds a temporary ProgramID from the pointer and compares by value.
bool Sample::Desc::IsEqualProgramID(const ProgramID* programID) const {
  return programID_.IsEqual(ProgramID(programID));
}

bool Sample::Desc::IsEqualProgramID(const Desc& rhs) const {
  // Runs ahead of the mask getter, so these comparisons are not meant to be used while static
  // objects are still being constructed.
  AssertStaticConstructorsFinishedOrDie();
  return Compare(*this, rhs, GetProgramIDCompareMask());
}

// Uses ProgramID's own IsEqual, while the reference form goes through Compare and the program id
// mask. A change to what counts as the same id has to consider both paths.
bool Sample::Desc::IsEqualProgramID(const Desc* rhs) const {
  ZVMAF_ASSERT(rhs != NULL);
  ZVMAF_ASSERT(rhs->magic_ == MAGIC);
  return programID_.IsEqual(rhs->programID_);
}

// The named equalities: a reference form over a fixed mask, and a pointer form that checks
// the other description first.
#define ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(name, maskGetter)         \
  bool Sample::Desc::name(const Desc& rhs) const {                 \
    AssertStaticConstructorsFinishedOrDie();                       \
    return Compare(*this, rhs, maskGetter());                      \
  }                                                                \
  bool Sample::Desc::name(const Desc* rhs) const {                 \
    ZVMAF_ASSERT(rhs != NULL);                                     \
    ZVMAF_INTEGRITY_CHECK(rhs->magic_ == MAGIC);                   \
    return name(*rhs);                                             \
  }
// IsEqual and IsEqualProgramIDAndMediaDesc use the same mask and so give the same answer;
// IsEqualAll uses the full mask. The pointer forms check their argument and then call the
// reference form, which keeps each mask in one place.
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualSampleType, GetSampleTypeCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualMediaType, GetMediaTypeCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualMediaTypeSubType, GetMediaTypeSubTypeCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualMediaDesc, GetMediaDescCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualProgramIDAndMediaDesc, GetProgramIDMediaDescCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqual, GetProgramIDMediaDescCompareMask)
ZVMAF_MEDIA_DESC_NAMED_EQUALITY_(IsEqualAll, GetFullCompareMask)
#undef ZVMAF_MEDIA_DESC_NAMED_EQUALITY_

bool Sample::Desc::IsEqualSampleTypeAndProgramID(const Desc& sampleDesc) const {
  // The id is compared first, and the sample type is looked at only if the ids match.
  return IsEqualProgramID(sampleDesc) && IsEqualSampleType(sampleDesc);
}

bool Sample::Desc::IsEqualSampleTypeAndProgramID(const Desc* sampleDesc) const {
  ZVMAF_ASSERT(sampleDesc != NULL);
  ZVMAF_INTEGRITY_CHECK(sampleDesc->magic_ == MAGIC);
  return IsEqualSampleTypeAndProgramID(*sampleDesc);
}

bool Sample::Desc::IsEqualProgramIDAndMediaType(const Desc& rhs) const {
  return IsEqualProgramID(rhs) && IsEqualMediaType(rhs);
}

bool Sample::Desc::IsEqualProgramIDAndMediaType(const Desc* rhs) const {
  // No check is needed here, because the pointer form of IsEqualProgramID tests for null and for
  // the marker before anything is read.
  return IsEqualProgramID(rhs) && IsEqualMediaType(rhs);
}

bool Sample::Desc::IsEqualProgramIDAndMediaTypeSubType(const Desc& rhs) const {
  return IsEqualProgramID(rhs) && IsEqualMediaTypeSubType(rhs);
}

bool Sample::Desc::IsEqualProgramIDAndMediaTypeSubType(const Desc* rhs) const {
  return IsEqualProgramID(rhs) && IsEqualMediaTypeSubType(rhs);
}

bool Sample::Desc::IsEqual(const proto::SampleDesc& sampleDesc) const {
  // The qualification is needed: inside the class, a plain IsEqual finds the members and hides the
  // namespace function that compares a message with a description.
  return ::zvmaf::media::IsEqual(sampleDesc, *this);
}

bool Sample::Desc::IsEqual(const proto::SampleDesc* sampleDesc) const {
  ZVMAF_ASSERT(sampleDesc != NULL);
  return IsEqual(*sampleDesc);
}

// ---- Order in maps.

bool StdMapKeyCompare(const Sample::Desc& left, const Sample::Desc& right) {
  const ProgramID& l = left.GetProgramID();
  const ProgramID& r = right.GetProgramID();
  // False can mean "same id" or "left comes later". The test of program number and PID below tells
  // the two apart, and the finer criteria apply only to the same stream.
  if (l.Compare(r)) return true;
  const bool sameStream =
      l.GetProgramNumber() == r.GetProgramNumber() && l.GetPID() == r.GetPID();
  if (!sameStream) return false;
  if (left.GetSampleType() != right.GetSampleType()) {
    // Follows the numeric values of the enum, so renumbering them changes the iteration order of
    // maps.
    return left.GetSampleType() < right.GetSampleType();
  }
  // The types are equal here, so both sides are empty and neither comes before the other.
  if (!left.HasSampleDesc()) return false;
  switch (left.GetSampleType()) {
    case proto::SAMPLE_TYPE_UNSET:
    // Pictures have no media type to compare in this order, so two pictures with the same id are
    // one key.
    case proto::SAMPLE_TYPE_PICTURE: return false;
    // A strict less-than is required: equal types must give false in both directions, or a map
    // could not recognise a key it already holds.
    case proto::SAMPLE_TYPE_MUXED_STREAM: return left.GetStreamType() < right.GetStreamType();
    case proto::SAMPLE_TYPE_AUDIO_CES: return left.GetAudioType() < right.GetAudioType();
    case proto::SAMPLE_TYPE_VIDEO_CES: return left.GetVideoType() < right.GetVideoType();
    case proto::SAMPLE_TYPE_IMAGE_CES: return left.GetImageType() < right.GetImageType();
    case proto::SAMPLE_TYPE_SUBTITLE_CES: return left.GetSubtitleType() < right.GetSubtitleType();
    case proto::SAMPLE_TYPE_DATA_CES: return left.GetDataType() < right.GetDataType();
    default:
      ZVMAF_ERROR_PRINTF_IN("StdMapKeyCompare", "FIX ME!!\n");
      return false;
  }
}

// Two descriptions are the same key if neither comes before the other, the test a std::map makes.
// This is weaker than IsEqual, as it ignores everything StdMapKeyCompare leaves out.
bool StdMapKeyCompareSame(const Sample::Desc* left, const Sample::Desc* right) {
  if (left == nullptr) ZVMAF_ASSERT_FAILED("lhs != NULL");
  if (right == nullptr) ZVMAF_ASSERT_FAILED("rhs != NULL");
  return !StdMapKeyCompare(*left, *right) && !StdMapKeyCompare(*right, *left);
}

// ---- Stream type from a URL.

namespace {

// Has to remain an aggregate. An initializer_list does not own its elements; they live as long as
// kRules only because each rule is brace-initialized directly inside that static array. With a
// constructor in between, the lists would point to arrays that are already gone.
struct PathRule {
  int32_t streamType;
  std::initializer_list<std::string_view> suffixes;
};

// Case does not matter. STREAM_TYPE_UNSET means that the scheme says nothing about the format, as
// with http or file, and tells the caller to look at the path.
int32_t StreamTypeFromScheme(std::string_view scheme) {
  if (ascii::CaseIsEqual(scheme, "udp") || ascii::CaseIsEqual(scheme, "tcp")) {
    return proto::STREAM_TYPE_MPEG2TS;
  }
  if (ascii::CaseIsEqual(scheme, "rtsp")) return proto::STREAM_TYPE_RTSP;
  // A prefix test, unlike its neighbours, so variants such as rtmps and rtmpt match too. "rtp"
  // does not begin with "rtmp" and gets its own test below.
  if (ascii::CaseStartsWith(scheme, "rtmp")) return proto::STREAM_TYPE_RTMP;
  if (ascii::CaseIsEqual(scheme, "rtp")) return proto::STREAM_TYPE_RTP;
  if (ascii::CaseIsEqual(scheme, "mms")) return proto::STREAM_TYPE_MMS;
  return proto::STREAM_TYPE_UNSET;
}

// Looks only at the end of the path, ignoring case.
int32_t StreamTypeFromPath(std::string_view path) {
  // The order of the rules does not affect the result: each suffix starts with its only dot and is
  // listed once, so a path can end in no more than one of them. For "a.m2ts" the last three
  // characters are "2ts", which is not ".ts", so the longer forms need entries of their own;
  // likewise ".m3u" does not cover ".m3u8". Keep the leading dot in new entries.
  static const PathRule kRules[] = {
      {proto::STREAM_TYPE_3GP, {".3gp"}},
      {proto::STREAM_TYPE_3G2, {".3g2", ".3gp2"}},
      {proto::STREAM_TYPE_ASF, {".asf", ".wma", ".wmv"}},
      {proto::STREAM_TYPE_AU, {".au", ".snd"}},
      {proto::STREAM_TYPE_AVI, {".avi", ".divx"}},
      {proto::STREAM_TYPE_BINK, {".bik"}},
      {proto::STREAM_TYPE_DPX, {".dpx"}},
      {proto::STREAM_TYPE_FLV, {".flv", ".f4v", ".f4p", ".f4a", ".f4b"}},
      {proto::STREAM_TYPE_GXF, {".gxf"}},
      {proto::STREAM_TYPE_HLS, {".m3u", ".m3u8"}},
      {proto::STREAM_TYPE_MPEG2PS, {".ps", ".mpg", ".mod"}},
      {proto::STREAM_TYPE_MPEG2TS, {".ts", ".mts", ".m2ts", ".tod"}},
      {proto::STREAM_TYPE_MKV, {".mkv", ".mk3d", ".mka", ".mks"}},
      {proto::STREAM_TYPE_MOV, {".mov", ".qt"}},
      {proto::STREAM_TYPE_MP4, {".mp4", ".m4a", ".m4p", ".m4b", ".m4r", ".m4v"}},
      {proto::STREAM_TYPE_MXF, {".mxf"}},
      {proto::STREAM_TYPE_OGM, {".ogm", ".ogg", ".oga", ".ogx", ".ogv", ".spx", ".opus"}},
      {proto::STREAM_TYPE_R3D, {".r3d", ".rsx"}},
      {proto::STREAM_TYPE_REALMEDIA, {".rm"}},
      {proto::STREAM_TYPE_SMACKER, {".smk", ".smk2"}},
      {proto::STREAM_TYPE_VOB, {".vob"}},
      {proto::STREAM_TYPE_WAVE, {".wav", ".wave"}},
      {proto::STREAM_TYPE_WEBM, {".webm"}},
      {proto::STREAM_TYPE_QVA, {".qva"}},
      {proto::STREAM_TYPE_ZVMF, {".zvmf"}},
  };
  for (const PathRule& rule : kRules) {
    for (std::string_view suffix : rule.suffixes) {
      if (ascii::CaseEndsWith(path, suffix)) return rule.streamType;
    }
  }
  // An unlisted ending or a path without one is not an error; the type simply stays unknown.
  return proto::STREAM_TYPE_UNSET;
}

}  // namespace

// A guess from the text of the URL alone; nothing is opened or read.
int32_t GuessStreamTypeFromURL(const char* url) {
  // Null and empty input give the same answer as an unrecognised URL, so callers need no test of
  // their own.
  if (url == nullptr || url[0] == '\0') return proto::STREAM_TYPE_UNSET;
  URI::ParsedURI parsed;
  URI::Parse(&parsed, url);
  const int32_t byScheme = StreamTypeFromScheme(parsed.scheme());
  // The scheme wins over the ending: a udp URL whose path ends in ".mp4" gives
  // STREAM_TYPE_MPEG2TS, while an http URL with the same path falls through and gives
  // STREAM_TYPE_MP4.
  if (byScheme != proto::STREAM_TYPE_UNSET) return byScheme;
  return StreamTypeFromPath(parsed.path());
}

// Goes through c_str(), so a string with an embedded null character is read only up to that
// character.
int32_t GuessStreamTypeFromURL(const std::string& url) { return GuessStreamTypeFromURL(url.c_str()); }

}  // namespace media
}  // namespace zvmaf
