// The router's input runners: a bare reader, the FFmpeg demuxer, a recording file, the
// caller's callback and pushed samples, each run on the router thread until its input ends
// or the router stops; and the callbacks they hand their sources.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/zvmaf_common.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_wrap_counter.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_factory.h"
#include "zvmaf/iostats/zvmaf_iostats_tracker.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"

namespace zvmaf {
namespace zviorouter {

namespace {

using DemuxerFactory = FFMPEG::DeMuxer::Factory;

// A reader that answers with an error is read again this long after.
constexpr int64_t kReadErrorPauseMS = 10;
// What FFmpeg's stream guess holds of a live input goes on to the outputs at once when it
// ends, and leaves them that far behind the sender for good. The guess of a live input ends
// once each stream its tables list has been decoded (the sound's first frames come some
// hundred milliseconds after the pictures: a sound whose frames the guess has not decoded
// keeps no stamps on the frames of its packets but the first); this span, the least the
// demuxer takes, bounds it for a stream that never comes. A file's span (20 s) would hold
// the input that long.
constexpr float kLiveAnalyzeDurationS = 1.0f;

// The casts give the log lines' %lld the argument type it needs, whatever integer type Thread
// returns.
long long ProcessID() { return static_cast<long long>(Thread::GetProcessID()); }
long long ThreadID() { return static_cast<long long>(Thread::GetThreadID()); }

// The start and stop lines of a runner, and its SETUP_INPUTS state.
class RunnerFrame {
 public:
  // The name is kept as a bare pointer, so it must outlive the frame; the runners pass string
  // literals. Each runner declares its frame first, so the state changes before any input is
  // opened.
  RunnerFrame(ZVIORouter::PIMPL& router, const char* name) : router_(router), name_(name) {
    ZVMAF_LOG_NOTICE(router_.logger_, "%s: %s Input (%lld:%lld) Started.\n", kRouterTag, name_, ProcessID(),
                     ThreadID());
    router_.ChangeState(ZVIORouter::STATE_SETUP_INPUTS);
  }
  // Runs on each return of the runner, the early error returns included, so a Started line gets
  // its Stopped line without the returns having to log it.
  ~RunnerFrame() {
    ZVMAF_LOG_NOTICE(router_.logger_, "%s: %s Input (%lld:%lld) Stopped.\n", kRouterTag, name_, ProcessID(),
                     ThreadID());
  }

