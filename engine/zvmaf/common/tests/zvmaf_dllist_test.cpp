/*
 * Exercises the intrusive doubly linked list: linking at each position, unlinking, moving whole
 * lists, deletion at the end of a list, and the checks that stop the process on misuse. The tests
 * fill lists with heap-allocated Items and mostly compare what the Numbers helper reads back, so a
 * broken link, end pointer or count shows up even where a test looks only at the order. A list
 * deletes what is still linked when it ends, so tests delete only the items they have unlinked.
 * Misuse cases run as death tests, each in a child process, with the expected assertion text as a
 * pattern.
 */
#include "zvmaf/common/zvmaf_dllist.h"

#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zvmaf::DLLIST;
using zvmaf::DLLISTBase;

// The links live inside the item, inherited from NODE, so an item can be in one list at a time.
// The optional counter lets a test see when the list deletes an item; it has to outlive every Item
// that points to it.
struct Item : DLLISTBase::NODE {
  explicit Item(int n, int* deaths = nullptr) : number(n), deaths_(deaths) {}
  ~Item() override {
    if (deaths_ != nullptr) ++*deaths_;
  }
  int number;
  int* deaths_;
};

using List = DLLIST<Item>;

// The numbers read head to tail, checked against the walk from the tail, the links of the
// ends and the count.
std::vector<int> Numbers(const List& list) {
  // Null as the starting item asks GetNext for the first item and GetPrev for the last, so both
  // loops also cover the empty list without a separate branch.
  std::vector<int> forward;
  for (const Item* item = list.GetNext(static_cast<const Item*>(nullptr)); item != nullptr;
       item = list.GetNext(item)) {
    EXPECT_TRUE(list.IsMember(item));
    forward.push_back(item->number);
  }
  std::vector<int> backward;
  for (const Item* item = list.GetPrev(static_cast<const Item*>(nullptr)); item != nullptr;
       item = list.GetPrev(item)) {
    // Inserting at the front turns the walk from the tail back into head-to-tail order: for 1, 2,
    // 3 it builds {3}, {2, 3}, {1, 2, 3}, which can be compared directly with the forward walk.
    backward.insert(backward.begin(), item->number);
  }
  // These are EXPECT checks because the ASSERT macros return without a value and cannot be used in
  // a function that returns a vector.
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<int64_t>(forward.size()), list.GetCount());
  EXPECT_EQ(list.Size(), list.GetCount());
  EXPECT_EQ(list.GetHead() == nullptr, forward.empty());
  // An empty list has null ends, so the links of the ends can be read only when something was
  // found.
  if (!forward.empty()) {
    EXPECT_EQ(list.GetHead()->m_prev, nullptr);
    EXPECT_EQ(list.GetTail()->m_next, nullptr);
    EXPECT_EQ(list.GetFirst(), list.GetHead());
    EXPECT_EQ(list.GetLast(), list.GetTail());
  }
  return forward;
}

// Hands each new item over to the list. Whatever a test does not unlink is deleted with the list,
// so callers keep no pointers to free.
void Fill(List& list, std::initializer_list<int> numbers) {
  for (int n : numbers) list.LinkToTail(new Item(n));
}

TEST(DLLIST, EmptyListAnswersNull) {
  List list;
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetNext(nullptr), nullptr);
  EXPECT_EQ(list.GetPrev(nullptr), nullptr);
  EXPECT_EQ(list.UnlinkHead(), nullptr);
  EXPECT_EQ(list.UnlinkTail(), nullptr);
  EXPECT_EQ(list.PopHead(), nullptr);
  EXPECT_FALSE(list.IsMember(nullptr));
  EXPECT_EQ(list.GetCount(), 0);

  // This item is never linked, so it may live on the stack: a linked item would be deleted by its
  // list, and destroying one while it is linked stops the process.
  Item item(1);
  EXPECT_FALSE(list.IsMember(&item));
  EXPECT_TRUE(item.Orphaned());
  EXPECT_EQ(DLLISTBase::GetNodeList(&item), nullptr);
  EXPECT_EQ(DLLISTBase::GetNodeList(static_cast<DLLISTBase::NODE*>(nullptr)), nullptr);
}

