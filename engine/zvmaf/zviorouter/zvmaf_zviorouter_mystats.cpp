// The router's statistics holder: the pipeline, its tracker and the node trackers of the
// fixed stages, and how the input's statistics are wired for the runner that starts.
#include <string>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_rng.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace ios = ::zvmaf::iostats::proto;

// Replaces the whole input list, where LinkInput adds to it. If either node is missing, the
// present links stay.
void ReplaceInput(const SharedPointer<IOStats::PipeLineNode>& node, const SharedPointer<IOStats::PipeLineNode>& input) {
  if (node.HasObject() && input.HasObject()) node->SetInputs(input);
}

// Gives an empty handle when the slot has no node, so callers test the handle alone.
IOStats::EndPointHandle InputEndPoint(const NodeSlot& slot) {
  return slot.node.HasObject() ? slot.node->GetInputEndPoint(0) : IOStats::EndPointHandle();
}

void ShowInputEndPoint(const NodeSlot& slot) {
  const IOStats::EndPointHandle endPoint = InputEndPoint(slot);
  if (endPoint.HasObject()) endPoint->SetHidden(false);
}

}  // namespace

// Adds the input unless the same node object is already there, so repeated calls to SetInputKind
// do not pile up duplicate links.
void LinkInput(const SharedPointer<IOStats::PipeLineNode>& node, const SharedPointer<IOStats::PipeLineNode>& input) {
  if (!node.HasObject() || !input.HasObject()) return;
  IOStats::PipeLineNode::PtrList inputs;
  node->GetInputs(inputs);
  for (const auto& present : inputs) {
    if (present.Get() == input.Get()) return;
  }
  node->AppendInputs(input);
}

// The final state is set while the pipeline still exists; 0 means leave its state alone. The
// pass-through was given passSlot_'s node, so it is shut down before the slots are emptied, and
// the slots go before the tracker and pipeline they came from.
MyIOStats::~MyIOStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  if (ioStatsPipeLine_.HasObject() && finalPipeLineState_ != 0) ioStatsPipeLine_->SetState(finalPipeLineState_);
  passThru_.UnInit();
  passThruInputCB_ = nullptr;
  currentInputSlot_ = NodeSlot();
  issfSlot_ = pacerSlot_ = ipsfSlot_ = demuxSlot_ = passSlot_ = readSlot_ = NodeSlot();
  ioStatsPLTracker_.reset();
  ioStatsPipeLine_.reset();
}

void MyIOStats::Init() {
  const ZVIORouter::OpenParams& params = owner_->params_;
  // Without statistics the router works on with empty slots (every update is skipped).
  if (!params.enableIOStats) return;
  // A second call changes nothing once there is a pipeline.
  if (ioStatsPipeLine_.HasObject()) return;
  const SharedPointer<Logger>& logger = owner_->logger_;
  std::string name = params.config.name();
  if (name.empty()) {
    // An unnamed router gets a name from its process id, the system time in seconds and a random
    // number, for example ZVIORouter:PipeLine[4242:1700000000:17], which keeps several routers in
    // one process apart.
    String::SetF(name, "ZVIORouter:PipeLine[%lld:%lld:%lld]", static_cast<long long>(Thread::GetProcessID()),
                 static_cast<long long>(Timer::GetSystemTimeSeconds()), static_cast<long long>(RNG::RandRange(0, 65535)));
  }
  IOStats::PipeLine::ConstructorParams pipeLineParams;
  pipeLineParams.name = name;
  pipeLineParams.iid = -1;
  pipeLineParams.state = ios::STATE_INITIALIZING;
  if (!IOStats::PipeLine::Create(ioStatsPipeLine_, pipeLineParams)) {
    ZVMAF_LOG_ERROR(logger, "%s: Creating IOStats PipeLine.\n", kRouterIOStatsTag);
    ioStatsPipeLine_.reset();
    return;
  }
  ZVMAF_ASSERT_TEXT(ioStatsPipeLine_.HasObject(), "ioStatsPipeLine_.HasObject()");
  ZVMAF_ASSERT_TEXT(!ioStatsPLTracker_.HasObject(), "!ioStatsPLTracker_.HasObject()");
  if (!IOStatsPLTracker::Create(ioStatsPLTracker_, ioStatsPipeLine_)) {
    ZVMAF_LOG_ERROR(logger, "%s: Creating IOStats PipeLine Tracker.\n", kRouterIOStatsTag);
    return;
  }
  InitTracker(readSlot_, kNodeRead);
  InitTracker(passSlot_, kNodePass);
  InitTracker(demuxSlot_, kNodeDemux);
  InitTracker(ipsfSlot_, kNodeProgramFilter);
  InitTracker(pacerSlot_, kNodePacer);
  InitTracker(issfSlot_, kNodeStreamFilter);
  const proto::IOEndPoint& input = params.config.input();
  // Either the reader or the demuxer may turn out to face the source, so both get a hidden
  // endpoint describing the configured input, and SetInputKind shows the right one. ClearInputs
  // also removes the demuxer's link to the reader from the node table; SetInputKind puts it back
  // for kind 3.
  for (NodeSlot* slot : {&readSlot_, &demuxSlot_}) {
    if (!slot->node.HasObject()) continue;
    slot->node->SetState(ios::STATE_INITIALIZING);
    slot->node->SetHidden(true);
    slot->node->ClearInputs();
    const IOStats::EndPointHandle endPoint = slot->node->GetOrAddInputEndPoint(true);
    if (!endPoint.HasObject()) continue;
    endPoint->SetHidden(true);
    endPoint->SetIDIfNotEmpty(input.id());
    endPoint->SetName(input.name());
    endPoint->SetDescription(input.description());
    endPoint->ClearState();
  }
  if (passSlot_.node.HasObject()) {
    passSlot_.node->SetState(ios::STATE_INITIALIZING);
    passSlot_.node->SetHidden(true);
    passSlot_.node->ClearInputs();
  }
  inputKind_ = 0;
  // Without a callback passThruInputCB_ is not set here, and SetInputKind then leaves the
  // pass-through node hidden.
  if (params.ioStatsCallback) {
    ReaderInputPassThru::InitParams passThru;
    passThru.initState = ios::STATE_RUNNING;
    passThru.finalState = ios::STATE_SHUTDOWN;
    passThru.outputCallback = params.ioStatsCallback;
    passThru.ioStats = passSlot_.node;
    passThru_.Init(passThru);
    passThruInputCB_ = passThru_.GetOutputCallback();
  }
}

