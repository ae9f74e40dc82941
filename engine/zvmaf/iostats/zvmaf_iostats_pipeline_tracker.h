// zvmaf::IOStats::PipeLine::Tracker turns one description per stage into the nodes of a
// statistics pipeline and then serves as its directory: it finds nodes and their elements by
// their four-character IID ('READ', 'DEMX', 'DECV', ...), reads and sets their state and
// hidden flag, rewires their inputs, hands out the trackers that feed them, and keeps the
// pipeline's latency reference, the newest input time stamp against which later stages
// measure their latency. The player's and the router's statistics objects derive from it.
//
// IOStats::PipeLineNode::Tracker and IOStats::PipeLineNode::ESTracker are those handed-out
// trackers: a processing (or elementary-stream) tracker over a node's statistics, or over
// one of its elements, that keeps the node (and the element) alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_quotient.h"
#include "zvmaf/common/zvmaf_timestamp_wallet.h"
#include "zvmaf/iostats/zvmaf_iostats_estracker.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"

namespace zvmaf {
namespace iostats {
namespace pipeline {

// Lists of IIDs, under the input modes: PREPEND puts at the front (a batch ends up
// reversed), APPEND at the end, any other mode empties the list first.
using IIDList = std::list<int64_t>;
size_t AddIID(IIDList& list, int64_t iid, int mode);
void AddIIDs(IIDList& list, const IIDList& iids, int mode);
void AddIIDs(IIDList& list, const int64_t* iids, size_t count, int mode);
IIDList MakeIIDList(int64_t iid);
IIDList MakeIIDList(const IIDList& iids);
IIDList MakeIIDList(const int64_t* iids, size_t count);

}  // namespace pipeline
}  // namespace iostats

// ---- Trackers bound to a node or an element.

class IOStats::PipeLineNode::Tracker : public IOStats::Tracker {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IPLT');
  using Handle = SharedPointer<PipeLineNode::Tracker>;
  using NodeHandle = PipeLineNode::Handle;
  using ElemHandle = PipeLineNode::ElemHandle;

  static bool Create(Handle& out, const NodeHandle& node, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, Path inputPath, Path outputPath,
                     int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const CreateParams::PathDesc& paths,
                     const CreateParams::ConstructDestroyDesc& states);
  static bool Create(Handle& out, const NodeHandle& node, const CreateParams& params);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     Path inputPath, Path outputPath, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     const CreateParams& params);
  template <typename... A>
  static Handle Create(const NodeHandle& node, A&&... args) {
    Handle out;
    Create(out, node, std::forward<A>(args)...);
    return out;
  }
  static bool Clone(Handle& out, const PipeLineNode::Tracker* source);
  static bool Clone(Handle& out, const Handle& source);
  static Handle Clone(const PipeLineNode::Tracker* source);
  static Handle Clone(const Handle& source);

  ~Tracker() override;
  void ConstructorInit();

  const NodeHandle& GetPipeLineNode() const { return node_; }
  const ElemHandle& GetPipeLineNodeElem() const { return elem_; }

 private:
  Tracker() = default;

  NodeHandle node_;
  ElemHandle elem_;
  uint32_t magic_ = MAGIC;
};

class IOStats::PipeLineNode::ESTracker : public IOStats::ESTracker {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IPLT');
  using Handle = SharedPointer<PipeLineNode::ESTracker>;
  using NodeHandle = PipeLineNode::Handle;
  using ElemHandle = PipeLineNode::ElemHandle;

  static bool Create(Handle& out, const NodeHandle& node, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, Path inputPath, Path outputPath,
                     int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const CreateParams::PathDesc& paths,
                     const CreateParams::ConstructDestroyDesc& states);
  static bool Create(Handle& out, const NodeHandle& node, const CreateParams& params);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     int32_t constructState, int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     Path inputPath, Path outputPath, int32_t constructState,
                     int32_t destroyState);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     const CreateParams::PathDesc& paths,
                     const CreateParams::ConstructDestroyDesc& states);
  static bool Create(Handle& out, const NodeHandle& node, const ElemHandle& elem,
                     const CreateParams& params);
  template <typename... A>
  static Handle Create(const NodeHandle& node, A&&... args) {
    Handle out;
    Create(out, node, std::forward<A>(args)...);
    return out;
  }
  static bool Clone(Handle& out, const PipeLineNode::ESTracker* source);
  static bool Clone(Handle& out, const Handle& source);
  static Handle Clone(const PipeLineNode::ESTracker* source);
  static Handle Clone(const Handle& source);

  ~ESTracker() override;
  void ConstructorInit();

  const NodeHandle& GetPipeLineNode() const { return node_; }
  const ElemHandle& GetPipeLineNodeElem() const { return elem_; }

 private:
  ESTracker() = default;

  NodeHandle node_;
  ElemHandle elem_;
  uint32_t magic_ = MAGIC;
};

// ---- The pipeline tracker.

