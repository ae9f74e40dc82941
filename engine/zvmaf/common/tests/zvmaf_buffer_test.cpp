/*
 * Tests reference-counted buffers through the handles that their Create functions fill. The
 * heap-backed kind comes first, since the later tests use it as storage: its block holds a
 * four-byte guard, the data, zeroed padding and a second four-byte guard, and the tests read those
 * bytes directly. A Work area is then laid over such a block, and pointers and contents are
 * compared through both handles to show that they share memory. Refused requests are recognised by
 * captured stderr text, and damaged guards by death tests, whose statement runs in a child
 * process.
 */
#include "zvmaf/common/zvmaf_buffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

// Requests far beyond any machine must fail with a null result here, also under the sanitizers
// (the test support sets their allocator_may_return_null).

namespace {

using zvmaf::Buffer;
using zvmaf::SharedPointer;

// Takes an explicit length, so zero bytes inside the range are kept and compared instead of ending
// the text.
std::string MemoryText(const uint8_t* data, size_t length) {
  return std::string(reinterpret_cast<const char*>(data), length);
}

// ---------------------------------------------------------------------------------------
// Malloc

struct Layout {
  uint64_t size;
  uint64_t alignment;
  uint64_t padding;
};

TEST(BufferMalloc, PlacesGuardsPaddingAndAlignment) {
  // Alignments 0 and 1 both ask for no alignment, 3 is not a power of two, and 4096 exceeds what
  // the heap gives by itself, so the data has to be moved inside the block.
  const Layout layouts[] = {{16, 0, 4}, {10, 1, 0}, {100, 128, 32}, {7, 32, 32},
                            {5, 3, 2},  {1, 64, 0}, {4096, 4096, 1}};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.size << "/" << l.alignment << "/" << l.padding);
    const uint64_t bytesBefore = Buffer::Malloc::GetAllocatedBytes();
    const uint64_t countBefore = Buffer::Malloc::GetAllocatedCount();
    {
      SharedPointer<Buffer::Malloc> buffer;
      ASSERT_TRUE(Buffer::Malloc::Create(buffer, l.size, l.alignment, l.padding));
      // The 8 is the two four-byte guards. The alignment is charged in full, wherever the heap
      // places the block: 100 bytes at alignment 128 with padding 32 count as 100 + 128 + 32 + 8 =
      // 268.
      EXPECT_EQ(Buffer::Malloc::GetAllocatedBytes() - bytesBefore, l.size + l.alignment + l.padding + 8);
      EXPECT_EQ(Buffer::Malloc::GetAllocatedCount() - countBefore, 1u);

      const uint8_t* data = buffer->GetBufferPtr();
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(buffer->GetMutableBufferPtr(), data);
      EXPECT_EQ(buffer->GetBufferSize(), l.size);
      EXPECT_EQ(buffer->GetAlignment(), l.alignment);
      if (l.alignment > 1) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % l.alignment, 0u);
      } else {
        // The heap hands out 16-byte aligned blocks; the data sits just after the guard.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 4u);
      }
      // The front guard touches the first data byte even when alignment has moved the data away
      // from the start of the block, so an underrun by one byte hits it.
      EXPECT_EQ(MemoryText(data - 4, 4), "BEFO");
      EXPECT_EQ(MemoryText(data + l.size, l.padding), std::string(l.padding, '\0'));
      EXPECT_EQ(MemoryText(data + l.size + l.padding, 4), "end!");

      // Every data byte is ours to write.
      std::memset(buffer->GetMutableBufferPtr(), 0xA5, l.size);
      buffer->CheckBufferOverrunOrDie();
    }
    // The only handle went out of scope with the inner block, so both counters must be back at the
    // values read before the allocation.
    EXPECT_EQ(Buffer::Malloc::GetAllocatedBytes(), bytesBefore);
    EXPECT_EQ(Buffer::Malloc::GetAllocatedCount(), countBefore);
  }
}

