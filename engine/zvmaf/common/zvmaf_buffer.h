// zvmaf::Buffer: the engine's common currency for a run of bytes. Media samples carry their
// pictures and audio blocks in buffers, the SRT transport reads into them and the secure FEC
// transport keeps its packets in them; they travel between components as shared handles.
//
// The class is abstract. Four kinds live here:
//   External  memory somebody else owns; a release callback runs when the buffer dies.
//   Malloc    own memory with a chosen alignment, zeroed padding behind the data and guard
//             words on both sides, so stray writes outside the data can be caught.
//   Work      a first-in first-out area over another buffer's memory.
//   Realloc   a growable ReallocBuffer with its editing operations.
// Other components derive further kinds and call the base ConstructorInit.
//
// Buffers take no lock: one thread uses a buffer at a time. Only the Malloc counters are
// shared, and they are atomic.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_callback.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_realloc_buffer.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

class Buffer : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'BUFF';

  class External;
  class Malloc;
  class Work;
  class Realloc;

  virtual ~Buffer();

  void ConstructorInit();

  void CheckBufferOverrunOrDie() { DoCheckBufferOverrunOrDie(); }
  uint64_t GetBufferSize() const { return DoGetBufferSize(); }
  uint64_t GetAlignment() const { return DoGetAlignment(); }
  const uint8_t* GetBufferPtr() const { return DoGetBufferPtr(); }
  uint8_t* GetMutableBufferPtr() { return DoGetMutableBufferPtr(); }
  uint64_t GetReserved() const { return DoGetReserved(); }

  // Copies the bytes from `offset` on, at most `maxLength` of them, and returns how many were
  // copied; the destination must have room for them. Nothing is copied for a null
  // destination, an empty buffer or an offset at or past the end.
  uint64_t CopyTo(void* destination) const;
  uint64_t CopyTo(void* destination, uint64_t offset) const;
  uint64_t CopyTo(void* destination, uint64_t offset, uint64_t maxLength) const;
  // The string forms replace the string's contents with the selected bytes.
  uint64_t CopyTo(std::string& destination) const;
  uint64_t CopyTo(std::string& destination, uint64_t offset) const;
  uint64_t CopyTo(std::string& destination, uint64_t offset, uint64_t maxLength) const;

 protected:
  Buffer();

  virtual void DoCheckBufferOverrunOrDie();
  virtual uint64_t DoGetBufferSize() const = 0;
  virtual uint64_t DoGetAlignment() const;
  virtual const uint8_t* DoGetBufferPtr() const = 0;
  virtual uint8_t* DoGetMutableBufferPtr() = 0;
  virtual uint64_t DoGetReserved() const;

 private:
  uint32_t magic_;
};

// Memory owned elsewhere. Nothing in the engine makes one; callers at the edges may.
class Buffer::External : public Buffer {
 public:
  External(uint8_t* data, uint64_t size, FreeCB release);
  ~External() override;

  void ConstructorInit();

 protected:
  uint64_t DoGetBufferSize() const override { return size_; }
  const uint8_t* DoGetBufferPtr() const override { return data_; }
  uint8_t* DoGetMutableBufferPtr() override { return data_; }

 private:
  uint8_t* data_;
  uint64_t size_;
  FreeCB release_;
  uint32_t magic_;
};

// Heap memory with guards. Layout of the block: slack, 'B','E','F','O', the data
// (capacity bytes), the padding (all zero), 'e','n','d','!', slack.
class Buffer::Malloc : public Buffer {
 public:
  class PIMPL;

  // Allocation failures are reported on standard error and give false with an empty handle.
  static bool Create(SharedPointer<Buffer>& handle, uint64_t size, uint64_t alignment, uint64_t padding);
  static bool Create(SharedPointer<Malloc>& handle, uint64_t size, uint64_t alignment, uint64_t padding);
  // Create, then copy `size` bytes from `source` when it is not null.
  static bool CreateCopy(SharedPointer<Malloc>& handle, const void* source, uint64_t size, uint64_t alignment,
                         uint64_t padding);

  // Throws std::bad_alloc when the block cannot be had.
  Malloc(uint64_t size, uint64_t alignment, uint64_t padding);
  ~Malloc() override;

  void ConstructorInit(uint64_t size, uint64_t alignment, uint64_t padding);

  // Shows fewer bytes (or again up to the capacity); the guards stay where they are.
  bool SetBufferSize(uint64_t size);

  // Bytes held by, and number of, all live Malloc blocks of the process.
  static uint64_t GetAllocatedBytes();
  static uint64_t GetAllocatedCount();

