#include "zvmaf/common/zvmaf_shared_const_pointer.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <tuple>

#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace {

using ConstString = zvmaf::SharedConstPointer<const std::string>;

TEST(SharedConstPointer, SharesAnObjectPublishedThroughAWritableHandle) {
  zvmaf::SharedPointer<std::string> writable(new std::string("stream-1"));
  ConstString reader = writable;
  EXPECT_TRUE(reader.HasObject());
  EXPECT_EQ(reader.Get(), writable.Get());
  EXPECT_EQ(writable.GetReferenceCount(), 2);
  EXPECT_EQ(reader.GetRef(), "stream-1");
  writable.reset();
  EXPECT_EQ(reader.GetReferenceCount(), 1);  // The reader keeps the object alive.
  EXPECT_EQ(reader.GetRef(), "stream-1");
}

TEST(SharedConstPointer, NullMakesNoControlBlock) {
  ConstString empty(static_cast<const std::string*>(nullptr));
  EXPECT_FALSE(empty.HasObject());
  EXPECT_EQ(empty.GetReferenceCount(), 0);
  zvmaf::SharedConstPointer<const std::list<std::tuple<std::string, std::string>>> pairs(
      new std::list<std::tuple<std::string, std::string>>{{"k", "v"}});
  EXPECT_EQ(std::get<1>(pairs.GetRef().front()), "v");
}

TEST(SharedConstPointerDeathTest, GetRefOfAnEmptyHandleStops) {
  ConstString empty;
  EXPECT_DEATH(empty.GetRef(), "object != NULL");
  zvmaf::SharedPointer<std::string> writable;
  EXPECT_DEATH(writable.GetRef(), "object != NULL");
}

}  // namespace
