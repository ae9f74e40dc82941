// zvmaf::DLLISTBase and zvmaf::DLLIST<T>: the engine's intrusive doubly linked list. Items
// carry their own links by deriving from DLLISTBase::NODE, so linking and unlinking allocate
// nothing and every item knows its list. Media components keep their streams, mixer tracks
// and a track's sample buffers on such lists.
//
// The list is defensive: each operation checks the item's magic, its membership or its
// orphan state and the count, and stops the process on any misuse. Items still linked when
// the list ends are deleted by it, so those must be heap objects; an item must be unlinked
// before it is destroyed. No lock: one thread at a time, or the owner serialises.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

#define ZVMAF_DLLIST_MAGIC ZVMAF_MAGIC('LIST')

namespace zvmaf {

class DLLISTBase : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_DLLIST_MAGIC;

  class NODE : private NonCopyable {
   public:
    NODE();
    // Dies when the item is still on a list.
    virtual ~NODE();

    void ConstructorInit();
    bool Orphaned() const;
    DLLISTBase* GetList() { return m_list; }
    const DLLISTBase* GetList() const { return m_list; }
    void ClearLinks();

    NODE* m_next;
    NODE* m_prev;
    DLLISTBase* m_list;
    uint32_t magic_;
  };

  class PIMPL : private NonCopyable {
   public:
    class Actual;

    virtual int64_t GetCount() const = 0;
    virtual int64_t Size() const = 0;
    virtual bool IsMember(const NODE* item) const = 0;
    virtual NODE* GetHead() = 0;
    virtual const NODE* GetHead() const = 0;
    virtual NODE* GetTail() = 0;
    virtual const NODE* GetTail() const = 0;
    virtual NODE* GetFirst() = 0;
    virtual const NODE* GetFirst() const = 0;
    virtual NODE* GetLast() = 0;
    virtual const NODE* GetLast() const = 0;
    // NULL gives the head (GetNext) or the tail (GetPrev).
    virtual NODE* GetNext(NODE* item) = 0;
    virtual const NODE* GetNext(const NODE* item) const = 0;
    virtual NODE* GetPrev(NODE* item) = 0;
    virtual const NODE* GetPrev(const NODE* item) const = 0;
    virtual void LinkToTail(NODE* item) = 0;
    virtual NODE* UnlinkHead() = 0;
    virtual NODE* UnlinkTail() = 0;
    virtual void LinkToHead(NODE* item) = 0;
    virtual NODE* PopHead() = 0;
    virtual NODE* PopTail() = 0;
    // Returns the item, or NULL when it was deleted.
    virtual NODE* Unlink(NODE* item, bool deleteItem) = 0;
    virtual void DeleteAll() = 0;
    virtual void LinkAfter(NODE* member, NODE* item) = 0;
    virtual void LinkBefore(NODE* member, NODE* item) = 0;
    // Move every item of `other` here, keeping their order; `other` ends empty.
    virtual void AppendList(DLLISTBase& other) = 0;
    virtual void PrependList(DLLISTBase& other) = 0;
    virtual void SetDeleteWarning(bool warn) = 0;
    virtual ~PIMPL() = default;
  };

  DLLISTBase();
  virtual ~DLLISTBase();

  static NODE& GetListNodeRef(NODE* item);
  static const NODE& GetListNodeRef(const NODE* item);
  static DLLISTBase* GetNodeList(NODE* item);
  static const DLLISTBase* GetNodeList(const NODE* item);

