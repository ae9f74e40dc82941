// The pipeline node: its element list and its PLNode export. The engine initialisation makes
// one node from default parameters, so this unit also tells the common library how.
#include <new>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_globals.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_lists.h"

namespace zvmaf {
namespace {

// Builds pipeline nodes from a GeneratorDesc, keeps each node's ordered element list and turns
// nodes into PLNode or IOStats messages and debug text. Element edits hold lock_ exclusively and
// readers share it; set, append and insert meet in PlaceElems, while the removals edit elems_
// themselves. Export first copies the handles with GetElems and then converts them without holding
// the lock, so the text forms rest on the message forms. A static object hands the creator below
// to the common library while the program loads.
bool CreateDefaultPipeLineNode() {
  IOStats::PipeLineNode::GeneratorDesc desc;
  SharedPointer<IOStats::PipeLineNode> newPipeLineNode;
  // The node lives only in the local handle and is released on return, so the caller learns
  // whether a default node can be made but does not receive one.
  return IOStats::PipeLineNode::Create(newPipeLineNode, desc);
}

struct RegisterWithInitialisation {
  RegisterWithInitialisation() { RegisterPipeLineNodeCreator(&CreateDefaultPipeLineNode); }
};
// This constructor runs during static initialisation, whose order between units is unspecified, so
// what it calls must not rely on another unit's dynamically initialised objects.
RegisterWithInitialisation registerWithInitialisation;

// Where PlaceElems puts the elements.
enum ElemPlace { kElemSet, kElemAppend, kElemInsertAt, kElemInsertBefore, kElemInsertAfter };

}  // namespace

namespace lists = ::zvmaf::iostats::pipeline::internals;
using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

IOStats::PipeLineNode::GeneratorDesc::~GeneratorDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the mark lets the check above tell a destroyed descriptor from a live one.
  magic_ = 0;
}

void IOStats::PipeLineNode::GeneratorDesc::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

bool IOStats::PipeLineNode::Create(Handle& out, const GeneratorDesc& desc) {
  desc.ConstructorInit();
  // The node is built in a local handle, so out keeps its former value until ConstructorInit has
  // finished.
  Handle newPipeLineNode(new PipeLineNode());
  newPipeLineNode->ConstructorInit(desc);
  out = newPipeLineNode;
  ZVMAF_ASSERT_TEXT(out.HasObject(), "newPipeLineNode.HasObject()");
  return out.HasObject();
}

bool IOStats::PipeLineNode::Create(List& out, const std::list<GeneratorDesc>& descs) {
  return lists::CreateEach<PipeLineNode>(out, descs, [] { ZVMAF_ERROR_PRINTF("Error Creating IOStats::PipeLine::Node.\n"); });
}

void IOStats::PipeLineNode::ConstructorInit(const GeneratorDesc& desc) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  InitLinked(desc);
  const int64_t before = iostats::pipeline::internals::pipeLineNodeCounter_.fetch_add(1);
  // fetch_add returns the count before the addition, so before + 1 is the new count: 0 becomes 1
  // and passes, while -1 becomes 0 and is reported as a counter that had gone out of step.
  if (before + 1 <= 0) {
    ZVMAF_ASSERT_FAILED_IN("PIMPL",
                           "++::zvmaf::iostats::pipeline::internals::pipeLineNodeCounter_ > 0");
  }
  // The single input goes in ahead of the list of inputs.
  AppendInputs(desc.inputNode);
  AppendInputs(desc.inputNodes);
  // Ready-made elements are set first and those built from elemDescs are appended after them; the
  // other way round, SetElems would replace the ones just created. The local list is not read
  // afterwards.
  SetElems(desc.elems);
  ElemList created;
  AppendElems(created, desc.elemDescs);
}

IOStats::PipeLineNode::~PipeLineNode() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  UniqueLock lock(lock_);
  elems_.clear();
  // The count is given back only when inputsReady_ is set. fetch_sub also returns the old value,
  // so going from 1 to 0 is accepted and going from 0 to -1 is reported.
  if (inputsReady_) {
    const int64_t after = iostats::pipeline::internals::pipeLineNodeCounter_.fetch_sub(1) - 1;
    if (after < 0) {
      ZVMAF_ASSERT_FAILED_IN("~PIMPL",
                             "--::zvmaf::iostats::pipeline::internals::pipeLineNodeCounter_ >= 0");
    }
  }
}

