// The sample objects and the handles: object construction and destruction with the
// deleters, the handles' queries and writable views, description and metadata writers, the
// live-sample tracker, and what the library start-up exercises of this component.
#include "zvmaf/media/zvmaf_media_sample.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_plane.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

// ---- SampleBase and the PIMPL.

SampleBase::SampleBase() : magic_(MAGIC) { TrackMediaSamplesCTor(); }

// The object must still carry its magic here. The field is zeroed before the tracker counts the
// destruction, so from then on CheckMagicOrDie no longer sees the live value.
SampleBase::~SampleBase() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  TrackMediaSamplesDTor();
}

// Returns true when the magic matches, so the check can stand inside a condition; a mismatch is
// left to the integrity macro.
bool SampleBase::CheckMagicOrDie() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return true;
}

MutableSampleBase::~MutableSampleBase() = default;

// Expects SetSelf to have been called, which CreateKind does straight after construction. An
// object built without that step would trip this assertion when deleted.
SampleBase::PIMPL::~PIMPL() {
  ZVMAF_ASSERT(setSelf_);
  self_.reset();
}

// Turns a reference to the bare object back into an owning handle: self_ does not own, and lock()
// yields a shared owner as long as a handle still holds the object. During destruction there is no
// owner left to lock, so the non-null assertion would fail.
bool SampleBase::PIMPL::GetMediaSample(Sample& sample) const {
  ZVMAF_ASSERT(setSelf_);
  sample = Sample(SharedPointer<const SampleBase>(self_.lock()));
  ZVMAF_ASSERT(sample.Get() != NULL);
  ZVMAF_ASSERT(sample.Get() == GetThis());
  return true;
}

// The writable counterpart: it locks the same self reference but keeps the mutable type, so the
// caller may change the object through the result.
bool SampleBase::PIMPL::GetMediaSample(MutableSample& sample) {
  ZVMAF_ASSERT(setSelf_);
  sample = MutableSample(SharedPointer<MutableSampleBase>(self_.lock()));
  ZVMAF_ASSERT(sample.Get() != NULL);
  ZVMAF_ASSERT(sample.Get() == GetThis());
  return true;
}

// This magic_ belongs to the table storage and is separate from the base's field: ~SampleBase runs
// later and still expects its own MAGIC to be intact.
SampleBase::PIMPL::PAT::~PAT() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_STORAGE_PAT_MAGIC);
  magic_ = 0;
}

SampleBase::PIMPL::PMT::~PMT() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_STORAGE_PMT_MAGIC);
  magic_ = 0;
}

// ---- Creation of the objects.

void DeleteMediaSample(SampleBase::PIMPL::MediaSample* object) { delete object; }
// CreateKind stores the matching deleter in the shared pointer, so the last owner to let go
// deletes the object as its concrete type.
void DeleteSampleBuffer(SampleBase::PIMPL::SampleBuffer* object) { delete object; }
void DeletePAT(SampleBase::PIMPL::PAT* object) { delete object; }
void DeletePMT(SampleBase::PIMPL::PMT* object) { delete object; }

namespace {

// The new object is bound before the handle lets go of its old one, so that arguments taken
// from the old object stay valid while the new one is built.
template <typename Kind>
Kind* CreateKind(MutableSample& handle, void (*deleter)(Kind*)) {
  auto* object = new Kind();
  // From here the object has an owner with its deleter, so an early exit would release it.
  const SharedPointer<MutableSampleBase> owner(object, deleter);
  ZVMAF_ASSERT(owner.HasObject());
  // SetSelf has to precede the handover: GetMediaSample locks this reference, and the destructor
  // asserts that it was set.
  object->SetSelf(owner);
  // The handle becomes the second owner and drops its old object, which is destroyed here if no
  // other handle has it. When the local owner goes out of scope the new object lives on through
  // the handle.
  handle = MutableSample(owner);
  // The raw pointer is borrowed: it stays valid while the handle, or a copy of it, keeps the
  // object.
  return object;
}

}  // namespace

// The handle ends up owning the new object, and the result is a typed pointer for filling it in.
// Kind fixes the deleter's parameter type, so a deleter for another storage type does not compile.
SampleBase::PIMPL::MediaSample* CreateMediaSampleObject(MutableSample& handle) {
  return CreateKind<SampleBase::PIMPL::MediaSample>(handle, &DeleteMediaSample);
}
SampleBase::PIMPL::SampleBuffer* CreateSampleBufferObject(MutableSample& handle) {
  return CreateKind<SampleBase::PIMPL::SampleBuffer>(handle, &DeleteSampleBuffer);
}
SampleBase::PIMPL::PAT* CreatePATObject(MutableSample& handle) {
  return CreateKind<SampleBase::PIMPL::PAT>(handle, &DeletePAT);
}
SampleBase::PIMPL::PMT* CreatePMTObject(MutableSample& handle) {
  return CreateKind<SampleBase::PIMPL::PMT>(handle, &DeletePMT);
}

