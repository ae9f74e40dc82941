/*
 * Runs the player's worker threads, which turn compressed samples into pictures and sound
 * delivered on time. Spooled samples wait in a work list until a decoder thread processes them and
 * QueueDecodedSample sorts the results into the sound, picture and data lists of the
 * DecodedMediaQueue. VideoService measures its pictures against the Clock and gives them to
 * PictureRenderService for the host, while AudioService feeds the mixer and sets the same Clock
 * from the sound. The services share the State, and each guards its thread with its own cond_;
 * threadState_ is 0 without a thread, 1 while starting, 2 running and 3 ended.
 */
#include "zvmaf/player/zvmaf_player_services.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <exception>
#include <list>
#include <string>
#include <utility>

#include "klv/zvmaf_klv_decoder.h"
#include "klv/zvmaf_klv_exceptions.h"
#include "klv/zvmaf_klv_json_writer.h"
#include "klv/zvmaf_klv_uas_dictionary.h"
#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_proto.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/player/zvmaf_player_messages.h"
#include "zvmaf/player/zvmaf_player_pacing.h"

namespace zvmaf {
namespace player {

namespace {

constexpr IOStats::Operation kProcess = IOStats::IOOP_PROCESS;
constexpr IOStats::Operation kProcessError = IOStats::IOOP_PROCESS_ERROR;
constexpr IOStats::Operation kDrop = IOStats::IOOP_FILTER_DROP;
// Spool pushes with a wait of 0, so a full work list is reported to the sender in the returned
// status instead of holding up the sender's thread.
constexpr int64_t kWorkQueueCapacity = 10000;
// How long a decoded sample may wait for room in its list before it is dropped.
constexpr int64_t kQueueTimeOutMS = 10000;
// The ready list only hands the mixer its next buffers on the device thread: it is topped up
// while it holds less than this, and the backlog the latency manager keeps waits in the
// decoded list. Kept full to its 10 samples it would hold a quarter of a second of mp2.
constexpr int64_t kReadyAheadMS = 40;

long long ThreadID() { return static_cast<long long>(Thread::GetThreadID()); }

// How long the decoder service waits with no compressed picture coming before it drains the
// converter's deinterlacer of the picture it holds: the input has fallen silent (a live sender
// stopped, or the end of a file), and that picture would otherwise never be shown. Five frame
// times at 25 fps, well past the gaps of a healthy stream.
constexpr int64_t kConverterIdleNS = 200 * 1000 * 1000;

// How soon the video service looks again when the host has not taken the picture before.
constexpr int64_t kPendingLookAgainUS = 2000;

// The steady clock's reading, the one the condition's deadlines are on.
int64_t SteadyNowNS() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long a picture is shown, in 90 kHz ticks: its own duration, else one frame at its
// rate; 0 when it has neither.
int64_t PictureDurationTicks(const media::Sample& picture, const media::PictureSampleDesc& desc) {
  const TimeStamp* duration = picture.GetSampleDesc()->GetDuration();
  if (duration != nullptr && duration->IsValid() && duration->Get90KHz() > 0) {
    return duration->Get90KHz();
  }
  const int64_t num = desc.GetFrameRate().GetNumerator();
  const int64_t den = desc.GetFrameRate().GetDenominator();
  // Multiplied before dividing to keep precision: 25/1 gives 3600 ticks and 30000/1001 gives 90000
  // * 1001 / 30000 = 3003. A fraction is cut off, so 24000/1001 gives 3753 for 3753.75.
  return num > 0 && den > 0 ? 90000 * den / num : 0;
}

// Starts `body` as the service thread `name` and waits on `cond` (held) until the thread state
// leaves 1 (the thread's start broadcasts): success, STATUS_INSUFFICIENT_MEMORY when the thread
// could not be made, STATUS_ERROR when it did not come up.
template <typename Body>
int32_t StartThread(ConditionalVariable& cond, std::atomic<int32_t>& threadState,
                    SharedPointer<Thread>& thread, const char* name, Body body) {
  // The new thread has to take `cond` before it can set the state to 2, and the caller holds
  // `cond` until the Wait below. The start's broadcast therefore cannot come before someone is
  // waiting for it.
  threadState.store(1);
  if (!Thread::Create(thread, std::move(body), name)) {
    threadState.store(0);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  while (threadState.load() == 1) {
    cond.Wait();
  }
  // State 3 here means that the body came up and ended again before this wait got the lock back,
  // which is reported as a failed start.
  return threadState.load() == 2 ? STATUS_SUCCESS : STATUS_ERROR;
}

// The line for a failed StartThread.
std::string ThreadStartFailure(int32_t status, const char* name) {
  return std::string(status == STATUS_INSUFFICIENT_MEMORY ? "Error Creating " : "ERROR: Starting ") + name +
         " Thread.\n";
}

// The stop steps every service shares; the caller holds `cond`.
template <typename Flag>
void StopThread(ConditionalVariable& cond, Flag& stopNow, std::atomic<int32_t>& threadState,
                SharedPointer<Thread>& thread) {
  // States 0 and 3 have no running body to wait for, so stopping twice, or before a start, falls
  // straight through to the reset. Otherwise Wait gives `cond` up so that the thread can take it,
  // see the flag and broadcast its end. A thread that sleeps on something other than `cond` has to
  // be woken by the caller first, as VideoService and AudioService do.
  while (threadState.load() != 0 && threadState.load() != 3) {
    stopNow = true;
    cond.Broadcast();
    cond.Wait();
  }
  // The thread has ended: joining it cannot wait for anything that needs the lock.
  thread.reset();
  // Cleared after the join, as the ended thread must not see it change and the next thread asserts
  // on entry that it is clear.
  stopNow = false;
  threadState.store(0);
}

std::string SampleText(const media::Sample& sample) {
  return sample.HasObject() ? sample.MediaSampleObjectToString() : std::string("(null)");
}

}  // namespace

// Sorts a decoded sample by its type into one of the three lists of `queue` and waits for room for
// about `timeOutMS`. Without a stop flag that is one long wait. A sample of another type, or one
// that is no media sample, is refused before anything is counted, and on failure the totals are
// left as they were found.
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
  // With a stop flag the wait is cut into slices of 100 ms so that a stop is noticed soon. The
  // loop runs at least once. For a `timeOutMS` of 100 the first slice ends at about 100 ms, 100 <=
  // 99 is false and no second slice follows; for 10000 the last slice can begin at 9999 ms, so the
  // whole may take some 100 ms longer than asked.
  do {
    status = list->PushBack(sample, stopNow == nullptr ? timeOutMS : 100);
  } while (stopNow != nullptr && status == STATUS_TIMEDOUT && !stopNow->load() &&
           timer.GetElapsedTimeMS() <= timeOutMS - 1);
  if (status != STATUS_SUCCESS) {
    if (sound) {
      // Takes back the count made before the insert; left in, it would let the prebuffer look
      // filled by sound that is not in the list.
      queue.RemoveQueuedAudio(sample);
    }
    return status;
  }
  if (desc->GetSampleType() == media::proto::SAMPLE_TYPE_PICTURE) {
    // Pictures can be counted after the insert, unlike sound: the video service is woken by the
    // insert and takes the picture from the list without consulting this total.
    queue.AddQueuedPicture(sample);
  }
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// DecoderService

DecoderService::DecoderService(const NodeStats& inputQueue, const NodeStats& decoder,
                               const NodeStats& outputQueue, const SharedPointer<Logger>& logger)
    : inputQueueStats_(inputQueue), decoderStats_(decoder), outputQueueStats_(outputQueue), logger_(logger) {
  cond_.ConstructorInit();
}

// The close comes first, so no thread of the service is running when the listeners are taken off.
// They have to come off before cond_ goes, because the state was passed in as a shared object and
// may live on and broadcast to its listeners after this service is destroyed.
DecoderService::~DecoderService() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
    CloseActual();
    magic_ = 0;
  }
  if (workQueue_.HasObject()) {
    workQueue_->RemoveInsertionListener(&cond_);
  }
  if (state_.HasObject()) {
    state_->RemoveListener(&cond_);
  }
  thread_.reset();
}

// Sets the service up for a stream without starting its thread, which is left to Start. Calling it
// again replaces the earlier setup. After a failure isOpen_ stays false, so Start answers
// STATUS_UNOPENED, and the service has not been added as a listener to the new state or work list.
int DecoderService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                         const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  // Listeners are removed and added outside cond_: a concurrent broadcast holds the list of
  // listeners while it takes each listener's lock.
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  ConditionalVariable::LockGuard guard(cond_);
  // On a reopen the old thread has to end before the members below are replaced, since it reads
  // openParams_, mediaQ_ and driver_ while cond_ is given up.
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  state_ = state;
  DecoderDriver::InitParams init;
  init.decoderName = params.decoderName;
  init.deviceID = params.deviceID;
  init.logger = logger_;
  init.decoderStats = decoderStats_.GetNode();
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

int DecoderService::Start() {
  ConditionalVariable::LockGuard guard(cond_);
  if (!isOpen_) {
    return STATUS_UNOPENED;
  }
  // A sample spooled while the service was stopping may still sit here; it belongs to the
  // stream before the stop, so it is dropped rather than decoded.
  workQueue_->Flush();
  const int32_t started =
      StartThread(cond_, threadState_, thread_, "DecoderService", [this] { ThreadFunction(); });
  if (started != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s", ThreadStartFailure(started, "DecoderService").c_str());
    StopActual();
    return started;
  }
  return STATUS_SUCCESS;
}

// Stops the thread under cond_ but tells the room listener after giving cond_ up. TellRoom takes
// the listener's own lock, and in this way the two locks are not held together.
int DecoderService::Stop() {
  int result;
  {
    ConditionalVariable::LockGuard guard(cond_);
    result = StopActual();
  }
  // The queue is empty now: a thread waiting for room goes on.
  TellRoom(true);
  return result;
}

// The thread goes first, because it uses the driver and the converter without cond_. Pictures
// still held in the converter are discarded rather than drained, as they belong to the stream
// being stopped. The steps also work when there is no thread, list or driver, which is what the
// first Open relies on.
int DecoderService::StopActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopThread(cond_, stopNow_, threadState_, thread_);
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
  if (driver_.HasObject()) {
    driver_->Reset();
  }
  converter_.reset();
  converterHeld_ = 0;
  return STATUS_SUCCESS;
}