// ---- Elements.

void IOStats::PipeLineNode::CreateElems(ElemList& out, const ElemDescList& descs) {
  PipeLineNodeElem::Create(out, descs);
}

size_t IOStats::PipeLineNode::TakeCreated(ElemHandle& outElem, const ElemList& created,
                                          size_t placed) {
  // With nothing placed, outElem keeps what it held. A count above one is logged, yet the first
  // created element is still handed out and the full count returned.
  if (placed == 0) return 0;
  if (placed != 1) ZVMAF_ERROR_PRINTF("FIXME: Unexpected Results.\n");
  if (!created.empty()) outElem = created.front();
  return placed;
}

size_t IOStats::PipeLineNode::PlaceElems(const ElemList& elems, int where, size_t position,
                                         const ElemHandle* ref) {
  // Set is handled before the test for an empty list, because setting an empty list still has to
  // reach the current elements, while appending or inserting nothing can return without taking the
  // lock.
  if (where == kElemSet) {
    UniqueLock lock(lock_);
    if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
    return lists::ReplaceDistinct(elems_, elems);
  }
  if (elems.empty()) return 0;
  if (where == kElemAppend) {
    UniqueLock lock(lock_);
    if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
    return lists::AddAtEnd(elems_, elems, false);
  }
  // The batch is prepared before the lock is taken, which keeps that work out of the exclusive
  // section.
  const ElemList batch = lists::Batch<PipeLineNodeElem>(elems, nullptr);
  UniqueLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  // The split point is an iterator into elems_, so it must be found and used under the same lock;
  // an edit in between could erase the entry it names. ref is read only for the before and after
  // cases, which is why the position form may pass null.
  const auto split = where == kElemInsertAt ? lists::StepTo(elems_, position)
                                        : lists::FindRef(elems_, *ref, where == kElemInsertAfter);
  return lists::InsertAt(elems_, split, batch);
}

size_t IOStats::PipeLineNode::SetElems(const ElemList& elems) {
  return PlaceElems(elems, kElemSet, 0, nullptr);
}
size_t IOStats::PipeLineNode::AppendElems(const ElemList& elems) {
  return PlaceElems(elems, kElemAppend, 0, nullptr);
}
size_t IOStats::PipeLineNode::InsertElems(const ElemList& elems, size_t position) {
  return PlaceElems(elems, kElemInsertAt, position, nullptr);
}
// The reference element travels by address and is used only during the call; the position of 0 is
// ignored for this kind of placement.
size_t IOStats::PipeLineNode::InsertBeforeElems(const ElemList& elems, const ElemHandle& ref) {
  return PlaceElems(elems, kElemInsertBefore, 0, &ref);
}
size_t IOStats::PipeLineNode::InsertAfterElems(const ElemList& elems, const ElemHandle& ref) {
  return PlaceElems(elems, kElemInsertAfter, 0, &ref);
}

size_t IOStats::PipeLineNode::RemoveElems(size_t position, size_t count) {
  if (count == 0) return 0;
  UniqueLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  auto it = lists::StepTo(elems_, position);
  size_t removed = 0;
  // erase returns the entry after the removed one, so the iterator stays usable. If the start is
  // the fourth of five entries and count is 4, two entries go and 2 is returned.
  while (it != elems_.end() && removed < count) {
    ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ipIT).HasObject()");
    it = elems_.erase(it);
    ++removed;
  }
  return removed;
}

size_t IOStats::PipeLineNode::RemoveElems(const ElemList& elems) {
  if (elems.empty()) return 0;
  UniqueLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  size_t removed = 0;
  for (const ElemHandle& given : elems) {
    if (!given.HasObject()) continue;
    // Entries match by object address, not by ID. The sum needs remove_if to return how many it
    // removed, as std::list does from C++20 on; an element given twice is counted once, since the
    // second pass no longer finds it.
    removed += elems_.remove_if([&given](const ElemHandle& entry) {
      ZVMAF_ASSERT_TEXT(entry.HasObject(), "(*tipIT).HasObject()");
      return entry.Get() == given.Get();
    });
  }
  return removed;
}

