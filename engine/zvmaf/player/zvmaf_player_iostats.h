// MyIOStats: the statistics of one player's processing chain as a pipeline, one node per
// stage from the input reader through the demuxer, the decoder input queues, the decoders and
// their output queues to the render stage, plus a hidden end node. Stages count through their
// node's tracker, whose latency is measured against the newest demultiplexed time stamp; the
// host reads a node's statistics, or the whole pipeline's, as JSON text. A node id that is not
// in the table gives an empty entry, on which every update does nothing.
#pragma once

#include <cstdint>
#include <map>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace player {

constexpr int32_t NodeID(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}
constexpr int32_t kNodeRead = NodeID('R', 'E', 'A', 'D');
constexpr int32_t kNodeDemux = NodeID('D', 'E', 'M', 'X');
constexpr int32_t kNodeDIQA = NodeID('D', 'I', 'Q', 'A');
constexpr int32_t kNodeDIQD = NodeID('D', 'I', 'Q', 'D');
constexpr int32_t kNodeDIQV = NodeID('D', 'I', 'Q', 'V');
constexpr int32_t kNodeDECA = NodeID('D', 'E', 'C', 'A');
constexpr int32_t kNodeDECD = NodeID('D', 'E', 'C', 'D');
constexpr int32_t kNodeDECV = NodeID('D', 'E', 'C', 'V');
constexpr int32_t kNodeDOQA = NodeID('D', 'O', 'Q', 'A');
constexpr int32_t kNodeDOQD = NodeID('D', 'O', 'Q', 'D');
constexpr int32_t kNodeDOQV = NodeID('D', 'O', 'Q', 'V');
constexpr int32_t kNodeRender = NodeID('R', 'E', 'N', 'D');
constexpr int32_t kNodeLast = NodeID('L', 'A', 'S', 'T');

// One stage's node with the tracker that feeds it; every operation on an empty one does
// nothing.
class NodeStats {
 public:
  NodeStats() = default;
  NodeStats(const SharedPointer<IOStats::PipeLineNode::Tracker>& tracker,
            const SharedPointer<IOStats::PipeLineNode>& node)
      : tracker_(tracker), node_(node) {}

  bool HasObject() const { return node_.HasObject(); }
  const SharedPointer<IOStats::PipeLineNode>& GetNode() const { return node_; }
  const SharedPointer<IOStats::PipeLineNode::Tracker>& GetTracker() const { return tracker_; }
  void UpdateInputSample(const media::Sample& sample, IOStats::Operation op, int32_t count) const;
  void UpdateOutputSample(const media::Sample& sample, IOStats::Operation op, int32_t count) const;
  void SetState(int32_t state) const;
  void SetState(int32_t state, const std::string& stateMsg) const;

 private:
  SharedPointer<IOStats::PipeLineNode::Tracker> tracker_;
  SharedPointer<IOStats::PipeLineNode> node_;
};

// The player's pipeline tracker: the node table turned into the pipeline's nodes.
class IOStatsPLTracker : public IOStats::PipeLine::Tracker {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOSP');
  class PIMPL;

  static bool Create(SharedPointer<IOStatsPLTracker>& out,
                     const SharedPointer<IOStats::PipeLine>& pipeline);
  ~IOStatsPLTracker() override;

 protected:
  IOStatsPLTracker() = default;

 private:
  uint32_t magic_ = MAGIC;
};

class MyIOStats : private NonCopyable {
 public:
  static constexpr int32_t STATE_CONFIG_ERROR = 51;
  static constexpr int32_t STATE_INIT_ERROR = 52;
  static constexpr int32_t STATE_FATAL_ERROR = 53;
  static constexpr int32_t STATE_INITIALIZING = 100;
  static constexpr int32_t STATE_INITIALIZED = 101;
  static constexpr int32_t STATE_RUNNING = 102;
  static constexpr int32_t STATE_STOPPING = 106;
  static constexpr int32_t STATE_STOPPED = 107;
  static constexpr int32_t STATE_SHUTDOWN = 110;
  static constexpr int32_t STATE_STARTING = 124;

  // Builds the pipeline, its nodes and the stages' node trackers; a failure is fatal.
  MyIOStats();
  ~MyIOStats();

  // The entry of a node id; an id that has no tracker ('LAST', unknown ids) gives an empty one.
  NodeStats Find(int32_t nodeID) const;
  // The engine's own state (and state text) for the chain as a whole, which is the
  // pipeline's.
  void SetState(int32_t state);
  void SetState(int32_t state, const std::string& stateMsg);
  int32_t GetState() const;
  std::string GetStateMsg() const;

  // 1: a reader feeds the demuxer ('READ' is the visible input of 'DEMX'); 2: the demuxer
  // reads the URL itself ('DEMX' is the input, 'READ' hidden); 0: no input.
  void SetInputMode(int32_t mode);
  SharedPointer<IOStats::PipeLineNode> GetInputNode();

  const SharedPointer<IOStats::PipeLine>& GetPipeLine() const { return ioStatsPipeLine_; }
  const SharedPointer<IOStatsPLTracker>& GetPipeLineTracker() const { return ioStatsPLTracker_; }
  const std::map<int32_t, NodeStats>& GetNodes() const { return nodes_; }

 private:
  void Init();
  void InitTracker(int32_t nodeID, int32_t startState);

  mutable Mutex mutex_;
  int32_t inputMode_ = 0;
  SharedPointer<IOStats::PipeLineNode> inputNode_;
  SharedPointer<IOStats::PipeLine> ioStatsPipeLine_;
  int32_t endState_ = STATE_SHUTDOWN;
  SharedPointer<IOStatsPLTracker> ioStatsPLTracker_;
  std::map<int32_t, NodeStats> nodes_;
  uint32_t magic_;
};

}  // namespace player
}  // namespace zvmaf
