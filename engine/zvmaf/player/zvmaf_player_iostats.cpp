#include "zvmaf/player/zvmaf_player_iostats.h"

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/player/zvmaf_player_engine.h"

namespace zvmaf {
namespace player {

namespace {

struct NodeRow {
  int32_t id;
  const char* name;
  int64_t esTimeOut;
  bool async;
  uint64_t pool;
  bool hidden;
  int32_t startState;
};

const NodeRow kNodeTable[] = {
    {kNodeRead, "InputReader", 600, true, 100, true, MyIOStats::STATE_INITIALIZING},
    {kNodeDemux, "DeMuxer", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDIQA, "Decoder:InputQ:Audio", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDIQD, "Decoder:InputQ:Data", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDIQV, "Decoder:InputQ:Video", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDECA, "Decoder:Audio", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDECD, "Decoder:Data", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDECV, "Decoder:Video", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDOQA, "Decoder:OutputQ:Audio", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDOQD, "Decoder:OutputQ:Data", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeDOQV, "Decoder:OutputQ:Video", 600, true, 100, false, MyIOStats::STATE_INITIALIZING},
    {kNodeRender, "Render", 600, true, 100, false, MyIOStats::STATE_RUNNING},
};

}  // namespace

void NodeStats::UpdateInputSample(const media::Sample& sample, IOStats::Operation op,
                                  int32_t count) const {
  if (node_.HasObject() && sample.HasObject()) {
    node_->UpdateInputMediaOperation(sample, op, count);
  }
}

void NodeStats::UpdateOutputSample(const media::Sample& sample, IOStats::Operation op,
                                   int32_t count) const {
  if (node_.HasObject() && sample.HasObject()) {
    node_->UpdateOutputMediaOperation(sample, op, count);
  }
}

void NodeStats::SetState(int32_t state) const {
  if (node_.HasObject()) {
    node_->SetState(state);
  }
}

void NodeStats::SetState(int32_t state, const std::string& stateMsg) const {
  if (node_.HasObject()) {
    node_->SetState(state, stateMsg);
  }
}

MyIOStats::MyIOStats() : magic_(kEngineMagic) {
  mutex_.ConstructorInit();
  for (const NodeRow& row : kNodeTable) {
    IOStats::PipeLineNode::GeneratorDesc desc;
    desc.Set(row.id, row.name, row.esTimeOut, row.async, row.pool);
    desc.hidden = row.hidden;
    desc.state = row.startState;
    SharedPointer<IOStats::PipeLineNode> node;
    IOStats::PipeLineNode::Create(node, desc);
    ZVMAF_ASSERT_TEXT(node.HasObject(), "tracker.plNodeTracker_.HasObject()");
    nodes_[row.id] = NodeStats(node);
  }
}

MyIOStats::~MyIOStats() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  magic_ = 0;
  for (auto& entry : nodes_) {
    entry.second.SetState(STATE_SHUTDOWN);
  }
}

NodeStats MyIOStats::Find(int32_t nodeID) const {
  const auto it = nodes_.find(nodeID);
  return it == nodes_.end() ? NodeStats() : it->second;
}

void MyIOStats::SetState(int32_t state) {
  Mutex::LockGuard guard(mutex_);
  state_ = state;
}

void MyIOStats::SetState(int32_t state, const std::string& stateMsg) {
  Mutex::LockGuard guard(mutex_);
  state_ = state;
  stateMsg_ = stateMsg;
}

int32_t MyIOStats::GetState() const {
  Mutex::LockGuard guard(mutex_);
  return state_;
}

const std::string& MyIOStats::GetStateMsg() const { return stateMsg_; }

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
        demux.GetNode()->SetInputs(IOStats::Handle(read.GetNode()),
                                   ::zvmaf::proto::BUFFER_OPERATION_REPLACE);
      }
      break;
    case 0:
    case 2:
      inputNode_ = mode == 2 ? demux.GetNode() : nullptr;
      if (demux.HasObject()) demux.GetNode()->ClearInputs();
      if (read.HasObject()) read.GetNode()->SetHidden(true);
      break;
    default:
      break;
  }
}

SharedPointer<IOStats::PipeLineNode> MyIOStats::GetInputNode() {
  Mutex::LockGuard guard(mutex_);
  return inputNode_;
}

}  // namespace player
}  // namespace zvmaf
