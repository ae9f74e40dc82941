// The pipeline: its node list, the look-ups over a copy of it, and its export.
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"

#include <new>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_pimpl.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_lists.h"

namespace zvmaf {

using iostats::internals::SharedLock;
using iostats::internals::UniqueLock;

namespace {

// Keeps a pipeline's ordered node list behind one shared mutex, and edits, searches and exports
// it. Create builds the object in two steps; the second, ConstructorInit, makes the implementation
// object that the list operations assert. Insertions end in Place, steered by a Where value, and
// removals other than RemoveAllNodes end in RemoveActual, steered by a How value; both change the
// list under the exclusive lock. Look-ups by id or by object work on a snapshot, so their answer
// may be out of date once the list changes again.
enum Where { kSet, kAppend, kPrepend, kInsertAt, kInsertBefore, kInsertAfter };
// RemoveActual tests only for kByPosition and kByIds. The other two share its last branch, where a
// non-null `nodes` argument decides which list is read.
enum How { kByPosition, kByNodes, kByStats, kByIds };

}  // namespace

// Carries a copy of the construction parameters along with the mutable state. It has no lock of
// its own: PipeLine::lock_ guards its fields.
class IOStats::PipeLine::PIMPL : public IOStats::PipeLine::ConstructorParams {
 public:
  explicit PIMPL(const ConstructorParams& params)
      : ConstructorParams(params), creationTimeS(Timer::GetSeconds()) {}
  ~PIMPL() override {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // Overwriting the mark before the nodes are released lets a later integrity check on this
    // object tell that destruction has begun.
    magic_ = 0;
    nodes.clear();
  }

