/*
 * Implements the byte containers that share one reading interface: a public call such as
 * GetBufferSize or CopyTo goes through a virtual Do... method to the kind at hand. Malloc, Work
 * and Realloc keep their state in a PIMPL held by a shared pointer, while External holds its
 * fields directly. A Work does not own bytes itself: it takes the address and size of its source
 * when it is constructed and then moves two offsets over that memory. Its writes end by asking the
 * source to check itself, which for a Malloc source means comparing guards and padding.
 * Constructors run the base ConstructorInit first and their own second, and destructors test the
 * magic word before letting go of anything.
 */
#include "zvmaf/common/zvmaf_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "zvmaf/common/zvmaf_compat_platform.h"
#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace {

constexpr uint8_t kLeadingGuard[4] = {'B', 'E', 'F', 'O'};
constexpr uint8_t kTrailingGuard[4] = {'e', 'n', 'd', '!'};
// The leading guard, and room for the trailing one whatever the alignment step took.
constexpr uint64_t kGuardBytes = 8;

// Both counters change only in the Malloc PIMPL's constructor and destructor. They are separate
// atomics, so a reader that loads one after the other may see a block counted in one and not yet
// in the other.
std::atomic<uint64_t> mallocBlockCount{0};
std::atomic<uint64_t> mallocBlockBytes{0};

}  // namespace

// ---------------------------------------------------------------------------------------
// Buffer

Buffer::Buffer() : magic_(MAGIC) {}

// Unlike the derived kinds, the base leaves its magic word in place; each derived class has a
// magic_ of its own, which it sets to 0 in its destructor.
Buffer::~Buffer() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Buffer::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// The default for kinds without guards: only the object's own magic word is tested, not the memory
// it points to. External and Realloc use this version.
void Buffer::DoCheckBufferOverrunOrDie() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// 0 stands for no stated alignment; Malloc and Work override it.
uint64_t Buffer::DoGetAlignment() const { return 0; }

uint64_t Buffer::DoGetReserved() const { return 0; }

uint64_t Buffer::CopyTo(void* destination) const { return CopyTo(destination, 0, UINT64_MAX); }

uint64_t Buffer::CopyTo(void* destination, uint64_t offset) const {
  return CopyTo(destination, offset, UINT64_MAX);
}

// Goes through the virtual getters, so on a Work it copies the waiting bytes from the remove
// offset on and leaves them waiting.
uint64_t Buffer::CopyTo(void* destination, uint64_t offset, uint64_t maxLength) const {
  const uint8_t* data = GetBufferPtr();
  const uint64_t size = GetBufferSize();
  if (destination == nullptr || data == nullptr || size == 0 || maxLength == 0 || offset >= size) {
    return 0;
  }
  // The test above has established offset < size, so the subtraction cannot wrap. With size 10,
  // offset 7 and maxLength 5 the count is min(5, 3) = 3; the UINT64_MAX of the shorter overloads
  // always yields the whole rest.
  const uint64_t count = std::min(maxLength, size - offset);
  std::memcpy(destination, data + offset, count);
  return count;
}

uint64_t Buffer::CopyTo(std::string& destination) const { return CopyTo(destination, 0, UINT64_MAX); }

uint64_t Buffer::CopyTo(std::string& destination, uint64_t offset) const {
  return CopyTo(destination, offset, UINT64_MAX);
}

uint64_t Buffer::CopyTo(std::string& destination, uint64_t offset, uint64_t maxLength) const {
  // Cleared before any test, so a call that selects nothing leaves an empty string and not the old
  // text.
  destination.clear();
  const uint8_t* data = GetBufferPtr();
  const uint64_t size = GetBufferSize();
  if (data == nullptr || size == 0 || maxLength == 0 || offset >= size) return 0;
  const uint64_t count = std::min(maxLength, size - offset);
  destination.assign(reinterpret_cast<const char*>(data + offset), count);
  return count;
}

// ---------------------------------------------------------------------------------------
// External

Buffer::External::External(uint8_t* data, uint64_t size, FreeCB release)
    : data_(data), size_(size), release_(std::move(release)), magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit();
}

Buffer::External::~External() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // An empty callback is allowed and means there is nothing to release. The memory belongs to the
  // callback's side from here on, so data_ must not be touched afterwards.
  if (release_) release_();
  release_ = nullptr;
}

void Buffer::External::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---------------------------------------------------------------------------------------
// Malloc

