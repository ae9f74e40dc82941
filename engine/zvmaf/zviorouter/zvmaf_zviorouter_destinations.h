// The destinations of the router's TS output. Each OutputHelper is made from one endpoint of
// the TS output's configuration: it classes the endpoint's URL by scheme, opens the engine
// component that serves it (a file writer, a TCP or UDP socket session, an SRT output, a RIST
// sender or a qvtp writer) behind a Delegate,
// and collects what it wrote, failed and overran in an UnReportedStats record until the TS
// output reports it. Buffered socket destinations gather the stream into blocks of whole TS
// packets that fit the path's MTU.
//
// Only the TS output calls a destination, one writer at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/thread/shared_mutex.hpp>

#include "common/zvmaf_uri.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"

namespace zvmaf {
namespace kovisrt {
namespace proto {
class ConnectionInfo;
}  // namespace proto
}  // namespace kovisrt

namespace zviorouter {

// The muxer's pipeline-node tracker, from which reports take their latency; set by the
// router's thread while reports read it.
class MuxerIOStatsPLNodeTrackerHelper {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TSOU');
  using TrackerHandle = SharedPointer<IOStats::PipeLineNode::Tracker>;

  MuxerIOStatsPLNodeTrackerHelper() = default;
  ~MuxerIOStatsPLNodeTrackerHelper();
  MuxerIOStatsPLNodeTrackerHelper(const MuxerIOStatsPLNodeTrackerHelper&) = delete;
  MuxerIOStatsPLNodeTrackerHelper& operator=(const MuxerIOStatsPLNodeTrackerHelper&) = delete;

  void Set(const TrackerHandle& tracker);
  // The tracker's latency in milliseconds (its input side, else its output side); -1 when
  // there is no tracker or no valid value.
  int64_t GetLatencyMS() const;

 private:
  mutable boost::shared_mutex mutex_;
  TrackerHandle tracker_;
  uint32_t magic_ = MAGIC;
};

// What one stage wrote, failed and overran since its last report.
class UnReportedStats {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TSOU');

  explicit UnReportedStats(uint32_t path);
  ~UnReportedStats();
  UnReportedStats(const UnReportedStats&) = delete;
  UnReportedStats& operator=(const UnReportedStats&) = delete;

  // Where reports go: operations to the statistics node, add and drop bytes to the endpoint.
  void SetTargets(const SharedPointer<IOStats>& node, const SharedPointer<MuxerIOStatsPLNodeTrackerHelper>& helper,
                  const IOStats::EndPointHandle& endPoint);

  // One write of `inBytes` handed that wrote `outBytes` (negative: it failed).
  void UpdateStatsWithOverrun(uint64_t inBytes, int64_t outBytes);
  void AddProcessed(uint64_t bytes);
  void AddError(uint64_t bytes);
  void SetExtraLatency(int64_t latencyMS) { extraLatencyMS_ = latencyMS; }
  // Sends what is pending and starts over.
  void Report();

  int32_t processedCount() const { return processedCount_; }
  uint64_t processedBytes() const { return processedBytes_; }
  int32_t errorCount() const { return errorCount_; }
  uint64_t errorBytes() const { return errorBytes_; }
  int32_t overrunCount() const { return overrunCount_; }
  uint64_t overrunBytes() const { return overrunBytes_; }

 private:
  SharedPointer<IOStats> node_;
  SharedPointer<MuxerIOStatsPLNodeTrackerHelper> helper_;
  uint32_t path_;
  IOStats::EndPointHandle endPoint_;
  int32_t processedCount_ = 0;
  uint64_t processedBytes_ = 0;
  int32_t errorCount_ = 0;
  uint64_t errorBytes_ = 0;
  int32_t overrunCount_ = 0;
  uint64_t overrunBytes_ = 0;
  int64_t extraLatencyMS_ = -1;
  uint32_t magic_ = MAGIC;
};

// The block of a buffered socket destination: the largest multiple of 188 bytes within the
// path's MTU less the header allowance (72 for tcp, 56 for udp), at least 188. Without a
// socket MTU the URL's "mtu" keys (any case, the last one wins) or 1388 (tcp) / 1372 (udp)
// give the MTU.
uint64_t OutputBlockSize(const std::string& scheme, int32_t socketMTU, const ::zvmaf::proto::ParsedURI& url,
                         const SharedPointer<Logger>& logger);

class OutputHelper {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TSOU');
  enum Type : uint32_t {
    OUTPUTHELPER_TYPE_UNSET = 0,
    OUTPUTHELPER_TYPE_FILE = 1,
    OUTPUTHELPER_TYPE_SOCKETIO = 2,
    OUTPUTHELPER_TYPE_SRT = 3,
    OUTPUTHELPER_TYPE_RIST = 4,
    OUTPUTHELPER_TYPE_QVTP = 5,
  };
  using InterruptCallback = std::function<bool()>;

