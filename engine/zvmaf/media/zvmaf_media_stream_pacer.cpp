// The byte pacer and the sample pacer with their worker threads.
#include "zvmaf/media/zvmaf_media_stream_pacer.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <set>
#include <utility>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_thread.h"
#include "zvmaf/common/zvmaf_timer.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"

namespace zvmaf {
namespace media {

namespace {

// The longest a worker or an initialiser sleeps before it looks at its flags again.
constexpr int64_t kWaitStepMS = 100;
constexpr int64_t kLogEvery = 120;
// A stream whose time goes back by more than this has started over (a looped file, a
// restarted source): within one stream (one PID) the primary stamps, decode times for video,
// only move on.
constexpr int64_t kStreamRestartMS = 200;

void EmptyQueue(const SharedPointer<SampleList>& queue) {
  if (!queue.HasObject()) return;
  std::list<Sample> removed;
  {
    ConditionalVariable::LockGuard guard(queue->GetCond());
    Sample sample;
    while (queue->RemoveListEntryActual(sample, true, true) == STATUS_SUCCESS) removed.push_back(sample);
  }
}

// What the two pacers' handles share: making one and (re)starting its running state.
template <typename Pacer, typename Params>
Status CreatePacer(SharedPointer<Pacer>& out, Pacer* made, const Params* params) {
  out.reset(made);
  if (!out.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
  const Params defaults;
  const Status status = out->Init(params != nullptr ? params : &defaults);
  if (status != STATUS_SUCCESS) out.reset();
  return status;
}

template <typename State, typename Params>
Status StartState(std::unique_ptr<State>& state, const SharedPointer<Clock>& clock, const Params* params) {
  state.reset();
  state = std::make_unique<State>(clock);
  const Status status = state->Init(params);
  if (status != STATUS_SUCCESS) state.reset();
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The byte pacer.

StreamPacer::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void StreamPacer::InitParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

class StreamPacer::PIMPL {
 public:
  static constexpr uint32_t MAGIC = StreamPacer::MAGIC;

  explicit PIMPL(SharedPointer<Clock> clock) : clock_(std::move(clock)) { cond_.ConstructorInit(); }

  ~PIMPL() {
    {
      ConditionalVariable::LockGuard guard(cond_);
      UnInitActual();
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
    }
    thread_.reset();
  }

  Status Init(const InitParams* initParams) {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_ASSERT(initParams != NULL);
    UnInitActual();
    initParams_ = *initParams;
    Status result = STATUS_SUCCESS;
    if (initParams_.pacingBufferSize == 0) {
      ZVMAF_ERROR_PRINTF_IN("Init", "Pacing Buffer Size is Inavlid.\n");
      result = STATUS_INVALID_PARAMETERS;
    } else if (!initParams_.writeCallback) {
      ZVMAF_ERROR_PRINTF_IN("Init", "Write Callback Function is Required.\n");
      result = STATUS_INVALID_PARAMETERS;
    } else {
      bufferA_.reset(new (std::nothrow) uint8_t[initParams_.pacingBufferSize]);
      bufferB_.reset(new (std::nothrow) uint8_t[initParams_.pacingBufferSize]);
      if (!bufferA_ || !bufferB_) {
        result = STATUS_INSUFFICIENT_MEMORY;
      } else {
        spoolBuffer_ = bufferA_.get();
        outputBuffer_ = bufferB_.get();
        threadState_ = THREAD_STATE_STARTING;
        if (!Thread::Create(thread_, [this] { ThreadFunction(); }, "StreamPacer")) {
          ZVMAF_ERROR_PRINTF_IN("Init", "Error Creating StreamPacer Thread.\n");
          threadState_ = THREAD_STATE_UNSET;
          result = STATUS_INSUFFICIENT_MEMORY;
        } else {
          while (threadState_ == THREAD_STATE_STARTING) clock_->TimedWait(cond_, kWaitStepMS);
          if (threadState_ != THREAD_STATE_RUNNING) {
            ZVMAF_ERROR_PRINTF_IN("Init", "ERROR: Starting StreamPacer Thread.\n");
            result = STATUS_ERROR;
          }
        }
      }
    }
    if (result != STATUS_SUCCESS) UnInitActual();
    return result;
  }

  int64_t SpoolBitStream(const void* data, size_t size) {
    ConditionalVariable::LockGuard guard(cond_);
    if (threadState_ != THREAD_STATE_RUNNING) return -1;
    ZVMAF_ASSERT(initParams_.pacingBufferSize >= spoolSize_);
    const size_t freeSpace = initParams_.pacingBufferSize - spoolSize_;
    size_t taken = size;
    if (size > freeSpace) {
      const int64_t before = spoolOverrunCounter_.fetch_add(1);
      if (before % kLogEvery == 0) {
        ZVMAF_ERROR_PRINTF_IN("SpoolBitStream", "Spool Buffer Overrun Counter=%lld.\n",
                              static_cast<long long>(before + 1));
      }
      taken = freeSpace;
    }
    if (taken > 0) {
      std::memcpy(spoolBuffer_ + spoolSize_, data, taken);
      spoolSize_ += taken;
      if (waitingForData_) guard.Broadcast();
    }
    return static_cast<int64_t>(taken);
  }

  Status SetPacingInterval(int32_t ms) {
    ConditionalVariable::LockGuard guard(cond_);
    if (ms != initParams_.pacingIntervalMS) {
      std::printf("Setting Output Pacing Interval from '%d' to '%d'.\n", initParams_.pacingIntervalMS, ms);
      std::fflush(stdout);
      initParams_.pacingIntervalMS = ms;
    }
    return STATUS_SUCCESS;
  }

  std::atomic<int64_t> spoolOverrunCounter_{0};
  std::atomic<int64_t> writeFailureCounter_{0};

 private:
  // The caller holds cond_.
  void UnInitActual() {
    while (threadState_ != THREAD_STATE_UNSET && threadState_ != THREAD_STATE_STOPPED) {
      stopNow_.exchange(true);
      cond_.Broadcast();
      clock_->TimedWait(cond_, kWaitStepMS);
    }
    spoolSize_ = outputSize_ = outputOffset_ = 0;
    spoolBuffer_ = outputBuffer_ = nullptr;
    bufferA_.reset();
    bufferB_.reset();
    stopNow_.exchange(false);
  }

  void WriteOutput(const uint8_t* data, size_t count) {
    if (count == 0) return;
    if (initParams_.writeCallback(data, count) != static_cast<int64_t>(count)) {
      const int64_t before = writeFailureCounter_.fetch_add(1);
      if (before % kLogEvery == 0) {
        ZVMAF_ERROR_PRINTF_IN("WriteOutput", "WriteFailureCounter=%lld\n",
                              static_cast<long long>(before + 1));
      }
    }
  }

  void ThreadFunction() {
    Timer timer(clock_);
    timer.Start();
    std::printf(
        "StreamPacer Thread (%lld:%lld) Started.\n    Buffer Size:      %zu Bytes\n    Buffer Interval:  %d "
        "MilliSeconds\n",
        static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()),
        initParams_.pacingBufferSize, initParams_.pacingIntervalMS);
    std::fflush(stdout);
    cond_.Lock();
    ZVMAF_ASSERT(!stopNow_);
    threadState_ = THREAD_STATE_RUNNING;
    cond_.Broadcast();
    while (!stopNow_) {
      if (outputSize_ == 0 && spoolSize_ == 0) {
        // Nothing to write and nothing spooled: the worker sleeps until bytes are spooled or
        // it is stopped, so that an idle pacer (or one whose output is not paced) costs no
        // wake-ups. The interval the bytes are paced in starts when they come.
        waitingForData_ = true;
        while (!stopNow_ && spoolSize_ == 0) clock_->TimedWait(cond_, -1);
        waitingForData_ = false;
        continue;
      }
      const int32_t interval = initParams_.pacingIntervalMS;
      cond_.UnLock();
      ZVMAF_ASSERT(outputOffset_ == 0);
      timer.Start();
      uint64_t written = 0;
      size_t slice = outputSize_;
      if (interval > 0) {
        // At least one byte a millisecond: an output shorter than half the interval would
        // otherwise round its slices down to nothing.
        slice = static_cast<size_t>(static_cast<double>(outputSize_) / interval + 0.5);
        if (slice == 0 && outputSize_ > 0) slice = 1;
      }
      if (interval > 0) {
        for (int64_t elapsed = timer.GetElapsedTimeMS(); !stopNow_ && elapsed >= 0 && elapsed < interval;
             elapsed = timer.GetElapsedTimeMS()) {
          ZVMAF_ASSERT(outputSize_ >= outputOffset_);
          size_t chunk = std::min(outputSize_ - outputOffset_, slice);
          if (chunk > 0) {
            WriteOutput(outputBuffer_ + outputOffset_, chunk);
            written += chunk;
            outputOffset_ += chunk;
          }
          while (slice > 0 && outputOffset_ < outputSize_ &&
                 static_cast<int64_t>(outputOffset_ / slice) <= timer.GetElapsedTimeMS()) {
            chunk = std::min(outputSize_ - outputOffset_, slice);
            WriteOutput(outputBuffer_ + outputOffset_, chunk);
            written += chunk;
            outputOffset_ += chunk;
          }
          if (timer.GetElapsedTimeMS() < interval && !stopNow_) {
            // Until the next slice is due; once all is out (or there was nothing to write in
            // this interval, the bytes spooled meanwhile going out in the next) to its end.
            const int64_t nextMS = slice > 0 && outputOffset_ < outputSize_
                                       ? std::min<int64_t>(static_cast<int64_t>(outputOffset_ / slice), interval)
                                       : interval;
            SleepUntil(timer, nextMS);
          }
        }
      }
      if (!stopNow_) {
        const size_t remainder = outputSize_ - outputOffset_;
        WriteOutput(outputBuffer_ + outputOffset_, remainder);
        written += remainder;
        outputOffset_ += remainder;
        if (written != outputSize_) {
          ZVMAF_ERROR_PRINTF_IN(
              "ThreadFunction", "Failed to Write the Correct Number of Bytes. Expected=%llu Wrote=%llu.\n",
              static_cast<unsigned long long>(outputSize_), static_cast<unsigned long long>(written));
        }
      }
      cond_.Lock();
      outputOffset_ = 0;
      outputSize_ = spoolSize_;
      outputBuffer_ = spoolBuffer_;
      spoolBuffer_ = spoolBuffer_ == bufferA_.get() ? bufferB_.get() : bufferA_.get();
      spoolSize_ = 0;
    }
    std::printf("StreamPacer Thread (%lld:%lld) Stopped.\n", static_cast<long long>(Thread::GetProcessID()),
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    threadState_ = THREAD_STATE_STOPPED;
    cond_.Broadcast();
    cond_.UnLock();
  }

  // Sleeps until `timer` reads `dueMS`, for a millisecond at least.
  void SleepUntil(Timer& timer, int64_t dueMS) {
    ConditionalVariable::LockGuard guard(cond_);
    if (!stopNow_) clock_->TimedWait(cond_, std::max<int64_t>(dueMS - timer.GetElapsedTimeMS(), 1));
  }

  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  InitParams initParams_;
  std::unique_ptr<uint8_t[]> bufferA_;
  std::unique_ptr<uint8_t[]> bufferB_;
  uint8_t* spoolBuffer_ = nullptr;
  size_t spoolSize_ = 0;
  uint8_t* outputBuffer_ = nullptr;
  size_t outputSize_ = 0;
  size_t outputOffset_ = 0;
  bool waitingForData_ = false;
  int32_t threadState_ = THREAD_STATE_UNSET;
  SharedPointer<Thread> thread_;
  std::atomic<bool> stopNow_{false};
  uint32_t magic_ = MAGIC;
};

StreamPacer::StreamPacer(SharedPointer<Clock> clock) : clock_(Clock::OrSteady(clock)) {
  mutex_.ConstructorInit();
}

StreamPacer::~StreamPacer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const Status status = UnInitActual();
  if (status != STATUS_SUCCESS) ZVMAF_ASSERT_FAILED("UnInitActual() == ::zvmaf::STATUS_SUCCESS");
  magic_ = 0;
}

Status StreamPacer::Create(SharedPointer<StreamPacer>& out, const InitParams& params,
                           const SharedPointer<Clock>& clock) {
  return Create(out, &params, clock);
}

Status StreamPacer::Create(SharedPointer<StreamPacer>& out, const InitParams* params,
                           const SharedPointer<Clock>& clock) {
  return CreatePacer(out, new (std::nothrow) StreamPacer(clock), params);
}

Status StreamPacer::Init(const InitParams* params) {
  Mutex::LockGuard lock(mutex_);
  return StartState(pimpl_, clock_, params);
}

Status StreamPacer::UnInit() {
  Mutex::LockGuard lock(mutex_);
  return UnInitActual();
}

Status StreamPacer::UnInitActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  return STATUS_SUCCESS;
}

int64_t StreamPacer::SpoolBitStream(const void* data, size_t size) {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return -1;
  if (size == 0) return 0;
  return pimpl_->SpoolBitStream(data, size);
}

Status StreamPacer::SetPacingInterval(int32_t ms) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->SetPacingInterval(ms) : STATUS_UNINITIALIZED;
}

int64_t StreamPacer::GetSpoolOverrunCount() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->spoolOverrunCounter_.load() : -1;
}

int64_t StreamPacer::GetWriteFailureCount() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->writeFailureCounter_.load() : -1;
}

