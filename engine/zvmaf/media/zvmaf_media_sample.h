// zvmaf::media::Sample and zvmaf::media::MutableSample: the shared handles through which
// every pipeline stage holds and passes on a sample object. A sample object is one of four
// kinds behind SampleBase: a media sample, a sample buffer, a PAT sample or a PMT sample.
// Handles share the object (atomic counts); each handle operation asks the object for the
// object that stands for it (GetThis) and then calls the virtual operation of its kind, and
// an empty handle answers a fixed default (kind 0, null, 0, -1004 for payload changes).
//
// The program-table kinds hold their own table and refuse every payload operation with
// -1016; they are made by NewPAT and NewPMT, each from a copy of the given table.
//
// The live-sample tracker counts every construction and destruction of a sample object
// while its library-wide switch is on, and reports the counts at exit.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_callback.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace media {

namespace proto {
class PAT;
class PMT;
}  // namespace proto

class PAT;
class PMT;
class SampleBase;
class MutableSampleBase;
class MutableSample;

class Sample : public SharedPointer<const SampleBase> {
 public:
  // The sample description, zvmaf_media_sample_desc.h.
  class Desc;

  // Four-character kind codes of the sample objects.
  static constexpr uint32_t KIND_UNSET = 0;
  static constexpr uint32_t KIND_MEDIA_SAMPLE = 'SAMP';
  static constexpr uint32_t KIND_SAMPLE_BUFFER = 'BUFF';
  static constexpr uint32_t KIND_PAT = 'PAT\0';
  static constexpr uint32_t KIND_PMT = 'PMT\0';

  // "UNSET", "MEDIA_SAMPLE", "SAMPLE_BUFFER", "PAT", "PMT"; "UNKNOWN" for any other code.
  static const char* KindToString(uint32_t kind);

  // Release what `newObject` held and make it the only holder of a new PAT (PMT) sample
  // with an empty table. True on success.
  static bool CreatePAT(MutableSample& newObject);
  static bool CreatePMT(MutableSample& newObject);

  Sample() = default;
  Sample(const Sample&) = default;
  Sample(const MutableSample& other);  // NOLINT: a writable handle reads as a read-only one.
  explicit Sample(const SharedPointer<const SampleBase>& object)
      : SharedPointer<const SampleBase>(object) {}
  Sample& operator=(const Sample&) = default;
  Sample& operator=(const MutableSample& other);

  // The object that stands for the held one, null for an empty handle.
  const SampleBase* Get() const;

  uint32_t GetKind() const;
  const char* GetKindName() const { return KindToString(GetKind()); }
  bool IsMediaSample() const { return GetKind() == KIND_MEDIA_SAMPLE; }
  bool IsPAT() const { return GetKind() == KIND_PAT; }
  bool IsPMT() const { return GetKind() == KIND_PMT; }
  bool IsPATorPMT() const { return IsPAT() || IsPMT(); }

  const PAT* GetPAT() const;
  const PMT* GetPMT() const;
  const Desc* GetSampleDesc() const;

  const void* GetSampleBuffer() const;
  uint64_t GetSampleBufferSize() const;
  // The sample whose payload memory this one borrows, the buffer that holds the payload and
  // the sample-buffer object that carries it; each empties `out` and answers false when
  // there is none.
  bool GetMediaSampleReference(Sample& out) const;
  bool GetSharedBufferReference(SharedPointer<Buffer>& out) const;
  bool GetSampleBufferReference(Sample& out) const;
};

class MutableSample : public SharedPointer<MutableSampleBase> {
 public:
  MutableSample() = default;
  MutableSample(const MutableSample&) = default;
  explicit MutableSample(const SharedPointer<MutableSampleBase>& object)
      : SharedPointer<MutableSampleBase>(object) {}
  MutableSample& operator=(const MutableSample&) = default;

  // Release what the handle held and make it the only holder of a new PAT (PMT) sample whose
  // table is a copy of the given one. True on success.
  bool NewPAT(const PAT& pat);
  bool NewPAT(const proto::PAT& pat);
  bool NewPMT(const PMT& pmt);
  bool NewPMT(const proto::PMT& pmt);

  MutableSampleBase* Get() const;

  uint32_t GetKind() const;
  const char* GetKindName() const { return Sample::KindToString(GetKind()); }
  bool IsMediaSample() const { return GetKind() == Sample::KIND_MEDIA_SAMPLE; }
  bool IsPAT() const { return GetKind() == Sample::KIND_PAT; }
  bool IsPMT() const { return GetKind() == Sample::KIND_PMT; }
  bool IsPATorPMT() const { return IsPAT() || IsPMT(); }

  // Writable views; a change is seen through every handle of the same object.
  PAT* GetPAT() const;
  PMT* GetPMT() const;
  Sample::Desc* GetSampleDesc() const;

  const void* GetSampleBuffer() const;
  void* GetMutableSampleBuffer() const;
  uint64_t GetSampleBufferSize() const;

  // Payload setters; STATUS_INVALID_PARAMETERS for an empty handle.
  Status SetSampleBuffer(const Sample& source) const;
  Status SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) const;
  Status SetSampleBuffer(const SharedPointer<Buffer>& buffer) const;
  Status SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer) const;
  Status SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) const;
  Status ReleaseSampleBuffer() const;
};

// The root of every sample object: its magic and the two operations that hand out handles.
class SampleBase : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'SOBJ';

  // The implementation base of the four kinds (zvmaf_media_sample.cpp).
  class PIMPL;

  virtual ~SampleBase();

  // Puts a new handle to this very object into `sample`.
  virtual bool GetMediaSample(Sample& sample) const = 0;
  // The object that stands for this one.
  virtual const PIMPL* GetThis() const = 0;

  bool CheckMagicOrDie() const;

 protected:
  SampleBase();

 private:
  uint32_t magic_;
};

class MutableSampleBase : public SampleBase {
 public:
  ~MutableSampleBase() override;

  virtual bool GetMediaSample(MutableSample& sample) = 0;
  virtual PIMPL* GetThis() = 0;

  using SampleBase::GetMediaSample;
  using SampleBase::GetThis;

 protected:
  MutableSampleBase() = default;
};

// The live-sample tracker. The construction and the destruction of every sample object call
// the first two while the library-wide switch is on; the first counted construction
// registers the report with atexit.
void TrackMediaSamplesCTor();
void TrackMediaSamplesDTor();
void PrintTrackMediaSamples();

}  // namespace media
}  // namespace zvmaf
