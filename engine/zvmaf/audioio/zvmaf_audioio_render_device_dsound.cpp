/*
 * Plays audio through a ZVMAF_AUDIOIO_DS ring, which calls back for each chunk it wants filled.
 * The device's public methods check magic_ and pass through state_ to PIMPL, where Init settles
 * rate and chunk size, opens the ring and starts it. From then on FillChunk keeps the statistics
 * under cond_ but runs the host's fill callback without it, and its answer tells the ring whether
 * to go on writing. Until SetRunning(true) it delivers silence. The lock is also let go around
 * starting and closing the ring, since FillChunk needs it.
 */
#include "zvmaf/audioio/zvmaf_audioio_render_device_dsound.h"

#include <cstring>
#include <memory>
#include <new>

#include "zvmaf/audioio/zvmaf_audioio_ds_pulse.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_moving_average.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_timer.h"

namespace zvmaf {
namespace audioio {
namespace render {

namespace {

constexpr int32_t kDirectSoundDefaultRate = 44800;

}  // namespace

class DirectSoundDevice::PIMPL : private ::zvmaf::NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'DSHW';

  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(Clock::OrSteady(clock)), fillInterval_(clock_) {
    cond_.ConstructorInit();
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
      initParams_.samplerate = kDirectSoundDefaultRate;
    }
    if (initParams_.bufferSizeInFrames <= 0) {
      // A hundredth of a second: 448 frames at the default 44800. A rate below 100 divides to 0
      // here and is refused below.
      initParams_.bufferSizeInFrames = initParams_.samplerate / 100;
    }
    stats_.samplerate = initParams_.samplerate;
    stats_.bufferSizeInFrames = initParams_.bufferSizeInFrames;
    chunkFrames_ = initParams_.bufferSizeInFrames;
    chunkMS_ = SamplesToMilliSeconds(static_cast<uint64_t>(chunkFrames_), initParams_.samplerate, -1);
    // Chunks of a millisecond or less are refused: 44 frames at 44800 last just under 1 ms.
    if (chunkMS_ <= 1 || chunkFrames_ <= 0) {
      ZVMAF_ERROR_PRINTF("Invalid Buffer Size.\n");
      UnInitActual(guard);
      return STATUS_INVALID_PARAMETERS;
    }
    const int status = InitDirectSound(guard);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Intializing DirectSound.\n");
      UnInitActual(guard);
    }
    return status;
  }

  void GetStats(Device::Stats& stats) {
    ConditionalVariable::LockGuard guard(cond_);
    stats = stats_;
  }

  // A stop only clears the flag: the next FillChunk sees it, writes silence and lets the ring
  // rest. A start must therefore also wake the ring, or nothing would ask for a chunk again.
  void SetRunning(bool running) {
    ConditionalVariable::LockGuard guard(cond_);
    running_ = running;
    guard.Broadcast();
    if (running && wrapper_ != nullptr) wrapper_->Resume();
  }

  void Resume() {
    ConditionalVariable::LockGuard guard(cond_);
    if (wrapper_ != nullptr) wrapper_->Resume();
  }

 private:
  int InitDirectSound(ConditionalVariable::LockGuard& guard) {
    wrapper_.reset(new (std::nothrow) ZVMAF_AUDIOIO_DS());
    if (wrapper_ == nullptr ||
        !wrapper_->Open(initParams_.windowHandle, static_cast<uint32_t>(initParams_.samplerate),
                        2 * chunkFrames_)) {
      ZVMAF_ERROR_PRINTF("Opening DirectSound Audio Device.\n");
      return STATUS_ERROR;
    }
    ZVMAF_ASSERT(mAverage_.Init(100));
    // Started before the ring, because the first FillChunk already reads this timer.
    fillInterval_.Start();
    // FillChunk takes cond_, so holding it here would block a fill that Start sets off or waits
    // for.
    guard.UnLock();
    const bool started = wrapper_->Start(&FillChunkCB, this);
    guard.Lock();
    if (!started) {
      ZVMAF_ERROR_PRINTF("Starting DirectSound Audio Device.\n");
      return STATUS_ERROR;
    }
    return STATUS_SUCCESS;
  }

