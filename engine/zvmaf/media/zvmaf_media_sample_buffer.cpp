// Payloads: the buffer manager of the sample-buffer kind, the media sample's forwarding to
// its sample buffer, the handles' payload operations, allocation and sample-buffer creation.
#include <cstring>
#include <utility>

#include "zvmaf/media/zvmaf_media_sample_impl.h"

namespace zvmaf {
namespace media {

// ---- The buffer manager.

BufferManager::BufferParams::~BufferParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// The release is explicit because destroying a stored callback does not call it; with member
// destructors alone, memory handed over with a FreeCB would stay allocated. The record's own
// destructor runs afterwards, on fields that are already empty.
BufferManager::~BufferManager() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  ReleaseSampleBuffer();
}

// Drops whichever owner the record has and ends with a null pointer and size 0. On an empty record
// it changes nothing, so the setters call it without testing first, and the status is
// STATUS_SUCCESS on every path.
Status BufferManager::ReleaseSampleBuffer() {
  // Whatever the releases run may reach this record again, so each reference leaves it
  // before it is dropped, and the callback runs last.
  { SharedPointer<Buffer> buffer(std::move(bufferParams_.bufferHandle_)); }
  bufferParams_.bufferHandle_.reset();
  { Sample sample(std::move(bufferParams_.sample_)); }
  bufferParams_.sample_.reset();
  if (bufferParams_.freeCB_) {
    FreeCB freeCB(std::move(bufferParams_.freeCB_));
    // Null is stored before the call, so a release re-entered from inside the callback finds
    // nothing to run and the memory is not freed twice. The callback takes no arguments: it has to
    // know by itself what to free, whatever data_ points to by then.
    bufferParams_.freeCB_ = nullptr;
    freeCB();
  }
  bufferParams_.data_ = nullptr;
  bufferParams_.size_ = 0;
  return STATUS_SUCCESS;
}

// Here the callback is the only owner. With an empty one nothing is freed later, and the caller
// must keep the bytes alive for as long as the record points at them. The old payload goes first,
// so data must not depend on it.
Status BufferManager::SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) {
  ReleaseSampleBuffer();
  bufferParams_.data_ = data;
  bufferParams_.size_ = size;
  bufferParams_.freeCB_ = std::move(freeCB);
  return STATUS_SUCCESS;
}

Status BufferManager::SetSampleBuffer(const SharedPointer<Buffer>& buffer) {
  // The argument may be a reference to this record's own bufferHandle_, which the release empties;
  // the copy keeps the Buffer alive and readable across it.
  const SharedPointer<Buffer> kept(buffer);
  ReleaseSampleBuffer();
  // A null handle acts as a clear: the old payload is already gone, the record stays empty and the
  // caller still gets STATUS_SUCCESS.
  if (!kept.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("SetSampleBuffer", "Buffer Handle is NULL.\n");
    return STATUS_SUCCESS;
  }
  bufferParams_.bufferHandle_ = kept;
  // Pointer and size are read from the Buffer once, here. The record does not follow later changes
  // in what the Buffer reports.
  bufferParams_.data_ = const_cast<uint8_t*>(kept->GetBufferPtr());
  bufferParams_.size_ = kept->GetBufferSize();
  return STATUS_SUCCESS;
}

// Publishes a part of a Buffer while keeping all of it alive. With a 1000-byte Buffer at p, data =
// p + 200 and size = 300 expose bytes 200 to 499, and the handle holds the full 1000. The range is
// stored as given, so the caller must pass one that lies inside the Buffer.
Status BufferManager::SetSampleBuffer(const void* data, uint64_t size, const SharedPointer<Buffer>& buffer) {
  const SharedPointer<Buffer> kept(buffer);
  ReleaseSampleBuffer();
  if (!kept.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("SetSampleBuffer", "Buffer Handle is NULL.\n");
    return STATUS_SUCCESS;
  }
  bufferParams_.bufferHandle_ = kept;
  bufferParams_.data_ = const_cast<void*>(data);
  bufferParams_.size_ = size;
  return STATUS_SUCCESS;
}

