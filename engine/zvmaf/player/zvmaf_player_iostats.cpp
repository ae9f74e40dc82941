/*
 * Turns a fixed table of stages into a statistics pipeline and hands out one entry per stage for
 * counting. The constructor of MyIOStats creates the pipeline, then the tracker that builds the
 * nodes from the table, then a node tracker for each working stage; each step needs the one before
 * it. From then on updates go through NodeStats entries copied out of a map, while overall state
 * goes straight to the pipeline. Switching the input mode rewires the first two nodes under a
 * mutex, which also covers the current input node.
 */
#include "zvmaf/player/zvmaf_player_iostats.h"

#include <cstdio>
#include <initializer_list>
#include <list>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_rng.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/player/zvmaf_player_engine.h"

namespace zvmaf {
namespace player {

namespace {

constexpr const char* kPlayerIOStatsTag = "ZVMAF:Player:IOStats";
constexpr uint32_t kNoPath = 0;
constexpr uint32_t kOutput = ZVMAF_MAGIC('IODO');
constexpr uint32_t kInput = ZVMAF_MAGIC('IODI');
constexpr uint32_t kBoth = ZVMAF_MAGIC('BOTH');

// Rows are filled by position, so the field order here has to match the table below. The elements
// of `inputs` live as long as the table because they are initialised in place with it; a braced
// list assigned to a row later would dangle.
struct NodeRow {
  int32_t id;
  const char* name;
  std::initializer_list<int32_t> inputs;
  uint32_t path;
  int64_t esTimeOut;
  bool async;
  uint64_t pool;
  bool hidden;
};

// A row names as inputs just the ids of rows above it, so the graph has no cycle. Render joins the
// three output queues; the end row has no inputs and is nobody's input.
const NodeRow kNodeTable[] = {
    {kNodeRead, "InputReader", {}, kNoPath, 600, true, 100, true},
    {kNodeDemux, "DeMuxer", {kNodeRead}, kOutput, 600, true, 100, false},
    {kNodeDIQA, "Decoder:InputQ:Audio", {kNodeDemux}, kBoth, 600, true, 100, false},
    {kNodeDIQD, "Decoder:InputQ:Data", {kNodeDemux}, kBoth, 600, true, 100, false},
    {kNodeDIQV, "Decoder:InputQ:Video", {kNodeDemux}, kBoth, 600, true, 100, false},
    {kNodeDECA, "Decoder:Audio", {kNodeDIQA}, kOutput, 600, true, 100, false},
    {kNodeDECD, "Decoder:Data", {kNodeDIQD}, kOutput, 600, true, 100, false},
    {kNodeDECV, "Decoder:Video", {kNodeDIQV}, kOutput, 600, true, 100, false},
    {kNodeDOQA, "Decoder:OutputQ:Audio", {kNodeDECA}, kBoth, 600, true, 100, false},
    {kNodeDOQD, "Decoder:OutputQ:Data", {kNodeDECD}, kBoth, 600, true, 100, false},
    {kNodeDOQV, "Decoder:OutputQ:Video", {kNodeDECV}, kBoth, 600, true, 100, false},
    {kNodeRender, "Render", {kNodeDOQA, kNodeDOQD, kNodeDOQV}, kInput, 600, true, 100, false},
    {kNodeLast, "PipeLineEnd", {}, kNoPath, -1, false, 10, true},
};

}  // namespace

// ---- The player's pipeline tracker.

class IOStatsPLTracker::PIMPL : public IOStatsPLTracker {
 public:
  PIMPL() { ConstructorInit(); }
  ~PIMPL() override {
    std::printf("%s: Shutdown.\n", kPlayerIOStatsTag);
    std::fflush(stdout);
    // This is the class's own magic_, which hides the base's private field of the same name. The
    // base destructor runs afterwards and checks its own, so zeroing this one does not disturb it.
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    nodes_.clear();
    pipeline_.reset();
  }