// Replaces whatever the handle held with a sample around a new PAT. The assertions confirm that
// the typed object and the handle reach the same table. There is no failing return, so true is the
// sole result.
bool Sample::CreatePAT(MutableSample& newObject) {
  SampleBase::PIMPL::PAT* newPAT = CreatePATObject(newObject);
  ZVMAF_ASSERT(newObject.GetPAT() != NULL);
  ZVMAF_ASSERT(newPAT->GetPAT() == newObject.GetPAT());
  return true;
}

// Same steps as CreatePAT, with a PMT inside the new sample.
bool Sample::CreatePMT(MutableSample& newObject) {
  SampleBase::PIMPL::PMT* newPMT = CreatePMTObject(newObject);
  ZVMAF_ASSERT(newObject.GetPMT() != NULL);
  ZVMAF_ASSERT(newPMT->GetPMT() == newObject.GetPMT());
  return true;
}

namespace {
// Shared body of the four NewPAT and NewPMT overloads. Table is either the media class or its
// protobuf message, and `create` makes the matching kind of sample. The order is copy, replace,
// fill.
template <typename Table>
bool NewTable(MutableSample& newObject, bool (*create)(MutableSample&), const Table& table) {
  // The table may belong to the sample being replaced.
  Table copy;
  // Protobuf messages can be assigned. PAT and PMT delete their copy assignment, so for them the
  // copy goes through Set.
  if constexpr (std::is_copy_assignable_v<Table>) {
    copy = table;
  } else {
    copy.Set(table);
  }
  // This drops the handle's old object. With sample.NewPAT(*sample.GetPAT()) on a sole owner,
  // `table` dangles from here on, and so only `copy` is read below.
  if (!create(newObject)) return false;
  // Chooses the branch at compile time by whether PAT::Set accepts the copy: PAT and proto::PAT
  // do, while PMT and proto::PMT do not and take the other branch.
  if constexpr (requires { newObject.GetPAT()->Set(copy); }) {
    ZVMAF_ASSERT(newObject.GetPAT() != NULL);
    // If Set fails, the handle already holds the new sample and the old one has been let go. The
    // caller sees false and decides what to do with the handle.
    return newObject.GetPAT()->Set(copy);
  } else {
    ZVMAF_ASSERT(newObject.GetPMT() != NULL);
    return newObject.GetPMT()->Set(copy);
  }
}
}  // namespace

// True when the handle holds a new sample with its own copy of the table. Other handles to the
// previous sample keep that one unchanged.
bool MutableSample::NewPAT(const PAT& pat) { return NewTable(*this, &Sample::CreatePAT, pat); }
bool MutableSample::NewPAT(const proto::PAT& pat) { return NewTable(*this, &Sample::CreatePAT, pat); }
bool MutableSample::NewPMT(const PMT& pmt) { return NewTable(*this, &Sample::CreatePMT, pmt); }
bool MutableSample::NewPMT(const proto::PMT& pmt) { return NewTable(*this, &Sample::CreatePMT, pmt); }

// A constructor cannot return false, so a failed fill shows as an empty handle. The same holds for
// the three constructors below.
MutableSample::MutableSample(const PAT& pat) {
  if (!NewPAT(pat)) reset();
}
MutableSample::MutableSample(const proto::PAT& pat) {
  if (!NewPAT(pat)) reset();
}
MutableSample::MutableSample(const PMT& pmt) {
  if (!NewPMT(pmt)) reset();
}
MutableSample::MutableSample(const proto::PMT& pmt) {
  if (!NewPMT(pmt)) reset();
}

// ---- The handles.

const char* Sample::TypeToString(uint32_t type) {
  // The result is a string literal for every input, so it is never null and needs no freeing.
  // Values outside the five known types give "UNKNOWN".
  switch (type) {
    case TYPE_UNSET: return "UNSET";
    case TYPE_SAMPLE_BUFFER: return "SAMPLE_BUFFER";
    case TYPE_MEDIA_SAMPLE: return "MEDIA_SAMPLE";
    case TYPE_PAT: return "PAT";
    case TYPE_PMT: return "PMT";
    default: return "UNKNOWN";
  }
}

// Shares ownership of the same object under a const view; no sample data is copied. The cast to
// the base reference selects the shared pointer's own conversion.
Sample::Sample(const MutableSample& other)
    : SharedPointer<const SampleBase>(static_cast<const SharedPointer<MutableSampleBase>&>(other)) {}

Sample& Sample::operator=(const MutableSample& other) {
  // The qualified call names the base assignment; a plain assignment from `other` would come back
  // to this operator and recurse.
  SharedPointer<const SampleBase>::operator=(static_cast<const SharedPointer<MutableSampleBase>&>(other));
  return *this;
}

const SampleBase* Sample::Get() const { return ObjectOf(*this); }
MutableSampleBase* MutableSample::Get() const { return ObjectOf(*this); }

namespace {
// Reads the stored pointer through the base class, because Sample::Get hides the base's Get and
// goes through ObjectOf. Both overloads return const SampleBase*, so the two handle kinds can be
// compared at one pointer type.
const SampleBase* Held(const Sample& sample) { return sample.SharedPointer<const SampleBase>::Get(); }
const SampleBase* Held(const MutableSample& sample) { return sample.SharedPointer<MutableSampleBase>::Get(); }
}  // namespace

