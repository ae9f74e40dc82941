/*
 * Keeps a byte buffer in one heap block, with a used size that never exceeds the block's capacity.
 * Editing methods work out the new size with overflow checks, set aside source bytes that lie in
 * the block, enlarge the block if needed, and only then move bytes and store the size. A failed
 * allocation is therefore reported with the old contents intact. Blocks grow to exactly the size
 * asked for, and shrink only when the caller asks for an exact fit or frees them.
 */
#include "zvmaf/common/zvmaf_realloc_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "zvmaf/common/zvmaf_buffer.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace {

// True when the 64-bit sum wraps; `sum` then holds the wrapped value and must not be used.
bool AddOverflows(uint64_t a, uint64_t b, uint64_t* sum) { return __builtin_add_overflow(a, b, sum); }

// Bytes that come from inside the block being edited would move or vanish when the block is
// reallocated or its tail shifted (a buffer appended to itself, say). Such a source is copied
// aside first; any other source is used in place.
class StableSource {
 public:
  // A null source or block, or a count of 0, cannot overlap and is passed through.
  StableSource(const void* source, uint64_t count, const uint8_t* block, uint64_t capacity)
      : data_(static_cast<const uint8_t*>(source)) {
    const auto begin = reinterpret_cast<uintptr_t>(source);
    const auto blockBegin = reinterpret_cast<uintptr_t>(block);
    if (block == nullptr || source == nullptr || count == 0) return;
    // Tests two half-open ranges, using the whole capacity because reallocation can move all of
    // it. With a block at 1000 of capacity 100, 20 bytes from 1090 overlap and are copied, while
    // bytes from 1100 are used in place.
    if (begin < blockBegin + capacity && blockBegin < begin + count) {
      copy_ = static_cast<uint8_t*>(std::malloc(count));
      if (copy_ != nullptr) std::memcpy(copy_, source, count);
      data_ = copy_;
      // Callers must test Failed before touching the block, since Data is null after a failed
      // copy.
      failed_ = copy_ == nullptr;
    }
  }
  ~StableSource() { std::free(copy_); }
  // The object owns `copy_`; a duplicate would free it twice.
  StableSource(const StableSource&) = delete;
  StableSource& operator=(const StableSource&) = delete;

  const uint8_t* Data() const { return data_; }
  bool Failed() const { return failed_; }

 private:
  const uint8_t* data_;
  uint8_t* copy_ = nullptr;
  bool failed_ = false;
};

}  // namespace

ReallocBuffer::ReallocBuffer(uint64_t size) : magic_(MAGIC) { ConstructorInit(size); }

ReallocBuffer::~ReallocBuffer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  std::free(buffer_);
}

// Has no status to return, so a failed allocation shows up as a size of 0. An existing block that
// is large enough is kept.
void ReallocBuffer::ConstructorInit(uint64_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  if (size == 0) {
    size_ = 0;
  } else if (size > capacity_) {
    size_ = ReallocExact(size) ? size : 0;
  } else {
    size_ = size;
  }
}

// Sets the block to exactly `size` bytes, keeping the contents that still fit. It leaves `size_`
// alone, so a caller that shrinks the block must lower the size too.
bool ReallocBuffer::ReallocExact(uint64_t size) {
  // Zero is handled apart because what realloc does with a size of 0 depends on the C library.
  if (size == 0) {
    std::free(buffer_);
    buffer_ = nullptr;
    capacity_ = 0;
    return true;
  }
  // Where size_t is narrower than 64 bits, the cast below would otherwise cut the size short.
  if (size > SIZE_MAX) return false;
  void* block = std::realloc(buffer_, static_cast<size_t>(size));
  // A failed realloc leaves the old block allocated, so keeping `buffer_` and `capacity_`
  // unchanged keeps them correct.
  if (block == nullptr) return false;
  buffer_ = static_cast<uint8_t*>(block);
  capacity_ = size;
  return true;
}

// Adds no slack: with capacity 10, asking for 12 gives 12, and the next byte needs another
// reallocation.
bool ReallocBuffer::EnsureCapacity(uint64_t size) { return size <= capacity_ || ReallocExact(size); }