// The work list is emptied but the object is kept: the destructor still needs it after this call
// to take cond_ off its listeners.
void DecoderService::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopActual();
  dbgDecodeAvg_.Reset();
  dbgVPPAvg_.Reset();
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
  isOpen_ = false;
}

// The description is stored even when there is no driver yet; the caller then gets STATUS_UNOPENED
// and no filter is made.
int DecoderService::SetSampleDesc(const media::Sample::Desc& desc) {
  sampleDesc_ = desc;
  if (!driver_.HasObject()) {
    return STATUS_UNOPENED;
  }
  return driver_->CreateFilter(desc);
}

// Runs on the sender's thread without cond_. The state can therefore change between the check and
// the push, and a sample may still land in the list while a stop is under way; the flush in Start
// disposes of it. The insert wakes the decoder thread, since cond_ is one of the list's insertion
// listeners.
int DecoderService::Spool(const media::Sample& sample) {
  if (threadState_.load() != 2 || !workQueue_.HasObject()) {
    return STATUS_UNOPENED;
  }
  if (!sample.HasObject() || !sample.IsMediaSample()) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  return workQueue_->PushBack(sample, 0);
}

int64_t DecoderService::GetQueueSize() { return workQueue_.HasObject() ? workQueue_->GetCount() : 0; }

void DecoderService::SetRoomListener(ConditionalVariable* listener, int64_t count) {
  // Stored before the listener: the other way round, TellRoom could find the new listener and
  // compare the list with the old count.
  roomCount_.store(count);
  roomListener_.store(listener);
}

// Wakes the listener at the moment the work list falls to the agreed count, not at each sample
// taken. With a count of 50, the pop that takes the list from 51 to 50 broadcasts, while those
// down to 49 and 48 do not. `emptied` skips the comparison, because a flush can jump past the
// count.
void DecoderService::TellRoom(bool emptied) {
  ConditionalVariable* listener = roomListener_.load();
  // Taken while the listener's thread looks at the count and waits, the broadcast reaches it
  // once it waits; a count the engine has raised again since means it is not waiting yet.
  if (listener == nullptr || (!emptied && workQueue_->GetCount() != roomCount_.load())) return;
  ConditionalVariable::ScopedLockK guard(*listener);
  listener->Broadcast();
}

// Takes one compressed sample at a time under cond_, then gives cond_ up for the decoding,
// converting and queuing, which can take long, and takes it again for the next look. cond_ listens
// to the work list and the state, so an insert, a change of state or a stop ends the sleep. With
// nothing to decode, it also sees to it that the converter gives up the last picture it holds.
int DecoderService::ThreadFunction() {
  inputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  outputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  ZVMAF_LOG_DEBUG(logger_, "DecoderService Thread (%lld) Started.\n", ThreadID());
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_.load(), "!stopNow_");
  threadState_.store(2);
  cond_.Broadcast();
  int lastError = 0;
  Timer errorTimer, queueTimer, convertTimer, decodeTimer;
  for (;;) {
    if (stopNow_.load()) {
      ZVMAF_LOG_DEBUG(logger_, "DecoderService Thread (%lld) Stopped.\n", ThreadID());
      threadState_.store(3);
      cond_.Broadcast();
      cond_.UnLock();
      return 0;
    }
    media::Sample input;
    // The state is tested first, so nothing is popped while the player is not playing and the
    // samples stay in the list for the resume.
    if (state_->Get() != State::PLAYING || workQueue_->PopFront(input) != STATUS_SUCCESS) {
      // A sleep without a deadline is right when the converter holds nothing or the player is
      // paused. Otherwise the held picture needs a deadline, since no further insert may ever come
      // to wake the thread.
      if (converterHeld_ == 0 || state_->Get() != State::PLAYING) {
        cond_.Wait();
        continue;
      }
      // Counted from the last picture fed. If that was at 1000 ms, the drain is due at 1200 ms,
      // and a wake-up at 1100 ms without a new sample goes back to sleep for the remaining 100 ms.
      const int64_t drainAtNS = converterFedNS_ + kConverterIdleNS;
      if (SteadyNowNS() < drainAtNS) {
        cond_.WaitUntilNS(drainAtNS);
        continue;
      }
      // cond_ must not be held here: the drain queues pictures through WaitForPictureRoom, which
      // takes cond_ itself, and may wait long for room.
      cond_.UnLock();
      DrainConverter(queueTimer);
      cond_.Lock();
      continue;
    }
    cond_.UnLock();
    TellRoom(false);
    inputQueueStats_.UpdateOutputSample(input, kProcess, 1);
    const bool isVideo = input.IsVideo();
    if (isVideo) {
      decodeTimer.Reset();
    }
    const int result = driver_->Process(input);
    // Keeps a broken stream from flooding the log: a status that differs from the last one logged
    // is reported at once, the same one again after 10 s. A success in between does not clear
    // lastError, so an error that comes and goes stays under the same limit.
    // STATUS_OPERATION_FAILED is not logged here.
    if (result != STATUS_SUCCESS && result != STATUS_OPERATION_FAILED &&
        (result != lastError || errorTimer.GetElapsedTimeS() >= 10)) {
      ZVMAF_LOG_ERROR(logger_, "Error '%s' Calling Decoder on \n%s\n", StatusName(result),
                      SampleText(input).c_str());
      errorTimer.Reset();
      lastError = result;
    }
    media::Sample output;
    int outputStatus;
    // One input can yield no output or several, so the driver is emptied before the next input,
    // even when Process failed. STATUS_NO_OUTPUT is the normal end of this loop; another status is
    // logged and the thread goes on.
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

// Takes one output of the driver to the decoded lists, through the converter if it is a picture
// that needs it. A converter that fails does not cost the picture: it is then queued as the
// decoder made it. A converter that merely holds the picture back queues nothing in this call.
void DecoderService::HandleOutput(media::Sample output, bool inputIsVideo, Timer& decodeTimer,
                                  Timer& queueTimer, Timer& convertTimer) {
  if (inputIsVideo) {
    // The timer runs from the moment the input went to the driver, so for a second output of the
    // same input the figure includes the time spent queuing the first.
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
  // Sound and pictures go on; an output of another type is counted as an error and dropped,
  // because data samples reach the queue through DataDecoderService.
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
    // There are two separate grounds for converting. A `wanted` of 0 asks for no particular
    // format, so a progressive picture then passes untouched, while an interlaced one still goes
    // through the converter when deinterlacing is on.
    const bool convert = (wanted != 0 && wanted != picture->GetPixelFormat()) ||
                         (openParams_.deinterlace &&
                          media::IsInterlaced(static_cast<media::proto::FieldType>(picture->GetFieldType())));
    if (convert) {
      // A converter is built for one input format, size and pixel aspect ratio, and a change in
      // one of them calls for a new one. The wanted output format and the deinterlace setting are
      // not compared, because they change through Open, whose close has already dropped the
      // converter.
      const bool reuse = converter_.HasObject() &&
                         converterParams_.inputPixelFormat == picture->GetPixelFormat() &&
                         converterParams_.width == picture->GetResolution().GetWidth() &&
                         converterParams_.height == picture->GetResolution().GetHeight() &&
                         converterParams_.aspectWidth == picture->GetPixelAspectRatio().GetWidth() &&
                         converterParams_.aspectHeight == picture->GetPixelAspectRatio().GetHeight();
      if (!reuse) {
        // Brings out what the old converter still holds before the first picture of the new shape,
        // so the pictures are queued in order.
        DrainConverter(queueTimer);
        PictureConverter::Params params;
        params.inputPixelFormat = picture->GetPixelFormat();
        params.width = picture->GetResolution().GetWidth();
        params.height = picture->GetResolution().GetHeight();
        params.aspectWidth = picture->GetPixelAspectRatio().GetWidth();
        params.aspectHeight = picture->GetPixelAspectRatio().GetHeight();
        params.outputPixelFormat = wanted;
        params.deinterlace = openParams_.deinterlace;
        const int status = CreatePictureConverter(params, converter_);
        if (status != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Error '%s' Creating Video Filter.\n", StatusName(status));
          // With no converter the picture is queued unconverted below, and the next picture tries
          // to create one again.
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
        // Outputs left from earlier pictures are cleared away first, so that what comes out after
        // Process can be timed and queued as the result of this picture.
        media::Sample stale;
        while (converter_->GetOutput(stale) == STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Spurious Video in the Sink.\n");
          converterHeld_ = std::max<int64_t>(converterHeld_ - 1, 0);
        }
        convertTimer.Reset();
        if (converter_->Process(output) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR(logger_, "Calling Video Processor.\n");
        } else {
          // Counts the pictures inside the converter, which is how ThreadFunction knows whether a
          // drain is due. With one picture of look-ahead, the first leaves the count at 1 with no
          // output; the second raises it to 2 and its output brings it back to 1. If the input
          // then falls silent, that 1 triggers the drain.
          ++converterHeld_;
          converterFedNS_ = SteadyNowNS();
        }
        // A graph that holds pictures back (deinterlacing looks one ahead) hands this one
        // out later: nothing is queued now, rather than the picture in the wrong format and
        // then again converted.
        media::Sample converted;
        int status = converter_->GetOutput(converted);
        if (status == STATUS_SUCCESS) {
          dbgVPPAvg_.AddSample(convertTimer.GetElapsedTimeUS());
          // A converter may give out more pictures than it was fed, hence the floor of 0: one in
          // and two out goes 1, 0, 0. At -1 the test for 0 in ThreadFunction would take the
          // converter for one that still holds a picture.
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
        // A real failure, unlike STATUS_NO_OUTPUT: control falls through and the unconverted
        // picture is queued.
        ZVMAF_LOG_ERROR(logger_, "Error '%s' Running Video Filter.\n", StatusName(status));
      }
    }
  }
  QueueOutput(output, queueTimer);
}

// Brings out the held pictures and then drops the converter in each case, even when nothing was
// held or the drain failed; the next picture that needs converting builds a new one. It runs on
// the decoder thread without cond_, since QueueOutput may take that lock.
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

// The service keeps the pointer and reads the mode through it later, so the value has to outlive
// its use here. Until a pointer is set, WaitForPictureRoom does not wait.
void DecoderService::SetStreamMode(const std::atomic<int32_t>* streamMode) { streamMode_.store(streamMode); }

// Slows the decoder down to the pace of the display when the stream is not live, so that decoded
// pictures do not pile up beyond ON_DEMAND_PICTURES. The wait ends when a picture leaves the list,
// on a stop, on a switch to live or at the time-out; the picture is then queued in the ordinary
// way whichever it was.
void DecoderService::WaitForPictureRoom(Timer& queueTimer) {
  const std::atomic<int32_t>* mode = streamMode_.load();
  const SharedPointer<media::SampleList>& list = mediaQ_->video;
  const auto wanted = [&] {
    return !stopNow_.load() && mode->load() != Engine::STREAM_MODE_LIVE &&
           list->GetCount() >= DecodedMediaQueue::ON_DEMAND_PICTURES &&
           queueTimer.GetElapsedTimeMS() < kQueueTimeOutMS;
  };
  // The null test has to come first, as `wanted` reads the mode through the pointer. When there is
  // room already, the listener is not registered at all.
  if (mode == nullptr || !wanted()) {
    return;
  }
  // Woken by each picture the list gives up. The list wakes its listeners with its own lock
  // released, taking ours; ours is not held while the listener comes and goes, since the
  // list's registry waits for a wake-up under way.
  list->AddRemovalListener(&cond_);
  cond_.Lock();
  // Tested again under cond_ now that the listener is in place: a picture taken between the first
  // test and the registration woke nobody. The wait is bounded so that the time-out and a change
  // of mode are noticed without a wake-up.
  while (wanted()) {
    cond_.TimedWait(100);
  }
  cond_.UnLock();
  list->RemoveRemovalListener(&cond_);
}

// Waiting for room and the insert share one allowance of 10000 ms. After 4000 ms in
// WaitForPictureRoom the insert has 6000 left; after 9950 it gets 100 rather than 50, so it is
// given at least one full slice. A failure during a stop is expected and not logged, but it still
// counts as an error in the statistics.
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

// ---------------------------------------------------------------------------------------
// DataDecoderService

DataDecoderService::DataDecoderService(const NodeStats& inputQueue, const NodeStats& decoder,
                                       const NodeStats& outputQueue, const SharedPointer<Logger>& logger)
    : inputQueueStats_(inputQueue), decoderStats_(decoder), outputQueueStats_(outputQueue), logger_(logger) {
  cond_.ConstructorInit();
}

DataDecoderService::~DataDecoderService() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
    CloseActual();
    magic_ = 0;
  }
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  thread_.reset();
}

int DataDecoderService::Open(const Engine::OpenParams& params,
                             const SharedPointer<DecodedMediaQueue>& mediaQueue,
                             const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  if (workQueue_.HasObject()) workQueue_->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  state_ = state;
  // Parsed at each open while no thread of the service is running, because DecodeSample reads the
  // dictionary without cond_.
  dictionary_.Parse(klv::GetUASDictionaryText());
  if (dictionary_.HasParseError()) {
    ZVMAF_LOG_ERROR(logger_, "Parsing UAS dictionary (%d).\n", static_cast<int>(dictionary_.GetParseError()));
    CloseActual();
    return STATUS_ERROR;
  }
  const int status = media::SampleList::Create(workQueue_, kWorkQueueCapacity);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "Creating Data Decoder Queue.\n");
    CloseActual();
    return status;
  }
  const bool initialized = dbgDecodeAvg_.Init(100);
  ZVMAF_ASSERT_TEXT(initialized, "dbgDecodeAvg_.Init(100)");
  isOpen_ = true;
  guard.UnLock();
  workQueue_->AddInsertionListener(&cond_);
  state_->AddListener(&cond_);
  return STATUS_SUCCESS;
}

