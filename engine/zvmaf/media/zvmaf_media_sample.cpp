// The sample objects behind the handles: the implementation base of the kinds with its
// virtual operations in slot order, the two program-table kinds, the handles' routing, and
// the live-sample tracker. The media-sample and sample-buffer kinds join the PIMPL here.
#include "zvmaf/media/zvmaf_media_sample.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_protobuf.h"
#include "zvmaf/media/zvmaf_media_plane.h"
#include "zvmaf/media/zvmaf_media_programid.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

// The implementation base of every kind. It answers each operation from GetKind on with a
// refusal; a kind overrides what it can do.
class SampleBase::PIMPL : public MutableSampleBase {
 public:
  class PAT;
  class PMT;

  ~PIMPL() override;

  // Slots 2 to 5: handles to this very object, and the object that stands for it.
  bool GetMediaSample(Sample& sample) const override;
  const PIMPL* GetThis() const override { return this; }
  bool GetMediaSample(MutableSample& sample) override;
  PIMPL* GetThis() override { return this; }

  // Slot 6 on.
  virtual uint32_t GetKind() const = 0;
  virtual ::zvmaf::media::PAT* GetPAT() { return nullptr; }
  virtual const ::zvmaf::media::PAT* GetPAT() const { return nullptr; }
  virtual ::zvmaf::media::PMT* GetPMT() { return nullptr; }
  virtual const ::zvmaf::media::PMT* GetPMT() const { return nullptr; }
  virtual Sample::Desc* GetSampleDesc() { return nullptr; }
  virtual const Sample::Desc* GetSampleDesc() const { return nullptr; }
  virtual Status SetSampleBuffer(const Sample& /*source*/) { return STATUS_OPERATION_NOT_PERMITTED; }
  virtual Status SetSampleBuffer(const void* /*data*/, uint64_t /*size*/, const Sample& /*owner*/) {
    return STATUS_OPERATION_NOT_PERMITTED;
  }
  virtual Status SetSampleBuffer(const SharedPointer<Buffer>& /*buffer*/) {
    return STATUS_OPERATION_NOT_PERMITTED;
  }
  virtual Status SetSampleBuffer(const void* /*data*/, uint64_t /*size*/,
                                 const SharedPointer<Buffer>& /*buffer*/) {
    return STATUS_OPERATION_NOT_PERMITTED;
  }
  // A refused callback is never run: the caller keeps the duty to free its data.
  virtual Status SetSampleBuffer(void* /*data*/, uint64_t /*size*/, FreeCB /*freeCB*/) {
    return STATUS_OPERATION_NOT_PERMITTED;
  }
  virtual Status ReleaseSampleBuffer() { return STATUS_OPERATION_NOT_PERMITTED; }
  virtual bool GetMediaSampleReference(Sample& sample) const {
    sample.reset();
    return false;
  }
  virtual bool GetSharedBufferReference(SharedPointer<Buffer>& buffer) const {
    buffer.reset();
    return false;
  }
  virtual bool GetSampleBufferReference(Sample& sample) const {
    sample.reset();
    return false;
  }
  virtual const void* GetSampleBuffer() const { return nullptr; }
  virtual uint64_t GetSampleBufferSize() const { return 0; }
  virtual void* GetSampleBuffer() { return nullptr; }

  // Completes a creation: the object learns its shared owner, through which it hands out
  // further handles to itself.
  void SetSelf(const std::shared_ptr<MutableSampleBase>& owner) {
    self_ = owner;
    setSelf_ = true;
  }

 protected:
  PIMPL() = default;

 private:
  bool setSelf_ = false;
  std::weak_ptr<MutableSampleBase> self_;
};

class SampleBase::PIMPL::PAT final : public SampleBase::PIMPL {
 public:
  static constexpr uint32_t ZVMAF_STORAGE_PAT_MAGIC = 'PAT\0';

  PAT() = default;
  ~PAT() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_STORAGE_PAT_MAGIC);
    magic_ = 0;
  }

  uint32_t GetKind() const override { return Sample::KIND_PAT; }
  ::zvmaf::media::PAT* GetPAT() override { return &pat_; }
  const ::zvmaf::media::PAT* GetPAT() const override { return &pat_; }

 private:
  ::zvmaf::media::PAT pat_;
  uint32_t magic_ = ZVMAF_STORAGE_PAT_MAGIC;
};