size_t IOStats::PipeLineNode::RemoveElems(const std::list<std::string>& ids) {
  if (ids.empty()) return 0;
  UniqueLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  size_t removed = 0;
  for (const std::string& id : ids) {
    // One ID may remove several elements. An element that matches two of the given IDs is counted
    // once, because the first match already took it out.
    removed += elems_.remove_if([&id](const ElemHandle& entry) {
      ZVMAF_ASSERT_TEXT(entry.HasObject(), "(*tipIT).HasObject()");
      return entry->MatchID(id);
    });
  }
  return removed;
}

size_t IOStats::PipeLineNode::RemoveElems(const char* id) {
  // The test comes before the list is built because constructing a std::string from a null pointer
  // is undefined.
  if (!String::IsNotEmpty(id)) return 0;
  return RemoveElems(std::list<std::string>{id});
}

size_t IOStats::PipeLineNode::RemoveAllElems() {
  UniqueLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  // The size is read first, since after clear it would be 0.
  const size_t count = elems_.size();
  elems_.clear();
  return count;
}

size_t IOStats::PipeLineNode::GetElems(ElemList& out) const {
  SharedLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  // The caller gets its own list of handles: later edits to the node do not change it, and the
  // handles keep removed elements alive.
  out = elems_;
  return out.size();
}

size_t IOStats::PipeLineNode::GetElems(ElemList& out, size_t position, size_t count) const {
  out.clear();
  SharedLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  auto it = elems_.begin();
  // The walk stops at the end, so a position past the last entry gives an empty result. With five
  // entries, position 3 and count 10 yield two handles.
  for (size_t i = 0; i < position && it != elems_.end(); ++i) ++it;
  for (; it != elems_.end() && out.size() < count; ++it) {
    ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ipIT).HasObject()");
    out.push_back(*it);
  }
  return out.size();
}

size_t IOStats::PipeLineNode::GetElems(ElemHandle& out, size_t index) const {
  ElemList copy;
  const size_t copied = GetElems(copy, index, 1);
  // out is emptied even when the index is past the end, so a caller never keeps an element from an
  // earlier call.
  out.reset();
  if (copied == 0) return 0;
  if (copied > 1) ZVMAF_ERROR_PRINTF("FIXME: UnExpected Results.\n");
  ZVMAF_ASSERT_TEXT(copy.size() == 1 || copied > 1, "elems.size() == 1");
  out = copy.front();
  return copied;
}

IOStats::PipeLineNode::ElemHandle IOStats::PipeLineNode::GetElems(size_t index) const {
  ElemHandle out;
  GetElems(out, index);
  return out;
}

size_t IOStats::PipeLineNode::GetElemsCount() const {
  SharedLock lock(lock_);
  if (!inputsReady_) ZVMAF_ASSERT_FAILED("pimpl_.HasObject()");
  return elems_.size();
}

// ---- Export.

bool IOStats::PipeLineNode::ToProtobufMessage(iostats::proto::PLNode& msg, bool hideHidden) const {
  msg.Clear();
  // The argument type selects the IOStats overload for the node's own statistics. If that
  // declines, no element is visited, and msg may be left partly set; the static form and ToString
  // clear it.
  if (!ToProtobufMessage(*msg.mutable_iostats(), hideHidden)) return false;
  ElemList elems;
  GetElems(elems);
  for (const ElemHandle& elem : elems) {
    if (!elem.HasObject()) continue;
    iostats::proto::IOStats* newPBIOStatsPtr = msg.add_elems();
    ZVMAF_ASSERT_TEXT(newPBIOStatsPtr != nullptr, "newPBIOStatsPtr != NULL");
    // The message is added first and filled in place, so an element that declines has to be taken
    // out again or it would leave a blank entry.
    if (!elem->ToProtobufMessage(*newPBIOStatsPtr, hideHidden)) msg.mutable_elems()->RemoveLast();
  }
  return true;
}