int DataDecoderService::Start() {
  ConditionalVariable::LockGuard guard(cond_);
  if (!isOpen_.load()) {
    return STATUS_UNOPENED;
  }
  workQueue_->Flush();
  const int32_t started =
      StartThread(cond_, threadState_, thread_, "DataDecoderService", [this] { ThreadFunction(); });
  if (started != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s", ThreadStartFailure(started, "DataDecoderService").c_str());
    StopActual();
    return started;
  }
  return STATUS_SUCCESS;
}

int DataDecoderService::Stop() {
  ConditionalVariable::LockGuard guard(cond_);
  return StopActual();
}

int DataDecoderService::StopActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopThread(cond_, stopNow_, threadState_, thread_);
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
  return STATUS_SUCCESS;
}

void DataDecoderService::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopActual();
  dbgDecodeAvg_.Reset();
  if (workQueue_.HasObject()) {
    workQueue_->Flush();
  }
  isOpen_ = false;
}

// Takes in media samples of whatever type and program; the thread does the sorting. The selected
// program that counts is thus the one at the time of decoding, not at the time of spooling.
int DataDecoderService::Spool(const media::Sample& sample) {
  if (threadState_.load() != 2 || !workQueue_.HasObject()) {
    return STATUS_UNOPENED;
  }
  if (!sample.HasObject() || !sample.IsMediaSample()) {
    return STATUS_UNSUPPORTED_MEDIA_TYPE;
  }
  return workQueue_->PushBack(sample, 0);
}

int DataDecoderService::ThreadFunction() {
  ZVMAF_LOG_DEBUG(logger_, "DataDecoderService Thread (%lld) Started.\n", ThreadID());
  inputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  decoderStats_.SetState(MyIOStats::STATE_RUNNING);
  outputQueueStats_.SetState(MyIOStats::STATE_RUNNING);
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_.load(), "!stopNow_");
  threadState_.store(2);
  cond_.Broadcast();
  for (;;) {
    if (stopNow_.load()) {
      ZVMAF_LOG_DEBUG(logger_, "DataDecoderService Thread (%lld) Stopped.\n", ThreadID());
      threadState_.store(3);
      cond_.Broadcast();
      cond_.UnLock();
      return 0;
    }
    media::Sample input;
    // Data wait in the list while the player is not playing, just as the compressed pictures and
    // sound do, so they do not run ahead of the pictures they accompany.
    if (state_->Get() != State::PLAYING || workQueue_->PopFront(input) != STATUS_SUCCESS) {
      cond_.Wait();
      continue;
    }
    cond_.UnLock();
    const media::Sample::Desc* desc = input.GetSampleDesc();
    // Only KLV data of the selected program are decoded; the rest are counted as dropped. The
    // description is checked for null first because the later tests read through it.
    if (desc != nullptr && desc->GetDataSampleDesc() != nullptr &&
        desc->GetDataType() == media::proto::DATA_TYPE_KLV &&
        input.GetProgramNumber() == selectedProgramNumber_.load()) {
      DecodeSample(input);
    } else {
      inputQueueStats_.UpdateOutputSample(input, kDrop, 1);
    }
    // Let go before cond_ is taken again, so that a buffer whose last reference this was is not
    // freed under the lock.
    input = media::Sample();
    cond_.Lock();
  }
}