class SampleBase::PIMPL::PMT final : public SampleBase::PIMPL {
 public:
  // The storage magic of the program-table kinds is 'PAT\0' for both.
  static constexpr uint32_t ZVMAF_STORAGE_PMT_MAGIC = 'PAT\0';

  PMT() = default;
  ~PMT() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_STORAGE_PMT_MAGIC);
    magic_ = 0;
  }

  uint32_t GetKind() const override { return Sample::KIND_PMT; }
  ::zvmaf::media::PMT* GetPMT() override { return &pmt_; }
  const ::zvmaf::media::PMT* GetPMT() const override { return &pmt_; }

 private:
  ::zvmaf::media::PMT pmt_;
  uint32_t magic_ = ZVMAF_STORAGE_PMT_MAGIC;
};

// ---- SampleBase and the PIMPL.

SampleBase::SampleBase() : magic_(MAGIC) { TrackMediaSamplesCTor(); }

SampleBase::~SampleBase() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  TrackMediaSamplesDTor();
}

bool SampleBase::CheckMagicOrDie() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return true;
}

MutableSampleBase::~MutableSampleBase() = default;

SampleBase::PIMPL::~PIMPL() {
  ZVMAF_ASSERT(setSelf_);
  self_.reset();
}

bool SampleBase::PIMPL::GetMediaSample(Sample& sample) const {
  ZVMAF_ASSERT(setSelf_);
  sample = Sample(SharedPointer<const SampleBase>(self_.lock()));
  ZVMAF_ASSERT(sample.Get() != NULL);
  ZVMAF_ASSERT(sample.Get() == GetThis());
  return true;
}

bool SampleBase::PIMPL::GetMediaSample(MutableSample& sample) {
  ZVMAF_ASSERT(setSelf_);
  sample = MutableSample(SharedPointer<MutableSampleBase>(self_.lock()));
  ZVMAF_ASSERT(sample.Get() != NULL);
  ZVMAF_ASSERT(sample.Get() == GetThis());
  return true;
}

// ---- Creation.

namespace {

void DeleteSampleObject(MutableSampleBase* object) { delete object; }

// Makes a new object of the kind the only content of `handle`, the old content released.
template <typename Kind>
Kind* CreateKind(MutableSample& handle) {
  handle.reset();
  auto* object = new Kind();
  const SharedPointer<MutableSampleBase> owner(static_cast<MutableSampleBase*>(object),
                                               &DeleteSampleObject);
  object->SetSelf(owner);
  handle = MutableSample(owner);
  return object;
}

}  // namespace

bool Sample::CreatePAT(MutableSample& newObject) {
  SampleBase::PIMPL::PAT* newPAT = CreateKind<SampleBase::PIMPL::PAT>(newObject);
  ZVMAF_ASSERT(newObject.GetPAT() != NULL);
  ZVMAF_ASSERT(newPAT->GetPAT() == newObject.GetPAT());
  return true;
}

bool Sample::CreatePMT(MutableSample& newObject) {
  SampleBase::PIMPL::PMT* newPMT = CreateKind<SampleBase::PIMPL::PMT>(newObject);
  ZVMAF_ASSERT(newObject.GetPMT() != NULL);
  ZVMAF_ASSERT(newPMT->GetPMT() == newObject.GetPMT());
  return true;
}

