#include "zvmaf/player/zvmaf_player_decoder_service.h"

#include "zvmaf/player/zvmaf_player_services_private.h"

namespace zvmaf {
namespace player {

int QueueDecodedSample(DecodedMediaQueue& queue, const media::Sample& sample, int64_t timeOutMS,
                       const std::atomic<bool>* stopNow) {
  if (!sample.HasObject() || !sample.IsMediaSample()) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  const media::Sample::Desc* desc = sample.GetSampleDesc();
  if (desc == nullptr) {
    return STATUS_ERROR;
  }
  SharedPointer<media::SampleList> list;
  switch (desc->GetSampleType()) {
    case media::proto::SAMPLE_TYPE_DATA_CES:
      list = queue.data;
      break;
    case media::proto::SAMPLE_TYPE_PICTURE:
      list = queue.video;
      break;
    case media::proto::SAMPLE_TYPE_AUDIO_CES:
      list = queue.audio;
      break;
    default:
      return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  // Sound is counted before the insert wakes the audio service, which reads the total at
  // once: counted after, the buffer that fills the prebuffer would leave the service asleep
  // until the next one came, or for good at the end of the sound.
  const bool sound = desc->GetSampleType() == media::proto::SAMPLE_TYPE_AUDIO_CES;
  if (sound) {
    queue.AddQueuedAudio(sample);
  }
  Timer timer;
  int status = STATUS_TIMEDOUT;
  do {
    status = list->PushBack(sample, stopNow == nullptr ? timeOutMS : 100);
  } while (stopNow != nullptr && status == STATUS_TIMEDOUT && !stopNow->load() &&
           timer.GetElapsedTimeMS() <= timeOutMS - 1);
  if (status != STATUS_SUCCESS) {
    if (sound) {
      queue.RemoveQueuedAudio(sample);
    }
    return status;
  }
  if (desc->GetSampleType() == media::proto::SAMPLE_TYPE_PICTURE) {
    queue.AddQueuedPicture(sample);
  }
  return STATUS_SUCCESS;
}

namespace {

// A picture's stamps step back only by their reordering, a fraction of a second; a leap of
// less than half a second, a picture or a few lost, is left to the decoder's concealment.
constexpr int64_t kStampBreak90KHz = 90000 / 2;
constexpr int64_t kStampBreakFrames = 10;
constexpr int64_t kStampWrap90KHz = int64_t{1} << 33;

}  // namespace

namespace {

// The signed step from one stamp to the next, the shorter way round the 33-bit wrap.
int64_t StampStep(int64_t before90KHz, int64_t after90KHz) {
  int64_t step = (after90KHz - before90KHz) % kStampWrap90KHz;
  if (step >= kStampWrap90KHz / 2) step -= kStampWrap90KHz;
  if (step < -kStampWrap90KHz / 2) step += kStampWrap90KHz;
  return step;
}

}  // namespace

bool VideoStampsBreak(int64_t before90KHz, int64_t after90KHz, int64_t frame90KHz) {
  const int64_t invalid = TimeStamp::GetInValidValue();
  if (before90KHz == invalid || after90KHz == invalid) return false;
  const int64_t step = StampStep(before90KHz, after90KHz);
  return step < -kStampBreak90KHz || step > std::max(kStampBreak90KHz, kStampBreakFrames * frame90KHz);
}

bool VideoStampTimeline::Take(int64_t now90KHz, int64_t frame90KHz) {
  const bool broke = VideoStampsBreak(last_, now90KHz, std::max(frame90KHz, step_));
  if (broke) {
    breakStep_ = now90KHz - last_ - std::max(frame90KHz, step_);
    step_ = 0;
  } else if (last_ != TimeStamp::GetInValidValue() && now90KHz != TimeStamp::GetInValidValue()) {
    if (const int64_t step = StampStep(last_, now90KHz); step > 0) step_ = step;
  }
  last_ = now90KHz;
  return broke;
}

void VideoStampTimeline::Reset() { *this = VideoStampTimeline(); }

LivePictureJudge::Action LivePictureJudge::Take(const Picture& picture) {
  using media::InputBreaks;
  const InputBreaks& told = picture.breaks;
  const bool toldSilence = told.Has(InputBreaks::kSilence) &&
                           int64_t{told.silenceMS} * 1000000 >= (seen_ ? QuietBoundNS() : kInputQuietNS);
  const bool quiet = seen_ && (picture.atNS >= QuietAtNS() || toldSilence);
  // What the input knows for certain: the pictures after another source's start or after a
  // loss may lack whole references, whatever their stamps say.
  const bool toldBreak = seen_ && (told.Has(InputBreaks::kNewSource) || told.Has(InputBreaks::kPacketsLost) ||
                                   told.Has(InputBreaks::kDamaged));
  const bool otherStream = seen_ && (picture.pid != lastPID_ || picture.codec != lastCodec_);
  const bool lost = picture.packetsLost || lastLost_;
  Action action = GO_ON;
  const int64_t before = stamps_.Last();
  const bool broke = stamps_.Take(picture.stamp90KHz, picture.frame90KHz);
  if (toldBreak) {
    action = quiet ? RESTART_DROPPING_HELD : RESTART;
  } else if (broke) {
    if (quiet) {
      action = RESTART_DROPPING_HELD;
    } else if (picture.keyFrame || lost || otherStream) {
      action = RESTART;
    } else {
      action = STEP;
      step_.beforeTicks = before;
      step_.stepTicks = stamps_.BreakStep();
    }
  }
  // A pause the stream came back from, not one after which another stream began.
  if (seen_ && (action == GO_ON || action == STEP)) {
    longestPauseNS_ = std::max(longestPauseNS_, picture.atNS - lastAtNS_);
  }
  seen_ = true;
  lastAtNS_ = picture.atNS;
  lastLost_ = picture.packetsLost;
  lastPID_ = picture.pid;
  lastCodec_ = picture.codec;
  return action;
}

int64_t LivePictureJudge::QuietBoundNS() const { return std::max(kInputQuietNS, 2 * longestPauseNS_); }

int64_t LivePictureJudge::QuietAtNS() const {
  if (!seen_) return kNever;
  return lastAtNS_ + QuietBoundNS();
}

void LivePictureJudge::Reset() { *this = LivePictureJudge(); }

DecoderService::DecoderService(const NodeStats& inputQueue, const NodeStats& decoder,
                               const NodeStats& outputQueue, const SharedPointer<Logger>& logger)
    : ServiceThread("DecoderService", logger),
      inputQueueStats_(inputQueue),
      decoderStats_(decoder),
      outputQueueStats_(outputQueue) {}

DecoderService::~DecoderService() {
  CloseForGood();
  if (workQueue_.HasObject()) {
    workQueue_->RemoveInsertionListener(&cond_);
  }
  if (state_.HasObject()) {
    state_->RemoveListener(&cond_);
  }
}

int DecoderService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                         const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  // Listeners are removed and added outside cond_: a concurrent broadcast holds the list of
  // listeners while it takes each listener's lock.
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  state_ = state;
  DecoderDriver::InitParams init;
  init.decoderName = params.decoderName;
  init.deviceID = params.deviceID;
  init.logger = logger_;
  init.decoderStats = decoderStats_.GetNode();
  keptForDrain_ = false;
  int status = CreateDecoderDriver(init, driver_);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "Creating Decoder Driver.\n");
    CloseActual();
    return status;
  }
  status = media::SampleList::Create(workQueue_, kWorkQueueCapacity);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "Creating Decoder Queue.\n");
    CloseActual();
    return status;
  }
  bool initialized = dbgDecodeAvg_.Init(100);
  ZVMAF_ASSERT_TEXT(initialized, "dbgDecodeAvg_.Init(100)");
  initialized = dbgVPPAvg_.Init(100);
  ZVMAF_ASSERT_TEXT(initialized, "dbgVPPAvg_.Init(100)");
  isOpen_ = true;
  guard.UnLock();
  workQueue_->AddInsertionListener(&cond_);
  state_->AddListener(&cond_);
  return STATUS_SUCCESS;
}

