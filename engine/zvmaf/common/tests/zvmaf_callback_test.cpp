/*
 * Checks the adapters that turn plain C function pointers, with or without a trailing user-data
 * pointer, into callable objects. The C functions record their arguments in one shared global,
 * which a test resets before use and compares with what it passed in. Setters and release
 * callbacks follow, including what happens when a null pointer is released.
 */
#include "zvmaf/common/zvmaf_callback.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// What the C side saw on its last call.
struct Seen {
  // Carried forward by the recorders, so it grows until a test resets the record, while the other
  // fields describe just the last call.
  int calls = 0;
  const void* ptr = nullptr;
  uint64_t size = 0;
  int64_t offset = 0;
  int whence = 0;
  zvmaf::Status status = zvmaf::STATUS_UNSET;
  void* data = nullptr;
};
Seen seen;

int64_t ReadWithData(uint8_t* buffer, uint64_t size, void* data) {
  seen = {seen.calls + 1, buffer, size, 0, 0, zvmaf::STATUS_UNSET, data};
  // A negative result that matches no argument, so it can only arrive if the adapter passes it
  // through unchanged.
  return -7;
}
int64_t ReadPlain(uint8_t* buffer, uint64_t size) {
  seen = {seen.calls + 1, buffer, size, 0, 0, zvmaf::STATUS_UNSET, nullptr};
  return static_cast<int64_t>(size) * 2;
}
int64_t WriteWithData(const uint8_t* buffer, uint64_t size, void* data) {
  seen = {seen.calls + 1, buffer, size, 0, 0, zvmaf::STATUS_UNSET, data};
  return static_cast<int64_t>(size);
}
int64_t SeekWithData(int64_t offset, int whence, void* data) {
  seen = {seen.calls + 1, nullptr, 0, offset, whence, zvmaf::STATUS_UNSET, data};
  return offset + whence;
}
int64_t SeekPlain(int64_t offset, int whence) {
  seen = {seen.calls + 1, nullptr, 0, offset, whence, zvmaf::STATUS_UNSET, nullptr};
  return -offset;
}
void StatusWithData(zvmaf::Status status, void* data) {
  seen = {seen.calls + 1, nullptr, 0, 0, 0, status, data};
}
bool BoolWithData(void* data) {
  ++seen.calls;
  // Reads the flag at the time of the call, which lets the test change the answer after the
  // adapter was made.
  return *static_cast<bool*>(data);
}
int IntPlainA() { return 11; }
int IntPlainB() { return 22; }
// Counts in an int owned by the test, so calls made through different user data can be told apart.
void CountData(void* data) { ++*static_cast<int*>(data); }
int plainCalls = 0;
void CountPlain() { ++plainCalls; }