  // Holds no empty handles, since Place filters them out, and the loops that dereference entries
  // rely on that. The same node may stand here more than once.
  NodeList nodes;
  // Set once at construction and never changed here; the export derives the running time from it.
  int64_t creationTimeS;
  uint32_t magic_ = MAGIC;
};

IOStats::PipeLine::ConstructorParams::~ConstructorParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// Const and free of side effects, so Create can run it on the caller's parameters before anything
// is built from them.
void IOStats::PipeLine::ConstructorParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

IOStats::PipeLine::PipeLine(const ConstructorParams& params) : IDState(params) {}

// `out` is assigned only after ConstructorInit has run, so the caller's handle never refers to a
// pipeline without its implementation object.
bool IOStats::PipeLine::Create(Handle& out, const ConstructorParams& params) {
  params.ConstructorInit();
  Handle made(new PipeLine(params));
  made->ConstructorInit(params);
  out = made;
  return out.HasObject();
}

bool IOStats::PipeLine::Create(Handle& out, bool generateID) {
  ConstructorParams params;
  params.generateIDIfUnSet = generateID;
  return Create(out, params);
}

// Second construction step, to be run once per object: it asserts that no implementation object is
// present yet.
void IOStats::PipeLine::ConstructorInit(const ConstructorParams& params) {
  UniqueLock lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ZVMAF_ASSERT(!pimpl_.HasObject());
  // Built before the counter is raised, so an exception thrown here leaves the count of live
  // pipelines as it was.
  SharedPointer<PIMPL> made(new PIMPL(params));
  // fetch_add returns the old value, hence the `+ 1` in the test. An old value of 0 gives 1 and
  // passes; an old value of -1 gives 0 and is reported.
  const int64_t before = iostats::pipeline::internals::pipeLineCounter_.fetch_add(1);
  if (before + 1 <= 0) {
    ZVMAF_ASSERT_FAILED_IN("PIMPL",
                           "++::zvmaf::iostats::pipeline::internals::pipeLineCounter_ > 0");
  }
  pimpl_ = made;
  ZVMAF_ASSERT(pimpl_.HasObject());
}

IOStats::PipeLine::~PipeLine() {
  UniqueLock lock(lock_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Remembered before the reset, because only a pipeline that got its implementation object was
  // counted. One destroyed before that point must not lower the counter.
  const bool counted = pimpl_.HasObject();
  pimpl_.reset();
  if (counted) {
    // fetch_sub also returns the old value. Going from 1 to 0 is the normal end of the last
    // pipeline; going from 0 to -1 is reported.
    const int64_t after = iostats::pipeline::internals::pipeLineCounter_.fetch_sub(1) - 1;
    if (after < 0) {
      ZVMAF_ASSERT_FAILED("--::zvmaf::iostats::pipeline::internals::pipeLineCounter_ >= 0");
    }
  }
}

// ---- Queries.

size_t IOStats::PipeLine::GetNodeCount() const {
  SharedLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  return pimpl_->nodes.size();
}

void IOStats::PipeLine::GetNodes(NodeList& out) const {
  SharedLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // Copies handles, not nodes. The copy keeps each node alive even if another thread removes it
  // from the pipeline meanwhile.
  out = pimpl_->nodes;
}

void IOStats::PipeLine::GetNode(NodeHandle& out, size_t index) const {
  SharedLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  // Reset before the range check, so an index past the end cannot leave the caller's previous node
  // in `out`. With three nodes, index 2 gives the last one and index 3 gives an empty handle.
  out.reset();
  if (index < pimpl_->nodes.size()) out = *std::next(pimpl_->nodes.begin(), index);
}

void IOStats::PipeLine::GetNodes(NodeList& out, const char* id) const {
  out.clear();
  // A std::string must not be built from a null pointer, so null is answered here with an empty
  // result.
  if (id == nullptr) return;
  GetNodes(out, std::list<std::string>{id});
}

void IOStats::PipeLine::GetNodes(NodeList& out, const std::string& id) const {
  GetNodes(out, std::list<std::string>{id});
}

void IOStats::PipeLine::GetNodes(NodeList& out, const std::list<std::string>& ids) const {
  NodeList copy;
  // The snapshot is complete and the lock released before any node is asked for its ids. Matches
  // keep pipeline order, and a node listed twice is returned twice.
  GetNodes(copy);
  out.clear();
  for (const NodeHandle& node : copy) {
    ZVMAF_ASSERT_TEXT(node.HasObject(), "(*ndIT).HasObject()");
    if (node->MatchIDAny(ids)) out.push_back(node);
  }
}

// Runs `match` on a snapshot, outside the pipeline's lock, and stops at the first hit. An empty
// pipeline gives false. The template is private and defined here, so its callers have to be in
// this source file.
template <typename Match>
bool IOStats::PipeLine::AnyNode(Match&& match) const {
  NodeList copy;
  GetNodes(copy);
  for (const NodeHandle& node : copy) {
    if (match(node)) return true;
  }
  return false;
}

bool IOStats::PipeLine::Contains(const char* id) const {
  return id != nullptr && Contains(std::string(id));
}

bool IOStats::PipeLine::Contains(const std::string& id) const {
  return AnyNode([&id](const NodeHandle& node) {
    ZVMAF_ASSERT_TEXT(node.HasObject(), "(*ndIT).HasObject()");
    return node->MatchID(id);
  });
}

bool IOStats::PipeLine::ContainsAny(const std::list<std::string>& ids) const {
  // No id can match, so the copy of the node list is spared.
  if (ids.empty()) return false;
  return AnyNode([&ids](const NodeHandle& node) {
    ZVMAF_ASSERT_TEXT(node.HasObject(), "(*ndIT).HasObject()");
    return node->MatchIDAny(ids);
  });
}

// Searches for each id independently, so a repeated id is satisfied by the same node. An empty id
// list gives true, even for an empty pipeline.
bool IOStats::PipeLine::ContainsAll(const std::list<std::string>& ids) const {
  NodeList copy;
  GetNodes(copy);
  for (const std::string& id : ids) {
    bool found = false;
    for (const NodeHandle& node : copy) {
      ZVMAF_ASSERT_TEXT(node.HasObject(), "(*ndIT).HasObject()");
      if (node->MatchID(id)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool IOStats::PipeLine::ContainsAny(const NodeList& nodes) const {
  NodeList copy;
  GetNodes(copy);
  for (const NodeHandle& node : nodes) {
    // Empty handles are skipped here, whereas ContainsAll treats one as not contained. {empty, A}
    // can therefore pass this test through A but always fails the other.
    if (node.HasObject() && iostats::pipeline::internals::Holds(copy, node.Get())) return true;
  }
  return false;
}

bool IOStats::PipeLine::ContainsAny(const Handle& other) const {
  if (!other.HasObject()) return false;
  NodeList nodes;
  // Takes and releases the other pipeline's lock before this one's is taken. The two are never
  // held together, so passing a pipeline to itself or comparing two in opposite directions cannot
  // deadlock.
  other->GetNodes(nodes);
  return ContainsAny(nodes);
}

bool IOStats::PipeLine::ContainsAll(const NodeList& nodes) const {
  NodeList copy;
  GetNodes(copy);
  for (const NodeHandle& node : nodes) {
    if (!node.HasObject() || !iostats::pipeline::internals::Holds(copy, node.Get())) return false;
  }
  return true;
}

bool IOStats::PipeLine::ContainsAll(const Handle& other) const {
  // A missing pipeline gives false, while an existing one without nodes gives true, because the
  // list form finds nothing that is absent.
  if (!other.HasObject()) return false;
  NodeList nodes;
  other->GetNodes(nodes);
  return ContainsAll(nodes);
}

namespace {

// Compares object identity, not ids. The cast brings the node pointer to the common base, so both
// sides address the same kind of subobject.
bool HoldsStats(const IOStats::PipeLine::NodeList& nodes, const IOStats* stats) {
  for (const IOStats::PipeLine::NodeHandle& node : nodes) {
    ZVMAF_ASSERT_TEXT(node.HasObject(), "(*nndIT).HasObject()");
    if (static_cast<const IOStats*>(node.Get()) == stats) return true;
  }
  return false;
}

}  // namespace

bool IOStats::PipeLine::ContainsAny(const IOStats::HandleList& stats) const {
  NodeList copy;
  GetNodes(copy);
  for (const IOStats::Handle& given : stats) {
    if (given.HasObject() && HoldsStats(copy, given.Get())) return true;
  }
  return false;
}

bool IOStats::PipeLine::ContainsAll(const IOStats::HandleList& stats) const {
  NodeList copy;
  GetNodes(copy);
  for (const IOStats::Handle& given : stats) {
    if (!given.HasObject() || !HoldsStats(copy, given.Get())) return false;
  }
  return true;
}

// ---- Insertions.

IOStats::PipeLine::NodeList IOStats::PipeLine::CreateNodes(const NodeDescList& descs) {
  NodeList made;
  PipeLineNode::Create(made, descs);
  return made;
}

size_t IOStats::PipeLine::TakeInserted(NodeHandle& outNode, const NodeList& inserted,
                                       size_t count) {
  // Nothing was inserted, so `outNode` stays as it is; the header's callers have already reset it.
  if (count == 0) return 0;
  if (count != 1) ZVMAF_ERROR_PRINTF("FIXME: Unexpected Results.\n");
  if (!inserted.empty()) outNode = inserted.front();
  return count;
}

// Common core of the insertions. `ref` is read only for kInsertBefore and kInsertAfter, so the
// other modes may pass null; `position` matters only for kInsertAt. For nodes {A, empty, B}, `out`
// becomes {A, B} and the result is 2.
size_t IOStats::PipeLine::Place(NodeList& out, const NodeList& nodes, int where,
                                size_t position, const NodeHandle* ref) {
  // Filtering into a separate list first lets `nodes` and `out` be the same object. After the swap
  // this list holds the old content of `out`, and being declared before the lock, it is destroyed
  // after the lock is released.
  NodeList given;
  for (const NodeHandle& node : nodes) {
    if (node.HasObject()) given.push_back(node);
  }
  out.swap(given);
  // kSet must go on with an empty list, because setting no nodes empties the pipeline; the other
  // modes have nothing to do.
  if (where != kSet && out.empty()) return 0;
  UniqueLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  NodeList& list = pimpl_->nodes;
  auto at = list.end();
  switch (where) {
    case kSet:
      list = out;
      return out.size();
    case kAppend:
      break;
    case kPrepend:
      at = list.begin();
      break;
    case kInsertAt:
      at = iostats::pipeline::internals::StepTo(list, position);
      break;
    default:
      // The last argument is true for kInsertAfter and false for kInsertBefore, the two modes that
      // reach this case.
      at = iostats::pipeline::internals::FindRef(list, *ref, where == kInsertAfter);
      break;
  }
  // Inserts the whole run in front of `at`, so the new nodes keep their given order, also when
  // prepending: {A, B} before C gives A, B, C.
  list.insert(at, out.begin(), out.end());
  return out.size();
}

size_t IOStats::PipeLine::SetNodes(NodeList& out, const NodeList& nodes) {
  return Place(out, nodes, kSet, 0, nullptr);
}
size_t IOStats::PipeLine::AppendNodes(NodeList& out, const NodeList& nodes) {
  return Place(out, nodes, kAppend, 0, nullptr);
}
size_t IOStats::PipeLine::PrependNodes(NodeList& out, const NodeList& nodes) {
  return Place(out, nodes, kPrepend, 0, nullptr);
}
size_t IOStats::PipeLine::InsertNodes(NodeList& out, const NodeList& nodes, size_t position) {
  return Place(out, nodes, kInsertAt, position, nullptr);
}
size_t IOStats::PipeLine::InsertBeforeNodes(NodeList& out, const NodeList& nodes,
                                            const NodeHandle& ref) {
  return Place(out, nodes, kInsertBefore, 0, &ref);
}
size_t IOStats::PipeLine::InsertAfterNodes(NodeList& out, const NodeList& nodes,
                                           const NodeHandle& ref) {
  return Place(out, nodes, kInsertAfter, 0, &ref);
}

// ---- Removals.

size_t IOStats::PipeLine::RemoveActual(NodeList& out, bool removeFromInputs, int how,
                                       size_t position, size_t count, const NodeList* nodes,
                                       const IOStats::HandleList* stats,
                                       const std::list<std::string>* ids) {
  out.clear();
  if (how == kByPosition && count == 0) return 0;
  UniqueLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  NodeList& list = pimpl_->nodes;
  const auto take = [&](NodeList::iterator it) {
    // The successor has to be fetched first: after the splice `it` belongs to `out`, and stepping
    // from it would no longer walk the pipeline. Splicing moves the list element itself, so no
    // handle is copied and no node is released under the lock.
    auto next = std::next(it);
    out.splice(out.end(), list, it);
    return next;
  };
  if (how == kByPosition) {
    auto it = iostats::pipeline::internals::StepTo(list, position);
    // `out` started empty, so its size counts the nodes taken. With A, B, C, D, a start at B and a
    // count of 2, B and C move and A, D remain. Reaching the end early just returns fewer.
    while (it != list.end() && out.size() < count) {
      ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ndIT).HasObject()");
      it = take(it);
    }
  } else if (how == kByIds) {
    for (auto it = list.begin(); it != list.end();) {
      ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ndIT).HasObject()");
      it = (*it)->MatchIDAny(*ids) ? take(it) : std::next(it);
    }
  } else {
    // Bare pointers are enough here, because the caller's handles keep the objects alive during
    // the call. Empty handles are dropped, so they match nothing.
    std::list<const IOStats*> objects;
    if (nodes != nullptr) {
      for (const NodeHandle& node : *nodes) {
        if (node.HasObject()) objects.push_back(node.Get());
      }
    } else {
      for (const IOStats::Handle& given : *stats) {
        if (given.HasObject()) objects.push_back(given.Get());
      }
    }
    // The outer loop follows the given objects, so `out` has their order: removing {C, A} from A,
    // B, C gives {C, A}. Each object is sought through the whole list, which removes repeated
    // entries too.
    for (const IOStats* object : objects) {
      for (auto it = list.begin(); it != list.end();) {
        ZVMAF_ASSERT_TEXT(it->HasObject(), "(*ndIT).HasObject()");
        it = static_cast<const IOStats*>(it->Get()) == object ? take(it) : std::next(it);
      }
    }
  }
  if (removeFromInputs && !out.empty()) {
    // By now `list` holds just the remaining nodes. Only their inputs are edited; the removed
    // nodes keep their own. The pipeline's lock is still held, in keeping with the order of
    // pipeline before node.
    for (const NodeHandle& node : list) node->RemoveInputs(out);
  }
  return out.size();
}

size_t IOStats::PipeLine::RemoveNodes(NodeList& out, size_t position, size_t count,
                                      bool removeFromInputs) {
  return RemoveActual(out, removeFromInputs, kByPosition, position, count, nullptr, nullptr,
                      nullptr);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const NodeList& nodes,
                                      bool removeFromInputs) {
  return RemoveActual(out, removeFromInputs, kByNodes, 0, 0, &nodes, nullptr, nullptr);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const NodeHandle& node,
                                      bool removeFromInputs) {
  // An empty handle becomes a one-entry list that RemoveActual filters to nothing, giving an empty
  // `out` and 0.
  return RemoveNodes(out, NodeList{node}, removeFromInputs);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const Handle& other, bool removeFromInputs) {
  if (!other.HasObject()) return 0;
  NodeList nodes;
  // A snapshot taken before this pipeline's lock, so passing the pipeline itself is possible and
  // removes all its nodes.
  other->GetNodes(nodes);
  return RemoveNodes(out, nodes, removeFromInputs);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const IOStats::HandleList& stats,
                                      bool removeFromInputs) {
  return RemoveActual(out, removeFromInputs, kByStats, 0, 0, nullptr, &stats, nullptr);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const IOStats::Handle& stats,
                                      bool removeFromInputs) {
  return RemoveNodes(out, IOStats::HandleList{stats}, removeFromInputs);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const char* id, bool removeFromInputs) {
  if (id == nullptr) {
    out.clear();
    return 0;
  }
  return RemoveNodes(out, std::list<std::string>{id}, removeFromInputs);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const std::string& id,
                                      bool removeFromInputs) {
  return RemoveNodes(out, std::list<std::string>{id}, removeFromInputs);
}
size_t IOStats::PipeLine::RemoveNodes(NodeList& out, const std::list<std::string>& ids,
                                      bool removeFromInputs) {
  return RemoveActual(out, removeFromInputs, kByIds, 0, 0, nullptr, nullptr, &ids);
}

// Defines the overloads without an out-list. PARAMS and ARGS are passed in parentheses so that
// their commas do not split the macro arguments. The local list holds the removed nodes until the
// call has released the lock, and then drops those references.
#define ZVMAF_PIPELINE_REMOVER_NO_OUT_(PARAMS, ARGS)                          \
  size_t IOStats::PipeLine::RemoveNodes PARAMS {                             \
    NodeList out;                                                            \
    return RemoveNodes ARGS;                                                 \
  }
ZVMAF_PIPELINE_REMOVER_NO_OUT_((size_t position, size_t count, bool removeFromInputs),
                               (out, position, count, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const NodeList& nodes, bool removeFromInputs),
                               (out, nodes, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const NodeHandle& node, bool removeFromInputs),
                               (out, node, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const Handle& other, bool removeFromInputs),
                               (out, other, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const IOStats::HandleList& stats, bool removeFromInputs),
                               (out, stats, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const IOStats::Handle& stats, bool removeFromInputs),
                               (out, stats, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const char* id, bool removeFromInputs),
                               (out, id, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const std::string& id, bool removeFromInputs),
                               (out, id, removeFromInputs))
ZVMAF_PIPELINE_REMOVER_NO_OUT_((const std::list<std::string>& ids, bool removeFromInputs),
                               (out, ids, removeFromInputs))
#undef ZVMAF_PIPELINE_REMOVER_NO_OUT_

size_t IOStats::PipeLine::RemoveAllNodes(NodeList& out) {
  UniqueLock lock(lock_);
  ZVMAF_ASSERT(pimpl_.HasObject());
  out.clear();
  // Swapping hands the whole list over without copying handles. Unlike RemoveNodes, this leaves
  // the inputs of the nodes untouched.
  out.swap(pimpl_->nodes);
  return out.size();
}

size_t IOStats::PipeLine::RemoveAllNodes() {
  NodeList out;
  return RemoveAllNodes(out);
}

// ---- Export.

bool IOStats::PipeLine::ToProtobufMessage(iostats::proto::PipeLine* msg, bool hideHidden) const {
  if (msg == nullptr) return false;
  msg->Clear();
  if (!IDStateToProtobufMessage(*msg, hideHidden)) return false;
  NodeList nodes;
  int64_t runtime = -1;
  {
    // The scope ends the shared lock before the nodes are exported, since each of those calls may
    // take the node's own lock.
    SharedLock lock(lock_);
    ZVMAF_ASSERT(pimpl_.HasObject());
    nodes = pimpl_->nodes;
    runtime = Timer::GetElapsedSecondsSince(pimpl_->creationTimeS);
  }
  msg->set_runtime_seconds(runtime);
  for (const NodeHandle& node : nodes) {
    iostats::proto::PLNode* newPBPLNodePtr = msg->add_nodes();
    ZVMAF_ASSERT_TEXT(newPBPLNodePtr != nullptr, "newPBPLNodePtr != NULL");
    // The entry just added is the last one, so a failed node takes only its own message away. If B
    // fails among A, B, C, the message lists A and C, and the export still succeeds.
    if (!node->ToProtobufMessage(*newPBPLNodePtr, hideHidden)) msg->mutable_nodes()->RemoveLast();
  }
  return true;
}

bool IOStats::PipeLine::ToProtobufMessage(iostats::proto::PipeLine* msg, const Handle& pipeline,
                                          bool hideHidden) {
  if (msg == nullptr) return false;
  if (pipeline.HasObject() && pipeline->ToProtobufMessage(msg, hideHidden)) return true;
  msg->Clear();
  return false;
}

bool IOStats::PipeLine::ToProtobufMessage(
    google::protobuf::RepeatedPtrField<iostats::proto::PipeLine>* msgs,
    const std::list<Handle>& pipelines, bool hideHidden) {
  if (msgs == nullptr) return false;
  msgs->Clear();
  for (const Handle& pipeline : pipelines) {
    // An empty entry is left out like a pipeline whose export fails.
    if (!pipeline.HasObject()) continue;
    iostats::proto::PipeLine* newPBPipeLinePtr = msgs->Add();
    ZVMAF_ASSERT_TEXT(newPBPipeLinePtr != nullptr, "newPBPipeLinePtr != NULL");
    // Same rule as for nodes: the failed pipeline's entry is the last and is dropped. The result
    // remains true even if no entry is left.
    if (!pipeline->ToProtobufMessage(newPBPipeLinePtr, hideHidden)) msgs->RemoveLast();
  }
  return true;
}

std::string IOStats::PipeLine::ToString(bool hideHidden) const {
  std::string out;
  ToString(out, hideHidden);
  return out;
}

void IOStats::PipeLine::ToString(std::string& out, bool hideHidden) const {
  iostats::proto::PipeLine message;
  // A failed export is printed as an empty message, so no partly filled state reaches the text.
  if (!ToProtobufMessage(&message, hideHidden)) message.Clear();
  out = message.DebugString();
}

std::string IOStats::PipeLine::ToString(const Handle& pipeline, bool hideHidden) {
  std::string out;
  ToString(out, pipeline, hideHidden);
  return out;
}

void IOStats::PipeLine::ToString(std::string& out, const Handle& pipeline, bool hideHidden) {
  out.clear();
  iostats::proto::PipeLine message;
  if (ToProtobufMessage(&message, pipeline, hideHidden)) out = message.DebugString();
}

std::string IOStats::PipeLine::ToString(const std::list<Handle>& pipelines, bool hideHidden) {
  std::string out;
  ToString(out, pipelines, hideHidden);
  return out;
}

void IOStats::PipeLine::ToString(std::string& out, const std::list<Handle>& pipelines,
                                 bool hideHidden) {
  out.clear();
  google::protobuf::RepeatedPtrField<iostats::proto::PipeLine> messages;
  // The result can be ignored: it is false only for a null field, and a local one is passed.
  // Pipelines that could not be exported simply add no text.
  ToProtobufMessage(&messages, pipelines, hideHidden);
  for (const iostats::proto::PipeLine& message : messages) {
    iostats::pipeline::JoinTexts(out, message.DebugString());
  }
}

}  // namespace zvmaf