int DecoderService::PrepareStart() {
  if (!isOpen_) {
    return STATUS_UNOPENED;
  }
  // A sample spooled while the service was stopping may still sit here; it belongs to the
  // stream before the stop, so it is dropped rather than decoded.
  workQueue_->Flush();
  return STATUS_SUCCESS;
}

int DecoderService::Stop() {
  const int result = ServiceThread::Stop();
  // The queue is empty now: a thread waiting for room goes on.
  TellRoom(true);
  return result;
}

void DecoderService::ResetAfterStop() {
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
  if (driver_.HasObject()) {
    driver_->Reset();
  }
  converter_.reset();
  converterHeld_ = 0;
  interlacedSeen_ = false;
  livePictures_.Reset();
  decodedSinceQuiet_ = false;
  provisional_ = media::Sample();
  inputEnded_.store(false);
}

void DecoderService::ResetOnClose() {
  dbgDecodeAvg_.Reset();
  dbgVPPAvg_.Reset();
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
}

int DecoderService::SetSampleDesc(const media::Sample::Desc& desc) {
  sampleDesc_ = desc;
  if (!driver_.HasObject()) {
    return STATUS_UNOPENED;
  }
  return driver_->CreateFilter(desc);
}

int DecoderService::Spool(const media::Sample& sample) { return SpoolActual(sample, true); }