bool MutableSample::NewPAT(const PAT& pat) {
  MutableSample& newObject = *this;
  if (!Sample::CreatePAT(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetPAT() != NULL);
  return newObject.GetPAT()->Set(pat);
}

bool MutableSample::NewPAT(const proto::PAT& pat) {
  MutableSample& newObject = *this;
  if (!Sample::CreatePAT(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetPAT() != NULL);
  return newObject.GetPAT()->Set(pat);
}

bool MutableSample::NewPMT(const PMT& pmt) {
  MutableSample& newObject = *this;
  if (!Sample::CreatePMT(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetPMT() != NULL);
  return newObject.GetPMT()->Set(pmt);
}

bool MutableSample::NewPMT(const proto::PMT& pmt) {
  MutableSample& newObject = *this;
  if (!Sample::CreatePMT(newObject)) return false;
  ZVMAF_ASSERT(newObject.GetPMT() != NULL);
  return newObject.GetPMT()->Set(pmt);
}

// ---- The handles.

const char* Sample::KindToString(uint32_t kind) {
  switch (kind) {
    case KIND_UNSET: return "UNSET";
    case KIND_SAMPLE_BUFFER: return "SAMPLE_BUFFER";
    case KIND_MEDIA_SAMPLE: return "MEDIA_SAMPLE";
    case KIND_PAT: return "PAT";
    case KIND_PMT: return "PMT";
    default: return "UNKNOWN";
  }
}

Sample::Sample(const MutableSample& other)
    : SharedPointer<const SampleBase>(static_cast<const SharedPointer<MutableSampleBase>&>(other)) {}

Sample& Sample::operator=(const MutableSample& other) {
  SharedPointer<const SampleBase>::operator=(static_cast<const SharedPointer<MutableSampleBase>&>(other));
  return *this;
}

const SampleBase* Sample::Get() const {
  const SampleBase* object = SharedPointer<const SampleBase>::Get();
  return object != nullptr ? object->GetThis() : nullptr;
}

namespace {
const SampleBase::PIMPL* This(const Sample& sample) {
  const SampleBase* object = sample.SharedPointer<const SampleBase>::Get();
  return object != nullptr ? object->GetThis() : nullptr;
}
SampleBase::PIMPL* This(const MutableSample& sample) {
  MutableSampleBase* object = sample.SharedPointer<MutableSampleBase>::Get();
  return object != nullptr ? object->GetThis() : nullptr;
}
}  // namespace

uint32_t Sample::GetKind() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetKind() : KIND_UNSET;
}

const PAT* Sample::GetPAT() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetPAT() : nullptr;
}

const PMT* Sample::GetPMT() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetPMT() : nullptr;
}

const Sample::Desc* Sample::GetSampleDesc() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetSampleDesc() : nullptr;
}

const void* Sample::GetSampleBuffer() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetSampleBuffer() : nullptr;
}

uint64_t Sample::GetSampleBufferSize() const {
  const SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetSampleBufferSize() : 0;
}

bool Sample::GetMediaSampleReference(Sample& out) const {
  const SampleBase::PIMPL* object = This(*this);
  if (object == nullptr) {
    out.reset();
    return false;
  }
  return object->GetMediaSampleReference(out);
}

bool Sample::GetSharedBufferReference(SharedPointer<Buffer>& out) const {
  const SampleBase::PIMPL* object = This(*this);
  if (object == nullptr) {
    out.reset();
    return false;
  }
  return object->GetSharedBufferReference(out);
}

bool Sample::GetSampleBufferReference(Sample& out) const {
  const SampleBase::PIMPL* object = This(*this);
  if (object == nullptr) {
    out.reset();
    return false;
  }
  return object->GetSampleBufferReference(out);
}

MutableSampleBase* MutableSample::Get() const { return This(*this); }

uint32_t MutableSample::GetKind() const { return Sample(*this).GetKind(); }

PAT* MutableSample::GetPAT() const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetPAT() : nullptr;
}

PMT* MutableSample::GetPMT() const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetPMT() : nullptr;
}

Sample::Desc* MutableSample::GetSampleDesc() const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetSampleDesc() : nullptr;
}

const void* MutableSample::GetSampleBuffer() const { return Sample(*this).GetSampleBuffer(); }

void* MutableSample::GetMutableSampleBuffer() const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->GetSampleBuffer() : nullptr;
}

uint64_t MutableSample::GetSampleBufferSize() const { return Sample(*this).GetSampleBufferSize(); }

