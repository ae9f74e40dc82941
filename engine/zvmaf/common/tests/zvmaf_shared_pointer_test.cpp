/*
 * Follows ownership in the reference-counted holder from construction through copy, assignment,
 * swap and reset, using a type that counts its destructions in a static. The tests share that
 * static, so one that checks it must zero it first. A null pointer has to leave the holder empty
 * with a count of 0, whether it arrives raw, with a deleter, from std::shared_ptr or through
 * aliasing.
 */
#include "zvmaf/common/zvmaf_shared_pointer.h"

#include <gtest/gtest.h>

#include <new>

namespace {

struct Counted {
  static int destroyed;
  virtual ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

struct Derived : Counted {};

TEST(SharedPointer, NullPointerHasNoControlBlockAndNoDisposal) {
  int calls = 0;
  {
    zvmaf::SharedPointer<Counted> empty(static_cast<Counted*>(nullptr));
    zvmaf::SharedPointer<Counted> withDeleter(static_cast<Counted*>(nullptr),
                                              [&](Counted*) { ++calls; });
    EXPECT_FALSE(empty.HasObject());
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty.GetReferenceCount(), 0);
    EXPECT_FALSE(withDeleter.HasObject());
    EXPECT_EQ(withDeleter.GetReferenceCount(), 0);
  }
  EXPECT_EQ(calls, 0);
}

TEST(SharedPointer, CountsOwnersAndDisposesOnce) {
  Counted::destroyed = 0;
  zvmaf::SharedPointer<Counted> a(new Counted);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  {
    zvmaf::SharedPointer<Counted> b = a;
    EXPECT_EQ(a.GetReferenceCount(), 2);
    EXPECT_EQ(b.GetReferenceCount(), 2);
  }
  EXPECT_EQ(a.GetReferenceCount(), 1);
  // Self-assignment and self-swap must keep the count at 1; an assignment that released its old
  // object before taking the new one would destroy the object here.
  auto* self = &a;
  a = *self;
  a.Swap(a);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  a.reset();
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_FALSE(a.HasObject());
}

TEST(SharedPointer, SwapWithEmptyMovesObjectAndDerivedConvertsToBase) {
  zvmaf::SharedPointer<Counted> a(new Counted);
  Counted* object = a.Get();
  zvmaf::SharedPointer<Counted> empty;
  a.Swap(empty);
  EXPECT_FALSE(a.HasObject());
  EXPECT_EQ(empty.Get(), object);
  EXPECT_EQ(empty.GetReferenceCount(), 1);

  zvmaf::SharedPointer<Derived> derived(new Derived);
  zvmaf::SharedPointer<Counted> base;
  base = derived;
  EXPECT_EQ(base.Get(), derived.Get());
  EXPECT_EQ(derived.GetReferenceCount(), 2);
}

TEST(SharedPointer, NullFromStandardOrAliasingFormsIsEmpty) {
  std::shared_ptr<Counted> standardNull(static_cast<Counted*>(nullptr), [](Counted*) {});
  zvmaf::SharedPointer<Counted> converted(standardNull);
  EXPECT_FALSE(converted.HasObject());
  EXPECT_EQ(converted.GetReferenceCount(), 0);
  // The standard pointer owns a control block although its object is null, so a conversion that
  // took a share would show 2.
  EXPECT_EQ(standardNull.use_count(), 1);

  zvmaf::SharedPointer<Counted> owner(new Counted);
  zvmaf::SharedPointer<Counted> alias(owner, static_cast<Counted*>(nullptr));
  EXPECT_FALSE(alias.HasObject());
  // Unlike std::shared_ptr's aliasing constructor, a null alias takes no share in the owner, so
  // the count stays 1.
  EXPECT_EQ(owner.GetReferenceCount(), 1);
}

TEST(SharedPointerDeathTest, GetRefOnEmptyHolderAborts) {
  zvmaf::SharedPointer<Counted> empty;
  EXPECT_DEATH(empty.GetRef(), "Assertion Failed - 'object != NULL'");
}

}  // namespace
