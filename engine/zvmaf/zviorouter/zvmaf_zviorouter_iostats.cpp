/*
 * Builds a router's statistics nodes from two constant tables. Create makes a PIMPL and hands it
 * out once InitActual has turned the first table into the tracker's starting nodes. InitActual
 * also keeps the stream filter and end nodes, which GetPLNodeOverRide needs later: the end node
 * marks where a new node goes, and the stream filter feeds the muxer buffer. Rows of the second
 * table become nodes when their id is requested.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_iostats.h"

#include <cstdio>
#include <initializer_list>
#include <list>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/iostats/zvmaf_iostats_records.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

namespace zvmaf {
namespace zviorouter {

namespace {

// The side of a node that measures latency.
constexpr uint32_t kPathNone = IOStats::PATH_UNSET;
constexpr uint32_t kPathInput = IOStats::PATH_IN;
constexpr uint32_t kPathOutput = IOStats::PATH_OUT;
constexpr uint32_t kPathBoth = IOStats::PipeLine::Tracker::LATENCY_BOTH;

// One node made at start. The ids in inputs name rows further up the table, so an input's row
// comes before the row that reads from it.
struct RouterNodeRow {
  int64_t id;
  const char* name;
  int64_t window;
  bool async;
  uint64_t pool;
  std::initializer_list<int64_t> inputs;
  uint32_t path;
  bool hidden;
};

// The pacer and the stream filter both start on the program filter. MyIOStats::LinkForPacing moves
// the stream filter behind the pacer when pacing is done at the destination.
const RouterNodeRow kFixedNodes[] = {
    {kNodeRead, "ZVIORouter:InputReader", 600, true, 100, {}, kPathNone, true},
    {kNodePass, "ZVIORouter:InputPassThru", -1, true, 100, {kNodeRead}, kPathNone, true},
    {kNodeDemux, "ZVIORouter:DeMuxer", 600, true, 100, {kNodeRead}, kPathOutput, true},
    {kNodeProgramFilter, "ZVIORouter:ProgramFilter", 600, true, 100, {kNodeDemux}, kPathNone, false},
    {kNodePacer, "ZVIORouter:StreamPacer", 600, true, 100, {kNodeProgramFilter}, kPathBoth, true},
    {kNodeStreamFilter, "ZVIORouter:StreamFilter", 600, true, 100, {kNodeProgramFilter}, kPathOutput, false},
    {kNodeLast, "ZVIORouter:PipeLineEnd", -1, false, 10, {}, kPathNone, true},
};

// One node made per request. There is no async or input column: GetPLNodeOverRide passes true for
// async and picks the input by id.
struct OnDemandRow {
  int64_t id;
  const char* name;
  int64_t window;
  uint64_t pool;
  uint32_t path;
};

const OnDemandRow kOnDemandNodes[] = {
    {kNodeMuxerBuffer, "ZVIORouter:MuxerBuffer", 600, 100, kPathBoth},
    {kNodeStreamMuxer, "ZVIORouter:StreamMuxer", 600, 100, kPathInput},
    {kNodeTSMuxer, "ZVIORouter:TSMuxer", 600, 100, kPathInput},
    {kNodeTSOutput, "ZVIORouter:TSOutput", -1, 500, kPathNone},
};

}  // namespace

// Derives from the type that callers hold, which gives it access to the protected constructor and
// lets the virtual destructor clean up through a base pointer.
class IOStatsPLTracker::PIMPL : public IOStatsPLTracker {
 public:
  static constexpr uint32_t MAGIC = IOStatsPLTracker::MAGIC;

  PIMPL() { ConstructorInit(); }
  // Drops the two node references before the pipeline they belong to. The base destructor runs
  // afterwards and checks a magic_ of its own.
  ~PIMPL() override {
    std::printf("%s: Shutdown.\n", kRouterIOStatsTag);
    std::fflush(stdout);
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    last_.reset();
    streamFilter_.reset();
    pipeline_.reset();
  }

  // The pipeline is stored first because GetPLNodeOverRide tests it. The two node lookups wait for
  // Init to succeed, since the nodes do not exist before that.
  int InitActual(const SharedPointer<IOStats::PipeLine>& pipeline) {
    pipeline_ = pipeline;
    if (!pipeline_.HasObject()) {
      ZVMAF_ERROR_PRINTF("%s: IOStatsPipeLine Required.\n", kRouterIOStatsTag);
      return STATUS_INVALID_PARAMETERS;
    }
    std::list<PLNodeGenerator> generators;
    for (const RouterNodeRow& row : kFixedNodes) {
      PLNodeGenerator generator;
      generator.Set(row.id, row.name, row.window, row.async, row.pool);
      for (int64_t input : row.inputs) generator.AddInput(input, iostats::pipeline::MODE_APPEND);
      generator.latencyPath = row.path;
      generator.hidden = row.hidden;
      generators.push_back(generator);
    }
    int result = STATUS_SUCCESS;
    if (Init(pipeline_, generators)) {
      SetInputTimeStampWindowMS(10000);
      streamFilter_ = GetPipeLineNode(kNodeStreamFilter);
      last_ = GetPipeLineNode(kNodeLast);
    } else {
      ZVMAF_ERROR_PRINTF("%s: Initializing IOStatsPipeLineTracker.\n", kRouterIOStatsTag);
      result = STATUS_ERROR;
    }
    std::printf("%s: Started.\n", kRouterIOStatsTag);
    std::fflush(stdout);
    return result;
  }

  // Every request for an output's node makes a new one, placed just before the pipeline's end.
  bool GetPLNodeOverRide(PLNodeA& out, int64_t iid) override {
    // Cleared first, so a false return leaves nothing from an earlier request in out.
    out.Clear();
    if (!pipeline_.HasObject()) return false;
    for (const OnDemandRow& row : kOnDemandNodes) {
      if (row.id != iid) continue;
      PLNodeGenerator generator;
      generator.Set(row.id, row.name, row.window, true, row.pool);
      // The muxer buffer is the one node here that gets an input; the others are created without
      // one.
      if (row.id == kNodeMuxerBuffer) generator.inputNode = streamFilter_;
      SharedPointer<IOStats::PipeLineNode> node;
      if (IOStats::PipeLineNode::Create(node, generator) && pipeline_->InsertBeforeNodes(node, last_) > 0) {
        out.node = node;
      } else {
        ZVMAF_ERROR_PRINTF("Error Creating IOSTatsPipeLineNode.\n");
      }
      out.latencyPath = row.path;
      // True says that the id belongs to this table. The caller still has to look at out.node,
      // which is set when both creation and insertion worked.
      return true;
    }
    return false;
  }

 private:
  SharedPointer<IOStats::PipeLine> pipeline_;
  SharedPointer<IOStats::PipeLineNode> streamFilter_;
  SharedPointer<IOStats::PipeLineNode> last_;
  uint32_t magic_ = MAGIC;
};

bool IOStatsPLTracker::Create(SharedPointer<IOStatsPLTracker>& out, const SharedPointer<IOStats::PipeLine>& pipeline) {
  SharedPointer<PIMPL> made(new PIMPL());
  if (made->InitActual(pipeline) == STATUS_SUCCESS) {
    out = made;
  } else {
    out.reset();
  }
  return out.HasObject();
}

// Checks the base's private magic_, a separate field from the one of the same name in PIMPL.
IOStatsPLTracker::~IOStatsPLTracker() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

}  // namespace zviorouter
}  // namespace zvmaf