// Decodes the KLV packets of one sample into a JSON document, writes that as text and attaches the
// text as a metadata entry to a copy of the sample, which then goes to the data list. A packet
// that cannot be decoded or written is logged and dropped, and an empty result is dropped
// silently; the thread goes on with the next sample in each case.
void DataDecoderService::DecodeSample(const media::Sample& input) {
  inputQueueStats_.UpdateOutputSample(input, kProcess, 1);
  rapidjson::Document output;
  // The handlers are tried in the order they stand, so the particular KLV errors come before the
  // general std::exception, which would otherwise catch errors derived from it first.
  try {
    klv::DecodePackets(dictionary_, static_cast<const uint8_t*>(input.GetSampleBuffer()),
                       input.GetSampleBufferSize(), output);
  } catch (const klv::InvalidDictionary& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV dictionary: %s\n", e.what());
    return;
  } catch (const klv::InvalidKLVPacket& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  } catch (const klv::KLVException& e) {
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  } catch (const std::exception& e) {
    // Anything else the decoder lets through (a length error, an allocation failure) would
    // end the service's thread and the process with it.
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", e.what());
    return;
  }
  decoderStats_.UpdateInputSample(input, kProcess, 1);
  if (!output.IsObject() || output.MemberCount() == 0) {
    return;
  }
  // The KLV library's writer: rapidjson's compact layout with the shortest digits of each
  // double, as the text of a decoded packet reads everywhere else.
  rapidjson::StringBuffer buffer;
  klv::KLVTextWriter<rapidjson::StringBuffer> writer(buffer);
  if (!output.Accept(writer)) {
    // A value JSON cannot hold (NaN, infinity) would leave a cut-off text.
    ZVMAF_LOG_ERROR(logger_, "Invalid KLV packet: %s\n", "value not representable as JSON");
    return;
  }
  // The input is const here, so the entry is added to a mutable copy, which then becomes an
  // ordinary sample for the queue.
  media::MutableSample copy;
  if (!copy.CreateFrom(input) || copy.GetMetaData() == nullptr) {
    return;
  }
  media::MetaData::Entry* entry = copy.GetMetaData()->Append();
  if (entry == nullptr) {
    return;
  }
  entry->set_metadata_type(media::proto::METADATA_TYPE_APPLICATION_DEFINED);
  entry->set_metadata_subtype(media::proto::METADATA_SUBTYPE_APPLICATION_DEFINED_13);
  entry->set_metadata(buffer.GetString(), buffer.GetSize());
  const media::Sample sample(copy);
  decoderStats_.UpdateOutputSample(sample, kProcess, 1);
  // With the stop flag: pictures that no longer drain must not hold Stop or close for the
  // whole time-out.
  const int status = QueueDecodedSample(*mediaQ_, sample, 10000, &stopNow_);
  if (status != STATUS_SUCCESS && !stopNow_.load()) {
    ZVMAF_LOG_ERROR(logger_, "Error '%s' while queuing \n%s\n", StatusName(status),
                    SampleText(sample).c_str());
  }
  outputQueueStats_.UpdateInputSample(
      sample, IOStats::SelectOperation(status == STATUS_SUCCESS, kProcess, kProcessError), 1);
}

// ---------------------------------------------------------------------------------------
// PictureRenderService

PictureRenderService::PictureRenderService(const NodeStats& render,
                                           const SharedPointer<::zvmaf::Clock>& timeSource)
    : handOverTimer_(::zvmaf::Clock::OrSteady(timeSource)),
      overrunTimer_(::zvmaf::Clock::OrSteady(timeSource)),
      renderStats_(render) {
  cond_.ConstructorInit();
  overrunTimer_.Start();
}

PictureRenderService::~PictureRenderService() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  magic_ = 0;
}

// The caller holds cond_, which StartThread gives up while it waits for the thread. Without a
// callback the service counts as open but has neither thread nor data list; RenderPicture then
// finds the state is not 2 and returns after the counting.
int PictureRenderService::Open(const Engine::OpenParams& params) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  openParams_ = params;
  logger_ = params.logger;
  if (!openParams_.renderVideoCB) {
    isOpen_ = true;
    return STATUS_SUCCESS;
  }
  int status = media::SampleList::Create(dataQueue_, 100);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Data Queue.\n");
    return status;
  }
  handOverTimer_.Start();
  const int32_t started =
      StartThread(cond_, threadState_, thread_, "PictureRenderService", [this] { ThreadFunction(); });
  if (started != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "%s", ThreadStartFailure(started, "PictureRenderService").c_str());
    return started;
  }
  isOpen_ = true;
  return STATUS_SUCCESS;
}

// The slot and the list are cleared after the thread has ended, because the thread pops from
// dataQueue_ with cond_ given up. A picture still in the slot is dropped without reaching the
// host.
void PictureRenderService::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopThread(cond_, stopNow_, threadState_, thread_);
  pending_ = media::Sample();
  dataQueue_.reset();
  isOpen_ = false;
}

// Leaves a picture and its data for the render thread and returns without waiting for the host.
// Everything happens under one hold of cond_, so the thread cannot pick up the data without the
// picture. The statistics are updated even when the thread is not running and nothing is handed
// over.
void PictureRenderService::RenderPicture(const media::Sample& picture, const std::vector<media::Sample>& data,
                                         const NodeStats& dataOutputQueue) {
  ConditionalVariable::LockGuard guard(cond_);
  for (const media::Sample& sample : data) {
    AddDataSample(sample, dataOutputQueue);
  }
  renderStats_.UpdateInputSample(picture, kProcess, 1);
  ZVMAF_ASSERT_TEXT(picture.HasObject(), "sample.HasObject()");
  ZVMAF_ASSERT_TEXT(picture.GetPictureSampleDesc() != nullptr, "sample->GetPictureSampleDesc() != NULL");
  if (threadState_.load() != 2) {
    return;
  }
  // The host has not come round to the previous picture, which is replaced below, so the newest
  // picture wins. The warning needs more than 4 s since the previous overrun: a lasting backlog is
  // logged once and from then on shows in the counter.
  if (pending_.HasObject()) {
    const int64_t elapsedMS = handOverTimer_.GetElapsedTimeMS();
    const uint64_t count = ++overrunCounter_;
    if (overrunTimer_.GetElapsedTimeS() > 4) {
      ZVMAF_WARN_PRINTF("Picture renderer callback is running behind. Counter=%llu Elapsed %lld MS\n",
                        static_cast<unsigned long long>(count), static_cast<long long>(elapsedMS));
    }
    overrunTimer_.Reset();
  }
  handOverTimer_.Reset();
  pending_ = picture;
  cond_.Broadcast();
}

void PictureRenderService::AddDataSample(const media::Sample& sample, const NodeStats& dataOutputQueue) {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  dataOutputQueue.UpdateOutputSample(sample, kProcess, 1);
  renderStats_.UpdateInputSample(sample, kProcess, 1);
  if (threadState_.load() != 2 || !dataQueue_.HasObject()) {
    return;
  }
  const int status = dataQueue_->PushBack(sample, 0);
  // A full list costs the data sample but not the picture: the failure is logged and RenderPicture
  // carries on.
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "AddDataSample", "Error '%s' while queuing \n%s\n", StatusName(status),
                       SampleText(sample).c_str());
  }
}

bool PictureRenderService::HasPendingPicture() {
  ConditionalVariable::LockGuard guard(cond_);
  return pending_.HasObject();
}

void PictureRenderService::DropPendingPicture() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  pending_ = media::Sample();
}

// Empties the slot under cond_ and calls the host with it given up, so RenderPicture can leave the
// next picture while the host is still busy with this one. The picture goes out ahead of the data
// that came with it.
int PictureRenderService::ThreadFunction() {
  ZVMAF_LOG_DEBUG(logger_, "PictureRenderService Thread (%lld) Started.\n", ThreadID());
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_, "!stopNow_");
  threadState_.store(2);
  cond_.Broadcast();
  while (!stopNow_) {
    media::Sample picture = pending_;
    pending_ = media::Sample();
    // Only the data handed over so far: those of a later hand-over follow its picture.
    int64_t queuedData = dataQueue_->GetCount();
    cond_.UnLock();
    ZVMAF_ASSERT_TEXT(static_cast<bool>(openParams_.renderVideoCB), "openParams_.renderVideoCB != NULL");
    if (picture.HasObject()) {
      openParams_.renderVideoCB(picture);
      // Dropped here and not at the end of the pass, because the thread may wait below with this
      // variable still in scope and would keep the picture's buffer in use.
      picture = media::Sample();
    }
    media::Sample data;
    while (queuedData-- > 0 && dataQueue_->PopFront(data) == STATUS_SUCCESS) {
      openParams_.renderVideoCB(data);
      data = media::Sample();
    }
    cond_.Lock();
    // A hand-over during the callbacks broadcast to nobody, so the slot is checked before waiting;
    // otherwise that picture would sit there until the wait ran out. The loop's own condition
    // still sees a stop after `continue`.
    if (pending_.HasObject()) {
      continue;
    }
    if (stopNow_) {
      break;
    }
    cond_.TimedWait(100);
  }
  ZVMAF_LOG_DEBUG(logger_, "PictureRenderService Thread (%lld) Stopped.\n", ThreadID());
  threadState_.store(3);
  cond_.Broadcast();
  cond_.UnLock();
  return 0;
}

// ---------------------------------------------------------------------------------------
// VideoService

VideoService::VideoService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
                           const std::atomic<int32_t>& streamMode)
    : logger_(logger), ioStats_(ioStats), streamMode_(streamMode) {
  cond_.ConstructorInit();
  // Separate from cond_, which is woken by each decoded picture and change of state. Those
  // wake-ups must not disturb a sleep that waits for a picture's time.
  paceCond_.ConstructorInit();
}