int DecoderService::SpoolUntold(const media::Sample& sample) { return SpoolActual(sample, false); }

int DecoderService::SpoolActual(const media::Sample& sample, bool tell) {
  if (GetThreadState() != THREAD_STATE_RUNNING || !workQueue_.HasObject()) {
    return STATUS_UNOPENED;
  }
  if (!sample.HasObject() || !sample.IsMediaSample()) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  // The input went on (a file's next pass, a pipe's next writer); the engine's own samples
  // without data (a fence, a stream's end) are no part of it.
  if (sample.GetSampleBufferSize() > 0) {
    inputEnded_.store(false);
    if (sample.IsVideo()) mediaQ_->NoteCompressedPicture(::zvmaf::Clock::OrSteady(openParams_.timeSource)->NowNS());
  }
  return tell ? workQueue_->PushBack(sample, 0) : workQueue_->PushBackUntold(sample);
}

void DecoderService::TellSpooled() {
  if (workQueue_.HasObject()) workQueue_->TellInsertion();
}

int64_t DecoderService::GetQueueSize() { return workQueue_.HasObject() ? workQueue_->GetCount() : 0; }

void DecoderService::SetRoomListener(ConditionalVariable* listener, int64_t count) {
  roomCount_.store(count);
  roomListener_.store(listener);
}

void DecoderService::TellRoom(bool emptied) {
  ConditionalVariable* listener = roomListener_.load();
  // Taken while the listener's thread looks at the count and waits, the broadcast reaches it
  // once it waits; a count the engine has raised again since means it is not waiting yet.
  // Whether it waits for this queue is read under its lock, where it is set.
  if (listener == nullptr || (!emptied && workQueue_->GetCount() != roomCount_.load())) return;
  ConditionalVariable::ScopedLockK guard(*listener);
  if (emptied || roomWanted_.load()) listener->Broadcast();
}