// ---------------------------------------------------------------------------------------
// The sample pacer.

StreamPacer2::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void StreamPacer2::InitParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

class StreamPacer2::PIMPL {
 public:
  static constexpr uint32_t MAGIC = StreamPacer2::MAGIC;
  static constexpr int64_t kRetryWaitMS = 10;

  explicit PIMPL(SharedPointer<Clock> clock) : clock_(std::move(clock)) { cond_.ConstructorInit(); }

  ~PIMPL() {
    {
      ConditionalVariable::LockGuard guard(cond_);
      UnInitActual();
      ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
      magic_ = 0;
    }
    thread_.reset();
    inputQueue_.reset();
  }

  Status Init(const InitParams* initParams) {
    ConditionalVariable::LockGuard guard(cond_);
    ZVMAF_ASSERT(initParams != NULL);
    UnInitActual();
    initParams_ = *initParams;
    Status result = STATUS_SUCCESS;
    if (!initParams_.outputCallback) {
      ZVMAF_ERROR_PRINTF_IN("Init", "Output Callback Function is Required.\n");
      result = STATUS_INVALID_PARAMETERS;
    }
    if (result == STATUS_SUCCESS) {
      if (initParams_.inputQueueSize == 0) initParams_.inputQueueSize = 1;
      const int32_t status = SampleList::Create(inputQueue_, static_cast<int64_t>(initParams_.inputQueueSize), clock_);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF_IN("Init", "Error Creating StreamPacer2 Input Queue: %s\n",
                              StatusToCString(static_cast<Status>(status)));
        result = static_cast<Status>(status);
      }
    }
    if (result == STATUS_SUCCESS) {
      if (initParams_.latchPrefillMS < 0) initParams_.latchPrefillMS = 0;
      const int64_t minimum = 3 * static_cast<int64_t>(initParams_.latchPrefillMS);
      if (initParams_.pacingThresholdMS < minimum) {
        initParams_.pacingThresholdMS = minimum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(minimum);
      }
      threadState_ = THREAD_STATE_STARTING;
      paused_ = initParams_.startPaused;
      if (!Thread::Create(thread_, [this] { ThreadFunction(); }, "StreamPacer2")) {
        ZVMAF_ERROR_PRINTF_IN("Init", "Error Creating StreamPacer2 Thread.\n");
        threadState_ = THREAD_STATE_UNSET;
        result = STATUS_INSUFFICIENT_MEMORY;
      } else {
        while (threadState_ == THREAD_STATE_STARTING) clock_->TimedWait(cond_, kWaitStepMS);
        if (threadState_ != THREAD_STATE_RUNNING) {
          ZVMAF_ERROR_PRINTF_IN("Init", "ERROR: Starting StreamPacer2 Thread.\n");
          result = STATUS_ERROR;
        }
      }
    }
    if (result != STATUS_SUCCESS) UnInitActual();
    return result;
  }

  bool Running() const { return threadState_ == THREAD_STATE_RUNNING && inputQueue_.HasObject(); }

  Status PushSample(const Sample& sample) {
    ConditionalVariable::LockGuard guard(cond_);
    if (!Running()) return STATUS_UNINITIALIZED;
    if (paused_) return STATUS_PAUSED;
    int32_t status = STATUS_SUCCESS;
    {
      ConditionalVariable::LockGuard queueGuard(inputQueue_->GetCond());
      status = inputQueue_->InsertListEntryActual(sample, true, false);
    }
    if (status == STATUS_SUCCESS && waitingForInput_) guard.Broadcast();
    return static_cast<Status>(status);
  }

  int64_t GetQueueCount() {
    ConditionalVariable::LockGuard guard(cond_);
    return inputQueue_.HasObject() ? inputQueue_->GetCount() : 0;
  }

  StreamPacer2::Backlog GetBacklog() {
    ConditionalVariable::LockGuard guard(cond_);
    return {inputQueue_.HasObject() ? inputQueue_->GetCount() : 0, takenCount_};
  }

  // Runs `change` under cond_ while running, then wakes the worker.
  template <typename Change>
  Status WhileRunning(Change change) {
    ConditionalVariable::LockGuard guard(cond_);
    if (threadState_ != THREAD_STATE_RUNNING) return STATUS_UNINITIALIZED;
    change();
    guard.Broadcast();
    return STATUS_SUCCESS;
  }

  Status SetPacingThreshold(int32_t ms) {
    ConditionalVariable::LockGuard guard(cond_);
    if (ms != initParams_.pacingThresholdMS) {
      std::printf("Setting Output Pacing Threshold from '%d' to '%d'.\n", initParams_.pacingThresholdMS, ms);
      std::fflush(stdout);
      initParams_.pacingThresholdMS = ms;
    }
    return STATUS_SUCCESS;
  }

  bool IsPaused() {
    ConditionalVariable::LockGuard guard(cond_);
    return isPaused_;
  }

  SharedPointer<SampleList> inputQueue_;
  int32_t pacingProgram_ = -1;
  bool eosRequested_ = false;
  bool paused_ = false;
  bool flushRequested_ = false;

 private:
  // The caller holds cond_.
  void UnInitActual() {
    while (threadState_ != THREAD_STATE_UNSET && threadState_ != THREAD_STATE_STOPPED) {
      stopNow_ = true;
      cond_.Broadcast();
      clock_->TimedWait(cond_, kWaitStepMS);
    }
    EmptyQueue(inputQueue_);
    stopNow_ = false;
  }

  static int32_t ProgramNumber(const Sample& sample) { return sample.GetProgramNumber(); }

  static std::pair<int32_t, int32_t> StreamOf(const Sample& sample) {
    return std::pair<int32_t, int32_t>(sample.GetPID(), sample.GetSampleType());
  }

  // Remembers the stream's newest time; true when `ms` lies well before the last one.
  bool StreamStartedOver(const Sample& sample, int64_t ms) {
    const std::pair<int32_t, int32_t> stream = StreamOf(sample);
    auto [entry, added] = streams_.emplace(stream, StreamTime{ms});
    const bool startedOver = !added && ms < entry->second.lastMS - kStreamRestartMS;
    entry->second.lastMS = ms;
    return startedOver;
  }

  // Where the pass before left the sample's stream on the paced time line: one step after its
  // last sample there, or -1 when the stream had none under the latch in force.
  int64_t StreamContinuationMS(const Sample& sample) const {
    const auto entry = streams_.find(StreamOf(sample));
    if (entry == streams_.end() || entry->second.latch != latchCount_ || entry->second.pacedMS < 0) return -1;
    return entry->second.pacedMS + entry->second.stepMS;
  }

  // The stream's last sample on the paced time line and the step after it: the sample's
  // duration, else the distance from the one before.
  void NoteStreamPaced(const Sample& sample, int64_t pacedMS) {
    StreamTime& time = streams_[StreamOf(sample)];
    const int64_t durationMS = sample.GetDurationMS();
    if (TimeStamp::IsValidValue(durationMS) && durationMS > 0) {
      time.stepMS = durationMS;
    } else if (time.latch == latchCount_ && time.pacedMS >= 0 && pacedMS > time.pacedMS) {
      time.stepMS = pacedMS - time.pacedMS;
    }
    time.pacedMS = pacedMS;
    time.latch = latchCount_;
  }

  void ThreadFunction() {
    std::printf(
        "StreamPacer2 Thread (%lld:%lld) Started.\n    Input Queue Size: %zu\n    Pacing Threshold: %d "
        "MilliSeconds\n    Latch Prefill:    %d MilliSeconds\n",
        static_cast<long long>(Thread::GetProcessID()), static_cast<long long>(Thread::GetThreadID()),
        initParams_.inputQueueSize, initParams_.pacingThresholdMS, initParams_.latchPrefillMS);
    std::fflush(stdout);
    Timer timer(clock_);
    timer.Start();
    Sample cur;
    int64_t curMS = -1;
    bool curIsAudio = false;
    int64_t latchBaseMS = -1;
    // The latch was made at a stream's start over, and the one to come will be.
    bool latchedAtRestart = false;
    bool restartPending = false;
    int64_t audioTimeMS = -1;
    int32_t lastProgram = -1;
    bool pacingNonAudio = false;

    cond_.Lock();
    ZVMAF_ASSERT(!stopNow_);
    threadState_ = THREAD_STATE_RUNNING;
    cond_.Broadcast();
    while (!stopNow_) {
      if (eosRequested_ && !cur.HasObject() && inputQueue_->GetCount() == 0) {
        eosRequested_ = false;
        cond_.UnLock();
        initParams_.outputCallback(Sample(), STATUS_EOS);
        cond_.Lock();
        continue;
      }
      if (flushRequested_) {
        if (cur.HasObject()) --takenCount_;
        cur.reset();
        curMS = -1;
        flushRequested_ = false;
      }
      // Pause, resume, flush, end of stream, stop and a sample pushed while the worker waits
      // for one all wake it: these waits need no deadline.
      if (paused_) {
        isPaused_ = true;
        clock_->TimedWait(cond_, -1);
        isPaused_ = false;
        latchBaseMS = -1;
        continue;
      }
      if (!cur.HasObject()) {
        int32_t status = STATUS_SUCCESS;
        {
          ConditionalVariable::LockGuard queueGuard(inputQueue_->GetCond());
          status = inputQueue_->RemoveListEntryActual(cur, true, false);
        }
        if (status != STATUS_SUCCESS) {
          waitingForInput_ = true;
          clock_->TimedWait(cond_, -1);
          waitingForInput_ = false;
          continue;
        }
        ++takenCount_;
        curIsAudio = cur.GetSampleType() == proto::SAMPLE_TYPE_AUDIO_CES;
        const int64_t ms = cur.GetTimeStampMS();
        curMS = TimeStamp::IsValidValue(ms) && ms >= 0 ? ms : -1;
        if (curMS > 0) curMS += passShiftMS_;
        // The drift rule alone would let everything up to the old stream time out at once,
        // the next pass again, until the drift reached the threshold: a stream that started
        // over is paced afresh from its sample instead, unless the latch already places that
        // sample in time (another stream of the same pass started over just before).
        // A stream that starts over after another one of its pass did (a file's sound, which
        // its muxer put some 200 ms of pictures after them) keeps the latch that one made: a
        // latch made again there held the whole pass back by that much.
        // A pass that starts over on time goes on where the pass before left its stream, one
        // step after that stream's last sample, and every stream with it: the muxers' stamp
        // fixer puts the pass there, and a pass latched afresh once the pass before had gone
        // out (its sound, which may run past its pictures, included) came later than those
        // stamps, every pass, so the output fell behind its own stamps.
        if (curMS > 0 && StreamStartedOver(cur, curMS - passShiftMS_)) {
          const int64_t continuationMS = latchBaseMS != -1 ? StreamContinuationMS(cur) : -1;
          const bool onTime = continuationMS > curMS &&
                              timer.GetElapsedTimeMS() - (continuationMS - latchBaseMS) < kStreamRestartMS;
          if (onTime) {
            // The first stream of the pass to start over; another one of it only moves it on.
            if (!latchedAtRestart || startedOverSinceLatch_.count(StreamOf(cur)) != 0) {
              std::printf("StreamPacer2 Thread Bitstream Time Went Back: %lld.\n",
                          static_cast<long long>(curMS - passShiftMS_));
              std::fflush(stdout);
              latchedAtRestart = true;
              startedOverSinceLatch_.clear();
            }
            passShiftMS_ += continuationMS - curMS;
            curMS = continuationMS;
          }
          const bool placed = latchBaseMS != -1 &&
                              std::llabs(timer.GetElapsedTimeMS() - (curMS - latchBaseMS)) < kStreamRestartMS;
          const bool samePass =
              latchBaseMS != -1 && latchedAtRestart && startedOverSinceLatch_.count(StreamOf(cur)) == 0;
          if (!onTime && !placed && !samePass) {
            std::printf("StreamPacer2 Thread Bitstream Time Went Back: %lld.\n",
                        static_cast<long long>(curMS - passShiftMS_));
            std::fflush(stdout);
            latchBaseMS = -1;
            audioTimeMS = -1;
            restartPending = true;
            startedOverSinceLatch_.clear();
          }
          startedOverSinceLatch_.insert(StreamOf(cur));
        }
      }

      bool releaseNow = false;
      if (curMS <= 0) {
        releaseNow = true;
      } else if (pacingProgram_ >= 0 && ProgramNumber(cur) != pacingProgram_) {
        releaseNow = true;
      } else if (!curIsAudio) {
        if (!initParams_.paceNonAudio) {
          releaseNow = true;
        } else if (audioTimeMS != -1 && std::llabs(curMS - audioTimeMS) < initParams_.audioProximityMS) {
          releaseNow = true;
          if (pacingNonAudio) {
            std::printf("StreamPacer2 Thread Pacing Audio Stream.\n");
            std::fflush(stdout);
            pacingNonAudio = false;
          }
        } else if (!pacingNonAudio) {
          std::printf("StreamPacer2 Thread Pacing NonAudio Stream.\n");
          std::fflush(stdout);
          pacingNonAudio = true;
        }
      }

      if (!releaseNow) {
        int64_t delta = 0;
        bool latch = latchBaseMS == -1;
        if (!latch) {
          delta = std::llabs(curMS - latchBaseMS);
          const int64_t elapsed = timer.GetElapsedTimeMS();
          const int64_t drift = std::llabs(elapsed - delta);
          if (drift >= initParams_.pacingThresholdMS) {
            std::printf(
                "StreamPacer2 Thread Bitstream Time Out of Range: %lld - %lld = %lld; %lld - %lld = %lld.\n",
                static_cast<long long>(curMS), static_cast<long long>(latchBaseMS), static_cast<long long>(delta),
                static_cast<long long>(elapsed), static_cast<long long>(delta), static_cast<long long>(drift));
            latch = true;
          }
        }
        if (latch) {
          latchedAtRestart = restartPending;
          restartPending = false;
          if (!latchedAtRestart) startedOverSinceLatch_.clear();
          timer.Start();
          std::printf("StreamPacer2 Thread Latching Stream BaseTime MS %lld.\n", static_cast<long long>(curMS));
          std::fflush(stdout);
          latchBaseMS = curMS;
          ++latchCount_;
          delta = 0;
        }
        const int32_t program = ProgramNumber(cur);
        if (program != lastProgram) {
          if (pacingProgram_ >= 0) {
            std::printf("StreamPacer2 Using Program(%d) For Pacing.\n", program);
            std::fflush(stdout);
          }
          lastProgram = program;
        }
        const int64_t leftMS = delta - initParams_.latchPrefillMS - timer.GetElapsedTimeMS();
        if (leftMS <= 0) {
          releaseNow = true;
        } else {
          // One wait to the sample's time: pause, flush and stop wake it sooner, and the loop
          // looks again at whatever woke it.
          clock_->TimedWait(cond_, leftMS);
          if (curIsAudio && curMS > 0) audioTimeMS = curMS;
          continue;
        }
      }

      if (curIsAudio && curMS > 0) audioTimeMS = curMS;
      if (curMS > 0) NoteStreamPaced(cur, curMS);
      const Sample released(cur);
      cond_.UnLock();
      const int32_t result = initParams_.outputCallback(released, STATUS_SUCCESS);
      if (result == STATUS_BUFFER_QUEUE_FULL || result == STATUS_TIMEDOUT) {
        cond_.Lock();
        clock_->TimedWait(cond_, kRetryWaitMS);
        continue;
      }
      if (result != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF_IN("ThreadFunction", "ERROR: Sending sample: %s.\n",
                              StatusToCString(static_cast<Status>(result)));
      }
      cur.reset();
      cond_.Lock();
      curMS = -1;
    }
    std::printf("StreamPacer2 Thread (%lld:%lld) Stopped.\n", static_cast<long long>(Thread::GetProcessID()),
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    threadState_ = THREAD_STATE_STOPPED;
    cond_.Broadcast();
    cond_.UnLock();
  }

  SharedPointer<Clock> clock_;

 public:
  ConditionalVariable cond_;
  InitParams initParams_;

 private:
  int32_t threadState_ = THREAD_STATE_UNSET;
  SharedPointer<Thread> thread_;
  bool waitingForInput_ = false;
  // Samples the worker has taken off the queue, less those a flush dropped before their time.
  uint64_t takenCount_ = 0;
  bool stopNow_ = false;
  bool isPaused_ = false;
  // The worker's own: the newest time of each stream (PID and sample type) it took, and the
  // streams that started over since the latch.
  struct StreamTime {
    int64_t lastMS = -1;  // its own stamps
    // Its last sample released on the paced time line (which each pass that goes on moves by
    // passShiftMS_), under which latch, and the step after it.
    int64_t pacedMS = -1;
    uint64_t latch = 0;
    int64_t stepMS = 0;
  };
  std::map<std::pair<int32_t, int32_t>, StreamTime> streams_;
  uint64_t latchCount_ = 0;
  int64_t passShiftMS_ = 0;
  std::set<std::pair<int32_t, int32_t>> startedOverSinceLatch_;
  uint32_t magic_ = MAGIC;
};

