#include "zvmaf/player/zvmaf_player_engine.h"

#include <malloc.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "common/zvmaf_uri.pb.h"
#include "iostats/zvmaf_iostats.pb.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_rng.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_engine_feed.h"
#include "zvmaf/player/zvmaf_player_input_attempts.h"
#include "zvmaf/player/zvmaf_player_media_io.h"
#include "zvmaf/player/zvmaf_player_messages.h"
#include "zvmaf/player/zvmaf_player_services.h"
#include "zvmaf/player/zvmaf_player_tables_alone.h"

namespace zvmaf {
namespace player {

namespace {

// A file is read ahead of the decoders by this many samples at most. Once a queue is full the
// reading waits until the pictures' queue has room for a refill and the sound's is empty, and
// then fills them again in one go: the engine thread is woken a few times a second rather than
// for each sample the decoders take. The pictures' queue decides: the sound decoder takes its
// samples as they come and fills up only for a moment, in a refill's burst, which it works
// off in a millisecond or two. A refill is smaller than the demultiplexer's read-ahead, so
// that it takes what is read already.
constexpr int64_t kVideoQueueFull = 100;
constexpr int64_t kAudioQueueFull = 10;
constexpr int64_t kVideoRefill = 16;
constexpr int64_t kVideoQueueLow = kVideoQueueFull - kVideoRefill;
constexpr int64_t kAudioQueueLow = 0;
// While a change of the pictures' stream waits for their decoder to take the samples before
// it (DecoderFeed), the pictures read after it wait too, as the sound goes on; their decoder
// holds some seconds of a file, and the reading waits once four queues' worth are kept.
constexpr int64_t kVideoHeldMost = 4 * kVideoQueueFull;

bool SchemeIs(const std::string& scheme, const char* name) {
  return String::CaseIsEqual(scheme, name);
}

bool SchemeBeginsWith(const std::string& scheme, const char* prefix) {
  return String::CaseStartsWith(scheme, prefix);
}

// How long a live input may be silent before the demultiplexer hands out the frames it still
// holds (the last ones of a sender that stopped), instead of keeping them until data comes
// again. A healthy transport stream is never silent for longer than its clock references are
// apart, 100 ms at most, and our readers add little to that; a flush at a mere pause costs
// nothing when the frame pending was complete, but gives out a cut one when the sender stalled
// in the middle of it, so the time stays well clear of those gaps. At twice the longest of
// them, the last picture of a stopped sender comes out some 40 ms after its time with the
// default latency of 160 ms: a little late, and shown (a picture is dropped as late only
// when ten frame times behind).
constexpr int64_t kLiveIdleFlushMS = 200;
// What the demultiplexer reads ahead of a file: more than a refill of the decoders' queues
// (kVideoRefill pictures, the sound that comes with them and the program tables between
// them, some 32 samples), so that a refill finds its samples read and wakes the demultiplexer
// once, to read the next ones meanwhile.
constexpr int32_t kOnDemandReadAheadSamples = 64;

// Hands what the heap holds free back to the system. An input's open probes the stream with
// decoders of its own (a 1080p picture and its tables, the packets read meanwhile), and at a
// file's loop or a reconnect that comes on top of the whole running pipeline; glibc keeps what
// a closed input and a finished probe freed in the arenas of the threads that used them, where
// the next probe, on another thread, cannot reuse it. Trimmed before a new input is probed and
// after, the reopen's peak stays near the steady play's.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The stream a program's choice names in its table: its PID, its stream type in the
// transport stream's own table (0 or less when unknown) and what decodes it.
struct StreamChoice {
  int32_t pid = -1;
  int32_t tsType = -1;
  media::Sample::Desc desc;
  bool described = false;
};

}  // namespace

bool IsServedOnDemand(const std::string& url) {
  URI::ParsedURI parsed;
  URI::Parse(&parsed, url);
  const std::string& scheme = parsed.scheme();
  return !scheme.empty() && (SchemeIs(scheme, "hls") || String::CaseEndsWith(scheme, "hls") ||
                             SchemeBeginsWith(scheme, "ht") || SchemeBeginsWith(scheme, "ftp") ||
                             SchemeBeginsWith(scheme, "rtmp"));
}

int32_t ClassifyStreamMode(const std::string& url) {
  if (url.empty()) {
    return -1;
  }
  URI::ParsedURI parsed;
  URI::Parse(&parsed, url);
  const std::string& scheme = parsed.scheme();
  if (scheme.empty() || SchemeIs(scheme, "file") || String::CaseEndsWith(scheme, "file") ||
      IsServedOnDemand(url)) {
    return Engine::STREAM_MODE_ON_DEMAND;
  }
  if (SchemeBeginsWith(scheme, "qv") || SchemeBeginsWith(scheme, "rt") ||
      SchemeBeginsWith(scheme, "mm") || SchemeIs(scheme, "srt") || SchemeIs(scheme, "srtp") ||
      SchemeIs(scheme, "rist") || SchemeIs(scheme, "sctp") || SchemeIs(scheme, "udp") ||
      SchemeIs(scheme, "tcp")) {
    return Engine::STREAM_MODE_LIVE;
  }
  return Engine::STREAM_MODE_ON_DEMAND;
}

Engine::ProgramMapInfo::ProgramMapInfo(const ProgramMapInfo& other)
    : selectedAudioStreamID(other.selectedAudioStreamID),
      selectedVideoStreamID(other.selectedVideoStreamID) {
  pmt.Set(other.pmt);
}

Engine::ProgramMapInfo& Engine::ProgramMapInfo::operator=(const ProgramMapInfo& other) {
  pmt.Set(other.pmt);
  selectedAudioStreamID = other.selectedAudioStreamID;
  selectedVideoStreamID = other.selectedVideoStreamID;
  return *this;
}

Engine::ProgramMapInfo::~ProgramMapInfo() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  magic_ = 0;
}

Engine::ProgramAssociationInfo::ProgramAssociationInfo() : pat(std::make_unique<media::proto::PAT>()) {}

Engine::ProgramAssociationInfo::ProgramAssociationInfo(const ProgramAssociationInfo& other)
    : pat(std::make_unique<media::proto::PAT>(*other.pat)),
      programMapInfos(other.programMapInfos),
      selectedProgramNumber(other.selectedProgramNumber),
      magic_(other.magic_) {}

Engine::ProgramAssociationInfo& Engine::ProgramAssociationInfo::operator=(
    const ProgramAssociationInfo& other) {
  *pat = *other.pat;
  programMapInfos = other.programMapInfos;
  selectedProgramNumber = other.selectedProgramNumber;
  magic_ = other.magic_;
  return *this;
}

Engine::ProgramAssociationInfo::~ProgramAssociationInfo() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  magic_ = 0;
}

Engine::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
}

// ---------------------------------------------------------------------------------------

class Engine::PIMPL : private NonCopyable {
 public:
  struct ProgramSelection {
    media::Sample pmtSample;
    int32_t audioIndex = -1;
    int32_t videoIndex = -1;
    // The pictures the decoders last followed in this program. It stays while a table lists
    // none, as the video decoder's filter does: pictures that come back on another stream or
    // codec start the decoders again, as a change from one table to the next does.
    StreamChoice followedVideo;
  };

  PIMPL();
  ~PIMPL();

  int Open(const OpenParams& params);
  int Start();
  int Stop();
  int Pause();
  int UnPause();
  int32_t GetState();
  void ReportNotOpen(const char* function);

  // The streams a table gives the decoders of the program being played.
  struct DecoderChoices {
    bool video = false;
    media::Sample::Desc videoDesc;
    bool audio = false;
    media::Sample::Desc audioDesc;
  };

  int UpdatePAT(const media::Sample& sample);
  // restartPipeLine tells whether the decoders of the program being played now follow other
  // streams, so that the engine thread starts them again; `choices` are the streams they are
  // to take, which the engine thread gives them (TakeChoices).
  int UpdatePMT(const media::Sample& sample, bool& restartPipeLine, DecoderChoices& choices);
  int UpdateProgramInfo();
  int SetProgramNumber(int32_t programNumber);
  int SetStreamID(bool video, int32_t programNumber, int32_t streamID);
  int SetStreamIDActual(bool video, int32_t programNumber, int32_t streamID);
  int GetProgramAssociationInfo(ProgramAssociationInfo& out);

  void StopPipeLine();
  void StartPipeLine();