Status MutableSample::SetSampleBuffer(const Sample& source) const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->SetSampleBuffer(source) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->SetSampleBuffer(data, size, owner) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const SharedPointer<Buffer>& buffer) const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->SetSampleBuffer(buffer) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const void* data, uint64_t size,
                                      const SharedPointer<Buffer>& buffer) const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->SetSampleBuffer(data, size, buffer) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->SetSampleBuffer(data, size, std::move(freeCB))
                           : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::ReleaseSampleBuffer() const {
  SampleBase::PIMPL* object = This(*this);
  return object != nullptr ? object->ReleaseSampleBuffer() : STATUS_INVALID_PARAMETERS;
}

// ---- The live-sample tracker.

namespace {

struct TrackerCounts {
  int64_t constructions = 0;
  int64_t destructions = 0;
  int64_t current = 0;
  int64_t maximum = 0;
  bool reportRegistered = false;
};

constinit TrackerCounts trackerCounts;

// Made during the library's start-up and never destroyed: sample objects held in static
// storage anywhere in the process are destroyed at exit, in no order the tracker controls,
// and each of them still counts itself under this mutex.
Mutex& TrackerMutex() {
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  static Mutex* const mutex = [] {
    Mutex* made = new (storage) Mutex();
    made->ConstructorInit();
    return made;
  }();
  return *mutex;
}
[[maybe_unused]] Mutex& trackerMutexAtStartUp = TrackerMutex();

}  // namespace

void TrackMediaSamplesCTor() {
  if (!GetMediaSampleTrackerDebugFlag()) return;
  if (!StaticConstructorsFinished()) ZVMAF_ASSERT_FAILED("StaticConstructorsFinished()");
  Mutex::LockGuard lock(TrackerMutex());
  if (!trackerCounts.reportRegistered) {
    if (std::atexit(PrintTrackMediaSamples) != 0) {
      ZVMAF_ASSERT_FAILED("atexit(PrintTrackMediaSamples) == 0");
    }
    trackerCounts.reportRegistered = true;
  }
  ++trackerCounts.constructions;
  ++trackerCounts.current;
  if (trackerCounts.current > trackerCounts.maximum) trackerCounts.maximum = trackerCounts.current;
}

void TrackMediaSamplesDTor() {
  if (!GetMediaSampleTrackerDebugFlag()) return;
  if (!StaticConstructorsFinished()) ZVMAF_ASSERT_FAILED("StaticConstructorsFinished()");
  Mutex::LockGuard lock(TrackerMutex());
  ++trackerCounts.destructions;
  --trackerCounts.current;
}

void PrintTrackMediaSamples() {
  AssertStaticConstructorsFinishedOrDie();
  Mutex::LockGuard lock(TrackerMutex());
  std::printf(
      "MediaSampleTracker:ShareObjectStatistics:\n    CTor Counter:       %lld\n    DTor Counter:  "
      "     %lld\n    Current Counter:    %lld\n    Max Counter:        %lld\n",
      static_cast<long long>(trackerCounts.constructions),
      static_cast<long long>(trackerCounts.destructions),
      static_cast<long long>(trackerCounts.current), static_cast<long long>(trackerCounts.maximum));
  std::fflush(stdout);
}

// ---- What the library start-up exercises of this component: the program identifier and
// plane values and one sample of each program table, made before the tracker is switched on.

namespace {

void ExerciseProgramTables() {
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
    Protobuf::SerializePartialToString(bytes, message);
    MutableSample mSample;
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
    if (!mSample.NewPMT(pmt)) ZVMAF_ASSERT_FAILED("mSample.NewPMT(pmt)");
    if (!mSample.IsPMT()) ZVMAF_ASSERT_FAILED("mSample.IsPMT()");
    const Sample sample(mSample);
    if (!sample.IsPMT()) ZVMAF_ASSERT_FAILED("sample.IsPMT()");
  }
}

// Registered ahead of the library start-up (which runs at priority 200), after the protobuf
// descriptors it uses (101, 102).
struct RegisterWithStartUp {
  RegisterWithStartUp() { RegisterMediaProtobufExercise(&ExerciseProgramTables); }
};
__attribute__((init_priority(150))) RegisterWithStartUp registerWithStartUp;

}  // namespace

}  // namespace media
}  // namespace zvmaf
