// The pipeline tracker: building the nodes from their generators, the IID table, the latency
// reference, and the node and element trackers it hands out.
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"

#include <atomic>
#include <map>

#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/iostats/zvmaf_iostats_entry_points.h"

namespace zvmaf {
namespace iostats {
namespace pipeline {

// Gives callers access to pipeline nodes and their elements by integer IID and hands out trackers
// bound to them. Create runs Init, which builds a node per generator, links inputs by IID and
// appends the nodes to the pipeline. State, hidden flag, input and tracker calls then go through
// GetPLNode or GetPLNodeElem, which ask an override hook before the table. One time stamp wallet
// is shared: UpdateInputTimeStamp writes it, and trackers with a non-zero latency path receive it
// as their reference. The IID list helpers treat an unrecognised mode as replace.
size_t AddIID(IIDList& list, int64_t iid, int mode) {
  if (mode == MODE_PREPEND) {
    list.push_front(iid);
  } else {
    if (mode != MODE_APPEND) list.clear();
    list.push_back(iid);
  }
  return list.size();
}

// Prepending pushes the IDs to the front one by one, so they end up reversed: 2 and 3 put before 1
// give 3, 2, 1.
void AddIIDs(IIDList& list, const IIDList& iids, int mode) {
  if (mode != MODE_PREPEND && mode != MODE_APPEND) list.clear();
  // Without the copy, appending a list to itself would keep finding the entries it had just added.
  const IIDList copy(iids);  // `iids` may be `list` itself
  // Replace becomes append here because the list has already been cleared; passing the mode on
  // would clear it again for each ID and leave only the last.
  for (int64_t iid : copy) AddIID(list, iid, mode == MODE_PREPEND ? MODE_PREPEND : MODE_APPEND);
}

void AddIIDs(IIDList& list, const int64_t* iids, size_t count, int mode) {
  if (mode != MODE_PREPEND && mode != MODE_APPEND) list.clear();
  // A null array adds nothing whatever the count, but in replace mode the list has been emptied by
  // now.
  if (iids == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    AddIID(list, iids[i], mode == MODE_PREPEND ? MODE_PREPEND : MODE_APPEND);
  }
}

IIDList MakeIIDList(int64_t iid) { return IIDList{iid}; }
IIDList MakeIIDList(const IIDList& iids) { return iids; }
IIDList MakeIIDList(const int64_t* iids, size_t count) {
  IIDList list;
  // The list starts out empty, so append keeps the order of the array.
  AddIIDs(list, iids, count, MODE_APPEND);
  return list;
}

}  // namespace pipeline
}  // namespace iostats

namespace {

// The one failure code of the calls below that return int: it stands for a missing pipeline, node
// or element, for inputs that all failed to resolve and for a tracker that could not be created.
// Success is 0.
constexpr int kNotFound = -16;

template <typename T>
void CheckMagic(uint32_t magic, uint32_t expected, const char* function) {
  // The caller passes its own name so that the log points to the object at fault and not to this
  // helper. T is not used in the body, which is why callers write void.
  if (magic != expected) {
    ZVMAF_ERROR_PRINTF_IN(function, ZVMAF_INTEGRITY_TEXT);
    ZVMAF_ASSERT_FAILED_IN(function, "magic_ == MAGIC");
  }
}

// The parameters with the node's or the element's statistics in place of theirs.
IOStats::Tracker::CreateParams WithStats(const IOStats::Tracker::CreateParams& params,
                                         const SharedPointer<IOStats>& stats) {
  // Work on a copy leaves the caller's parameters unchanged; any statistics they already named are
  // replaced in the copy.
  IOStats::Tracker::CreateParams copy(params);
  copy.ioStats = stats;
  return copy;
}

}  // namespace

// ---- Node and element trackers.

bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            const CreateParams& params) {
  // An empty element handle means that the tracker is bound to the node itself.
  return Create(out, node, ElemHandle(), params);
}
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            int32_t constructState, int32_t destroyState) {
  // The null statistics pointer is only a placeholder, since the final Create puts in the node or
  // the element through WithStats.
  return Create(out, node, CreateParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node, Path inputPath,
                                            Path outputPath, int32_t constructState,
                                            int32_t destroyState) {
  return Create(out, node,
                CreateParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            const CreateParams::PathDesc& paths,
                                            const CreateParams::ConstructDestroyDesc& states) {
  return Create(out, node, CreateParams(nullptr, paths, states));
}
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            const ElemHandle& elem, int32_t constructState,
                                            int32_t destroyState) {
  return Create(out, node, elem,
                CreateParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            const ElemHandle& elem, Path inputPath,
                                            Path outputPath, int32_t constructState,
                                            int32_t destroyState) {
  return Create(out, node, elem,
                CreateParams(nullptr, inputPath, outputPath, constructState, destroyState));
}

// An element-bound tracker reports into the element; a node-bound one into the node.
bool IOStats::PipeLineNode::Tracker::Create(Handle& out, const NodeHandle& node,
                                            const ElemHandle& elem, const CreateParams& params) {
  // out is emptied first, so it holds no earlier tracker after a failure. A node is required even
  // when an element is given.
  out.reset();
  if (!node.HasObject()) return false;
  const SharedPointer<IOStats> stats =
      elem.HasObject() ? SharedPointer<IOStats>(elem) : SharedPointer<IOStats>(node);
  Handle made(new PipeLineNode::Tracker());
  // The base part is initialised with the chosen statistics before the handles are stored. The
  // call is qualified because the derived class has its own ConstructorInit, which hides the base
  // one.
  made->IOStats::Tracker::ConstructorInit(WithStats(params, stats));
  // The node is kept for element trackers too, so the tracker holds both objects alive for as long
  // as it exists.
  made->node_ = node;
  made->elem_ = elem;
  made->ConstructorInit();
  out = made;
  return out.HasObject();
}

// out is assigned whatever the outcome, so a null source leaves it empty and returns false.
bool IOStats::PipeLineNode::Tracker::Clone(Handle& out, const PipeLineNode::Tracker* source) {
  out = Clone(source);
  return out.HasObject();
}
bool IOStats::PipeLineNode::Tracker::Clone(Handle& out, const Handle& source) {
  return Clone(out, source.Get());
}
IOStats::PipeLineNode::Tracker::Handle IOStats::PipeLineNode::Tracker::Clone(
    const PipeLineNode::Tracker* source) {
  // A null source gives an empty handle, which lets the forms taking a handle pass on an empty one
  // without testing it.
  if (source == nullptr) return Handle();
  Handle made(new PipeLineNode::Tracker());
  // The cast selects the base overload that initialises from another tracker. The clone is a new
  // tracker, but it shares the source's node and element.
  made->IOStats::Tracker::ConstructorInit(static_cast<const IOStats::Tracker*>(source));
  made->node_ = source->node_;
  made->elem_ = source->elem_;
  made->ConstructorInit();
  return made;
}
IOStats::PipeLineNode::Tracker::Handle IOStats::PipeLineNode::Tracker::Clone(
    const Handle& source) {
  return Clone(source.Get());
}

IOStats::PipeLineNode::Tracker::~Tracker() {
  CheckMagic<void>(magic_, MAGIC, "~Tracker");
  magic_ = 0;
  // The element is let go before the node.
  elem_.reset();
  node_.reset();
}

void IOStats::PipeLineNode::Tracker::ConstructorInit() { CheckMagic<void>(magic_, MAGIC, __func__); }

bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const CreateParams& params) {
  return Create(out, node, ElemHandle(), params);
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              int32_t constructState, int32_t destroyState) {
  // As with the plain tracker, the short forms only assemble CreateParams, with input and output
  // paths as defaults, and the last Create overload does the work.
  return Create(out, node, CreateParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              Path inputPath, Path outputPath,
                                              int32_t constructState, int32_t destroyState) {
  return Create(out, node,
                CreateParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const CreateParams::PathDesc& paths,
                                              const CreateParams::ConstructDestroyDesc& states) {
  return Create(out, node, CreateParams(nullptr, paths, states));
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const ElemHandle& elem, int32_t constructState,
                                              int32_t destroyState) {
  return Create(out, node, elem,
                CreateParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const ElemHandle& elem, Path inputPath,
                                              Path outputPath, int32_t constructState,
                                              int32_t destroyState) {
  return Create(out, node, elem,
                CreateParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const ElemHandle& elem,
                                              const CreateParams::PathDesc& paths,
                                              const CreateParams::ConstructDestroyDesc& states) {
  return Create(out, node, elem, CreateParams(nullptr, paths, states));
}

bool IOStats::PipeLineNode::ESTracker::Create(Handle& out, const NodeHandle& node,
                                              const ElemHandle& elem,
                                              const CreateParams& params) {
  // Follows the same order as the plain tracker: empty out, require a node, choose element or node
  // statistics, initialise the ES base, then store the handles and publish the result.
  out.reset();
  if (!node.HasObject()) return false;
  const SharedPointer<IOStats> stats =
      elem.HasObject() ? SharedPointer<IOStats>(elem) : SharedPointer<IOStats>(node);
  Handle made(new PipeLineNode::ESTracker());
  made->IOStats::ESTracker::ConstructorInit(WithStats(params, stats));
  made->node_ = node;
  made->elem_ = elem;
  made->ConstructorInit();
  out = made;
  return out.HasObject();
}

bool IOStats::PipeLineNode::ESTracker::Clone(Handle& out, const PipeLineNode::ESTracker* source) {
  out = Clone(source);
  return out.HasObject();
}
bool IOStats::PipeLineNode::ESTracker::Clone(Handle& out, const Handle& source) {
  return Clone(out, source.Get());
}
IOStats::PipeLineNode::ESTracker::Handle IOStats::PipeLineNode::ESTracker::Clone(
    const PipeLineNode::ESTracker* source) {
  // Null in gives an empty handle out, so the bool forms report false through HasObject.
  if (source == nullptr) return Handle();
  Handle made(new PipeLineNode::ESTracker());
  // The ES base copies from the source's ES part; node and element are shared with the source, not
  // duplicated.
  made->IOStats::ESTracker::ConstructorInit(static_cast<const IOStats::ESTracker*>(source));
  made->node_ = source->node_;
  made->elem_ = source->elem_;
  made->ConstructorInit();
  return made;
}
IOStats::PipeLineNode::ESTracker::Handle IOStats::PipeLineNode::ESTracker::Clone(
    const Handle& source) {
  return Clone(source.Get());
}

IOStats::PipeLineNode::ESTracker::~ESTracker() {
  CheckMagic<void>(magic_, MAGIC, "~ESTracker");
  magic_ = 0;
  // Same release order as in the plain tracker, the element first and then the node.
  elem_.reset();
  node_.reset();
}

void IOStats::PipeLineNode::ESTracker::ConstructorInit() {
  CheckMagic<void>(magic_, MAGIC, __func__);
}

// ---- Generators and answers.

IOStats::PipeLine::Tracker::PLNodeGenerator::PLNodeGenerator() {
  // The generator starts with -1 as its ID. Init uses the ID as the table key, so two generators
  // left at -1 count as duplicates and only the first can be looked up.
  iid = -1;
  ConstructorInit();
}

IOStats::PipeLine::Tracker::PLNodeGenerator::~PLNodeGenerator() {
  CheckMagic<void>(magic_, MAGIC, "~PLNodeGenerator");
  magic_ = 0;
}

void IOStats::PipeLine::Tracker::PLNodeGenerator::ConstructorInit() const {
  CheckMagic<void>(magic_, MAGIC, "ConstructorInit");
}

// Inputs are stored as IDs only and turned into nodes in Init, so the input's generator need not
// exist yet. The result is the new length of the list.
size_t IOStats::PipeLine::Tracker::PLNodeGenerator::AddInput(int64_t inputIID, int mode) {
  return iostats::pipeline::AddIID(inputIIDs, inputIID, mode);
}
void IOStats::PipeLine::Tracker::PLNodeGenerator::AddInputs(const IIDList& iids, int mode) {
  iostats::pipeline::AddIIDs(inputIIDs, iids, mode);
}
// A null array is accepted and adds nothing, though replace mode still empties the list.
void IOStats::PipeLine::Tracker::PLNodeGenerator::AddInputs(const int64_t* iids, size_t count,
                                                            int mode) {
  iostats::pipeline::AddIIDs(inputIIDs, iids, count, mode);
}

IOStats::PipeLine::Tracker::PLNodeA::~PLNodeA() {
  CheckMagic<void>(magic_, MAGIC, "~PLNodeA");
  magic_ = 0;
  elem.reset();
  node.reset();
}

void IOStats::PipeLine::Tracker::PLNodeA::ConstructorInit() const {
  CheckMagic<void>(magic_, MAGIC, "ConstructorInit");
}

// Sets the answer back to nothing found. A latencyPath of 0 also means that no latency reference
// is handed to a tracker, so a reused answer carries nothing over from an earlier look-up.
void IOStats::PipeLine::Tracker::PLNodeA::Clear() {
  node.reset();
  elem.reset();
  latencyPath = 0;
}

namespace {

template <typename TrackerHandle>
void ApplyLatencyPath(const TrackerHandle& tracker, uint32_t path,
                      const SharedPointer<TimeStamp::Wallet>& reference) {
  // An empty tracker is logged and skipped, since both calls below go through the handle.
  if (!tracker.HasObject()) {
    ZVMAF_ERROR_PRINTF_IN("SetLatencyTracking",
                          "InValidState: ioStatsPipeLineNodeTracker is empty.\n");
    return;
  }
  // The path is passed on even when it is 0, but the shared reference is attached only for a
  // non-zero path.
  tracker->SetLatencyTracking(path);
  if (path != 0) tracker->SetExternalReference(reference);
}

}  // namespace

// latencyPath was filled by the look-up that produced this answer, so the look-up has to come
// first; after Clear this would pass 0.
void IOStats::PipeLine::Tracker::PLNodeA::SetLatencyTracking(
    const NodeTrackerHandle& ioStatsPipeLineNodeTracker, const WalletHandle& reference) const {
  ApplyLatencyPath(ioStatsPipeLineNodeTracker, latencyPath, reference);
}

void IOStats::PipeLine::Tracker::PLNodeA::SetLatencyTracking(
    const NodeESTrackerHandle& ioStatsPipeLineNodeTracker, const WalletHandle& reference) const {
  ApplyLatencyPath(ioStatsPipeLineNodeTracker, latencyPath, reference);
}

// ---- The private state.

namespace {

// One table entry: the node together with a copy of the generator it came from, which GetPLNode
// still needs for the latency path. The default constructor is required because Init creates
// entries through the map's operator[].
struct PPLNode {
  PPLNode() = default;
  PPLNode(const PPLNode&) = default;
  PPLNode& operator=(const PPLNode&) = default;
  ~PPLNode() {
    CheckMagic<void>(magic_, IOStats::PipeLine::Tracker::MAGIC, "~PPLNode");
    magic_ = 0;
    node.reset();
  }

  IOStats::PipeLine::Tracker::PLNodeGenerator generator;
  IOStats::PipeLineNode::Handle node;
  uint32_t magic_ = IOStats::PipeLine::Tracker::MAGIC;
};

}  // namespace

// Holds all that Init sets up, so a tracker without it has not been initialised. The destructor
// drops the table and the node list before the pipeline and the latency reference.
class IOStats::PipeLine::Tracker::PIMPL {
 public:
  // The wallet exists from the start, so the time stamp calls can use it without testing for an
  // empty handle.
  PIMPL() : latencyTimeStampReference_(TimeStamp::Wallet::Create()) {
    ZVMAF_ASSERT(latencyTimeStampReference_.HasObject());
  }
  ~PIMPL() {
    CheckMagic<void>(magic_, MAGIC, "~PIMPL");
    magic_ = 0;
    table.clear();
    nodes.clear();
    pipeline.reset();
    latencyTimeStampReference_.reset();
  }

  // Either a positive window in milliseconds or kInValidValue for no window. It is atomic, so it
  // can be changed while another thread is updating the time stamp.
  std::atomic<int64_t> windowMS{TimeStamp::kInValidValue};
  WalletHandle latencyTimeStampReference_;
  PipeLineHandle pipeline;
  // Holds each node built by Init in generator order, including those whose ID was already taken.
  // The table below holds one node per ID, the first one.
  PipeLine::NodeList nodes;
  std::map<int64_t, PPLNode> table;
  uint32_t magic_ = MAGIC;
};

// ---- Set-up.

IOStats::PipeLine::Tracker::Tracker() = default;

IOStats::PipeLine::Tracker::~Tracker() {
  CheckMagic<void>(magic_, MAGIC, "~Tracker");
  magic_ = 0;
  // Releases only this tracker's hold on the pipeline and nodes; objects that others still share
  // live on.
  pimpl_.reset();
}

void IOStats::PipeLine::Tracker::ConstructorInit() { CheckMagic<void>(magic_, MAGIC, __func__); }

bool IOStats::PipeLine::Tracker::Create(Handle& out, const PipeLineHandle& pipeline,
                                        const std::list<PLNodeGenerator>& generators) {
  out.reset();
  if (!pipeline.HasObject()) return false;
  Handle made(new Tracker());
  made->ConstructorInit();
  // A failed Init drops the half-built tracker and leaves out empty. Nodes reach the given
  // pipeline only in the last step of Init, so a node that cannot be created leaves the pipeline
  // without additions.
  if (!made->Init(pipeline, generators)) return false;
  out = made;
  return true;
}

bool IOStats::PipeLine::Tracker::Create(Handle& out,
                                        const std::list<PLNodeGenerator>& generators) {
  PipeLineHandle pipeline;
  // A pipeline is made for this tracker alone; callers can reach it later through GetPipeLine.
  if (!PipeLine::Create(pipeline, true)) {
    out.reset();
    return false;
  }
  return Create(out, pipeline, generators);
}

bool IOStats::PipeLine::Tracker::Init(const PipeLineHandle& pipeline,
                                      const std::list<PLNodeGenerator>& generators) {
  // At least one generator is required, so a tracker for an empty pipeline cannot be created.
  if (!pipeline.HasObject() || generators.empty()) return false;
  pimpl_.reset(new PIMPL());
  PIMPL& p = *pimpl_;
  p.pipeline = pipeline;
  for (const PLNodeGenerator& generator : generators) {
    NodeHandle node;
    // The generator serves as the node's descriptor. One failure ends the whole set-up instead of
    // leaving a gap in the pipeline.
    if (!PipeLineNode::Create(node, generator) || !node.HasObject()) {
      ZVMAF_ERROR_PRINTF("Creating IOStats PipeLine Node.\n");
      return false;
    }
    p.nodes.push_back(node);
    PPLNode& entry = p.table[generator.iid];
    // operator[] has just made an empty entry if the ID was new, so a node already present means a
    // repeated ID. With IDs 1, 2, 1 the list gets three nodes and the table two, and ID 1 keeps
    // leading to the first node.
    if (entry.node.HasObject()) {
      ZVMAF_ERROR_PRINTF("Duplicate PLNode for ID '%lld'.\n",
                         static_cast<long long>(generator.iid));
      continue;
    }
    entry.generator = generator;
    entry.node = node;
  }
  // Inputs are resolved once every node exists, so a stage may name a later one.
  for (const PLNodeGenerator& generator : generators) {
    PipeLine::NodeList inputs;
    for (int64_t inputIID : generator.inputIIDs) {
      for (const NodeHandle& node : p.nodes) {
        // The search covers the node list, not the table, so nodes that share an ID all become
        // inputs. An ID that matches no node is passed over without a message.
        if (node.HasObject() && node->GetIID() == inputIID) inputs.push_back(node);
      }
    }
    if (inputs.empty()) continue;
    // The receiving node comes from the table, so with a repeated ID the inputs go to the node
    // that was kept for it.
    const auto entry = p.table.find(generator.iid);
    if (entry != p.table.end() && entry->second.node.HasObject()) {
      // Append keeps the inputs the node already took from its descriptor when it was created.
      entry->second.node->SetInputs(inputs, iostats::pipeline::MODE_APPEND);
    } else {
      ZVMAF_ERROR_PRINTF("Setting Inputs for IID=%lld\n", static_cast<long long>(generator.iid));
    }
  }
  if (p.nodes.empty()) return true;
  // The nodes join the pipeline together, after their inputs are linked. Any count short of the
  // full list is treated as failure, and Create then discards the tracker.
  if (pipeline->AppendNodes(p.nodes) == p.nodes.size()) return true;
  ZVMAF_ERROR_PRINTF("Appending IOStats PipeLine Nodes to PipeLine.\n");
  return false;
}

IOStats::PipeLine::Tracker::PipeLineHandle IOStats::PipeLine::Tracker::GetPipeLine() const {
  // Before Init there is no private state, so the result is an empty handle; the pipeline calls
  // below rely on this and test only the handle.
  return pimpl_.HasObject() ? pimpl_->pipeline : PipeLineHandle();
}

// Default hook. Returning false sends GetPLNode on to the table; returning true makes whatever is
// in out the final answer.
bool IOStats::PipeLine::Tracker::GetPLNodeOverRide(PLNodeA& /*out*/, int64_t /*iid*/) {
  return false;
}

// The element counterpart: false continues with the node look-up and a search of the node's
// elements.
bool IOStats::PipeLine::Tracker::GetPLNodeElemOverRide(PLNodeA& /*out*/, int64_t /*nodeIID*/,
                                                       int64_t /*elemIID*/) {
  return false;
}

// ---- Look-ups.

bool IOStats::PipeLine::Tracker::GetPLNode(PLNodeA& out, int64_t iid) {
  out.Clear();
  // A hook that answers true without setting a node ends the look-up with false; the table is not
  // consulted.
  if (GetPLNodeOverRide(out, iid)) return out.node.HasObject();
  // Cleared a second time because a hook that declined may still have written to out.
  out.Clear();
  if (!pimpl_.HasObject()) return false;
  const auto entry = pimpl_->table.find(iid);
  if (entry == pimpl_->table.end()) return false;
  out.node = entry->second.node;
  // The path comes from the stored generator, and this is what later decides whether a tracker
  // gets the latency reference.
  out.latencyPath = entry->second.generator.latencyPath;
  return true;
}

// Goes through GetPLNode, so the override hook applies here as well, and with it to the state,
// hidden and input calls on nodes.
IOStats::PipeLine::Tracker::NodeHandle IOStats::PipeLine::Tracker::GetPipeLineNode(int64_t iid) {
  PLNodeA answer;
  return GetPLNode(answer, iid) ? answer.node : NodeHandle();
}

bool IOStats::PipeLine::Tracker::GetPipeLineNode(NodeHandle& out, int64_t iid) {
  // out is replaced even when nothing is found, which leaves it empty.
  out = GetPipeLineNode(iid);
  return out.HasObject();
}

bool IOStats::PipeLine::Tracker::GetPLNodeElem(PLNodeA& out, int64_t nodeIID, int64_t elemIID) {
  out.Clear();
  // The hook can supply an element directly. If it answers true without an element the result is
  // false, and the node's own list is not searched.
  if (GetPLNodeElemOverRide(out, nodeIID, elemIID)) return out.elem.HasObject();
  out.Clear();
  // This fills in the node and its latency path, so an element answer carries the path of its
  // node.
  if (!GetPLNode(out, nodeIID) || !out.node.HasObject()) return false;
  PipeLineNode::ElemList elems;
  // The loop runs over a copy of the list, so the node is not locked during the search. The first
  // element with the ID wins.
  out.node->GetElems(elems);
  for (const ElemHandle& elem : elems) {
    if (elem.HasObject() && elem->GetIID() == elemIID) {
      out.elem = elem;
      return true;
    }
  }
  // The node stays in out although the element was not found, so callers must go by the result or
  // by out.elem.
  return false;
}

IOStats::PipeLine::Tracker::ElemHandle IOStats::PipeLine::Tracker::GetPipeLineNodeElem(
    int64_t nodeIID, int64_t elemIID) {
  PLNodeA answer;
  GetPLNodeElem(answer, nodeIID, elemIID);
  // The element handle alone decides, so the result of the look-up need not be tested.
  return answer.elem.HasObject() ? answer.elem : ElemHandle();
}

bool IOStats::PipeLine::Tracker::GetPipeLineNodeElem(ElemHandle& out, int64_t nodeIID,
                                                     int64_t elemIID) {
  out = GetPipeLineNodeElem(nodeIID, elemIID);
  return out.HasObject();
}

// The static forms accept an empty tracker handle. Here the answer is cleared, so the caller sees
// the same state as after a failed look-up.
bool IOStats::PipeLine::Tracker::GetPLNode(const Handle& tracker, PLNodeA& out, int64_t iid) {
  if (!tracker.HasObject()) {
    out.Clear();
    return false;
  }
  return tracker->GetPLNode(out, iid);
}

// An empty tracker and an unknown ID both give an empty node handle.
IOStats::PipeLine::Tracker::NodeHandle IOStats::PipeLine::Tracker::GetPipeLineNode(
    const Handle& tracker, int64_t iid) {
  return tracker.HasObject() ? tracker->GetPipeLineNode(iid) : NodeHandle();
}

bool IOStats::PipeLine::Tracker::GetPLNodeElem(const Handle& tracker, PLNodeA& out,
                                               int64_t nodeIID, int64_t elemIID) {
  if (!tracker.HasObject()) {
    out.Clear();
    return false;
  }
  return tracker->GetPLNodeElem(out, nodeIID, elemIID);
}

// An empty tracker gives an empty element handle, just like an unknown node or element ID.
IOStats::PipeLine::Tracker::ElemHandle IOStats::PipeLine::Tracker::GetPipeLineNodeElem(
    const Handle& tracker, int64_t nodeIID, int64_t elemIID) {
  return tracker.HasObject() ? tracker->GetPipeLineNodeElem(nodeIID, elemIID) : ElemHandle();
}

// ---- State and hidden flag.

int IOStats::PipeLine::Tracker::SetPipeLineState(int32_t state) {
  // The local handle keeps the pipeline alive for the whole call. Setters in this group return 0
  // or kNotFound.
  const PipeLineHandle pipeline = GetPipeLine();
  if (!pipeline.HasObject()) return kNotFound;
  pipeline->SetState(state);
  return 0;
}
int32_t IOStats::PipeLine::Tracker::GetPipeLineState() const {
  const PipeLineHandle pipeline = GetPipeLine();
  // A missing pipeline reads as 0, so the value alone does not tell whether one was there.
  return pipeline.HasObject() ? pipeline->GetState() : 0;
}
int IOStats::PipeLine::Tracker::SetPipeLineHidden(bool hidden) {
  const PipeLineHandle pipeline = GetPipeLine();
  if (!pipeline.HasObject()) return kNotFound;
  pipeline->SetHidden(hidden);
  return 0;
}
bool IOStats::PipeLine::Tracker::IsPipeLineHidden() const {
  const PipeLineHandle pipeline = GetPipeLine();
  // False covers both a visible pipeline and a missing one.
  return pipeline.HasObject() && pipeline->IsHidden();
}
int IOStats::PipeLine::Tracker::SetNodeState(int64_t iid, int32_t state) {
  // The node is looked up anew on each call, so an override hook may lead the same ID to a
  // different node from one call to the next.
  const NodeHandle node = GetPipeLineNode(iid);
  if (!node.HasObject()) return kNotFound;
  node->SetState(state);
  return 0;
}
int32_t IOStats::PipeLine::Tracker::GetNodeState(int64_t iid) {
  const NodeHandle node = GetPipeLineNode(iid);
  // An unknown ID reads as 0 and is not logged.
  return node.HasObject() ? node->GetState() : 0;
}
int IOStats::PipeLine::Tracker::SetNodeHidden(int64_t iid, bool hidden) {
  const NodeHandle node = GetPipeLineNode(iid);
  if (!node.HasObject()) return kNotFound;
  node->SetHidden(hidden);
  return 0;
}
bool IOStats::PipeLine::Tracker::IsNodeHidden(int64_t iid) {
  const NodeHandle node = GetPipeLineNode(iid);
  // An unknown node counts as not hidden.
  return node.HasObject() && node->IsHidden();
}
int IOStats::PipeLine::Tracker::SetNodeElemState(int64_t nodeIID, int64_t elemIID,
                                                 int32_t state) {
  // Both IDs must resolve: the element is searched for only inside the node named by nodeIID, so
  // the same element ID may be used in several nodes.
  const ElemHandle elem = GetPipeLineNodeElem(nodeIID, elemIID);
  if (!elem.HasObject()) return kNotFound;
  elem->SetState(state);
  return 0;
}
int32_t IOStats::PipeLine::Tracker::GetNodeElemState(int64_t nodeIID, int64_t elemIID) {
  const ElemHandle elem = GetPipeLineNodeElem(nodeIID, elemIID);
  // 0 also stands for a missing node or element.
  return elem.HasObject() ? elem->GetState() : 0;
}
int IOStats::PipeLine::Tracker::SetNodeElemHidden(int64_t nodeIID, int64_t elemIID,
                                                  bool hidden) {
  const ElemHandle elem = GetPipeLineNodeElem(nodeIID, elemIID);
  if (!elem.HasObject()) return kNotFound;
  elem->SetHidden(hidden);
  return 0;
}
bool IOStats::PipeLine::Tracker::IsNodeElemHidden(int64_t nodeIID, int64_t elemIID) {
  const ElemHandle elem = GetPipeLineNodeElem(nodeIID, elemIID);
  // The handle is tested first because a missing element comes back as an empty handle; the result
  // is then false.
  return elem.HasObject() && elem->IsHidden();
}

// ---- Inputs.

int IOStats::PipeLine::Tracker::SetNodeInputs(const IIDList& inputIIDs, int64_t nodeIID,
                                              int mode) {
  const NodeHandle node = GetPipeLineNode(nodeIID);
  if (!node.HasObject()) return kNotFound;
  PipeLine::NodeList inputs;
  for (int64_t inputIID : inputIIDs) {
    const NodeHandle input = GetPipeLineNode(inputIID);
    // Unknown input IDs are dropped. With 3 known and 99 unknown, the list 3, 99 sets one input
    // and returns 0.
    if (input.HasObject()) inputs.push_back(input);
  }
  // SetInputs is called even if no ID was resolved; the empty list goes through with the caller's
  // mode and kNotFound is returned afterwards.
  node->SetInputs(inputs, mode);
  return inputs.empty() ? kNotFound : 0;
}

int IOStats::PipeLine::Tracker::SetNodeInputs(int64_t inputIID, int64_t nodeIID, int mode) {
  return SetNodeInputs(IIDList{inputIID}, nodeIID, mode);
}

int IOStats::PipeLine::Tracker::SetNodeInputs(const int64_t* inputIIDs, size_t count,
                                              int64_t nodeIID, int mode) {
  // A null array becomes an empty list, which leads to kNotFound even when the node exists.
  return SetNodeInputs(iostats::pipeline::MakeIIDList(inputIIDs, count), nodeIID, mode);
}

// ---- The latency reference.

void IOStats::PipeLine::Tracker::SetInputTimeStampWindowMS(int64_t windowMS) {
  // Zero and negative windows are stored as kInValidValue, so 500 stays 500 while 0 and -5 both
  // mean no window. Unlike GetPipeLine, the time stamp calls use the private state without a test,
  // so Init must have run.
  pimpl_.GetRef().windowMS.exchange(windowMS > 0 ? windowMS : TimeStamp::kInValidValue);
}
void IOStats::PipeLine::Tracker::ClearInputTimeStampWindowMS() {
  pimpl_.GetRef().windowMS.exchange(TimeStamp::kInValidValue);
}
int64_t IOStats::PipeLine::Tracker::GetInputTimeStampWindowMS() const {
  // Returns kInValidValue when no window is set, so callers should not use the result as a length
  // before checking it.
  return pimpl_.GetRef().windowMS.load();
}

bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(int64_t ms) {
  // An invalid time is refused before the wallet is touched, so the last good reference stays in
  // force.
  if (!TimeStamp::IsValidValue(ms)) return false;
  PIMPL& p = pimpl_.GetRef();
  // The window is read at each update, so a changed setting counts from the next time stamp on.
  p.latencyTimeStampReference_->Update(ms, p.windowMS.load());
  return true;
}
// The other overloads turn their argument into milliseconds and end in the form above, so validity
// is tested in one place.
bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(const TimeStamp& stamp) {
  return UpdateInputTimeStamp(stamp.GetMS());
}
bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(int64_t ticks, const Quotient& timeBase) {
  // The time base turns the ticks into a TimeStamp, which is then read in milliseconds.
  return UpdateInputTimeStamp(TimeStamp(ticks, timeBase));
}
bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(int64_t ticks, int32_t numerator,
                                                      int32_t denominator) {
  return UpdateInputTimeStamp(TimeStamp(ticks, numerator, denominator));
}
bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(const media::Sample::Desc& desc) {
  return UpdateInputTimeStamp(desc.GetTimeStampMS());
}
bool IOStats::PipeLine::Tracker::UpdateInputTimeStamp(const media::Sample& sample) {
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  // A sample without a descriptor has no time to offer, so the reference stays as it is and the
  // result is false.
  return desc != nullptr && UpdateInputTimeStamp(*desc);
}

void IOStats::PipeLine::Tracker::ClearInputTimeStamp() {
  // Only the value is invalidated; the wallet object stays, so its handle remains usable by those
  // that share it.
  pimpl_.GetRef().latencyTimeStampReference_->InValidate();
}
int64_t IOStats::PipeLine::Tracker::GetInputTimeStampMS() const {
  return pimpl_.GetRef().latencyTimeStampReference_->GetMS();
}
// This returns the tracker's own handle, not a copy. Emptying it would break the time stamp calls,
// which use the wallet without testing the handle.
IOStats::PipeLine::Tracker::WalletHandle&
IOStats::PipeLine::Tracker::GetLatencyTimeStampReference() {
  return pimpl_.GetRef().latencyTimeStampReference_;
}
TimeStamp::Wallet& IOStats::PipeLine::Tracker::GetLatencyTimeStampWallet() {
  // The wallet belongs to the shared handle, so the reference is valid only while some handle to
  // it remains.
  return pimpl_.GetRef().latencyTimeStampReference_.GetRef();
}

// ---- Node and element trackers.

int IOStats::PipeLine::Tracker::NodeTrackerAs(NodeTrackerHandle& out, int64_t iid,
                                              const IOStats::Tracker::CreateParams& params) {
  // Emptied before the look-up, so each failure path leaves no old tracker behind.
  out.reset();
  PLNodeA answer;
  if (!GetPLNode(answer, iid) || !answer.node.HasObject()) return kNotFound;
  NodeTrackerHandle made;
  if (!PipeLineNode::Tracker::Create(made, answer.node, params)) return kNotFound;
  // The latency set-up comes before out is assigned, so the caller receives a tracker that is
  // ready for use. The path comes from the node's generator or the hook; with 0 no reference is
  // attached.
  answer.SetLatencyTracking(made, GetLatencyTimeStampReference());
  out = made;
  return 0;
}

int IOStats::PipeLine::Tracker::NodeESTrackerAs(NodeESTrackerHandle& out, int64_t iid,
                                                const IOStats::Tracker::CreateParams& params) {
  out.reset();
  PLNodeA answer;
  if (!GetPLNode(answer, iid) || !answer.node.HasObject()) return kNotFound;
  NodeESTrackerHandle made;
  if (!PipeLineNode::ESTracker::Create(made, answer.node, params)) return kNotFound;
  // Works as for the plain tracker; the overload for ES trackers passes on the same shared wallet.
  answer.SetLatencyTracking(made, GetLatencyTimeStampReference());
  out = made;
  return 0;
}

int IOStats::PipeLine::Tracker::ElemTrackerAs(NodeTrackerHandle& out, int64_t nodeIID,
                                              int64_t elemIID,
                                              const IOStats::Tracker::CreateParams& params,
                                              bool setLatency) {
  out.reset();
  PLNodeA answer;
  // Both IDs are resolved in one look-up, which supplies the node and its latency path along with
  // the element.
  if (!GetPLNodeElem(answer, nodeIID, elemIID) || !answer.elem.HasObject()) return kNotFound;
  NodeTrackerHandle made;
  if (!PipeLineNode::Tracker::Create(made, answer.node, answer.elem, params)) return kNotFound;
  // Latency tracking is the caller's choice here: the short CreateNodeElemTracker asks for it,
  // while the forms with explicit paths do not.
  if (setLatency) answer.SetLatencyTracking(made, GetLatencyTimeStampReference());
  out = made;
  return 0;
}

int IOStats::PipeLine::Tracker::ElemESTrackerAs(NodeESTrackerHandle& out, int64_t nodeIID,
                                                int64_t elemIID,
                                                const IOStats::Tracker::CreateParams& params) {
  out.reset();
  PLNodeA answer;
  if (!GetPLNodeElem(answer, nodeIID, elemIID) || !answer.elem.HasObject()) return kNotFound;
  NodeESTrackerHandle made;
  // The tracker reports into the element and holds the node as well. No latency path is applied
  // here, so the shared reference is not attached.
  if (!PipeLineNode::ESTracker::Create(made, answer.node, answer.elem, params)) return kNotFound;
  out = made;
  return 0;
}

using TrackerParams = IOStats::Tracker::CreateParams;

int IOStats::PipeLine::Tracker::CreateNodeTracker(NodeTrackerHandle& out, int64_t iid,
                                                  int32_t constructState, int32_t destroyState) {
  // The statistics pointer is null because the ID decides the target; the node found by the
  // look-up is filled in later.
  return NodeTrackerAs(out, iid,
                       TrackerParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeTracker(NodeTrackerHandle& out, int64_t iid,
                                                  Path inputPath, Path outputPath,
                                                  int32_t constructState, int32_t destroyState) {
  // Explicit paths change only the parameters. The latency path is a separate setting and still
  // comes from the look-up answer.
  return NodeTrackerAs(
      out, iid, TrackerParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeTracker(NodeTrackerHandle& out, int64_t iid,
                                                  const PathDesc& paths,
                                                  const ConstructDestroyDesc& states) {
  return NodeTrackerAs(out, iid, TrackerParams(nullptr, paths, states));
}
int IOStats::PipeLine::Tracker::CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid,
                                                    int32_t constructState,
                                                    int32_t destroyState) {
  // Uses the same default paths as the plain node tracker, so the two differ only in the kind of
  // tracker they make.
  return NodeESTrackerAs(out, iid,
                         TrackerParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid,
                                                    Path inputPath, Path outputPath,
                                                    int32_t constructState,
                                                    int32_t destroyState) {
  // Failure is reported by kNotFound and an empty out, exactly as in the short form.
  return NodeESTrackerAs(
      out, iid, TrackerParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid,
                                                    const PathDesc& paths,
                                                    const ConstructDestroyDesc& states) {
  return NodeESTrackerAs(out, iid, TrackerParams(nullptr, paths, states));
}
int IOStats::PipeLine::Tracker::CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID,
                                                      int64_t elemIID, int32_t constructState,
                                                      int32_t destroyState) {
  // The final true applies the node's latency path to the element tracker, so with a non-zero path
  // it measures against the same input time stamp as the node's trackers.
  return ElemTrackerAs(out, nodeIID, elemIID,
                       TrackerParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState),
                       true);
}
int IOStats::PipeLine::Tracker::CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID,
                                                      int64_t elemIID, Path inputPath,
                                                      Path outputPath, int32_t constructState,
                                                      int32_t destroyState) {
  // The final false leaves latency tracking alone, so a caller that names its own paths and wants
  // latency has to set it on the returned tracker.
  return ElemTrackerAs(
      out, nodeIID, elemIID,
      TrackerParams(nullptr, inputPath, outputPath, constructState, destroyState), false);
}
int IOStats::PipeLine::Tracker::CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID,
                                                      int64_t elemIID, const PathDesc& paths,
                                                      const ConstructDestroyDesc& states) {
  // Takes the paths and states as ready-made descriptors; as in the form above, no latency path is
  // applied.
  return ElemTrackerAs(out, nodeIID, elemIID, TrackerParams(nullptr, paths, states), false);
}
int IOStats::PipeLine::Tracker::CreateNodeElemESTracker(NodeESTrackerHandle& out,
                                                        int64_t nodeIID, int64_t elemIID,
                                                        int32_t constructState,
                                                        int32_t destroyState) {
  // ElemESTrackerAs has no latency switch, so the three ES element forms behave alike in that
  // respect.
  return ElemESTrackerAs(out, nodeIID, elemIID,
                         TrackerParams(nullptr, PATH_IN, PATH_OUT, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeElemESTracker(NodeESTrackerHandle& out,
                                                        int64_t nodeIID, int64_t elemIID,
                                                        Path inputPath, Path outputPath,
                                                        int32_t constructState,
                                                        int32_t destroyState) {
  return ElemESTrackerAs(
      out, nodeIID, elemIID,
      TrackerParams(nullptr, inputPath, outputPath, constructState, destroyState));
}
int IOStats::PipeLine::Tracker::CreateNodeElemESTracker(NodeESTrackerHandle& out,
                                                        int64_t nodeIID, int64_t elemIID,
                                                        const PathDesc& paths,
                                                        const ConstructDestroyDesc& states) {
  // The states for construction and destruction travel inside the parameters, so nothing more has
  // to be set once the tracker is returned.
  return ElemESTrackerAs(out, nodeIID, elemIID, TrackerParams(nullptr, paths, states));
}

}  // namespace zvmaf