// Points the record at bytes that another sample keeps alive, without copying them. It looks for
// the object really holding the bytes: first a Buffer held by the owner, then a sample the owner
// itself borrows from, then the owner's sample buffer, and last the owner. If C borrows from B and
// B already holds A, C keeps A directly, so B may go away or change its payload without affecting
// C.
Status BufferManager::SetSampleBuffer(const void* data, uint64_t size, const Sample& owner,
                                      const SampleBase::PIMPL* self) {
  // The owner may be this very sample or hold the only reference to it.
  const Sample ownerReference(owner);
  SharedPointer<Buffer> bufferHandleReference;
  Sample sharedObjectReference;
  const SampleBase::PIMPL* ownerObject = ObjectOf(ownerReference);
  bool kept = false;
  if (ownerObject != nullptr) {
    if (ownerObject->GetBufferManagerSharedBufferReference(bufferHandleReference)) {
      ZVMAF_ASSERT(bufferHandleReference.GetReferenceCount() > 1);
      kept = true;
    } else if (ownerObject->GetBufferManagerMediaSampleReference(sharedObjectReference)) {
      ZVMAF_ASSERT(sharedObjectReference.GetReferenceCount() > 1);
      kept = true;
    }
  }
  if (!kept) {
    // For a media sample this gives the inner sample buffer, not the media sample around it. That
    // is also what lets the comparison with self below match when a media sample is set from
    // itself.
    if (ownerReference.GetSampleBufferReference(sharedObjectReference)) {
      ZVMAF_ASSERT(sharedObjectReference.GetReferenceCount() > 1);
    } else if (ownerObject != nullptr) {
      sharedObjectReference = ownerReference;
      ZVMAF_ASSERT(sharedObjectReference.GetReferenceCount() > 1);
    } else {
      ZVMAF_ERROR_PRINTF_IN("SetSampleBuffer", "No Referenece.\n");
      // Reached with an empty owner handle. Nothing has been released yet, so the sample keeps the
      // payload it had.
      return STATUS_ERROR;
    }
  }
  if (sharedObjectReference.HasObject() && ObjectOf(sharedObjectReference) == self) {
    // Bytes re-ranged onto this sample itself stay with the owner they have: keeping the
    // object would make it keep itself alive, and releasing first would free the bytes.
    sharedObjectReference.reset();
    // Re-ranging needs an existing owner to rely on. With a callback payload of 1000 bytes at p,
    // setting (p + 100, 200) from the same sample changes only pointer and size; the callback
    // stays in place and has not run. Without any owner the record is left as it was.
    if (!bufferParams_.bufferHandle_.HasObject() && !bufferParams_.sample_.HasObject() &&
        !bufferParams_.freeCB_) {
      ZVMAF_ERROR_PRINTF_IN("SetSampleBuffer", "No Referenece.\n");
      return STATUS_ERROR;
    }
    bufferParams_.data_ = const_cast<void*>(data);
    bufferParams_.size_ = size;
    return STATUS_SUCCESS;
  }
  // The reference to the new owner was taken above, so the bytes survive this release even if the
  // new range lies in the very Buffer being dropped here.
  ReleaseSampleBuffer();
  if (bufferHandleReference.HasObject()) {
    bufferParams_.bufferHandle_ = std::move(bufferHandleReference);
  } else {
    bufferParams_.sample_ = std::move(sharedObjectReference);
  }
  bufferParams_.data_ = const_cast<void*>(data);
  bufferParams_.size_ = size;
  return STATUS_SUCCESS;
}

// On false the output is reset, so a caller never goes on with a handle left from an earlier use.
// On true the count is at least 2: the record's reference and the caller's.
bool BufferManager::GetBufferManagerSharedBufferReference(SharedPointer<Buffer>& buffer) const {
  if (bufferParams_.bufferHandle_.HasObject()) {
    ZVMAF_ASSERT(bufferParams_.bufferHandle_.Get() != NULL);
    buffer = bufferParams_.bufferHandle_;
    ZVMAF_ASSERT(bufferParams_.bufferHandle_.GetReferenceCount() >= 2);
    return true;
  }
  ZVMAF_ASSERT(bufferParams_.bufferHandle_.Get() == NULL);
  buffer.reset();
  return false;
}

bool BufferManager::GetBufferManagerMediaSampleReference(Sample& sample) const {
  if (bufferParams_.sample_.HasObject()) {
    sample = bufferParams_.sample_;
    ZVMAF_ASSERT(sample.GetReferenceCount() >= 2);
    return true;
  }
  sample.reset();
  return false;
}

// ---- The sample-buffer kind.

SampleBase::PIMPL::SampleBuffer::~SampleBuffer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_SAMPLE_BUFFER_MAGIC);
  magic_ = 0;
}

// Shares the source's bytes rather than copying them. Pointer and size are read as arguments,
// before the manager can release anything, and this is passed along so that the manager can
// recognise a sample set from itself.
Status SampleBase::PIMPL::SampleBuffer::SetSampleBuffer(const Sample& source) {
  const Status status =
      bufferManager_.SetSampleBuffer(source.GetSampleBuffer(), source.GetSampleBufferSize(), source, this);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF_IN("SetSampleBuffer", "Error '%s' Setting Sample Buffer.\n", StatusToCString(status));
  }
  return status;
}

// ---- The media-sample kind: every payload operation is its sample buffer's.

SampleBase::PIMPL::MediaSample::MediaSample() {
  if (!::zvmaf::media::CreateSampleBuffer(sampleBuffer_)) {
    ZVMAF_ASSERT_FAILED("::zvmaf::media::CreateSampleBuffer(sampleBuffer_)");
  }
}

