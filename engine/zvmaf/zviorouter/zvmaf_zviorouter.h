// zvmaf::zviorouter::ZVIORouter: the session router. It takes one input (a stream URL, a
// recording, a caller's reader, a caller's sample callback, or samples the caller pushes) and
// routes it to any number of outputs: transport streams over files, UDP, TCP, SRT, RIST and
// qvtp; RTP and SRTP; recordings; and whatever FFmpeg writes from a URL (HLS, DASH, MP4, RTMP,
// RTSP). A session is described by one zvmaf.zviorouter.proto.SessionConfig and runs on a
// thread of its own ("ZVIORouter") from Open until Close, with a statistics pipeline of its
// own.
//
// Open registers the readers of the transports the router links (srt, rist, qvtp, rtp) with
// the reader factory, so that any program linking the router reads those inputs. Open returns
// once the router thread runs; Close, a second Open and destruction stop it and every thread
// of the session (muxers, pacers, the demuxer) before they return, and must not be called
// from the router's own callbacks. The run-time limit, the restart back-off, the
// muxers' re-open interval and the spacing of repeated lines run on the clock the router is
// made with; pacing runs in real time.
#pragma once

#include <cstdint>
#include <functional>

#include <boost/thread/shared_mutex.hpp>

#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/io/zvmaf_reader.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timestamp_wallet.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace zviorouter {

class ZVIORouter {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('IORT');

  // The states a session passes, four characters each.
  enum State : uint32_t {
    STATE_UNSET = 0,
    STATE_INIT_START = ZVMAF_MAGIC('INIT'),
    STATE_INIT_ERROR = ZVMAF_MAGIC('INIU'),
    STATE_INIT_COMPLETE = ZVMAF_MAGIC('INIV'),
    STATE_SETUP_INPUTS = ZVMAF_MAGIC('SETI'),
    STATE_SETUP_OUTPUTS = ZVMAF_MAGIC('SETO'),
    STATE_RUNNING = ZVMAF_MAGIC('RUNN'),
    STATE_RESTART = ZVMAF_MAGIC('REST'),
    STATE_INTERRUPTED = ZVMAF_MAGIC('INTR'),
    STATE_FINISHED = ZVMAF_MAGIC('FINI'),
    STATE_FATAL_ERROR = ZVMAF_MAGIC('EROR'),
  };

  // 0 with a sample, -9 at the end, -7 interrupted, -3 nothing yet, another code on error.
  using InputAPICallback = std::function<int32_t(media::Sample& sample)>;
  // Every raw byte run the input reads, for a pass-through count of the caller's own.
  using IOStatsCallback = Reader::OutputCallback;
  // Every routed sample with 0, or -9 once the input ended and the pacer is empty.
  using SampleOutputCallback = std::function<void(const media::Sample& sample, int32_t status)>;
  // The router's MPEG-TS output bytes; answers the bytes taken.
  using TSOutputCallback = std::function<int64_t(const uint8_t* data, uint64_t size)>;
  using StateCallback = std::function<void(uint32_t state)>;
  using InterruptCallback = std::function<bool()>;

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = ZVIORouter::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    proto::SessionConfig config;
    InputAPICallback inputAPICallback;
    // The caller's reader. The session waits in its reads, as the demuxer does: they are to
    // end when the session stops, through the reader's own interrupt callback or its Close.
    SharedPointer<Reader> inputAPIReader;
    // The kind of the caller's reader (the recording transmuxer's buffer is 15).
    int32_t inputAPIReaderType = 0;
    // A zvmaf.proto.TriState: TRUE reads the caller's reader without the demuxer.
    int32_t inputAPIReaderIsBare = 0;
    // Asked, after the router's own shutdown, whether a waiting input should give up.
    InterruptCallback interruptCallback;
    IOStatsCallback ioStatsCallback;
    SampleOutputCallback sampleOutputCallback;
    TSOutputCallback tsOutputCallback;
    StateCallback stateCallback;
    SharedPointer<Logger> logger;
    // False: the session runs without its statistics pipeline.
    bool enableIOStats = true;
    // Receives each sample's time stamp (a jump back of 10 s or more is taken).
    SharedPointer<TimeStamp::Wallet> wallet;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // A router opened with `params` in `out`; on failure `out` is empty.
  static Status Create(SharedPointer<ZVIORouter>& out, const OpenParams& params,
                       const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit ZVIORouter(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~ZVIORouter();
  ZVIORouter(const ZVIORouter&) = delete;
  ZVIORouter& operator=(const ZVIORouter&) = delete;

  // Stops a running session first.
  Status Open(const OpenParams& params);
  // The push-sample input's entry: 0 delivers the sample, -9 and -7 end the input.
  Status PushSample(const media::Sample* sample, int32_t status);
  Status PushSample(const media::Sample& sample);
  // 0 while not open.
  uint32_t GetState();
  SharedPointer<IOStats::PipeLine> GetIOStatsPipeLine();
  Status Close();

  // "INIT_START", "RUNNING", …; "UNKNOWN" for 'REST' and codes without a name.
  static const char* StateToCString(uint32_t state);
  // The statistics state that a router state gives its pipeline.
  static int32_t StateToIOStatsState(uint32_t state);

 private:
  void ConstructorInit();

  boost::shared_mutex lock_;
  SharedPointer<Clock> clock_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