// Exchanges ownership of the blocks without copying bytes, so pointers into a block stay valid but
// belong to the other buffer.
void ReallocBuffer::Swap(ReallocBuffer& other) {
  std::swap(buffer_, other.buffer_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

void Swap(ReallocBuffer& a, ReallocBuffer& b) { a.Swap(b); }

void ReallocBuffer::Free() {
  std::free(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

// With capacity 100, resizing to 40 leaves the capacity at 100, or makes it 40 when `exact` is
// set. Bytes gained by growing are not initialised.
Status ReallocBuffer::Resize(uint64_t size, bool exact) {
  if (size == 0) {
    if (exact) ReallocExact(0);
    size_ = 0;
    return STATUS_SUCCESS;
  }
  if ((size > capacity_ || exact) && !ReallocExact(size)) return STATUS_INSUFFICIENT_MEMORY;
  size_ = size;
  return STATUS_SUCCESS;
}

// Leaves the added bytes uninitialised for the caller to fill. A size that would wrap is reported
// as lack of memory.
Status ReallocBuffer::Grow(uint64_t count) {
  uint64_t newSize;
  if (AddOverflows(size_, count, &newSize)) return STATUS_INSUFFICIENT_MEMORY;
  if (newSize != 0 && !EnsureCapacity(newSize)) return STATUS_INSUFFICIENT_MEMORY;
  size_ = newSize;
  return STATUS_SUCCESS;
}

Status ReallocBuffer::Shrink(uint64_t count, bool exact) {
  // Removing everything or more empties the buffer, so the subtraction below cannot wrap.
  if (count >= size_) {
    if (exact) ReallocExact(0);
    size_ = 0;
    return STATUS_SUCCESS;
  }
  const uint64_t newSize = size_ - count;
  // Trimmed before the size changes, so a failure leaves the buffer as it was.
  if (exact && !ReallocExact(newSize)) return STATUS_INSUFFICIENT_MEMORY;
  size_ = newSize;
  return STATUS_SUCCESS;
}

// An offset at or past the end, or a count of 0, succeeds without doing anything, even trimming.
Status ReallocBuffer::Remove(uint64_t offset, uint64_t count, bool exact) {
  if (size_ == 0 || offset >= size_ || count == 0) return STATUS_SUCCESS;
  uint64_t newSize;
  // Compared by subtraction because `offset + count` could wrap. With size 10 and offset 4, any
  // count from 6 up leaves 4 bytes.
  if (count >= size_ - offset) {
    newSize = offset;
  } else {
    // The ranges may overlap, hence memmove. With size 10, offset 2 and count 3, the 5 bytes at 5
    // move to 2 and the size becomes 7.
    std::memmove(buffer_ + offset, buffer_ + offset + count, size_ - offset - count);
    newSize = size_ - count;
  }
  size_ = newSize;
  // The bytes have moved already; if the block cannot be trimmed it simply stays larger,
  // which still describes the contents correctly.
  if (exact) ReallocExact(newSize);
  return STATUS_SUCCESS;
}

// Replaces the contents. A null source with a nonzero count only sets the size and leaves the
// bytes for the caller to fill.
Status ReallocBuffer::Copy(const void* source, uint64_t count, bool exact) {
  if (count == 0) {
    if (exact) ReallocExact(0);
    size_ = 0;
    return STATUS_SUCCESS;
  }
  // Must come before the reallocation, which could free or cut off a source inside this block.
  StableSource stable(source, count, buffer_, capacity_);
  if (stable.Failed()) return STATUS_INSUFFICIENT_MEMORY;
  if ((count > capacity_ || exact) && !ReallocExact(count)) return STATUS_INSUFFICIENT_MEMORY;
  size_ = count;
  if (source == nullptr) return STATUS_SUCCESS;
  ZVMAF_ASSERT(buffer_ != NULL);
  std::memcpy(buffer_, stable.Data(), count);
  return STATUS_SUCCESS;
}

Status ReallocBuffer::Copy(const ReallocBuffer& source, bool exact) {
  return Copy(source.GetData(), source.GetSize(), exact);
}

Status ReallocBuffer::Copy(const Buffer& source, bool exact) {
  return Copy(source.GetBufferPtr(), source.GetBufferSize(), exact);
}

Status ReallocBuffer::Append(const void* source, uint64_t count) { return Insert(source, count, size_); }

Status ReallocBuffer::Append(const ReallocBuffer& source) {
  return Append(source.GetData(), source.GetSize());
}

Status ReallocBuffer::Append(const Buffer& source) {
  return Append(source.GetBufferPtr(), source.GetBufferSize());
}

Status ReallocBuffer::Prepend(const void* source, uint64_t count) { return Insert(source, count, 0); }

Status ReallocBuffer::Prepend(const ReallocBuffer& source) {
  return Prepend(source.GetData(), source.GetSize());
}

Status ReallocBuffer::Prepend(const Buffer& source) {
  return Prepend(source.GetBufferPtr(), source.GetBufferSize());
}

// Unlike Copy, a null source changes nothing here, whatever the count.
Status ReallocBuffer::Insert(const void* source, uint64_t count, uint64_t offset) {
  if (count == 0 || source == nullptr) return STATUS_SUCCESS;
  // An offset past the end extends the buffer from there. With size 10 and count 3, offset 4 gives
  // size 13, while offset 15 gives 18 with bytes 10 to 14 zeroed.
  const uint64_t start = offset < size_ ? size_ : offset;
  uint64_t newSize;
  if (AddOverflows(start, count, &newSize)) return STATUS_INSUFFICIENT_MEMORY;
  StableSource stable(source, count, buffer_, capacity_);
  if (stable.Failed() || !EnsureCapacity(newSize)) return STATUS_INSUFFICIENT_MEMORY;
  if (offset < size_) {
    // The tail moves up before the new bytes go in, or they would overwrite it.
    std::memmove(buffer_ + offset + count, buffer_ + offset, size_ - offset);
  } else if (offset > size_) {
    // Never hand out what the heap or earlier contents left in the gap.
    std::memset(buffer_ + size_, 0, offset - size_);
  }
  size_ = newSize;
  std::memcpy(buffer_ + offset, stable.Data(), count);
  return STATUS_SUCCESS;
}

Status ReallocBuffer::Insert(const ReallocBuffer& source, uint64_t offset) {
  return Insert(source.GetData(), source.GetSize(), offset);
}

Status ReallocBuffer::Insert(const Buffer& source, uint64_t offset) {
  return Insert(source.GetBufferPtr(), source.GetBufferSize(), offset);
}

// Overwrites in place instead of shifting the tail. With size 10, 5 bytes at offset 2 leave the
// size at 10, while 5 bytes at offset 8 raise it to 13.
Status ReallocBuffer::Write(const void* source, uint64_t count, uint64_t offset) {
  if (count == 0 || source == nullptr) return STATUS_SUCCESS;
  uint64_t end;
  if (AddOverflows(offset, count, &end)) return STATUS_INSUFFICIENT_MEMORY;
  StableSource stable(source, count, buffer_, capacity_);
  if (stable.Failed()) return STATUS_INSUFFICIENT_MEMORY;
  if (end > size_) {
    if (!EnsureCapacity(end)) return STATUS_INSUFFICIENT_MEMORY;
    // Uses the old size to find the gap, so it has to run before `size_` is updated.
    if (offset > size_) std::memset(buffer_ + size_, 0, offset - size_);
    size_ = end;
  }
  std::memmove(buffer_ + offset, stable.Data(), count);
  return STATUS_SUCCESS;
}

Status ReallocBuffer::Write(const ReallocBuffer& source, uint64_t offset) {
  return Write(source.GetData(), source.GetSize(), offset);
}

Status ReallocBuffer::Write(const Buffer& source, uint64_t offset) {
  return Write(source.GetBufferPtr(), source.GetBufferSize(), offset);
}

}  // namespace zvmaf