int DecoderService::ThreadFunction() {
  inputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  outputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  EnterThread();
  int lastError = 0;
  Timer errorTimer, queueTimer, convertTimer, decodeTimer;
  for (;;) {
    if (stopNow_.load()) {
      LeaveThread();
      return 0;
    }
    media::Sample input;
    if (state_->Get() != State::PLAYING || workQueue_->PopFront(input) != STATUS_SUCCESS) {
      // With nothing to decode: what the converter holds goes once it has taken nothing for
      // a while, what the decoder holds once a live input has gone quiet.
      const int64_t convertAtNS = converterHeld_ > 0 ? converterFedNS_ + kConverterIdleNS : LivePictureJudge::kNever;
      const int64_t quietAtNS = decodedSinceQuiet_ ? livePictures_.QuietAtNS() : LivePictureJudge::kNever;
      const int64_t endedAtNS = inputEnded_.load() ? takenNS_ + kEndedDrainNS : LivePictureJudge::kNever;
      const int64_t dueAtNS = std::min({convertAtNS, quietAtNS, endedAtNS});
      if (dueAtNS == LivePictureJudge::kNever || state_->Get() != State::PLAYING) {
        cond_.Wait();
        continue;
      }
      const SharedPointer<::zvmaf::Clock> time = ::zvmaf::Clock::OrSteady(openParams_.timeSource);
      const int64_t nowNS = time->NowNS();
      if (nowNS < dueAtNS) {
        time->WaitUntilNS(cond_, dueAtNS);
        continue;
      }
      cond_.UnLock();
      if (nowNS >= endedAtNS && inputEnded_.exchange(false)) {
        decodedSinceQuiet_ = false;
        ZVMAF_LOG_DEBUG(logger_, "Input ended: the decoder gives out the pictures it held.\n");
        driver_->Drain();
        HandleDriverOutputs(decodeTimer, queueTimer, convertTimer);
        DrainConverter(queueTimer);
      } else if (nowNS >= quietAtNS) {
        decodedSinceQuiet_ = false;
        GiveOutHeld(decodeTimer, queueTimer, convertTimer);
      } else {
        DrainConverter(queueTimer);
      }
      cond_.Lock();
      continue;
    }
    cond_.UnLock();
    takenNS_ = ::zvmaf::Clock::OrSteady(openParams_.timeSource)->NowNS();
    TellRoom(false);
    inputQueueStats_.UpdateOutputSample(input, kProcess, 1);
    const bool isVideo = input.IsVideo();
    if (isVideo) {
      decodeTimer.Reset();
      const bool live = IsLive();
      // Only a live input pauses and is drained in place; a file's decoder keeps nothing for it.
      if (live != keptForDrain_) {
        driver_->KeepForDrainInPlace(live);
        keptForDrain_ = live;
      }
      if (live ? !JudgeLivePicture(input, decodeTimer, queueTimer, convertTimer)
               : media::InputBreaksOf(input).Has(media::InputBreaks::kProvisional)) {
        cond_.Lock();
        continue;
      }
    }
    const int result = driver_->Process(input);
    // A decoder that waits for its first key frame has said so already; that is no error.
    if (result != STATUS_SUCCESS && result != STATUS_OPERATION_FAILED && result != STATUS_NO_KEYFRAME &&
        (result != lastError || errorTimer.GetElapsedTimeS() >= 10)) {
      ZVMAF_LOG_ERROR(logger_, "Error '%s' Calling Decoder on \n%s\n", StatusName(result),
                      SampleText(input).c_str());
      errorTimer.Reset();
      lastError = result;
    }
    media::Sample output;
    int outputStatus;
    while ((outputStatus = driver_->GetOutput(output)) == STATUS_SUCCESS) {
      HandleOutput(output, isVideo, decodeTimer, queueTimer, convertTimer);
      output = media::Sample();
    }
    if (outputStatus != STATUS_NO_OUTPUT) {
      ZVMAF_LOG_ERROR(logger_, "Error '%s' Getting Decoder Output on \n%s\n", StatusName(outputStatus),
                      SampleText(input).c_str());
    }
    if (isVideo && reportTimer_.GetElapsedTimeS() >= 5) {
      ReportQueueLevels();
      reportTimer_.Reset();
    }
    cond_.Lock();
  }
}

bool DecoderService::IsLive() const {
  // A file that loops steps back by design, and its decoder gives out every picture it holds;
  // only a live input's break is another sender's timeline, and only a live input goes quiet.
  const std::atomic<int32_t>* mode = streamMode_.load();
  return mode != nullptr && mode->load() == Engine::STREAM_MODE_LIVE;
}