VideoService::~VideoService() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
    CloseActual();
    magic_ = 0;
  }
  if (mediaQ_.HasObject()) mediaQ_->video->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
}

int VideoService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                       const SharedPointer<Clock>& clock, const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(clock.HasObject(), "clock.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  if (mediaQ_.HasObject()) mediaQ_->video->RemoveInsertionListener(&cond_);
  if (state_.HasObject()) state_->RemoveListener(&cond_);
  // In place before the thread starts below, so it cannot miss an insert. If the open fails,
  // mediaQ_ and state_ already point to these objects, and the next Open or the destructor takes
  // the listeners off again.
  mediaQueue->video->AddInsertionListener(&cond_);
  state->AddListener(&cond_);
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  clock_ = clock;
  state_ = state;
  pictureRenderer_.reset(new PictureRenderService(ioStats_.Find(kNodeRender), params.timeSource));
  ZVMAF_ASSERT_TEXT(pictureRenderer_.Get() != nullptr, "pictureRenderer_.Get() != NULL");
  {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->CloseActual();
    const int status = pictureRenderer_->Open(params);
    if (status != STATUS_SUCCESS) {
      pictureRenderer_->CloseActual();
      // Given up before the close, which takes the renderer's lock itself and then destroys the
      // renderer together with the condition this guard refers to.
      rendererGuard.UnLock();
      ZVMAF_LOG_ERROR_IN(logger_, "Open", "Error '%s' Opening Picture Renderer.\n", StatusName(status));
      CloseActual();
      return status;
    }
  }
  const int32_t started =
      StartThread(cond_, threadState_, thread_, "VideoService", [this] { ThreadFunction(); });
  if (started != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "%s", ThreadStartFailure(started, "VideoService").c_str());
    CloseActual();
    return started;
  }
  isOpen_ = true;
  return STATUS_SUCCESS;
}

// Shuts the renderer and the pacing thread down in an order that leaves neither stuck. The
// renderer is closed first but stays allocated, since the video thread uses it without cond_; a
// picture that thread still hands over finds the renderer stopped and is ignored. Only after the
// video thread has ended is the renderer destroyed.
void VideoService::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  if (pictureRenderer_.HasObject()) {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->CloseActual();
  }
  {
    // A thread asleep in PaceOn waits on paceCond_, which StopThread does not broadcast. The flag
    // stays up until the thread has ended, so a sleep that begins in the meantime returns at once.
    ConditionalVariable::ScopedLockK paceGuard(paceCond_);
    paceStop_ = true;
    paceCond_.Broadcast();
  }
  StopThread(cond_, stopNow_, threadState_, thread_);
  {
    // Lowered again for the next open, whose thread would otherwise not pace at all.
    ConditionalVariable::ScopedLockK paceGuard(paceCond_);
    paceStop_ = false;
  }
  if (pictureRenderer_.HasObject()) {
    {
      ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
      pictureRenderer_->CloseActual();
    }
    pictureRenderer_.reset();
  }
  nextSample_ = media::Sample();
  isOpen_ = false;
}

// Forgets the picture waiting to be shown and the one handed to the renderer but not yet taken.
// With previousTicks_ invalid, the first picture after a jump has no predecessor that could make
// it look like a break. The thread may be working on its own reference to the old picture
// meanwhile, which is why it compares nextSample_ with that reference before it changes anything.
void VideoService::Flush() {
  ConditionalVariable::LockGuard guard(cond_);
  if (pictureRenderer_.HasObject()) {
    ConditionalVariable::LockGuard rendererGuard(pictureRenderer_->GetCond());
    pictureRenderer_->DropPendingPicture();
  }
  nextSample_ = media::Sample();
  previousTicks_ = Clock::kInvalidTicks;
}

void VideoService::Pace(int64_t sleepUS) {
  PaceOn(::zvmaf::Clock::OrSteady(openParams_.timeSource), sleepUS);
}

void VideoService::PaceOn(const SharedPointer<::zvmaf::Clock>& time, int64_t sleepUS) {
  ConditionalVariable::ScopedLockK guard(paceCond_);
  // Fixed once at the start, so that early wake-ups do not lengthen the sleep: 2000 us from now is
  // 2000000 ns further on this clock, however often the wait is interrupted.
  const int64_t deadlineNS = time->NowNS() + sleepUS * 1000;
  // A wake-up other than the close's is no reason to look at the picture again before its time.
  while (!paceStop_ && time->NowNS() < deadlineNS) time->WaitUntilNS(paceCond_, deadlineNS);
}