class IOStats::PipeLine::Tracker : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IPLT');
  // Latency paths of a node beside 0 (none), 'IODI' and 'IODO'.
  static constexpr uint32_t LATENCY_BOTH = ZVMAF_MAGIC('BOTH');

  using Handle = SharedPointer<PipeLine::Tracker>;
  using PipeLineHandle = PipeLine::Handle;
  using NodeHandle = PipeLineNode::Handle;
  using ElemHandle = PipeLineNode::ElemHandle;
  using NodeTrackerHandle = PipeLineNode::Tracker::Handle;
  using NodeESTrackerHandle = PipeLineNode::ESTracker::Handle;
  using IIDList = iostats::pipeline::IIDList;
  using Path = IOStats::Path;
  using PathDesc = IOStats::Tracker::CreateParams::PathDesc;
  using ConstructDestroyDesc = IOStats::Tracker::CreateParams::ConstructDestroyDesc;
  using WalletHandle = SharedPointer<TimeStamp::Wallet>;

  // One stage: the node's description, the IIDs of the nodes that feed it, and which side
  // of it measures latency against the pipeline's newest input time stamp.
  class PLNodeGenerator : public PipeLineNode::GeneratorDesc {
   public:
    PLNodeGenerator();
    PLNodeGenerator(const PLNodeGenerator&) = default;
    PLNodeGenerator& operator=(const PLNodeGenerator&) = default;
    ~PLNodeGenerator() override;
    void ConstructorInit() const;

    size_t AddInput(int64_t iid, int mode);
    void AddInputs(const IIDList& iids, int mode);
    void AddInputs(const int64_t* iids, size_t count, int mode);
    void SetIID(int64_t iid) { this->iid = iid; }

    IIDList inputIIDs;
    uint32_t latencyPath = 0;
    uint32_t magic_ = MAGIC;
  };

  // The answer of a look-up.
  class PLNodeA {
   public:
    PLNodeA() { ConstructorInit(); }
    PLNodeA(const PLNodeA&) = default;
    PLNodeA& operator=(const PLNodeA&) = default;
    virtual ~PLNodeA();
    void ConstructorInit() const;
    void Clear();
    // The tracker's latency side becomes this answer's path; with a path, its reference
    // becomes the given wallet.
    void SetLatencyTracking(const NodeTrackerHandle& ioStatsPipeLineNodeTracker,
                            const WalletHandle& reference) const;
    void SetLatencyTracking(const NodeESTrackerHandle& ioStatsPipeLineNodeTracker,
                            const WalletHandle& reference) const;

    NodeHandle node;
    ElemHandle elem;
    uint32_t latencyPath = 0;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static bool Create(Handle& out, const PipeLineHandle& pipeline,
                     const std::list<PLNodeGenerator>& generators);
  // On a new pipeline with a generated id.
  static bool Create(Handle& out, const std::list<PLNodeGenerator>& generators);

  Tracker();
  virtual ~Tracker();
  void ConstructorInit();

  bool Init(const PipeLineHandle& pipeline, const std::list<PLNodeGenerator>& generators);
  PipeLineHandle GetPipeLine() const;

  // Hooks for a subclass that supplies nodes or elements the table does not hold: true
  // when it filled the answer itself.
  virtual bool GetPLNodeOverRide(PLNodeA& out, int64_t iid);
  virtual bool GetPLNodeElemOverRide(PLNodeA& out, int64_t nodeIID, int64_t elemIID);

  // ---- Look-ups.
  bool GetPLNode(PLNodeA& out, int64_t iid);
  NodeHandle GetPipeLineNode(int64_t iid);
  bool GetPipeLineNode(NodeHandle& out, int64_t iid);
  bool GetPLNodeElem(PLNodeA& out, int64_t nodeIID, int64_t elemIID);
  ElemHandle GetPipeLineNodeElem(int64_t nodeIID, int64_t elemIID);
  bool GetPipeLineNodeElem(ElemHandle& out, int64_t nodeIID, int64_t elemIID);
  static bool GetPLNode(const Handle& tracker, PLNodeA& out, int64_t iid);
  static NodeHandle GetPipeLineNode(const Handle& tracker, int64_t iid);
  static bool GetPLNodeElem(const Handle& tracker, PLNodeA& out, int64_t nodeIID,
                            int64_t elemIID);
  static ElemHandle GetPipeLineNodeElem(const Handle& tracker, int64_t nodeIID, int64_t elemIID);

  // ---- State and hidden flag: 0, or -16 when the target is not found.
  int SetPipeLineState(int32_t state);
  int32_t GetPipeLineState() const;
  int SetPipeLineHidden(bool hidden);
  bool IsPipeLineHidden() const;
  int SetNodeState(int64_t iid, int32_t state);
  int32_t GetNodeState(int64_t iid);
  int SetNodeHidden(int64_t iid, bool hidden);
  bool IsNodeHidden(int64_t iid);
  int SetNodeElemState(int64_t nodeIID, int64_t elemIID, int32_t state);
  int32_t GetNodeElemState(int64_t nodeIID, int64_t elemIID);
  int SetNodeElemHidden(int64_t nodeIID, int64_t elemIID, bool hidden);
  bool IsNodeElemHidden(int64_t nodeIID, int64_t elemIID);

  // ---- Inputs after set-up; 0, or -16 when the node or every input is missing.
  int SetNodeInputs(const IIDList& inputIIDs, int64_t nodeIID, int mode);
  int SetNodeInputs(int64_t inputIID, int64_t nodeIID, int mode);
  int SetNodeInputs(const int64_t* inputIIDs, size_t count, int64_t nodeIID, int mode);

  // ---- The latency reference.
  void SetInputTimeStampWindowMS(int64_t windowMS);
  void ClearInputTimeStampWindowMS();
  int64_t GetInputTimeStampWindowMS() const;
  // False for an invalid time; a late stamp within the window leaves the reference alone.
  bool UpdateInputTimeStamp(int64_t ms);
  bool UpdateInputTimeStamp(const TimeStamp& stamp);
  bool UpdateInputTimeStamp(int64_t ticks, const Quotient& timeBase);
  bool UpdateInputTimeStamp(int64_t ticks, int32_t numerator, int32_t denominator);
  bool UpdateInputTimeStamp(const media::Sample::Desc& desc);
  bool UpdateInputTimeStamp(const media::Sample& sample);
  void ClearInputTimeStamp();
  int64_t GetInputTimeStampMS() const;
  WalletHandle& GetLatencyTimeStampReference();
  TimeStamp::Wallet& GetLatencyTimeStampWallet();

  // ---- Trackers for the nodes and elements: 0, or -16 when the target is not found or the
  // tracker cannot be made. The node forms set latency tracking by the node's path.
  int CreateNodeTracker(NodeTrackerHandle& out, int64_t iid, int32_t constructState,
                        int32_t destroyState);
  int CreateNodeTracker(NodeTrackerHandle& out, int64_t iid, Path inputPath, Path outputPath,
                        int32_t constructState, int32_t destroyState);
  int CreateNodeTracker(NodeTrackerHandle& out, int64_t iid, const PathDesc& paths,
                        const ConstructDestroyDesc& states);
  int CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid, int32_t constructState,
                          int32_t destroyState);
  int CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid, Path inputPath,
                          Path outputPath, int32_t constructState, int32_t destroyState);
  int CreateNodeESTracker(NodeESTrackerHandle& out, int64_t iid, const PathDesc& paths,
                          const ConstructDestroyDesc& states);
  // Only the states form of an element tracker sets latency tracking.
  int CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                            int32_t constructState, int32_t destroyState);
  int CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                            Path inputPath, Path outputPath, int32_t constructState,
                            int32_t destroyState);
  int CreateNodeElemTracker(NodeTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                            const PathDesc& paths, const ConstructDestroyDesc& states);
  int CreateNodeElemESTracker(NodeESTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                              int32_t constructState, int32_t destroyState);
  int CreateNodeElemESTracker(NodeESTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                              Path inputPath, Path outputPath, int32_t constructState,
                              int32_t destroyState);
  int CreateNodeElemESTracker(NodeESTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                              const PathDesc& paths, const ConstructDestroyDesc& states);

  // The same by value (empty on failure), and on a tracker handle (-1001 when empty).