  std::atomic<bool> isOpen_{false};
  OpenParams openParams_;
  MyIOStats myIOStats_;
  std::string pipeLineName_;
  URI::ParsedURI uri_;
  std::atomic<int32_t> streamMode{-1};
  SharedPointer<Reader> reader_;
  SharedPointer<media::DeMuxer> deMuxer_;
  bool interruptDemuxer = false;
  // The reader of reader_ for the threads that interrupt the input (under cond_): its reads
  // may sleep until their bytes come, and InterruptInput wakes them.
  SharedPointer<Reader> inputToWake_;
  SharedPointer<DecodedMediaQueue> mediaQ_;
  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  SharedPointer<State> state_;
  SharedPointer<DecoderService> videoDecoderService_;
  SharedPointer<DecoderService> audioDecoderService_;
  SharedPointer<AudioService> audioService_;
  SharedPointer<VideoService> videoService_;
  SharedPointer<DataDecoderService> dataDecoderService_;
  media::Sample currentPAT;
  std::list<SharedPointer<ProgramSelection>> programSelections;
  int32_t selectedProgramNumber_ = -1;
  Mutex programInfoMutex;
  ProgramAssociationInfo programInfo;
  bool ownsMixer = false;
  ThreadState threadState = THREAD_STATE_UNSET;
  SharedPointer<Thread> thread_;
  bool stopNow_ = false;
  // Sound spooled to its decoder that it has not been woken for (engine thread only).
  bool soundUntold_ = false;
  // A file's samples and stream changes for the pictures' and the sound's decoders, in the
  // order read (engine thread only), and whether a sample went to either decoder since the
  // thread or its pipeline started: a table before any has nothing read ahead of it.
  DecoderFeed videoFeed_;
  DecoderFeed audioFeed_;
  bool spooledSinceStart_ = false;
  // Set under cond_ by the operator's choice of a program or stream, which a change of the
  // tables waiting in a feed must not undo.
  bool choiceMade_ = false;
  // The engine thread's count of inputs that gave nothing, and the errors the input's
  // components gave (made at each start of the thread).
  InputAttempts inputAttempts_;
  SharedPointer<InputFailureNotes> inputNotes_;
  std::atomic<int32_t> latencyMS{160};
  uint32_t magic_ = kEngineMagic;

 private:
  int StopActual();
  int CloseActual();
  int OpenFailure(int status, const char* stateText);
  int ThreadFunction();
  bool BuildInput(bool& leave);
  // After a failed input, with cond_ held: waits before the next build as the input's kind
  // wants (`liveWaitMS` for a live one), or gives an on-demand input up for good. False when
  // the input was given up.
  bool AfterInputFailure(int64_t liveWaitMS);
  void CloseInput();
  void SpoolSample(const media::Sample& sample, uint64_t& spoolErrorCount, Timer& spoolTimer);
  void SpoolToDecoder(const media::Sample& sample, uint64_t& spoolErrorCount, Timer& spoolTimer);
  // Gives the decoders the streams a changed table chose: at once, starting them again when
  // `restart` says so; or, for a file whose decoders hold samples read before the table, where
  // those end (DecoderFeed), the decoders following their filters.
  void TakeChoices(const DecoderChoices& choices, bool restart, uint64_t& spoolErrorCount, Timer& spoolTimer);
  // Does what the decoder feeds can do now; cond_ not held.
  void AdvanceFeeds(uint64_t& spoolErrorCount, Timer& spoolTimer);
  // With cond_ held: whether a feed's change waits for nothing more.
  bool FeedsReady();
  // The next sample of the demultiplexer, waiting up to 1.5 s for it.
  int ReadSample(media::Sample& sample);
  void TellSoundDecoder();
  // The same with cond_ held, which the call gives up meanwhile; true when it told, so that
  // what was read under cond_ is read again before this thread waits.
  bool TellSoundDecoderAside();
  bool IsDemuxerInterrupted();
  // With cond_ held: the demuxer's interrupt query answers true from now on, and a read of
  // the input that sleeps until its bytes come is woken to ask it.
  void InterruptInput();
  SharedPointer<ProgramSelection> FindProgramSelection(int32_t programNumber);

  // The logger FFmpeg's own warnings and errors go to while this engine is open.
  SharedPointer<Logger> ffmpegLogger_;
  // A station may change its program tables several times a second (a sound or data stream
  // added and dropped on air): the lines each change writes, the table's whole printout among
  // them, stay within the engine's line budget, so that they do not flood the log.
  LogBudgets tableLineBudgets_;
  int64_t TableLineNowMS() { return ::zvmaf::Clock::OrSteady(openParams_.timeSource)->NowMS(); }
};

Engine::PIMPL::PIMPL() {
  cond_.ConstructorInit();
  programInfoMutex.ConstructorInit();
  pipeLineName_ = myIOStats_.GetPipeLine()->GetName();
}

Engine::PIMPL::~PIMPL() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  cond_.Lock();
  CloseActual();
  magic_ = 0;
  cond_.UnLock();
  myIOStats_.SetState(MyIOStats::STATE_SHUTDOWN);
  RemoveFFmpegLogger(ffmpegLogger_);
}

void Engine::PIMPL::ReportNotOpen(const char* function) {
  ZVMAF_LOG_ERROR_IN(openParams_.logger, function, "Engine is not Open.\n");
}

int Engine::PIMPL::OpenFailure(int status, const char* stateText) {
  CloseActual();
  myIOStats_.SetState(MyIOStats::STATE_INIT_ERROR, stateText);
  return status;
}

int Engine::PIMPL::Open(const OpenParams& params) {
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  myIOStats_.SetState(MyIOStats::STATE_INITIALIZING);
  openParams_ = params;
  const SharedPointer<Logger>& logger = openParams_.logger;
  if (!ffmpegLogger_.HasObject() && logger.HasObject()) {
    ffmpegLogger_ = logger;
    AddFFmpegLogger(ffmpegLogger_);
  }
  const std::string maskedURL = URI::MaskSecrets(openParams_.url);
  if (openParams_.url.empty()) {
    myIOStats_.SetState(MyIOStats::STATE_CONFIG_ERROR, "Invalid URL.");
    ZVMAF_LOG_ERROR(logger, "%s\n", "Invalid URL.");
    openParams_ = OpenParams();
    return STATUS_INVALID_PARAMETERS;
  }
  uri_.Clear();
  if (!URI::Parse(&uri_, openParams_.url)) {
    myIOStats_.SetState(MyIOStats::STATE_CONFIG_ERROR, "Invalid URL.");
    ZVMAF_LOG_ERROR(logger, "URL Parse Failure: %s\n",
                    (std::string(URI::ParserStatusToCString(uri_)) + ": " + maskedURL).c_str());
    openParams_ = OpenParams();
    return STATUS_INVALID_PARAMETERS;
  }
  if (String::CaseEndsWith(uri_.path(), ".zvmf") && !uri_.scheme().empty() &&
      !String::CaseIsEqual(uri_.scheme(), "file")) {
    myIOStats_.SetState(MyIOStats::STATE_CONFIG_ERROR, "Unsupported Input.");
    ZVMAF_LOG_ERROR(logger, "FIXME: ZVMF Only Supported From Local File.\n");
    openParams_ = OpenParams();
    return STATUS_INVALID_PARAMETERS;
  }
  streamMode.store(openParams_.streamMode == STREAM_MODE_AUTO ? ClassifyStreamMode(openParams_.url)
                                                               : openParams_.streamMode);
  ZVMAF_LOG_DEBUG(logger, "ZVMAFPlayerEngine Opening '%s'\n", maskedURL.c_str());
  state_.reset(new State());
  state_->SetNoAudio(openParams_.noAudio);

  int status = STATUS_SUCCESS;
  if (!openParams_.audioMixer.HasObject()) {
    openParams_.audioMixer.reset(new audioio::Mixer());
    ownsMixer = true;
    status = openParams_.audioMixer->Init(audioio::Mixer::InitParams());
    if (status != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger, "Error '%s' Initializing Audio Mixer.\n", StatusName(status));
      return OpenFailure(status, "Audio Mixer Init Failure.");
    }
  }
  status = openParams_.audioMixer->Start();
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Error '%s' Starting Audio Mixer.\n", StatusName(status));
    return OpenFailure(status, "Audio Mixer Start Failure.");
  }
  status = DecodedMediaQueue::Create(mediaQ_, logger);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Error '%s' Initializing Decoded Media Queue.\n", StatusName(status));
    return OpenFailure(status, "Failure Initializing DeCoder Queues.");
  }
  clock_.reset(new Clock(logger, openParams_.timeSource));

  // The services register their listeners with cond_ released (see SharedObjectList). The
  // engine thread itself listens to no decoded list: it waits only for room in the decoders'
  // queues, which they tell it of, and each picture or sound decoded would wake it for nothing.
  guard.UnLock();

  // The services, each made and opened before the next; the first that fails ends the open.
  const struct {
    const char* service;
    const char* failure;
    std::function<int()> open;
  } services[] = {
      {"Video Decoder Service", "Failure Starting Video DeCoder.",
       [&] {
         videoDecoderService_.reset(new DecoderService(myIOStats_.Find(kNodeDIQV), myIOStats_.Find(kNodeDECV),
                                                       myIOStats_.Find(kNodeDOQV), logger));
         videoDecoderService_->SetRoomListener(&cond_, kVideoQueueLow);
         videoDecoderService_->SetStreamMode(&streamMode);
         return videoDecoderService_->Open(openParams_, mediaQ_, state_);
       }},
      {"Audio Decoder Service", "Failure Starting Audio DeCoder.",
       [&] {
         audioDecoderService_.reset(new DecoderService(myIOStats_.Find(kNodeDIQA), myIOStats_.Find(kNodeDECA),
                                                       myIOStats_.Find(kNodeDOQA), logger));
         audioDecoderService_->SetRoomListener(&cond_, kAudioQueueLow);
         return audioDecoderService_->Open(openParams_, mediaQ_, state_);
       }},
      {"Data Decoder Service", "Failure Starting Data DeCoder.",
       [&] {
         dataDecoderService_.reset(new DataDecoderService(myIOStats_.Find(kNodeDIQD), myIOStats_.Find(kNodeDECD),
                                                          myIOStats_.Find(kNodeDOQD), logger));
         return dataDecoderService_->Open(openParams_, mediaQ_, state_);
       }},
      {"Audio Service", "Failure Starting Audio Service.",
       [&] {
         audioService_.reset(new AudioService(logger, myIOStats_, streamMode));
         return audioService_->Open(openParams_, mediaQ_, clock_, state_);
       }},
      {"Video Service", "Failure Starting Video Service.",
       [&] {
         videoService_.reset(new VideoService(logger, myIOStats_, streamMode));
         return videoService_->Open(openParams_, mediaQ_, clock_, state_);
       }},
  };
  for (const auto& service : services) {
    status = service.open();
    if (status != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger, "Error '%s' Opening %s.\n", StatusName(status), service.service);
      guard.Lock();
      return OpenFailure(status, service.failure);
    }
  }
  state_->AddListener(&cond_);
  guard.Lock();
  state_->Set(State::STOPPED);
  isOpen_.store(true);
  myIOStats_.SetState(MyIOStats::STATE_INITIALIZED);
  return STATUS_SUCCESS;
}