bool DecoderService::JudgeLivePicture(const media::Sample& input, Timer& decodeTimer, Timer& queueTimer,
                                      Timer& convertTimer) {
  const media::Sample::Desc* desc = input.GetSampleDesc();
  const TimeStamp* stamp = desc != nullptr ? desc->GetDTSorPTSorOther() : nullptr;
  LivePictureJudge::Picture picture;
  picture.stamp90KHz = stamp != nullptr && stamp->IsValid() ? stamp->Get90KHz() : TimeStamp::GetInValidValue();
  if (const media::VideoSampleDesc* video = desc != nullptr ? desc->GetVideoSampleDesc() : nullptr) {
    const auto& rate = video->GetFrameRate();
    if (rate.GetNumerator() > 0 && rate.GetDenominator() > 0) {
      picture.frame90KHz = int64_t{90000} * rate.GetDenominator() / rate.GetNumerator();
    }
    picture.keyFrame = video->IsKeyFrame();
  }
  if (desc != nullptr) {
    picture.pid = desc->GetPID();
    picture.codec = desc->GetVideoType();
  }
  picture.packetsLost = LostPacketsWithin(input);
  picture.breaks = media::InputBreaksOf(input);
  // A picture the input fell silent in, as far as it came (over a second ago): the decoder
  // takes it once whole, and only a drain of what it holds decodes this copy, made at once.
  if (picture.breaks.Has(media::InputBreaks::kProvisional)) {
    provisional_ = input;
    decodedSinceQuiet_ = false;
    GiveOutHeld(decodeTimer, queueTimer, convertTimer);
    return false;
  }
  provisional_ = media::Sample();
  picture.atNS = ::zvmaf::Clock::OrSteady(openParams_.timeSource)->NowNS();
  const int64_t before = livePictures_.Last();
  const LivePictureJudge::Action action = livePictures_.Take(picture);
  decodedSinceQuiet_ = true;
  const bool decode = !LivePictureJudge::Damaged(picture);
  if (action == LivePictureJudge::GO_ON) return decode;
  if (action == LivePictureJudge::STEP) {
    ZVMAF_LOG_DEBUG(logger_, "Video stamps step (%lld -> %lld) in a stream that goes on: decoded on.\n",
                    static_cast<long long>(before), static_cast<long long>(picture.stamp90KHz));
    mediaQ_->NoteContinuedStep(livePictures_.Step());
    return decode;
  }
  const media::InputBreaks& told = picture.breaks;
  using media::InputBreaks;
  const char* cause = told.Has(InputBreaks::kNewSource)                                    ? "another source"
                      : told.Has(InputBreaks::kPacketsLost) || told.Has(InputBreaks::kDamaged) ? "packets lost"
                                                                                              : "";
  if (*cause != 0) {
    ZVMAF_LOG_DEBUG(logger_, "The input tells of %s before the picture at %lld: the decoder starts again at the next "
                    "key frame%s.\n", cause, static_cast<long long>(picture.stamp90KHz),
                    action == LivePictureJudge::RESTART ? "" : ", what it held dropped");
  } else {
    ZVMAF_LOG_DEBUG(logger_, "Video stamps break (%lld -> %lld): the decoder starts again at the next key frame%s.\n",
                    static_cast<long long>(before), static_cast<long long>(picture.stamp90KHz),
                    action == LivePictureJudge::RESTART ? "" : ", what it held dropped");
  }
  if (action == LivePictureJudge::RESTART_DROPPING_HELD) {
    driver_->Reset();
    return decode;
  }
  // The pictures it holds for reordering are the old timeline's last: they are shown as
  // theirs, and only a concealed one is left to the pacing's rule for a late picture.
  const int status = driver_->Drain();
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_DEBUG(logger_, "Error '%s' Draining the Decoder at the Stamps' Break.\n", StatusName(status));
  }
  HandleDriverOutputs(decodeTimer, queueTimer, convertTimer);
  return decode;
}

void DecoderService::GiveOutHeld(Timer& decodeTimer, Timer& queueTimer, Timer& convertTimer) {
  // What the decoder holds is worked out out of sight, a picture at a time; the stream going on
  // ends that at once, and the decoder then gives those pictures out itself.
  const int status = driver_->DrainInPlace(
      [this] { return stopNow_.load() || state_->Get() != State::PLAYING || workQueue_->GetCount() > 0; },
      provisional_);
  if (status == STATUS_SUCCESS) {
    ZVMAF_LOG_DEBUG(logger_, "Video input quiet: the decoder gives out the pictures it held.\n");
    HandleDriverOutputs(decodeTimer, queueTimer, convertTimer);
  }
  if (converterHeld_ > 0) DrainConverter(queueTimer);
}

void DecoderService::HandleDriverOutputs(Timer& decodeTimer, Timer& queueTimer, Timer& convertTimer) {
  media::Sample output;
  while (driver_->GetOutput(output) == STATUS_SUCCESS) {
    HandleOutput(output, true, decodeTimer, queueTimer, convertTimer);
    output = media::Sample();
  }
}

