// The router thread's session: the set-up (program tracker, outputs, input pacer, input URL,
// the recording transmuxer, the input TS muxer), then the input loop with its restarts, its
// back-off and its run-time limit.
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_log.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_pimpl.h"
#include "zvmaf/zviorouter/zvmaf_zviorouter_utils.h"

namespace zvmaf {
namespace zviorouter {

namespace {

constexpr size_t kInputPacerQueueSize = 128;
// What the pass-through pacer holds at most: far more than a demuxer reads ahead of the
// samples it hands out at any rate a file is played at.
constexpr size_t kPassThroughPacerSize = 32 << 20;
// The recording transmuxer's buffer: records of one TS packet, 54468 of them.
constexpr int64_t kStage1RecordSize = 188;
constexpr int64_t kStage1RecordCount = 54468;
constexpr int32_t kStage1ReaderKind = 2;
constexpr int32_t kStage1APIReaderType = 15;
// A restarted input starts this long after the previous start.
constexpr int64_t kInputRestartBackOffMS = 10000;

}  // namespace

void ZVIORouter::PIMPL::WaitOnRouter(ConditionalVariable::LockGuard& guard, int64_t ms) {
  if (threadShutdownNow_) return;
  clock_->TimedWait(routerCondition_, ms);
  (void)guard;
}

void ZVIORouter::PIMPL::MainThreadFunction() {
  ZVMAF_LOG_NOTICE(logger_, "%s ZVIORouter Thread (%lld:%lld) Started.\n", kRouterTag,
                   static_cast<long long>(Thread::GetProcessID()),
                   static_cast<long long>(Thread::GetThreadID()));
  {
    ConditionalVariable::LockGuard guard(routerCondition_);
    ZVMAF_ASSERT_TEXT(threadState_ == THREAD_STATE_STARTING, "threadState_ == THREAD_STATE_STARTING");
    threadState_ = THREAD_STATE_RUNNING;
    guard.Broadcast();
  }
  ChangeState(STATE_INIT_COMPLETE);
  const Status status = Run();
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Running ZVIORouter.\n", kRouterTag, StatusName(status));
  }
  EndPassThroughPacer();
  ConditionalVariable::LockGuard guard(routerCondition_);
  // Samples the pacer took are paced out before the session ends. The pacer takes each one
  // off its queue and holds it until its time, then hands it on; each delivery, once done, is
  // counted and wakes this wait (the flag is up before the count is read, so the last one
  // cannot pass unseen), and the stop wakes it too. The count is read before the pacer's:
  // as many handed on as it has taken then means none is held or under way.
  awaitingPacerEmpty_ = true;
  const auto pacerHasMore = [this] {
    const uint64_t handedOn = pacerHandedOn_.load();
    const media::StreamPacer2::Backlog backlog = inputStreamPacer_->GetBacklog();
    return backlog.queued > 0 || backlog.taken != handedOn;
  };
  while (!threadShutdownNow_ && inputStreamPacer_.HasObject() && pacerHasMore()) {
    clock_->TimedWait(routerCondition_, -1);
  }
  awaitingPacerEmpty_ = false;
  guard.UnLock();
  EndSampleOutputIfUntold();
  guard.Lock();
  ChangeState(STATE_FINISHED);
  ZVMAF_LOG_NOTICE(logger_, "%s ZVIORouter Thread (%lld:%lld) Stopped.\n", kRouterTag,
                   static_cast<long long>(Thread::GetProcessID()),
                   static_cast<long long>(Thread::GetThreadID()));
  threadState_ = THREAD_STATE_STOPPED;
  guard.Broadcast();
}

Status ZVIORouter::PIMPL::Run() {
  Status result = SetupInput();
  if (result == STATUS_SUCCESS) {
    for (;;) {
      if (threadShutdownNow_) break;
      const int64_t runtime = params_.config.runtime();
      if (runtime > 0 && runTimer_.GetElapsedTimeS() >= runtime) {
        ZVMAF_LOG_NOTICE(logger_, "%s: RunTimeS=%lld Expired. Shutting Down.\n", kRouterTag,
                         static_cast<long long>(runtime));
        return STATUS_SUCCESS;
      }
      if (inputRestartCounter_ != 0) {
        // A restarted input waits out its back-off, or the session's run time when that ends
        // first; only the stop ends the wait sooner.
        const int64_t backOffMS = kInputRestartBackOffMS - inputStartTimer_.GetElapsedTimeMS();
        if (backOffMS > 0) {
          int64_t waitMS = backOffMS;
          if (runtime > 0) {
            waitMS = std::min(waitMS, std::max<int64_t>(runtime * 1000 - runTimer_.GetElapsedTimeMS(), 0));
          }
          ConditionalVariable::LockGuard guard(routerCondition_);
          WaitOnRouter(guard, waitMS);
          result = STATUS_SUCCESS;
          continue;
        }
      }
      inputStartTimer_.Start();
      result = RunInput();
      if (!inputRestart_ && inputIsFileLike_) break;
      if (!inputRestart_ && inputLoop_ >= 0 && inputRestartCounter_ >= static_cast<uint64_t>(inputLoop_)) break;
      if (threadShutdownNow_) continue;
      ChangeState(STATE_RESTART);
      inputSignaled_ = false;
      endToCallback_ = false;
      ++inputRestartCounter_;
      ZVMAF_LOG_NOTICE(logger_, "%s: Restarting Input RestartCounter=%llu InputLoop=%lld.\n", kRouterTag,
                       static_cast<unsigned long long>(inputRestartCounter_),
                       static_cast<long long>(inputLoop_));
    }
    if (result == STATUS_SUCCESS) return STATUS_SUCCESS;
  }
  if (!threadShutdownNow_) ZVMAF_LOG_ERROR(logger_, "%s: ZVIORouter UnRecoverable Error.\n", kRouterTag);
  ChangeState(STATE_FATAL_ERROR);
  return result;
}

Status ZVIORouter::PIMPL::SetupInput() {
  psiTracker_.reset(new PSITracker(logger_));
  ChangeState(STATE_SETUP_OUTPUTS);
  inputMethod_ = INPUT_METHOD_DEFAULT;
  const InputMethodChoice choice =
      ChooseInputMethod(params_.config, static_cast<bool>(params_.inputAPICallback), params_.inputAPIReader.HasObject());
  inputMethod_ = choice.method;
  if (choice.status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, choice.error, kRouterTag);
    return choice.status;
  }
  Status status = SetupOutputs();
  if (status != STATUS_SUCCESS) return status;
  ChangeState(STATE_SETUP_INPUTS);
  if (!inputStreamPacer_.HasObject()) {
    media::StreamPacer2::InitParams pacer;
    pacer.inputQueueSize = kInputPacerQueueSize;
    pacer.outputCallback = [this](const media::Sample& sample, int32_t code) { return PacerDeliveryCB(sample, code); };
    status = media::StreamPacer2::Create(inputStreamPacer_, pacer, clock_);
    if (status != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Initializing Stream Pacer.\n", kRouterTag, StatusName(status));
      return status;
    }
    ZVMAF_ASSERT_TEXT(inputStreamPacer_.HasObject(), "inputStreamPacer_.HasObject()");
  }
  if (inputMethod_ != INPUT_METHOD_API_CALLBACK) {
    status = PrepareInputURL();
    if (status != STATUS_SUCCESS) return status;
    if ((inputMethod_ == INPUT_METHOD_DEFAULT || inputMethod_ == INPUT_METHOD_DEMUXER) && IsZVMFURL(parsedInputURL_)) {
      inputMethod_ = INPUT_METHOD_ZVMF;
    }
    if (inputMethod_ == INPUT_METHOD_ZVMF &&
        params_.config.input().zvmfinput_config().tstransmux_enabled() != ::zvmaf::proto::TRISTATE_FALSE) {
      status = StartStage1Transmuxer();
      if (status != STATUS_SUCCESS) return status;
    }
  }
  const bool transportStreamInput = IsTransportStreamURL(parsedInputURL_);
  if (inputMethod_ == INPUT_METHOD_DEFAULT) {
    inputMethod_ = ResolveDefaultInputMethod(parsedInputURL_, static_cast<bool>(params_.sampleOutputCallback));
  }
  if ((tsOutput_.HasObject() || params_.tsOutputCallback) && inputMethod_ != INPUT_METHOD_READER &&
      !transportStreamInput) {
    status = SetupInputTSMuxer();
    if (status != STATUS_SUCCESS) return status;
  } else {
    for (const NodeSlot* slot : {&ioStats_.ipsfSlot_, &ioStats_.issfSlot_}) {
      if (slot->node.HasObject()) slot->node->SetHidden(true);
    }
    if (outputTrackerSlot_.node.HasObject() && ioStats_.readSlot_.node.HasObject()) {
      LinkInput(outputTrackerSlot_.node, ioStats_.readSlot_.node);
      outputTrackerSlot_.node->SetHidden(false);
    }
  }
  inputRestart_ = params_.config.input_restart();
  inputLoop_ = params_.config.input_loop();
  runTimer_.Start();
  // Without a TS muxer the TS output receives the input's own transport stream as it comes.
  if (!tsMuxerState_.HasObject() && tsOutput_.HasObject()) tsOutput_->DisablePacingAndBuffering();
  passThroughFile_ = !tsMuxerState_.HasObject() && (tsOutput_.HasObject() || params_.tsOutputCallback) &&
                     inputMethod_ == INPUT_METHOD_DEMUXER && IsLocalTransportStreamFile(parsedInputURL_);
  passThroughPath_ = parsedInputURL_.path();
  // A file comes as fast as the demuxer reads it (seconds of it while it probes, then in
  // read-sized bursts): its own clock paces it instead.
  if (!tsMuxerState_.HasObject() && (tsOutput_.HasObject() || params_.tsOutputCallback) &&
      inputMethod_ == INPUT_METHOD_DEMUXER &&
      PacesPassThroughByItsClock(params_.config.input_pacing_method(), parsedInputURL_)) {
    // On real time: the stream is played to the outputs.
    SharedPointer<TSClockPacer> pacer(new TSClockPacer(
        [this](const uint8_t* data, size_t size) { WritePassThrough(data, size); }, kPassThroughPacerSize,
        [this] { return RouterInterruptCheck(); }, clock_));
    if (pacer->Start() != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger_, "%s: Error Starting the Pass-Through Pacer.\n", kRouterTag);
      return STATUS_ERROR;
    }
    // Close interrupts the pacer's waits under this lock: a stop that came first does it here.
    ConditionalVariable::LockGuard guard(routerCondition_);
    passThroughPacer_ = pacer;
    if (threadShutdownNow_) passThroughPacer_->Interrupt();
  }
  return STATUS_SUCCESS;
}

