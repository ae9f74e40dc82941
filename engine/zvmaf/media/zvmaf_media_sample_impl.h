// The sample objects behind the handles, for the media component's own sources: the
// implementation base of the kinds with its virtual operations in slot order, the four
// kinds, the buffer manager that records where a payload lies and what keeps it alive, and
// the helpers that reach a handle's object.
#pragma once

#include <memory>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_report.h"
#include "zvmaf/media/zvmaf_media_sample.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

// The implementation base of every kind. It answers each operation from GetType on with a
// refusal; a kind overrides what it can do.
class SampleBase::PIMPL : public MutableSampleBase {
 public:
  class MediaSample;
  class SampleBuffer;
  class PAT;
  class PMT;

  ~PIMPL() override;

  // Handles to this very object, and the object that stands for it.
  bool GetMediaSample(Sample& sample) const override;
  const PIMPL* GetThis() const override { return this; }
  bool GetMediaSample(MutableSample& sample) override;
  PIMPL* GetThis() override { return this; }

  virtual uint32_t GetType() const = 0;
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
  virtual bool GetBufferManagerMediaSampleReference(Sample& sample) const {
    sample.reset();
    return false;
  }
  virtual bool GetBufferManagerSharedBufferReference(SharedPointer<Buffer>& buffer) const {
    buffer.reset();
    return false;
  }
  virtual bool GetSampleBufferReference(Sample& sample) const {
    sample.reset();
    return false;
  }
  virtual const void* GetSampleBuffer() const { return nullptr; }
  virtual uint64_t GetSampleBufferSize() const { return 0; }
  virtual void* GetMutableSampleBuffer() { return nullptr; }

  MetaData& GetMetaData() { return metaData_; }
  const MetaData& GetMetaData() const { return metaData_; }

  // Completes a creation: the object learns its shared owner, through which it hands out
  // further handles to itself.
  void SetSelf(const std::shared_ptr<MutableSampleBase>& owner) {
    self_ = owner;
    setSelf_ = true;
  }

 protected:
  PIMPL() = default;

 private:
  MetaData metaData_;
  bool setSelf_ = false;
  std::weak_ptr<MutableSampleBase> self_;
};

// Where a payload lies and what keeps it alive: at most one of an engine Buffer, another
// sample, or a free callback, which runs exactly once when the payload is released.
class BufferManager {
 public:
  static constexpr uint32_t MAGIC = 'SOBJ';

  BufferManager() = default;
  BufferManager(const BufferManager&) = delete;
  BufferManager& operator=(const BufferManager&) = delete;
  ~BufferManager();

  Status ReleaseSampleBuffer();
  Status SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB);
  Status SetSampleBuffer(const SharedPointer<Buffer>& buffer);
  Status SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer);
  // `self` is the sample buffer this manager belongs to: bytes re-ranged onto it keep the
  // owner they have instead of the object itself.
  Status SetSampleBuffer(const void* data, uint64_t size, const Sample& owner, const SampleBase::PIMPL* self);
  bool GetBufferManagerSharedBufferReference(SharedPointer<Buffer>& buffer) const;
  bool GetBufferManagerMediaSampleReference(Sample& sample) const;
  const void* GetSampleBuffer() const { return bufferParams_.data_; }
  uint64_t GetSampleBufferSize() const { return bufferParams_.size_; }
  void* GetMutableSampleBuffer() { return bufferParams_.data_; }

 private:
  struct BufferParams {
    static constexpr uint32_t MAGIC = 'SOBJ';
    BufferParams() = default;
    ~BufferParams();
    void* data_ = nullptr;
    uint64_t size_ = 0;
    FreeCB freeCB_;
    SharedPointer<Buffer> bufferHandle_;
    Sample sample_;
    uint32_t magic_ = MAGIC;
  };

  BufferParams bufferParams_;
  uint32_t magic_ = MAGIC;
};

class SampleBase::PIMPL::SampleBuffer final : public SampleBase::PIMPL {
 public:
  static constexpr uint32_t ZVMAF_SAMPLE_BUFFER_MAGIC = 'BUFF';

  SampleBuffer() = default;
  ~SampleBuffer() override;