void DecoderService::HandleOutput(media::Sample output, bool inputIsVideo, Timer& decodeTimer,
                                  Timer& queueTimer, Timer& convertTimer) {
  if (inputIsVideo) {
    dbgDecodeAvg_.AddSample(decodeTimer.GetElapsedTimeUS());
  }
  const media::Sample::Desc* desc = output.GetSampleDesc();
  if (desc == nullptr) {
    return;
  }
  decoderStats_.UpdateOutputSample(output, IOStats::IOOP_UNSET, 0);
  if (reinterpret_cast<uintptr_t>(output.GetSampleBuffer()) % 16 != 0) {
    ZVMAF_LOG_DEBUG(logger_, "Decoder output sample is not aligned!\n");
  }
  const int32_t type = desc->GetSampleType();
  if (type != media::proto::SAMPLE_TYPE_AUDIO_CES && type != media::proto::SAMPLE_TYPE_PICTURE) {
    outputQueueStats_.UpdateInputSample(output, kProcessError, 1);
    return;
  }
  if (type == media::proto::SAMPLE_TYPE_PICTURE) {
    const media::PictureSampleDesc* picture = desc->GetPictureSampleDesc();
    if (picture == nullptr) {
      ZVMAF_LOG_DEBUG(logger_, "Discarding non-picture sample\n");
      return;
    }
    const int32_t wanted = openParams_.pictureFormat;
    const bool interlaced = media::IsInterlaced(static_cast<media::proto::FieldType>(picture->GetFieldType()));
    const bool convert = (wanted != 0 && wanted != picture->GetPixelFormat()) || (openParams_.deinterlace && interlaced);
    if (convert) {
      interlacedSeen_ = interlacedSeen_ || interlaced;
      // Made again only for another format, size or field order: what else a stream's
      // pictures carry (their aspect, colour range) passes through the graph with each.
      // Progressive pictures are converted without the deinterlacer, which holds each
      // picture back until the next comes (and a live input's pauses drain it and have it
      // made again).
      const bool deinterlace = openParams_.deinterlace && interlacedSeen_;
      const bool reuse = converter_.HasObject() &&
                         converterParams_.inputPixelFormat == picture->GetPixelFormat() &&
                         converterParams_.width == picture->GetResolution().GetWidth() &&
                         converterParams_.height == picture->GetResolution().GetHeight() &&
                         converterParams_.deinterlace == deinterlace;
      if (!reuse) {
        DrainConverter(queueTimer);
        PictureConverter::Params params;
        params.inputPixelFormat = picture->GetPixelFormat();
        params.width = picture->GetResolution().GetWidth();
        params.height = picture->GetResolution().GetHeight();
        params.aspectWidth = picture->GetPixelAspectRatio().GetWidth();
        params.aspectHeight = picture->GetPixelAspectRatio().GetHeight();
        params.outputPixelFormat = wanted;
        params.deinterlace = deinterlace;
        params.logger = logger_;
        const int status = CreatePictureConverter(params, converter_);
        if (status != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Error '%s' Creating Video Filter.\n", StatusName(status));
          converter_.reset();
        } else {
          ZVMAF_LOG_DEBUG(logger_,
                          "Created Video Processing Filter:\n    Input:\n        Pixel Format: %s -> %s\n"
                          "        Resolution: %dx%d\n        Pixel Aspect Ratio: %dx%d\n",
                          media::ToString(static_cast<media::proto::PixelFormat>(params.inputPixelFormat)),
                          media::ToString(static_cast<media::proto::PixelFormat>(wanted)), params.width,
                          params.height, params.aspectWidth, params.aspectHeight);
          converterParams_ = params;
        }
      }
      if (converter_.HasObject()) {
        media::Sample stale;
        while (converter_->GetOutput(stale) == STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Spurious Video in the Sink.\n");
          converterHeld_ = std::max<int64_t>(converterHeld_ - 1, 0);
        }
        convertTimer.Reset();
        if (converter_->Process(output) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Calling Video Processor.\n");
        } else {
          ++converterHeld_;
          converterFedNS_ = ::zvmaf::Clock::OrSteady(openParams_.timeSource)->NowNS();
        }
        // A graph that holds pictures back (deinterlacing looks one ahead) hands this one
        // out later: nothing is queued now, rather than the picture in the wrong format and
        // then again converted.
        media::Sample converted;
        int status = converter_->GetOutput(converted);
        if (status == STATUS_SUCCESS) {
          dbgVPPAvg_.AddSample(convertTimer.GetElapsedTimeUS());
          do {
            converterHeld_ = std::max<int64_t>(converterHeld_ - 1, 0);
            QueueOutput(converted, queueTimer);
            converted = media::Sample();
          } while (converter_->GetOutput(converted) == STATUS_SUCCESS);
          return;
        }
        if (status == STATUS_NO_OUTPUT) {
          return;
        }
        ZVMAF_LOG_ERROR(logger_, "Error '%s' Running Video Filter.\n", StatusName(status));
      }
    }
  }
  QueueOutput(output, queueTimer);
}