class Buffer::Malloc::PIMPL : private NonCopyable {
 public:
  PIMPL(uint64_t size, uint64_t alignment, uint64_t padding);
  ~PIMPL();

  void CheckBufferOverrunOrDie() const;

  // The size shown to callers; SetBufferSize moves it between 0 and capacity_.
  uint64_t size_;
  uint64_t alignment_;
  uint64_t padding_;
  uint8_t* allocation_ = nullptr;
  // The size asked for at construction, which never changes. Guard positions and the byte counter
  // are computed from it and not from size_, so shrinking the visible size disturbs neither.
  uint64_t capacity_;
  uint8_t* buffer_ = nullptr;
  uint32_t magic_ = MAGIC;

 private:
  // Must give the same sum as the constructor's blockBytes, or mallocBlockBytes would drift with
  // every block freed. The constructor has already shown that this sum does not overflow.
  uint64_t BlockBytes() const { return capacity_ + alignment_ + padding_ + kGuardBytes; }
};

Buffer::Malloc::PIMPL::PIMPL(uint64_t size, uint64_t alignment, uint64_t padding)
    : size_(size), alignment_(alignment), padding_(padding), capacity_(size) {
  // Sizes that do not add up would make a small block and writes far past it.
  uint64_t blockBytes;
  // Each addition is checked on its own, since a wrapped sum could look like a reasonable size.
  // The last test matters where size_t is narrower than 64 bits, because the cast below would
  // otherwise cut the value. For size 100, alignment 16 and padding 32 the block is 100 + 16 + 32
  // + 8 = 156 bytes.
  if (__builtin_add_overflow(size, alignment, &blockBytes) ||
      __builtin_add_overflow(blockBytes, padding, &blockBytes) ||
      __builtin_add_overflow(blockBytes, kGuardBytes, &blockBytes) || blockBytes > SIZE_MAX) {
    throw std::bad_alloc();
  }
  allocation_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(blockBytes)));
  if (allocation_ == nullptr) throw std::bad_alloc();
  // Counted only once the block exists, so a failed allocation leaves the counters as they were.
  // The byte count includes alignment room, padding and guards, not just the data.
  mallocBlockCount.fetch_add(1);
  mallocBlockBytes.fetch_add(blockBytes);

  // The first aligned position at least four bytes in: at most `alignment_ - 1` further on.
  buffer_ = allocation_ + 4;
  if (alignment_ >= 2) {
    // If malloc returns 0x1000 and the alignment is 16, buffer_ starts at 0x1004, the misalignment
    // is 4, and adding 12 gives 0x1010. The leading guard then sits at 0x100C. Alignments 0 and 1
    // skip the step, which also avoids a modulo by zero.
    const uint64_t misalignment = reinterpret_cast<uintptr_t>(buffer_) % alignment_;
    if (misalignment != 0) buffer_ += alignment_ - misalignment;
  }
  if (!::zvmaf::PointerIsAligned(buffer_, static_cast<size_t>(alignment_))) {
    ZVMAF_ASSERT_FAILED("::zvmaf::PointerIsAligned(buffer_, alignment_)");
  }
  // The guard goes directly in front of the data, after any alignment slack, so a write just
  // before the data hits it at once. The data bytes themselves are not initialised.
  std::memcpy(buffer_ - 4, kLeadingGuard, 4);
  // The check treats any nonzero byte in the padding as an overrun, so it has to start out as
  // zeros.
  std::memset(buffer_ + capacity_, 0, padding_);
  std::memcpy(buffer_ + capacity_ + padding_, kTrailingGuard, 4);
  CheckBufferOverrunOrDie();
}

Buffer::Malloc::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // The last chance to notice a stray write, and it has to come before the free because it reads
  // the block. Damage aborts the process here instead of letting the block go back to the heap.
  CheckBufferOverrunOrDie();
  mallocBlockCount.fetch_sub(1);
  mallocBlockBytes.fetch_sub(BlockBytes());
  std::free(allocation_);
}