  class InitParams {
   public:
    static constexpr uint32_t MAGIC = OutputHelper::MAGIC;
    bool bufferOutput = true;
    proto::IOEndPoint endPoint;
    SharedPointer<IOStats> ioStats;
    SharedPointer<MuxerIOStatsPLNodeTrackerHelper> trackerHelper;
    SharedPointer<Logger> logger;
    // Asked by components that wait (the SRT output) whether to give up.
    InterruptCallback outputCallback;
    uint32_t magic_ = MAGIC;
  };

  // The component behind a destination.
  class Delegate {
   public:
    static constexpr uint32_t MAGIC = OutputHelper::MAGIC;
    Delegate(bool bufferOutput, UnReportedStats* stats, const SharedPointer<Clock>& clock);
    virtual ~Delegate();
    Delegate(const Delegate&) = delete;
    Delegate& operator=(const Delegate&) = delete;
    // The destination's statistics state; 0 when it has none.
    virtual int32_t GetState() { return 0; }
    // False, with the message cleared, when there is nothing to tell.
    virtual bool GetConnectionInfo(kovisrt::proto::ConnectionInfo* info);
    // The bytes written, or -1.
    virtual int64_t Write(const uint8_t* data, uint64_t size) = 0;
    // The same for a stream handed on as it comes: nothing of it may wait for a later write.
    virtual int64_t WriteUnbuffered(const uint8_t* data, uint64_t size) { return Write(data, size); }

    const bool bufferOutput;

   protected:
    UnReportedStats* stats_;
    Timer errorTimer_;
    uint64_t errorCounter_ = 0;
    uint32_t magic_ = MAGIC;
  };

  explicit OutputHelper(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~OutputHelper();
  OutputHelper(const OutputHelper&) = delete;
  OutputHelper& operator=(const OutputHelper&) = delete;

  static bool Factory(SharedPointer<OutputHelper>& out, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // Opens the destination; false (with its line logged) when it cannot.
  bool Init(const InitParams& params);

  // Sends `data` to the component, directly when `unbuffered` or the component takes no
  // blocks (after what the block still holds), else through the block. Then follows the
  // component's state.
  void Write(const uint8_t* data, uint64_t size, bool unbuffered);
  void Report() { stats_.Report(); }
  bool GetConnectionInfo(kovisrt::proto::ConnectionInfo* info);

  bool IsOpen() const { return open_; }
  bool HasDelegate() const { return delegate_.HasObject(); }
  uint32_t GetType() const { return type_; }
  // The URL as the destination shows it (secrets masked).
  const std::string& GetURL() const { return url_; }
  uint64_t GetBlockSize() const { return outputTargetOccupancy_; }
  const UnReportedStats& GetStats() const { return stats_; }

 private:
  bool Fail();
  bool OpenFile(const std::string& path);
  bool OpenSocket(const ::zvmaf::proto::ParsedURI& parsed);
  bool OpenQVTP(const std::string& url);
  bool OpenSRT(const proto::IOEndPoint& endPoint);
  bool OpenRIST(const std::string& url);
  // Sends what the block holds, if anything (a short block unless it is full).
  void FlushBlock();
  void FollowState();

  SharedPointer<Clock> clock_;
  uint32_t type_ = OUTPUTHELPER_TYPE_UNSET;
  bool open_ = false;
  std::string url_;
  std::string id_;
  std::string name_;
  ::zvmaf::proto::ParsedURI parsedURL_;
  InitParams params_;
  IOStats::EndPointHandle ioStatsEndPoint_;
  int32_t lastState_ = 100;
  UnReportedStats stats_;
  uint64_t outputTargetOccupancy_ = 1316;
  uint64_t outputFill_ = 0;
  std::vector<uint8_t> outputBuffer_;
  SharedPointer<Delegate> delegate_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