bool IOStats::PipeLineNode::ToProtobufMessage(iostats::proto::PLNode* msg, bool hideHidden) const {
  return msg != nullptr && ToProtobufMessage(*msg, hideHidden);
}

// On failure a non-null msg is left cleared, whether the node was empty or its export declined.
bool IOStats::PipeLineNode::ToProtobufMessage(iostats::proto::PLNode* msg, const Handle& node,
                                              bool hideHidden) {
  if (msg == nullptr) return false;
  if (node.HasObject() && node->ToProtobufMessage(*msg, hideHidden)) return true;
  msg->Clear();
  return false;
}

bool IOStats::PipeLineNode::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs, const List& nodes,
    bool hideHidden) {
  if (msgs == nullptr) return false;
  msgs->Clear();
  for (const Handle& node : nodes) {
    if (!node.HasObject()) continue;
    iostats::proto::IOStats* newPBIOStatsPtr = msgs->Add();
    ZVMAF_ASSERT_TEXT(newPBIOStatsPtr != nullptr, "newPBIOStatsPtr != NULL");
    if (!node->ToProtobufMessage(*newPBIOStatsPtr, hideHidden)) msgs->RemoveLast();
  }
  // The result says whether anything was exported, so an empty node list gives false, as does one
  // in which each node was empty or declined.
  return !msgs->empty();
}

// The node is wrapped in a one-entry list, where an empty handle is skipped and so gives false.
bool IOStats::PipeLineNode::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::IOStats>* msgs, const Handle& node,
    bool hideHidden) {
  return ToProtobufMessage(msgs, List{node}, hideHidden);
}

bool IOStats::PipeLineNode::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::PLNode>* msgs, const List& nodes,
    bool hideHidden) {
  if (msgs == nullptr) return false;
  msgs->Clear();
  for (const Handle& node : nodes) {
    if (!node.HasObject()) continue;
    iostats::proto::PLNode* newPBPLNodePtr = msgs->Add();
    ZVMAF_ASSERT_TEXT(newPBPLNodePtr != nullptr, "newPBPLNodePtr != NULL");
    if (!node->ToProtobufMessage(*newPBPLNodePtr, hideHidden)) msgs->RemoveLast();
  }
  return !msgs->empty();
}

bool IOStats::PipeLineNode::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::PLNode>* msgs, const Handle& node,
    bool hideHidden) {
  return ToProtobufMessage(msgs, List{node}, hideHidden);
}

std::string IOStats::PipeLineNode::ToString(bool hideHidden) const {
  std::string out;
  ToString(out, hideHidden);
  return out;
}

void IOStats::PipeLineNode::ToString(std::string& out, bool hideHidden) const {
  iostats::proto::PLNode message;
  // A declined export may have filled part of the message, so it is cleared and out becomes the
  // text of an empty message.
  if (!ToProtobufMessage(message, hideHidden)) message.Clear();
  out = message.DebugString();
}

std::string IOStats::PipeLineNode::ToString(const Handle& node, bool hideHidden) {
  std::string out;
  ToString(out, node, hideHidden);
  return out;
}

void IOStats::PipeLineNode::ToString(std::string& out, const Handle& node, bool hideHidden) {
  out.clear();
  iostats::proto::PLNode message;
  if (ToProtobufMessage(&message, node, hideHidden)) out = message.DebugString();
}

std::string IOStats::PipeLineNode::ToString(const List& nodes, bool hideHidden) {
  std::string out;
  ToString(out, nodes, hideHidden);
  return out;
}

void IOStats::PipeLineNode::ToString(std::string& out, const List& nodes, bool hideHidden) {
  out.clear();
  google::protobuf::RepeatedPtrField<iostats::proto::PLNode> messages;
  // The result can be ignored: with no messages the loop does not run and out stays empty.
  ToProtobufMessage(&messages, nodes, hideHidden);
  for (const iostats::proto::PLNode& message : messages) {
    iostats::pipeline::JoinTexts(out, message.DebugString());
  }
}

}  // namespace zvmaf
