/*
 * Holds 32-bit audio frames in heap blocks framed by guard words, and rings of such blocks for an
 * output device. A buffer is given a block by one of the sizing calls, is filled with silence or
 * by a callback, and is then read by taking GetData and GetFrameCount and passing what was used to
 * Consume. The read position stays between 0 and the size, and the unread count, the data pointer
 * and both fills depend on that. The pool forwards most calls to its current buffer, and
 * NextBuffer moves that choice round the ring. There is no locking here, so threads that share an
 * object must be serialised by the caller.
 */
#include "zvmaf/audioio/zvmaf_audioio_sample_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp.h"

namespace zvmaf {
namespace audioio {

namespace {

// The largest frame count whose block (frames + 2 words) still has a byte size.
constexpr uint64_t kMaxFrames = std::numeric_limits<size_t>::max() / sizeof(int32_t) - 2;

// Guards are copied as raw bytes, so the unsigned pattern keeps its bits in a signed word without
// a narrowing conversion.
void WriteGuard(int32_t* word, uint32_t value) { std::memcpy(word, &value, sizeof(value)); }

bool GuardIs(const int32_t* word, uint32_t value) {
  uint32_t found = 0;
  std::memcpy(&found, word, sizeof(found));
  return found == value;
}

}  // namespace

// Zero frames are answered before the rate is looked at, so an unusable rate still gives 0 for
// them. As an example, 480 frames at 48000 last 10 ms.
int64_t SamplesToMilliSeconds(uint64_t frames, int32_t samplerate, int64_t defaultValue) {
  if (frames == 0) {
    return 0;
  }
  // The time stamp takes a signed count, so a larger frame count would turn negative in the cast
  // below.
  if (samplerate <= 0 || frames > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return defaultValue;
  }
  const TimeStamp duration(static_cast<int64_t>(frames), 1, samplerate);
  if (!duration.IsValid()) {
    return defaultValue;
  }
  const TimeStamp milliSeconds(duration.GetValueIn(1, 1000), 1, 1000);
  return milliSeconds.IsValid() ? milliSeconds.GetValue() : defaultValue;
}

SampleBuffer::SampleBuffer() { ConstructorInit(); }

SampleBuffer::~SampleBuffer() {
  // Checked before Free, so a damaged or already destroyed object is noticed before its pointer
  // reaches std::free.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Free();
  magic_ = 0;
}

// Sets nothing: the member initialisers in the class have already made the buffer empty.
void SampleBuffer::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Safe to repeat, since std::free accepts null and the fields are reset together. The capacity is
// derived from allocatedWords_, so it drops to 0 here too.
void SampleBuffer::Free() {
  std::free(allocation_);
  allocation_ = nullptr;
  allocatedWords_ = 0;
  data_ = nullptr;
  size_ = 0;
  readPosition_ = 0;
}

int SampleBuffer::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Free();
  return STATUS_SUCCESS;
}

// Lays out a block as guard, frames, guard. For 480 frames that is 482 words: the first guard in
// word 0, frames in words 1 to 480, the second guard in word 481. The size and read position are
// left to the caller. New frames hold indeterminate values until they are written.
bool SampleBuffer::Reallocate(uint64_t frames, bool keepContent) {
  // Keeps the two extra words and the multiplication by the word size from wrapping to a small
  // request.
  if (frames > kMaxFrames) {
    return false;
  }
  const uint64_t words = frames + 2;
  void* block = nullptr;
  if (keepContent) {
    // With no block yet, realloc acts as malloc. On failure the old block stays valid, and as no
    // field has been touched the buffer is unchanged.
    block = std::realloc(allocation_, words * sizeof(int32_t));
  } else {
    // This path overwrites allocation_ without releasing it, so the caller must have called Free
    // first.
    block = std::malloc(words * sizeof(int32_t));
  }
  if (block == nullptr) {
    return false;
  }
  allocation_ = static_cast<int32_t*>(block);
  allocatedWords_ = words;
  data_ = allocation_ + 1;
  // Both guards are written again after a resize, because the end of the block has moved.
  WriteGuard(allocation_, kGuardPING);
  WriteGuard(allocation_ + words - 1, kGuardPONG);
  const uintptr_t address = reinterpret_cast<uintptr_t>(data_);
  if (address % 2 != 0) {
    ZVMAF_ERROR_PRINTF("Buffer Alignment Should be '%zu'.\n", static_cast<size_t>(2));
  } else if (address % 4 != 0) {
    ZVMAF_ERROR_PRINTF("Buffer Alignment Should be '%zu'.\n", static_cast<size_t>(4));
  }
  return true;
}

int SampleBuffer::SetSize(uint64_t frames) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Freeing first means that the old and new blocks do not exist together, at the price of losing
  // the content even if the new allocation fails.
  Free();
  if (!Reallocate(frames, false)) {
    Free();
    return STATUS_INSUFFICIENT_MEMORY;
  }
  size_ = frames;
  readPosition_ = 0;
  ZVMAF_ASSERT(CheckBuffer());
  return STATUS_SUCCESS;
}