  // Returns 0 on success, which is what Create tests for. A null pipeline returns before a node is
  // built.
  int InitActual(const SharedPointer<IOStats::PipeLine>& pipeline) {
    pipeline_ = pipeline;
    if (!pipeline_.HasObject()) {
      ZVMAF_ERROR_PRINTF("%s: IOStatsPipeLine Required.\n", kPlayerIOStatsTag);
      return STATUS_INVALID_PARAMETERS;
    }
    nodes_.clear();
    std::list<PLNodeGenerator> generators;
    for (const NodeRow& row : kNodeTable) {
      PLNodeGenerator& generator = nodes_[row.id];
      generator.Set(row.id, row.name, row.esTimeOut, row.async, row.pool);
      generator.hidden = row.hidden;
      for (int32_t input : row.inputs) generator.AddInput(input, iostats::pipeline::MODE_APPEND);
      generator.latencyPath = row.path;
      // The list takes a copy, so hidden, inputs and latencyPath must be set before this line; a
      // later change to the map's generator would not reach Init.
      generators.push_back(generator);
    }
    int result = 0;
    if (Init(pipeline_, generators)) {
      SetInputTimeStampWindowMS(60000);
    } else {
      ZVMAF_ERROR_PRINTF("%s: Initializing IOStatsPipeLineTracker.\n", kPlayerIOStatsTag);
      result = STATUS_ERROR;
    }
    std::printf("%s: Started.\n", kPlayerIOStatsTag);
    std::fflush(stdout);
    return result;
  }