// Looks at the leading guard, then the padding, then the trailing guard, and reports the first
// that differs. The positions follow capacity_, so bytes between a reduced size_ and the capacity
// still count as data. The cost grows with the padding, which is scanned byte by byte.
void Buffer::Malloc::PIMPL::CheckBufferOverrunOrDie() const {
  const char* message = nullptr;
  if (std::memcmp(buffer_ - 4, kLeadingGuard, 4) != 0) {
    message = "Buffer Overrun Detected!!!!\n";
  } else if (std::any_of(buffer_ + capacity_, buffer_ + capacity_ + padding_,
                         [](uint8_t b) { return b != 0; })) {
    message = "Padding Overrun Detected.\n";
  } else if (std::memcmp(buffer_ + capacity_ + padding_, kTrailingGuard, 4) != 0) {
    message = "Buffer Overrun Detected!!!!\n";
  }
  if (message != nullptr) {
    ZVMAF_ERROR_PRINTF("%s", message);
    ZVMAF_ERROR_PRINTF("ABORTING.\n");
    DebugStackTraceToStdErrAndAbort("ABORTING");
  }
}

bool Buffer::Malloc::Create(SharedPointer<Buffer>& handle, uint64_t size, uint64_t alignment,
                            uint64_t padding) {
  // Built in a handle of the concrete type and then assigned, so the caller's previous buffer
  // stays alive until the attempt is over. After a failure the assignment leaves the caller with
  // an empty handle.
  SharedPointer<Malloc> malloc;
  const bool result = Create(malloc, size, alignment, padding);
  handle = malloc;
  return result;
}

bool Buffer::Malloc::Create(SharedPointer<Malloc>& handle, uint64_t size, uint64_t alignment,
                            uint64_t padding) {
  // Drops the caller's previous reference first, so that, if it was the last one, the old block is
  // freed before the new one is requested.
  handle.reset();
  try {
    handle.reset(new Malloc(size, alignment, padding));
  } catch (...) {
    // Any exception ends up here, including the bad_alloc thrown for sizes whose sum overflows, so
    // callers of Create see a false result and no exception.
    ZVMAF_ERROR_PRINTF("Allocating Buffer Size=%llu Align=%llu Padd=%llu\n",
                       static_cast<unsigned long long>(size), static_cast<unsigned long long>(alignment),
                       static_cast<unsigned long long>(padding));
    handle.reset();
    return false;
  }
  return handle.HasObject();
}

bool Buffer::Malloc::CreateCopy(SharedPointer<Malloc>& handle, const void* source, uint64_t size,
                                uint64_t alignment, uint64_t padding) {
  if (!Create(handle, size, alignment, padding)) return false;
  // With size 0 the buffer pointer is null and there is nothing to copy. With a null source and a
  // nonzero size the call still succeeds, but the data is left uninitialised.
  if (source != nullptr && size != 0) {
    uint8_t* myBuffer = handle->GetMutableBufferPtr();
    ZVMAF_ASSERT(myBuffer != NULL);
    std::memcpy(myBuffer, source, size);
  }
  return handle.HasObject();
}

Buffer::Malloc::Malloc(uint64_t size, uint64_t alignment, uint64_t padding) : magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit(size, alignment, padding);
}

Buffer::Malloc::~Malloc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Dropping the last reference runs the PIMPL destructor, which does the final guard check and
  // frees the block.
  pimpl_.reset();
}

void Buffer::Malloc::ConstructorInit(uint64_t size, uint64_t alignment, uint64_t padding) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The new block is complete before pimpl_ is replaced. If the allocation throws during a
  // repeated call, the object keeps its old block.
  SharedPointer<PIMPL> fresh(new PIMPL(size, alignment, padding));
  pimpl_ = fresh;
  ZVMAF_ASSERT(pimpl_.HasObject());
}

// Moves no bytes and allocates nothing: the contents stay, and growing again up to the capacity
// shows them once more. Size 0 is accepted and makes both pointer getters return null. A Work
// already built over this buffer keeps the size it read at construction.
bool Buffer::Malloc::SetBufferSize(uint64_t size) {
  if (size > pimpl_->capacity_) return false;
  pimpl_->size_ = size;
  return true;
}

uint64_t Buffer::Malloc::GetAllocatedBytes() { return mallocBlockBytes.load(); }

uint64_t Buffer::Malloc::GetAllocatedCount() { return mallocBlockCount.load(); }

void Buffer::Malloc::DoCheckBufferOverrunOrDie() { pimpl_->CheckBufferOverrunOrDie(); }

uint64_t Buffer::Malloc::DoGetBufferSize() const { return pimpl_->size_; }

uint64_t Buffer::Malloc::DoGetAlignment() const { return pimpl_->alignment_; }