 private:
  ZVIORouter::PIMPL& router_;
  const char* name_;
};

}  // namespace

// Readers and demuxers are handed this as their interrupt callback, so that a blocking open or
// read ends when the router stops. The stop flag is asked first; without a callback from the
// caller it alone decides.
bool ZVIORouter::PIMPL::RouterInterruptCheck() {
  if (threadShutdownNow_) return true;
  return params_.interruptCallback ? params_.interruptCallback() : false;
}

// A reader that knows its type decides: only a network reader counts as live. Without a reader, or
// with one whose type is unset, the pacing method derived from the configured URL decides, which
// lets RunDeMuxerInput ask before anything has been opened.
bool ZVIORouter::PIMPL::InputIsLive(const SharedPointer<Reader>& reader) {
  const int type = reader.HasObject() ? reader->GetType() : Reader::TYPE_UNSET;
  if (type != Reader::TYPE_UNSET) return type == Reader::TYPE_NETWORK;
  return URI::PacingMethodFromURI(params_.config.input().url().url()) == ::zvmaf::proto::PACING_METHOD_SOURCE;
}

// The text is chosen by the value that was passed, so a failed assertion names the call that was
// refused.
void ZVIORouter::PIMPL::ApplySourcePacingRule(const SharedPointer<Reader>& reader) {
  const bool live = InputIsLive(reader);
  const bool paced = SetInputIsSourcePaced(live);
  ZVMAF_ASSERT_TEXT(paced, live ? "SetInputIsSourcePaced(true)" : "SetInputIsSourcePaced(false)");
}

// Both flags are tested with the condition's lock held, so a broadcast cannot slip in between the
// test and the wait and be lost. The loop tests them again after each wake, since a wake alone
// does not mean that the input has ended.
void ZVIORouter::PIMPL::WaitForInputEnd() {
  ConditionalVariable::LockGuard guard(routerCondition_);
  // SignalInput and the stop both broadcast the condition under its lock.
  while (!threadShutdownNow_ && !inputSignaled_) WaitOnRouter(guard, -1);
}

// Copies the input's bytes to the outputs on the router thread, without demuxing them. A reader
// supplied by the caller takes precedence over the configured URL. Once the input is open, the
// runner returns only when the router stops: after the end of the input it stays here and waits.
Status ZVIORouter::PIMPL::RunReaderInput() {
  const RunnerFrame frame(*this, "Reader");
  Timer messageTimer(clock_);
  messageTimer.Start();
  const std::string shownURL = MaskedURL(params_.config.input().url().url());
  Reader::Factory::OpenResult result;
  const bool apiReader = params_.inputAPIReader.HasObject();
  Status status = STATUS_SUCCESS;
  if (apiReader) {
    status = Reader::Factory::Create(result, params_.inputAPIReader);
  } else if (!params_.config.input().url().url().empty()) {
    Reader::OpenParams open;
    open.url = params_.config.input().url().url();
    open.logger = logger_;
    open.interruptCB = [this] { return RouterInterruptCheck(); };
    // A reader opened from the URL gets the statistics node and the pass-through callback here and
    // reports its own bytes. A caller's reader gets neither, which is why the read loop below does
    // that work for it.
    open.ioStats = ioStats_.readSlot_.node;
    open.outputCB = ioStats_.passThruInputCB_;
    status = Reader::Factory::Create(result, open);
  } else {
    ZVMAF_LOG_ERROR(logger_, "%s: UnHandled Input IOEndPoint: %s\n", kRouterTag,
                    EndPointText(params_.config.input()).c_str());
    return STATUS_INVALID_PARAMETERS;
  }
  // A success status without a reader counts as a failure too. The caller gets STATUS_IO_ERROR in
  // either case; the factory's own status appears only in the log.
  if (status != STATUS_SUCCESS || !result.newReader.HasObject()) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Creating Reader Input EndPoint: %s\n", kRouterTag,
                    StatusName(status), shownURL.c_str());
    ZVMAF_LOG_ERROR(logger_, "%s: Details: %s\n", kRouterTag, result.details.c_str());
    return STATUS_IO_ERROR;
  }
  // Set before Start, so the pacing choice is in place when the first data is read.
  ApplySourcePacingRule(result.newReader);
  ZVMAF_ASSERT_TEXT(result.newReader.HasObject(), "readerOpenResult.newReader.HasObject()");
  const SharedPointer<Reader> reader = result.newReader;
  status = reader->Start();
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Starting Reader Input EndPoint: %s\n", kRouterTag,
                    StatusName(status), EndPointText(params_.config.input()).c_str());
    ZVMAF_LOG_ERROR(logger_, "%s: Details: %s\n", kRouterTag, result.details.c_str());
    return STATUS_IO_ERROR;
  }
  ioStats_.SetInputKind(apiReader ? 4 : 1);
  // Reported only after the reader has started, so that an input that failed to open or start is
  // never announced as running.
  ReportRunning();
  uint64_t errorCounter = 0;
  while (!threadShutdownNow_) {
    // The read waits for the reader's next data; the router's stop ends it through the
    // interrupt callback the reader asks while it waits.
    const Reader::OutputHandle* handle = reader->Read();
    if (handle != nullptr && handle->GetDataSize() > 0) {
      const uint8_t* data = handle->GetDataPointer();
      const uint64_t size = static_cast<uint64_t>(handle->GetDataSize());
      // Only a caller's reader is counted here; doing it for a URL reader as well would count its
      // bytes twice.
      if (apiReader) {
        if (ioStats_.readSlot_.node.HasObject()) ioStats_.readSlot_.node->AddInputBytes(static_cast<int64_t>(size), 1);
        if (ioStats_.passThruInputCB_) ioStats_.passThruInputCB_(*handle);
      }
      if (tsOutput_.HasObject()) tsOutput_->Write(data, size);
      if (params_.tsOutputCallback) params_.tsOutputCallback(data, size);
      continue;
    }
    // No data is not yet an end. STATUS_SUCCESS, STATUS_TIMEDOUT and STATUS_AGAIN match neither
    // branch below and lead straight to the next read.
    const Status readStatus = reader->GetStatus();
    if (readStatus == STATUS_EOS || readStatus == STATUS_INTERRUPTED) {
      ZVMAF_LOG_NOTICE(logger_,
                       readStatus == STATUS_EOS ? "%s: Input Signaled EOS.\n" : "%s: Input Signaled INTR.\n",
                       kRouterTag);
      // Called before the guard is taken, because SignalInput locks the same condition to
      // broadcast.
      SignalInput();
      // The input has ended: nothing more comes until the session stops.
      ConditionalVariable::LockGuard guard(routerCondition_);
      while (!threadShutdownNow_) WaitOnRouter(guard, -1);
    } else if (readStatus != STATUS_SUCCESS && readStatus != STATUS_TIMEDOUT && readStatus != STATUS_AGAIN) {
      // The first error is logged at once, later ones only when more than 9 seconds have passed
      // since the last line. With a reader that fails immediately and the 10 ms pause, that is one
      // line for roughly 900 failed reads. Good reads in between do not reset the counter, so an
      // input that keeps failing and recovering stays within the same limit.
      if (errorCounter == 0 || messageTimer.GetElapsedTimeS() > 9) {
        ZVMAF_LOG_ERROR(logger_, "Reader Error '%s' Occurred.\n", StatusName(readStatus));
        messageTimer.Start();
      }
      IncrementWrap(errorCounter, 1);
      // A failing reader may answer at once again: the next read comes after a pause.
      ConditionalVariable::LockGuard guard(routerCondition_);
      // Waiting on the router's condition rather than sleeping lets a stop cut the pause short. An
      // early wake for another reason does no harm: the next read just comes sooner.
      WaitOnRouter(guard, kReadErrorPauseMS);
    }
  }
  return STATUS_SUCCESS;
}