void ZVIORouter::PIMPL::EndPassThroughPacer() {
  if (!passThroughPacer_.HasObject()) return;
  // What the pacer holds is the end of the stream: it goes out at its time. The wait ends
  // when the pacer has written its last slice, or when Close interrupts it.
  passThroughPacer_->Drain(-1);
  passThroughPacer_->Stop();
}

Status ZVIORouter::PIMPL::PrepareInputURL() {
  proto::IOEndPoint& input = *params_.config.mutable_input();
  std::string url = input.url().url();
  if (!url.empty()) {
    const bool parsed = URI::Parse(&parsedInputURL_, url);
    const std::string& scheme = parsedInputURL_.scheme();
    if (!parsed && !scheme.empty() && !String::CaseIsEqual(scheme, "file")) {
      const std::string shown = MaskedURL(url);
      ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Parsing Input URL '%s'.\n", kRouterTag,
                      URI::ParserStatusToCString(parsedInputURL_), shown.c_str());
      ZVMAF_LOG_ERROR(logger_, "%s: STATUS=%s '%s'.\n", kRouterTag,
                      URI::ParserStatusToCString(parsedInputURL_), shown.c_str());
      return STATUS_INVALID_PARAMETERS;
    }
    if (AddInputSocketKeys(url, parsedInputURL_, input.socket_config())) {
      input.mutable_url()->set_url(url);
      if (!URI::Parse(&parsedInputURL_, url)) {
        const std::string shown = MaskedURL(url);
        if (parsedInputURL_.has_parser_status()) {
          ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Parsing Input URL '%s'.\n", kRouterTag,
                          URI::ParserStatusToCString(parsedInputURL_), shown.c_str());
        } else {
          ZVMAF_LOG_ERROR(logger_, "%s: Error Parsing Input URL '%s'.\n", kRouterTag, shown.c_str());
        }
        return STATUS_INVALID_PARAMETERS;
      }
    }
  }
  const bool srtInput = String::CaseIsEqual(parsedInputURL_.scheme(), "srt") ||
                        (parsedInputURL_.scheme().empty() && HasSRTSettings(input));
  if (srtInput) {
    kovisrt::io::BaseOpenParams srt;
    srt.LogTarget = logger_;
    SRTOpenConverionStatus status;
    if (!ConvertSRTInput(srt, input, status)) {
      ZVMAF_LOG_ERROR(logger_, "%s:SRT Input Configuration Error '%s'.\n", kRouterTag,
                      status.message.c_str());
      return STATUS_INVALID_PARAMETERS;
    }
    ::zvmaf::proto::ParsedURI converted;
    if (!URI::Parse(&converted, status.uri)) {
      ZVMAF_LOG_ERROR(logger_, "%s:SRT Input Construction Error '%s'.\n", kRouterTag, status.message.c_str());
      return STATUS_INVALID_PARAMETERS;
    }
    parsedInputURL_ = converted;
    // The reader opens what the endpoint's URL and its SRT settings say together.
    input.mutable_url()->set_url(status.uri);
  }
  return STATUS_SUCCESS;
}