TEST(DLLIST, LinksInEveryPositionKeepOrder) {
  List list;
  // The index equals the item's number, so slot 0 stays unused and the calls below read like the
  // order they build.
  Item* items[8];
  for (int n = 1; n <= 7; ++n) items[n] = new Item(n);
  // The list grows as 2; 2 7; 1 2 7; 1 2 6 7; 1 2 3 6 7; 1 2 3 5 6 7; 1 2 3 4 5 6 7. That covers
  // linking before the head, before the tail and between two inner items.
  list.LinkToTail(items[2]);
  list.LinkToTail(items[7]);
  list.LinkBefore(items[2], items[1]);
  list.LinkBefore(items[7], items[6]);
  list.LinkAfter(items[2], items[3]);
  list.LinkBefore(items[6], items[5]);
  list.LinkBefore(items[5], items[4]);
  EXPECT_EQ(Numbers(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(DLLISTBase::GetNodeList(items[4]), &list);

  List other;
  Item* zero = new Item(0);
  Item* eight = new Item(8);
  other.LinkToHead(eight);
  other.LinkToHead(zero);
  // Eight is the tail here, so linking after it must also move the tail pointer; Numbers would see
  // a stale one.
  other.LinkAfter(eight, new Item(9));
  EXPECT_EQ(Numbers(other), (std::vector<int>{0, 8, 9}));
  // Zero is linked, but elsewhere: membership depends on which list holds the item, not just on
  // whether it is in one.
  EXPECT_FALSE(list.IsMember(zero));
  EXPECT_TRUE(other.IsMember(zero));
}

// Unlink with false gives the item back as an orphan that the caller must delete; with true it
// deletes the item and returns null.
TEST(DLLIST, UnlinkingRepairsTheNeighbours) {
  struct Case {
    const char* name;
    int unlink;  // the number to take out of 1..4
    std::vector<int> left;
  };
  const Case cases[] = {{"head", 1, {2, 3, 4}},
                        {"middle", 2, {1, 3, 4}},
                        {"before tail", 3, {1, 2, 4}},
                        {"tail", 4, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list;
    Fill(list, {1, 2, 3, 4});
    // The walk has no null check, so the number in each case must be one of 1 to 4.
    Item* item = list.GetHead();
    while (item->number != c.unlink) item = list.GetNext(item);
    EXPECT_EQ(list.Unlink(item, false), item);
    EXPECT_TRUE(item->Orphaned());
    EXPECT_FALSE(list.IsMember(item));
    EXPECT_EQ(Numbers(list), c.left);
    delete item;
  }

  int deaths = 0;
  List list;
  list.LinkToTail(new Item(1, &deaths));
  // Taking out the only item is the case where both ends must become null at once.
  EXPECT_EQ(list.Unlink(list.GetHead(), true), nullptr);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);

  // The emptied list is filled again, which shows that removing the last item left it usable.
  // UnlinkHead and PopTail hand their items to the caller, while the 2 stays with the list.
  Fill(list, {1, 2, 3});
  Item* head = list.UnlinkHead();
  Item* tail = list.PopTail();
  EXPECT_EQ(head->number, 1);
  EXPECT_EQ(tail->number, 3);
  EXPECT_EQ(Numbers(list), (std::vector<int>{2}));
  delete head;
  delete tail;
}

TEST(DLLIST, MovingWholeListsKeepsTheirOrder) {
  List a;
  List b;
  Fill(a, {1, 2});
  Fill(b, {3, 4, 5});
  a.AppendList(b);
  EXPECT_EQ(Numbers(a), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Numbers(b), std::vector<int>{});

  Fill(b, {-1, 0});
  a.PrependList(b);
  EXPECT_EQ(Numbers(a), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(b.GetCount(), 0);
  // Moving items must also change the owner recorded in each one. If only the end links were
  // joined, the order would be right but membership checks on the moved items would fail.
  for (Item* item = a.GetHead(); item != nullptr; item = a.GetNext(item)) {
    EXPECT_EQ(item->GetList(), &a);
  }

  // Joining a list to itself has to change nothing; emptying the source after the move would
  // otherwise lose the items.
  a.AppendList(a);
  a.PrependList(a);
  EXPECT_EQ(Numbers(a), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));

  // Here the target is empty, so it has no end to join to and takes over both ends of the source.
  // The second call does the same through PrependList.
  b.AppendList(a);
  EXPECT_EQ(Numbers(b), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
  a.PrependList(b);
  EXPECT_EQ(Numbers(a), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
}

TEST(DLLIST, EndOfListDeletesWhatIsLeft) {
  for (bool warn : {true, false}) {
    SCOPED_TRACE(warn);
    int deaths = 0;
    // Capture starts before the inner block and is read after it, because the text under test is
    // printed by the list's destructor at the closing brace.
    testing::internal::CaptureStdout();
    {
      List list;
      list.SetDeleteWarning(warn);
      for (int n = 0; n < 3; ++n) list.LinkToTail(new Item(n, &deaths));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // The setting controls only the message; the three items are deleted either way.
    EXPECT_EQ(deaths, 3);
    const std::string warning = "~Actual(): List is Not Empty in the Destructor. Deleting All List Items.\n";
    if (warn) {
      EXPECT_NE(out.find("WARN:"), std::string::npos);
      EXPECT_NE(out.find(warning), std::string::npos) << out;
      // The first and the last occurrence being the same means that the warning is printed once
      // for the list, not once for each of the three items.
      EXPECT_EQ(out.find(warning), out.rfind(warning));
    } else {
      EXPECT_EQ(out, "");
    }
  }

  int deaths = 0;
  testing::internal::CaptureStdout();
  {
    List list;
    list.LinkToTail(new Item(1, &deaths));
    // DeleteAll empties the list while it is still alive, so the destructor finds nothing left and
    // prints nothing.
    list.DeleteAll();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.GetCount(), 0);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DLLIST, SelfTest) {
  testing::internal::CaptureStdout();
  EXPECT_TRUE(zvmaf::RunDLLISTUnitTests(true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "::zvmaf::DLLIST<T> UnitTests Started.\n"
            "::zvmaf::DLLIST<T> UnitTests Completed Successfully.\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(zvmaf::RunDLLISTUnitTests(false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Misuse stops the process with the check that caught it.
struct Misuse {
  // Also becomes part of the test's name, so it must stay unique after its blanks are turned into
  // underscores.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and each builds
  // its own lists and items.
  void (*misuse)();
  // A regular expression searched for in the error output of the dying process, which is why the
  // parentheses are escaped.
  const char* check;
};

const Misuse kMisuses[] = {
    {"link an item of another list",
     [] {
       List a, b;
       Item* item = new Item(1);
       a.LinkToTail(item);
       b.LinkToTail(item);
     },
     "Assertion Failed - 'listNode.Orphaned\\(\\)'"},
    {"link an item twice",
     [] {
       List a;
       Item* item = new Item(1);
       a.LinkToTail(item);
       a.LinkToHead(item);
     },
     "Assertion Failed - 'listNode.Orphaned\\(\\)'"},
    {"link after with a linked item",
     [] {
       List a;
       Item* first = new Item(1);
       a.LinkToTail(first);
       // The anchor is a valid member, so it is the item being linked, already in the list, that
       // fails the check.
       a.LinkAfter(first, first);
     },
     "Assertion Failed - 'listNode.Orphaned\\(\\)'"},
    {"unlink an item of another list",
     [] {
       List a, b;
       Item* item = new Item(1);
       a.LinkToTail(item);
       b.Unlink(item, false);
     },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"unlink an orphan",
     [] {
       List a;
       Item item(1);
       a.Unlink(&item, false);
     },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"unlink null", [] { List().Unlink(nullptr, false); },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"link after null",
     [] {
       List a;
       // Null means "start from the end" for GetNext and GetPrev, but it is not accepted as an
       // anchor for linking.
       a.LinkAfter(nullptr, new Item(1));
     },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"link before a member of another list",
     [] {
       List a, b;
       Item* member = new Item(1);
       a.LinkToTail(member);
       b.LinkBefore(member, new Item(2));
     },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"next of an item of another list",
     [] {
       List a, b;
       Item* item = new Item(1);
       a.LinkToTail(item);
       b.GetNext(item);
     },
     "Assertion Failed - 'CheckListMembership\\(listItem\\)'"},
    {"link null", [] { List().LinkToTail(nullptr); },
     "GetListNodeRef\\(\\): Assertion Failed - 'result != NULL'"},
    {"orphan with a stale link",
     [] {
       List a;
       Item stray(0);
       Item* item = new Item(1);
       // The item belongs to no list, yet one link is set. Orphaned checks the links as well as
       // the owner, so a half-detached item is caught before it is linked.
       item->m_prev = &stray;
       a.LinkToTail(item);
     },
     "Orphaned\\(\\): Assertion Failed - 'm_prev == NULL'"},
    {"destroy a linked item",
     [] {
       List a;
       Item* item = new Item(1);
       a.LinkToTail(item);
       delete item;
     },
     "~NODE\\(\\): Assertion Failed - 'm_list == NULL'"},
    {"item with a damaged magic",
     [] {
       List a;
       Item* item = new Item(1);
       item->magic_ = 0;
       a.LinkToTail(item);
     },
     "GetListNodeRef\\(\\): Assertion Failed - 'result->magic_ == MAGIC'"},
};

// Makes googletest show the case's name instead of the raw bytes of the struct. It is found by
// argument-dependent lookup, so it must stay in the namespace of Misuse.
void PrintTo(const Misuse& misuse, std::ostream* os) { *os << misuse.name; }

// The DeathTest suffix makes googletest run this suite before the others.
class DLLISTDeathTest : public testing::TestWithParam<Misuse> {};

TEST_P(DLLISTDeathTest, MisuseIsFatal) { EXPECT_DEATH(GetParam().misuse(), GetParam().check); }

// Test names may hold only letters, digits and underscores, so "unlink null" becomes
// "unlink_null".
INSTANTIATE_TEST_SUITE_P(Checks, DLLISTDeathTest, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for a negative char
                             // value.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
