// The router's implementation, shared by its sources: the object and its states
// (zvmaf_zviorouter.cpp), its statistics holder (zvmaf_zviorouter_mystats.cpp), the output
// records (zvmaf_zviorouter_outputs.cpp), the run loop (zvmaf_zviorouter_run.cpp), the input
// runners (zvmaf_zviorouter_inputs.cpp) and the sample path (zvmaf_zviorouter_samples.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/io/zvmaf_reader_passthru.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats_iotracker.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"
#include "zvmaf/media/zvmaf_media_stream_pacer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_ffmpegmuxer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_filepass.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_iostats.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_psitracker.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsclock_pacer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsmuxer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsoutput.h"
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"

namespace zvmaf {
namespace zviorouter {

// A statistics node and the tracker that feeds it; every use of an empty one does nothing.
struct NodeSlot {
  SharedPointer<IOStats::PipeLineNode::Tracker> tracker;
  SharedPointer<IOStats::PipeLineNode> node;
};

// `input` feeds `node` (once); nothing without either.
void LinkInput(const SharedPointer<IOStats::PipeLineNode>& node, const SharedPointer<IOStats::PipeLineNode>& input);

// The session's statistics pipeline and the node trackers every stage feeds.
class MyIOStats {
 public:
  static constexpr uint32_t MAGIC = ZVIORouter::MAGIC;

  explicit MyIOStats(ZVIORouter::PIMPL* owner) : owner_(owner) { mutex_.ConstructorInit(); }
  ~MyIOStats();
  MyIOStats(const MyIOStats&) = delete;
  MyIOStats& operator=(const MyIOStats&) = delete;

  void Init();
  int32_t InitTracker(NodeSlot& slot, int64_t nodeID);
  // 1 bare reader by URL, 2 demuxer reading by itself, 3 demuxer over a reader, 4 the
  // caller's reader or callback.
  void SetInputKind(int32_t kind);
  NodeSlot CurrentInputSlot();
  // Re-links the filter and pacer nodes for the pacing method in force.
  void LinkForPacing(int32_t method);
  bool HasPipeLine() const { return ioStatsPipeLine_.HasObject(); }

  ZVIORouter::PIMPL* owner_;
  SharedPointer<IOStats::PipeLine> ioStatsPipeLine_;
  int32_t finalPipeLineState_ = 110;
  SharedPointer<IOStatsPLTracker> ioStatsPLTracker_;
  NodeSlot readSlot_;
  NodeSlot passSlot_;
  NodeSlot demuxSlot_;
  NodeSlot ipsfSlot_;
  NodeSlot pacerSlot_;
  NodeSlot issfSlot_;
  ReaderInputPassThru passThru_;
  Reader::OutputCallback passThruInputCB_;
  int32_t inputKind_ = 0;
  std::atomic<int32_t> lastPacingMethod_{-1};
  std::atomic<bool> linkedForPacing_{false};
  Mutex mutex_;
  NodeSlot currentInputSlot_;
  std::atomic<int64_t> muxerCount_{0};
  uint32_t magic_ = MAGIC;
};

// What every muxer record has: its statistics nodes and its error count.
class MuxerStateCommon {
 public:
  static constexpr uint32_t MAGIC = ZVIORouter::MAGIC;
  MuxerStateCommon(MyIOStats& owner, const std::string& id, bool tsMuxer, const SharedPointer<Clock>& clock);
  virtual ~MuxerStateCommon();
  MuxerStateCommon(const MuxerStateCommon&) = delete;
  MuxerStateCommon& operator=(const MuxerStateCommon&) = delete;

  // The muxer's node gets an output end point named after the output.
  IOStats::EndPointHandle AddOutputEndPoint(const proto::IOEndPoint& endPoint, const char* description);
  // Counts a muxing failure; true when it is to be logged (the first, then every 10 s).
  bool CountError();