  static bool FillChunkCB(void* chunk, int32_t bytes, int64_t latencyMS, void* data) {
    return static_cast<PIMPL*>(data)->FillChunk(chunk, bytes, latencyMS);
  }

  // `heardInMS`: how long from now until the chunk's first frame is heard, from what the
  // output holds ahead of it.
  bool FillChunk(void* chunk, int32_t bytes, int64_t heardInMS) {
    // A frame is four bytes, two 16-bit samples: 1792 bytes make 448 frames. A size of zero or
    // less counts as no frames.
    const uint64_t frames = bytes > 0 ? static_cast<uint64_t>(bytes) / 4 : 0;
    ConditionalVariable::LockGuard guard(cond_);
    // Silent chunks count as rendered too, since this runs before the callback is chosen.
    ++stats_.renderedBuffers;
    stats_.renderedFrames += frames;
    mAverage_.AddSample(fillInterval_.GetElapsedTimeMS());
    stats_.fillIntervalAverageMS = mAverage_.GetAverageRounded();
    fillInterval_.Start();
    // Callback, data and rate are copied under the lock, so the call below can run without it and
    // a reset of initParams_ cannot change them halfway.
    const FillCBFunction fill = running_ ? initParams_.fillCBFunction : nullptr;
    void* const fillData = initParams_.fillCBData;
    const uint32_t rate = static_cast<uint32_t>(initParams_.samplerate);
    // Handed on whole: the device knows its own sound's time, not the picture's way to the
    // screen. Lowered by 10 ms for that way, the sound came 10 to 14 ms after its picture in
    // the window (the player alone in a PulseAudio sink): on the software scene graph a
    // picture is on the screen about 2 ms after it is handed over.
    const int64_t delay = heardInMS > 0 ? heardInMS : 0;
    guard.UnLock();
    if (fill == nullptr) {
      std::memset(chunk, 0, frames * 4);
      return false;
    }
    // Only STATUS_NOTHING_TO_DO lets the ring rest; every other status, errors included, counts as
    // a filled chunk.
    return fill(static_cast<int32_t*>(chunk), frames, rate, delay, fillData) != STATUS_NOTHING_TO_DO;
  }

  // Also runs at the start of Init, where wrapper_ may still be null. Close is called unlocked
  // because a fill under way may be waiting for cond_; the fields go back to their defaults
  // afterwards, so the next Init inherits nothing.
  void UnInitActual(ConditionalVariable::LockGuard& guard) {
    if (wrapper_ != nullptr) {
      guard.UnLock();
      wrapper_->Close();
      wrapper_.reset();
      guard.Lock();
    }
    mAverage_.Reset();
    chunkFrames_ = 0;
    chunkMS_ = 0;
    running_ = false;
    stats_ = Device::Stats();
    initParams_ = Device::InitParams();
  }

  // Declared before fillInterval_, which is constructed from it.
  SharedPointer<Clock> clock_;
  ConditionalVariable cond_;
  Device::InitParams initParams_;
  Device::Stats stats_;
  Timer fillInterval_;
  MovingAverage mAverage_;
  std::unique_ptr<ZVMAF_AUDIOIO_DS> wrapper_;
  int32_t chunkFrames_ = 0;
  int64_t chunkMS_ = 0;
  bool running_ = false;
  uint32_t magic_ = MAGIC;
};

DirectSoundDevice::DirectSoundDevice(const SharedPointer<Clock>& clock) : Device(TYPE_NULL), clock_(clock) {}

DirectSoundDevice::~DirectSoundDevice() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  state_.UnInit();
  magic_ = 0;
}

int DirectSoundDevice::Init(const InitParams& initParams) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.Init(new (std::nothrow) PIMPL(clock_), initParams);
}

int DirectSoundDevice::UnInit() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.UnInit();
}

int DirectSoundDevice::GetStats(Stats& stats) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.GetStats(stats);
}

int DirectSoundDevice::Start() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(true);
}

int DirectSoundDevice::Stop() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  return state_.SetRunning(false);
}

// Leaves running_ as it is: on a stopped device the woken ring gets one silent chunk and rests
// again.
void DirectSoundDevice::Resume() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  state_.Resume();
}

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