// Equality means the same object, not the same content: two samples built from one table are
// unequal, and two empty handles are equal. The mixed overloads compare without making a temporary
// handle.
bool operator==(const Sample& lhs, const Sample& rhs) { return Held(lhs) == Held(rhs); }
bool operator==(const MutableSample& lhs, const Sample& rhs) { return Held(lhs) == Held(rhs); }
bool operator==(const Sample& lhs, const MutableSample& rhs) { return Held(lhs) == Held(rhs); }
bool operator==(const MutableSample& lhs, const MutableSample& rhs) { return Held(lhs) == Held(rhs); }

// ---- Sample queries.

uint32_t Sample::GetType() const {
  // An empty handle reports TYPE_UNSET instead of failing. The queries below follow this pattern,
  // with a null or neutral fallback for a missing object.
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetType() : TYPE_UNSET;
}

const char* Sample::GetTypeName() const { return TypeToString(GetType()); }
// These tests compare one type value, so at most one of the four kinds matches, and an empty
// handle matches none.
bool Sample::IsMediaSample() const { return GetType() == TYPE_MEDIA_SAMPLE; }
bool Sample::IsSampleBuffer() const { return GetType() == TYPE_SAMPLE_BUFFER; }
bool Sample::IsPAT() const { return GetType() == TYPE_PAT; }
bool Sample::IsPMT() const { return GetType() == TYPE_PMT; }
bool Sample::IsPATorPMT() const { return IsPAT() || IsPMT(); }

// Null for an empty handle. The pointer is borrowed from the sample, so a handle must outlive its
// use.
const PAT* Sample::GetPAT() const {
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetPAT() : nullptr;
}

const PMT* Sample::GetPMT() const {
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetPMT() : nullptr;
}

// The description forwarders and time stamp queries below start from this pointer; null here is
// what produces their fallback values.
const Sample::Desc* Sample::GetSampleDesc() const {
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetSampleDesc() : nullptr;
}

const void* Sample::GetSampleBuffer() const {
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetSampleBuffer() : nullptr;
}

// An empty handle gives 0 here and null from GetSampleBuffer, so the pair describes an empty
// range.
uint64_t Sample::GetSampleBufferSize() const {
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetSampleBufferSize() : 0;
}

// Generates the getters that hand out an owning reference. On an empty handle the output is reset
// as well, so a caller that ignores the result does not go on holding an object from an earlier
// call.
#define ZVMAF_MEDIA_SAMPLE_REFERENCE_(name, Out)      \
  bool Sample::name(Out& out) const {                  \
    const SampleBase::PIMPL* object = ObjectOf(*this); \
    if (object == nullptr) {                           \
      out.reset();                                     \
      return false;                                    \
    }                                                  \
    return object->name(out);                          \
  }
ZVMAF_MEDIA_SAMPLE_REFERENCE_(GetSampleBufferReference, Sample)
ZVMAF_MEDIA_SAMPLE_REFERENCE_(GetBufferManagerMediaSampleReference, Sample)
ZVMAF_MEDIA_SAMPLE_REFERENCE_(GetBufferManagerSharedBufferReference, SharedPointer<Buffer>)
#undef ZVMAF_MEDIA_SAMPLE_REFERENCE_

// Metadata.
const MetaData* Sample::GetMetaData() const {
  // The object returns its metadata by reference, so this pointer is null exactly when the handle
  // is empty; a sample without entries still has a list.
  const SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? &object->GetMetaData() : nullptr;
}

int Sample::GetMetaDataCount() const {
  const MetaData* metaData = GetMetaData();
  return metaData != nullptr ? metaData->GetCount() : 0;
}

bool Sample::HasMetaData() const { return GetMetaDataCount() > 0; }

// A range check on the index is left to MetaData; this method adds the empty-handle case.
const MetaData::Entry* Sample::GetMetaDataEntry(int index) const {
  const MetaData* metaData = GetMetaData();
  return metaData != nullptr ? metaData->GetEntry(index) : nullptr;
}

const MetaData::Entry* Sample::GetMetaDataEntry(uint64_t index) const {
  // The range test must come before the narrowing cast. Index 4294967296, for example, would
  // become 0 as a 32-bit int and return the first entry, whereas here it gives null.
  return index <= static_cast<uint64_t>(INT_MAX) ? GetMetaDataEntry(static_cast<int>(index)) : nullptr;
}

bool Sample::CreateIterator(SharedPointer<MetaData::CIterator>& it) const {
  const MetaData* metaData = GetMetaData();
  if (metaData == nullptr) {
    // Clears the caller's iterator so that it does not go on referring to another sample's
    // metadata.
    it.reset();
    return false;
  }
  return metaData->CreateIterator(it);
}

// Description forwarders.
const ProgramID* Sample::GetProgramID() const {
  // Points into the sample's description, so it shares that description's lifetime; null when
  // there is none.
  const Desc* desc = GetSampleDesc();
  return desc != nullptr ? &desc->GetProgramID() : nullptr;
}

// Generates one forwarder per description query. The method name is the same on both sides, and
// the fallback expression is evaluated only when there is no description.
#define ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(R, name, fallback)  \
  R Sample::name() const {                                  \
    const Desc* desc = GetSampleDesc();                     \
    return desc != nullptr ? desc->name() : (fallback);     \
  }
