// zvmaf::zviorouter::TSMuxer: turns the router's media samples and PMTs back into one MPEG
// transport stream. It learns the elementary streams from the samples (or from the PMT),
// gives each an output PID (its source PID when that lies in 20..8190, else the next of an
// allocator that starts at 50), can rewrite time stamps onto one continuous time line, holds
// samples in a small preload and interleave buffer, and writes them through an FFmpeg muxer
// in MPEG-TS format, made again whenever the streams change or the muxer ends its output.
// The bytes go to a URL the FFmpeg muxer opens itself (rtp and srtp outputs) or, without one,
// to a write callback and to a TS output.
//
// No thread of its own: every operation runs on its caller's thread under the object's mutex.
// The re-open interval and the spacing of repeated lines run on the clock it is opened with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace zviorouter {

class TSOutput;

class TSMuxer {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('MUXR');
  using OutputCB = std::function<int64_t(const uint8_t* data, uint64_t size)>;

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = TSMuxer::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    bool tsFixerAllowed = true;
    // Seconds; 0 or less becomes 5.
    int32_t tsFixerTimeLineS = 5;
    // A zvmaf.proto.TriState.
    int32_t tsFixerEnabled = 0;
    // Seconds before a failed FFmpeg muxer is tried again; 0 or less becomes 30.
    int32_t muxerReOpenIntervalS = 30;
    // Milliseconds of samples gathered before the first write; 0 or less: none.
    int32_t muxerStartDelayMS = -1;
    uint64_t maxPreloadEntries = 10000;
    // Above 0 holds audio and data back, below 0 holds video back; -1 becomes 0.
    int32_t interleaveAdjustmentMS = -1;
    // A held list longer than this drains anyway; 0 holds nothing.
    uint64_t maxInterleaveEntries = 1000;
    int32_t pcrMaxDelayMS = -1;
    // A new PMT gives every one of its streams a stream state.
    bool usePMTForESDiscovery = false;
    // Opened by the FFmpeg muxer itself; trimmed, a blank one counts as none.
    std::string url;
    // Without a URL the bytes go to both.
    SharedPointer<TSOutput> tsOutputCB;
    OutputCB outputCB;
    SharedPointer<IOStats::PipeLineNode::Tracker> ioStatsPLNodeTrackerMuxerBuffer;
    SharedPointer<IOStats::PipeLineNode::Tracker> ioStatsPLNodeTrackerMuxer;
    IOStats::EndPointHandle ioStatsPLNodeTrackerMuxerOutputEndPoint;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // An open muxer in `out`, or the failure with `out` empty.
  static Status Open(SharedPointer<TSMuxer>& out, const OpenParams& params,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  TSMuxer();
  ~TSMuxer();
  TSMuxer(const TSMuxer&) = delete;
  TSMuxer& operator=(const TSMuxer&) = delete;

  // 0, or -1001 when closed; muxing failures are counted, not returned.
  Status Mux(const media::Sample& sample);
  // Closes the FFmpeg muxer and forgets every stream and held sample; PIDs keep counting.
  Status Reset();
  void Close();

  // The output PID of the stream a sample belongs to; -1 when it has none (yet).
  int32_t GetOutputPID(const media::Sample& sample);

 private:
  template <typename MuxerT, typename ParamsT>
  friend Status OpenMuxerObject(SharedPointer<MuxerT>& out, const ParamsT& params, const SharedPointer<Clock>& clock);
  void CloseActual();

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
