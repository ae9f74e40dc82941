// The router's output records: every output endpoint becomes a TS-output destination or a
// muxer of its own (a recording muxer, a TS muxer for rtp and srtp, an FFmpeg muxer), and the
// TS output is made for the destinations.
#include <new>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uuid.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"

namespace zvmaf {
namespace zviorouter {

// ---- The records.

MuxerStateCommon::MuxerStateCommon(MyIOStats& owner, const std::string& id, bool tsMuxer,
                                   const SharedPointer<Clock>& clock)
    : owner_(&owner), id_(id), errorTimer_(clock) {
  ++owner.muxerCount_;
  owner.InitTracker(muxerBufferSlot_, kNodeMuxerBuffer);
  owner.InitTracker(muxerSlot_, tsMuxer ? kNodeTSMuxer : kNodeStreamMuxer);
  // The buffer node becomes the input of the muxer node, so the statistics show samples passing
  // through the buffer first. Both slots must be set up before this call, because linking an empty
  // node does nothing.
  LinkInput(muxerSlot_.node, muxerBufferSlot_.node);
}

// Runs after the derived record's destructor, so the muxer reference is already dropped when the
// statistics nodes go. Clearing the marker makes a second destruction, or a later use that checks
// it, fail the integrity check.
MuxerStateCommon::~MuxerStateCommon() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  muxerBufferSlot_ = NodeSlot();
  muxerSlot_ = NodeSlot();
}

// Returns an empty handle when the record has no statistics node, so callers test the node before
// they insist on a handle. The URL is masked before it enters the statistics, and an empty id or
// name leaves the end point's own value alone.
IOStats::EndPointHandle MuxerStateCommon::AddOutputEndPoint(const proto::IOEndPoint& endPoint,
                                                           const char* description) {
  if (!muxerSlot_.node.HasObject()) return IOStats::EndPointHandle();
  if (description != nullptr) muxerSlot_.node->SetDescription(description);
  IOStats::EndPointHandle added = muxerSlot_.node->AddOutputEndPoint(true);
  if (!added.HasObject()) return added;
  added->SetIDIfNotEmpty(endPoint.id());
  if (!endPoint.name().empty()) added->SetName(endPoint.name());
  added->SetURL(MaskedURL(endPoint.url().url()));
  return added;
}

bool MuxerStateCommon::CountError() {
  // Failures that are not logged are counted too, so errorCounter_ is not the number of messages.
  IncrementWrap(errorCounter_, UINT64_MAX);
  // The timer restarts only when a message is due, so a steady run of failures can't keep
  // postponing the next one. With failures at 0, 4, 9 and 10 seconds, those at 0 and 10 return
  // true.
  if (errorCounter_ != 1 && errorTimer_.GetElapsedTimeS() <= 9) return false;
  errorTimer_.Start();
  return true;
}

TSMuxerState::~TSMuxerState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Without this reset the members would go in reverse order of declaration, openParams_ before
  // tsMuxer_. Here the muxer reference is dropped while its parameters still exist.
  tsMuxer_.reset();
}

ZVMFMuxerState::~ZVMFMuxerState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  // Closed explicitly, so that closing does not depend on this being the last reference. The muxer
  // is empty when Create failed and the record is being thrown away.
  if (zvmfMuxer_.HasObject()) zvmfMuxer_->Close();
  zvmfMuxer_.reset();
}

FFMPEGMuxerState::~FFMPEGMuxerState() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  ffmpegMuxer_.reset();
}

// ---- The set-up.