// Identifiers fall back to -1 because 0 is a real PID: a transport stream carries its PAT there.
// Types and subtypes fall back to 0, pointers to null, and stamps to the invalid value. The name
// getters return a printable text, so callers can log them without a null check.
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetProgramNumber, -1)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetPID, -1)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetPMTPID, -1)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(proto::SampleType, GetSampleType, proto::SAMPLE_TYPE_UNSET)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const char*, GetSampleTypeFullName, "INVALID")
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const char*, GetSampleTypeName, "INVALID")
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsAudio, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsData, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsImage, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsPicture, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsStream, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsSubtitle, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(bool, IsVideo, false)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const AudioSampleDesc*, GetAudioSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const DataSampleDesc*, GetDataSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const ImageSampleDesc*, GetImageSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const PictureSampleDesc*, GetPictureSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const StreamSampleDesc*, GetStreamSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const SubtitleSampleDesc*, GetSubtitleSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const VideoSampleDesc*, GetVideoSampleDesc, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetAudioType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetDataType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetImageType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetStreamType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetSubtitleType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetVideoType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetAudioSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetDataSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetImageSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetStreamSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetSubtitleSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int32_t, GetVideoSubType, 0)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int64_t, GetEarliestTimeStampMS, TimeStamp::GetInValidValue())
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(int64_t, GetLatestTimeStampMS, TimeStamp::GetInValidValue())
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const TimeStamp*, GetTimeStamp, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const TimeStamp*, GetDecodeTimeStamp, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const TimeStamp*, GetPresentationTimeStamp, nullptr)
ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_(const TimeStamp*, GetDuration, nullptr)
#undef ZVMAF_MEDIA_SAMPLE_DESC_FORWARD_

bool Sample::IsEqualProgramID(const ProgramID& programID) const {
  // A sample without a description matches no identifier.
  const Desc* desc = GetSampleDesc();
  return desc != nullptr && desc->IsEqualProgramID(programID);
}

bool Sample::IsEqualProgramID(const ProgramID* programID) const {
  const Desc* desc = GetSampleDesc();
  return desc != nullptr && desc->IsEqualProgramID(programID);
}

bool Sample::IsEqualProgramID(const Sample& other) const {
  const Desc* desc = GetSampleDesc();
  const Desc* otherDesc = other.GetSampleDesc();
  // Both sides need a description. Two empty handles are therefore unequal here, although
  // operator== calls them equal.
  return desc != nullptr && otherDesc != nullptr && desc->IsEqualProgramID(otherDesc);
}

// Time stamps.
void Sample::GetTimeStamp(TimeStamp& out) const {
  // Invalidated first, so the output never keeps an earlier value. There is no return value, and
  // the caller tells a missing stamp by the validity of `out`.
  out.InValidate();
  if (const TimeStamp* stamp = GetTimeStamp()) out = *stamp;
}

// Role is pasted into both the generated name and the inner call, where the empty argument list
// picks the pointer overload. True means that a stamp was copied; whether its value is valid is a
// separate question for Is...Valid.
#define ZVMAF_MEDIA_SAMPLE_STAMP_COPY_(Role)          \
  bool Sample::Get##Role(TimeStamp& out) const {      \
    out.InValidate();                                 \
    const TimeStamp* stamp = Get##Role();             \
    if (stamp == nullptr) return false;               \
    out = *stamp;                                     \
    return true;                                      \
  }
ZVMAF_MEDIA_SAMPLE_STAMP_COPY_(DecodeTimeStamp)
ZVMAF_MEDIA_SAMPLE_STAMP_COPY_(PresentationTimeStamp)
ZVMAF_MEDIA_SAMPLE_STAMP_COPY_(Duration)
#undef ZVMAF_MEDIA_SAMPLE_STAMP_COPY_

#define ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_(Role, Test)                                        \
  int64_t Sample::Get##Role##MS() const {                                                     \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr ? stamp->GetMS() : TimeStamp::GetInValidValue();                  \
  }                                                                                           \
  int64_t Sample::Get##Role##90KHz() const {                                                  \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr ? stamp->Get90KHz() : TimeStamp::GetInValidValue();               \
  }                                                                                           \
  double Sample::Get##Role##Seconds() const {                                                 \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr ? stamp->GetSeconds(1000) : TimeStamp().GetSeconds(1000);         \
  }                                                                                           \
  bool Sample::Is##Test##Valid() const {                                                     \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr && ::zvmaf::IsValid(*stamp);                                      \
  }                                                                                           \
  bool Sample::Is##Test##Positive() const {                                                  \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr && stamp->IsPositive();                                           \
  }                                                                                           \
  bool Sample::Is##Test##NonNegative() const {                                               \
    const TimeStamp* stamp = Get##Role();                                                     \
    return stamp != nullptr && stamp->IsNonNegative();                                        \
  }
ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_(TimeStamp, TimeStamp)
ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_(DecodeTimeStamp, DecodeTimeStamp)
ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_(PresentationTimeStamp, PresentationTimeStamp)
ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_(Duration, Duration)
#undef ZVMAF_MEDIA_SAMPLE_STAMP_VALUES_