TEST(Callback, UserDataFormsPassArgumentsInOrderThenUserDataAndReturnResultUnchanged) {
  int anchor = 0;
  void* data = &anchor;
  uint8_t buffer[128];
  seen = {};

  zvmaf::ReadCB read = zvmaf::MakeReadCB(&ReadWithData, data);
  EXPECT_EQ(read(buffer, 100), -7);
  EXPECT_EQ(seen.ptr, buffer);
  EXPECT_EQ(seen.size, 100u);
  EXPECT_EQ(seen.data, data);

  zvmaf::WriteCB write = zvmaf::MakeWriteCB(&WriteWithData, data);
  EXPECT_EQ(write(buffer, 5), 5);
  EXPECT_EQ(seen.ptr, buffer);
  EXPECT_EQ(seen.data, data);

  zvmaf::SeekCB seek = zvmaf::MakeSeekCB(&SeekWithData, data);
  EXPECT_EQ(seek(-40, 2), -38);
  EXPECT_EQ(seen.offset, -40);
  EXPECT_EQ(seen.whence, 2);
  EXPECT_EQ(seen.data, data);

  zvmaf::StatusCB status = zvmaf::MakeStatusCB(&StatusWithData, data);
  status(zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(seen.status, zvmaf::STATUS_TIMEDOUT);
  EXPECT_EQ(seen.data, data);

  bool answer = true;
  zvmaf::BoolCB predicate = zvmaf::MakeBoolCB(&BoolWithData, &answer);
  EXPECT_TRUE(predicate());
  answer = false;  // The adapter holds the pointer, not a copy of what it points at.
  EXPECT_FALSE(predicate());

  int count = 0;
  zvmaf::FreeCB release = zvmaf::MakeFreeCB(&CountData, &count);
  // The copy carries the same user-data pointer, so calling both raises one counter to 2.
  zvmaf::FreeCB copy = release;
  release();
  copy();
  EXPECT_EQ(count, 2);
  // Read, write, seek and status make one call each and the predicate two; the release function
  // does not touch this record.
  EXPECT_EQ(seen.calls, 6);
}

TEST(Callback, FormsWithoutUserDataPassExactlyTheirArguments) {
  uint8_t buffer[8];
  seen = {};
  zvmaf::ReadCB read = zvmaf::MakeReadCB(&ReadPlain);
  EXPECT_EQ(read(buffer, 4), 8);
  EXPECT_EQ(seen.ptr, buffer);
  EXPECT_EQ(seen.size, 4u);

  zvmaf::SeekCB seek = zvmaf::MakeSeekCB(&SeekPlain);
  EXPECT_EQ(seek(9, 1), -9);
  EXPECT_EQ(seen.offset, 9);
  EXPECT_EQ(seen.whence, 1);

  EXPECT_EQ(zvmaf::MakeIntCB(&IntPlainA)(), 11);
  plainCalls = 0;
  zvmaf::MakeVoidCB(&CountPlain)();
  EXPECT_EQ(plainCalls, 1);
}

TEST(Callback, SettersReplaceWhatTheObjectHeld) {
  zvmaf::IntCB query = zvmaf::MakeIntCB(&IntPlainA);
  zvmaf::SetIntCB(query, &IntPlainB);
  EXPECT_EQ(query(), 22);

  int first = 0;
  int second = 0;
  zvmaf::FreeCB release = zvmaf::MakeFreeCB(&CountData, &first);
  // Replaces function and data together: the first counter must stay at 0.
  zvmaf::SetFreeCB(release, &CountData, &second);
  release();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);

  seen = {};
  zvmaf::ReadCB read;  // An empty object takes a callable too.
  zvmaf::SetReadCB(read, &ReadWithData, &first);
  uint8_t byte = 0;
  EXPECT_EQ(read(&byte, 1), -7);
  EXPECT_EQ(seen.data, &first);
}

TEST(Callback, ReleaseCallbacks) {
  // Freed through the C allocator; a leak or double free shows under the sanitizers.
  void* memory = std::malloc(64);
  ASSERT_NE(memory, nullptr);
  zvmaf::FreeCB release;
  // From here the callback is responsible for the memory and must be called exactly once.
  zvmaf::SetCRuntimeFreeCB(release, memory);
  release();

  int onStack = 5;
  zvmaf::FreeCB keep = zvmaf::MakeNULLFreeCB(&onStack);
  // This release does nothing, so it can be called repeatedly and given memory that is not from
  // the heap.
  for (int i = 0; i < 3; ++i) keep();
  zvmaf::MakeNULLFreeCB()();
  EXPECT_EQ(onStack, 5);
}

TEST(CallbackDeathTest, CRuntimeReleaseOfNullStopsWhenCalledNotWhenMade) {
  // Making the callback with null succeeds; the assertion sits in the function it calls, so the
  // process stops only on the call.
  zvmaf::FreeCB release = zvmaf::MakeCRuntimeFreeCB(nullptr);
  EXPECT_DEATH(release(), "ptr != NULL");
  EXPECT_DEATH(zvmaf::CRuntimeFreeCBFunction(nullptr), "CRuntimeFreeCBFunction");
}

}  // namespace