int Engine::PIMPL::Start() {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  const SharedPointer<Logger>& logger = openParams_.logger;
  myIOStats_.SetState(MyIOStats::STATE_STARTING);
  ConditionalVariable::LockGuard guard(cond_);
  StopActual();
  int result = STATUS_SUCCESS;
  const char* stateText = nullptr;
  if ((result = videoDecoderService_->Start()) != STATUS_SUCCESS) {
    stateText = "Failure Starting Video Decoder Service.";
    ZVMAF_LOG_ERROR(logger, "Starting Video Decoder Service.\n");
  } else if ((result = audioDecoderService_->Start()) != STATUS_SUCCESS) {
    stateText = "Failure Starting Audio Decoder Service.";
    ZVMAF_LOG_ERROR(logger, "Starting Audio Decoder Service.\n");
  } else if ((result = dataDecoderService_->Start()) != STATUS_SUCCESS) {
    stateText = "Failure Starting Data Decoder Service.";
    ZVMAF_LOG_ERROR(logger, "Starting Data Decoder Service.\n");
  } else if ((result = audioService_->Start()) != STATUS_SUCCESS) {
    stateText = "Failure Starting Audio Service.";
    ZVMAF_LOG_ERROR(logger, "Starting Audio Service.\n");
  } else {
    threadState = THREAD_STATE_STARTING;
    if (!Thread::Create(thread_, [this] { ThreadFunction(); }, "Player Engine")) {
      threadState = THREAD_STATE_UNSET;
      stateText = "Failure Starting Player Engine Thread.";
      ZVMAF_LOG_ERROR(logger, "Error Creating Engine Thread.\n");
      result = STATUS_INSUFFICIENT_MEMORY;
    } else {
      while (threadState == THREAD_STATE_STARTING) {
        cond_.Wait();
      }
      if (threadState == THREAD_STATE_RUNNING) {
        state_->Set(State::PLAYING);
        myIOStats_.SetState(MyIOStats::STATE_RUNNING);
        return STATUS_SUCCESS;
      }
      ZVMAF_LOG_ERROR(logger, "ERROR: Starting Engine Thread.\n");
      stateText = "Failure Starting Player Engine Thread.";
      result = STATUS_ERROR;
    }
  }
  StopActual();
  myIOStats_.SetState(MyIOStats::STATE_FATAL_ERROR, stateText);
  return result;
}

int Engine::PIMPL::StopActual() {
  myIOStats_.SetState(MyIOStats::STATE_STOPPING);
  while (threadState != THREAD_STATE_UNSET && threadState != THREAD_STATE_STOPPED) {
    InterruptInput();
    stopNow_ = true;
    cond_.Broadcast();
    cond_.Wait();
  }
  thread_.reset();
  stopNow_ = false;
  threadState = THREAD_STATE_UNSET;
  interruptDemuxer = false;
  ZVMAF_ASSERT_TEXT(!deMuxer_.HasObject(), "!deMuxer_.HasObject()");
  ZVMAF_ASSERT_TEXT(!reader_.HasObject(), "!reader_.HasObject()");
  cond_.UnLock();
  int result = STATUS_SUCCESS;
  const SharedPointer<Logger>& logger = openParams_.logger;
  if (audioService_.HasObject()) {
    ConditionalVariable::LockGuard serviceGuard(audioService_->GetCond());
    if (audioService_->StopActual() != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger, "Stopping Audio Service.\n");
      result = STATUS_ERROR;
    }
  }
  if (videoService_.HasObject()) {
    videoService_->Flush();
  }
  if (videoDecoderService_.HasObject() && (result = videoDecoderService_->Stop()) != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Stopping Video Decoder Service.\n");
  }
  if (audioDecoderService_.HasObject() && audioDecoderService_->Stop() != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Stopping Audio Decoder Service.\n");
    result = STATUS_ERROR;
  }
  if (dataDecoderService_.HasObject() && dataDecoderService_->Stop() != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger, "Stopping Data Decoder Service.\n");
    result = STATUS_ERROR;
  }
  if (mediaQ_.HasObject()) {
    mediaQ_->Flush();
  }
  if (state_.HasObject()) {
    state_->Set(State::STOPPED);
  }
  cond_.Lock();
  myIOStats_.SetState(MyIOStats::STATE_STOPPED);
  return result;
}

int Engine::PIMPL::Stop() {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  ConditionalVariable::LockGuard guard(cond_);
  return StopActual();
}

int Engine::PIMPL::Pause() {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  if (streamMode.load() != STREAM_MODE_LIVE && state_->Get() == State::PLAYING) {
    state_->Set(State::PAUSED);
    return STATUS_SUCCESS;
  }
  return Stop();
}

int Engine::PIMPL::UnPause() {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  if (streamMode.load() == STREAM_MODE_LIVE || state_->Get() != State::PAUSED) {
    return Start();
  }
  clock_->Reset();
  state_->Set(State::PLAYING);
  return STATUS_SUCCESS;
}

int32_t Engine::PIMPL::GetState() {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return 0;
  }
  return state_->Get();
}

int Engine::PIMPL::CloseActual() {
  StopActual();
  cond_.UnLock();
  if (videoService_.HasObject()) {
    {
      ConditionalVariable::LockGuard g(videoService_->GetCond());
      videoService_->CloseActual();
    }
    videoService_.reset();
  }
  if (audioService_.HasObject()) {
    {
      ConditionalVariable::LockGuard g(audioService_->GetCond());
      audioService_->CloseActual();
    }
    audioService_.reset();
  }
  for (SharedPointer<DecoderService>* service : {&videoDecoderService_, &audioDecoderService_}) {
    if (service->HasObject()) {
      {
        ConditionalVariable::LockGuard g((*service)->GetCond());
        (*service)->CloseActual();
      }
      service->reset();
    }
  }
  if (dataDecoderService_.HasObject()) {
    {
      ConditionalVariable::LockGuard g(dataDecoderService_->GetCond());
      dataDecoderService_->CloseActual();
    }
    dataDecoderService_.reset();
  }
  clock_.reset();
  mediaQ_.reset();
  if (ownsMixer && openParams_.audioMixer.HasObject()) {
    openParams_.audioMixer->Stop();
    openParams_.audioMixer.reset();
    ownsMixer = false;
  }
  if (state_.HasObject()) {
    state_->RemoveListener(&cond_);
  }
  cond_.Lock();
  SharedPointer<Logger> logger = openParams_.logger;
  openParams_ = OpenParams();
  // The logger stays for the lines of a later failure report of this implementation.
  openParams_.logger = logger;
  if (state_.HasObject()) {
    state_->Set(State::UNSET);
    state_.reset();
  }
  isOpen_.store(false);
  return STATUS_SUCCESS;
}

// ---- Engine thread ---------------------------------------------------------------------

bool Engine::PIMPL::IsDemuxerInterrupted() {
  ConditionalVariable::LockGuard guard(cond_);
  return interruptDemuxer;
}

void Engine::PIMPL::InterruptInput() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  interruptDemuxer = true;
  if (inputToWake_.HasObject()) WakeReader(*inputToWake_);
}

void Engine::PIMPL::CloseInput() {
  if (deMuxer_.HasObject()) {
    {
      ConditionalVariable::LockGuard guard(cond_);
      InterruptInput();
      cond_.Broadcast();
    }
    deMuxer_->Stop();
    deMuxer_->Close();
    deMuxer_.reset();
    ConditionalVariable::LockGuard guard(cond_);
    interruptDemuxer = false;
  }
  if (reader_.HasObject()) {
    {
      ConditionalVariable::LockGuard guard(cond_);
      inputToWake_.reset();
    }
    CloseReader(*reader_);
    reader_.reset();
  }
}