 protected:
  void DoCheckBufferOverrunOrDie() override;
  uint64_t DoGetBufferSize() const override;
  uint64_t DoGetAlignment() const override;
  const uint8_t* DoGetBufferPtr() const override;
  uint8_t* DoGetMutableBufferPtr() override;

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

// A first-in first-out area over the memory of a source buffer, which it keeps alive. Bytes
// are added at the add offset and taken at the remove offset; both return to 0 whenever the
// area empties. The source must not be resized while a Work uses it.
class Buffer::Work : public Buffer {
 public:
  class PIMPL;

  static bool Create(SharedPointer<Buffer>& handle, const SharedPointer<Buffer>& source);
  static bool Create(SharedPointer<Work>& handle, const SharedPointer<Buffer>& source);
  // Over a Malloc buffer of its own.
  static bool Create(SharedPointer<Buffer>& handle, uint64_t size, uint64_t alignment, uint64_t padding);
  static bool Create(SharedPointer<Work>& handle, uint64_t size, uint64_t alignment, uint64_t padding);

  explicit Work(const SharedPointer<Buffer>& source);
  Work(uint64_t size, uint64_t alignment, uint64_t padding);
  ~Work() override;

  void ConstructorInit(const SharedPointer<Buffer>& source);
  void ConstructorInit(uint64_t size, uint64_t alignment, uint64_t padding);

  // With allOrNothing set, a transfer that cannot move every byte moves none.
  uint64_t AddBytes(const void* source, uint64_t length, bool allOrNothing);
  bool AddByte(uint8_t value);
  uint64_t AddByteRepeated(uint8_t value, uint64_t count);
  uint64_t FillFreeSpace(uint8_t value);

  uint64_t GetFreeSize() const;
  uint64_t GetRemoveOffset() const;
  uint64_t GetUsedSize() const { return GetBufferSize(); }

  uint64_t PeekBytes(void* destination, uint64_t length, bool allOrNothing) const;
  // The waiting byte `tOffset` bytes past the remove offset; false (and 0) beyond them.
  bool PeekByte(uint8_t& value, uint64_t tOffset) const;
  bool PeekByte(uint8_t* value, uint64_t tOffset) const;
  uint64_t RemoveBytes(void* destination, uint64_t length, bool allOrNothing);
  uint64_t FlushBuffer(uint64_t length);

  // Moves the waiting bytes to the start of the area.
  void Compact();
  // Drops everything; returns how many bytes were waiting.
  uint64_t Clear();

 protected:
  void DoCheckBufferOverrunOrDie() override;
  uint64_t DoGetBufferSize() const override;
  uint64_t DoGetAlignment() const override;
  const uint8_t* DoGetBufferPtr() const override;
  uint8_t* DoGetMutableBufferPtr() override;

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

// A growable buffer. Pointers obtained from it go stale with every editing operation.
class Buffer::Realloc : public Buffer {
 public:
  class PIMPL;

  static bool Create(SharedPointer<Realloc>& handle, uint64_t size);
  static bool Create(SharedPointer<Realloc>& handle);
  // Takes over the storage of `reallocBuffer`, which is left empty.
  static bool Create(SharedPointer<Realloc>& handle, ReallocBuffer& reallocBuffer);

  explicit Realloc(uint64_t size = 0);
  explicit Realloc(ReallocBuffer& reallocBuffer);
  ~Realloc() override;

  void ConstructorInit(uint64_t size);
  void ConstructorInit(ReallocBuffer& reallocBuffer);

  void Swap(ReallocBuffer& other);
  void Swap(Realloc& other);
  ReallocBuffer& GetReallocBuffer();
  void Free();
  Status Resize(uint64_t size, bool exact);
  uint64_t GetCapacity() const;
  Status Grow(uint64_t count);
  Status Shrink(uint64_t count, bool exact);
  Status Erase(uint64_t offset, uint64_t count, bool exact);

  Status Copy(const void* source, uint64_t count, bool exact);
  Status Copy(const ReallocBuffer& source, bool exact);
  Status Copy(const Buffer& source, bool exact);
  Status Append(const void* source, uint64_t count);
  Status Append(const ReallocBuffer& source);
  Status Append(const Buffer& source);
  Status Prepend(const void* source, uint64_t count);
  Status Prepend(const ReallocBuffer& source);
  Status Prepend(const Buffer& source);
  Status Insert(const void* source, uint64_t count, uint64_t offset);
  Status Insert(const ReallocBuffer& source, uint64_t offset);
  Status Insert(const Buffer& source, uint64_t offset);
  Status Overwrite(const void* source, uint64_t count, uint64_t offset);
  Status Overwrite(const ReallocBuffer& source, uint64_t offset);
  Status Overwrite(const Buffer& source, uint64_t offset);

 protected:
  uint64_t DoGetBufferSize() const override;
  const uint8_t* DoGetBufferPtr() const override;
  uint8_t* DoGetMutableBufferPtr() override;

 private:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

}  // namespace zvmaf