SampleBase::PIMPL::MediaSample::~MediaSample() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_MEDIA_SAMPLE_MAGIC);
  magic_ = 0;
  // Drops only this sample's reference. The sample buffer lives on if someone obtained it through
  // GetSampleBufferReference.
  sampleBuffer_.reset();
}

// Returns a plain pointer with no added reference, valid only while sampleBuffer_ holds the
// object. If it is null, the setters report STATUS_INVALID_PARAMETERS and the getters give null or
// 0.
SampleBase::PIMPL* SampleBase::PIMPL::MediaSample::Store() const { return ObjectOf(sampleBuffer_); }

Status SampleBase::PIMPL::MediaSample::SetSampleBuffer(const Sample& source) {
  PIMPL* store = Store();
  return store != nullptr ? store->SetSampleBuffer(source) : STATUS_INVALID_PARAMETERS;
}
Status SampleBase::PIMPL::MediaSample::SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) {
  PIMPL* store = Store();
  return store != nullptr ? store->SetSampleBuffer(data, size, owner) : STATUS_INVALID_PARAMETERS;
}
Status SampleBase::PIMPL::MediaSample::SetSampleBuffer(const SharedPointer<Buffer>& buffer) {
  PIMPL* store = Store();
  return store != nullptr ? store->SetSampleBuffer(buffer) : STATUS_INVALID_PARAMETERS;
}
Status SampleBase::PIMPL::MediaSample::SetSampleBuffer(const void* data, uint64_t size,
                                                       const SharedPointer<Buffer>& buffer) {
  PIMPL* store = Store();
  return store != nullptr ? store->SetSampleBuffer(data, size, buffer) : STATUS_INVALID_PARAMETERS;
}
Status SampleBase::PIMPL::MediaSample::SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) {
  PIMPL* store = Store();
  return store != nullptr ? store->SetSampleBuffer(data, size, std::move(freeCB)) : STATUS_INVALID_PARAMETERS;
}
Status SampleBase::PIMPL::MediaSample::ReleaseSampleBuffer() {
  PIMPL* store = Store();
  return store != nullptr ? store->ReleaseSampleBuffer() : STATUS_INVALID_PARAMETERS;
}
// Hands out the inner sample buffer itself, not a copy, so a payload change made through the
// result shows in this media sample too.
bool SampleBase::PIMPL::MediaSample::GetSampleBufferReference(Sample& sample) const {
  sample = sampleBuffer_;
  return sample.HasObject();
}
const void* SampleBase::PIMPL::MediaSample::GetSampleBuffer() const {
  const PIMPL* store = Store();
  return store != nullptr ? store->GetSampleBuffer() : nullptr;
}
uint64_t SampleBase::PIMPL::MediaSample::GetSampleBufferSize() const {
  const PIMPL* store = Store();
  return store != nullptr ? store->GetSampleBufferSize() : 0;
}
void* SampleBase::PIMPL::MediaSample::GetMutableSampleBuffer() {
  PIMPL* store = Store();
  return store != nullptr ? store->GetMutableSampleBuffer() : nullptr;
}

// ---- The handles' payload operations.

Status MutableSample::SetSampleBuffer(const Sample& source) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->SetSampleBuffer(source) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const MutableSample& existingSample) const {
  const Sample existingSampleRef(existingSample);
  ZVMAF_ASSERT(existingSample == existingSampleRef);
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->SetSampleBuffer(existingSampleRef) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const void* data, uint64_t size, const Sample& owner) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->SetSampleBuffer(data, size, owner) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const SharedPointer<Buffer>& buffer) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->SetSampleBuffer(buffer) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(const void* data, uint64_t size,
                                      const SharedPointer<Buffer>& buffer) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->SetSampleBuffer(data, size, buffer) : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::SetSampleBuffer(void* data, uint64_t size, FreeCB freeCB) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  // With an empty handle the callback is destroyed without being run, so the caller still owns the
  // bytes after STATUS_INVALID_PARAMETERS.
  return object != nullptr ? object->SetSampleBuffer(data, size, std::move(freeCB))
                           : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::ReleaseSampleBuffer() const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  return object != nullptr ? object->ReleaseSampleBuffer() : STATUS_INVALID_PARAMETERS;
}

Status MutableSample::AllocateSampleBuffer(uint64_t size, uint64_t align, uint64_t padding) const {
  SampleBase::PIMPL* object = ObjectOf(*this);
  if (object == nullptr) return STATUS_INVALID_PARAMETERS;
  if (const Sample::Desc* desc = object->GetSampleDesc()) {
    const uint64_t suggested = GetSuggestedSampleBufferAlignment(desc->GetSampleType());
    // The suggestion only raises the request: if it were 64, an align of 16 would become 64 and
    // one of 128 would stay.
    if (align < suggested) align = suggested;
  }
  SharedPointer<Buffer> buffer;
  // The new Buffer is allocated before the old payload is released. A failure therefore leaves the
  // old payload in place, and on success both exist for a moment.
  if (!Buffer::Malloc::Create(buffer, size, align, padding)) return STATUS_INSUFFICIENT_MEMORY;
  return object->SetSampleBuffer(buffer);
}