// Keeps one picture in nextSample_ until it is shown, discarded or flushed. Each pass looks at
// that picture afresh: first DecidePictureClock settles whether the clock and the picture belong
// to the same timeline, then EvaluatePicture compares their times and decides between sleeping,
// showing and discarding. After a sleep nothing is assumed; the pass starts again from the state
// and the clock as they then are. cond_ is held only around the shared members.
int VideoService::ThreadFunction() {
  ZVMAF_LOG_DEBUG(logger_, "VideoService Thread (%lld) Started.\n", ThreadID());
  const NodeStats dataOutputQueue = ioStats_.Find(kNodeDOQD);
  const NodeStats videoOutputQueue = ioStats_.Find(kNodeDOQV);
  // The pictures' own count of new timelines, and since when pictures have been kept back
  // or dropped for the clock (bounded, so a timeline only one side ever starts is not
  // waited for without end).
  Timer holdTimer(::zvmaf::Clock::OrSteady(openParams_.timeSource));
  holdTimer.Start();
  // Starts level with the sound's count, so that a difference later on means one side has met a
  // break the other has not reached yet.
  uint64_t pictureTimeline = clock_->GetSoundTimeline();
  bool holding = false;
  int64_t holdSinceUS = 0;
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_, "!stopNow_");
  threadState_.store(2);
  cond_.Broadcast();
  for (;;) {
    if (stopNow_) {
      ZVMAF_LOG_DEBUG(logger_, "VideoService Thread (%lld) Stopped.\n", ThreadID());
      threadState_.store(3);
      cond_.Broadcast();
      cond_.UnLock();
      return 0;
    }
    if (state_->Get() != State::PLAYING) {
      cond_.Wait();
      continue;
    }
    bool dequeued = false;
    // A picture kept from the last pass is looked at again before another is taken. `dequeued`
    // makes sure that it is counted once as leaving the decoded list, however many passes it
    // needs.
    if (!nextSample_.HasObject()) {
      if (mediaQ_->DequeueVideo(nextSample_) != STATUS_SUCCESS) {
        nextSample_ = media::Sample();
        cond_.Wait();
        continue;
      }
      dequeued = true;
    }
    // An own reference, taken under cond_: a Flush may empty nextSample_ as soon as the lock is
    // given up, and the picture has to stay valid for the rest of the pass.
    media::Sample picture = nextSample_;
    const int64_t previousTicks = previousTicks_;
    cond_.UnLock();
    ZVMAF_ASSERT_TEXT(picture.HasObject(), "nextSample_.HasObject()");
    if (dequeued) {
      videoOutputQueue.UpdateOutputSample(picture, kProcess, 1);
    }
    const media::PictureSampleDesc* pictureDesc = picture.GetPictureSampleDesc();
    TimeStamp time;
    if (pictureDesc == nullptr || !SampleTime90KHz(picture, time)) {
      // A picture without any time cannot be paced; it goes the way of non-pictures.
      ZVMAF_LOG_DEBUG(logger_, "Discarding non-picture sample\n");
      cond_.Lock();
      nextSample_ = media::Sample();
      continue;
    }
    const int64_t ticks = time.GetValue();
    if (IsTimelineBreak(previousTicks, ticks)) {
      ++pictureTimeline;
      // Counted once: while this picture waits it is not compared with its predecessor again.
      cond_.Lock();
      // If the two differ, a Flush came in between and has already made previousTicks_ invalid.
      if (nextSample_.Get() == picture.Get()) previousTicks_ = Clock::kInvalidTicks;
      cond_.UnLock();
    }
    PictureClockReading reading;
    reading.anchored = clock_->IsAnchored();
    reading.audioClock = clock_->GetSource() == Clock::SOURCE_AUDIO;
    reading.soundOnItsWay = !state_->GetNoAudio() && mediaQ_->GetQueuedAudioMS() > 0;
    reading.pictureTimeline = pictureTimeline;
    reading.soundTimeline = clock_->GetSoundTimeline();
    // Positive when the picture is ahead of the clock: a picture at 93600 with the clock at 90000
    // gives 3600 ticks, which is 40 ms to go.
    reading.diffTicks = ticks - clock_->ReadTicks();
    reading.heldUS = holding ? holdTimer.GetElapsedTimeUS() - holdSinceUS : 0;
    const PictureClockAction clockAction = DecidePictureClock(reading);
    if (clockAction == PICTURE_CLOCK_HOLD || clockAction == PICTURE_CLOCK_DISCARD) {
      // Marks the start of the delay once; later holds and discards keep it, so heldUS grows
      // across pictures until one gets through and `holding` is cleared.
      if (!holding) {
        holding = true;
        holdSinceUS = holdTimer.GetElapsedTimeUS();
      }
      if (clockAction == PICTURE_CLOCK_HOLD) {
        // The picture stays in nextSample_ and is judged again after the pause, by which time the
        // sound may have reached the new timeline.
        Pace(kMaxPictureSleepUS);
        cond_.Lock();
        continue;
      }
      const int64_t absMS = (reading.diffTicks < 0 ? -reading.diffTicks : reading.diffTicks) / 90;
      ZVMAF_LOG_DEBUG(logger_, "Incongruous Picture, discard (%lldMS > %lldMS)\n",
                      static_cast<long long>(absMS), static_cast<long long>(kTimelineBreakMS));
      cond_.Lock();
      // The discarded picture still becomes the predecessor, so a break is measured between
      // neighbours in the stream and not across the gap the discards leave.
      if (nextSample_.Get() == picture.Get()) {
        nextSample_ = media::Sample();
        previousTicks_ = ticks;
      }
      continue;
    }
    // From here on the pictures count from where the sound is.
    holding = false;
    pictureTimeline = reading.soundTimeline;
    if (clockAction == PICTURE_CLOCK_RESTART) {
      // The clock starts again a picture's time before this one, so that the old timeline's
      // last picture, handed over a moment ago, keeps its time on screen instead of being
      // replaced by this one at once (before the host has even taken it).
      clock_->Reset();
      TimeStamp anchor = time;
      // For a picture at 180000 shown for 3600 ticks, the clock starts at 176400, so the picture
      // is due 40 ms later. With no known duration nothing is subtracted and it is due at once.
      anchor.AddValue(-PictureDurationTicks(picture, *pictureDesc));
      clock_->UpdateVideoTimeStamp(anchor);
    }
    // Without an anchor there is no time to compare with, so the first picture starts the clock
    // itself.
    if (!clock_->IsAnchored()) {
      clock_->UpdateVideoTimeStamp(time);
    }
    const uint32_t latency = latencyTarget_.load();
    const bool live = streamMode_.load() == Engine::STREAM_MODE_LIVE;
    const bool videoClock = clock_->GetSource() != Clock::SOURCE_AUDIO;
    TimeStamp clockTime = time;
    // When a live stream runs on the pictures' own clock, the time given to the clock is shifted
    // according to the target latency and the number of pictures waiting. With sound as the clock
    // the shift is left out, since the sound's backlog is steered by the audio service. An unknown
    // duration enters as 0.
    if (live && videoClock) {
      const int64_t durationMS = SampleDurationMS(picture);
      clockTime.AddValue(LiveClockShiftTicks(latency, mediaQ_->video->GetCount(),
                                             TimeStamp::IsValidValue(durationMS) ? durationMS : 0));
    }
    const int64_t now = clock_->NowForVideo();
    const PictureDecision decision = EvaluatePicture(ticks, now, pictureDesc->GetFrameRate().GetNumerator(),
                                                     pictureDesc->GetFrameRate().GetDenominator(),
                                                     live && videoClock && latency == 0, !videoClock);
    bool render = false;
    switch (decision.action) {
      case PictureDecision::DISCARD_TOO_FAR:
        ZVMAF_LOG_DEBUG(logger_, "Picture too far %s in time, discard (%lldMS (%lld) > %dMS)\n",
                        decision.diffTicks > 0 ? "ahead" : "behind", static_cast<long long>(decision.absMS),
                        static_cast<long long>(decision.diffTicks), static_cast<int>(kPictureTooFarMS));
        // The time of a discarded picture is still passed to the clock, so that the clock can
        // follow the pictures to where they now are.
        clock_->UpdateVideoTimeStamp(clockTime);
        cond_.Lock();
        if (nextSample_.Get() == picture.Get()) {
          previousTicks_ = ticks;
        }
        nextSample_ = media::Sample();
        continue;
      case PictureDecision::DISCARD_INCONGRUOUS:
        ZVMAF_LOG_DEBUG(logger_, "Incongruous Picture, discard (%lldMS > %lldMS)\n",
                        static_cast<long long>(decision.absMS), static_cast<long long>(decision.limitMS));
        clock_->UpdateVideoTimeStamp(clockTime);
        cond_.Lock();
        if (nextSample_.Get() == picture.Get()) {
          previousTicks_ = ticks;
        }
        nextSample_ = media::Sample();
        continue;
      case PictureDecision::SLEEP:
        // Nothing is taken off nextSample_: after the sleep the same picture is evaluated again
        // against a clock that has moved on.
        Pace(decision.sleepUS);
        break;
      case PictureDecision::RENDER_UNLESS_PENDING:
        if (pictureRenderer_->HasPendingPicture()) {
          // What is awaited is the host taking the picture before, not the media time: a
          // short look again on the steady clock. On the open parameters' clock a picture
          // already within its window would wait for that clock to move, which a clock
          // driven from outside may only do once this picture is shown.
          PaceOn(::zvmaf::Clock::OrSteady(nullptr), std::min<int64_t>(decision.sleepUS, kPendingLookAgainUS));
        } else {
          render = true;
        }
        break;
      case PictureDecision::RENDER:
        render = true;
        break;
    }
    if (render) {
      // The clock is told at the moment of the hand-over, not when the picture was first looked
      // at, because sleeps may lie in between.
      clock_->UpdateVideoTimeStamp(clockTime);
      std::vector<media::Sample> data;
      media::Sample sample;
      // Takes along the data decoded up to this point, whatever their own times, so they reach the
      // host with the next picture shown.
      while (mediaQ_->data->PopFront(sample) == STATUS_SUCCESS) {
        data.push_back(sample);
        sample = media::Sample();
      }
      pictureRenderer_->RenderPicture(picture, data, dataOutputQueue);
      cond_.Lock();
      // Cleared only if it is still the picture just shown; after a Flush both members stay as the
      // flush left them.
      if (nextSample_.Get() == picture.Get()) {
        nextSample_ = media::Sample();
        previousTicks_ = ticks;
      }
      continue;
    }
    // Reached after a sleep or while the renderer's slot was occupied; the picture is still in
    // nextSample_ for the next pass.
    cond_.Lock();
  }
}

// ---------------------------------------------------------------------------------------
// AudioService

AudioService::AudioService(const SharedPointer<Logger>& logger, MyIOStats& ioStats,
                           const std::atomic<int32_t>& streamMode)
    : logger_(logger),
      ioStats_(ioStats),
      outputQueueStats_(ioStats.Find(kNodeDOQA)),
      renderStats_(ioStats.Find(kNodeRender)),
      streamMode_(streamMode) {
  cond_.ConstructorInit();
  // The thread has three places to sleep. cond_ serves starting, stopping and retries after a
  // mixer error; decodedCond_ is woken by decoded sound and changes of state; taken_ is woken when
  // the device thread takes a buffer and by changes of state.
  decodedCond_.ConstructorInit();
}

AudioService::~AudioService() {
  ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
  {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_INTEGRITY_CHECK(magic_ == kEngineMagic);
    CloseActual();
    magic_ = 0;
  }
  RemoveListeners();
}

// Called without cond_, before Open takes it and after the destructor's close has given it up. The
// conditions have to be off the shared list and state before they are destroyed.
void AudioService::RemoveListeners() {
  if (mediaQ_.HasObject()) mediaQ_->audio->RemoveInsertionListener(&decodedCond_);
  if (state_.HasObject()) {
    state_->RemoveListener(&decodedCond_);
    state_->RemoveListener(&taken_);
  }
}

int AudioService::Open(const Engine::OpenParams& params, const SharedPointer<DecodedMediaQueue>& mediaQueue,
                       const SharedPointer<Clock>& clock, const SharedPointer<State>& state) {
  ZVMAF_ASSERT_TEXT(mediaQueue.HasObject(), "mediaQueue.HasObject()");
  ZVMAF_ASSERT_TEXT(clock.HasObject(), "clock.HasObject()");
  ZVMAF_ASSERT_TEXT(params.audioMixer.HasObject(), "openParams.audioMixer.HasObject()");
  ZVMAF_ASSERT_TEXT(state.HasObject(), "state.HasObject()");
  RemoveListeners();
  ConditionalVariable::LockGuard guard(cond_);
  CloseActual();
  openParams_ = params;
  mediaQ_ = mediaQueue;
  clock_ = clock;
  state_ = state;
  int status = media::SampleList::Create(readyQ_, 10);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Audio Ready Queue.\n");
    CloseActual();
    return status;
  }
  // Holds the samples whose buffers the mixer is reading, which keeps the memory behind them alive
  // until AudioFreeBufferCallback is called.
  status = media::SampleList::Create(busyQ_, 10);
  if (status != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR_IN(logger_, "Open", "Creating Audio Busy Queue.\n");
    CloseActual();
    return status;
  }
  isOpen_ = true;
  guard.UnLock();
  mediaQ_->audio->AddInsertionListener(&decodedCond_);
  state_->AddListener(&decodedCond_);
  state_->AddListener(&takenMutex_, &taken_);
  return STATUS_SUCCESS;
}