const uint8_t* Buffer::Malloc::DoGetBufferPtr() const {
  // A buffer of size 0 reports null although its block, with its guards, still exists.
  return pimpl_->size_ != 0 ? pimpl_->buffer_ : nullptr;
}

uint8_t* Buffer::Malloc::DoGetMutableBufferPtr() { return pimpl_->size_ != 0 ? pimpl_->buffer_ : nullptr; }

// ---------------------------------------------------------------------------------------
// Work

class Buffer::Work::PIMPL : private NonCopyable {
 public:
  // Address and size are read once, here. This is why the source must keep its storage and size
  // while the Work lives. A missing source, or one whose pointer is null, gives an area of 0 bytes
  // in which every add fails.
  explicit PIMPL(const SharedPointer<Buffer>& source) : source_(source) {
    if (source_.HasObject()) {
      alignment_ = source_->GetAlignment();
      base_ = source_->GetMutableBufferPtr();
      bufferSize_ = base_ != nullptr ? source_->GetBufferSize() : 0;
    }
  }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    source_.reset();
  }

  // This reference keeps the memory behind base_ alive.
  SharedPointer<Buffer> source_;
  uint64_t alignment_ = 0;
  uint8_t* base_ = nullptr;
  uint64_t bufferSize_ = 0;
  // Invariant: removeOffset_ <= addOffset_ <= bufferSize_. The bytes between the two offsets are
  // waiting, and those from addOffset_ on are free.
  uint64_t addOffset_ = 0;
  uint64_t removeOffset_ = 0;
  uint32_t magic_ = MAGIC;
};

bool Buffer::Work::Create(SharedPointer<Buffer>& handle, const SharedPointer<Buffer>& source) {
  SharedPointer<Work> work;
  // The caller's handle is assigned only after the Work has been built, so handle and source may
  // be the same variable: the Work then wraps the buffer that the handle used to hold.
  Create(work, source);
  handle = work;
  return handle.HasObject();
}

bool Buffer::Work::Create(SharedPointer<Work>& handle, const SharedPointer<Buffer>& source) {
  handle.reset();
  handle.reset(new Work(source));
  return handle.HasObject();
}

bool Buffer::Work::Create(SharedPointer<Buffer>& handle, uint64_t size, uint64_t alignment,
                          uint64_t padding) {
  handle.reset();
  SharedPointer<Work> work;
  Create(work, size, alignment, padding);
  handle = work;
  return handle.HasObject();
}

bool Buffer::Work::Create(SharedPointer<Work>& handle, uint64_t size, uint64_t alignment, uint64_t padding) {
  handle.reset();
  // Builds its Malloc directly and not through Malloc::Create, so a bad_alloc passes on to the
  // caller instead of turning into false. The handle is already empty by then.
  handle.reset(new Work(size, alignment, padding));
  return handle.HasObject();
}

Buffer::Work::Work(const SharedPointer<Buffer>& source) : magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit(source);
}

Buffer::Work::Work(uint64_t size, uint64_t alignment, uint64_t padding) : magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit(size, alignment, padding);
}

Buffer::Work::~Work() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

void Buffer::Work::ConstructorInit(const SharedPointer<Buffer>& source) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  SharedPointer<PIMPL> fresh(new PIMPL(source));
  pimpl_ = fresh;
  ZVMAF_ASSERT(pimpl_.HasObject());
}

void Buffer::Work::ConstructorInit(uint64_t size, uint64_t alignment, uint64_t padding) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The Work becomes the holder of this buffer: the local handle ends with the function and the
  // PIMPL's source_ remains.
  SharedPointer<Buffer> source(new Malloc(size, alignment, padding));
  SharedPointer<PIMPL> fresh(new PIMPL(source));
  pimpl_ = fresh;
  ZVMAF_ASSERT(pimpl_.HasObject());
}

uint64_t Buffer::Work::AddBytes(const void* source, uint64_t length, bool allOrNothing) {
  // Without allOrNothing the transfer is cut to what fits: 5 bytes offered to 2 free ones store 2
  // and return 2. With it set, the same call stores nothing and returns 0.
  const uint64_t count = std::min(length, GetFreeSize());
  if (count == 0 || source == nullptr || (allOrNothing && count < length)) return 0;
  std::memcpy(pimpl_->base_ + pimpl_->addOffset_, source, count);
  pimpl_->addOffset_ += count;
  ZVMAF_ASSERT(pimpl_->addOffset_ <= pimpl_->bufferSize_);
  // Runs after the write so that damage to the source's guards is caught close to where it
  // happened.
  CheckBufferOverrunOrDie();
  return count;
}