// Builds reader and demuxer; false when the pass must start again (after its wait), with
// `leave` set when the player is stopping.
bool Engine::PIMPL::BuildInput(bool& leave) {
  const SharedPointer<Logger>& logger = openParams_.logger;
  if (deMuxer_.HasObject() || reader_.HasObject()) {
    CloseInput();
    ReturnFreedMemory();
  }
  InputParams params;
  params.url = openParams_.url;
  params.containerFormat = openParams_.containerFormat;
  params.probeSize = openParams_.probeSize;
  params.analyzeDurationS = static_cast<int32_t>(openParams_.analyzeDuration);
  params.scanAllPMTs = openParams_.scanAllPMTs;
  params.interruptCB = [this] { return IsDemuxerInterrupted(); };
  params.logger = inputNotes_;
  const NodeStats read = myIOStats_.Find(kNodeRead);
  const NodeStats demux = myIOStats_.Find(kNodeDemux);
  params.ioStats = demux.GetNode();
  int status;
  auto waitBeforeRetry = [&] {
    ConditionalVariable::LockGuard guard(cond_);
    if (!stopNow_) AfterInputFailure(10000);
    leave = stopNow_;
    return false;
  };
  auto waitAndRetry = [&](const char* format, int failure) {
    ZVMAF_LOG_ERROR_IN(logger, "ThreadFunction", format, StatusName(failure));
    return waitBeforeRetry();
  };
  if (String::CaseEndsWith(uri_.path(), ".zvmf")) {
    ZVMAF_ASSERT_TEXT(!reader_.HasObject(), "!reader_.HasObject()");
    const std::string refusal = RecordingRefusal(uri_.path());
    if (!refusal.empty()) {
      ZVMAF_LOG_ERROR_IN(params.logger, "ThreadFunction", "Error Opening Recording '%s': %s.\n",
                         URI::MaskSecrets(openParams_.url).c_str(), refusal.c_str());
      return waitBeforeRetry();
    }
    status = CreateRecordingDeMuxer(uri_.path(), params, deMuxer_);
    if (status != STATUS_SUCCESS) {
      return waitAndRetry("Error '%s' Creating DeMuxer.\n", status);
    }
  } else {
    ZVMAF_ASSERT_TEXT(!reader_.HasObject(), "!reader_.HasObject()");
    if (read.HasObject()) {
      read.GetNode()->GetOrAddInputEndPoint(true);
    }
    SharedPointer<Reader> reader;
    std::string failure;
    bool lastWord = false;
    const int opened = CreateInputReader(openParams_.url, read.GetNode(), params.interruptCB, inputNotes_, reader,
                                         &failure, &lastWord);
    if (opened == STATUS_SUCCESS) {
      ZVMAF_ASSERT_TEXT(reader.HasObject(), "fopr.newReader.HasObject()");
      reader_ = reader;
      ConditionalVariable::LockGuard guard(cond_);
      inputToWake_ = reader;
    } else if (!failure.empty()) {
      // The demuxer is still asked, as for any scheme without a reader; but what our reader
      // met (a missing or unreadable file) is what the operator needs to read in the log, and
      // the reason given when the input is given up unless the demuxer has a later word.
      // With its status: a reader that refused the address (INVALID-PARAMETERS) will refuse it
      // at every attempt, which the host tells by it.
      ZVMAF_LOG_ERROR_STATUS_IN(params.logger, "ThreadFunction", opened, "Error '%s' Opening Reader: %s\n",
                                StatusName(opened), failure.c_str());
    }
    // Only our own reader serves SRT, RIST and QVTP: after it failed FFmpeg is not asked, and
    // what the reader said stays the last word. Nor is it for a directory named as a file.
    if (opened != STATUS_SUCCESS && (lastWord || IsEngineOnlyInput(openParams_.url))) {
      if (failure.empty()) return waitAndRetry("Error '%s' Opening Reader.\n", opened);
      return waitBeforeRetry();
    }
    if (reader_.HasObject()) {
      Reader* input = reader_.Get();
      IsReaderOpen(*input);
      const int32_t type = GetReaderType(*input);
      if (openParams_.streamMode == STREAM_MODE_AUTO && type != -1) {
        streamMode.store(type);
      }
      params.readCB = [input](uint8_t* buffer, int64_t size) { return ReadInput(*input, buffer, size); };
      params.readBreakCB = [input] { return TakeInputBreak(*input); };
      if (streamMode.load() == STREAM_MODE_LIVE) {
        // A live input's tables without its media would keep the demuxer's open waiting
        // without a word: what it reads is watched until its first media packet.
        const auto tables = std::make_shared<TablesAloneWatch>(inputNotes_, read.GetNode());
        params.readCB = [input, tables](uint8_t* buffer, int64_t size) {
          return tables->Pass(buffer, ReadInput(*input, buffer, size));
        };
        params.timedReadCB = [input, tables](uint8_t* buffer, int64_t size, int64_t waitMS) {
          return tables->Pass(buffer, ReadInputWithin(*input, buffer, size, waitMS));
        };
        params.idleFlushMS = kLiveIdleFlushMS;
      } else if (streamMode.load() == STREAM_MODE_ON_DEMAND) {
        params.readAheadSamples = kOnDemandReadAheadSamples;
      }
      params.seekCB = [input](int64_t offset, int32_t whence) {
        return SeekInput(*input, offset, whence);
      };
      myIOStats_.SetInputMode(1);
      if (demux.HasObject()) demux.GetNode()->ClearEndPoints();
    } else {
      myIOStats_.SetInputMode(2);
      if (demux.HasObject()) demux.GetNode()->GetOrAddInputEndPoint(true);
    }
    status = CreateFFmpegDeMuxer(params, deMuxer_);
    if (status != STATUS_SUCCESS) {
      deMuxer_.reset();
      return waitAndRetry("Error '%s' Creating DeMuxer.\n", status);
    }
  }
  status = deMuxer_->Start();
  if (status != STATUS_SUCCESS) {
    // A failed open leaves nothing to stop: the input's close would otherwise stop it and say,
    // at error level, that it is not open, after the notice that tells why nothing plays.
    deMuxer_->Close();
    deMuxer_.reset();
    // Called off by a stop: no failure of the input to tell.
    if (IsDemuxerInterrupted()) return waitBeforeRetry();
    return waitAndRetry("Error %s Starting Stream Demuxer.\n", status);
  }
  ReturnFreedMemory();
  if (openParams_.streamMode == STREAM_MODE_AUTO && deMuxer_->GetSourceKind() == 1) {
    streamMode.store(STREAM_MODE_LIVE);
  }
  // What a long probe of a live input read is old by the time it ends; a brief one holds the
  // stream's start, its first key frame among it.
  if (streamMode.load() == STREAM_MODE_LIVE && !deMuxer_->ProbedBriefly()) {
    deMuxer_->Stop();
    deMuxer_->Flush();
    deMuxer_->Start();
  }
  return true;
}

void Engine::PIMPL::TellSoundDecoder() {
  if (!soundUntold_) return;
  soundUntold_ = false;
  audioDecoderService_->TellSpooled();
}

bool Engine::PIMPL::TellSoundDecoderAside() {
  if (!soundUntold_) return false;
  cond_.UnLock();
  TellSoundDecoder();
  cond_.Lock();
  return true;
}

int Engine::PIMPL::ReadSample(media::Sample& sample) {
  // The sound spooled untold is told before a read that may wait, and with any read that
  // gives no sample: an error or the end of the file can keep the reading from going on.
  if (soundUntold_) {
    const int result = deMuxer_->GetBitStream(sample, 0);
    if (result == STATUS_SUCCESS) return result;
    TellSoundDecoder();
    if (result != STATUS_TIMEDOUT) return result;
  }
  return deMuxer_->GetBitStream(sample, 1500);
}

void Engine::PIMPL::SpoolSample(const media::Sample& sample, uint64_t& spoolErrorCount,
                                Timer& spoolTimer) {
  const int32_t type = sample.GetSampleType();
  // The newest audio or video stamp is what the later stages measure their latency against.
  if (type == media::proto::SAMPLE_TYPE_VIDEO_CES || type == media::proto::SAMPLE_TYPE_AUDIO_CES) {
    myIOStats_.GetPipeLineTracker()->UpdateInputTimeStamp(sample);
  }
  if (type == media::proto::SAMPLE_TYPE_VIDEO_CES && !videoFeed_.Take(sample)) return;
  if (type == media::proto::SAMPLE_TYPE_AUDIO_CES && !audioFeed_.Take(sample)) return;
  SpoolToDecoder(sample, spoolErrorCount, spoolTimer);
}