// Opens a demuxer from the first source that is set: the caller's reader, then the URL, then the
// SRT settings. The samples and raw bytes arrive through DeMuxerOutputCB and DeMuxerRawDataCB,
// while this thread only waits for the end of the input.
Status ZVIORouter::PIMPL::RunDeMuxerInput() {
  const RunnerFrame frame(*this, "DeMuxer");
  const proto::IOEndPoint& input = params_.config.input();
  const std::string shownURL = MaskedURL(input.url().url());
  // Fills what the three kinds of open parameters have in common. The callbacks capture the
  // router, so it must outlive the demuxer that holds them.
  const auto fillCommon = [this](DemuxerFactory::OpenParamsCommon& common, bool live) {
    common.ioStats = ioStats_.demuxSlot_.node;
    common.readerIOStats = ioStats_.readSlot_.node;
    common.logger = logger_;
    common.interruptCB = [this] { return RouterInterruptCheck(); };
    common.readerCB = [this](const Reader::OutputHandle& handle) { DeMuxerRawDataCB(handle); };
    common.outputCB = [this](const media::Sample& sample, int32_t status) { DeMuxerOutputCB(sample, status); };
    // Without this block in the configuration, the factory's own defaults for these three fields
    // stand.
    if (params_.config.has_demuxer_input_config()) {
      const proto::DeMuxerInputConfig& demuxer = params_.config.demuxer_input_config();
      common.probeSize = static_cast<int32_t>(demuxer.probe_size_bytes());
      common.analyzeDuration = static_cast<float>(demuxer.max_analyze_duration());
      common.scanAllPMTs = demuxer.scan_all_pmts();
    }
    // A span the session names is the session's choice, live or not.
    if (live && !params_.config.demuxer_input_config().has_max_analyze_duration()) {
      // Must come after the block above, which writes the field's default when the session gave a
      // demuxer configuration without a span. A live input then gets 1 second here, while one
      // whose session names 5 seconds keeps 5.
      common.analyzeDuration = kLiveAnalyzeDurationS;
    }
    // Independent of the span: a live input whose session names a long one may still end its probe
    // early.
    common.endProbeOnceStreamsAreKnown = live;
  };
  // Declared after the frame and thus destroyed before it, so this runner lets go of the demuxer
  // before the Stopped line is logged.
  DemuxerFactory::OpenResult result;
  Status status = STATUS_SUCCESS;
  bool srt = false;
  // A demuxer opened again reads the file from its start: a new pass.
  filePass_.Restart();
  const bool apiReader = params_.inputAPIReader.HasObject();
  if (apiReader) {
    DemuxerFactory::OpenParamsWithReader open;
    fillCommon(open, InputIsLive(params_.inputAPIReader));
    open.url = input.url().url();
    open.reader = params_.inputAPIReader;
    status = DemuxerFactory::Create(result, open);
  } else if (!input.url().url().empty()) {
    DemuxerFactory::OpenParamsByURL open;
    // No reader exists yet, so the empty pointer makes the URL decide whether the input is live.
    fillCommon(open, InputIsLive(SharedPointer<Reader>()));
    open.url = input.url().url();
    inputIsFileLike_ = IsFileLikeURL(parsedInputURL_);
    // Loops of a file are handed to the demuxer, unless the session wants the demuxer restarted
    // for them; loopCount then keeps its default. Loops inside the demuxer do not come through
    // filePass_.Restart() above, so FilePassSequence has to recognise the new pass from the reads
    // themselves.
    if (inputIsFileLike_ && !params_.config.demuxer_input_config().loop_force_demuxer_restart()) {
      open.loopCount = inputRestart_ ? -1 : static_cast<int32_t>(inputLoop_);
    }
    status = DemuxerFactory::Create(result, open);
  } else if (HasSRTSettings(input)) {
    srt = true;
    DemuxerFactory::OpenParamsWithSRTParams open;
    // This branch is reached only with an empty URL, which could not tell the kind of input, so
    // SRT is declared live outright.
    fillCommon(open, true);
    open.connectionMode = input.srt().mode();
    open.address = input.srt().address();
    open.localPort = input.srt().local_port();
    open.remotePort = input.srt().remote_port();
    open.passphrase = input.srt().passphrase();
    open.latency = input.srt().latency();
    if (input.has_socket_config()) open.networkInterface = input.socket_config().interface();
    status = DemuxerFactory::Create(result, open);
  } else {
    ZVMAF_LOG_ERROR(logger_, "%s: UnHandled Input IOEndPoint: %s\n", kRouterTag, EndPointText(input).c_str());
    return STATUS_INVALID_PARAMETERS;
  }
  if (status != STATUS_SUCCESS || !result.deMuxer.HasObject()) {
    // The factory's text may quote the URL, so it is masked like the URL itself before it is
    // logged.
    const std::string details = MaskedURL(result.errorText);
    if (srt) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Opening SRT Input.\n%s\n", kRouterTag, StatusName(status),
                      details.c_str());
    } else {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Creating Input Demuxer: %s\n", kRouterTag, StatusName(status),
                      shownURL.c_str());
      ZVMAF_LOG_ERROR(logger_, "%s: Details: %s\n", kRouterTag, details.c_str());
    }
    return STATUS_IO_ERROR;
  }
  const SharedPointer<Reader>& reader = result.readerResult.newReader;
  // The kind is 3 only when the factory made a reader of its own; with a caller's reader, or none
  // at all, it is 2.
  ioStats_.SetInputKind(!reader.HasObject() || apiReader ? 2 : 3);
  ApplySourcePacingRule(apiReader ? params_.inputAPIReader : reader);
  ZVMAF_ASSERT_TEXT(result.deMuxer.HasObject(), "deMuxerOpenResult.newDeMuxer.HasObject()");
  status = result.deMuxer->Start();
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Starting DeMuxer '%s'.\n", kRouterTag, StatusName(status),
                    MaskedURL(result.errorText).c_str());
    return status;
  }
  // Once started, the demuxer may know better than the reader's type or the URL whether the source
  // is live, and its answer then replaces the one set above. TRISTATE_UNSET leaves that one in
  // force.
  const int32_t live = result.deMuxer->GetSourceKind();
  if (live != ::zvmaf::proto::TRISTATE_UNSET) {
    const bool paced = SetInputIsSourcePaced(live == ::zvmaf::proto::TRISTATE_TRUE);
    ZVMAF_ASSERT_TEXT(paced, "SetInputIsSourcePaced(isLive == ::zvmaf::TRISTATE_TRUE)");
  }
  ReportRunning();
  WaitForInputEnd();
  return STATUS_SUCCESS;
}