// Begins with a stop, so that a second call restarts the service rather than adding a second
// track. It needs the mixer and lists that Open provides. The track is added here but not started;
// the thread does that once enough sound is queued.
int AudioService::Start() {
  ConditionalVariable::LockGuard guard(cond_);
  StopActual();
  ZVMAF_ASSERT_TEXT(openParams_.audioMixer.HasObject(), "openParams_.audioMixer.HasObject()");
  audioio::Mixer::AddTrackParams trackParams;
  trackParams.fillCBFunction = &AudioService::AudioTrackFillCallback;
  trackParams.fillCBData = this;
  track_ = openParams_.audioMixer->AddTrack(&trackParams);
  if (track_ == nullptr) {
    ZVMAF_LOG_ERROR(logger_, "Adding audio track.\n");
    StopActual();
    return STATUS_ERROR;
  }
  fillTimer_.Start();
  // The first buffer has no predecessor, so the last one of an earlier run cannot make it look
  // like a new timeline.
  lastFillTicks_ = Clock::kInvalidTicks;
  const int32_t started =
      StartThread(cond_, threadState_, thread_, "AudioService", [this] { ThreadFunction(); });
  if (started != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(logger_, "%s", ThreadStartFailure(started, "AudioService").c_str());
    StopActual();
    return started;
  }
  return STATUS_SUCCESS;
}

// Ends the thread, then the mixer's access, then the samples. The thread comes first because it
// uses track_, and it stops the track itself on its way out. The counters are reset last, when
// neither the thread nor the mixer's callback can change them any more.
int AudioService::StopActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  if (threadState_.load() != 0 && threadState_.load() != 3) {
    // The thread may sleep on either of its wake conditions rather than on cond_.
    stopNow_ = true;
    WakeThread();
  }
  StopThread(cond_, stopNow_, threadState_, thread_);
  if (track_ != nullptr) {
    // Removing the track waits for a running mix pass, so no buffer of ours is in the
    // mixer's hands when the samples behind them go.
    openParams_.audioMixer->RemoveTrack(track_);
    track_ = nullptr;
  }
  if (readyQ_.HasObject()) readyQ_->Flush();
  if (busyQ_.HasObject()) busyQ_->Flush();
  readyMS_.store(0);
  averageLatency_ = 0.0f;
  return STATUS_SUCCESS;
}

void AudioService::CloseActual() {
  ZVMAF_ASSERT_TEXT(cond_.IHoldLock(), "cond_.IHoldLock()");
  StopActual();
  isOpen_ = false;
}

// Sound starts once half the target is queued: 200 ms gives a prebuffer of 100. A latency of 0
// becomes 1 for both, so the start still waits for some sound to arrive; with a prebuffer of 0 the
// track would start on an empty list.
void AudioService::SetLatency(uint32_t latencyMS) {
  latencyTarget_.store(latencyMS == 0 ? 1 : latencyMS);
  prebuffer_.store(latencyMS == 0 ? 1 : latencyMS / 2);
}

// In both waits the stop flag and the condition are read under the lock that whoever wakes
// the thread takes first: a wake-up that comes after the reading finds the thread asleep,
// not about to sleep.
template <typename Ready>
void AudioService::AwaitDecoded(Ready ready) {
  ConditionalVariable::LockGuard guard(decodedCond_);
  if (stopNow_.load() || ready()) {
    return;
  }
  cond_.UnLock();
  guard.Wait();
  ++wakeUps_;
  // decodedCond_ is given up before cond_ is taken again. StopActual holds cond_ while WakeThread
  // takes decodedCond_, so taking them here in the opposite order could leave the two threads
  // waiting for each other.
  guard.UnLock();
  cond_.Lock();
}

// Sleeps while the ready list is full, until the device thread takes a buffer. The three tests
// match the three reasons to be woken, and the lock passes from cond_ to takenMutex_ and back in
// the same order as in AwaitDecoded. The caller looks at everything again after the return,
// whether or not there was a sleep.
void AudioService::AwaitTaken() {
  std::unique_lock<std::mutex> lock(takenMutex_);
  if (stopNow_.load() || state_->Get() != State::PLAYING || !ReadyFull()) {
    return;
  }
  cond_.UnLock();
  taken_.wait(lock);
  ++wakeUps_;
  lock.unlock();
  cond_.Lock();
}

// Taking and releasing the mutex waits out a thread that has made its tests in AwaitTaken but is
// not asleep yet, so the notification after it cannot be lost. The mutex is free again when the
// thread wakes, so it does not have to queue for it.
void AudioService::WakeOnTaken() {
  { std::lock_guard<std::mutex> lock(takenMutex_); }
  taken_.notify_all();
}

// The caller cannot tell which of the two waits the thread is in, so both are woken.
void AudioService::WakeThread() {
  WakeOnTaken();
  ConditionalVariable::LockGuard guard(decodedCond_);
  guard.Broadcast();
}

// Two limits apply, whichever is met first. With buffers of 24 ms the list goes 0, 24, 48 and is
// full at two; one taken brings it to 24 and makes room again. The limit of 10 also covers samples
// without a valid duration, which add nothing to readyMS_.
bool AudioService::ReadyFull() const { return readyQ_->GetCount() >= 10 || readyMS_.load() >= kReadyAheadMS; }

// Moves decoded sound to the ready list in three phases: not playing, with the track stopped;
// prebuffering, with the track not yet started; and playing, when it tops the list up as the mixer
// takes buffers. Each wait is followed by a return to the top, where the stop flag and the state
// are tested again. cond_ is given up for the work on the samples.
int AudioService::ThreadFunction() {
  ZVMAF_LOG_DEBUG(logger_, "AudioService Thread (%lld) Started.\n", ThreadID());
  audioio::Mixer& mixer = openParams_.audioMixer.GetRef();
  cond_.Lock();
  ZVMAF_ASSERT_TEXT(!stopNow_.load(), "!stopNow_");
  threadState_.store(2);
  cond_.Broadcast();
  auto playing = [this] { return state_->Get() == State::PLAYING; };
  while (!stopNow_.load()) {
    if (!playing()) {
      if (trackStarted_) {
        // trackStarted_ stays true on a failure, so the stop is tried again after a short wait. A
        // failed flush, by contrast, is just logged, as the track has stopped by then.
        if (mixer.StopTrack(track_) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Stopping audio track.\n");
          cond_.TimedWait(100);
          ++wakeUps_;
          continue;
        }
        if (mixer.FlushTrack(track_) != STATUS_SUCCESS) {
          ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Flushing audio track.\n");
        }
        trackStarted_ = false;
        ZVMAF_LOG_DEBUG(logger_, "Audio track stopped.\n");
      }
      AwaitDecoded(playing);
      continue;
    }
    // The prebuffer holds back the start of the sound. Once the track plays, whatever is
    // decoded goes on: holding sound back while the backlog runs short of the prebuffer would
    // starve the mixer with sound waiting here, a gap heard in a live stream's first seconds.
    auto prebuffered = [this] { return static_cast<int64_t>(prebuffer_.load()) <= mediaQ_->GetQueuedAudioMS(); };
    if (!trackStarted_ && !prebuffered()) {
      // A pause has to end this wait as well, because decoded sound may then stop coming and the
      // prebuffer would not fill.
      AwaitDecoded([&] { return !playing() || prebuffered(); });
      continue;
    }
    if (!trackStarted_) {
      if (mixer.StartTrack(track_) != STATUS_SUCCESS) {
        ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Starting audio track.\n");
        cond_.TimedWait(100);
        ++wakeUps_;
        continue;
      }
      ZVMAF_LOG_DEBUG(logger_, "Audio track started.\n");
      trackStarted_ = true;
    }
    if (ReadyFull()) {
      AwaitTaken();
      continue;
    }
    media::Sample sample;
    // An insert may come between the failed dequeue and the sleep; the count is therefore read
    // again under decodedCond_ before the thread sleeps.
    if (mediaQ_->DequeueAudio(sample) != STATUS_SUCCESS) {
      AwaitDecoded([&] { return !playing() || mediaQ_->audio->GetCount() > 0; });
      continue;
    }
    cond_.UnLock();
    // With the sound switched off the samples are still taken from the decoded list, so it cannot
    // fill up and hold the decoder, but they are counted as dropped and do not reach the mixer.
    if (state_->GetNoAudio()) {
      outputQueueStats_.UpdateOutputSample(sample, kProcess, 1);
      renderStats_.UpdateInputSample(sample, kDrop, 1);
    } else {
      const int64_t durationMS = SampleDurationMS(sample);
      // Counted before the push: the device thread may take the sample at once.
      if (TimeStamp::IsValidValue(durationMS)) readyMS_ += durationMS;
      const int status = readyQ_->PushBack(sample, 0);
      if (status != STATUS_SUCCESS) {
        if (TimeStamp::IsValidValue(durationMS)) readyMS_ -= durationMS;
        ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error '%s' while queuing \n%s\n", StatusName(status),
                           SampleText(sample).c_str());
      }
    }
    sample = media::Sample();
    if (breakdownTimer_.GetElapsedTimeS() > 5) {
      ReportLatencyBreakdown();
      breakdownTimer_.Reset();
    }
    cond_.Lock();
  }
  cond_.UnLock();
  // A stop can come in the middle of play, so the track is stopped here while track_ is still
  // valid.
  if (trackStarted_) {
    if (mixer.StopTrack(track_) != STATUS_SUCCESS) {
      ZVMAF_LOG_ERROR_IN(logger_, "ThreadFunction", "Error Stopping audio track.\n");
    } else {
      ZVMAF_LOG_DEBUG(logger_, "Audio track stopped.\n");
    }
    trackStarted_ = false;
  }
  ZVMAF_LOG_DEBUG(logger_, "AudioService Thread (%lld) Stopped.\n", ThreadID());
  cond_.Lock();
  // Set only after the track has been dealt with: StopActual waits for this state and then removes
  // the track.
  threadState_.store(3);
  cond_.Broadcast();
  cond_.UnLock();
  return 0;
}

