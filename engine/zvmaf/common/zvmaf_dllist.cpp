/*
 * Keeps an intrusive doubly linked list: the links live inside the items, and the list itself
 * holds just head, tail and count. Each linked node also stores the address of its list, so
 * membership is decided without a walk and a node can be in one list at a time. Linking demands an
 * orphaned node and hands it to the list. Unlinking repairs the neighbours, clears the node's
 * links and hands it back, while DeleteAll and the destructor delete whatever is still linked. A
 * self-test at the end exercises insertion, order and moving items between lists.
 */
#include "zvmaf/common/zvmaf_dllist.h"

#include <cstdio>

namespace zvmaf {

// ---------------------------------------------------------------------------------------
// NODE

DLLISTBase::NODE::NODE() : m_next(NULL), m_prev(NULL), m_list(NULL), magic_(MAGIC) { ConstructorInit(); }

// A node must be unlinked before it is destroyed, or its neighbours and the list would keep
// pointers to freed memory.
DLLISTBase::NODE::~NODE() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  ZVMAF_ASSERT(m_list == NULL);
}

void DLLISTBase::NODE::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// Membership is decided by m_list, not by the links: the sole node of a one-item list has two null
// links as well.
bool DLLISTBase::NODE::Orphaned() const {
  if (m_list != NULL) return false;
  ZVMAF_ASSERT(m_prev == NULL);
  ZVMAF_ASSERT(m_next == NULL);
  return true;
}

// Touches this node only. The neighbours and the list's ends must already be repaired, as Unlink
// does before calling it.
void DLLISTBase::NODE::ClearLinks() {
  m_list = NULL;
  m_next = NULL;
  m_prev = NULL;
}

// ---------------------------------------------------------------------------------------
// Actual

class DLLISTBase::PIMPL::Actual final : public DLLISTBase::PIMPL {
 public:
  explicit Actual(DLLISTBase* owner) : owner_(owner) {}
  ~Actual() override;

  int64_t GetCount() const override { return listHead_.m_count; }
  int64_t Size() const override { return listHead_.m_count; }
  // Constant time, since the node names its list. Null is answered here because GetListNodeRef
  // asserts on it.
  bool IsMember(const NODE* item) const override {
    if (item == NULL) return false;
    return GetListNodeRef(item).m_list == owner_;
  }
  NODE* GetHead() override { return listHead_.m_head; }
  const NODE* GetHead() const override { return listHead_.m_head; }
  NODE* GetTail() override { return listHead_.m_tail; }
  const NODE* GetTail() const override { return listHead_.m_tail; }
  NODE* GetFirst() override { return listHead_.m_head; }
  const NODE* GetFirst() const override { return listHead_.m_head; }
  NODE* GetLast() override { return listHead_.m_tail; }
  const NODE* GetLast() const override { return listHead_.m_tail; }
  // Null stands for the position before the head, so a forward walk starts with null and ends when
  // null comes back. Passing that final null in again would restart the walk.
  NODE* GetNext(NODE* item) override {
    if (item == NULL) return listHead_.m_head;
    CheckListMembershipOrDie(item);
    return item->m_next;
  }
  const NODE* GetNext(const NODE* item) const override {
    if (item == NULL) return listHead_.m_head;
    CheckListMembershipOrDie(item);
    return item->m_next;
  }
  // Mirror of GetNext: null yields the tail, which starts a backward walk.
  NODE* GetPrev(NODE* item) override {
    if (item == NULL) return listHead_.m_tail;
    CheckListMembershipOrDie(item);
    return item->m_prev;
  }
  const NODE* GetPrev(const NODE* item) const override {
    if (item == NULL) return listHead_.m_tail;
    CheckListMembershipOrDie(item);
    return item->m_prev;
  }
  void LinkToTail(NODE* item) override;
  NODE* UnlinkHead() override { return UnlinkEnd(listHead_.m_head); }
  NODE* UnlinkTail() override { return UnlinkEnd(listHead_.m_tail); }
  void LinkToHead(NODE* item) override;
  NODE* PopHead() override { return UnlinkEnd(listHead_.m_head); }
  NODE* PopTail() override { return UnlinkEnd(listHead_.m_tail); }
  // Without deleteItem the caller gets the node back and owns it; with it the node is gone and the
  // result is null.
  NODE* Unlink(NODE* item, bool deleteItem) override {
    Unlink(item);
    if (!deleteItem) return item;
    delete item;
    return NULL;
  }
  void DeleteAll() override;
  void LinkAfter(NODE* member, NODE* item) override;
  void LinkBefore(NODE* member, NODE* item) override;
  void AppendList(DLLISTBase& other) override;
  void PrependList(DLLISTBase& other) override;
  void SetDeleteWarning(bool warn) override { deleteWarning_ = warn; }

