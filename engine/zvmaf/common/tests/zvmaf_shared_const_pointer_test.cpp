#include "zvmaf/common/zvmaf_shared_const_pointer.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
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

// A standard holder may own a null object together with a control block (made with a
// deleter, or by aliasing); a read-only handle made from one is empty, as a SharedPointer is.
TEST(SharedConstPointer, StandardHolderOfNullGivesAnEmptyHandle) {
  int deleted = 0;
  const std::shared_ptr<std::string> owningNull(static_cast<std::string*>(nullptr),
                                                [&deleted](std::string*) { ++deleted; });
  const std::shared_ptr<const std::string> constNull(owningNull);
  const std::shared_ptr<std::string> owner(new std::string("x"));
  const std::shared_ptr<std::string> aliasNull(owner, static_cast<std::string*>(nullptr));
  for (const ConstString& handle :
       {ConstString(owningNull), ConstString(constNull), ConstString(aliasNull)}) {
    EXPECT_FALSE(handle.HasObject());
    EXPECT_EQ(handle.Get(), nullptr);
    EXPECT_EQ(handle.GetReferenceCount(), 0);
  }
  EXPECT_EQ(owningNull.use_count(), 2);  // Only its own copy of constNull shares it.
  EXPECT_EQ(owner.use_count(), 2);       // aliasNull.

  // Assigning a held object keeps it; a held object through a standard holder is shared.
  ConstString assigned = std::shared_ptr<const std::string>(owner);
  EXPECT_TRUE(assigned.HasObject());
  EXPECT_EQ(assigned.GetRef(), "x");
  EXPECT_EQ(deleted, 0);
}

TEST(SharedConstPointerDeathTest, GetRefOfAnEmptyHandleStops) {
  ConstString empty;
  EXPECT_DEATH(empty.GetRef(), "object != NULL");
  zvmaf::SharedPointer<std::string> writable;
  EXPECT_DEATH(writable.GetRef(), "object != NULL");
}

}  // namespace