int SampleBuffer::SetSize(uint64_t frames, bool resetReadPosition) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Growth is judged by the current size and not by the capacity. Shrinking keeps the block and
  // its end guard where they are, so after going from 100 to 40 frames, a request for 80
  // reallocates although the block had room.
  if (allocation_ == nullptr || frames > size_) {
    if (!Reallocate(frames, true)) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
  }
  size_ = frames;
  // Needed even without a reset: a position past the new size would make the unread count wrap
  // below zero.
  if (readPosition_ > frames) {
    readPosition_ = frames;
  }
  if (resetReadPosition) {
    readPosition_ = 0;
  }
  ZVMAF_ASSERT(CheckBuffer());
  return STATUS_SUCCESS;
}

int SampleBuffer::Fit(uint64_t frames) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Compares with the capacity, unlike the two-argument SetSize. After fits of 100 and then 40
  // frames, a fit of 80 reuses the block.
  if (allocation_ == nullptr || frames > GetCapacity()) {
    if (!Reallocate(frames, true)) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
  }
  size_ = frames;
  readPosition_ = 0;
  ZVMAF_ASSERT(CheckBuffer());
  return STATUS_SUCCESS;
}

// The end guard is found from the allocated words and not from size_, since a shrunken buffer
// keeps its longer block.
bool SampleBuffer::CheckBuffer() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return allocation_ != nullptr && GuardIs(allocation_, kGuardPING) &&
         GuardIs(allocation_ + allocatedWords_ - 1, kGuardPONG);
}

// Once everything is consumed this points just past the last valid frame, so check GetFrameCount
// before reading through it.
int32_t* SampleBuffer::GetData() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return data_ != nullptr ? data_ + readPosition_ : nullptr;
}

uint64_t SampleBuffer::GetFrameCount() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return size_ - readPosition_;
}

uint64_t SampleBuffer::GetByteCount() const { return GetFrameCount() * kBytesPerFrame; }

// Comparing with the unread count first clamps without adding, so a huge request cannot overflow.
// With size 100 and position 80, consuming 5 gives 85 and consuming 30 gives 100.
int SampleBuffer::Consume(uint64_t frames) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  readPosition_ = frames >= size_ - readPosition_ ? size_ : readPosition_ + frames;
  return STATUS_SUCCESS;
}

int SampleBuffer::Rewind() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  readPosition_ = 0;
  return STATUS_SUCCESS;
}

// Starts at the read position, so frames already consumed keep their values. Call Rewind first to
// silence the whole buffer.
bool SampleBuffer::FillBufferSilence() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (allocation_ == nullptr) {
    return false;
  }
  std::memset(GetData(), 0, GetByteCount());
  return true;
}

bool SampleBuffer::FillBuffer(FillCBFunction fillCBFunction, uint32_t samplerate,
                              int64_t playbackDelayMS, void* fillCBData) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (allocation_ == nullptr) {
    return false;
  }
  // A null callback is not a failure: the frames stay as they were and the result is still true.
  // The read position does not move in either case.
  if (fillCBFunction != nullptr) {
    fillCBFunction(GetData(), GetFrameCount(), samplerate, playbackDelayMS, fillCBData);
  }
  return true;
}

SampleBufferPool::SampleBufferPool() { ConstructorInit(); }

SampleBufferPool::~SampleBufferPool() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // UnInit checks magic_ itself, so it has to run before the field is cleared.
  UnInit();
  magic_ = 0;
}

void SampleBufferPool::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Replaces whatever the pool held before, which invalidates pointers taken from the old buffers.
// The pool ends up either with all its buffers sized or with none.
int SampleBufferPool::Init(uint64_t framesPerBuffer, uint64_t bufferCount) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  UnInit();
  ZVMAF_ASSERT(sampleBuffers_ == NULL);
  if (framesPerBuffer == 0 || bufferCount == 0) {
    UnInit();
    return STATUS_INVALID_PARAMETERS;
  }
  // The trailing parentheses set every slot to null, so UnInit can delete the slots that a failed
  // loop never reached.
  sampleBuffers_ = new (std::nothrow) SampleBuffer*[bufferCount]();
  if (sampleBuffers_ == nullptr) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  // Set before the loop because UnInit walks count_ slots to release the buffers made so far.
  count_ = bufferCount;
  for (uint64_t i = 0; i < bufferCount; ++i) {
    SampleBuffer* buffer = new (std::nothrow) SampleBuffer();
    if (buffer == nullptr) {
      UnInit();
      return STATUS_INSUFFICIENT_MEMORY;
    }
    // Stored before it is sized, so the pool already owns the buffer if SetSize fails.
    sampleBuffers_[i] = buffer;
    const int status = buffer->SetSize(framesPerBuffer, true);
    if (status != STATUS_SUCCESS) {
      buffer->UnInit();
      UnInit();
      return status;
    }
  }
  current_ = 0;
  return STATUS_SUCCESS;
}