int64_t Sample::GetTimeStampValue() const {
  // The number is in the stamp's own time base, so values of two samples compare directly only
  // when their bases agree. GetTimeStampValueInTimeBase converts to a chosen one.
  const TimeStamp* stamp = GetTimeStamp();
  return stamp != nullptr ? stamp->GetValue() : TimeStamp::GetInValidValue();
}

int64_t Sample::GetTimeStampValueInTimeBase(const TimeBase& timeBase) const {
  const TimeStamp* stamp = GetTimeStamp();
  return stamp != nullptr ? stamp->GetValueIn(timeBase) : TimeStamp::GetInValidValue();
}

int64_t Sample::GetTimeStampValueInTimeBase(int32_t numerator, int32_t denominator) const {
  return GetTimeStampValueInTimeBase(TimeBase(numerator, denominator));
}

int64_t Sample::GetTimeStampDelta(const Sample& other, const TimeBase& timeBase, int32_t qualifier) const {
  const Desc* desc = GetSampleDesc();
  const Desc* otherDesc = other.GetSampleDesc();
  // Without a description on both sides the result is the invalid value, not 0, which would read
  // as equal times. Callers have to test for it before doing arithmetic.
  if (desc == nullptr || otherDesc == nullptr) return TimeStamp::GetInValidValue();
  return desc->GetTimeStampDelta(*otherDesc, timeBase, qualifier);
}

int64_t Sample::GetTimeStampDelta(const Sample& other, int32_t numerator, int32_t denominator,
                                  int32_t qualifier) const {
  return GetTimeStampDelta(other, TimeBase(numerator, denominator), qualifier);
}

// Fixes the time base of the general delta function; the qualifier is passed through, and the
// invalid result for a missing description carries over.
#define ZVMAF_MEDIA_SAMPLE_DELTA_(name, timeBase)                             \
  int64_t Sample::name(const Sample& other, int32_t qualifier) const {        \
    return GetTimeStampDelta(other, TimeBase(timeBase), qualifier);           \
  }
ZVMAF_MEDIA_SAMPLE_DELTA_(GetTimeStampDeltaMS, kTimeBaseMilliSeconds)
ZVMAF_MEDIA_SAMPLE_DELTA_(GetTimeStampDeltaUS, kTimeBaseMicroSeconds)
ZVMAF_MEDIA_SAMPLE_DELTA_(GetTimeStampDeltaNS, kTimeBaseNanoSeconds)
ZVMAF_MEDIA_SAMPLE_DELTA_(GetTimeStampDelta90KHz, kTimeBase90KHz)
ZVMAF_MEDIA_SAMPLE_DELTA_(GetTimeStampDelta180KHz, kTimeBase180KHz)
#undef ZVMAF_MEDIA_SAMPLE_DELTA_

bool Sample::CheckPlanes() const {
  const PictureSampleDesc* picture = GetPictureSampleDesc();
  // False covers an empty handle and a sample that is not a picture, as well as planes that fail
  // the check.
  if (picture == nullptr) return false;
  // The planes are checked against the real buffer and its size. The cast matches the signed
  // parameter, so the size has to fit in an int64_t.
  return picture->CheckPlanes(GetSampleBuffer(), static_cast<int64_t>(GetSampleBufferSize()));
}

// ---- The writable handle's queries answer through a temporary Sample of the same object.

#define ZVMAF_MEDIA_MUTABLE_QUERY_DEF_(R, name, params, args) \
  R MutableSample::name params const { return Sample(*this).name args; }
// Expands the shared query list into one forwarder per entry, taking result type, name, parameters
// and arguments from it. The temporary Sample is gone when the call returns, but pointers it
// returned stay good because this handle still owns the object.
ZVMAF_MEDIA_SAMPLE_QUERIES_(ZVMAF_MEDIA_MUTABLE_QUERY_DEF_)
#undef ZVMAF_MEDIA_MUTABLE_QUERY_DEF_

// ---- Writable views.

PAT* MutableSample::GetPAT() const {
  // The method is const because the handle does not change; the table it returns is writable.
  // Samples are shared, so a change made here is seen through the other handles of this object.
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetPAT() : nullptr;
}

PMT* MutableSample::GetPMT() const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetPMT() : nullptr;
}

// Starting point of the writable description views and setters below; null for an empty handle.
Sample::Desc* MutableSample::GetSampleDesc() const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetSampleDesc() : nullptr;
}

MetaData* MutableSample::GetMetaData() const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? &object->GetMetaData() : nullptr;
}

// Gives write access to the same bytes that the read-only handles of this sample see.
void* MutableSample::GetMutableSampleBuffer() const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->GetMutableSampleBuffer() : nullptr;
}

// Takes the target method separately from the generated name, since the two differ for time
// stamps.
#define ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(R, name, call)    \
  R MutableSample::name() const {                           \
    Sample::Desc* desc = GetSampleDesc();                   \
    return desc != nullptr ? desc->call() : nullptr;        \
  }