  // The unlinking step the operations share.
  NODE* Unlink(NODE* item);

 private:
  void CheckListMembershipOrDie(const NODE* listItem) const;
  void CheckOrphanedOrDie(const NODE* listItem) const;
  void ValidateCountOrDie() const;
  // An empty list answers null instead of failing the membership check; the loops in AppendList
  // and PrependList rely on this to stop.
  NODE* UnlinkEnd(NODE* end) {
    if (end == NULL) return NULL;
    CheckListMembershipOrDie(end);
    return Unlink(end);
  }

  // This address is the identity written into each linked node's m_list and compared by the
  // membership checks.
  DLLISTBase* owner_;
  struct {
    NODE* m_head = NULL;
    NODE* m_tail = NULL;
    int64_t m_count = 0;
  } listHead_;
  // Controls the message only; the destructor deletes remaining items either way.
  bool deleteWarning_ = true;
  uint32_t magic_ = ZVMAF_DLLIST_MAGIC;
};

DLLISTBase::PIMPL::Actual::~Actual() {
  ZVMAF_ASSERT(magic_ == ZVMAF_DLLIST_MAGIC);
  magic_ = 0;
  ValidateCountOrDie();
  if (listHead_.m_count != 0 && deleteWarning_) {
    ZVMAF_WARN_PRINTF("List is Not Empty in the Destructor. Deleting All List Items.\n");
  }
  while (listHead_.m_head != NULL) {
    NODE* item = listHead_.m_head;
    CheckListMembershipOrDie(item);
    // Must come before the delete, because the node's destructor asserts that it belongs to no
    // list.
    Unlink(item);
    delete item;
  }
  ZVMAF_ASSERT(listHead_.m_count == 0 && listHead_.m_head == NULL && listHead_.m_tail == NULL);
}

void DLLISTBase::PIMPL::Actual::CheckListMembershipOrDie(const NODE* listItem) const {
  if (listItem == NULL) ZVMAF_ASSERT_FAILED("CheckListMembership(listItem)");
  if (GetListNodeRef(listItem).m_list != owner_) {
    ZVMAF_ASSERT_FAILED("CheckListMembership(listItem)");
  }
}

void DLLISTBase::PIMPL::Actual::CheckOrphanedOrDie(const NODE* listItem) const {
  const NODE& listNode = GetListNodeRef(listItem);
  if (!listNode.Orphaned()) ZVMAF_ASSERT_FAILED("listNode.Orphaned()");
}

// Looks at the count and the two ends without walking the chain, so its cost does not grow with
// the list.
void DLLISTBase::PIMPL::Actual::ValidateCountOrDie() const {
  ZVMAF_ASSERT(listHead_.m_count >= 0);
  ZVMAF_ASSERT(listHead_.m_count == 0 || (listHead_.m_head != NULL && listHead_.m_tail != NULL));
}

void DLLISTBase::PIMPL::Actual::LinkToTail(NODE* item) {
  // Relinking a node that is still in a list would overwrite its links and break that list's
  // chain.
  CheckOrphanedOrDie(item);
  item->m_next = NULL;
  item->m_list = owner_;
  item->m_prev = listHead_.m_tail;
  if (listHead_.m_tail != NULL) {
    listHead_.m_tail->m_next = item;
  } else {
    // The list was empty, so the item becomes the head here and the tail below.
    listHead_.m_head = item;
  }
  listHead_.m_count += 1;
  listHead_.m_tail = item;
  ZVMAF_ASSERT(listHead_.m_count >= 0);
}