void Engine::PIMPL::SpoolToDecoder(const media::Sample& sample, uint64_t& spoolErrorCount, Timer& spoolTimer) {
  const int32_t type = sample.GetSampleType();
  if (type == media::proto::SAMPLE_TYPE_VIDEO_CES || type == media::proto::SAMPLE_TYPE_AUDIO_CES) {
    spooledSinceStart_ = true;
  }
  NodeStats node;
  int status;
  switch (type) {
    case media::proto::SAMPLE_TYPE_VIDEO_CES:
      node = myIOStats_.Find(kNodeDIQV);
      status = videoDecoderService_->Spool(sample);
      break;
    case media::proto::SAMPLE_TYPE_AUDIO_CES:
      node = myIOStats_.Find(kNodeDIQA);
      // A file's sound comes in a refill's burst, and the sound decoder works one off in a
      // millisecond or two: it is woken once for the burst (TellSoundDecoder) rather than for
      // each sample. A live input's sound goes on at once.
      if (streamMode.load() == STREAM_MODE_LIVE) {
        status = audioDecoderService_->Spool(sample);
      } else {
        status = audioDecoderService_->SpoolUntold(sample);
        soundUntold_ = soundUntold_ || status == STATUS_SUCCESS;
      }
      break;
    case media::proto::SAMPLE_TYPE_DATA_CES:
      node = myIOStats_.Find(kNodeDIQD);
      status = dataDecoderService_->Spool(sample);
      break;
    default:
      return;
  }
  node.UpdateInputSample(sample, IOStats::SelectOperation(status == STATUS_SUCCESS,
                                                          IOStats::IOOP_PROCESS,
                                                          IOStats::IOOP_PROCESS_ERROR),
                         1);
  if (status == STATUS_SUCCESS) {
    return;
  }
  ++spoolErrorCount;
  if (spoolErrorCount == 1 || spoolTimer.GetElapsedTimeS() > 4) {
    const char* typeName = media::ToString(static_cast<media::proto::SampleType>(type));
    ZVMAF_LOG_ERROR(openParams_.logger, "Error %s spooling %s sample to decoder service. Counter=%llu.\n",
                    StatusName(status), typeName != nullptr ? typeName : "UNKNOWN",
                    static_cast<unsigned long long>(spoolErrorCount));
    spoolTimer.Reset();
  }
}

void Engine::PIMPL::TakeChoices(const DecoderChoices& choices, bool restart, uint64_t& spoolErrorCount,
                                Timer& spoolTimer) {
  // What a file read ahead holds of the streams before the table plays first. Starting the
  // decoders again would throw it away, and the decoders' filters follow the new streams as
  // their samples come; a live input's backlog before a table is another sender's.
  const bool readAhead = streamMode.load() != STREAM_MODE_LIVE && spooledSinceStart_;
  if (readAhead) {
    if (choices.video) videoFeed_.Change(choices.videoDesc);
    if (choices.audio) audioFeed_.Change(choices.audioDesc);
    AdvanceFeeds(spoolErrorCount, spoolTimer);
    return;
  }
  const SharedPointer<Logger>& logger = openParams_.logger;
  {
    // Under cond_, as the operator's choices are made.
    ConditionalVariable::LockGuard guard(cond_);
    if (choices.audio && audioDecoderService_->SetSampleDesc(choices.audioDesc) != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger, "Creating Audio Sample Filter.\n");
    }
    if (choices.video && videoDecoderService_->SetSampleDesc(choices.videoDesc) != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR(logger, "Creating Video Sample Filter.\n");
    }
  }
  if (restart) {
    StopPipeLine();
    StartPipeLine();
  }
}

void Engine::PIMPL::AdvanceFeeds(uint64_t& spoolErrorCount, Timer& spoolTimer) {
  {
    ConditionalVariable::LockGuard guard(cond_);
    if (choiceMade_) {
      // The operator's choice since: the samples still go in their order, the table's
      // choice no longer.
      videoFeed_.DropChanges();
      audioFeed_.DropChanges();
      choiceMade_ = false;
    }
  }
  const SharedPointer<Logger>& logger = openParams_.logger;
  for (const bool video : {true, false}) {
    DecoderFeed& feed = video ? videoFeed_ : audioFeed_;
    DecoderService& service = video ? *videoDecoderService_ : *audioDecoderService_;
    media::Sample sample;
    media::Sample::Desc desc;
    for (;;) {
      const DecoderFeed::Step step = feed.Next(service.GetQueueSize(), sample, desc);
      if (step == DecoderFeed::Step::kNone) break;
      if (step == DecoderFeed::Step::kSpool) {
        SpoolToDecoder(sample, spoolErrorCount, spoolTimer);
      } else if (step == DecoderFeed::Step::kEnd) {
        service.Spool(sample);
      } else if (step == DecoderFeed::Step::kFence) {
        service.Spool(DecoderFeed::FenceSample());
      } else {
        ConditionalVariable::LockGuard guard(cond_);
        // An operator's choice made meanwhile stands; the next call drops what still waits.
        if (!choiceMade_ && service.SetSampleDesc(desc) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger, video ? "Creating Video Sample Filter.\n" : "Creating Audio Sample Filter.\n");
        }
      }
    }
  }
  // While a change of the pictures' stream waits for its fence, their decoder tells this
  // thread when it has taken it, its queue empty; otherwise when a refill has room. Both
  // figures are read at each take.
  videoDecoderService_->SetRoomListener(&cond_, videoFeed_.Fenced() ? 0 : kVideoQueueLow);
}

bool Engine::PIMPL::FeedsReady() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  return choiceMade_ || (videoFeed_.Fenced() && videoDecoderService_->GetQueueSize() == 0) ||
         (audioFeed_.Fenced() && audioDecoderService_->GetQueueSize() == 0);
}

int Engine::PIMPL::ThreadFunction() {
  const SharedPointer<Logger>& logger = openParams_.logger;
  myIOStats_.Find(kNodeDIQA).SetState(MyIOStats::STATE_RUNNING);
  myIOStats_.Find(kNodeDIQD).SetState(MyIOStats::STATE_RUNNING);
  myIOStats_.Find(kNodeDIQV).SetState(MyIOStats::STATE_RUNNING);
  ZVMAF_LOG_DEBUG(logger, "Engine Thread (%lld) Started.\n", static_cast<long long>(Thread::GetThreadID()));
  bool inputReady = false;
  uint64_t spoolErrorCount = 0;
  Timer spoolTimer;
  inputAttempts_.Reset();
  videoFeed_.Clear();
  audioFeed_.Clear();
  spooledSinceStart_ = false;
  inputNotes_ = InputFailureNotes::Create(logger);
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_, "!stopNow_");
  threadState = THREAD_STATE_RUNNING;
  cond_.Broadcast();
  while (!stopNow_) {
    if (state_->Get() != State::PLAYING) {
      if (TellSoundDecoderAside()) continue;
      cond_.Wait();
      continue;
    }
    cond_.UnLock();
    if (!inputReady) {
      bool leave = false;
      if (!BuildInput(leave)) {
        cond_.Lock();
        if (leave) break;
        continue;
      }
    }
    media::Sample sample;
    const int result = ReadSample(sample);
    if (result != STATUS_SUCCESS && result != STATUS_TIMEDOUT) {
      ZVMAF_LOG_ERROR(logger, "Demuxer runtime error: %s\n", StatusName(result));
      // What the picture decoder holds for reordering goes out unless the input goes on soon (a
      // pipe's writer closed it); a live input's decoder gives it out once the input is quiet.
      if (result == STATUS_EOS && streamMode.load() != STREAM_MODE_LIVE && videoDecoderService_.HasObject()) {
        videoDecoderService_->InputEnded();
      }
      cond_.Lock();
      inputReady = false;
      if (!stopNow_) AfterInputFailure(0);
      continue;
    }
    if (result == STATUS_SUCCESS) {
      const uint32_t kind = sample.GetKind();
      if (kind == media::Sample::KIND_PMT) {
        bool restartPipeLine = false;
        DecoderChoices choices;
        const int status = UpdatePMT(sample, restartPipeLine, choices);
        if (status == STATUS_SUCCESS) {
          ZVMAF_LOG_BUDGETED(tableLineBudgets_, TableLineNowMS(), logger, Logger::LEVEL_DEBUG, "Program %d: new PMT, %s\n",
                             sample.GetPMT()->GetProgramNumber(),
                             restartPipeLine ? "decoding starts again on its streams." : "the decoders go on.");
          TakeChoices(choices, restartPipeLine, spoolErrorCount, spoolTimer);
        } else if (status != STATUS_NOTHING_TO_DO) {
          ZVMAF_LOG_ERROR(logger, "Error %s Updating program info on PMT\n", StatusName(status));
        }
      } else if (kind == media::Sample::KIND_PAT) {
        const int status = UpdatePAT(sample);
        if (status != STATUS_SUCCESS && status != STATUS_NOTHING_TO_DO) {
          ZVMAF_LOG_ERROR(logger, "Error %s Updating program info on PAT\n", StatusName(status));
        }
      } else if (kind == media::Sample::KIND_MEDIA_SAMPLE) {
        inputAttempts_.Yielded();
        SpoolSample(sample, spoolErrorCount, spoolTimer);
      } else {
        cond_.Lock();
        inputReady = true;
        continue;
      }
    }
    cond_.Lock();
    if (streamMode.load() != STREAM_MODE_LIVE) {
      // Woken by a decoder service taking its queue down to its low mark, a change of state or
      // a stop. Only the decoders take from their queues while this thread waits here, one at a
      // time, so the take that brings the last of them down to its mark is always told.
      bool draining = false;
      while (!stopNow_) {
        if (FeedsReady()) {
          cond_.UnLock();
          AdvanceFeeds(spoolErrorCount, spoolTimer);
          cond_.Lock();
          continue;
        }
        // While the pictures' stream changes, their samples wait with the change and hold the
        // reading back only when too many wait; the sound's kept samples count as queued.
        const int64_t video = videoFeed_.Fenced() ? 0 : videoDecoderService_->GetQueueSize();
        const int64_t audio = audioDecoderService_->GetQueueSize() + static_cast<int64_t>(audioFeed_.Held());
        if (video >= kVideoQueueFull || audio >= kAudioQueueFull ||
            static_cast<int64_t>(videoFeed_.Held()) >= kVideoHeldMost) {
          draining = true;
        } else if (video <= kVideoQueueLow && audio <= kAudioQueueLow) {
          draining = false;
        }
        const int32_t state = state_->Get();
        const bool wait = (state == State::PLAYING && draining) || state == State::PAUSED;
        if (wait && TellSoundDecoderAside()) continue;
        if (wait) {
          // Each decoder tells of its room only while this thread waits for it: the sound's
          // queue empties many times while the pictures' drains to its mark.
          const bool playing = state == State::PLAYING;
          videoDecoderService_->WantRoom(playing && (video > kVideoQueueLow || videoFeed_.Fenced()));
          audioDecoderService_->WantRoom(playing && audio > kAudioQueueLow);
          cond_.Wait();
          videoDecoderService_->WantRoom(false);
          audioDecoderService_->WantRoom(false);
          continue;
        }
        break;
      }
    }
    inputReady = true;
  }
  // cond_ is held here.
  if (deMuxer_.HasObject()) {
    InterruptInput();
    cond_.Broadcast();
    cond_.UnLock();
    deMuxer_->Stop();
    deMuxer_->Close();
    cond_.Lock();
    // The demuxer's own lock is taken inside its interrupt query under cond_, so its last
    // reference goes with cond_ released.
    SharedPointer<media::DeMuxer> released;
    released.swap(deMuxer_);
    interruptDemuxer = false;
    cond_.UnLock();
    released.reset();
    cond_.Lock();
  }
  if (reader_.HasObject()) {
    // A socket reader's close waits for its receive thread, which may be asking the
    // interrupt query, and that takes cond_: the close runs with cond_ released.
    SharedPointer<Reader> released;
    released.swap(reader_);
    inputToWake_.reset();
    cond_.UnLock();
    CloseReader(*released);
    released.reset();
    cond_.Lock();
  }
  videoFeed_.Clear();
  audioFeed_.Clear();
  ZVMAF_LOG_DEBUG(logger, "Engine Thread (%lld) Stopped.\n", static_cast<long long>(Thread::GetThreadID()));
  threadState = THREAD_STATE_STOPPED;
  cond_.Broadcast();
  cond_.UnLock();
  return 0;
}