TEST(BufferMalloc, EmptyBufferHasNoDataPointerButPassesTheCheck) {
  SharedPointer<Buffer> buffer;
  // Size 0 is a valid request even with alignment and padding: creation succeeds, and only the
  // data pointer reads as null.
  ASSERT_TRUE(Buffer::Malloc::Create(buffer, 0, 32, 16));
  EXPECT_EQ(buffer->GetBufferPtr(), nullptr);
  EXPECT_EQ(buffer->GetMutableBufferPtr(), nullptr);
  EXPECT_EQ(buffer->GetBufferSize(), 0u);
  buffer->CheckBufferOverrunOrDie();
}

TEST(BufferMalloc, SetBufferSizeStaysWithinCapacity) {
  SharedPointer<Buffer::Malloc> buffer;
  ASSERT_TRUE(Buffer::Malloc::Create(buffer, 8, 16, 4));
  const uint8_t* data = buffer->GetBufferPtr();
  // A size above the capacity of 8 is refused and leaves the current size as it was.
  EXPECT_FALSE(buffer->SetBufferSize(9));
  EXPECT_EQ(buffer->GetBufferSize(), 8u);
  EXPECT_TRUE(buffer->SetBufferSize(3));
  EXPECT_EQ(buffer->GetBufferSize(), 3u);
  // The guards stay behind the full capacity, so all of it may still be written.
  std::memset(buffer->GetMutableBufferPtr(), 1, 8);
  buffer->CheckBufferOverrunOrDie();
  // The rear guard is found from the capacity, 8 + 4 = 12 bytes in, although the size is 3 at this
  // point.
  EXPECT_EQ(MemoryText(data + 8 + 4, 4), "end!");
  // Size 0 hides the pointer but keeps the block. Growing back to 8 must therefore return the same
  // address as before.
  EXPECT_TRUE(buffer->SetBufferSize(0));
  EXPECT_EQ(buffer->GetBufferPtr(), nullptr);
  EXPECT_TRUE(buffer->SetBufferSize(8));
  EXPECT_EQ(buffer->GetBufferPtr(), data);
}