// Called by the mixer on the device thread for the next buffer, and takes no hold of cond_. The
// sample moves from the ready list to the busy list and the response points into its memory.
// Returning early leaves the response as it came, with no buffer for the mixer; this happens when
// the player is not playing or no sound is ready.
int AudioService::AudioTrackFillCallback(audioio::Mixer::TrackFillCBResponse* response,
                                         int64_t playbackDelayMS, void* cbDataVPtr) {
  ZVMAF_ASSERT_TEXT(cbDataVPtr != nullptr, "cbDataVPtr != NULL");
  AudioService* s = static_cast<AudioService*>(cbDataVPtr);
  ZVMAF_ASSERT_TEXT(s->readyQ_.HasObject() && s->busyQ_.HasObject(),
                    "readyQ_.HasObject() && busyQ_.HasObject()");
  if (s->state_->Get() != State::PLAYING) {
    return 0;
  }
  media::Sample sample;
  if (s->readyQ_->PopFront(sample) != STATUS_SUCCESS) {
    return 0;
  }
  const int64_t durationMS = SampleDurationMS(sample);
  if (TimeStamp::IsValidValue(durationMS)) s->readyMS_ -= durationMS;
  // The service tops the ready list up again. Woken only now, once the sound is off the
  // list's total too, it cannot find the list still full and sleep on.
  s->WakeOnTaken();
  // The sample goes on the busy list before its buffer is handed out, as this list keeps the
  // memory alive after the local variable is gone. If there is no room, the sound is dropped
  // instead.
  if (s->busyQ_->PushBack(sample, 0) != STATUS_SUCCESS) {
    ZVMAF_LOG_ERROR(s->logger_, "Placing audio sample on busy list\n");
    return 0;
  }
  const int64_t gapMS = s->fillTimer_.GetElapsedTimeMS();
  const media::AudioSampleDesc* audio = sample.GetAudioSampleDesc();
  ZVMAF_ASSERT_TEXT(audio != nullptr, "aDesc != NULL");
  if (reinterpret_cast<uintptr_t>(sample.GetSampleBuffer()) % 2 != 0) {
    ZVMAF_LOG_ERROR(s->logger_, "FIXME: Sample Buffer Alignment Issues Detected.\n");
  }
  response->freeCBFunction = &AudioService::AudioFreeBufferCallback;
  response->freeCBData = s;
  response->buffer = static_cast<const int32_t*>(sample.GetSampleBuffer());
  // A frame takes 4 bytes, so a buffer of 4608 bytes holds 1152 frames.
  response->frames = sample.GetSampleBufferSize() / 4;
  response->samplerate = audio->GetSampleRate();
  response->rateAdjustPctx100 = 0;
  // The playing speed is adjusted for live streams only; the others keep the 0 set above and play
  // at their own rate.
  if (s->streamMode_.load() == Engine::STREAM_MODE_LIVE) {
    s->RunLatencyManager(response, audio->GetSampleRate());
  }
  TimeStamp time;
  const bool timed = SampleTime90KHz(sample, time);
  // A buffer whose time goes back to a new timeline starts the clock again at once: refused
  // until the discontinuity rule gave way, it would leave the clock on the old timeline while
  // the sound of the new one is heard.
  const bool timelineBreak = timed && IsTimelineBreak(s->lastFillTicks_, time.GetValue());
  if (timed) s->lastFillTicks_ = time.GetValue();
  // When the mixer takes several buffers in quick succession, only the first of them sets the
  // clock. A new timeline is the exception and is reported at once, however short the gap.
  if (gapMS > 10 || timelineBreak) {
    if (!timed) {
      ZVMAF_LOG_ERROR(s->logger_, "Missing timestamp for\n%s\n", SampleText(sample).c_str());
    } else {
      // The buffer will be heard after the delay, so the time heard now lies that much earlier: a
      // buffer at 900000 with 50 ms of delay sets the clock to 900000 - 4500 = 895500.
      time.SubtractValue(playbackDelayMS * 90);
      if (time.IsValid()) {
        if (timelineBreak) {
          s->clock_->StartSoundTimeline(time);
        } else {
          s->clock_->UpdateAudioTimeStamp(time);
        }
      }
    }
  }
  s->fillTimer_.Reset();
  return 0;
}

// Steers the backlog of a live stream towards the target latency by having the mixer play slightly
// faster or slower. It runs on the device thread for each buffer handed out, and the offset
// between sound and pictures known to the clock goes into the target.
void AudioService::RunLatencyManager(audioio::Mixer::TrackFillCBResponse* response, int32_t samplerate) {
  const int64_t skewTicks = clock_->GetSkewTicks();
  // The ready list alone holds about kReadyAheadMS, so a shorter target (a latency of 0
  // leaves 1 ms) could never be met and would hold the rate at its bound for good.
  const int64_t targetMS = std::max(LatencyTargetMS(latencyTarget_.load(), skewTicks), kReadyAheadMS);
  // The backlog is all the decoded sound not yet with the mixer: what waits in the decoded
  // list and the little on the ready list.
  const int64_t currentMS = mediaQ_->GetQueuedAudioMS() + readyMS_.load();
  // The adjustment works on a running average, so the jumps that come with single buffers arriving
  // or leaving do not show directly in the rate.
  averageLatency_ = UpdateAverageLatency(averageLatency_, currentMS);
  const LatencyAdjustment adjustment = ComputeLatencyAdjustment(samplerate, targetMS, averageLatency_);
  response->rateAdjustPctx100 = adjustment.rateAdjustPctx100;
  if (latencyReportTimer_.GetElapsedTimeS() > 5) {
    // In hundredths of a percent: 125 is printed as 1.25.
    const int64_t adjust = adjustment.rateAdjustPctx100;
    ZVMAF_LOG_DEBUG(logger_,
                    "Latency Buffer Manager: Target %lldMS, Current %lldMS, Average %.2fMS, A/V Scew "
                    "%lldMS, TargetPct %lld, audioRateAdj=%lld AdjPct=%lld.%02lld.\n",
                    static_cast<long long>(targetMS), static_cast<long long>(currentMS),
                    static_cast<double>(averageLatency_), static_cast<long long>(skewTicks / 90),
                    static_cast<long long>(targetMS > 0 ? currentMS * 100 / targetMS : 0),
                    static_cast<long long>(adjustment.rateAdjustHz), static_cast<long long>(adjust / 100),
                    static_cast<long long>(adjust % 100 < 0 ? -(adjust % 100) : adjust % 100));
    latencyReportTimer_.Reset();
  }
}

// Logs where the sound is waiting on its way to the loudspeaker, and how far the newest sound and
// picture are ahead of the clock. The service's own thread calls it while running, which is when
// track_ is valid.
void AudioService::ReportLatencyBreakdown() {
  int64_t deviceMS = 0;
  int64_t mixerMS = 0;
  openParams_.audioMixer->GetTrackPlaybackDelay(track_, &deviceMS, &mixerMS);
  int64_t pictureTicks = Clock::kInvalidTicks;
  int64_t soundTicks = Clock::kInvalidTicks;
  mediaQ_->GetNewestTicks(&pictureTicks, &soundTicks);
  const int64_t clockTicks = clock_->ReadTicks();
  // 18000 ticks ahead of the clock come out as 200 ms. A list that has not reported a time yet
  // shows 0 instead of a huge difference.
  auto aheadMS = [clockTicks](int64_t ticks) -> long long {
    return ticks == Clock::kInvalidTicks ? 0 : static_cast<long long>((ticks - clockTicks) / 90);
  };
  ZVMAF_LOG_DEBUG(logger_,
                  "Latency Breakdown: Decoded %lldMS, Ready %lldMS, Mixer %lldMS, Device %lldMS; newest "
                  "Sound %lldMS and Picture %lldMS ahead of the %s Clock, %lld Pictures queued.\n",
                  static_cast<long long>(mediaQ_->GetQueuedAudioMS()),
                  static_cast<long long>(readyMS_.load()), static_cast<long long>(mixerMS),
                  static_cast<long long>(deviceMS), aheadMS(soundTicks), aheadMS(pictureTicks),
                  clock_->GetSource() == Clock::SOURCE_AUDIO ? "Audio" : "Video",
                  static_cast<long long>(mediaQ_->video->GetCount()));
}

void AudioService::AudioFreeBufferCallback(void* cbData) {
  ZVMAF_ASSERT_TEXT(cbData != nullptr, "cbData != NULL");
  AudioService* s = static_cast<AudioService*>(cbData);
  ZVMAF_ASSERT_TEXT(s->busyQ_.HasObject(), "s->busyQ_.HasObject()");
  media::Sample sample;
  // The callback is not told which buffer is meant and takes the oldest, which relies on the mixer
  // giving buffers back in the order it received them. Dropping the sample here lets its memory
  // go.
  s->busyQ_->PopFront(sample);
  s->outputQueueStats_.UpdateOutputSample(sample, kProcess, 1);
  s->renderStats_.UpdateInputSample(sample, kProcess, 1);
}

}  // namespace player
}  // namespace zvmaf