bool Engine::PIMPL::AfterInputFailure(int64_t liveWaitMS) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  const bool live = streamMode.load() == STREAM_MODE_LIVE;
  const bool served = !live && IsServedOnDemand(openParams_.url);
  const InputAttempts::Next next = inputAttempts_.Failed(
      live ? InputAttempts::Input::kLive : served ? InputAttempts::Input::kServed : InputAttempts::Input::kOnDemand);
  const std::string reason = inputNotes_.HasObject() ? inputNotes_->LastError() : std::string();
  const std::string address = URI::MaskSecrets(openParams_.url);
  if (next.giveUp) {
    ZVMAF_LOG_ERROR(openParams_.logger, "No Stream in '%s' after %d Attempts%s%s\n", address.c_str(),
                    inputAttempts_.Fruitless(), reason.empty() ? "." : ": ", reason.c_str());
    // The thread waits for the next start or stop, as a stopped engine's does; the services
    // stay until then, so that a start can try again.
    state_->Set(State::STOPPED);
    return false;
  }
  const int64_t waitMS = next.pauseMS >= 0 ? next.pauseMS : liveWaitMS;
  if (served && inputAttempts_.Fruitless() > 0) {
    // The engine's own word on why nothing plays while it waits for the server: what the
    // operator reads over the picture until the server is back.
    ZVMAF_LOG_ERROR(openParams_.logger, "No Stream in '%s' yet, Trying Again in %lld ms%s%s\n", address.c_str(),
                    static_cast<long long>(waitMS), reason.empty() ? "." : ": ", reason.c_str());
    if (inputNotes_.HasObject()) inputNotes_->Forget();
  }
  if (waitMS > 0) cond_.TimedWait(waitMS);
  return true;
}

void Engine::PIMPL::StopPipeLine() {
  videoFeed_.Clear();
  audioFeed_.Clear();
  spooledSinceStart_ = false;
  videoDecoderService_->SetRoomListener(&cond_, kVideoQueueLow);
  videoDecoderService_->Stop();
  audioDecoderService_->Stop();
  dataDecoderService_->Stop();
  {
    ConditionalVariable::LockGuard guard(audioService_->GetCond());
    audioService_->StopActual();
  }
  mediaQ_->Flush();
  clock_->Reset();
  videoService_->Flush();
}

void Engine::PIMPL::StartPipeLine() {
  audioService_->Start();
  videoDecoderService_->Start();
  audioDecoderService_->Start();
  dataDecoderService_->Start();
}

// ---- Program tables and selection -----------------------------------------------------

SharedPointer<Engine::PIMPL::ProgramSelection> Engine::PIMPL::FindProgramSelection(
    int32_t programNumber) {
  for (const auto& selection : programSelections) {
    const media::PMT* pmt = selection->pmtSample.GetPMT();
    if (pmt != nullptr && pmt->GetProgramNumber() == programNumber) {
      return selection;
    }
  }
  return nullptr;
}

int Engine::PIMPL::UpdatePAT(const media::Sample& sample) {
  const media::PAT* pat = sample.GetPAT();
  if (pat == nullptr) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  {
    ConditionalVariable::LockGuard guard(cond_);
    const media::PAT* current = currentPAT.GetPAT();
    if (pat->GetNumPrograms() == 0 || (current != nullptr && current->IsEqualProgramMap(*pat))) {
      return STATUS_NOTHING_TO_DO;
    }
    ZVMAF_LOG_DEBUG(openParams_.logger, "New PAT:\n%s\n", sample.MediaSampleObjectToString().c_str());
    currentPAT = sample;
    programSelections.clear();
    selectedProgramNumber_ = pat->GetProgramNumber(0);
    ZVMAF_LOG_DEBUG(openParams_.logger, "Selected Program number %d\n", selectedProgramNumber_);
  }
  return UpdateProgramInfo();
}

namespace {

StreamChoice ChoiceAt(const media::PMT* pmt, int32_t index) {
  StreamChoice choice;
  if (pmt == nullptr || index < 0) return choice;
  choice.pid = pmt->GetStreamPID(index);
  choice.tsType = pmt->GetTSStreamType(index, media::PMT::KEY_MODE_INDEX);
  choice.described = pmt->GetMediaDesc(choice.desc, index, media::PMT::KEY_MODE_INDEX);
  return choice;
}

// The same stream of the same codec, as the demuxer learns more of it: FFmpeg takes the
// sound of stream type 3 for layer III until its first frames show layer II. A stream whose
// stream type changed comes from an input the demuxer opened again, and is another codec.
bool SameStreamRefined(const StreamChoice& before, const StreamChoice& after) {
  return before.described && after.described && before.pid == after.pid && before.tsType > 0 &&
         before.tsType == after.tsType && before.desc.GetSampleType() == after.desc.GetSampleType();
}

// Whether the choice went over to another stream, or to another codec on its PID: a stream
// that joins or leaves the table is no change of the streams that stay.
bool ChoiceReplaced(const StreamChoice& before, const StreamChoice& after) {
  if (before.pid < 0 || after.pid < 0) return false;
  if (before.pid != after.pid || before.described != after.described) return true;
  if (SameStreamRefined(before, after)) return false;
  return before.described && !after.desc.IsEqualMediaTypeSubType(before.desc);
}

}  // namespace

