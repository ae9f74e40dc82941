/*
 * Sends each block of transport-stream bytes to every open destination, either straight from the
 * caller or through a byte pacer that calls back on its own thread. The outer object guards its
 * calls with cond_ and passes them to a PIMPL that lives from Open to Close. Both routes meet in
 * WriteActual, where the write mutex lets one block through at a time. Two counters, bytes spooled
 * and bytes delivered, tell a direct write when the pacer has run empty, so switching routes keeps
 * the byte order.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_tsoutput.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <list>
#include <new>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "iostats/zvmaf_kovisrt.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/media/zvmaf_media_stream_pacer.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_destinations.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"

namespace zvmaf {
namespace zviorouter {

namespace {

// Shorter configured intervals are raised to this, and it replaces zero and negative ones: 40
// becomes 100, 250 stays 250, 0 becomes 100.
constexpr int32_t kMinimumPacingIntervalMS = 100;
constexpr int64_t kReportIntervalMS = 100;
// Added to two pacing intervals for the drain deadline: at 100 ms a drain gives up after 2 * 100 +
// 1000 = 1200 ms.
constexpr int64_t kDrainGraceMS = 1000;

}  // namespace

// Exists only while the output is open. Callers come in under the outer object's lock, but the
// pacer's thread enters through PacedWrite without it, so state that both sides change is atomic
// or covered by writeMutex_ or drainCond_.
class TSOutput::PIMPL {
 public:
  static constexpr uint32_t MAGIC = TSOutput::MAGIC;

  explicit PIMPL(const SharedPointer<Clock>& clock)
      : clock_(clock),
        helper_(new MuxerIOStatsPLNodeTrackerHelper()),
        reportTimer_(clock),
        inputStats_(IOStats::PATH_IN),
        outputStats_(IOStats::PATH_OUT) {
    ZVMAF_ASSERT_TEXT(helper_.HasObject(), "muxerIOStatsPLNodeTrackerHelper_.HasObject()");
    writeMutex_.ConstructorInit();
    drainCond_.ConstructorInit();
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    magic_ = 0;
    // What the pacer still holds belongs to the stream's end.
    DrainPacer();
    // The pacer has to go before the destinations and before the members are destroyed: its
    // callback holds a bare this pointer and uses the write mutex, the condition and the list,
    // which are all declared after it and would be destroyed first.
    streamPacer_.reset();
    if (params_.ioStats.HasObject()) params_.ioStats->SetState(iostats::proto::STATE_SHUTDOWN);
    for (SharedPointer<OutputHelper>& destination : destinations_) destination.reset();
    destinations_.clear();
  }

  // Fails only when the pacer can't be made. A destination that refuses its setup is logged and
  // left out, so an open can succeed with no destinations.
  Status Open(const OpenParams& params) {
    params_ = params;
    if (params_.ioStatsPLNodeTracker.HasObject()) helper_->Set(params_.ioStatsPLNodeTracker);
    const tsoutput::proto::SessionConfig& config = params_.config;
    if (config.output_pacing_enabled() && config.output_pacing_interval() != 0) {
      inputIsPaced_ = ::zvmaf::proto::TRISTATE_TRUE;
    }
    const int32_t interval = config.output_pacing_interval() > 0
                                 ? std::max(config.output_pacing_interval(), kMinimumPacingIntervalMS)
                                 : kMinimumPacingIntervalMS;
    // Made even when pacing is off, because SetInputIsPaced can switch it on for any later write.
    media::StreamPacer::InitParams pacer;
    pacer.pacingBufferSize = kPacerBufferSize;
    pacer.pacingIntervalMS = interval;
    pacer.writeCallback = [this](const uint8_t* data, size_t size) { return PacedWrite(data, size); };
    const Status pacerStatus = media::StreamPacer::Create(streamPacer_, pacer, clock_);
    if (pacerStatus != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR_IN(params_.logger, "Open", "%s:Error '%s' Starting Stream Pacer.\n", kTSOutputTag,
                         StatusName(pacerStatus));
      return STATUS_ERROR;
    }
    pacerLatencyMS_ = interval;
    if (params_.ioStats.HasObject()) {
      params_.ioStats->SetState(iostats::proto::STATE_INITIALIZING);
      inputStats_.SetTargets(params_.ioStats, helper_, IOStats::EndPointHandle());
      outputStats_.SetTargets(params_.ioStats, helper_, IOStats::EndPointHandle());
    }
    for (proto::IOEndPoint& endPoint : *params_.config.mutable_output()) {
      if (endPoint.id().empty()) UUID::Generate(*endPoint.mutable_id(), nullptr);
    }
    // The list is filled without the write mutex: nothing has been spooled yet and the caller's
    // lock keeps Write out, so no block can reach WriteActual meanwhile.
    for (const proto::IOEndPoint& endPoint : params_.config.output()) {
      OutputHelper::InitParams init;
      init.bufferOutput = params_.bufferOutput;
      init.endPoint.CopyFrom(endPoint);
      init.ioStats = params_.ioStats;
      init.trackerHelper = helper_;
      init.logger = params_.logger;
      init.outputCallback = params_.outputCallback;
      SharedPointer<OutputHelper> destination;
      OutputHelper::Factory(destination, clock_);
      if (destination->Init(init)) {
        destinations_.push_back(destination);
      } else {
        ZVMAF_ERROR_PRINTF_IN("Open", "Error Creating Output:\n%s\n", EndPointText(endPoint).c_str());
      }
    }
    if (params_.ioStats.HasObject()) params_.ioStats->SetState(iostats::proto::STATE_RUNNING);
    reportTimer_.Start();
    return STATUS_SUCCESS;
  }

  // The caller holds the object's lock.
  int64_t Write(const uint8_t* data, uint64_t size) {
    // Only an explicit TRUE takes the pacer's route; unset and FALSE both write directly, and
    // pacingDisabled_ overrides them all.
    int64_t result = 0;
    if (inputIsPaced_ == ::zvmaf::proto::TRISTATE_TRUE && !pacingDisabled_) {
      result = streamPacer_->SpoolBitStream(data, size);
      // Counts what the pacer took, not what was offered; otherwise a later drain would wait until
      // its deadline for bytes that never come.
      if (result > 0) spooled_ += static_cast<uint64_t>(result);
    } else {
      // Runs before WriteActual takes writeMutex_, because the pacer's thread needs that mutex to
      // deliver the bytes awaited here.
      DrainPacer();
      result = WriteActual(data, size, false);
    }
    inputStats_.UpdateStatsWithOverrun(size, result);
    if (reportTimer_.GetElapsedTimeMS() >= kReportIntervalMS) {
      inputStats_.Report();
      reportTimer_.Start();
      // Leaves the output report to WriteActual, since the pacer's thread may be using
      // outputStats_ now. On the direct route it therefore comes with the next block, not this
      // one.
      pendingReport_ = true;
    }
    return result;
  }

  void SetInputIsPaced(int32_t value) {
    if (inputIsPaced_.exchange(value) == value) return;
    ZVMAF_LOG_INFO(params_.logger, "%s:Input Is Paced Set to '%s'.\n", kTSOutputTag, TriStateName(value));
  }

  // A latch that is never cleared. inputIsPaced_ stays as it is, but Write tests both, so setting
  // it to TRUE later changes nothing in the route. Destinations also get the latch as their
  // unbuffered flag.
  void DisablePacingAndBuffering() {
    if (pacingDisabled_.exchange(true)) return;
    ZVMAF_LOG_INFO(params_.logger, "%s:Disable Pacing and Buffering.\n", kTSOutputTag);
  }

  void SetMuxerTracker(const SharedPointer<IOStats::PipeLineNode::Tracker>& tracker) { helper_->Set(tracker); }

  void GetSRTConnectionInfo(google::protobuf::RepeatedPtrField<kovisrt::proto::ConnectionInfo>* out) {
    // Keeps the pacer's thread from writing to a destination while it is queried.
    Mutex::LockGuard lock(writeMutex_);
    for (const SharedPointer<OutputHelper>& destination : destinations_) {
      if (destination->GetType() != OutputHelper::OUTPUTHELPER_TYPE_SRT) continue;
      kovisrt::proto::ConnectionInfo* info = out->Add();
      if (!destination->GetConnectionInfo(info)) {
        out->RemoveLast();
        ZVMAF_WARN_PRINTF("WARNING: Error querying SRT output stats.\n");
      }
    }
  }

  int64_t DestinationCount() const { return static_cast<int64_t>(destinations_.size()); }

 private:
  // On the pacer's thread.
  int64_t PacedWrite(const uint8_t* data, size_t size) {
    const int64_t result = WriteActual(data, size, true);
    ConditionalVariable::LockGuard guard(drainCond_);
    // Adds the full size even if the write returned -1, since the bytes have left the pacer either
    // way and the drain must be able to end. Adding under the condition's lock keeps the wake from
    // falling between a waiter's test and its sleep.
    delivered_ += size;
    guard.Broadcast();
    return result;
  }

  // Bytes the pacer already took go out before a direct block, so the stream keeps its order
  // when the pacing choice changes. Each delivery wakes the wait; the pacer hands everything
  // on within two of its intervals, so a stopped pacer ends the wait a second after that.
  void DrainPacer() {
    if (delivered_ == spooled_) return;
    ConditionalVariable::LockGuard guard(drainCond_);
    const int64_t deadlineNS = clock_->NowNS() + (2 * pacerLatencyMS_ + kDrainGraceMS) * 1000000;
    while (delivered_ < spooled_ && clock_->NowNS() < deadlineNS) clock_->WaitUntilNS(drainCond_, deadlineNS);
  }

  // The one place where bytes leave, on either thread. The destinations' own results aren't
  // consulted, so the returned size says that the block was passed on, not that it arrived.
  int64_t WriteActual(const uint8_t* data, uint64_t size, bool paced) {
    Mutex::LockGuard lock(writeMutex_);
    if (size == 0) return 0;
    if (data == nullptr) return -1;
    outputStats_.AddProcessed(size);
    outputStats_.SetExtraLatency(paced ? pacerLatencyMS_ : 0);
    const bool report = pendingReport_.exchange(false);
    if (report) outputStats_.Report();
    const bool unbuffered = pacingDisabled_;
    for (const SharedPointer<OutputHelper>& destination : destinations_) {
      if (!destination.HasObject()) continue;
      destination->Write(data, size, unbuffered);
      if (report) destination->Report();
    }
    return size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? -1 : static_cast<int64_t>(size);
  }

  SharedPointer<Clock> clock_;
  OpenParams params_;
  SharedPointer<MuxerIOStatsPLNodeTrackerHelper> helper_;
  std::atomic<bool> pacingDisabled_{false};
  std::atomic<int32_t> inputIsPaced_{::zvmaf::proto::TRISTATE_UNSET};
  SharedPointer<media::StreamPacer> streamPacer_;
  // The pacing interval, used both as reported latency and in the drain deadline; -1 until the
  // pacer exists.
  int64_t pacerLatencyMS_ = -1;
  Timer reportTimer_;
  // Updated by Write under the object's lock, while outputStats_ is updated in WriteActual under
  // writeMutex_.
  UnReportedStats inputStats_;
  UnReportedStats outputStats_;
  std::atomic<bool> pendingReport_{false};
  Mutex writeMutex_;
  ConditionalVariable drainCond_;
  // Bytes the pacer took and bytes it handed on; a direct write waits until they agree.
  std::atomic<uint64_t> spooled_{0};
  std::atomic<uint64_t> delivered_{0};
  std::list<SharedPointer<OutputHelper>> destinations_;
  uint32_t magic_ = MAGIC;
};

TSOutput::OpenParams::~OpenParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void TSOutput::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool TSOutput::Create(SharedPointer<TSOutput>& out, const SharedPointer<Clock>& clock) {
  out.reset(new (std::nothrow) TSOutput(clock));
  return out.HasObject();
}

Status TSOutput::CreateAndOpen(SharedPointer<TSOutput>& out, const OpenParams& params,
                               const SharedPointer<Clock>& clock) {
  if (!Create(out, clock)) return STATUS_ERROR;
  const Status status = out->Open(params);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

TSOutput::TSOutput(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) { ConstructorInit(); }

void TSOutput::ConstructorInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  cond_.ConstructorInit();
  ConditionalVariable::LockGuard guard(cond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

TSOutput::~TSOutput() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // CloseActual asserts that this lock is held. The guard lets go at the end of the body, before
  // cond_ is destroyed.
  ConditionalVariable::LockGuard guard(cond_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  CloseActual();
  magic_ = 0;
}

// Reopening closes the current output first, which can wait for its pacer to drain. A failed open
// leaves the object closed.
Status TSOutput::Open(const OpenParams& params) {
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  ZVMAF_ASSERT_TEXT(!pimpl_.HasObject(), "!pimpl_.HasObject()");
  pimpl_.reset(new (std::nothrow) PIMPL(clock_));
  if (!pimpl_.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Status status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) CloseActual();
  return status;
}

int64_t TSOutput::Write(const uint8_t* data, uint64_t size) {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) {
    errno = EBADF;
    return -1;
  }
  return pimpl_->Write(data, size);
}

Status TSOutput::SetInputIsPaced(int32_t triState) {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->SetInputIsPaced(triState);
  return STATUS_SUCCESS;
}

Status TSOutput::DisablePacingAndBuffering() {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->DisablePacingAndBuffering();
  return STATUS_SUCCESS;
}

Status TSOutput::SetMuxerIOStatsPLNodeTracker(const SharedPointer<IOStats::PipeLineNode::Tracker>& tracker) {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->SetMuxerTracker(tracker);
  return STATUS_SUCCESS;
}

Status TSOutput::GetCurrentSRTConnectionInfo(google::protobuf::RepeatedPtrField<kovisrt::proto::ConnectionInfo>* out) {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (out == nullptr) return STATUS_NULL_POINTER_DEREFERENCE;
  out->Clear();
  pimpl_->GetSRTConnectionInfo(out);
  return STATUS_SUCCESS;
}

// Zero or more is a count; a negative value is a status.
int64_t TSOutput::GetDestinationCount() {
  ConditionalVariable::LockGuard guard(cond_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return pimpl_->DestinationCount();
}

Status TSOutput::Close() {
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  return STATUS_SUCCESS;
}

// The PIMPL's destructor does the work of draining the pacer and releasing the destinations. With
// nothing open this has no effect, so Close may be repeated.
void TSOutput::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  pimpl_.reset();
}

}  // namespace zviorouter
}  // namespace zvmaf