// The typed descriptions forward under their own names. The four stamps map to the GetMutable...
// methods, for example GetDuration to GetMutableDuration, to obtain a pointer that can be written
// through.
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(AudioSampleDesc*, GetAudioSampleDesc, GetAudioSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(DataSampleDesc*, GetDataSampleDesc, GetDataSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(ImageSampleDesc*, GetImageSampleDesc, GetImageSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(PictureSampleDesc*, GetPictureSampleDesc, GetPictureSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(StreamSampleDesc*, GetStreamSampleDesc, GetStreamSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(SubtitleSampleDesc*, GetSubtitleSampleDesc, GetSubtitleSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(VideoSampleDesc*, GetVideoSampleDesc, GetVideoSampleDesc)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(TimeStamp*, GetTimeStamp, GetMutableTimeStamp)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(TimeStamp*, GetDecodeTimeStamp, GetMutableDecodeTimeStamp)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(TimeStamp*, GetPresentationTimeStamp, GetMutablePresentationTimeStamp)
ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_(TimeStamp*, GetDuration, GetMutableDuration)
#undef ZVMAF_MEDIA_MUTABLE_DESC_FORWARD_

// ---- Description writers.

ProgramID* MutableSample::GetProgramID() const {
  Sample::Desc* desc = GetSampleDesc();
  return desc != nullptr ? &desc->GetProgramID() : nullptr;
}

bool MutableSample::ClearProgramID() const {
  Sample::Desc* desc = GetSampleDesc();
  // False means that there was no description to write to; the other identifier setters use the
  // same convention.
  if (desc == nullptr) return false;
  desc->ClearProgramID();
  return true;
}

bool MutableSample::SetProgramID(int32_t programNumber, int32_t pid, int32_t pmtPid) const {
  Sample::Desc* desc = GetSampleDesc();
  if (desc == nullptr) return false;
  desc->SetProgramID(programNumber, pid, pmtPid);
  return true;
}

bool MutableSample::SetProgramID(const ProgramID* programID) const {
  Sample::Desc* desc = GetSampleDesc();
  if (desc == nullptr) return false;
  // A null identifier leaves the current one in place and still returns true. The protobuf
  // overload below differs: there null clears it.
  if (programID != nullptr) desc->SetProgramID(*programID);
  return true;
}

bool MutableSample::SetProgramID(const Sample& other) const {
  const ProgramID* programID = other.GetProgramID();
  // A source without an identifier changes nothing, and the result still tells whether this sample
  // has a description. The cast is needed because a bare nullptr would fit both pointer overloads.
  if (programID == nullptr) return SetProgramID(static_cast<const ProgramID*>(nullptr));
  // The source may be a handle to this very sample, so the value is taken out before the
  // description is written.
  const ProgramID copy(*programID);
  return SetProgramID(&copy);
}

bool MutableSample::SetProgramID(const proto::ProgramID* programID) const {
  Sample::Desc* desc = GetSampleDesc();
  if (desc == nullptr) return false;
  // A null message clears the identifier, unlike a null ProgramID, which leaves it alone.
  if (programID == nullptr) {
    desc->ClearProgramID();
  } else {
    desc->SetProgramID(*programID);
  }
  return true;
}

bool MutableSample::SetProgramID(const proto::ProgramID& programID) const { return SetProgramID(&programID); }

// False has two causes: the sample has no description, or the description's own setter returned
// false.
#define ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_(name)              \
  bool MutableSample::name(const TimeStamp& timeStamp) const { \
    Sample::Desc* desc = GetSampleDesc();                    \
    return desc != nullptr && desc->name(timeStamp);         \
  }
ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_(SetTimeStamp)
ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_(SetDecodeTimeStamp)
ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_(SetPresentationTimeStamp)
ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_(SetDuration)
#undef ZVMAF_MEDIA_MUTABLE_STAMP_SETTER_

bool MutableSample::SetSampleType(proto::SampleType sampleType) const {
  const MutableSample& newObject = *this;
  // The description is a precondition here and is asserted, where the setters above return false.
  // Call this on a handle that already holds a sample with a description.
  ZVMAF_ASSERT(newObject.GetSampleDesc() != NULL);
  newObject.GetSampleDesc()->SetSampleType(sampleType);
  // Reads the type back to confirm that the description took the requested value.
  ZVMAF_ASSERT(newObject.GetSampleDesc()->GetSampleType() == sampleType);
  return true;
}

// ---- Metadata writers.

bool MutableSample::CreateIterator(SharedPointer<MetaData::Iterator>& it) const {
  MetaData* metaData = GetMetaData();
  if (metaData == nullptr) {
    // As with the read-only iterator, an empty handle also clears the caller's old one.
    it.reset();
    return false;
  }
  return metaData->CreateIterator(it);
}

// In this and the next two overloads, false means an empty handle. They differ in the source: a
// whole list, a single entry or the transport message.
bool MutableSample::CopyFrom(const MetaData& metaData) const {
  MetaData* own = GetMetaData();
  if (own == nullptr) return false;
  own->CopyFrom(metaData);
  return true;
}

bool MutableSample::CopyFrom(const MetaData::Entry& metaData) const {
  MetaData* own = GetMetaData();
  if (own == nullptr) return false;
  own->CopyFrom(metaData);
  return true;
}

bool MutableSample::CopyFrom(const proto::MetaDataListTransport& message) const {
  MetaData* own = GetMetaData();
  if (own == nullptr) return false;
  own->CopyFrom(message);
  return true;
}

namespace {
enum class MetaDataMerge { kCopy, kAppend, kPrepend };

// Common body of the copy, append and prepend methods. The target must hold a sample, otherwise
// nothing happens and the result is false.
bool MergeMetaData(const MutableSample& sample, const Sample& other, MetaDataMerge how) {
  MetaData* own = sample.GetMetaData();
  if (own == nullptr) return false;
  const MetaData* source = other.GetMetaData();
  // Null means that `other` is an empty handle. The target's list is then cleared in all three
  // modes, append and prepend included, and the result is true. A source sample with no entries is
  // not null and goes through the switch.
  if (source == nullptr) {
    own->Clear();
    return true;
  }
  switch (how) {
    case MetaDataMerge::kCopy: own->CopyFrom(*source); break;
    case MetaDataMerge::kAppend: own->Append(*source); break;
    case MetaDataMerge::kPrepend: own->Prepend(*source); break;
  }
  return true;
}
}  // namespace

bool MutableSample::CopyMetaDataFrom(const Sample& other) const {
  return MergeMetaData(*this, other, MetaDataMerge::kCopy);
}
bool MutableSample::AppendMetaDataFrom(const Sample& other) const {
  return MergeMetaData(*this, other, MetaDataMerge::kAppend);
}
bool MutableSample::PrependMetaDataFrom(const Sample& other) const {
  return MergeMetaData(*this, other, MetaDataMerge::kPrepend);
}

// ---- The live-sample tracker.

namespace {

// Guarded by TrackerMutex. `current` equals constructions minus destructions, and `maximum` is its
// highest value so far: three samples made together and two destroyed give 3, 2, 1 and 3.
struct TrackerCounts {
  int64_t constructions = 0;
  int64_t destructions = 0;
  int64_t current = 0;
  int64_t maximum = 0;
  // Set once the exit report is registered, so that it is printed a single time.
  bool reportRegistered = false;
};

// Constant initialisation gives the counters their zeros before dynamic initialisation begins. The
// type has no destructor work either, so they can still be read and changed during exit.
constinit TrackerCounts trackerCounts;

// Made during the library's start-up and never destroyed: sample objects held in static
// storage anywhere in the process are destroyed at exit, in no order the tracker controls,
// and each of them still counts itself under this mutex.
Mutex& TrackerMutex() {
  // Raw static storage has no destructor, and the mutex built in it by placement new gets none
  // registered for exit.
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  // A function-local static is initialised once even when threads arrive together, so the lambda
  // constructs a single mutex and later calls reuse the pointer.
  static Mutex* const mutex = [] {
    Mutex* made = new (storage) Mutex();
    made->ConstructorInit();
    return made;
  }();
  return *mutex;
}
// Makes the first call during static initialisation, so the mutex exists before counting begins;
// the counting functions require the static constructors to have finished.
[[maybe_unused]] Mutex& trackerMutexAtStartUp = TrackerMutex();

}  // namespace

void TrackMediaSamplesCTor() {
  // With the flag off there is no locking and no counting. Samples made in that state are missing
  // from the totals.
  if (!GetMediaSampleTrackerDebugFlag()) return;
  if (!StaticConstructorsFinished()) ZVMAF_ASSERT_FAILED("StaticConstructorsFinished()");
  Mutex::LockGuard lock(TrackerMutex());
  // The first counted sample registers the report. Exit handlers and static destructors run in
  // reverse order, so samples in static objects completed before this point are destroyed after
  // the report and appear in it as current.
  if (!trackerCounts.reportRegistered) {
    if (std::atexit(PrintTrackMediaSamples) != 0) {
      ZVMAF_ASSERT_FAILED("atexit(PrintTrackMediaSamples) == 0");
    }
    trackerCounts.reportRegistered = true;
  }
  ++trackerCounts.constructions;
  ++trackerCounts.current;
  // Has to follow the increment under the same lock; otherwise a peak reached by two threads at
  // once could be missed.
  if (trackerCounts.current > trackerCounts.maximum) trackerCounts.maximum = trackerCounts.current;
}

void TrackMediaSamplesDTor() {
  // Mirrors the constructor side. The flag should have the same state at both ends of a sample's
  // life, because a sample counted only here would lower `current` without ever having raised it.
  if (!GetMediaSampleTrackerDebugFlag()) return;
  if (!StaticConstructorsFinished()) ZVMAF_ASSERT_FAILED("StaticConstructorsFinished()");
  Mutex::LockGuard lock(TrackerMutex());
  ++trackerCounts.destructions;
  --trackerCounts.current;
}

void PrintTrackMediaSamples() {
  AssertStaticConstructorsFinishedOrDie();
  // Holding the lock makes the four numbers one consistent snapshot, even if other threads are
  // still creating or destroying samples.
  Mutex::LockGuard lock(TrackerMutex());
  // The casts make the arguments match %lld on platforms where int64_t is a long.
  std::printf(
      "MediaSampleTracker:ShareObjectStatistics:\n    CTor Counter:       %lld\n    DTor Counter:  "
      "     %lld\n    Current Counter:    %lld\n    Max Counter:        %lld\n",
      static_cast<long long>(trackerCounts.constructions),
      static_cast<long long>(trackerCounts.destructions),
      static_cast<long long>(trackerCounts.current), static_cast<long long>(trackerCounts.maximum));
  std::fflush(stdout);
}

// ---- What the library start-up exercises of this component: its sample descriptions, the
// program identifier and plane values, one sample of each program table and one audio media
// sample, all made before the tracker is switched on.

namespace {

// Each block builds its objects and drops them before the next begins, so no sample outlives the
// call. A failed step raises an assertion during start-up.
void ExerciseProgramTables() {
  {
    if (!proto::SampleType_IsValid(0)) ZVMAF_ASSERT_FAILED("::zvmaf::media::proto::SampleType_IsValid(0)");
    proto::SampleDesc sampleDesc;
    // The field is set explicitly to 0 and must still produce output, such as a tag byte and a
    // zero byte. This relies on the schema tracking presence; a field without it would omit the
    // zero, leaving an empty string.
    sampleDesc.set_sample_type(static_cast<proto::SampleType>(0));
    std::string sstring;
    sampleDesc.SerializeToString(&sstring);
    if (!(sstring.length() > 0)) ZVMAF_ASSERT_FAILED("sstring.length() > 0");
  }
  {
    proto::SampleDesc sampleDesc;
    proto::SampleTransport sampleTransport;
    sampleTransport.mutable_sample_desc()->CopyFrom(sampleDesc);
    // The mutable accessor creates the nested identifier when it is absent, so an empty
    // description yields a pointer here too.
    const proto::ProgramID* pbProgramID = sampleTransport.mutable_sample_desc()->mutable_program_id();
    if (pbProgramID == nullptr) ZVMAF_ASSERT_FAILED("pbProgramID != NULL");
  }
  {
    const ProgramID unset;
    ProgramID copy(unset);
    copy.Clear();
    const Plane unsetPlane;
    const Plane planeCopy(unsetPlane);
    (void)planeCopy;
  }
  {
    const PAT pat;
    proto::PAT message;
    pat.ToProtobufMessage(message);
    std::string bytes;
    // Partial serialisation does not insist on required fields, which matters because this table
    // is still empty.
    Protobuf::SerializePartialToString(bytes, message);
    MutableSample mSample;
    // Goes through the whole creation path: copy of the table, new sample object and Set. The type
    // is then checked through the writable handle and through a read-only one sharing the same
    // object.
    if (!mSample.NewPAT(pat)) ZVMAF_ASSERT_FAILED("mSample.NewPAT(pat)");
    if (!mSample.IsPAT()) ZVMAF_ASSERT_FAILED("mSample.IsPAT()");
    const Sample sample(mSample);
    if (!sample.IsPAT()) ZVMAF_ASSERT_FAILED("sample.IsPAT()");
  }
  {
    const PMT pmt;
    proto::PMT message;
    pmt.ToProtobufMessage(message);
    std::string bytes;
    Protobuf::SerializePartialToString(bytes, message);
    MutableSample mSample;
    // The same path as for the PAT, reaching the PMT branch of NewTable.
    if (!mSample.NewPMT(pmt)) ZVMAF_ASSERT_FAILED("mSample.NewPMT(pmt)");
    if (!mSample.IsPMT()) ZVMAF_ASSERT_FAILED("mSample.IsPMT()");
    const Sample sample(mSample);
    if (!sample.IsPMT()) ZVMAF_ASSERT_FAILED("sample.IsPMT()");
  }
  {
    // Constructing the description with an audio type is what makes the audio view available on
    // the next line.
    Sample::Desc desc(proto::SAMPLE_TYPE_AUDIO_CES);
    const AudioSampleDesc* aDesc = desc.GetAudioSampleDesc();
    ZVMAF_ASSERT(aDesc != NULL);
    const std::string mapKey = desc.ToKeyString(Sample::Desc::KEY_MODE_DFLT);
    ZVMAF_ASSERT(mapKey.length() > 0);
    MutableSample mSample;
    // aDesc points into `desc`, which lives until the end of this block and so outlasts the call.
    if (!mSample.NewMediaSample(*aDesc)) ZVMAF_ASSERT_FAILED("mSample.NewMediaSample(*aDesc)");
    if (!mSample.IsMediaSample()) ZVMAF_ASSERT_FAILED("mSample.IsMediaSample()");
    const Sample sample(mSample);
    if (!sample.IsMediaSample()) ZVMAF_ASSERT_FAILED("sample.IsMediaSample()");
  }
}

// Registered ahead of the library start-up (which runs at priority 200), after the protobuf
// descriptors it uses (101, 102).
struct RegisterWithStartUp {
  // Only stores the function's address; the exercise itself runs later, when the start-up calls
  // it.
  RegisterWithStartUp() { RegisterMediaProtobufExercise(&ExerciseProgramTables); }
};
// Lower priorities are constructed first: 101 and 102, then this object at 150, then the start-up
// at 200. Globals without a priority, such as trackerMutexAtStartUp, come after these, so the
// exercise runs before that line; with the tracker still off it does not touch the mutex.
__attribute__((init_priority(150))) RegisterWithStartUp registerWithStartUp;

}  // namespace

}  // namespace media
}  // namespace zvmaf
