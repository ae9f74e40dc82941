// zvmaf::zviorouter::IOStatsPLTracker: the layout of a router's statistics pipeline. Seven
// fixed nodes run from the input reader through the pass-through, the demuxer, the program
// filter, the stream pacer and the stream filter to the pipeline's end; every output asks for
// the nodes it needs ('MUXB' and 'TMUX' or 'OMUX' per muxer, 'OUTM' for the TS output), each
// request making a new node just before the end. The router's statistics holder makes one
// per open session; the muxer states and the TS output take their node trackers from it.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"

namespace zvmaf {
namespace zviorouter {

// The node ids: four characters read big-endian.
inline constexpr int64_t kNodeRead = ZVMAF_MAGIC('READ');
inline constexpr int64_t kNodePass = ZVMAF_MAGIC('PASS');
inline constexpr int64_t kNodeDemux = ZVMAF_MAGIC('DEMX');
inline constexpr int64_t kNodeProgramFilter = ZVMAF_MAGIC('IPSF');
inline constexpr int64_t kNodePacer = ZVMAF_MAGIC('PACR');
inline constexpr int64_t kNodeStreamFilter = ZVMAF_MAGIC('ISSF');
inline constexpr int64_t kNodeLast = ZVMAF_MAGIC('LAST');
inline constexpr int64_t kNodeMuxerBuffer = ZVMAF_MAGIC('MUXB');
inline constexpr int64_t kNodeStreamMuxer = ZVMAF_MAGIC('OMUX');
inline constexpr int64_t kNodeTSMuxer = ZVMAF_MAGIC('TMUX');
inline constexpr int64_t kNodeTSOutput = ZVMAF_MAGIC('OUTM');

class IOStatsPLTracker : public IOStats::PipeLine::Tracker {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IOST');
  class PIMPL;

  // A tracker over `pipeline` with the fixed nodes in it; false (and `out` empty) without a
  // pipeline or when the nodes cannot be made.
  static bool Create(SharedPointer<IOStatsPLTracker>& out, const SharedPointer<IOStats::PipeLine>& pipeline);
  ~IOStatsPLTracker() override;

 protected:
  IOStatsPLTracker() = default;

 private:
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