// Pulls samples on the router thread and passes them straight to DeMuxerOutputCB2, with no demuxer
// callback in between. Unlike the reader runner, it returns once the input is signaled as ended,
// without waiting for the router's stop.
Status ZVIORouter::PIMPL::RunZVMFInput() {
  const RunnerFrame frame(*this, "ZVMF");
  zvmf::DeMuxer demuxer;
  zvmf::DeMuxer::OpenParams open;
  // The demuxer opens a file by name, so it gets the path of the parsed URL and not the whole URL.
  open.filename = parsedInputURL_.path();
  open.interruptCallback = [this] { return RouterInterruptCheck(); };
  const Status status = demuxer.Open(open);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Opening Input URL '%s'.\n", kRouterTag, StatusName(status),
                    MaskedURL(params_.config.input().url().url()).c_str());
    if (ioStats_.readSlot_.node.HasObject()) ioStats_.readSlot_.node->SetState(iostats::proto::STATE_INIT_ERROR);
    return STATUS_IO_ERROR;
  }
  const bool paced = SetInputIsSourcePaced(false);
  ZVMAF_ASSERT_TEXT(paced, "SetInputIsSourcePaced(false)");
  ReportRunning();
  while (!threadShutdownNow_ && !inputSignaled_) {
    zvmf::DeMuxer::Output output;
    const Status read = demuxer.GetSample(output);
    if (read == STATUS_SUCCESS) {
      DeMuxerOutputCB2(output.sample);
      continue;
    }
    if (read == STATUS_INTERRUPTED) {
      ZVMAF_LOG_NOTICE(logger_, "%s: ZVMF Input Signaled INTR.\n", kRouterTag);
    } else if (read == STATUS_EOS) {
      ZVMAF_LOG_NOTICE(logger_, "%s: ZVMF Input Signaled EOS.\n", kRouterTag);
    } else {
      ZVMAF_LOG_ERROR(logger_, "%s: ZVMF Input Signaled Error '%s'.\n", kRouterTag, StatusName(read));
    }
    // An interruption, the end of the file and a read error all end the input alike; only the log
    // line differs. The signal also ends this loop through inputSignaled_.
    SignalInput();
  }
  return STATUS_SUCCESS;
}