Status ZVIORouter::PIMPL::StartStage1Transmuxer() {
  Logger::PrintF(logger_, Logger::LEVEL_INFO, "%s: Creating ZVMF2MPEG2TS TransMuxer Helper.\n", kRouterTag);
  std::printf("%s: Creating ZVMF2MPEG2TS TransMuxer Helper.\n", kRouterTag);
  std::fflush(stdout);
  CBufferReader::OpenParams buffer;
  buffer.url = parsedInputURL_.uri_normalized().empty() ? parsedInputURL_.uri() : parsedInputURL_.uri_normalized();
  buffer.interruptCB = [this] { return RouterInterruptCheck(); };
  // A writer blocked on a full buffer gives up once this router stops.
  buffer.writerInterruptCB = [this] { return RouterInterruptCheck(); };
  buffer.bufferEntrySize = kStage1RecordSize;
  buffer.bufferEntryCount = kStage1RecordCount;
  buffer.readerType = kStage1ReaderKind;
  buffer.logger = logger_;
  if (!CBufferReader::Create(inputCBufferReader_, buffer)) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error Opening CBufferReader: %s\n", kRouterTag,
                    EndPointText(params_.config.input()).c_str());
    return STATUS_INVALID_PARAMETERS;
  }
  ZVMAF_ASSERT_TEXT(inputCBufferReader_.HasObject(), "inputCBufferReader_.HasObject()");
  OpenParams stage1;
  stage1.config.mutable_input()->CopyFrom(params_.config.input());
  stage1.config.set_input_method("ZVMF");
  stage1.config.mutable_input()->mutable_zvmfinput_config()->set_tstransmux_enabled(::zvmaf::proto::TRISTATE_FALSE);
  stage1.config.set_input_pacing_method(::zvmaf::proto::PACING_METHOD_NONE);
  stage1.config.set_input_restart(params_.config.input_restart());
  stage1.config.set_input_loop(params_.config.input_loop());
  const CBufferReader::WriteFunction write = CBufferReader::MakeWriteFunction(inputCBufferReader_);
  stage1.tsOutputCallback = [write](const uint8_t* data, uint64_t size) { return write(data, size); };
  const SharedPointer<CBufferReader> reader = inputCBufferReader_;
  stage1.stateCallback = [reader](uint32_t state) {
    if (state == STATE_FATAL_ERROR || state == STATE_INTERRUPTED) reader->SetIOError();
    if (state == STATE_FINISHED) reader->SetEOS();
  };
  stage1.logger = logger_;
  const Status status = ZVIORouter::Create(stage1Transmuxer_, stage1, clock_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Creating ZVMF Stage1 Transmuxer: %s\n", kRouterTag,
                    StatusName(status), EndPointText(params_.config.input()).c_str());
    return STATUS_INVALID_PARAMETERS;
  }
  inputMethod_ = INPUT_METHOD_API_READER;
  params_.inputAPIReader = inputCBufferReader_;
  params_.inputAPIReaderType = kStage1APIReaderType;
  params_.inputAPIReaderIsBare = ::zvmaf::proto::TRISTATE_FALSE;
  params_.config.set_input_restart(false);
  params_.config.set_input_loop(0);
  return STATUS_SUCCESS;
}