// Fills slot.node from the tracker on success. Init ignores the result, so a stage that fails has
// no node and later steps skip it through their HasObject tests.
int32_t MyIOStats::InitTracker(NodeSlot& slot, int64_t nodeID) {
  if (!ioStatsPLTracker_.HasObject()) return STATUS_UNINITIALIZED;
  const int status = ioStatsPLTracker_->CreateNodeTracker(slot.tracker, nodeID, ios::STATE_INITIALIZING,
                                                          ios::STATE_SHUTDOWN);
  if (status == STATUS_SUCCESS && slot.tracker.HasObject()) {
    slot.node = slot.tracker->GetPipeLineNode();
    return STATUS_SUCCESS;
  }
  ZVMAF_LOG_ERROR(owner_->logger_, "%s: Error Retrieving PLNodeID=0x%08llX.\n", kRouterIOStatsTag,
                  static_cast<unsigned long long>(nodeID));
  // A success status that came without a tracker is reported as not found, so that success here
  // means the slot can be used.
  return status == STATUS_SUCCESS ? STATUS_NOT_FOUND : status;
}

// Wires the front of the pipeline and records in currentInputSlot_ the stage that later ones read
// from. Kind 3 is the reader followed by the demuxer, kind 1 the reader alone and kind 2 the
// demuxer taking the source itself; other values mark the reader as fed through the API.
void MyIOStats::SetInputKind(int32_t kind) {
  Mutex::LockGuard guard(mutex_);
  inputKind_ = kind;
  switch (kind) {
    case 3:
      ShowInputEndPoint(readSlot_);
      LinkInput(demuxSlot_.node, readSlot_.node);
      // The pass-through hangs off the reader here, ahead of the demuxer, while the later stages
      // follow the demuxer.
      LinkInput(passSlot_.node, readSlot_.node);
      currentInputSlot_ = demuxSlot_;
      break;
    case 1:
      ShowInputEndPoint(readSlot_);
      LinkInput(passSlot_.node, readSlot_.node);
      currentInputSlot_ = readSlot_;
      break;
    case 2:
      ShowInputEndPoint(demuxSlot_);
      LinkInput(passSlot_.node, demuxSlot_.node);
      currentInputSlot_ = demuxSlot_;
      break;
    default:
      ShowInputEndPoint(readSlot_);
      if (readSlot_.node.HasObject()) {
        readSlot_.node->SetDescription("APICBReader");
        readSlot_.node->SetState(ios::STATE_RUNNING);
      }
      LinkInput(passSlot_.node, readSlot_.node);
      currentInputSlot_ = readSlot_;
      break;
  }
  // This adds the current input beside whatever the pacer already reads from; LinkForPacing later
  // replaces that list with the program filter alone.
  LinkInput(pacerSlot_.node, currentInputSlot_.node);
  LinkInput(issfSlot_.node, ipsfSlot_.node);
  // Kinds outside 1 to 3 hide both nodes, including the reader that the default case has just set
  // running.
  if (readSlot_.node.HasObject()) readSlot_.node->SetHidden(!(kind == 1 || kind == 3));
  if (demuxSlot_.node.HasObject()) demuxSlot_.node->SetHidden(!(kind == 2 || kind == 3));
  if (passSlot_.node.HasObject() && passThruInputCB_) passSlot_.node->SetHidden(false);
}

// Returns a copy, so the caller can go on using the slot after the lock is released.
NodeSlot MyIOStats::CurrentInputSlot() {
  Mutex::LockGuard guard(mutex_);
  return currentInputSlot_;
}

// Call this after SetInputKind: until then the current slot is empty and the program filter keeps
// its earlier input. The lock covers the copying of that slot, not the relinking below.
void MyIOStats::LinkForPacing(int32_t method) {
  const bool destination = method == ::zvmaf::proto::PACING_METHOD_DESTINATION;
  for (NodeSlot* slot : {&ipsfSlot_, &pacerSlot_, &issfSlot_}) {
    if (slot->node.HasObject()) slot->node->SetState(ios::STATE_RUNNING);
  }
  const NodeSlot input = CurrentInputSlot();
  ReplaceInput(ipsfSlot_.node, input.node);
  ReplaceInput(pacerSlot_.node, ipsfSlot_.node);
  if (pacerSlot_.node.HasObject()) pacerSlot_.node->SetHidden(!destination);
  // Destination pacing gives input, program filter, pacer, stream filter. Other methods give
  // input, program filter, stream filter, with the hidden pacer left as a side branch of the
  // program filter.
  ReplaceInput(issfSlot_.node, destination ? pacerSlot_.node : ipsfSlot_.node);
}

}  // namespace zviorouter
}  // namespace zvmaf