// Calls the caller's function again and again on the router thread, so the time that function
// blocks is also the time a stop may have to wait for it.
Status ZVIORouter::PIMPL::RunAPICBInput() {
  const RunnerFrame frame(*this, "APICB");
  if (!params_.inputAPICallback) {
    ZVMAF_LOG_ERROR(logger_, "%s: APICB Not Specified.\n", kRouterTag);
    if (ioStats_.readSlot_.node.HasObject()) ioStats_.readSlot_.node->SetState(iostats::proto::STATE_INIT_ERROR);
    return STATUS_INVALID_PARAMETERS;
  }
  ioStats_.SetInputKind(4);
  ReportRunning();
  while (!threadShutdownNow_ && !inputSignaled_) {
    media::Sample sample;
    int32_t status = params_.inputAPICallback(sample);
    // A timeout means that no sample is ready yet, and the callback is asked again. If the router
    // is stopping or the caller's interrupt callback says so, the timeout is turned into
    // STATUS_INTERRUPTED and takes the same path as an interruption the callback reports itself.
    if (status == STATUS_TIMEDOUT) {
      if (!threadShutdownNow_ && !(params_.interruptCallback && params_.interruptCallback())) continue;
      status = STATUS_INTERRUPTED;
    }
    switch (status) {
      case STATUS_SUCCESS:
        // No reader or demuxer stands before this input to count it, so each sample is entered in
        // the read statistics here.
        if (ioStats_.readSlot_.tracker.HasObject()) {
          ioStats_.readSlot_.tracker->UpdateInputSample(sample, IOStats::IOOP_PROCESS, 1);
        }
        DeMuxerOutputCB2(sample);
        break;
      case STATUS_EOS:
        ZVMAF_LOG_NOTICE(logger_, "%s: APICB Signaled EOS.\n", kRouterTag);
        SignalInput();
        break;
      case STATUS_INTERRUPTED:
        ZVMAF_LOG_NOTICE(logger_, "%s: APICB Signaled INTR.\n", kRouterTag);
        SignalInput();
        break;
      // An unknown status ends the input, whereas DeMuxerOutputCB only logs one and lets the
      // demuxer go on.
      default:
        ZVMAF_LOG_ERROR(logger_, "%s: APICB Signaled Error '%s'.\n", kRouterTag, StatusName(status));
        SignalInput();
        break;
    }
  }
  return STATUS_SUCCESS;
}