bool Buffer::Work::AddByte(uint8_t value) {
  if (GetFreeSize() == 0) return false;
  pimpl_->base_[pimpl_->addOffset_] = value;
  pimpl_->addOffset_ += 1;
  ZVMAF_ASSERT(pimpl_->addOffset_ <= pimpl_->bufferSize_);
  CheckBufferOverrunOrDie();
  return true;
}

// Stops early when the area is full, so the result may be less than count. Every byte goes through
// AddByte and its overrun check, so over a Malloc with large padding a long run costs far more
// than one AddBytes call.
uint64_t Buffer::Work::AddByteRepeated(uint8_t value, uint64_t count) {
  uint64_t added = 0;
  while (added < count && AddByte(value)) ++added;
  return added;
}

uint64_t Buffer::Work::FillFreeSpace(uint8_t value) {
  uint64_t added = 0;
  while (AddByte(value)) ++added;
  return added;
}

// Counts only the room behind addOffset_. In a 10-byte area with 8 bytes added and 5 removed, 2
// are free, although 5 more lie unused in front of removeOffset_ until Compact or an emptied area
// brings them back.
uint64_t Buffer::Work::GetFreeSize() const {
  ZVMAF_INTEGRITY_CHECK(pimpl_->addOffset_ <= pimpl_->bufferSize_);
  return pimpl_->bufferSize_ - pimpl_->addOffset_;
}

uint64_t Buffer::Work::GetRemoveOffset() const {
  ZVMAF_INTEGRITY_CHECK(pimpl_->removeOffset_ <= pimpl_->bufferSize_);
  return pimpl_->removeOffset_;
}

// Copies like RemoveBytes but leaves both offsets alone, so repeated calls return the same bytes.
uint64_t Buffer::Work::PeekBytes(void* destination, uint64_t length, bool allOrNothing) const {
  const uint64_t count = std::min(length, GetBufferSize());
  if (count == 0 || destination == nullptr || (allOrNothing && count < length)) return 0;
  std::memcpy(destination, pimpl_->base_ + pimpl_->removeOffset_, count);
  return count;
}

bool Buffer::Work::PeekByte(uint8_t& value, uint64_t tOffset) const {
  value = 0;
  // The limit is the number of waiting bytes, not the size of the area, so bytes already removed
  // or never added cannot be read. Asking beyond it also writes a message, so test GetUsedSize
  // first where running out is normal.
  if (tOffset >= GetBufferSize()) {
    ZVMAF_ERROR_PRINTF("Peek Past End of Buffer.\n");
    return false;
  }
  ZVMAF_ASSERT(tOffset < pimpl_->bufferSize_);
  value = pimpl_->base_[pimpl_->removeOffset_ + tOffset];
  return true;
}

bool Buffer::Work::PeekByte(uint8_t* value, uint64_t tOffset) const {
  if (value == nullptr) return false;
  return PeekByte(*value, tOffset);
}

// A null destination removes nothing and returns 0; use FlushBuffer to discard bytes without
// copying them.
uint64_t Buffer::Work::RemoveBytes(void* destination, uint64_t length, bool allOrNothing) {
  const uint64_t count = std::min(length, GetBufferSize());
  if (count == 0 || destination == nullptr || (allOrNothing && count < length)) return 0;
  std::memcpy(destination, pimpl_->base_ + pimpl_->removeOffset_, count);
  // The copy has to come first: once flushed, the offsets may be back at 0 and the bytes' position
  // is lost.
  const uint64_t flushed = FlushBuffer(count);
  if (flushed != count) ZVMAF_ASSERT_FAILED("FlushBuffer(result) == result");
  return count;
}

// Asking for more than is waiting simply empties the area, and the result tells how many bytes
// were dropped.
uint64_t Buffer::Work::FlushBuffer(uint64_t length) {
  const uint64_t count = std::min(length, GetBufferSize());
  if (count != 0) {
    pimpl_->removeOffset_ += count;
    ZVMAF_ASSERT(pimpl_->removeOffset_ <= pimpl_->bufferSize_);
  }
  // When the offsets meet nothing is waiting, so both can return to 0 and the whole area is free
  // again without moving a byte.
  if (pimpl_->removeOffset_ == pimpl_->addOffset_) {
    pimpl_->addOffset_ = 0;
    pimpl_->removeOffset_ = 0;
  }
  return count;
}