StreamPacer2::StreamPacer2(SharedPointer<Clock> clock) : clock_(Clock::OrSteady(clock)) {
  mutex_.ConstructorInit();
}

StreamPacer2::~StreamPacer2() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard lock(mutex_);
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  const Status status = UnInitActual();
  if (status != STATUS_SUCCESS) ZVMAF_ASSERT_FAILED("UnInitActual() == ::zvmaf::STATUS_SUCCESS");
  magic_ = 0;
}

Status StreamPacer2::Create(SharedPointer<StreamPacer2>& out, const InitParams& params,
                            const SharedPointer<Clock>& clock) {
  return Create(out, &params, clock);
}

Status StreamPacer2::Create(SharedPointer<StreamPacer2>& out, const InitParams* params,
                            const SharedPointer<Clock>& clock) {
  return CreatePacer(out, new (std::nothrow) StreamPacer2(clock), params);
}

Status StreamPacer2::Init(const InitParams* params) {
  Mutex::LockGuard lock(mutex_);
  return StartState(pimpl_, clock_, params);
}

Status StreamPacer2::UnInit() {
  Mutex::LockGuard lock(mutex_);
  return UnInitActual();
}

Status StreamPacer2::UnInitActual() {
  ZVMAF_ASSERT(mutex_.IHoldLock());
  pimpl_.reset();
  return STATUS_SUCCESS;
}