void DLLISTBase::PIMPL::Actual::LinkToHead(NODE* item) {
  CheckOrphanedOrDie(item);
  item->m_prev = NULL;
  item->m_list = owner_;
  item->m_next = listHead_.m_head;
  if (listHead_.m_head != NULL) {
    listHead_.m_head->m_prev = item;
  } else {
    listHead_.m_tail = item;
  }
  listHead_.m_count += 1;
  listHead_.m_head = item;
  ZVMAF_ASSERT(listHead_.m_count >= 0);
}

// With 1, 2, 7 linked, placing 3 after 2 sets 3's links to 2 and 7, then points 7 back and 2
// forward to 3. Passing the same node twice fails, as a member is never orphaned.
void DLLISTBase::PIMPL::Actual::LinkAfter(NODE* member, NODE* item) {
  CheckListMembershipOrDie(member);
  CheckOrphanedOrDie(item);
  NODE* next = member->m_next;
  item->m_list = owner_;
  item->m_next = next;
  item->m_prev = member;
  if (next != NULL) {
    next->m_prev = item;
  } else {
    listHead_.m_tail = item;
  }
  member->m_next = item;
  listHead_.m_count += 1;
}

void DLLISTBase::PIMPL::Actual::LinkBefore(NODE* member, NODE* item) {
  CheckListMembershipOrDie(member);
  CheckOrphanedOrDie(item);
  NODE* prev = member->m_prev;
  item->m_list = owner_;
  item->m_prev = prev;
  item->m_next = member;
  if (prev != NULL) {
    prev->m_next = item;
  } else {
    // No predecessor means member was the head, so the item takes that place.
    listHead_.m_head = item;
  }
  member->m_prev = item;
  listHead_.m_count += 1;
}

// Handles four positions: a middle node joins its neighbours, an end node moves the tail or head,
// and the only node leaves both null.
DLLISTBase::NODE* DLLISTBase::PIMPL::Actual::Unlink(NODE* item) {
  CheckListMembershipOrDie(item);
  NODE* prev = item->m_prev;
  NODE* next = item->m_next;
  if (prev != NULL) {
    prev->m_next = next;
    if (next != NULL) {
      next->m_prev = prev;
    } else {
      listHead_.m_tail = prev;
    }
  } else {
    listHead_.m_head = next;
    if (next != NULL) {
      next->m_prev = NULL;
    } else {
      listHead_.m_tail = NULL;
    }
  }
  listHead_.m_count -= 1;
  ZVMAF_ASSERT(listHead_.m_count >= 0);
  // Makes the node orphaned, so it may be linked again or deleted. Its old neighbours can no
  // longer be reached from it, so a walk must fetch the next item before unlinking.
  item->ClearLinks();
  return item;
}

void DLLISTBase::PIMPL::Actual::DeleteAll() {
  while (listHead_.m_head != NULL) {
    // The head is read afresh on each pass, since the previous one has been freed.
    NODE* item = listHead_.m_head;
    CheckListMembershipOrDie(item);
    Unlink(item);
    delete item;
  }
}

void DLLISTBase::PIMPL::Actual::AppendList(DLLISTBase& other) {
  // Appending a list to itself would move its head to its tail forever.
  if (&other == owner_) return;
  while (NODE* item = other.pimpl_->UnlinkHead()) {
    CheckOrphanedOrDie(item);
    LinkToTail(item);
  }
}

// Takes from the other list's tail so that order survives: prepending 1, 2 to 3 gives 2, 3 and
// then 1, 2, 3. The other list ends up empty.
void DLLISTBase::PIMPL::Actual::PrependList(DLLISTBase& other) {
  if (&other == owner_) return;
  while (NODE* item = other.pimpl_->UnlinkTail()) {
    CheckOrphanedOrDie(item);
    LinkToHead(item);
  }
}

// ---------------------------------------------------------------------------------------
// DLLISTBase