#define ZVMAF_PLTRACKER_VARIANTS_(NAME, HANDLE)                                        \
  template <typename... A>                                                             \
  HANDLE NAME(int64_t iid, A&&... args) {                                              \
    HANDLE out;                                                                        \
    NAME(out, iid, std::forward<A>(args)...);                                          \
    return out;                                                                        \
  }                                                                                    \
  template <typename... A>                                                             \
  static int NAME(const Handle& tracker, HANDLE& out, A&&... args) {                   \
    if (!tracker.HasObject()) {                                                        \
      out.reset();                                                                     \
      return -1001;                                                                    \
    }                                                                                  \
    return tracker->NAME(out, std::forward<A>(args)...);                               \
  }                                                                                    \
  template <typename... A>                                                             \
  static HANDLE NAME(const Handle& tracker, int64_t iid, A&&... args) {                \
    HANDLE out;                                                                        \
    if (tracker.HasObject()) tracker->NAME(out, iid, std::forward<A>(args)...);        \
    return out;                                                                        \
  }
  ZVMAF_PLTRACKER_VARIANTS_(CreateNodeTracker, NodeTrackerHandle)
  ZVMAF_PLTRACKER_VARIANTS_(CreateNodeESTracker, NodeESTrackerHandle)
  ZVMAF_PLTRACKER_VARIANTS_(CreateNodeElemTracker, NodeTrackerHandle)
  ZVMAF_PLTRACKER_VARIANTS_(CreateNodeElemESTracker, NodeESTrackerHandle)
#undef ZVMAF_PLTRACKER_VARIANTS_

 private:
  int NodeTrackerAs(NodeTrackerHandle& out, int64_t iid, const IOStats::Tracker::CreateParams& p);
  int NodeESTrackerAs(NodeESTrackerHandle& out, int64_t iid,
                      const IOStats::Tracker::CreateParams& p);
  int ElemTrackerAs(NodeTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                    const IOStats::Tracker::CreateParams& p, bool setLatency);
  int ElemESTrackerAs(NodeESTrackerHandle& out, int64_t nodeIID, int64_t elemIID,
                      const IOStats::Tracker::CreateParams& p);

  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zvmaf