TEST(BufferMalloc, FailedAllocationIsReportedAndLeavesTheHandleEmpty) {
  const uint64_t countBefore = Buffer::Malloc::GetAllocatedCount();
  SharedPointer<Buffer::Malloc> buffer;
  // The handle starts out full, so the failing call below has something to drop. The count was
  // read before this allocation, which makes the later comparison prove that the old block was
  // released too.
  ASSERT_TRUE(Buffer::Malloc::Create(buffer, 4, 0, 0));
  testing::internal::CaptureStderr();
  // Sizes whose block length does not fit in 64 bits.
  EXPECT_FALSE(Buffer::Malloc::Create(buffer, UINT64_MAX - 4, 8, 2));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(buffer.HasObject());
  EXPECT_NE(report.find("ERROR:"), std::string::npos);
  // UINT64_MAX - 4 is the number printed here. Adding 8, 2 and the 8 guard bytes would wrap round
  // to 13, so the sum has to be checked before the heap is asked, or a tiny block would pass for a
  // huge one.
  EXPECT_NE(report.find("Create(): Allocating Buffer Size=18446744073709551611 Align=8 Padd=2\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(Buffer::Malloc::GetAllocatedCount(), countBefore);

  // A block the heap cannot give.
  testing::internal::CaptureStderr();
  // 2^62 plus 128, 32 and the guards still fits in 64 bits, so this request gets past the overflow
  // case and has to fail in the heap itself.
  EXPECT_FALSE(Buffer::Malloc::Create(buffer, uint64_t{1} << 62, 128, 32));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "Allocating Buffer Size=4611686018427387904 Align=128 Padd=32\n"),
            std::string::npos);
  EXPECT_FALSE(buffer.HasObject());
  EXPECT_EQ(Buffer::Malloc::GetAllocatedCount(), countBefore);

  testing::internal::CaptureStderr();
  // The source holds far fewer bytes than the length claims, so nothing may be copied once the
  // allocation has failed.
  EXPECT_FALSE(Buffer::Malloc::CreateCopy(buffer, "x", UINT64_MAX, 0, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Allocating Buffer"), std::string::npos);
  EXPECT_FALSE(buffer.HasObject());
}

TEST(BufferMalloc, CreateCopyCopiesOnlyWithASource) {
  SharedPointer<Buffer::Malloc> buffer;
  ASSERT_TRUE(Buffer::Malloc::CreateCopy(buffer, "hello", 5, 8, 8));
  EXPECT_EQ(MemoryText(buffer->GetBufferPtr(), 5), "hello");
  // A null source still yields a buffer of the requested size; just the copy is left out. The
  // contents are not compared for that reason.
  ASSERT_TRUE(Buffer::Malloc::CreateCopy(buffer, nullptr, 5, 8, 8));
  EXPECT_EQ(buffer->GetBufferSize(), 5u);
  ASSERT_TRUE(Buffer::Malloc::CreateCopy(buffer, "hello", 0, 8, 8));
  EXPECT_EQ(buffer->GetBufferPtr(), nullptr);
}

// Each case writes one byte outside the data and expects the check to name the damage.
struct Damage {
  // Shown in failure output and, with its spaces replaced by underscores, used as the test's name
  // suffix.
  const char* name;
  uint64_t padding;
  int64_t index;  // from the first data byte; the data has 12 bytes
  // Becomes part of a regular expression, which is why full stops in it are escaped.
  const char* message;
};

// Found by googletest through argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

// googletest runs suites whose names end in DeathTest ahead of the others, so the suffix matters.
class BufferMallocDeathTest : public testing::TestWithParam<Damage> {};

TEST_P(BufferMallocDeathTest, WriteOutsideTheDataIsCaught) {
  const Damage& d = GetParam();
  constexpr uint64_t kSize = 12;
  // Requires the line that names the damage and, after it, the abort line, so neither a different
  // diagnosis nor a crash for another reason passes.
  const std::string expected = std::string("CheckBufferOverrunOrDie\\(\\): ") + d.message +
                               ".*CheckBufferOverrunOrDie\\(\\): ABORTING\\.";
  EXPECT_DEATH(
      {
        SharedPointer<Buffer::Malloc> buffer;
        Buffer::Malloc::Create(buffer, kSize, 16, d.padding);
        buffer->GetMutableBufferPtr()[d.index] = 'x';
        buffer->CheckBufferOverrunOrDie();
      },
      expected);
}

// No check is called here: dropping the last handle must run it. Index 12 is the first byte behind
// the 12 data bytes, so the damage lies in the padding.
TEST(BufferMallocEndDeathTest, ReleasingTheLastHandleChecksTheGuards) {
  EXPECT_DEATH(
      {
        SharedPointer<Buffer> buffer;
        Buffer::Malloc::Create(buffer, 12, 16, 8);
        buffer->GetMutableBufferPtr()[12] = 'x';
        buffer.reset();
      },
      "CheckBufferOverrunOrDie\\(\\): Padding Overrun Detected\\.");
}

// With 12 data bytes and 8 of padding, index -1 is the front guard, 12 to 19 the padding and 20 to
// 23 the rear guard. Without padding the rear guard starts at 12, so the same index gives the
// other message.
INSTANTIATE_TEST_SUITE_P(
    Guards, BufferMallocDeathTest,
    testing::Values(Damage{"byte before the data", 8, -1, "Buffer Overrun Detected!!!!"},
                    Damage{"first padding byte", 8, 12, "Padding Overrun Detected\\."},
                    Damage{"last padding byte", 8, 19, "Padding Overrun Detected\\."},
                    Damage{"trailing guard", 8, 20, "Buffer Overrun Detected!!!!"},
                    Damage{"last trailing guard byte", 8, 23, "Buffer Overrun Detected!!!!"},
                    Damage{"trailing guard without padding", 0, 12, "Buffer Overrun Detected!!!!"}),
    [](const testing::TestParamInfo<Damage>& info) {
      // googletest accepts only letters, digits and underscores in a test name, so "trailing
      // guard" turns into "trailing_guard". Names must also stay distinct after this replacement.
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// ---------------------------------------------------------------------------------------
// CopyTo

TEST(Buffer, CopyToSelectsTheRequestedRange) {
  SharedPointer<Buffer::Malloc> buffer;
  ASSERT_TRUE(Buffer::Malloc::CreateCopy(buffer, "abcdef", 6, 0, 0));
  struct Case {
    uint64_t offset;
    uint64_t maxLength;
    std::string expected;
  };
  // With offset 2 and length UINT64_MAX the end would wrap round to 1 if simply added, yet "cdef"
  // is expected, so the length has to be cut to what remains. Offset 6 is exactly the end and 9
  // lies beyond it; both copy nothing.
  const Case cases[] = {{0, UINT64_MAX, "abcdef"},
                        {2, UINT64_MAX, "cdef"},
                        {2, 3, "cde"},
                        {4, 100, "ef"},
                        {5, 1, "f"},
                        {6, 1, ""},
                        {9, 1, ""},
                        {0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.maxLength);
    // Eight zeroed bytes for at most six copied ones leave a terminator in place, so the array can
    // be read as a C string.
    char out[8] = {};
    EXPECT_EQ(buffer->CopyTo(out, c.offset, c.maxLength), c.expected.size());
    EXPECT_EQ(std::string(out), c.expected);
    // The old content shows that the string is replaced and not appended to, and that it is
    // emptied when the range selects nothing.
    std::string text = "old";
    EXPECT_EQ(buffer->CopyTo(text, c.offset, c.maxLength), c.expected.size());
    EXPECT_EQ(text, c.expected);
  }
  char out[8] = {};
  EXPECT_EQ(buffer->CopyTo(out), 6u);
  EXPECT_EQ(buffer->CopyTo(static_cast<void*>(nullptr)), 0u);
  std::string text;
  EXPECT_EQ(buffer->CopyTo(text, 3), 3u);
  EXPECT_EQ(text, "def");

  SharedPointer<Buffer::Malloc> empty;
  ASSERT_TRUE(Buffer::Malloc::Create(empty, 0, 0, 0));
  text = "old";
  EXPECT_EQ(empty->CopyTo(text), 0u);
  EXPECT_EQ(text, "");
}

// ---------------------------------------------------------------------------------------
// Work

class BufferWork : public testing::Test {
 protected:
  // Keeps handles to both the block and the Work area over it, so a test can add through one and
  // look at the memory through the other. The area starts with 8 free bytes.
  void SetUp() override {
    ASSERT_TRUE(Buffer::Malloc::Create(source_, 8, 16, 4));
    ASSERT_TRUE(Buffer::Work::Create(work_, SharedPointer<Buffer>(source_)));
  }

  // Returns the bytes added but not yet removed; the pointer moves forward with the remove offset.
  std::string Waiting() const { return MemoryText(work_->GetBufferPtr(), work_->GetBufferSize()); }

  SharedPointer<Buffer::Malloc> source_;
  SharedPointer<Buffer::Work> work_;
};

TEST_F(BufferWork, AddsIntoTheSourceMemory) {
  EXPECT_EQ(work_->GetAlignment(), 16u);
  EXPECT_EQ(work_->GetFreeSize(), 8u);
  EXPECT_EQ(work_->AddBytes("abc", 3, true), 3u);
  EXPECT_EQ(MemoryText(source_->GetBufferPtr(), 3), "abc");
  EXPECT_EQ(work_->GetBufferPtr(), source_->GetBufferPtr());
  EXPECT_TRUE(work_->AddByte('d'));
  EXPECT_EQ(work_->GetUsedSize(), 4u);
  EXPECT_EQ(work_->GetFreeSize(), 4u);
  // Not enough room: partial without the flag, nothing with it.
  EXPECT_EQ(work_->AddBytes("0123456789", 10, true), 0u);
  EXPECT_EQ(work_->AddBytes("0123456789", 10, false), 4u);
  EXPECT_EQ(Waiting(), "abcd0123");
  EXPECT_FALSE(work_->AddByte('x'));
  EXPECT_EQ(work_->AddBytes("x", 1, false), 0u);
  EXPECT_EQ(work_->AddBytes(nullptr, 1, false), 0u);
}

TEST_F(BufferWork, RemovesInOrderAndRewindsWhenEmpty) {
  ASSERT_EQ(work_->AddBytes("abcdef", 6, false), 6u);
  char out[8] = {};
  // Peeking leaves the offsets alone, so the removal that follows returns the same two bytes.
  EXPECT_EQ(work_->PeekBytes(out, 2, true), 2u);
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_EQ(work_->RemoveBytes(out, 2, true), 2u);
  EXPECT_EQ(std::string(out, 2), "ab");
  EXPECT_EQ(work_->GetRemoveOffset(), 2u);
  EXPECT_EQ(Waiting(), "cdef");
  // Only four bytes wait here. With the flag set a request for five takes nothing, as the next
  // flush and its result show.
  EXPECT_EQ(work_->RemoveBytes(out, 5, true), 0u);
  EXPECT_EQ(work_->FlushBuffer(1), 1u);
  EXPECT_EQ(Waiting(), "def");

  uint8_t byte = 0xFF;
  // The index counts from the first waiting byte: in "def" index 2 is 'f' and 3 is one past the
  // end. The failing peek also overwrites the output byte with 0.
  EXPECT_TRUE(work_->PeekByte(byte, 2));
  EXPECT_EQ(byte, 'f');
  testing::internal::CaptureStderr();
  EXPECT_FALSE(work_->PeekByte(&byte, 3));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PeekByte(): Peek Past End of Buffer.\n"),
            std::string::npos);
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(work_->PeekByte(nullptr, 0));

  // Taking the last byte rewinds both offsets, so the whole area is free again.
  EXPECT_EQ(work_->RemoveBytes(out, 10, false), 3u);
  EXPECT_EQ(std::string(out, 3), "def");
  EXPECT_EQ(work_->GetRemoveOffset(), 0u);
  EXPECT_EQ(work_->GetFreeSize(), 8u);
  EXPECT_EQ(work_->FlushBuffer(0), 0u);
  EXPECT_EQ(work_->GetRemoveOffset(), 0u);
}

TEST_F(BufferWork, CompactClearAndFill) {
  ASSERT_EQ(work_->AddBytes("abcdef", 6, false), 6u);
  ASSERT_EQ(work_->FlushBuffer(4), 4u);
  // Six bytes were added and four flushed, but free space is counted behind the last added byte,
  // so it is 8 - 6 = 2. Compact moves the two waiting bytes to the front and raises it to 8 - 2 =
  // 6.
  EXPECT_EQ(work_->GetFreeSize(), 2u);
  work_->Compact();
  EXPECT_EQ(work_->GetRemoveOffset(), 0u);
  EXPECT_EQ(work_->GetFreeSize(), 6u);
  EXPECT_EQ(Waiting(), "ef");
  EXPECT_EQ(work_->AddByteRepeated('z', 3), 3u);
  EXPECT_EQ(work_->FillFreeSpace('y'), 3u);
  EXPECT_EQ(Waiting(), "efzzzyyy");
  EXPECT_EQ(work_->AddByteRepeated('z', 3), 0u);
  // Returns the number of waiting bytes it discarded, here the full area.
  EXPECT_EQ(work_->Clear(), 8u);
  EXPECT_EQ(work_->GetBufferSize(), 0u);
  EXPECT_EQ(work_->GetFreeSize(), 8u);
}

TEST(BufferWorkAlone, OverItsOwnMallocOrNothing) {
  SharedPointer<Buffer::Work> own;
  ASSERT_TRUE(Buffer::Work::Create(own, 5, 64, 0));
  EXPECT_EQ(own->GetFreeSize(), 5u);
  EXPECT_EQ(own->GetAlignment(), 64u);
  EXPECT_EQ(own->AddBytes("abcdefg", 7, false), 5u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(own->GetBufferPtr()) % 64, 0u);

  SharedPointer<Buffer::Work> none;
  // A null source is accepted and gives an area of capacity 0, on which adding and checking must
  // still work without touching memory.
  ASSERT_TRUE(Buffer::Work::Create(none, SharedPointer<Buffer>()));
  EXPECT_EQ(none->GetBufferSize(), 0u);
  EXPECT_EQ(none->GetFreeSize(), 0u);
  EXPECT_EQ(none->AddBytes("a", 1, false), 0u);
  EXPECT_FALSE(none->AddByte('a'));
  none->CheckBufferOverrunOrDie();
}

// Index 5 is the second padding byte behind four data bytes. It is damaged through the source
// handle, and the next addition through the Work area has to notice it.
TEST(BufferWorkDeathTest, AdditionChecksTheSourceGuards) {
  EXPECT_DEATH(
      {
        SharedPointer<Buffer> source;
        Buffer::Malloc::Create(source, 4, 0, 4);
        SharedPointer<Buffer::Work> work;
        Buffer::Work::Create(work, source);
        source->GetMutableBufferPtr()[5] = 1;
        work->AddByte('a');
      },
      "Padding Overrun Detected");
}

// ---------------------------------------------------------------------------------------
// External and Realloc

TEST(BufferExternal, ReleaseRunsOnceAtTheEnd) {
  // The buffer only refers to this stack array and reports the end of its use through the
  // callback. The callback captures the counter by reference, so both must outlive the handles. An
  // empty callback is accepted as well.
  uint8_t memory[4] = {'w', 'x', 'y', 'z'};
  int releases = 0;
  {
    SharedPointer<Buffer> buffer(new Buffer::External(memory, 4, [&] { ++releases; }));
    SharedPointer<Buffer> copy = buffer;
    EXPECT_EQ(buffer->GetBufferPtr(), memory);
    EXPECT_EQ(buffer->GetBufferSize(), 4u);
    EXPECT_EQ(buffer->GetAlignment(), 0u);
    EXPECT_EQ(buffer->GetReserved(), 0u);
    // The copy still holds the object, so the callback may not run yet.
    buffer.reset();
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1);
  { Buffer::External noCallback(memory, 4, zvmaf::FreeCB()); }
}

TEST(BufferRealloc, ForwardsToItsGrowableStorage) {
  SharedPointer<Buffer::Realloc> buffer;
  ASSERT_TRUE(Buffer::Realloc::Create(buffer));
  EXPECT_EQ(buffer->GetBufferPtr(), nullptr);
  EXPECT_EQ(buffer->Append("cd", 2), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->Prepend("ab", 2), zvmaf::STATUS_SUCCESS);
  // Offset 6 lies beyond the four bytes "abcd", so the gap is filled with zeros, giving "abcd",
  // two zeros and "X". The overwrite at 4 then replaces the first zero.
  EXPECT_EQ(buffer->Insert("X", 1, 6), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer->Overwrite("Y", 1, 4), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(MemoryText(buffer->GetBufferPtr(), buffer->GetBufferSize()), std::string("abcdY\0X", 7));
  EXPECT_EQ(buffer->GetCapacity(), 7u);
  // Removes "bcd". The final true also shrinks the capacity, from 7 to 4.
  EXPECT_EQ(buffer->Erase(1, 3, true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(MemoryText(buffer->GetBufferPtr(), buffer->GetBufferSize()), std::string("aY\0X", 4));
  EXPECT_EQ(buffer->GetCapacity(), 4u);

  // A Work area over a Realloc buffer sees its bytes.
  SharedPointer<Buffer::Work> work;
  ASSERT_TRUE(Buffer::Work::Create(work, SharedPointer<Buffer>(buffer)));
  EXPECT_EQ(work->GetFreeSize(), 4u);
  work.reset();

  zvmaf::ReallocBuffer storage(3);
  const uint8_t* block = storage.GetData();
  SharedPointer<Buffer::Realloc> takeover;
  // The block changes owner without being copied: the address stays the same and the source object
  // is left empty, so just one of them frees it.
  ASSERT_TRUE(Buffer::Realloc::Create(takeover, storage));
  EXPECT_EQ(takeover->GetBufferPtr(), block);
  EXPECT_EQ(takeover->GetBufferSize(), 3u);
  EXPECT_EQ(storage.GetData(), nullptr);
  EXPECT_EQ(storage.GetCapacity(), 0u);

  // Exchanges the storage while both handles keep their objects, so the three-byte block now
  // belongs to the other buffer and is released by the Free below.
  takeover->Swap(*buffer);
  EXPECT_EQ(takeover->GetBufferSize(), 4u);
  EXPECT_EQ(buffer->GetBufferPtr(), block);
  buffer->Free();
  EXPECT_EQ(buffer->GetBufferPtr(), nullptr);
  EXPECT_EQ(buffer->GetCapacity(), 0u);

  SharedPointer<Buffer::Realloc> sized;
  ASSERT_TRUE(Buffer::Realloc::Create(sized, 10));
  EXPECT_EQ(sized->GetBufferSize(), 10u);
  EXPECT_EQ(sized->GetReallocBuffer().GetCapacity(), 10u);
}

}  // namespace