  int64_t GetCount() const { return pimpl_->GetCount(); }
  int64_t Size() const { return pimpl_->Size(); }
  bool IsMember(const NODE* item) const { return pimpl_->IsMember(item); }
  NODE* GetHead() { return pimpl_->GetHead(); }
  const NODE* GetHead() const { return pimpl_->GetHead(); }
  NODE* GetTail() { return pimpl_->GetTail(); }
  const NODE* GetTail() const { return pimpl_->GetTail(); }
  NODE* GetFirst() { return pimpl_->GetFirst(); }
  const NODE* GetFirst() const { return pimpl_->GetFirst(); }
  NODE* GetLast() { return pimpl_->GetLast(); }
  const NODE* GetLast() const { return pimpl_->GetLast(); }
  NODE* GetNext(NODE* item) { return pimpl_->GetNext(item); }
  const NODE* GetNext(const NODE* item) const { return pimpl_->GetNext(item); }
  NODE* GetPrev(NODE* item) { return pimpl_->GetPrev(item); }
  const NODE* GetPrev(const NODE* item) const { return pimpl_->GetPrev(item); }
  void LinkToTail(NODE* item) { pimpl_->LinkToTail(item); }
  NODE* UnlinkHead() { return pimpl_->UnlinkHead(); }
  NODE* UnlinkTail() { return pimpl_->UnlinkTail(); }
  void LinkToHead(NODE* item) { pimpl_->LinkToHead(item); }
  NODE* PopHead() { return pimpl_->PopHead(); }
  NODE* PopTail() { return pimpl_->PopTail(); }
  NODE* Unlink(NODE* item, bool deleteItem) { return pimpl_->Unlink(item, deleteItem); }
  void DeleteAll() { pimpl_->DeleteAll(); }
  void LinkAfter(NODE* member, NODE* item) { pimpl_->LinkAfter(member, item); }
  void LinkBefore(NODE* member, NODE* item) { pimpl_->LinkBefore(member, item); }
  void AppendList(DLLISTBase& other) { pimpl_->AppendList(other); }
  void PrependList(DLLISTBase& other) { pimpl_->PrependList(other); }
  // On by default: the list's end warns when it still holds items.
  void SetDeleteWarning(bool warn) { pimpl_->SetDeleteWarning(warn); }

 protected:
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_;
};

// A list of T, where T derives publicly from DLLISTBase::NODE.
template <typename T>
class DLLIST : public DLLISTBase {
 public:
  DLLIST() = default;
  ~DLLIST() override = default;

  bool IsMember(const T* item) const { return pimpl_->IsMember(item); }
  T* GetHead() { return Cast(pimpl_->GetHead()); }
  const T* GetHead() const { return Cast(pimpl_->GetHead()); }
  T* GetTail() { return Cast(pimpl_->GetTail()); }
  const T* GetTail() const { return Cast(pimpl_->GetTail()); }
  T* GetFirst() { return Cast(pimpl_->GetFirst()); }
  const T* GetFirst() const { return Cast(pimpl_->GetFirst()); }
  T* GetLast() { return Cast(pimpl_->GetLast()); }
  const T* GetLast() const { return Cast(pimpl_->GetLast()); }
  T* GetNext(T* item) { return Cast(pimpl_->GetNext(static_cast<NODE*>(item))); }
  const T* GetNext(const T* item) const { return Cast(pimpl_->GetNext(static_cast<const NODE*>(item))); }
  T* GetPrev(T* item) { return Cast(pimpl_->GetPrev(static_cast<NODE*>(item))); }
  const T* GetPrev(const T* item) const { return Cast(pimpl_->GetPrev(static_cast<const NODE*>(item))); }
  void LinkToTail(T* item) { pimpl_->LinkToTail(item); }
  T* UnlinkHead() { return Cast(pimpl_->UnlinkHead()); }
  T* UnlinkTail() { return Cast(pimpl_->UnlinkTail()); }
  void LinkToHead(T* item) { pimpl_->LinkToHead(item); }
  T* PopHead() { return Cast(pimpl_->PopHead()); }
  T* PopTail() { return Cast(pimpl_->PopTail()); }
  T* Unlink(T* item, bool deleteItem) { return Cast(pimpl_->Unlink(item, deleteItem)); }
  void LinkAfter(T* member, T* item) { pimpl_->LinkAfter(member, item); }
  void LinkBefore(T* member, T* item) { pimpl_->LinkBefore(member, item); }

 private:
  static T* Cast(NODE* node) { return static_cast<T*>(node); }
  static const T* Cast(const NODE* node) { return static_cast<const T*>(node); }
};

// Exercises the list on numbered items; a failed check stops the process.
bool RunDLLISTUnitTests(bool verbose);

}  // namespace zvmaf