Status ZVIORouter::PIMPL::SetupOutputs() {
  // SetupOutput reports no status: an output that can't be opened is logged and left out, and the
  // others go on. Only a failure to make the TS output fails this method.
  for (proto::IOEndPoint& endPoint : *params_.config.mutable_output()) SetupOutput(endPoint);
  if (tsOutputParams_.config.output_size() == 0) return STATUS_SUCCESS;
  ioStats_.InitTracker(outputTrackerSlot_, kNodeTSOutput);
  // Hidden until SetupInputTSMuxer links a muxer node to it.
  if (outputTrackerSlot_.node.HasObject()) outputTrackerSlot_.node->SetHidden(true);
  const proto::TSOutputConfig& tsConfig = params_.config.tsoutput_config();
  tsOutputParams_.config.set_output_pacing_enabled(tsConfig.output_pacing_enabled());
  if (tsConfig.output_pacing_enabled()) tsOutputParams_.config.set_output_pacing_interval(tsConfig.output_pacing_interval());
  tsOutputParams_.logger = logger_;
  // The callback holds a bare pointer to this object, so the TS output must not call it once the
  // object is gone.
  tsOutputParams_.outputCallback = [this] { return RouterInterruptCheck(); };
  tsOutputParams_.ioStats = outputTrackerSlot_.node;
  const Status status = TSOutput::CreateAndOpen(tsOutput_, tsOutputParams_, clock_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Setting Up Output IOEndPoints.\n", kRouterTag,
                    StatusName(status));
    // The caller gets this one status for every cause; the exact one is only in the log.
    return STATUS_IO_ERROR;
  }
  ZVMAF_ASSERT_TEXT(tsOutput_.HasObject(), "tsOutput_.HasObject()");
  return STATUS_SUCCESS;
}