void Buffer::Work::Compact() {
  const uint64_t waiting = GetBufferSize();
  if (waiting != 0 && pimpl_->removeOffset_ != 0) {
    // The two ranges may overlap, for example when 6 bytes move down by 2, which memmove allows
    // and memcpy does not.
    std::memmove(pimpl_->base_, pimpl_->base_ + pimpl_->removeOffset_, waiting);
  }
  // With 8 bytes added and 5 removed in a 10-byte area, this sets addOffset_ to 3 and
  // removeOffset_ to 0, and the free size rises from 2 to 7. Pointers taken from the Work earlier
  // no longer point at the first waiting byte.
  pimpl_->addOffset_ = waiting;
  pimpl_->removeOffset_ = 0;
}

// Only the offsets are reset; the old bytes stay in the source's memory until they are
// overwritten.
uint64_t Buffer::Work::Clear() {
  const uint64_t waiting = GetBufferSize();
  pimpl_->addOffset_ = 0;
  pimpl_->removeOffset_ = 0;
  return waiting;
}

void Buffer::Work::DoCheckBufferOverrunOrDie() {
  if (pimpl_->source_.HasObject()) pimpl_->source_->CheckBufferOverrunOrDie();
}

uint64_t Buffer::Work::DoGetBufferSize() const {
  ZVMAF_ASSERT(pimpl_->addOffset_ >= pimpl_->removeOffset_);
  return pimpl_->addOffset_ - pimpl_->removeOffset_;
}

// The source's value, which describes base_. After a partial removal the pointer handed out has
// moved on by removeOffset_ and need not lie on that boundary.
uint64_t Buffer::Work::DoGetAlignment() const { return pimpl_->alignment_; }

const uint8_t* Buffer::Work::DoGetBufferPtr() const {
  ZVMAF_INTEGRITY_CHECK(pimpl_->removeOffset_ <= pimpl_->bufferSize_);
  return pimpl_->base_ + pimpl_->removeOffset_;
}

uint8_t* Buffer::Work::DoGetMutableBufferPtr() {
  ZVMAF_INTEGRITY_CHECK(pimpl_->removeOffset_ <= pimpl_->bufferSize_);
  // Points at the first waiting byte, not at the free room, so writing here changes bytes already
  // queued. Adding goes through AddBytes or AddByte, which also advance addOffset_.
  return pimpl_->base_ + pimpl_->removeOffset_;
}

// ---------------------------------------------------------------------------------------
// Realloc

class Buffer::Realloc::PIMPL : private NonCopyable {
 public:
  explicit PIMPL(uint64_t size) : reallocBuffer_(size) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
  }

  ReallocBuffer reallocBuffer_;
  uint32_t magic_ = MAGIC;
};

bool Buffer::Realloc::Create(SharedPointer<Realloc>& handle, uint64_t size) {
  handle.reset();
  handle.reset(new Realloc(size));
  return handle.HasObject();
}

bool Buffer::Realloc::Create(SharedPointer<Realloc>& handle) { return Create(handle, 0); }

bool Buffer::Realloc::Create(SharedPointer<Realloc>& handle, ReallocBuffer& reallocBuffer) {
  handle.reset();
  handle.reset(new Realloc(reallocBuffer));
  return handle.HasObject();
}

Buffer::Realloc::Realloc(uint64_t size) : magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit(size);
}

Buffer::Realloc::Realloc(ReallocBuffer& reallocBuffer) : magic_(MAGIC) {
  Buffer::ConstructorInit();
  ConstructorInit(reallocBuffer);
}

Buffer::Realloc::~Realloc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  pimpl_.reset();
}

void Buffer::Realloc::ConstructorInit(uint64_t size) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  SharedPointer<PIMPL> fresh(new PIMPL(size));
  pimpl_ = fresh;
  ZVMAF_ASSERT(pimpl_.HasObject());
}

void Buffer::Realloc::ConstructorInit(ReallocBuffer& reallocBuffer) {
  // Starts with empty storage and swaps, so the caller's bytes change hands without being copied
  // and the caller is left with the empty storage.
  ConstructorInit(0);
  pimpl_->reallocBuffer_.Swap(reallocBuffer);
}

void Buffer::Realloc::Swap(ReallocBuffer& other) { pimpl_->reallocBuffer_.Swap(other); }