int Engine::PIMPL::UpdatePMT(const media::Sample& sample, bool& restartPipeLine, DecoderChoices& choices) {
  restartPipeLine = false;
  choices = DecoderChoices();
  const media::PMT* pmt = sample.GetPMT();
  if (pmt == nullptr) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  const SharedPointer<Logger>& logger = openParams_.logger;
  {
    ConditionalVariable::LockGuard guard(cond_);
    if (!currentPAT.HasObject()) {
      return STATUS_NOTHING_TO_DO;
    }
    ZVMAF_ASSERT_TEXT(currentPAT.GetPAT() != nullptr, "pat != NULL");
    ZVMAF_ASSERT_TEXT(selectedProgramNumber_ >= 0, "selectedProgramNumber_ >= 0");
    SharedPointer<ProgramSelection> selection = FindProgramSelection(pmt->GetProgramNumber());
    int32_t audioPID = -1;
    int32_t videoPID = -1;
    const bool created = !selection.HasObject();
    if (created) {
      selection.reset(new ProgramSelection());
      programSelections.push_back(selection);
    } else {
      const media::PMT* old = selection->pmtSample.GetPMT();
      if (old != nullptr && old->IsEqual(*pmt)) {
        return STATUS_NOTHING_TO_DO;
      }
      ZVMAF_LOG_BUDGETED(tableLineBudgets_, TableLineNowMS(), logger, Logger::LEVEL_DEBUG, "New PMT:\n%s\n",
                         sample.MediaSampleObjectToString().c_str());
      const bool selectedNow = pmt->GetProgramNumber() == selectedProgramNumber_;
      for (bool video : {false, true}) {
        int32_t& index = video ? selection->videoIndex : selection->audioIndex;
        int32_t& pid = video ? videoPID : audioPID;
        if (index < 0) continue;
        ZVMAF_ASSERT_TEXT(old != nullptr, "oldpmt != NULL");
        // A choice holds while its PID has a stream of the same codec, wherever the table now
        // lists it: a station that adds or drops another stream may list the rest in another
        // order. What the demuxer learns of a stream as it reads on (its bit rate, its sample
        // rate once the first frames are parsed, the codec it first guessed) changes the table
        // but not the stream: dropping the choice for it would start the decoders again and
        // lose the pictures up to the next key frame. The decoder of a refined codec is told.
        const StreamChoice before = ChoiceAt(old, index);
        const int32_t at = before.pid >= 0 ? pmt->GetStreamIndex(before.pid) : -1;
        const StreamChoice after = ChoiceAt(pmt, at);
        if (at >= 0 && before.described && after.described && after.desc.IsEqualMediaTypeSubType(before.desc)) {
          index = at;
          pid = after.pid;
        } else if (at >= 0 && SameStreamRefined(before, after)) {
          index = at;
          pid = after.pid;
          if (selectedNow) {
            (video ? choices.video : choices.audio) = true;
            (video ? choices.videoDesc : choices.audioDesc) = after.desc;
          }
        } else {
          index = -1;
        }
      }
    }
    selection->pmtSample = sample;
    ZVMAF_LOG_BUDGETED(tableLineBudgets_, TableLineNowMS(), logger, Logger::LEVEL_DEBUG,
                       "Process PMT aPID %d (idx %d), vPID %d (idx %d)\n", audioPID, selection->audioIndex, videoPID,
                       selection->videoIndex);
    const bool selected = pmt->GetProgramNumber() == selectedProgramNumber_;
    for (int32_t i = 0; i < pmt->GetNumStreams(); ++i) {
      media::Sample::Desc desc;
      if (!pmt->GetMediaDesc(desc, i, media::PMT::KEY_MODE_INDEX)) continue;
      const int32_t type = desc.GetSampleType();
      if (selection->audioIndex < 0 && type == media::proto::SAMPLE_TYPE_AUDIO_CES &&
          desc.GetAudioType() != 0) {
        selection->audioIndex = i;
        ZVMAF_LOG_BUDGETED(tableLineBudgets_, TableLineNowMS(), logger, Logger::LEVEL_DEBUG, "Selected Audio PID %d\n",
                           pmt->GetStreamPID(i));
        if (selected) {
          choices.audio = true;
          choices.audioDesc = desc;
        }
      } else if (selection->videoIndex < 0 && type == media::proto::SAMPLE_TYPE_VIDEO_CES &&
                 desc.GetVideoType() != 0) {
        selection->videoIndex = i;
        ZVMAF_LOG_BUDGETED(tableLineBudgets_, TableLineNowMS(), logger, Logger::LEVEL_DEBUG, "Selected Video PID %d\n",
                           pmt->GetStreamPID(i));
        if (selected) {
          choices.video = true;
          choices.videoDesc = desc;
        }
      } else if (type == media::proto::SAMPLE_TYPE_DATA_CES) {
        dataDecoderService_->SetSelectedProgramNumber(selectedProgramNumber_);
      }
    }
    if (selected) mediaQ_->SetSoundExpected(selection->audioIndex >= 0);
    // Only the program being played starts its decoders again, and only when its pictures
    // come from another stream or codec than before (another sender, a new program): a table
    // that adds or drops a stream, or names the same streams, leaves the picture and the sound
    // as they are. Starting all again would throw away the pictures decoded since the key
    // frame and the file read ahead of them, and wait for the next key frame. A stream that
    // joins (the demuxer often learns of the sound a table later than of the pictures, a
    // station adds its sound on air) is taken by its decoder as it comes; sound that goes over
    // to another stream or codec is followed by its decoder through its filter, as a choice
    // of the operator's is.
    const StreamChoice videoNow = ChoiceAt(pmt, selection->videoIndex);
    restartPipeLine = selected && (created || ChoiceReplaced(selection->followedVideo, videoNow));
    if (videoNow.pid >= 0) selection->followedVideo = videoNow;
  }
  return UpdateProgramInfo();
}

int Engine::PIMPL::UpdateProgramInfo() {
  Mutex::LockGuard infoGuard(programInfoMutex);
  {
    ConditionalVariable::LockGuard guard(cond_);
    programInfo.programMapInfos.clear();
    programInfo.selectedProgramNumber = selectedProgramNumber_;
    programInfo.pat->Clear();
    if (currentPAT.GetPAT() != nullptr) {
      currentPAT.GetPAT()->ToProtobufMessage(*programInfo.pat);
    }
    for (const auto& selection : programSelections) {
      SharedPointer<ProgramMapInfo> info(new ProgramMapInfo());
      const media::PMT* pmt = selection->pmtSample.GetPMT();
      if (pmt != nullptr) {
        info->pmt.Set(*pmt);
        info->selectedAudioStreamID = selection->audioIndex < 0 ? -1 : pmt->GetStreamPID(selection->audioIndex);
        info->selectedVideoStreamID = selection->videoIndex < 0 ? -1 : pmt->GetStreamPID(selection->videoIndex);
      }
      programInfo.programMapInfos.push_back(info);
    }
  }
  if (openParams_.programInfoCB) {
    openParams_.programInfoCB(programInfo);
  }
  return STATUS_SUCCESS;
}

int Engine::PIMPL::SetStreamIDActual(bool video, int32_t programNumber, int32_t streamID) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  SharedPointer<ProgramSelection> selection = FindProgramSelection(programNumber);
  if (!selection.HasObject()) {
    return STATUS_UNKNOWN_STREAM;
  }
  const media::PMT* pmt = selection->pmtSample.GetPMT();
  if (pmt == nullptr) {
    return STATUS_ERROR;
  }
  const int32_t index = pmt->GetStreamIndex(streamID);
  if (index < 0) {
    return STATUS_UNKNOWN_STREAM;
  }
  media::Sample::Desc desc;
  const bool hasDesc = pmt->GetMediaDesc(desc, index, media::PMT::KEY_MODE_INDEX);
  const int32_t wanted = video ? media::proto::SAMPLE_TYPE_VIDEO_CES : media::proto::SAMPLE_TYPE_AUDIO_CES;
  // A stream of the wrong kind is refused before anything changes, so the program keeps
  // its working choice.
  if (!hasDesc || desc.GetSampleType() != wanted) {
    return STATUS_UNKNOWN_STREAM;
  }
  (video ? selection->videoIndex : selection->audioIndex) = index;
  if (video) selection->followedVideo = ChoiceAt(pmt, index);
  choiceMade_ = true;
  if (programNumber != selectedProgramNumber_) {
    return STATUS_SUCCESS;
  }
  DecoderService& service = video ? *videoDecoderService_ : *audioDecoderService_;
  return service.SetSampleDesc(desc);
}

int Engine::PIMPL::SetStreamID(bool video, int32_t programNumber, int32_t streamID) {
  ZVMAF_LOG_DEBUG(openParams_.logger, video ? "SetVideoStreamID(%d)\n" : "SetAudioStreamID(%d)\n", streamID);
  int result;
  {
    ConditionalVariable::LockGuard guard(cond_);
    result = SetStreamIDActual(video, programNumber, streamID);
  }
  if (result != STATUS_SUCCESS) {
    return result;
  }
  return UpdateProgramInfo();
}

int Engine::PIMPL::SetProgramNumber(int32_t programNumber) {
  ZVMAF_LOG_DEBUG(openParams_.logger, "SetProgramNumber(%d)\n", programNumber);
  {
    ConditionalVariable::LockGuard guard(cond_);
    if (programNumber == selectedProgramNumber_) {
      return STATUS_SUCCESS;
    }
    const media::PAT* pat = currentPAT.GetPAT();
    bool inPAT = false;
    for (int32_t i = 0; pat != nullptr && i < pat->GetNumPrograms(); ++i) {
      inPAT = inPAT || pat->GetProgramNumber(i) == programNumber;
    }
    if (!inPAT || !FindProgramSelection(programNumber).HasObject()) {
      return STATUS_UNKNOWN_STREAM;
    }
    selectedProgramNumber_ = programNumber;
    choiceMade_ = true;
  }
  videoDecoderService_->Stop();
  audioDecoderService_->Stop();
  dataDecoderService_->Stop();
  {
    ConditionalVariable::LockGuard guard(audioService_->GetCond());
    audioService_->StopActual();
  }
  mediaQ_->Flush();
  clock_->Reset();
  {
    ConditionalVariable::LockGuard guard(cond_);
    SharedPointer<ProgramSelection> selection = FindProgramSelection(programNumber);
    const media::PMT* pmt = selection.HasObject() ? selection->pmtSample.GetPMT() : nullptr;
    mediaQ_->SetSoundExpected(pmt != nullptr && selection->audioIndex >= 0);
    if (pmt != nullptr) {
      SetStreamIDActual(true, programNumber,
                        selection->videoIndex < 0 ? -1 : pmt->GetStreamPID(selection->videoIndex));
      SetStreamIDActual(false, programNumber,
                        selection->audioIndex < 0 ? -1 : pmt->GetStreamPID(selection->audioIndex));
    }
    dataDecoderService_->SetSelectedProgramNumber(programNumber);
  }
  videoService_->Flush();
  audioService_->Start();
  videoDecoderService_->Start();
  audioDecoderService_->Start();
  dataDecoderService_->Start();
  return UpdateProgramInfo();
}