  uint32_t GetType() const override { return Sample::TYPE_SAMPLE_BUFFER; }
  Status SetSampleBuffer(const Sample& source) override;
  Status SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) override {
    return bufferManager_.SetSampleBuffer(data, size, owner, this);
  }
  Status SetSampleBuffer(const SharedPointer<Buffer>& buffer) override {
    return bufferManager_.SetSampleBuffer(buffer);
  }
  Status SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer) override {
    return bufferManager_.SetSampleBuffer(data, size, buffer);
  }
  Status SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) override {
    return bufferManager_.SetSampleBuffer(data, size, std::move(freeCB));
  }
  Status ReleaseSampleBuffer() override { return bufferManager_.ReleaseSampleBuffer(); }
  bool GetBufferManagerMediaSampleReference(Sample& sample) const override {
    return bufferManager_.GetBufferManagerMediaSampleReference(sample);
  }
  bool GetBufferManagerSharedBufferReference(SharedPointer<Buffer>& buffer) const override {
    return bufferManager_.GetBufferManagerSharedBufferReference(buffer);
  }
  bool GetSampleBufferReference(Sample& sample) const override { return GetMediaSample(sample); }
  const void* GetSampleBuffer() const override { return bufferManager_.GetSampleBuffer(); }
  uint64_t GetSampleBufferSize() const override { return bufferManager_.GetSampleBufferSize(); }
  void* GetMutableSampleBuffer() override { return bufferManager_.GetMutableSampleBuffer(); }

 private:
  BufferManager bufferManager_;
  uint32_t magic_ = ZVMAF_SAMPLE_BUFFER_MAGIC;
};

class SampleBase::PIMPL::MediaSample final : public SampleBase::PIMPL {
 public:
  static constexpr uint32_t ZVMAF_MEDIA_SAMPLE_MAGIC = 'SOBJ';

  MediaSample();
  ~MediaSample() override;

  uint32_t GetType() const override { return Sample::TYPE_MEDIA_SAMPLE; }
  Sample::Desc* GetSampleDesc() override { return &sampleDesc_; }
  const Sample::Desc* GetSampleDesc() const override { return &sampleDesc_; }
  Status SetSampleBuffer(const Sample& source) override;
  Status SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) override;
  Status SetSampleBuffer(const SharedPointer<Buffer>& buffer) override;
  Status SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer) override;
  Status SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) override;
  Status ReleaseSampleBuffer() override;
  bool GetSampleBufferReference(Sample& sample) const override;
  const void* GetSampleBuffer() const override;
  uint64_t GetSampleBufferSize() const override;
  void* GetMutableSampleBuffer() override;

 private:
  // The sample buffer's object, null when there is none.
  SampleBase::PIMPL* Store() const;

  Sample::Desc sampleDesc_;
  MutableSample sampleBuffer_;
  uint32_t magic_ = ZVMAF_MEDIA_SAMPLE_MAGIC;
};

class SampleBase::PIMPL::PAT final : public SampleBase::PIMPL {
 public:
  static constexpr uint32_t ZVMAF_STORAGE_PAT_MAGIC = 'PAT\0';

  PAT() = default;
  ~PAT() override;

  uint32_t GetType() const override { return Sample::TYPE_PAT; }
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
  ~PMT() override;

  uint32_t GetType() const override { return Sample::TYPE_PMT; }
  ::zvmaf::media::PMT* GetPMT() override { return &pmt_; }
  const ::zvmaf::media::PMT* GetPMT() const override { return &pmt_; }

 private:
  ::zvmaf::media::PMT pmt_;
  uint32_t magic_ = ZVMAF_STORAGE_PMT_MAGIC;
};

// The deleters the creation functions hand to the objects' shared owners: each ignores a
// null pointer and otherwise destroys the object (its destructors check and clear its
// magic values and release what it holds).
void DeleteMediaSample(SampleBase::PIMPL::MediaSample* object);
void DeleteSampleBuffer(SampleBase::PIMPL::SampleBuffer* object);
void DeletePAT(SampleBase::PIMPL::PAT* object);
void DeletePMT(SampleBase::PIMPL::PMT* object);

// Makes a new object of a kind the only content of `handle`, the old content released;
// answers the object.
SampleBase::PIMPL::MediaSample* CreateMediaSampleObject(MutableSample& handle);
SampleBase::PIMPL::SampleBuffer* CreateSampleBufferObject(MutableSample& handle);
SampleBase::PIMPL::PAT* CreatePATObject(MutableSample& handle);
SampleBase::PIMPL::PMT* CreatePMTObject(MutableSample& handle);

// The object that stands for a handle's, null for an empty handle.
inline const SampleBase::PIMPL* ObjectOf(const Sample& sample) {
  const SampleBase* object = sample.SharedPointer<const SampleBase>::Get();
  return object != nullptr ? object->GetThis() : nullptr;
}
inline SampleBase::PIMPL* ObjectOf(const MutableSample& sample) {
  MutableSampleBase* object = sample.SharedPointer<MutableSampleBase>::Get();
  return object != nullptr ? object->GetThis() : nullptr;
}

}  // namespace media
}  // namespace zvmaf
