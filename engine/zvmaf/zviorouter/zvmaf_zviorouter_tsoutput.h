// zvmaf::zviorouter::TSOutput: the router's fan-out stage for transport streams. The router's
// TS muxer and its pass-through paths hand it blocks of MPEG-TS bytes; it sends each block to
// every destination (zvmaf_zviorouter_destinations.h), at once or through a byte pacer that
// spreads the stream over time, and reports what went in and out to the router's statistics
// pipeline about every 100 ms of its clock.
//
// Public operations exclude each other under the object's lock. The pacer's thread delivers
// paced blocks on its own; one write mutex keeps its blocks and direct writes whole and in
// order, and a direct write waits for the bytes the pacer still holds, so the stream stays
// continuous when the pacing choice changes. The byte pacer, the reports and that wait run on
// the clock the output is made with; each paced delivery wakes the wait.
#pragma once

#include <cstdint>
#include <functional>

#include <google/protobuf/repeated_field.h>

#include "zviorouter/zvmaf_zviorouter_tsoutput.pb.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/iostats/zvmaf_iostats.h"
#include "zvmaf/iostats/zvmaf_iostats_pipeline_tracker.h"

namespace zvmaf {
namespace kovisrt {
namespace proto {
class ConnectionInfo;
}  // namespace proto
}  // namespace kovisrt

namespace zviorouter {

class TSOutput {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('TSOU');
  // What the byte pacer holds: 178,482 packets, the first multiple of 188 at or above 32 MiB.
  static constexpr size_t kPacerBufferSize = 33554616;

  class OpenParams {
   public:
    static constexpr uint32_t MAGIC = TSOutput::MAGIC;
    OpenParams() { ConstructorInit(); }
    OpenParams(const OpenParams&) = default;
    OpenParams& operator=(const OpenParams&) = default;
    virtual ~OpenParams();
    void ConstructorInit() const;

    // Socket destinations gather the stream into whole blocks of TS packets.
    bool bufferOutput = true;
    tsoutput::proto::SessionConfig config;
    // The router's node of this output; gets states, operations and one end point per
    // destination.
    SharedPointer<IOStats> ioStats;
    // The source of the latency added to reported operations.
    SharedPointer<IOStats::PipeLineNode::Tracker> ioStatsPLNodeTracker;
    SharedPointer<Logger> logger;
    // Asked by destinations that wait (SRT) whether to give up.
    std::function<bool()> outputCallback;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  static bool Create(SharedPointer<TSOutput>& out, const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  // -1 when no object could be made; the open's status otherwise (the object is released
  // on failure).
  static Status CreateAndOpen(SharedPointer<TSOutput>& out, const OpenParams& params,
                              const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit TSOutput(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~TSOutput();
  TSOutput(const TSOutput&) = delete;
  TSOutput& operator=(const TSOutput&) = delete;

  Status Open(const OpenParams& params);
  // The bytes taken, or -1 with errno EBADF when not open.
  int64_t Write(const uint8_t* data, uint64_t size);
  Status SetInputIsPaced(int32_t triState);
  // Every later block goes out directly and unbuffered; there is no way back.
  Status DisablePacingAndBuffering();
  Status SetMuxerIOStatsPLNodeTracker(const SharedPointer<IOStats::PipeLineNode::Tracker>& tracker);
  // One entry per SRT destination that could tell its connection.
  Status GetCurrentSRTConnectionInfo(google::protobuf::RepeatedPtrField<kovisrt::proto::ConnectionInfo>* out);
  // The destinations that opened; -1001 when not open.
  int64_t GetDestinationCount();
  Status Close();

 private:
  void ConstructorInit();
  // The caller holds cond_.
  void CloseActual();

  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace zviorouter
}  // namespace zvmaf