Status MutableSample::AllocateSampleBuffer(const void* data, uint64_t size, uint64_t align,
                                           uint64_t padding) const {
  // The allocation replaces the current payload before the copy below, so data must not point into
  // that payload unless something else keeps it alive.
  const Status status = AllocateSampleBuffer(size, align, padding);
  if (status != STATUS_SUCCESS) {
    // Unlike the overload without data, a failure here also drops the earlier payload, so the
    // sample does not go on showing old bytes.
    ReleaseSampleBuffer();
    return status;
  }
  // With null data and a nonzero size the call still succeeds, and the allocated bytes are simply
  // not written here.
  if (data != nullptr && size != 0) {
    void* mutableBuffer = GetMutableSampleBuffer();
    const uint64_t bufferSize = size;
    const uint64_t sampleBufferSize = GetSampleBufferSize();
    ZVMAF_ASSERT(mutableBuffer != NULL);
    // Padding must not show in the reported size: a request for 100 bytes with padding 16 has to
    // read back as 100.
    ZVMAF_ASSERT(bufferSize == sampleBufferSize);
    std::memcpy(mutableBuffer, data, size);
  }
  return STATUS_SUCCESS;
}

Status MutableSample::AllocateSampleBuffer(const std::string& data, uint64_t align, uint64_t padding) const {
  // Copies exactly size() bytes: "abc" gives 3, without the terminating zero, and embedded zeros
  // are kept.
  return AllocateSampleBuffer(data.data(), data.size(), align, padding);
}

// ---- Sample-buffer creation.

bool CreateSampleBuffer(MutableSample& newObject) {
  CreateSampleBufferObject(newObject);
  ZVMAF_ASSERT(newObject.Get() != NULL);
  return true;
}

namespace {
// Creates the empty sample buffer, then runs the payload step on it.
template <typename Step>
bool CreateAndSet(MutableSample& newObject, Step step, bool report) {
  // The handle's previous object is replaced before the step runs, so whatever the step needs from
  // that object must be held by the caller beforehand.
  CreateSampleBuffer(newObject);
  const Status status = step();
  if (status == STATUS_SUCCESS) return true;
  if (report) ZVMAF_ERROR_PRINTF_IN("Create", "Error '%s' Setting Sample Buffer.\n", StatusToCString(status));
  // A failed step leaves an empty handle, not a sample buffer without its payload.
  newObject.reset();
  return false;
}
}  // namespace

bool CreateSampleBuffer(MutableSample& newObject, const Sample& source) {
  // The source may be kept alive only by newObject's previous object, which is let go before the
  // payload step; this reference carries it across.
  const Sample sourceReference(source);
  return CreateAndSet(newObject, [&] { return newObject.SetSampleBuffer(sourceReference); }, true);
}

bool CreateSampleBuffer(MutableSample& newObject, const void* data, uint64_t size, const Sample& owner) {
  const Sample ownerReference(owner);
  return CreateAndSet(newObject, [&] { return newObject.SetSampleBuffer(data, size, ownerReference); }, true);
}

bool CreateSampleBuffer(MutableSample& newObject, void* data, uint64_t size, FreeCB freeCB) {
  // Moving out of the captured parameter works because the step runs exactly once.
  return CreateAndSet(newObject, [&] { return newObject.SetSampleBuffer(data, size, std::move(freeCB)); }, true);
}

bool CreateSampleBuffer(MutableSample& newObject, const SharedPointer<Buffer>& buffer) {
  const SharedPointer<Buffer> bufferReference(buffer);
  return CreateAndSet(newObject, [&] { return newObject.SetSampleBuffer(bufferReference); }, true);
}

bool CreateSampleBuffer(MutableSample& newObject, uint64_t size, uint64_t align, uint64_t padding) {
  return CreateAndSet(newObject, [&] { return newObject.AllocateSampleBuffer(size, align, padding); }, false);
}

bool CreateSampleBuffer(MutableSample& newObject, const void* data, uint64_t size, uint64_t align,
                        uint64_t padding) {
  // Only a raw pointer is passed on, so data must outlive newObject's previous object. Failures of
  // the two allocating forms are not logged here; the false result is the only signal from this
  // layer.
  return CreateAndSet(newObject, [&] { return newObject.AllocateSampleBuffer(data, size, align, padding); },
                      false);
}

}  // namespace media
}  // namespace zvmaf
