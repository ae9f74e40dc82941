// zvmaf::zviorouter::FFMPEGMuxer: writes the router's elementary streams into any output the
// FFmpeg muxer can make from a URL: HLS and DASH segment sets, MP4 files, RTMP (as FLV) and
// RTSP streams, and what else FFmpeg recognises. It shares its stream tracking, PMT handling,
// preload and interleave rules with the TS muxer; unlike it, it lets FFmpeg choose the PIDs,
// keeps the preload in a list of its own, follows each stream's extradata, admits only audio
// and video to RTMP and RTSP, and can run its muxing on a thread of its own behind a bounded
// queue whose full state waits, refuses or drops the oldest entry.
//
// Producers call under the object's mutex (then the queue's lock); the muxer thread alone
// touches the streams, lists and the FFmpeg muxer while it runs.
#pragma once

#include <cstdint>

#include "zviorouter/zvmaf_zviorouter.pb.h"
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

class FFMPEGMuxer {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('FMUX');
  enum QueueFullPolicy : int32_t {
    QUEUE_FULL_WAIT = 0,
    QUEUE_FULL_REJECT = 1,
    QUEUE_FULL_DROP_OLDEST = 2,
  };

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = FFMPEGMuxer::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    // The output: its URL and its HLS, DASH and MP4 settings.
    proto::IOEndPoint endPoint;
    int32_t muxerStartDelayMS = 2000;
    uint64_t maxPreloadEntries = 10000;
    // As the TS muxer's; -1 becomes 0.
    int32_t interleaveAdjustmentMS = -1;
    uint64_t maxInterleaveEntries = 1000;
    int32_t pcrMaxDelayMS = -1;
    bool useMuxerThread = false;
    // With the thread: at least 100 ms and 10 entries.
    int64_t maxQueueDurationMS = 2000;
    uint64_t minQueueEntries = 220;
    uint64_t maxQueueEntries = 10000;
    int32_t queueFullPolicy = QUEUE_FULL_WAIT;
    SharedPointer<IOStats::PipeLineNode::Tracker> ioStatsPLNodeTrackerMuxerBuffer;
    SharedPointer<IOStats::PipeLineNode::Tracker> ioStatsPLNodeTrackerMuxer;
    IOStats::EndPointHandle ioStatsPLNodeTrackerMuxerOutputEndPoint;
    bool resetOnPMTChange = true;
    bool usePMTForESDiscovery = true;
    SharedPointer<Logger> logger;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static Status Open(SharedPointer<FFMPEGMuxer>& out, const OpenParams& params,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  FFMPEGMuxer();
  ~FFMPEGMuxer();
  FFMPEGMuxer(const FFMPEGMuxer&) = delete;
  FFMPEGMuxer& operator=(const FFMPEGMuxer&) = delete;

  // 0; -1001 when closed; -2001 when the queue is full and the policy refuses.
  Status MuxSample(const media::Sample& sample);
  Status Reset();
  void Close();
  uint64_t GetQueueSize();
  // The streams the FFmpeg muxer was last made with.
  uint64_t GetMuxerStreamCount();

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