int Engine::PIMPL::GetProgramAssociationInfo(ProgramAssociationInfo& out) {
  if (!isOpen_.load()) {
    ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  Mutex::LockGuard guard(programInfoMutex);
  *out.pat = *programInfo.pat;
  out.programMapInfos = programInfo.programMapInfos;
  out.selectedProgramNumber = programInfo.selectedProgramNumber;
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Engine

int Engine::Create(SharedPointer<Engine>& out) {
  SharedPointer<Engine> newEngine(new Engine());
  ZVMAF_ASSERT_TEXT(newEngine.Get() != nullptr, "newEngine.Get() != NULL");
  out = newEngine;
  return STATUS_SUCCESS;
}

int Engine::Create(SharedPointer<Engine>& out, const OpenParams& params) {
  Create(out);
  return out->Open(params);
}

Engine::Engine() { mutex_.ConstructorInit(); }

Engine::~Engine() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  {
    Mutex::LockGuard guard(mutex_);
    pimpl_.reset();
    magic_ = 0;
  }
  if (filterLoad_.joinable()) filterLoad_.join();
}

int Engine::Open(const OpenParams& params) {
  Mutex::LockGuard guard(mutex_);
  if (!filterLoad_.joinable()) {
    filterLoad_ = std::thread([] {
      Thread::SetName("FilterLoad");
      LoadFilterLibrary();
    });
  }
  pimpl_.reset();
  pimpl_.reset(new PIMPL());
  const int status = pimpl_->Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(params.logger, "Error '%s' Opening Engine.\n", StatusName(status));
    pimpl_.reset();
  }
  return status;
}

int Engine::Close() {
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  // A closed engine may live on (the C interface keeps a player's engine until the process
  // ends): its loading thread ends with the close, not at the destructor.
  if (filterLoad_.joinable()) filterLoad_.join();
  return STATUS_SUCCESS;
}

namespace {

// Calls `operation` with the open engine's implementation under the engine's lock;
// `unopened` when the engine is not open.
template <typename Result, typename Implementation, typename Operation>
Result CallOpenEngine(Mutex& mutex, SharedPointer<Implementation>& pimpl, Result unopened, Operation&& operation) {
  Mutex::LockGuard guard(mutex);
  if (!pimpl.HasObject()) return unopened;
  return operation(*pimpl);
}

}  // namespace

int Engine::Start() {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED, [](PIMPL& p) { return p.Start(); });
}
int Engine::Stop() {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED, [](PIMPL& p) { return p.Stop(); });
}
int Engine::Pause() {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED, [](PIMPL& p) { return p.Pause(); });
}
int Engine::UnPause() {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED, [](PIMPL& p) { return p.UnPause(); });
}
int32_t Engine::GetState() {
  return CallOpenEngine<int32_t>(mutex_, pimpl_, 0, [](PIMPL& p) { return p.GetState(); });
}

int Engine::SetProgramNumber(int32_t programNumber) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [programNumber](PIMPL& p) { return p.SetProgramNumber(programNumber); });
}
int Engine::SetVideoStreamID(int32_t programNumber, int32_t streamID) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [=](PIMPL& p) { return p.SetStreamID(true, programNumber, streamID); });
}
int Engine::SetAudioStreamID(int32_t programNumber, int32_t streamID) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [=](PIMPL& p) { return p.SetStreamID(false, programNumber, streamID); });
}
int Engine::SetVideoStreamID(int32_t streamID) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [streamID](PIMPL& p) { return p.SetStreamID(true, p.selectedProgramNumber_, streamID); });
}
int Engine::SetAudioStreamID(int32_t streamID) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [streamID](PIMPL& p) { return p.SetStreamID(false, p.selectedProgramNumber_, streamID); });
}
int Engine::GetProgramAssociationInfo(ProgramAssociationInfo& out) {
  return CallOpenEngine<int>(mutex_, pimpl_, STATUS_UNOPENED,
                             [&out](PIMPL& p) { return p.GetProgramAssociationInfo(out); });
}

namespace {

// Volume and mute belong to the mixer the player plays on, under the audio service's lock.
template <typename Result, typename Operation>
Result MixerOperation(AudioService* service, Result missing, Operation&& operation) {
  if (service == nullptr) {
    return missing;
  }
  ConditionalVariable::LockGuard guard(service->GetCond());
  if (!service->GetMixer().HasObject()) {
    return missing;
  }
  return operation(service->GetMixer().GetRef());
}

}  // namespace

int Engine::SetVolume(int32_t volume) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return MixerOperation(pimpl_->audioService_.Get(), static_cast<int>(STATUS_UNOPENED),
                        [volume](audioio::Mixer& m) { return m.SetVolume(static_cast<uint32_t>(volume)); });
}

int32_t Engine::GetVolume() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return 0;
  return MixerOperation(pimpl_->audioService_.Get(), 0,
                        [](audioio::Mixer& m) { return static_cast<int32_t>(m.GetVolume()); });
}

int Engine::Mute() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return MixerOperation(pimpl_->audioService_.Get(), static_cast<int>(STATUS_UNOPENED),
                        [](audioio::Mixer& m) { return m.Mute(); });
}

int Engine::UnMute() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  return MixerOperation(pimpl_->audioService_.Get(), static_cast<int>(STATUS_UNOPENED),
                        [](audioio::Mixer& m) { return m.UnMute(); });
}

bool Engine::GetMute() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return false;
  return MixerOperation(pimpl_->audioService_.Get(), false,
                        [](audioio::Mixer& m) { return m.GetMute(); });
}

int Engine::SetLatency(uint32_t latencyMS) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  pimpl_->latencyMS.store(static_cast<int32_t>(latencyMS));
  if (pimpl_->audioService_.HasObject()) {
    pimpl_->audioService_->SetLatency(latencyMS);
  }
  if (pimpl_->videoService_.HasObject()) {
    pimpl_->videoService_->SetLatencyTarget(latencyMS);
  }
  return STATUS_SUCCESS;
}

uint32_t Engine::GetLatency() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return 0;
  return static_cast<uint32_t>(pimpl_->latencyMS.load());
}

int Engine::SetNoAudio(bool noAudio) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject() || !pimpl_->state_.HasObject()) return STATUS_UNOPENED;
  pimpl_->state_->SetNoAudio(noAudio);
  return STATUS_SUCCESS;
}

// ---- Statistics ----------------------------------------------------------------------

int Engine::ClearInputSRTStats() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  SharedPointer<IOStats::PipeLineNode> input = pimpl_->myIOStats_.GetInputNode();
  if (input.HasObject()) input->ClearEndPointSRTStats();
  return STATUS_SUCCESS;
}

int Engine::ClearInputStats() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  SharedPointer<IOStats::PipeLineNode> input = pimpl_->myIOStats_.GetInputNode();
  if (input.HasObject()) input->ClearStats();
  return STATUS_SUCCESS;
}

int Engine::ClearIOStats(int32_t nodeID) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  const NodeStats node = pimpl_->myIOStats_.Find(nodeID);
  if (node.HasObject()) node.GetNode()->ClearStats();
  return STATUS_SUCCESS;
}

int Engine::ClearPipeLineIOStats() {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  for (const auto& entry : pimpl_->myIOStats_.GetNodes()) {
    if (entry.second.HasObject()) entry.second.GetNode()->ClearStats();
  }
  return STATUS_SUCCESS;
}

int Engine::GetInputStats(iostats::proto::IOStats& out) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  out.Clear();
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  SharedPointer<IOStats::PipeLineNode> input = pimpl_->myIOStats_.GetInputNode();
  if (input.HasObject()) input->ToProtobufMessage(out, true);
  return STATUS_SUCCESS;
}

int Engine::GetIOStats(iostats::proto::IOStats& out, int32_t nodeID) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  out.Clear();
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  const NodeStats node = pimpl_->myIOStats_.Find(nodeID);
  if (node.HasObject() && !node.GetNode()->ToProtobufMessage(out, true)) {
    out.Clear();
  }
  return STATUS_SUCCESS;
}

int Engine::GetPipeLineIOStats(iostats::proto::PipeLine& out) {
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) return STATUS_UNOPENED;
  out.Clear();
  if (!pimpl_->isOpen_.load()) {
    pimpl_->ReportNotOpen(__func__);
    return STATUS_UNOPENED;
  }
  IOStats::PipeLine::ToProtobufMessage(&out, pimpl_->myIOStats_.GetPipeLine(), true);
  return STATUS_SUCCESS;
}

}  // namespace player
}  // namespace zvmaf
