/*
 * Paces audio by a clock instead of by an output: a thread asks the fill callback for a block of
 * stereo frames when one falls due and hands it to an optional render callback. CallbackDevice
 * forwards its operations through DeviceState to a PIMPL that Init builds afresh, with the thread
 * already running when Init succeeds; Start and Stop merely decide whether the callbacks are made.
 * One condition variable's lock guards the PIMPL's state, and the thread lets go of it during the
 * callbacks. NullDevice wraps a CallbackDevice without a render callback, so its audio is produced
 * and discarded. ConvertFrameCount stands apart and scales a frame count between two rates.
 */
#include "zvmaf/audioio/zvmaf_audioio_render_device_callback.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "zvmaf/audioio/zvmaf_audioio_resample.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {
namespace audioio {
namespace render {

namespace {

constexpr int32_t kCallbackDeviceDefaultRate = 48000;

}  // namespace

class CallbackDevice::PIMPL : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'NULL';

  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)) {
    cond_.ConstructorInit();
  }

  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    // Stopping the thread waits on cond_, so the lock must be held here, and the thread must be
    // gone before the members it uses are destroyed.
    ConditionalVariable::LockGuard guard(cond_);
    UnInitActual(guard);
    magic_ = 0;
  }

  int Init(const Device::InitParams& initParams, const CallbackDevice::InitParams& callbackParams) {
    ConditionalVariable::LockGuard guard(cond_);
    UnInitActual(guard);
    initParams_ = initParams;
    callbackParams_ = callbackParams;
    if (initParams_.samplerate <= 0) {
      initParams_.samplerate = kCallbackDeviceDefaultRate;
    }
    if (initParams_.bufferSizeInFrames <= 0) {
      // A twentieth of a second: 2400 frames at 48000.
      initParams_.bufferSizeInFrames = initParams_.samplerate / 20;
    }
    stats_.samplerate = initParams_.samplerate;
    stats_.bufferSizeInFrames = initParams_.bufferSizeInFrames;
    // Each render covers half the buffer size. With 2400 frames at 48000 that is 1200 frames or 25
    // ms, and the lead time is three quarters of it, 900 frames or 18.75 ms before rounding to
    // whole milliseconds.
    framesPerRender_ = static_cast<uint64_t>(initParams_.bufferSizeInFrames) >> 1;
    renderDurationMS_ = SamplesToMilliSeconds(framesPerRender_, initParams_.samplerate, 0);
    leadTimeMS_ = SamplesToMilliSeconds((framesPerRender_ * 3) >> 2, initParams_.samplerate, -1);
    // The thread schedules in whole milliseconds, so blocks this short cannot be paced. A 96-frame
    // buffer at 48000 gives 48 frames, 1 ms, and is refused.
    if (renderDurationMS_ <= 1 || leadTimeMS_ <= 1) {
      ZVMAF_ERROR_PRINTF("Invalid Buffer Size.\n");
      UnInitActual(guard);
      return STATUS_INVALID_PARAMETERS;
    }
    // One 32-bit word holds one stereo frame of two 16-bit samples; the two extra words are the
    // guards at either end. 1200 frames take 1202 words.
    wordCount_ = static_cast<int32_t>(framesPerRender_ + 2);
    ping_.assign(wordCount_, 0);
    pong_.assign(wordCount_, 0);
    WriteGuards(ping_, kGuardPING);
    WriteGuards(pong_, kGuardPONG);
    // Skips the front guard, so callbacks see frames only.
    current_ = ping_.data() + 1;
    ZVMAF_ASSERT(CheckBuffer());
    // Comes last because the thread reads the rate, block size and buffers as soon as Start's wait
    // releases the lock.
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

  void SetRunning(bool running) {
    ConditionalVariable::LockGuard guard(cond_);
    running_ = running;
  }

 private:
  // Marks the first and last word, which lie just outside the frames given to the callbacks.
  // CheckBuffer then notices a callback that wrote one frame too far on either side.
  static void WriteGuards(std::vector<int32_t>& words, uint32_t value) {
    std::memcpy(&words.front(), &value, sizeof(value));
    std::memcpy(&words.back(), &value, sizeof(value));
  }

  static bool GuardsHold(const std::vector<int32_t>& words, uint32_t value) {
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, &words.front(), sizeof(first));
    std::memcpy(&last, &words.back(), sizeof(last));
    return first == value && last == value;
  }

  bool CheckBuffer() const {
    return !ping_.empty() && !pong_.empty() && GuardsHold(ping_, kGuardPING) &&
           GuardsHold(pong_, kGuardPONG);
  }

  void SwapBuffers() { current_ = current_ == ping_.data() + 1 ? pong_.data() + 1 : ping_.data() + 1; }

  void UnInitActual(ConditionalVariable::LockGuard& guard) {
    // The thread must be joined before the buffers are cleared, since a callback may still be
    // using one with the lock released.
    renderThread_.Stop(guard);
    ping_.clear();
    pong_.clear();
    current_ = nullptr;
    wordCount_ = 0;
    running_ = false;
    stats_ = Device::Stats();
    initParams_ = Device::InitParams();
  }

  void ThreadFunction() {
    Timer pacing(clock_);
    Timer fillInterval(clock_);
    MovingAverage mAverage;
    std::printf("QVAudioRenderCBDevice Thread (%lld) Started.\n",
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    ConditionalVariable::LockGuard guard(cond_);
    if (renderThread_.Started(guard)) {
      ZVMAF_ASSERT(mAverage.Init(10));
      const int32_t rate = initParams_.samplerate;
      uint64_t sampleTime = 0;  // frames on the pacing clock of the next buffer
      pacing.Start();
      fillInterval.Start();
      while (!renderThread_.StopNow()) {
        // A counter that has reached 2^63 turns negative as a signed value; all three restart
        // together so that they keep describing the same span.
        if (static_cast<int64_t>(stats_.droppedBuffers) < 0 ||
            static_cast<int64_t>(stats_.renderedBuffers) < 0 ||
            static_cast<int64_t>(stats_.renderedFrames) < 0) {
          ZVMAF_ERROR_PRINTF("Counter Overflow Detected.\n");
          stats_.droppedBuffers = 0;
          stats_.renderedBuffers = 0;
          stats_.renderedFrames = 0;
        }
        const int64_t due = SamplesToMilliSeconds(sampleTime, rate, -1);
        const int64_t now = pacing.GetElapsedTimeMS();
        // Too late to catch up block by block, so the timeline restarts at zero. With a lead of 18
        // ms and a block due at 25 ms, times 25 to 42 render it, 43 to 60 drop it, and 61 onwards
        // restart the clock.
        if (due < 0 || now < 0 || leadTimeMS_ <= 0 || now >= due + 2 * leadTimeMS_) {
          ZVMAF_ERROR_PRINTF("TimeTrackerOverflow.\n");
          ++stats_.droppedBuffers;
          sampleTime = 0;
          pacing.Start();
        } else if (now >= due + leadTimeMS_) {
          // Moderately late: this one block is skipped, and sampleTime still advances so that the
          // later ones keep their places on the clock.
          SwapBuffers();
          sampleTime += framesPerRender_;
          ++stats_.droppedBuffers;
        } else if (now < due) {
          // At most 100 ms at a time, after which the stop flag and the clock are looked at again.
          clock_->TimedWait(cond_, std::min<int64_t>(due - now, 100));
        } else {
          // Advances by a fixed block rather than from the current time, so small delays do not
          // add up.
          sampleTime += framesPerRender_;
          mAverage.AddSample(fillInterval.GetElapsedTimeMS());
          stats_.fillIntervalAverageMS = mAverage.GetAverageRounded();
          // Restarted before the callbacks, so the next interval includes the time they take.
          fillInterval.Start();
          if (running_) {
            // Copied while the lock is held, because the callbacks run without it. SetRunning can
            // therefore return while a callback is still in progress.
            int32_t* const frames = current_;
            const FillCBFunction fill = initParams_.fillCBFunction;
            void* const fillData = initParams_.fillCBData;
            const RenderCBFunction render = callbackParams_.renderCBFunction;
            void* const renderData = callbackParams_.renderCBData;
            guard.UnLock();
            if (fill != nullptr) {
              fill(frames, framesPerRender_, static_cast<uint32_t>(rate), renderDurationMS_,
                   fillData);
            }
            if (render != nullptr) {
              render(frames, framesPerRender_, static_cast<uint32_t>(rate), renderData);
            }
            guard.Lock();
            ZVMAF_ASSERT(CheckBuffer());
          }
          // Counted even while not running: the pacing and the buffer swap go on and just the
          // callbacks are left out.
          ++stats_.renderedBuffers;
          stats_.renderedFrames += framesPerRender_;
          SwapBuffers();
        }
      }
    }
    std::printf("QVAudioRenderCBDevice Thread (%lld) Stopped.\n",
                static_cast<long long>(Thread::GetThreadID()));
    std::fflush(stdout);
    renderThread_.Stopped(guard);
  }

  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  Device::InitParams initParams_;
  CallbackDevice::InitParams callbackParams_;
  Device::Stats stats_;
  // How long after its due time a block may still be rendered.
  int64_t leadTimeMS_ = -1;
  bool running_ = false;
  std::vector<int32_t> ping_;
  std::vector<int32_t> pong_;
  int32_t wordCount_ = 0;
  uint64_t framesPerRender_ = 0;
  int64_t renderDurationMS_ = 0;
  // Points into ping_ or pong_, one word past the front guard; null while there are no buffers.
  int32_t* current_ = nullptr;
  RenderThread renderThread_;
  uint32_t magic_ = MAGIC;
};