Status ZVIORouter::PIMPL::RunPushSampleInput() {
  const RunnerFrame frame(*this, "Push Sample");
  // Set before ReportRunning, so that a caller who starts pushing on that report finds the input
  // ready. It is cleared once the wait ends.
  pushInputReady_ = true;
  ReportRunning();
  WaitForInputEnd();
  pushInputReady_ = false;
  return STATUS_SUCCESS;
}

// Turns the demuxer's status into router actions. The interruption and the end of the stream wake
// the runner in WaitForInputEnd through SignalInput; any other error leaves it waiting.
void ZVIORouter::PIMPL::DeMuxerOutputCB(const media::Sample& sample, int32_t status) {
  switch (status) {
    case STATUS_SUCCESS:
      // Tells the pass filter that the file is being played and no longer just probed; without it
      // a later read at offset 0 would never begin a new pass.
      filePass_.SampleHandedOut();
      DeMuxerOutputCB2(sample);
      break;
    case STATUS_INTERRUPTED:
      ChangeState(STATE_INTERRUPTED);
      ZVMAF_LOG_NOTICE(logger_, "%s: DeMuxer Signaled INTR.\n", kRouterTag);
      SignalInput();
      break;
    case STATUS_EOS:
      ZVMAF_LOG_NOTICE(logger_, "%s: DeMuxer Signaled EOS.\n", kRouterTag);
      SignalInput();
      break;
    default:
      ZVMAF_LOG_ERROR(logger_, "%s: DeMuxer Error '%s'.\n", kRouterTag, StatusName(status));
      break;
  }
}

// Takes the raw bytes the demuxer reads and sends them on unchanged. For a local file they first
// go through the pass filter, then to the pacer if there is one, otherwise directly to the
// outputs.
void ZVIORouter::PIMPL::DeMuxerRawDataCB(const Reader::OutputHandle& handle) {
  // Comes before the returns below, so the callback sees every read, including those of which
  // nothing is sent on.
  if (ioStats_.passThruInputCB_) ioStats_.passThruInputCB_(handle);
  // With an input TS muxer the TS output is fed from the demuxed samples instead.
  if (tsMuxerState_.HasObject()) return;
  const uint8_t* data = handle.GetDataPointer();
  int64_t size = handle.GetDataSize();
  if (data == nullptr || size <= 0) return;
  if (passThroughFile_) {
    // The demuxer reads parts of the file out of order and twice; the outputs take each byte
    // once a pass, in order.
    const int64_t offset = handle.GetOffset();
    std::error_code error;
    // Take uses the file's size only for a read at offset 0, so other reads are spared the file
    // system call. Asking again at each such read takes in a file that has grown. The error_code
    // form does not throw; a failure is passed on as -1, an unknown size.
    const auto fileSize = offset == 0 ? std::filesystem::file_size(passThroughPath_, error) : 0;
    const FilePassSequence::Range range =
        filePass_.Take(offset, size, offset != 0 || error ? -1 : static_cast<int64_t>(fileSize));
    // With 1880 bytes already sent, a read of 1316 bytes at offset 1316 gives skip 564 and count
    // 752, and the pass then stands at 2632. A read at offset 5000 would give count 0 and end
    // below.
    data += range.skip;
    size = range.count;
    if (size <= 0) return;
  }
  if (passThroughPacer_.HasObject()) {
    passThroughPacer_->Spool(data, static_cast<size_t>(size));
    return;
  }
  WritePassThrough(data, static_cast<uint64_t>(size));
}

// Both outputs are optional and get the same bytes, the TS output first.
void ZVIORouter::PIMPL::WritePassThrough(const uint8_t* data, uint64_t size) {
  if (tsOutput_.HasObject()) tsOutput_->Write(data, size);
  if (params_.tsOutputCallback) params_.tsOutputCallback(data, size);
}

}  // namespace zviorouter
}  // namespace zvmaf