bool ZVIORouter::PIMPL::DemuxerNeeded() const {
  return tsMuxerState_.HasObject() || !rtpMuxerStates_.empty() || !ffmpegMuxerStates_.empty() ||
         !zvmfMuxerStates_.empty() || static_cast<bool>(params_.sampleOutputCallback);
}

Status ZVIORouter::PIMPL::RunInput() {
  const char* failure = nullptr;
  Status status = STATUS_SUCCESS;
  switch (inputMethod_) {
    case INPUT_METHOD_READER:
      if (DemuxerNeeded()) {
        ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Using the BareReader will not engage the demuxer.\n",
                        kRouterTag, StatusName(STATUS_SUCCESS));
      }
      failure = "%s: Error '%s' Opening Reader Input.\n";
      status = RunReaderInput();
      break;
    case INPUT_METHOD_DEMUXER:
      failure = "%s: Error '%s' Opening DeMuxer Input.\n";
      status = RunDeMuxerInput();
      break;
    case INPUT_METHOD_ZVMF:
      failure = "%s: Error '%s' Opening ZVMF Input.\n";
      status = RunZVMFInput();
      break;
    case INPUT_METHOD_API_CALLBACK:
      status = RunAPICBInput();
      break;
    case INPUT_METHOD_API_READER:
      if (params_.inputAPIReaderIsBare == ::zvmaf::proto::TRISTATE_TRUE) {
        if (DemuxerNeeded()) {
          ZVMAF_LOG_ERROR(logger_, "%s: Error '%s' Using the APIReader will not engage the demuxer.\n",
                          kRouterTag, StatusName(STATUS_SUCCESS));
        }
        failure = "%s: Error '%s' Opening APIReader Input.\n";
        status = RunReaderInput();
      } else if (!DemuxerNeeded() && params_.inputAPIReaderType == kStage1APIReaderType &&
                 params_.inputAPIReaderIsBare == ::zvmaf::proto::TRISTATE_UNSET) {
        failure = "%s: Error '%s' Opening APIReader Input.\n";
        status = RunReaderInput();
      } else {
        failure = "%s: Error '%s' Opening DeMuxer Input.\n";
        status = RunDeMuxerInput();
      }
      break;
    case INPUT_METHOD_PUSH_SAMPLE:
      failure = "%s: Error '%s' Opening Push Sample Input.\n";
      status = RunPushSampleInput();
      break;
    default:
      ZVMAF_LOG_ERROR(logger_, "%s: Invalid Input Method.\n", kRouterTag);
      return STATUS_INVALID_PARAMETERS;
  }
  if (status != STATUS_SUCCESS && failure != nullptr)
    ZVMAF_LOG_ERROR(logger_, failure, kRouterTag, StatusName(status));
  return status;
}

}  // namespace zviorouter
}  // namespace zvmaf