// Exchanges only the storage: both objects keep their PIMPL, so references from GetReallocBuffer
// remain valid but now show the other's bytes.
void Buffer::Realloc::Swap(Realloc& other) { pimpl_->reallocBuffer_.Swap(other.pimpl_->reallocBuffer_); }

// The reference leads into the PIMPL, so it must not outlive this object or a repeated
// ConstructorInit. Edits made through it are visible at once in this buffer's size and pointer.
ReallocBuffer& Buffer::Realloc::GetReallocBuffer() { return pimpl_->reallocBuffer_; }

void Buffer::Realloc::Free() { pimpl_->reallocBuffer_.Free(); }

// This and the editing methods below hand the work to the ReallocBuffer and pass its Status on
// unchanged, so a failure shows only in the returned value.
Status Buffer::Realloc::Resize(uint64_t size, bool exact) {
  return pimpl_->reallocBuffer_.Resize(size, exact);
}

uint64_t Buffer::Realloc::GetCapacity() const { return pimpl_->reallocBuffer_.GetCapacity(); }

Status Buffer::Realloc::Grow(uint64_t count) { return pimpl_->reallocBuffer_.Grow(count); }

Status Buffer::Realloc::Shrink(uint64_t count, bool exact) {
  return pimpl_->reallocBuffer_.Shrink(count, exact);
}

Status Buffer::Realloc::Erase(uint64_t offset, uint64_t count, bool exact) {
  return pimpl_->reallocBuffer_.Erase(offset, count, exact);
}

Status Buffer::Realloc::Copy(const void* source, uint64_t count, bool exact) {
  return pimpl_->reallocBuffer_.Copy(source, count, exact);
}

Status Buffer::Realloc::Copy(const ReallocBuffer& source, bool exact) {
  return pimpl_->reallocBuffer_.Copy(source, exact);
}

Status Buffer::Realloc::Copy(const Buffer& source, bool exact) {
  return pimpl_->reallocBuffer_.Copy(source, exact);
}

Status Buffer::Realloc::Append(const void* source, uint64_t count) {
  return pimpl_->reallocBuffer_.Append(source, count);
}

Status Buffer::Realloc::Append(const ReallocBuffer& source) { return pimpl_->reallocBuffer_.Append(source); }

Status Buffer::Realloc::Append(const Buffer& source) { return pimpl_->reallocBuffer_.Append(source); }

Status Buffer::Realloc::Prepend(const void* source, uint64_t count) {
  return pimpl_->reallocBuffer_.Prepend(source, count);
}

Status Buffer::Realloc::Prepend(const ReallocBuffer& source) {
  return pimpl_->reallocBuffer_.Prepend(source);
}

Status Buffer::Realloc::Prepend(const Buffer& source) { return pimpl_->reallocBuffer_.Prepend(source); }

Status Buffer::Realloc::Insert(const void* source, uint64_t count, uint64_t offset) {
  return pimpl_->reallocBuffer_.Insert(source, count, offset);
}

Status Buffer::Realloc::Insert(const ReallocBuffer& source, uint64_t offset) {
  return pimpl_->reallocBuffer_.Insert(source, offset);
}

Status Buffer::Realloc::Insert(const Buffer& source, uint64_t offset) {
  return pimpl_->reallocBuffer_.Insert(source, offset);
}

Status Buffer::Realloc::Overwrite(const void* source, uint64_t count, uint64_t offset) {
  return pimpl_->reallocBuffer_.Overwrite(source, count, offset);
}

Status Buffer::Realloc::Overwrite(const ReallocBuffer& source, uint64_t offset) {
  return pimpl_->reallocBuffer_.Overwrite(source, offset);
}

Status Buffer::Realloc::Overwrite(const Buffer& source, uint64_t offset) {
  return pimpl_->reallocBuffer_.Overwrite(source, offset);
}

// Size and pointer are fetched from the ReallocBuffer at each call, so they follow every edit. A
// Work placed over this buffer does not follow, since it keeps the address and size it first saw.
uint64_t Buffer::Realloc::DoGetBufferSize() const { return pimpl_->reallocBuffer_.GetSize(); }

const uint8_t* Buffer::Realloc::DoGetBufferPtr() const { return pimpl_->reallocBuffer_.GetData(); }

uint8_t* Buffer::Realloc::DoGetMutableBufferPtr() { return pimpl_->reallocBuffer_.GetData(); }

}  // namespace zvmaf
