#include "zvmaf/common/zvmaf_realloc_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "zvmaf/common/zvmaf_buffer.h"

// Requests far beyond any machine must fail with a null result here, also under the sanitizers
// (the test support sets their allocator_may_return_null).

namespace {

using zvmaf::ReallocBuffer;

std::string Contents(const ReallocBuffer& buffer) {
  if (buffer.GetData() == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

void Fill(ReallocBuffer& buffer, const std::string& text) {
  ASSERT_EQ(buffer.Copy(text.data(), text.size(), true), zvmaf::STATUS_SUCCESS);
}

TEST(ReallocBuffer, NewBufferHasNoBlock) {
  ReallocBuffer buffer;
  EXPECT_EQ(buffer.GetData(), nullptr);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(buffer.GetCapacity(), 0u);

  ReallocBuffer sized(16);
  EXPECT_NE(sized.GetData(), nullptr);
  EXPECT_EQ(sized.GetSize(), 16u);
  EXPECT_EQ(sized.GetCapacity(), 16u);

  // An initial size that cannot be had leaves the buffer empty, silently.
  testing::internal::CaptureStderr();
  ReallocBuffer impossible(uint64_t{1} << 62);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("ERROR:"), std::string::npos);
  EXPECT_EQ(impossible.GetData(), nullptr);
  EXPECT_EQ(impossible.GetSize(), 0u);
  EXPECT_EQ(impossible.GetCapacity(), 0u);
}

// Each case starts from `start` copied in exactly (capacity equal to its length) and checks
// the contents and the capacity afterwards: growth is always to exactly the size needed, and
// only the exact flag gives memory back.
struct EditCase {
  const char* name;
  std::string start;
  std::function<zvmaf::Status(ReallocBuffer&)> edit;
  std::string contents;
  uint64_t capacity;
};

TEST(ReallocBuffer, EditsKeepContentsAndExactCapacity) {
  const std::string XY = "XY";
  const EditCase cases[] = {
      {"append to empty", "", [](ReallocBuffer& b) { return b.Append("abc", 3); }, "abc", 3},
      {"append grows exactly", "abc", [](ReallocBuffer& b) { return b.Append("de", 2); }, "abcde", 5},
      {"append nothing", "abc", [](ReallocBuffer& b) { return b.Append("de", 0); }, "abc", 3},
      {"append null source", "abc",
       [](ReallocBuffer& b) { return b.Append(static_cast<const void*>(nullptr), 2); }, "abc", 3},
      {"prepend", "cd", [](ReallocBuffer& b) { return b.Prepend("ab", 2); }, "abcd", 4},
      {"prepend to empty", "", [](ReallocBuffer& b) { return b.Prepend("ab", 2); }, "ab", 2},
      {"insert inside", "abc", [&](ReallocBuffer& b) { return b.Insert(XY.data(), 2, 1); }, "aXYbc", 5},
      {"insert at end", "abc", [&](ReallocBuffer& b) { return b.Insert(XY.data(), 2, 3); }, "abcXY", 5},
      {"insert past end zero-fills the gap", "abc",
       [&](ReallocBuffer& b) { return b.Insert(XY.data(), 2, 5); }, std::string("abc\0\0XY", 7), 7},
      {"write inside", "abc", [](ReallocBuffer& b) { return b.Write("Z", 1, 1); }, "aZc", 3},
      {"write at end", "abc", [](ReallocBuffer& b) { return b.Write("Z", 1, 3); }, "abcZ", 4},
      {"write across end", "abc", [](ReallocBuffer& b) { return b.Write("YZ", 2, 2); }, "abYZ", 4},
      {"write past end zero-fills the gap", "abc", [](ReallocBuffer& b) { return b.Write("Z", 1, 5); },
       std::string("abc\0\0Z", 6), 6},
      {"remove inside", "abcd", [](ReallocBuffer& b) { return b.Remove(1, 1, false); }, "acd", 4},
      {"remove inside exact", "abcd", [](ReallocBuffer& b) { return b.Remove(1, 1, true); }, "acd", 3},
      {"remove past end", "abcd", [](ReallocBuffer& b) { return b.Remove(2, 10, false); }, "ab", 4},
      {"remove at end changes nothing", "abcd", [](ReallocBuffer& b) { return b.Remove(4, 1, true); }, "abcd",
       4},
      {"remove nothing", "abcd", [](ReallocBuffer& b) { return b.Remove(1, 0, true); }, "abcd", 4},
      {"remove all exact frees", "abcd", [](ReallocBuffer& b) { return b.Erase(0, 4, true); }, "", 0},
      {"shrink", "abcd", [](ReallocBuffer& b) { return b.Shrink(2, false); }, "ab", 4},
      {"shrink exact", "abcd", [](ReallocBuffer& b) { return b.Shrink(2, true); }, "ab", 2},
      {"shrink past size exact frees", "abcd", [](ReallocBuffer& b) { return b.Shrink(9, true); }, "", 0},
      {"resize to 0 keeps block", "abcd", [](ReallocBuffer& b) { return b.Resize(0, false); }, "", 4},
      {"resize to 0 exact frees", "abcd", [](ReallocBuffer& b) { return b.Resize(0, true); }, "", 0},
      {"resize smaller exact", "abcd", [](ReallocBuffer& b) { return b.Resize(3, true); }, "abc", 3},
      {"resize within capacity", "abcd", [](ReallocBuffer& b) { return b.Resize(1, false); }, "a", 4},
      {"grow then trim back", "abcd",
       [](ReallocBuffer& b) {
         b.Grow(4);
         return b.Shrink(4, false);
       },
       "abcd", 8},
      {"copy smaller keeps block", "abcd", [](ReallocBuffer& b) { return b.Copy("xy", 2, false); }, "xy", 4},
      {"copy smaller exact", "abcd", [](ReallocBuffer& b) { return b.Copy("xy", 2, true); }, "xy", 2},
      {"copy nothing exact frees", "abcd", [](ReallocBuffer& b) { return b.Copy("xy", 0, true); }, "", 0},
      {"overwrite forwards to write", "abc", [](ReallocBuffer& b) { return b.Overwrite("Z", 1, 0); }, "Zbc",
       3},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReallocBuffer buffer;
    Fill(buffer, c.start);
    ASSERT_EQ(buffer.GetCapacity(), c.start.size());
    EXPECT_EQ(c.edit(buffer), zvmaf::STATUS_SUCCESS);
    EXPECT_EQ(Contents(buffer), c.contents);
    EXPECT_EQ(buffer.GetSize(), c.contents.size());
    EXPECT_EQ(buffer.GetCapacity(), c.capacity);
    EXPECT_EQ(buffer.GetData() == nullptr, c.contents.empty());
  }
}

TEST(ReallocBuffer, InsertPastEndZeroFillsBytesLeftInTheBlock) {
  // Earlier contents still sit in the block after a shrink; the gap must not show them.
  ReallocBuffer buffer;
  Fill(buffer, "abcdefgh");
  ASSERT_EQ(buffer.Shrink(6, false), zvmaf::STATUS_SUCCESS);
  ASSERT_EQ(buffer.Insert("Z", 1, 5), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), std::string("ab\0\0\0Z", 6));
  EXPECT_EQ(buffer.GetCapacity(), 8u);
}

TEST(ReallocBuffer, CopyWithoutSourceOnlySizes) {
  ReallocBuffer buffer;
  EXPECT_EQ(buffer.Copy(static_cast<const void*>(nullptr), 8, false), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer.GetSize(), 8u);
  EXPECT_EQ(buffer.GetCapacity(), 8u);
  EXPECT_NE(buffer.GetData(), nullptr);
}

TEST(ReallocBuffer, SourceInsideTheBufferItselfIsSafe) {
  // Reallocation may move the block the source points into.
  ReallocBuffer buffer;
  Fill(buffer, "abc");
  ASSERT_EQ(buffer.Append(buffer), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "abcabc");
  ASSERT_EQ(buffer.Insert(buffer.GetData(), 2, 1), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "aabbcabc");
  ASSERT_EQ(buffer.Prepend(buffer.GetData() + 6, 2), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "bcaabbcabc");
  ASSERT_EQ(buffer.Write(buffer.GetData(), 10, 8), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "bcaabbcabcaabbcabc");
  ASSERT_EQ(buffer.Copy(buffer, true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "bcaabbcabcaabbcabc");
  ASSERT_EQ(buffer.Copy(buffer.GetData() + 2, 3, true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "aab");
}

TEST(ReallocBuffer, FailedAllocationChangesNothing) {
  const char source[4] = {'w', 'x', 'y', 'z'};
  const uint64_t huge = uint64_t{1} << 62;
  const std::function<zvmaf::Status(ReallocBuffer&)> failing[] = {
      [&](ReallocBuffer& b) { return b.Append(source, huge); },
      [&](ReallocBuffer& b) { return b.Prepend(source, huge); },
      [&](ReallocBuffer& b) { return b.Insert(source, 2, huge); },
      [&](ReallocBuffer& b) { return b.Insert(source, 2, UINT64_MAX - 1); },
      [&](ReallocBuffer& b) { return b.Write(source, 2, huge); },
      [&](ReallocBuffer& b) { return b.Write(source, 2, UINT64_MAX - 1); },
      [&](ReallocBuffer& b) { return b.Copy(source, huge, false); },
      [&](ReallocBuffer& b) { return b.Grow(huge); },
      [&](ReallocBuffer& b) { return b.Grow(UINT64_MAX); },
      [&](ReallocBuffer& b) { return b.Resize(huge, false); },
  };
  for (size_t i = 0; i < std::size(failing); ++i) {
    SCOPED_TRACE(i);
    ReallocBuffer buffer;
    Fill(buffer, "abcd");
    ASSERT_EQ(buffer.Shrink(1, false), zvmaf::STATUS_SUCCESS);
    const uint8_t* block = buffer.GetData();
    EXPECT_EQ(failing[i](buffer), zvmaf::STATUS_INSUFFICIENT_MEMORY);
    EXPECT_EQ(Contents(buffer), "abc");
    EXPECT_EQ(buffer.GetCapacity(), 4u);
    EXPECT_EQ(buffer.GetData(), block);
  }
}

TEST(ReallocBuffer, SwapAndFreeExchangeAndDropStorage) {
  ReallocBuffer a;
  ReallocBuffer b;
  Fill(a, "abc");
  Fill(b, "wxyz");
  ASSERT_EQ(b.Shrink(1, false), zvmaf::STATUS_SUCCESS);
  zvmaf::Swap(a, b);
  EXPECT_EQ(Contents(a), "wxy");
  EXPECT_EQ(a.GetCapacity(), 4u);
  EXPECT_EQ(Contents(b), "abc");
  EXPECT_EQ(b.GetCapacity(), 3u);
  a.Free();
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetSize(), 0u);
  EXPECT_EQ(a.GetCapacity(), 0u);
}

TEST(ReallocBuffer, BufferSourcesUseTheirVisibleBytes) {
  zvmaf::SharedPointer<zvmaf::Buffer::Malloc> malloc;
  ASSERT_TRUE(zvmaf::Buffer::Malloc::CreateCopy(malloc, "12345", 5, 16, 8));
  ASSERT_TRUE(malloc->SetBufferSize(3));
  ReallocBuffer buffer;
  Fill(buffer, "ab");
  EXPECT_EQ(buffer.Append(*malloc), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer.Prepend(*malloc), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(buffer.Insert(*malloc, 4), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "123a123b123");
  EXPECT_EQ(buffer.Write(*malloc, 10), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "123a123b12123");
  EXPECT_EQ(buffer.Copy(*malloc, true), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(Contents(buffer), "123");
  EXPECT_EQ(buffer.GetCapacity(), 3u);
}

TEST(ReallocBufferDeathTest, DamagedMagicStopsTheProcess) {
  // The magic follows the block pointer and the two sizes.
  constexpr size_t kMagicOffset = sizeof(void*) + 2 * sizeof(uint64_t);
  EXPECT_DEATH(
      {
        alignas(ReallocBuffer) unsigned char storage[sizeof(ReallocBuffer)];
        auto* buffer = new (storage) ReallocBuffer(4);
        std::memset(storage + kMagicOffset, 0, sizeof(uint32_t));
        buffer->~ReallocBuffer();
      },
      "Object Integrity Check Failed.*magic_ == MAGIC");
}

}  // namespace