  MyIOStats* owner_;
  std::string id_;
  NodeSlot muxerSlot_;
  NodeSlot muxerBufferSlot_;
  Timer errorTimer_;
  uint64_t errorCounter_ = 0;
  uint32_t magic_ = MAGIC;
};

class TSMuxerState : public MuxerStateCommon {
 public:
  TSMuxerState(MyIOStats& owner, const std::string& id, const SharedPointer<Clock>& clock)
      : MuxerStateCommon(owner, id, true, clock) {}
  ~TSMuxerState() override;
  SharedPointer<TSMuxer> tsMuxer_;
  TSMuxer::OpenParams openParams_;
  uint32_t magic_ = MAGIC;
};

class ZVMFMuxerState : public MuxerStateCommon {
 public:
  ZVMFMuxerState(MyIOStats& owner, const std::string& id, const SharedPointer<Clock>& clock)
      : MuxerStateCommon(owner, id, false, clock) {}
  ~ZVMFMuxerState() override;
  SharedPointer<zvmf::Muxer> zvmfMuxer_;
  zvmf::Muxer::OpenParams openParams_;
  bool bypassStreamFilter_ = false;
  uint32_t magic_ = MAGIC;
};

class FFMPEGMuxerState : public MuxerStateCommon {
 public:
  FFMPEGMuxerState(MyIOStats& owner, const std::string& id, const SharedPointer<Clock>& clock)
      : MuxerStateCommon(owner, id, false, clock) {}
  ~FFMPEGMuxerState() override;
  SharedPointer<FFMPEGMuxer> ffmpegMuxer_;
  FFMPEGMuxer::OpenParams openParams_;
  uint32_t magic_ = MAGIC;
};

class ZVIORouter::PIMPL {
 public:
  static constexpr uint32_t MAGIC = ZVIORouter::MAGIC;

  struct EnCoderState {
    explicit EnCoderState(const SharedPointer<Clock>& clock) : timer(clock) {}
    std::string name;
    Timer timer;
  };

  explicit PIMPL(const SharedPointer<Clock>& clock);
  ~PIMPL();
  PIMPL(const PIMPL&) = delete;
  PIMPL& operator=(const PIMPL&) = delete;

  // ---- Object and states (zvmaf_zviorouter.cpp).
  Status Open(const OpenParams& params);
  int64_t ChangeState(uint32_t state);
  void ReportRunning();
  bool SetInputIsSourcePaced(bool sourcePaced);
  Status PushSample(const media::Sample& sample, int32_t status);
  void SignalInput();

  // ---- Outputs (zvmaf_zviorouter_outputs.cpp).
  Status SetupOutputs();
  void SetupOutput(proto::IOEndPoint& endPoint);
  Status SetupInputTSMuxer();

  // ---- Run loop (zvmaf_zviorouter_run.cpp).
  void MainThreadFunction();
  Status Run();
  Status SetupInput();
  Status PrepareInputURL();
  Status StartStage1Transmuxer();
  Status RunInput();
  bool DemuxerNeeded() const;
  // Waits on routerCondition_ (held by the caller) for up to `ms` of the router's clock
  // (negative: until woken); returns at once once the router stops.
  void WaitOnRouter(ConditionalVariable::LockGuard& guard, int64_t ms);

  // ---- Input runners (zvmaf_zviorouter_inputs.cpp).
  Status RunReaderInput();
  Status RunDeMuxerInput();
  Status RunZVMFInput();
  Status RunAPICBInput();
  Status RunPushSampleInput();
  void DeMuxerOutputCB(const media::Sample& sample, int32_t status);
  void DeMuxerRawDataCB(const Reader::OutputHandle& handle);
  // The input's own transport stream to the TS output and the caller's TS callback.
  void WritePassThrough(const uint8_t* data, uint64_t size);
  // Sends what the pass-through pacer still holds at its time, then ends it.
  void EndPassThroughPacer();
  bool RouterInterruptCheck();
  // A live input: the reader's type says, or, where there is none or it does not know, the
  // input URL's scheme.
  bool InputIsLive(const SharedPointer<Reader>& reader);
  void ApplySourcePacingRule(const SharedPointer<Reader>& reader);
  void WaitForInputEnd();

