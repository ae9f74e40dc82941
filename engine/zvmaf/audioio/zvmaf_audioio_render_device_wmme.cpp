/*
 * Plays audio through WaveOut from a render thread that circulates a fixed set of buffers. Init
 * sizes and silences the buffers, opens the output and starts the thread. Each pass then polls the
 * headers, takes back buffers that have been played, and refills free ones until the output holds
 * its lead. cond_ guards the parameters, statistics and running flag, while the thread works on
 * the buffers and waveOut_ without it, so teardown must stop the thread before touching either.
 * Stopping playback does not end the thread: it queues silence until UnInit.
 */
#include "zvmaf/audioio/zvmaf_audioio_render_device_wmme.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "zvmaf/audioio/zvmaf_audioio_waveout_alsa.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {
namespace audioio {
namespace render {

namespace {

constexpr int32_t kWaveOutDefaultRate = 48000;
constexpr int kPassWaitMS = 10;
// Reset and close are repeated while the output reports it is still playing, but not for
// ever: closing must end.
constexpr int kCloseAttempts = 100;
// With 100 attempts this bounds each repeated step to about a second of sleeping, so reset and
// close together to about two.
constexpr int kCloseStepMS = 10;

// One slot of the circulation. free_ is false from a successful Write until the header is
// unprepared again; in between the output uses the header and the samples it points at, so neither
// may be changed.
struct AudioBuffer {
  explicit AudioBuffer(const SharedPointer<Clock>& clock) : timer_(clock) {}
  WaveOut::Header waveHeader_;
  SampleBufferPool sampleBufferPool_;
  bool free_ = true;
  // Runs from the moment the buffer was queued.
  Timer timer_;
};

}  // namespace

class WMMEDevice::PIMPL : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DSHW';

  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)), fillInterval_(clock_) {
    cond_.ConstructorInit();
    for (std::unique_ptr<AudioBuffer>& buffer : audioBuffer_) {
      buffer.reset(new AudioBuffer(clock_));
    }
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    ConditionalVariable::LockGuard guard(cond_);
    UnInitActual(guard);
    magic_ = 0;
  }

  int Init(const Device::InitParams& initParams) {
    ConditionalVariable::LockGuard guard(cond_);
    UnInitActual(guard);
    initParams_ = initParams;
    if (initParams_.samplerate <= 0) {
      initParams_.samplerate = kWaveOutDefaultRate;
    }
    int32_t size = initParams_.bufferSizeInFrames;
    if (size <= 0) {
      // The size covers all twenty buffers together: 480 frames each at 48000, 9600 in total,
      // which is 200 ms.
      size = (initParams_.samplerate / 100) * BUFFER_COUNT;
      initParams_.bufferSizeInFrames = size;
    } else if (size % BUFFER_COUNT != 0) {
      // Rounds up so that the buffers share the size evenly: 9605 leaves 5 over, gains 15 and
      // becomes 9620. The statistics report the rounded size.
      size += BUFFER_COUNT - size % BUFFER_COUNT;
    }
    stats_.bufferSizeInFrames = size;
    stats_.samplerate = initParams_.samplerate;
    totalMS_ = SamplesToMilliSeconds(static_cast<uint64_t>(size), initParams_.samplerate, 0);
    bufferSizeInFrames_ = size;
    // The limit applies to the whole set, not to one buffer: 40 frames at 48000 last under a
    // millisecond and are refused.
    if (totalMS_ <= 1 || bufferSizeInFrames_ < 1) {
      ZVMAF_ERROR_PRINTF("Invalid Buffer Size.\n");
      UnInitActual(guard);
      return STATUS_INVALID_PARAMETERS;
    }
    ZVMAF_ASSERT(bufferSizeInFrames_ % BUFFER_COUNT == 0);
    for (std::unique_ptr<AudioBuffer>& slot : audioBuffer_) {
      AudioBuffer& buffer = *slot;
      buffer.free_ = true;
      buffer.waveHeader_ = WaveOut::Header();
      const int status = buffer.sampleBufferPool_.Init(
          static_cast<uint64_t>(bufferSizeInFrames_ / BUFFER_COUNT), 1);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Allocating Sample Buffers.\n");
        UnInitActual(guard);
        return status;
      }
      ZVMAF_ASSERT(buffer.sampleBufferPool_.FillAllBuffersSilence());
      ZVMAF_ASSERT(buffer.sampleBufferPool_.CheckBuffers());
    }
    if (InitWMME() != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Intializing MME.\n");
      UnInitActual(guard);
      return STATUS_ERROR;
    }
    // Started last, because the thread uses the opened output and the allocated buffers from its
    // first pass on.
    const int status = renderThread_.Start(guard, [this] { ThreadFunction(); });
    if (status != STATUS_SUCCESS) {
      UnInitActual(guard);
    }
    return status;
  }

  void GetStats(Device::Stats& stats) {
    ConditionalVariable::LockGuard guard(cond_);
    stats = stats_;
  }

  // The broadcast cuts short the thread's wait between passes, so a change is noticed without
  // sitting out the 10 ms. Audio already queued still plays after a stop.
  void SetRunning(bool running) {
    ConditionalVariable::LockGuard guard(cond_);
    running_ = running;
    guard.Broadcast();
  }

 private:
  int InitWMME() {
    // The output is asked to hold no more than it is given: the lead, not all 20 buffers.
    const uint64_t bufferFrames = static_cast<uint64_t>(bufferSizeInFrames_ / BUFFER_COUNT);
    // With 480-frame buffers at 48000, the lead is 480 frames plus 48 for each millisecond of
    // kOutputStallMS.
    leadFrames_ = bufferFrames + static_cast<uint64_t>(initParams_.samplerate) * kOutputStallMS / 1000;
    if (waveOut_.Open(std::string(), static_cast<uint32_t>(initParams_.samplerate),
                      std::min<uint64_t>(leadFrames_ + bufferFrames, static_cast<uint64_t>(bufferSizeInFrames_))) !=
        WaveOut::MMSYSERR_NOERROR) {
      ZVMAF_ERROR_PRINTF("Opening WMME Render Device.\n");
      return STATUS_ERROR;
    }
    // Tells UnInitActual that there is an output to reset and close; after a failed Open it stays
    // false and those steps are skipped.
    opened_ = true;
    return STATUS_SUCCESS;
  }

  void ThreadFunction() {
    MovingAverage mAverage;
    MovingAverage playbackDelayAverage;
    std::printf("QVAudioRenderMMEDevice Thread (%lld) Started.\n",
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    ConditionalVariable::LockGuard guard(cond_);
    if (renderThread_.Started(guard)) {
      ZVMAF_ASSERT(bufferSizeInFrames_ > 0);
      ZVMAF_ASSERT(mAverage.Init(100));
      ZVMAF_ASSERT(playbackDelayAverage.Init(100));
      // The first pass fills buffers back to back to build up the lead. Leaving it out of the
      // statistics keeps those very short intervals from distorting the average.
      bool firstPass = true;
      while (!renderThread_.StopNow()) {
        // A pass runs unlocked: ServeBuffer takes the lock itself and calls the host's fill
        // callback, which may take long.
        guard.UnLock();
        PollHeaders();
        for (std::unique_ptr<AudioBuffer>& buffer : audioBuffer_) {
          ServeBuffer(*buffer, firstPass, guard, mAverage, playbackDelayAverage);
          guard.Lock();
          // Asked after each buffer, so that a stop need not wait for up to twenty fill callbacks.
          // The break leaves only the inner loop; the check after it, made with the lock held
          // again, ends the outer one.
          const bool stop = renderThread_.StopNow();
          guard.UnLock();
          if (stop) {
            break;
          }
        }
        guard.Lock();
        if (renderThread_.StopNow()) {
          break;
        }
        firstPass = false;
        waiting_ = true;
        clock_->TimedWait(cond_, kPassWaitMS);
        waiting_ = false;
      }
    }
    std::printf("QVAudioRenderMMEDevice Thread (%lld) Stopped.\n",
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    // Reached on every way out of the loop with the lock held, as both the loop condition and the
    // outer break are evaluated under it.
    renderThread_.Stopped(guard);
  }

  // Must come before the buffers are served, since ServeBuffer judges by the header flags whether
  // a buffer has been played.
  void PollHeaders() {
    WaveOut::Header* headers[BUFFER_COUNT];
    for (int i = 0; i < BUFFER_COUNT; ++i) {
      headers[i] = &audioBuffer_[i]->waveHeader_;
    }
    waveOut_.Poll(headers, BUFFER_COUNT);
  }

  // One buffer of a pass, called without the lock.
  void ServeBuffer(AudioBuffer& buffer, bool firstPass, ConditionalVariable::LockGuard& guard,
                   MovingAverage& mAverage, MovingAverage& playbackDelayAverage) {
    WaveOut::Header& header = buffer.waveHeader_;
    if (!buffer.free_) {
      if ((header.flags & WaveOut::WHDR_DONE) != 0 && (header.flags & WaveOut::WHDR_PREPARED) != 0) {
        const int result = waveOut_.UnprepareHeader(&header);
        if (result == WaveOut::MMSYSERR_NOERROR) {
          buffer.free_ = true;
          if (!firstPass) {
            // Measures from Write to retrieval, so it includes the wait until a pass notices the
            // buffer. The average becomes the delay given to the fill callback.
            const int64_t elapsed = buffer.timer_.GetElapsedTimeMS();
            if (elapsed > 0) {
              playbackDelayAverage.AddSample(elapsed);
            }
          }
        } else if (result != WaveOut::WAVERR_STILLPLAYING) {
          // The buffer stays taken and is tried again on the next pass, as it is, without a
          // message, when the output is still playing it.
          ZVMAF_ERROR_PRINTF("Retrieving Output Buffer.\n");
        }
      }
      if (!buffer.free_) {
        return;
      }
    }
    // A free buffer waits while the output holds its lead: queued behind all the others, each
    // buffer would be heard only after the whole queue (200 ms with the defaults).
    if (waveOut_.GetQueuedFrames() + buffer.sampleBufferPool_.GetFrameCount() > leadFrames_) {
      // Since the lead is one buffer plus the stall allowance, a refill happens once the queue is
      // down to that allowance. The buffer stays free and is looked at again next pass.
      return;
    }
    guard.Lock();
    if (!firstPass) {
      ++stats_.renderedBuffers;
      stats_.renderedFrames += buffer.sampleBufferPool_.GetFrameCount();
      mAverage.AddSample(fillInterval_.GetElapsedTimeMS());
      stats_.fillIntervalAverageMS = mAverage.GetAverageRounded();
      fillInterval_.Start();
    }
    // Null while stopped, which selects silence below: the queue keeps moving and a later start
    // finds the output running.
    const FillCBFunction fill = running_ ? initParams_.fillCBFunction : nullptr;
    void* const fillData = initParams_.fillCBData;
    const uint32_t rate = static_cast<uint32_t>(initParams_.samplerate);
    guard.UnLock();
    if (fill != nullptr) {
      ZVMAF_ASSERT(buffer.sampleBufferPool_.FillBuffer(fill, rate,
                                                      playbackDelayAverage.GetAverageRounded(),
                                                      fillData));
    } else {
      ZVMAF_ASSERT(buffer.sampleBufferPool_.FillBufferSilence());
    }
    // A fresh header drops the flags of the last round, so an old WHDR_DONE cannot be taken for
    // the end of this one.
    header = WaveOut::Header();
    header.bufferLength = static_cast<uint32_t>(buffer.sampleBufferPool_.GetByteCount());
    header.data = buffer.sampleBufferPool_.GetData();
    ZVMAF_ASSERT(header.bufferLength > 0);
    ZVMAF_ASSERT(header.data != NULL);
    if (waveOut_.PrepareHeader(&header) != WaveOut::MMSYSERR_NOERROR) {
      ZVMAF_ERROR_PRINTF("Preparing Output Wave Header.\n");
      // free_ is still true, so the next pass may fill this buffer with new audio; what was just
      // fetched is lost. After the first pass such a buffer counts as both rendered and dropped.
      CountDropped(guard);
      return;
    }
    if (waveOut_.Write(&header) == WaveOut::MMSYSERR_NOERROR) {
      // Started only once the output has accepted the buffer, so a failed Write adds no queue
      // time.
      buffer.timer_.Start();
      buffer.free_ = false;
    } else {
      ZVMAF_ERROR_PRINTF("Writing Output Wave Buffer.\n");
      CountDropped(guard);
    }
  }

  // Call without the lock; it is taken just for the count.
  void CountDropped(ConditionalVariable::LockGuard& guard) {
    guard.Lock();
    ++stats_.droppedBuffers;
    guard.UnLock();
  }

  // Repeats `step` while the output is still playing, in bounded steps.
  template <typename Step>
  static void Repeat(Step step) {
    for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
      const int result = step();
      // Only "still playing" is worth another try. Any other failure is reported once and the
      // teardown moves on.
      if (result != WaveOut::WAVERR_STILLPLAYING) {
        if (result != WaveOut::MMSYSERR_NOERROR) {
          ZVMAF_ERROR_PRINTF("Closing WMME Render Device.\n");
        }
        return;
      }
      Thread::SleepMS(kCloseStepMS);
    }
    ZVMAF_ERROR_PRINTF("Closing WMME Render Device.\n");
  }

  void UnInitActual(ConditionalVariable::LockGuard& guard) {
    // The thread must be gone first, because it uses waveOut_ and the buffers without the lock.
    renderThread_.Stop(guard);
    if (opened_) {
      // Pausing, resetting and closing can take seconds with the retries; without the lock,
      // GetStats is not held up meanwhile.
      guard.UnLock();
      if (waveOut_.Pause() != WaveOut::MMSYSERR_NOERROR) {
        ZVMAF_ERROR_PRINTF("Closing WMME Render Device.\n");
      }
      // Reset comes before Close, because an output with buffers still queued refuses to close.
      Repeat([this] { return waveOut_.Reset(); });
      Repeat([this] { return waveOut_.Close(); });
      guard.Lock();
    }
    opened_ = false;
    leadFrames_ = 0;
    // The sample memory goes only after the output is closed, as queued headers point into it.
    for (std::unique_ptr<AudioBuffer>& buffer : audioBuffer_) {
      buffer->sampleBufferPool_.UnInit();
      buffer->waveHeader_ = WaveOut::Header();
      buffer->free_ = true;
    }
    running_ = false;
    stats_ = Device::Stats();
    initParams_ = Device::InitParams();
  }

  // Declared before fillInterval_, which is constructed from it; the buffers' timers share the
  // same clock.
  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  Device::InitParams initParams_;
  Device::Stats stats_;
  Timer fillInterval_;
  int64_t totalMS_ = 0;
  int32_t bufferSizeInFrames_ = 0;
  // The most the output holds once a buffer is queued: one buffer and kOutputStallMS.
  uint64_t leadFrames_ = 0;
  bool waiting_ = false;
  bool opened_ = false;
  WaveOut waveOut_;
  std::unique_ptr<AudioBuffer> audioBuffer_[BUFFER_COUNT];
  bool running_ = false;
  RenderThread renderThread_;
  uint32_t magic_ = MAGIC;
};

WMMEDevice::WMMEDevice(const SharedPointer<Clock>& clock) : Device(TYPE_NULL), clock_(clock) {}

WMMEDevice::~WMMEDevice() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  state_.UnInit();
  magic_ = 0;
}

int WMMEDevice::Init(const InitParams& initParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.Init(new (std::nothrow) PIMPL(clock_), initParams);
}

int WMMEDevice::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.UnInit();
}

int WMMEDevice::GetStats(Stats& stats) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.GetStats(stats);
}

int WMMEDevice::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(true);
}

// Neither pauses nor closes the output; only UnInit or destruction does.
int WMMEDevice::Stop() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(false);
}

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