// Classifies the end point, then either queues it for the shared TS output or builds a record,
// opens its muxer and keeps the record in the list for its kind. A record joins its list only
// after a successful open; otherwise its last reference here goes when its case ends.
void ZVIORouter::PIMPL::SetupOutput(proto::IOEndPoint& endPoint) {
  // An end point without a URL is still accepted when it carries SRT settings.
  if (endPoint.url().url().empty() && !HasSRTSettings(endPoint)) {
    ZVMAF_LOG_ERROR(logger_, "%s: UnHandled Output IOEndPoint: %s\n", kRouterTag,
                    EndPointText(endPoint).c_str());
    return;
  }
  // The id is written into the router's own configuration, before the end point is copied or a
  // record is made, so all of them carry the same id.
  if (String::IsBlank(endPoint.id())) {
    const bool made = UUID::Generate(*endPoint.mutable_id(), nullptr);
    ZVMAF_ASSERT_TEXT(made, "::zvmaf::UUID::Generate(ioID)");
  }
  const std::string shownURL = MaskedURL(endPoint.url().url());
  ::zvmaf::proto::ParsedURI parsed;
  bool parseFailed = false;
  const OutputKind kind = ClassifyOutput(endPoint, parsed, parseFailed);
  // A failed parse is only logged here; the kind that ClassifyOutput returned still decides what
  // happens next.
  if (parseFailed) {
    if (parsed.has_parser_status()) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Parsing Output URL '%s'.\n", kRouterTag,
                      URI::ParserStatusToCString(parsed), shownURL.c_str());
    } else {
      ZVMAF_LOG_ERROR(logger_, "%s: Error Parsing Output URL '%s'.\n", kRouterTag, shownURL.c_str());
    }
    ::zvmaf::proto::ParsedURI shown;
    // A fresh message with just the status, the scheme and the masked URL is printed, because the
    // parsed one may hold the URL unmasked.
    shown.set_parser_status(parsed.parser_status());
    shown.set_uri(shownURL);
    shown.set_scheme(parsed.scheme());
    ZVMAF_LOG_ERROR(logger_, "%s: ParsedOutputURL:\n%s\n", kRouterTag, shown.ShortDebugString().c_str());
  }
  const proto::TSOutputConfig& tsConfig = params_.config.tsoutput_config();
  Status status = STATUS_SUCCESS;
  switch (kind) {
    case OUTPUT_KIND_TRANSPORT_STREAM:
      // Nothing is opened yet: SetupOutputs makes one TS output for all the destinations gathered
      // here. Returning also skips the change of input method below, which a TS destination
      // doesn't need.
      tsOutputParams_.config.add_output()->CopyFrom(endPoint);
      return;
    case OUTPUT_KIND_UNHANDLED:
      ZVMAF_LOG_ERROR(logger_, "%s: UnHandled Output IOEndPoint '%s'.\n", kRouterTag,
                      EndPointText(endPoint).c_str());
      return;
    case OUTPUT_KIND_ZVMF: {
      SharedPointer<ZVMFMuxerState> state(new ZVMFMuxerState(ioStats_, endPoint.id(), clock_));
      state->openParams_.filename = parsed.path();
      // The report goes beside the recording: /rec/a.bin gives /rec/a.bin.report.txt.
      if (endPoint.zvmfoutput_config().report_enable()) state->openParams_.reportFilename = parsed.path() + ".report.txt";
      state->bypassStreamFilter_ = endPoint.zvmfoutput_config().bypass_stream_filter();
      // An id that is no UUID, such as "main", still names the record but is not handed to the
      // muxer.
      if (UUID::Validate(endPoint.id(), nullptr)) state->openParams_.uuid = endPoint.id();
      status = zvmf::Muxer::Create(state->zvmfMuxer_, state->openParams_, clock_);
      if (status != STATUS_SUCCESS) break;
      ZVMAF_ASSERT_TEXT(state->zvmfMuxer_.HasObject(), "zvmfMuxerState->zvmfMuxer_.HasObject()");
      zvmfMuxerStates_.push_back(state);
      break;
    }
    case OUTPUT_KIND_RTP: {
      SharedPointer<TSMuxerState> state(new TSMuxerState(ioStats_, endPoint.id(), clock_));
      TSMuxer::OpenParams& open = state->openParams_;
      open.url = endPoint.url().url();
      // An unset value counts as enabled here; only an explicit false turns the fixer off.
      // SetupInputTSMuxer passes the setting on unchanged.
      open.tsFixerEnabled = tsConfig.tsfixer_enabled() == ::zvmaf::proto::TRISTATE_FALSE
                                ? ::zvmaf::proto::TRISTATE_FALSE
                                : ::zvmaf::proto::TRISTATE_TRUE;
      open.interleaveAdjustmentMS = tsConfig.interleave_adjustment_ms();
      open.muxerStartDelayMS = tsConfig.start_delay_ms();
      open.pcrMaxDelayMS = tsConfig.pcr_max_delay_ms();
      open.usePMTForESDiscovery = tsConfig.use_pmt_for_es_discovery();
      open.logger = logger_;
      open.ioStatsPLNodeTrackerMuxerBuffer = state->muxerBufferSlot_.tracker;
      open.ioStatsPLNodeTrackerMuxer = state->muxerSlot_.tracker;
      if (state->muxerSlot_.node.HasObject()) {
        open.ioStatsPLNodeTrackerMuxerOutputEndPoint = state->AddOutputEndPoint(endPoint, "[S]RTP Muxer");
        ZVMAF_ASSERT_TEXT(open.ioStatsPLNodeTrackerMuxerOutputEndPoint.HasObject(),
                          "tsMuxerState->openParams_ .ioStatsPLNodeTrackerMuxerOutputEndPoint.HasObject()");
      }
      status = TSMuxer::Open(state->tsMuxer_, open, clock_);
      if (status != STATUS_SUCCESS) break;
      ZVMAF_ASSERT_TEXT(state->tsMuxer_.HasObject(), "tsMuxerState->tsMuxer_.HasObject()");
      rtpMuxerStates_.push_back(state);
      break;
    }
    case OUTPUT_KIND_FFMPEG: {
      SharedPointer<FFMPEGMuxerState> state(new FFMPEGMuxerState(ioStats_, endPoint.id(), clock_));
      FFMPEGMuxer::OpenParams& open = state->openParams_;
      open.endPoint.CopyFrom(endPoint);
      open.useMuxerThread = true;
      // Waiting on a full queue is the default. For streaming schemes the next lines choose
      // dropping the oldest entries instead, so a slow receiver does not hold up the sample path.
      open.queueFullPolicy = FFMPEGMuxer::QUEUE_FULL_WAIT;
      if (IsStreamingOutputScheme(parsed.scheme())) {
        open.queueFullPolicy = FFMPEGMuxer::QUEUE_FULL_DROP_OLDEST;
        open.resetOnPMTChange = true;
      }
      open.interleaveAdjustmentMS = tsConfig.interleave_adjustment_ms();
      open.pcrMaxDelayMS = tsConfig.pcr_max_delay_ms();
      open.logger = logger_;
      open.ioStatsPLNodeTrackerMuxerBuffer = state->muxerBufferSlot_.tracker;
      open.ioStatsPLNodeTrackerMuxer = state->muxerSlot_.tracker;
      if (state->muxerSlot_.node.HasObject()) {
        // No description is given, so the node keeps the one it has.
        open.ioStatsPLNodeTrackerMuxerOutputEndPoint = state->AddOutputEndPoint(endPoint, nullptr);
        ZVMAF_ASSERT_TEXT(open.ioStatsPLNodeTrackerMuxerOutputEndPoint.HasObject(),
                          "ffmpegMuxerState->openParams_ .ioStatsPLNodeTrackerMuxerOutputEndPoint.HasObject()");
      }
      status = FFMPEGMuxer::Open(state->ffmpegMuxer_, open, clock_);
      if (status != STATUS_SUCCESS) break;
      ZVMAF_ASSERT_TEXT(state->ffmpegMuxer_.HasObject(), "ffmpegMuxerState->ffmpegMuxer_.HasObject()");
      ffmpegMuxerStates_.push_back(state);
      break;
    }
  }
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Opening Muxer for Output URL '%s'.\n", kRouterTag,
                    StatusName(status), shownURL.c_str());
    // Leaving here keeps inputMethod_ as it was, so an output that failed to open does not force
    // demuxing.
    return;
  }
  // These outputs need elementary streams.
  if (inputMethod_ == INPUT_METHOD_DEFAULT) inputMethod_ = INPUT_METHOD_DEMUXER;
}