Status StreamPacer2::PushSample(const Sample& sample) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->PushSample(sample) : STATUS_UNINITIALIZED;
}

int64_t StreamPacer2::GetQueueCount() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->GetQueueCount() : 0;
}

StreamPacer2::Backlog StreamPacer2::GetBacklog() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->GetBacklog() : Backlog();
}

Status StreamPacer2::SetPacingProgram(int32_t programNumber) {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_UNINITIALIZED;
  PIMPL& state = *pimpl_;
  return state.WhileRunning([&] { state.pacingProgram_ = programNumber; });
}

Status StreamPacer2::SetEOS() {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_UNINITIALIZED;
  PIMPL& state = *pimpl_;
  return state.WhileRunning([&] { state.eosRequested_ = true; });
}

Status StreamPacer2::Pause() {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_UNINITIALIZED;
  PIMPL& state = *pimpl_;
  return state.WhileRunning([&] { state.paused_ = true; });
}

Status StreamPacer2::UnPause() {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_UNINITIALIZED;
  PIMPL& state = *pimpl_;
  return state.WhileRunning([&] { state.paused_ = false; });
}

bool StreamPacer2::IsPaused() {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr && pimpl_->IsPaused();
}

Status StreamPacer2::SetPacingThreshold(int32_t ms) {
  Mutex::LockGuard lock(mutex_);
  return pimpl_ != nullptr ? pimpl_->SetPacingThreshold(ms) : STATUS_UNINITIALIZED;
}

Status StreamPacer2::Flush() {
  Mutex::LockGuard lock(mutex_);
  if (pimpl_ == nullptr) return STATUS_UNINITIALIZED;
  PIMPL& state = *pimpl_;
  return state.WhileRunning([&] {
    EmptyQueue(state.inputQueue_);
    state.flushRequested_ = true;
  });
}

}  // namespace media
}  // namespace zvmaf