void DecoderService::DrainConverter(Timer& queueTimer) {
  if (converter_.HasObject() && converterHeld_ > 0 && converter_->Drain() == STATUS_SUCCESS) {
    media::Sample converted;
    while (converter_->GetOutput(converted) == STATUS_SUCCESS) {
      QueueOutput(converted, queueTimer);
      converted = media::Sample();
    }
  }
  converter_.reset();
  converterHeld_ = 0;
}

void DecoderService::SetStreamMode(const std::atomic<int32_t>* streamMode) { streamMode_.store(streamMode); }

void DecoderService::InputEnded() {
  inputEnded_.store(true);
  ConditionalVariable::LockGuard guard(cond_);
  cond_.Broadcast();
}

void DecoderService::WaitForPictureRoom(Timer& queueTimer) {
  const std::atomic<int32_t>* mode = streamMode_.load();
  const SharedPointer<media::SampleList>& list = mediaQ_->video;
  const SharedPointer<::zvmaf::Clock> time = ::zvmaf::Clock::OrSteady(openParams_.timeSource);
  const int64_t deadlineNS = time->NowNS() + (kQueueTimeOutMS - queueTimer.GetElapsedTimeMS()) * 1000000;
  const auto wanted = [&] {
    return !stopNow_.load() && mode->load() != Engine::STREAM_MODE_LIVE &&
           list->GetCount() >= DecodedMediaQueue::ON_DEMAND_PICTURES && time->NowNS() < deadlineNS;
  };
  if (mode == nullptr || !wanted()) {
    return;
  }
  // Woken by each picture the list gives up (a flush empties it), and by the stop, which
  // broadcasts cond_ with the stop flag set under it. The list wakes its listeners with its
  // own lock released, taking ours; ours is not held while the listener comes and goes, since
  // the list's registry waits for a wake-up under way.
  list->AddRemovalListener(&cond_);
  cond_.Lock();
  while (wanted()) {
    time->WaitUntilNS(cond_, deadlineNS);
  }
  cond_.UnLock();
  list->RemoveRemovalListener(&cond_);
}

void DecoderService::QueueOutput(const media::Sample& output, Timer& queueTimer) {
  queueTimer.Reset();
  const media::Sample::Desc* desc = output.GetSampleDesc();
  if (desc != nullptr && desc->GetSampleType() == media::proto::SAMPLE_TYPE_PICTURE) {
    WaitForPictureRoom(queueTimer);
  }
  const int status = QueueDecodedSample(
      *mediaQ_, output, std::max<int64_t>(kQueueTimeOutMS - queueTimer.GetElapsedTimeMS(), 100), &stopNow_);
  if (status != STATUS_SUCCESS && !stopNow_.load()) {
    ZVMAF_LOG_ERROR(logger_, "Error '%s' while queuing \n%s\n", StatusName(status),
                    SampleText(output).c_str());
  }
  outputQueueStats_.UpdateInputSample(
      output, IOStats::SelectOperation(status == STATUS_SUCCESS, kProcess, kProcessError), 1);
}

void DecoderService::ReportQueueLevels() {
  ZVMAF_ASSERT_TEXT(workQueue_.HasObject(), "workQueue_.HasObject()");
  ZVMAF_ASSERT_TEXT(mediaQ_.HasObject(), "mediaQ_.HasObject()");
  const int64_t audioMS = mediaQ_->GetQueuedAudioMS();
  const int64_t videoMS = mediaQ_->GetQueuedVideoMS();
  ZVMAF_LOG_DEBUG(logger_,
                  "Queued A/V levels at decoder: W:%lld/%lld AD:%lld/%d VD:%lld/%d A:%lluMS V:%lluMS avg "
                  "video decode time %lldUS - avg video filter time %lldUS\n",
                  static_cast<long long>(workQueue_->GetCount()), static_cast<long long>(kWorkQueueCapacity),
                  static_cast<long long>(mediaQ_->audio->GetCount()), 100,
                  static_cast<long long>(mediaQ_->video->GetCount()), 10,
                  static_cast<unsigned long long>(audioMS), static_cast<unsigned long long>(videoMS),
                  static_cast<long long>(dbgDecodeAvg_.GetAverageRounded()),
                  static_cast<long long>(dbgVPPAvg_.GetAverageRounded()));
}

}  // namespace player
}  // namespace zvmaf