Device* CallbackDevice::Create(const Device::InitParams& initParams,
                               const InitParams& callbackParams, const SharedPointer<Clock>& clock) {
  CallbackDevice* device = new (std::nothrow) CallbackDevice(clock);
  if (device != nullptr && device->Init(initParams, callbackParams) != STATUS_SUCCESS) {
    delete device;
    device = nullptr;
  }
  return device;
}

bool CallbackDevice::Create(SharedPointer<Device>& device, const Device::InitParams& initParams,
                            const InitParams& callbackParams, const SharedPointer<Clock>& clock) {
  device.reset();
  Device* created = Create(initParams, callbackParams, clock);
  if (created != nullptr) {
    device.reset(created);
  }
  return device.HasObject();
}

CallbackDevice::CallbackDevice(const SharedPointer<Clock>& clock)
    : Device(TYPE_CALLBACK), clock_(clock) {}

CallbackDevice::~CallbackDevice() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Joins the render thread while the device is still whole; magic_ is cleared after that.
  state_.UnInit();
  magic_ = 0;
}

int CallbackDevice::Init(const Device::InitParams& initParams) {
  return Init(initParams, InitParams());
}

int CallbackDevice::Init(const Device::InitParams& initParams, const InitParams& callbackParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // A null PIMPL is passed on as it is, and DeviceState::Init turns it into
  // STATUS_INSUFFICIENT_MEMORY. The old state is dropped before the new one's Init starts a
  // thread, so two threads never run for one device.
  return state_.Init(new (std::nothrow) PIMPL(clock_), initParams, callbackParams);
}