  // ---- Sample path (zvmaf_zviorouter_samples.cpp).
  void DeMuxerOutputCB2(const media::Sample& sample);
  bool StreamFilterOutputCB2(const media::Sample& sample);
  int32_t PacerOutputCB(const media::Sample& sample, int32_t status);
  // The input pacer's callback: PacerOutputCB, then the delivery counted for the session's end.
  int32_t PacerDeliveryCB(const media::Sample& sample, int32_t status);
  // Tells the sample callback the end, with no sample, when the pacer handed on its last one
  // before the input had ended.
  void EndSampleOutputIfUntold();
  int32_t PacerOutputCBLocked(const media::Sample& sample, int32_t status);
  void MuxerInputCB2(const media::Sample& sample);
  void StreamFilterByPassMuxerInputCB2(const media::Sample& sample);
  void MuxZVMF(ZVMFMuxerState& state, const media::Sample& sample);

  const SharedPointer<Clock> clock_;
  OpenParams params_;
  MyIOStats ioStats_;
  Timer runTimer_;
  SharedPointer<Logger> logger_;
  std::atomic<uint32_t> state_{0};
  std::atomic<int64_t> stateChangeCounter_{0};
  std::atomic<int32_t> inputMethod_{0};
  std::atomic<bool> inputSignaled_{false};
  // The sample callback has been told the end of the input's current run.
  std::atomic<bool> endToCallback_{false};
  std::atomic<bool> inputRestart_{false};
  uint64_t inputRestartCounter_ = 0;
  Timer inputStartTimer_;
  int64_t inputLoop_ = 0;
  ::zvmaf::proto::ParsedURI parsedInputURL_;
  bool inputIsFileLike_ = false;
  SharedPointer<PSITracker> psiTracker_;
  bool assetDataFilterActive_ = false;
  ConditionalVariable pacerCondition_;
  std::atomic<int64_t> waitingOnInputStreamPacerCounter_{0};
  std::atomic<int32_t> inputPacingMethod_{-1};
  SharedPointer<media::StreamPacer2> inputStreamPacer_;
  SharedPointer<CBufferReader> inputCBufferReader_;
  SharedPointer<ZVIORouter> stage1Transmuxer_;
  std::map<std::string, SharedPointer<EnCoderState>> enCoderStates_;
  uint64_t pacedSampleCounter_ = 0;
  SharedPointer<TSMuxerState> tsMuxerState_;
  std::list<SharedPointer<TSMuxerState>> rtpMuxerStates_;
  std::list<SharedPointer<FFMPEGMuxerState>> ffmpegMuxerStates_;
  std::list<SharedPointer<ZVMFMuxerState>> zvmfMuxerStates_;
  SharedPointer<TSOutput> tsOutput_;
  // A TS file passed through as the demuxer reads it goes out at the pace of its PCRs.
  SharedPointer<TSClockPacer> passThroughPacer_;
  // A local TS file passed through: which of the demuxer's reads go out (the demuxer's
  // thread alone, once the input runs), and the file's path for its size.
  bool passThroughFile_ = false;
  FilePassSequence filePass_;
  std::string passThroughPath_;
  TSOutput::OpenParams tsOutputParams_;
  NodeSlot outputTrackerSlot_;
  ConditionalVariable routerCondition_;
  SharedPointer<Thread> threadHandle_;
  std::atomic<int32_t> threadState_{0};
  std::atomic<bool> threadShutdownNow_{false};
  // The session's end waits for the input pacer to empty: each delivery wakes it.
  std::atomic<bool> awaitingPacerEmpty_{false};
  // Samples the input pacer has handed on, each counted once its delivery is done.
  std::atomic<uint64_t> pacerHandedOn_{0};
  // The muxers' side of the sample path runs for one sample at a time, whichever thread
  // delivers it (the pacer's, or the input's when the pacing method changes under way).
  Mutex samplePathMutex_;
  // Set under samplePathMutex_ before the input pacer is destroyed: no sample goes down the
  // path after, so none asks the pacer anything while its destructor holds it.
  bool samplePathClosed_ = false;
  // The push-sample input is running and takes samples.
  std::atomic<bool> pushInputReady_{false};
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
