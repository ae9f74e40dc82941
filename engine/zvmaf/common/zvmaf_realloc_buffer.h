// zvmaf::ReallocBuffer: a contiguous byte array on the C heap that always fits its contents
// exactly. Every growth asks realloc for exactly the new size, and the "exact" flag of the
// shrinking operations hands memory back at once, so memory use follows what is held. It is
// the storage behind Buffer::Realloc; the secure FEC transport resizes its packet stores
// through it.
//
// Operations that may allocate return STATUS_SUCCESS or STATUS_INSUFFICIENT_MEMORY; after a
// failure the buffer is exactly as it was. Bytes added by Grow, Resize or a Copy without a
// source are left as the block held them.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Buffer;

class ReallocBuffer {
 public:
  static constexpr uint32_t MAGIC = 'RBUF';

  explicit ReallocBuffer(uint64_t size = 0);
  ~ReallocBuffer();

  ReallocBuffer(const ReallocBuffer&) = delete;
  ReallocBuffer& operator=(const ReallocBuffer&) = delete;

  void ConstructorInit(uint64_t size);

  uint8_t* GetData() { return size_ != 0 ? buffer_ : nullptr; }
  const uint8_t* GetData() const { return size_ != 0 ? buffer_ : nullptr; }
  uint64_t GetSize() const { return size_; }
  uint64_t GetCapacity() const { return capacity_; }

  void Swap(ReallocBuffer& other);
  void Free();

  Status Resize(uint64_t size, bool exact);
  Status Grow(uint64_t count);
  Status Shrink(uint64_t count, bool exact);
  // Takes `count` bytes out at `offset`; always succeeds.
  Status Remove(uint64_t offset, uint64_t count, bool exact);
  Status Erase(uint64_t offset, uint64_t count, bool exact) { return Remove(offset, count, exact); }

  // Replaces the contents. A null source with a non-zero count only sizes the buffer.
  Status Copy(const void* source, uint64_t count, bool exact);
  Status Copy(const char* source, uint64_t count, bool exact) {
    return Copy(static_cast<const void*>(source), count, exact);
  }
  Status Copy(const uint8_t* source, uint64_t count, bool exact) {
    return Copy(static_cast<const void*>(source), count, exact);
  }
  Status Copy(const ReallocBuffer& source, bool exact);
  Status Copy(const Buffer& source, bool exact);

  // The adding operations ignore a null source or a count of 0.
  Status Append(const void* source, uint64_t count);
  Status Append(const char* source, uint64_t count) {
    return Append(static_cast<const void*>(source), count);
  }
  Status Append(const uint8_t* source, uint64_t count) {
    return Append(static_cast<const void*>(source), count);
  }
  Status Append(const ReallocBuffer& source);
  Status Append(const Buffer& source);

  Status Prepend(const void* source, uint64_t count);
  Status Prepend(const char* source, uint64_t count) {
    return Prepend(static_cast<const void*>(source), count);
  }
  Status Prepend(const uint8_t* source, uint64_t count) {
    return Prepend(static_cast<const void*>(source), count);
  }
  Status Prepend(const ReallocBuffer& source);
  Status Prepend(const Buffer& source);

  // An offset beyond the end leaves a gap of zero bytes before the inserted ones.
  Status Insert(const void* source, uint64_t count, uint64_t offset);
  Status Insert(const char* source, uint64_t count, uint64_t offset) {
    return Insert(static_cast<const void*>(source), count, offset);
  }
  Status Insert(const uint8_t* source, uint64_t count, uint64_t offset) {
    return Insert(static_cast<const void*>(source), count, offset);
  }
  Status Insert(const ReallocBuffer& source, uint64_t offset);
  Status Insert(const Buffer& source, uint64_t offset);

  // Overwrites from `offset` on, growing the buffer when the bytes reach past its end; a gap
  // between the old end and `offset` is zero-filled. The size never shrinks here.
  Status Write(const void* source, uint64_t count, uint64_t offset);
  Status Write(const char* source, uint64_t count, uint64_t offset) {
    return Write(static_cast<const void*>(source), count, offset);
  }
  Status Write(const uint8_t* source, uint64_t count, uint64_t offset) {
    return Write(static_cast<const void*>(source), count, offset);
  }
  Status Write(const ReallocBuffer& source, uint64_t offset);
  Status Write(const Buffer& source, uint64_t offset);

  // The same operation under the name Buffer::Realloc forwards to.
  Status Overwrite(const void* source, uint64_t count, uint64_t offset) {
    return Write(source, count, offset);
  }
  Status Overwrite(const char* source, uint64_t count, uint64_t offset) {
    return Write(source, count, offset);
  }
  Status Overwrite(const uint8_t* source, uint64_t count, uint64_t offset) {
    return Write(source, count, offset);
  }
  Status Overwrite(const ReallocBuffer& source, uint64_t offset) { return Write(source, offset); }
  Status Overwrite(const Buffer& source, uint64_t offset) { return Write(source, offset); }

 private:
  // Moves the block to exactly `size` bytes (0 frees it); false when realloc fails.
  bool ReallocExact(uint64_t size);
  // Makes room for `size` bytes, reallocating only when the capacity is too small.
  bool EnsureCapacity(uint64_t size);

  uint8_t* buffer_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  uint32_t magic_;
};

void Swap(ReallocBuffer& a, ReallocBuffer& b);

}  // namespace zvmaf