int SampleBufferPool::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (sampleBuffers_ != nullptr) {
    for (uint64_t i = 0; i < count_; ++i) {
      delete sampleBuffers_[i];
    }
    delete[] sampleBuffers_;
  }
  sampleBuffers_ = nullptr;
  count_ = 0;
  current_ = 0;
  return STATUS_SUCCESS;
}

// Shared null test for the forwarding methods, which turn null into their own failure value.
// current_ stays below count_ because Init and UnInit zero it and NextBuffer wraps it.
SampleBuffer* SampleBufferPool::Current() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return sampleBuffers_ != nullptr && count_ > 0 ? sampleBuffers_[current_] : nullptr;
}

int SampleBufferPool::SetSize(uint64_t frames, bool resetReadPosition) {
  SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->SetSize(frames, resetReadPosition) : STATUS_UNINITIALIZED;
}

bool SampleBufferPool::CheckBuffer() const {
  const SampleBuffer* buffer = Current();
  return buffer != nullptr && buffer->CheckBuffer();
}

// Checks the whole ring, where CheckBuffer looks at the current buffer alone.
bool SampleBufferPool::CheckBuffers() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (sampleBuffers_ == nullptr || count_ == 0) {
    return false;
  }
  for (uint64_t i = 0; i < count_; ++i) {
    if (!sampleBuffers_[i]->CheckBuffer()) {
      return false;
    }
  }
  return true;
}

int32_t* SampleBufferPool::GetData() const {
  const SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->GetData() : nullptr;
}

int32_t* SampleBufferPool::GetBufferData(uint64_t index) const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return sampleBuffers_ != nullptr && index < count_ ? sampleBuffers_[index]->GetData() : nullptr;
}

int SampleBufferPool::Consume(uint64_t frames) {
  SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->Consume(frames) : STATUS_UNINITIALIZED;
}

int SampleBufferPool::Rewind() {
  SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->Rewind() : STATUS_UNINITIALIZED;
}

uint64_t SampleBufferPool::GetFrameCount() const {
  const SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->GetFrameCount() : 0;
}

uint64_t SampleBufferPool::GetByteCount() const {
  const SampleBuffer* buffer = Current();
  return buffer != nullptr ? buffer->GetByteCount() : 0;
}

// With three buffers the index runs 0, 1, 2, 0. The buffer arrived at keeps its own size and read
// position, so one that was consumed earlier needs a Rewind before reuse.
bool SampleBufferPool::NextBuffer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (sampleBuffers_ == nullptr || count_ == 0) {
    return false;
  }
  current_ = current_ + 1 >= count_ ? 0 : current_ + 1;
  return true;
}

bool SampleBufferPool::FillBufferSilence() {
  SampleBuffer* buffer = Current();
  return buffer != nullptr && buffer->FillBufferSilence();
}

bool SampleBufferPool::FillBuffer(FillCBFunction fillCBFunction, uint32_t samplerate,
                                  int64_t playbackDelayMS, void* fillCBData) {
  SampleBuffer* buffer = Current();
  return buffer != nullptr &&
         buffer->FillBuffer(fillCBFunction, samplerate, playbackDelayMS, fillCBData);
}

bool SampleBufferPool::FillAllBuffersSilence() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (sampleBuffers_ == nullptr) {
    return false;
  }
  for (uint64_t i = 0; i < count_; ++i) {
    if (!sampleBuffers_[i]->FillBufferSilence()) {
      return false;
    }
  }
  return true;
}

// The same samplerate, delay and data pointer go to every callback call, so the delay is not
// advanced from one buffer to the next. The current index is left alone.
bool SampleBufferPool::FillBuffers(FillCBFunction fillCBFunction, uint32_t samplerate,
                                   int64_t playbackDelayMS, void* fillCBData) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (sampleBuffers_ == nullptr) {
    return false;
  }
  for (uint64_t i = 0; i < count_; ++i) {
    if (!sampleBuffers_[i]->FillBuffer(fillCBFunction, samplerate, playbackDelayMS, fillCBData)) {
      return false;
    }
  }
  return true;
}

}  // namespace audioio
}  // namespace zvmaf