// Makes the one TS muxer that feeds the TS output and the caller's TS callback. SetupOutputs must
// run first, since tsOutput_ and its statistics node are used here, and a second call after a
// success trips the assertion.
Status ZVIORouter::PIMPL::SetupInputTSMuxer() {
  ZVMAF_ASSERT_TEXT(!tsMuxerState_.HasObject(), "!tsMuxerState_.HasObject()");
  const proto::TSOutputConfig& tsConfig = params_.config.tsoutput_config();
  SharedPointer<TSMuxerState> state(new TSMuxerState(ioStats_, std::string(), clock_));
  TSMuxer::OpenParams& open = state->openParams_;
  open.tsFixerEnabled = tsConfig.tsfixer_enabled();
  open.interleaveAdjustmentMS = tsConfig.interleave_adjustment_ms();
  open.muxerStartDelayMS = tsConfig.start_delay_ms();
  open.pcrMaxDelayMS = tsConfig.pcr_max_delay_ms();
  open.usePMTForESDiscovery = tsConfig.use_pmt_for_es_discovery();
  // Empty when SetupOutputs found no TS destination.
  open.tsOutputCB = tsOutput_;
  open.outputCB = params_.tsOutputCallback;
  open.logger = logger_;
  open.ioStatsPLNodeTrackerMuxerBuffer = state->muxerBufferSlot_.tracker;
  open.ioStatsPLNodeTrackerMuxer = state->muxerSlot_.tracker;
  const Status status = TSMuxer::Open(state->tsMuxer_, open, clock_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Creating TS Muxer.\n", kRouterTag, StatusName(status));
    return status;
  }
  ZVMAF_ASSERT_TEXT(state->tsMuxer_.HasObject(), "tsMuxerState_->tsMuxer_.HasObject()");
  // Stored only after the open succeeded, so a failure leaves tsMuxerState_ empty.
  tsMuxerState_ = state;
  // The TS output was made before this muxer existed, so it gets the muxer's tracker only now.
  if (tsOutput_.HasObject() && state->muxerSlot_.tracker.HasObject()) {
    tsOutput_->SetMuxerIOStatsPLNodeTracker(state->muxerSlot_.tracker);
  }
  if (outputTrackerSlot_.node.HasObject() && state->muxerSlot_.node.HasObject()) {
    LinkInput(outputTrackerSlot_.node, state->muxerSlot_.node);
    outputTrackerSlot_.node->SetHidden(false);
  }
  return STATUS_SUCCESS;
}

}  // namespace zviorouter
}  // namespace zvmaf