 private:
  SharedPointer<IOStats::PipeLine> pipeline_;
  std::map<int32_t, PLNodeGenerator> nodes_;
  uint32_t magic_ = MAGIC;
};

// Construction and set-up are separate because a constructor cannot return a status. On failure
// `out` is emptied, so whatever it held before is let go as well.
bool IOStatsPLTracker::Create(SharedPointer<IOStatsPLTracker>& out,
                              const SharedPointer<IOStats::PipeLine>& pipeline) {
  SharedPointer<PIMPL> made(new PIMPL());
  if (made->InitActual(pipeline) == 0) {
    out = made;
  } else {
    out.reset();
  }
  return out.HasObject();
}

IOStatsPLTracker::~IOStatsPLTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

// ---- Node entries.

void NodeStats::UpdateInputSample(const media::Sample& sample, IOStats::Operation op,
                                  int32_t count) const {
  if (tracker_.HasObject() && sample.HasObject()) tracker_->UpdateInputSample(sample, op, count);
}

void NodeStats::UpdateOutputSample(const media::Sample& sample, IOStats::Operation op,
                                   int32_t count) const {
  if (tracker_.HasObject() && sample.HasObject()) tracker_->UpdateOutputSample(sample, op, count);
}

void NodeStats::SetState(int32_t state) const {
  if (node_.HasObject()) node_->SetState(state);
}

void NodeStats::SetState(int32_t state, const std::string& stateMsg) const {
  if (node_.HasObject()) node_->SetState(state, stateMsg);
}

// ---- The holder.

MyIOStats::MyIOStats() : magic_(kEngineMagic) {
  mutex_.ConstructorInit();
  Init();
}

void MyIOStats::Init() {
  ZVMAF_ASSERT(!ioStatsPipeLine_.HasObject());
  IOStats::PipeLine::ConstructorParams params;
  std::string name;
  // The process id and the second are shared by players started together in one process; the
  // random last part, 0 to 65535, is what tells their names apart.
  String::CatF(name, "ZVMAF:PlayerEngine:PipeLine[%lld:%lld:%lld]",
               static_cast<long long>(Thread::GetProcessID()),
               static_cast<long long>(Timer::GetSystemTimeSeconds()),
               static_cast<long long>(RNG::RandRange(0, 65535)));
  params.name = name;
  params.state = STATE_INITIALIZING;
  if (!IOStats::PipeLine::Create(ioStatsPipeLine_, params)) ZVMAF_ASSERT_FAILED("ABORTING");
  ZVMAF_ASSERT(ioStatsPipeLine_.HasObject());
  if (!IOStatsPLTracker::Create(ioStatsPLTracker_, ioStatsPipeLine_)) {
    ZVMAF_ASSERT_FAILED("ABORTING");
  }
  ZVMAF_ASSERT(ioStatsPLTracker_.HasObject());
  // 'LAST' is left out: it has a node in the pipeline but no tracker, so Find gives an empty entry
  // for it.
  for (int32_t id : {kNodeRead, kNodeDemux, kNodeDIQA, kNodeDIQD, kNodeDIQV, kNodeDECA,
                     kNodeDECD, kNodeDECV, kNodeDOQA, kNodeDOQD, kNodeDOQV}) {
    InitTracker(id, STATE_INITIALIZING);
  }
  InitTracker(kNodeRender, STATE_RUNNING);
}

void MyIOStats::InitTracker(int32_t nodeID, int32_t startState) {
  ZVMAF_ASSERT(ioStatsPLTracker_.HasObject());
  SharedPointer<IOStats::PipeLineNode::Tracker> plNodeTracker_;
  const int status =
      ioStatsPLTracker_->CreateNodeTracker(plNodeTracker_, nodeID, startState, endState_);
  ZVMAF_ASSERT(status == ::zvmaf::STATUS_SUCCESS);
  ZVMAF_ASSERT_TEXT(plNodeTracker_.HasObject(), "tracker.plNodeTracker_.HasObject()");
  // The entry keeps the tracker and its node together, so NodeStats can count through one and set
  // state on the other.
  nodes_[nodeID] = NodeStats(plNodeTracker_, plNodeTracker_->GetPipeLineNode());
}

MyIOStats::~MyIOStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  magic_ = 0;
  // The end state is set while the pipeline is still held, so anyone else sharing it sees 110
  // (shutdown) after this object is gone. The entries are then released before the pipeline
  // tracker that created their trackers.
  if (ioStatsPipeLine_.HasObject() && endState_ != 0) ioStatsPipeLine_->SetState(endState_);
  nodes_.clear();
  ioStatsPLTracker_.reset();
  ioStatsPipeLine_.reset();
  inputNode_.reset();
}

// Takes no lock: the map is filled during construction and left unchanged until the destructor.
// SetInputMode relies on this too, as it calls here with mutex_ already held.
NodeStats MyIOStats::Find(int32_t nodeID) const {
  const auto it = nodes_.find(nodeID);
  return it == nodes_.end() ? NodeStats() : it->second;
}

void MyIOStats::SetState(int32_t state) { ioStatsPipeLine_->SetState(state); }

void MyIOStats::SetState(int32_t state, const std::string& stateMsg) {
  ioStatsPipeLine_->SetState(state, stateMsg);
}

int32_t MyIOStats::GetState() const { return ioStatsPipeLine_->GetState(); }

std::string MyIOStats::GetStateMsg() const {
  iostats::IDState::StateDesc state;
  ioStatsPipeLine_->GetState(state);
  return state.stateMsg;
}

// Modes can follow one another in any order, as each known one sets READ's visibility, DEMX's
// inputs and the input node anew. Any other value is stored but leaves the nodes and the input
// node as they were.
void MyIOStats::SetInputMode(int32_t mode) {
  Mutex::LockGuard guard(mutex_);
  inputMode_ = mode;
  const NodeStats read = Find(kNodeRead);
  const NodeStats demux = Find(kNodeDemux);
  switch (mode) {
    case 1:
      inputNode_ = read.GetNode();
      if (read.HasObject()) read.GetNode()->SetHidden(false);
      if (demux.HasObject() && read.HasObject()) {
        // Replacing gives the same result from either start: DEMX has READ as its input from the
        // table, and has none after mode 0 or 2.
        demux.GetNode()->SetInputs(read.GetNode(), iostats::pipeline::MODE_REPLACE);
      }
      break;
    case 0:
    case 2:
      // Modes 0 and 2 wire the nodes alike and differ here: 2 reports DEMX as the input, 0 reports
      // none.
      inputNode_ = mode == 2 ? demux.GetNode() : nullptr;
      if (demux.HasObject()) demux.GetNode()->ClearInputs();
      if (read.HasObject()) read.GetNode()->SetHidden(true);
      break;
    default:
      break;
  }
}

// Returns a copy made under the lock, so the caller's reference stays valid when another thread
// changes the mode. It is empty until SetInputMode has chosen a node.
SharedPointer<IOStats::PipeLineNode> MyIOStats::GetInputNode() {
  Mutex::LockGuard guard(mutex_);
  return inputNode_;
}

}  // namespace player
}  // namespace zvmaf