int CallbackDevice::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.UnInit();
}

int CallbackDevice::GetStats(Stats& stats) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.GetStats(stats);
}

int CallbackDevice::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(true);
}

int CallbackDevice::Stop() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(false);
}

NullDevice::NullDevice(const SharedPointer<Clock>& clock) : Device(TYPE_NULL), clock_(clock) {
  mutex_.ConstructorInit();
}

NullDevice::~NullDevice() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  {
    Mutex::LockGuard guard(mutex_);
    inner_.reset();
  }
  magic_ = 0;
}

int NullDevice::Init(const Device::InitParams& initParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  // Ends the previous inner device and its thread before another is made.
  inner_.reset();
  // The fill callback in initParams is still called at the normal pace once started, so a client
  // advances as it would with a real output.
  if (!CallbackDevice::Create(inner_, initParams, CallbackDevice::InitParams(), clock_)) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  return STATUS_SUCCESS;
}

int NullDevice::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  inner_.reset();
  return STATUS_SUCCESS;
}

int NullDevice::GetStats(Stats& stats) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return inner_.HasObject() ? inner_->GetStats(stats) : STATUS_UNINITIALIZED;
}

int NullDevice::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return inner_.HasObject() ? inner_->Start() : STATUS_UNINITIALIZED;
}

int NullDevice::Stop() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return inner_.HasObject() ? inner_->Stop() : STATUS_UNINITIALIZED;
}

// Returns 0 when either rate is outside the resampler's range. The step is the input frames per
// output frame in 16.16 fixed point: from 48000 to 44100 it is 71332, so 480 frames give 31490047
// / 71332 = 441. The count must stay below 2^48, or the product with 65536 wraps.
uint64_t ConvertFrameCount(uint64_t frames, int32_t rateFrom, int32_t rateTo) {
  if (rateFrom < kResampleMinRate || rateFrom > kResampleMaxRate || rateTo < kResampleMinRate ||
      rateTo > kResampleMaxRate) {
    return 0;
  }
  const uint64_t step =
      (static_cast<uint64_t>(rateFrom) * 65536 + 32767) / static_cast<uint64_t>(rateTo);
  return (frames * 65536 + 32767) / step;
}

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