DLLISTBase::DLLISTBase() : pimpl_(new PIMPL::Actual(this)), magic_(MAGIC) {
  ZVMAF_ASSERT(pimpl_.get() != NULL);
}

DLLISTBase::~DLLISTBase() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Runs the destructor of Actual, which deletes the items still linked.
  pimpl_.reset();
}

DLLISTBase::NODE& DLLISTBase::GetListNodeRef(NODE* item) {
  NODE* result = item;
  ZVMAF_ASSERT(result != NULL);
  ZVMAF_ASSERT(result->magic_ == MAGIC);
  return *result;
}

const DLLISTBase::NODE& DLLISTBase::GetListNodeRef(const NODE* item) {
  const NODE* result = item;
  ZVMAF_ASSERT(result != NULL);
  ZVMAF_ASSERT(result->magic_ == MAGIC);
  return *result;
}

// Null comes back both for a null item and for an orphaned one.
DLLISTBase* DLLISTBase::GetNodeList(NODE* item) {
  if (item == NULL) return NULL;
  return GetListNodeRef(item).m_list;
}

const DLLISTBase* DLLISTBase::GetNodeList(const NODE* item) {
  if (item == NULL) return NULL;
  return GetListNodeRef(item).m_list;
}

// ---------------------------------------------------------------------------------------
// Self-test

namespace {

class NumberedItem : public DLLISTBase::NODE {
 public:
  explicit NumberedItem(int number) : number_(number) {}
  int number_;
};

void CheckOrder(const DLLIST<NumberedItem>& list) {
  int expected = 1;
  for (const NumberedItem* item = list.GetNext(static_cast<const NumberedItem*>(NULL)); item != NULL;
       item = list.GetNext(item)) {
    ZVMAF_ASSERT(item->number_ == expected);
    ++expected;
  }
  // Reaching 8 proves that all seven items were seen; a list cut short would pass the loop but
  // fail here.
  ZVMAF_ASSERT(expected == 8);
}

}  // namespace

bool RunDLLISTUnitTests(bool verbose) {
  if (verbose) {
    std::printf("::zvmaf::DLLIST<T> UnitTests Started.\n");
    std::fflush(stdout);
  }
  DLLIST<NumberedItem> first;
  DLLIST<NumberedItem> second;

  NumberedItem* lone = new NumberedItem(0);
  ZVMAF_ASSERT(!first.IsMember(lone) && !second.IsMember(lone));
  ZVMAF_ASSERT(first.Size() == 0 && second.Size() == 0);
  first.LinkToTail(lone);
  ZVMAF_ASSERT(first.Size() == 1);
  first.DeleteAll();

  NumberedItem* items[8];
  for (int number = 1; number <= 7; ++number) items[number] = new NumberedItem(number);
  // The order grows as 2; 2 7; 1 2 7; 1 2 6 7; 1 2 3 6 7; 1 2 3 5 6 7; 1 to 7. This covers
  // inserting before the head and between two neighbours.
  first.LinkToTail(items[2]);
  ZVMAF_ASSERT(first.GetCount() == 1);
  first.LinkToTail(items[7]);
  ZVMAF_ASSERT(first.GetCount() == 2);
  first.LinkBefore(items[2], items[1]);
  ZVMAF_ASSERT(first.GetCount() == 3);
  first.LinkBefore(items[7], items[6]);
  ZVMAF_ASSERT(first.GetCount() == 4);
  first.LinkAfter(items[2], items[3]);
  ZVMAF_ASSERT(first.GetCount() == 5);
  first.LinkBefore(items[6], items[5]);
  ZVMAF_ASSERT(first.GetCount() == 6);
  first.LinkBefore(items[5], items[4]);
  ZVMAF_ASSERT(first.GetCount() == 7);
  CheckOrder(first);

  second.AppendList(first);
  ZVMAF_ASSERT(first.GetCount() == 0 && second.GetCount() == 7);
  CheckOrder(second);
  second.DeleteAll();

  if (verbose) {
    std::printf("::zvmaf::DLLIST<T> UnitTests Completed Successfully.\n");
    std::fflush(stdout);
  }
  return true;
}

}  // namespace zvmaf
