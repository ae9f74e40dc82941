// The reader interface's own parts: the external-buffer handle and its flags, the open
// parameters' defaults and copies, the string reads over a reader's handles, and the
// position as a seek from the current place.
#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_reader.h"

namespace {

using zvmaf::Reader;
using ExternalBuffer = zvmaf::Reader::OutputHandle::ExternalBuffer;

TEST(ReaderHandle, ExternalBufferLendsOnlyWhatItHolds) {
  uint8_t memory[16] = {};
  ExternalBuffer handle(memory, sizeof(memory));
  // Memory alone is not data: until a data size is set the handle reports a null pointer, though
  // it already owns the address of 16 bytes.
  EXPECT_EQ(handle.GetDataPointer(), nullptr);
  EXPECT_EQ(handle.GetDataSize(), 0);
  EXPECT_EQ(handle.GetOffset(), -1);
  EXPECT_FALSE(handle.IsFragment() || handle.IsFragmentStart() || handle.IsFragmentEnd());
  handle.SetDataSize(4);
  EXPECT_EQ(handle.GetDataPointer(), memory);
  EXPECT_EQ(handle.GetBufferSize(), 16);

  // The first argument sets the end mark both ways, while the second raises IsFragment. The two
  // flags are separate, so an end mark alone does not make the handle a fragment.
  handle.SetFragmentEnd(true, false);
  EXPECT_TRUE(handle.IsFragmentEnd());
  EXPECT_FALSE(handle.IsFragment());
  handle.SetFragmentEnd(false, true);
  EXPECT_FALSE(handle.IsFragmentEnd());
  EXPECT_TRUE(handle.IsFragment());
  handle.SetFragmentStart(true, false);
  handle.SetFragmentStart(false, false);  // Never clears IsFragment.
  EXPECT_TRUE(handle.IsFragment());

  uint8_t other[2] = {};
  handle.SetBuffer(other, 2);
  EXPECT_EQ(handle.GetDataPointer(), other);
  EXPECT_EQ(handle.GetDataSize(), 4);  // The data size stays with a new buffer.
}

TEST(ReaderOpenParams, DefaultsAndIndependentCopies) {
  Reader::OpenParams params;
  EXPECT_EQ(params.bufferEntrySize, 1500);
  EXPECT_EQ(params.bufferEntryCount, 6826);
  EXPECT_FALSE(params.startPaused);
  EXPECT_FALSE(params.interruptCB);
  EXPECT_FALSE(params.outputCB);
  EXPECT_FALSE(params.ioStats.HasObject());
  EXPECT_FALSE(params.logger.HasObject());

  // Static, because the lambda below must convert to a plain function pointer and so cannot
  // capture locals. The user pointer is the only per-call state it receives.
  static int calls = 0;
  static void* seenUser = nullptr;
  int user = 0;
  params.SetOutputCB([](const Reader::OutputHandle&, void* u) { ++calls, seenUser = u; }, &user);
  // Copied after the callback is set, so the copy must carry the function and its user pointer,
  // while later changes to its url and sizes stay out of the original.
  Reader::OpenParams copy(params);
  copy.url = "udp://x";
  copy.bufferEntrySize = 1;
  EXPECT_TRUE(params.url.empty());
  EXPECT_EQ(params.bufferEntrySize, 1500);
  uint8_t byte = 0;
  ExternalBuffer handle(&byte, 1);
  copy.outputCB(handle);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenUser, &user);
  // The cast gives nullptr the plain function type. A null function must leave outputCB empty, so
  // that a test of the callback before calling it still works.
  params.SetOutputCB(static_cast<Reader::OutputFunction>(nullptr));
  EXPECT_FALSE(params.outputCB);
}

// A reader that hands out one prepared handle at a time and reports a chosen status.
class ScriptedReader : public Reader {
 public:
  int GetType() override { return TYPE_UNSET; }
  zvmaf::Status Start() override { return zvmaf::STATUS_SUCCESS; }
  zvmaf::Status Pause() override { return zvmaf::STATUS_UNIMPLEMENTED; }
  zvmaf::Status UnPause() override { return zvmaf::STATUS_UNIMPLEMENTED; }
  using Reader::Read;
  using Reader::ReadNonBlocking;
  // Answers -1 throughout, so the text the string reads return below can come only from a handle.
  // Without the using lines above, these overrides would hide the base's string overloads.
  int64_t Read(void*, size_t) override { return -1; }
  const OutputHandle* Read() override { return next; }
  // Hands out the handle whatever the status, so a test can pair a null handle with success or
  // with a failure.
  zvmaf::Status ReadNonBlocking(const OutputHandle** out) override {
    *out = next;
    return nonBlockingStatus;
  }
  zvmaf::Status GetStatus() override { return status; }
  // Records its arguments and returns a fixed 77, which shows both what the base class passed on
  // and that it returned the answer unchanged.
  int64_t Seek(int64_t offset, int whence) override {
    lastSeek = {offset, whence};
    return 77;
  }
  zvmaf::Status Close() override { return zvmaf::STATUS_SUCCESS; }

  // Borrowed, not owned, and not advanced by a read: the same handle comes back until the test
  // sets another.
  const OutputHandle* next = nullptr;
  zvmaf::Status status = zvmaf::STATUS_SUCCESS;
  zvmaf::Status nonBlockingStatus = zvmaf::STATUS_SUCCESS;
  std::pair<int64_t, int> lastSeek{-1, -1};
};

TEST(Reader, StringReadsAndThePosition) {
  ScriptedReader reader;
  uint8_t bytes[] = {'a', 'b', 'c'};
  ExternalBuffer handle(bytes, 3);
  handle.SetDataSize(3);
  // The old text shows that a read replaces the string rather than appending to it.
  std::string data = "old";
  const Reader::OutputHandle* out = nullptr;
  reader.next = &handle;
  EXPECT_EQ(reader.Read(data, &out), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(out, &handle);

  // No handle while the reader claims success is an input error, not a silent success.
  reader.next = nullptr;
  EXPECT_EQ(reader.Read(data, &out), zvmaf::STATUS_IO_ERROR);
  EXPECT_TRUE(data.empty());
  // With no handle, a status other than success is passed on as it is. The null second argument
  // shows that a caller may decline the handle.
  reader.status = zvmaf::STATUS_EOS;
  EXPECT_EQ(reader.Read(data, nullptr), zvmaf::STATUS_EOS);

  // The handle is still null here, and the status of the non-blocking call itself is what comes
  // back.
  reader.nonBlockingStatus = zvmaf::STATUS_TIMEDOUT;
  EXPECT_EQ(reader.ReadNonBlocking(data, &out), zvmaf::STATUS_TIMEDOUT);
  reader.nonBlockingStatus = zvmaf::STATUS_SUCCESS;
  reader.next = &handle;
  EXPECT_EQ(reader.ReadNonBlocking(data, nullptr), zvmaf::STATUS_SUCCESS);
  EXPECT_EQ(data, "abc");

  // The position is whatever Seek answers for offset 0 and whence 1, so a reader needs a working
  // Seek to report one.
  EXPECT_EQ(reader.GetPosition(), 77);
  EXPECT_EQ(reader.lastSeek, std::make_pair(int64_t{0}, 1));
  // The static forms take the reader as the last argument and forward to it, with offset and
  // whence in unchanged order.
  EXPECT_EQ(Reader::Seek(5, 2, &reader), 77);
  EXPECT_EQ(reader.lastSeek, std::make_pair(int64_t{5}, 2));
  EXPECT_EQ(Reader::Close(&reader), zvmaf::STATUS_SUCCESS);
}

}  // namespace
