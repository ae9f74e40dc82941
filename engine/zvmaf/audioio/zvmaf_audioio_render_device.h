// zvmaf::audioio::render::Device: what every render device shares. A device turns a sample
// rate, a buffer size and a fill callback into sound: it owns one render thread that asks its
// client (the mixer) for interleaved 16-bit stereo frames whenever the output needs more.
// The concrete devices are the callback and null devices, the ring device over PulseAudio
// ('DSND') and the queue device over ALSA ('WMME'); Device::Create picks one by type code.
//
// RenderThread is the start and stop handshake the callback and queue devices run their
// render thread by.
#pragma once

#include <cstdint>
#include <functional>

#include "zvmaf/audioio/zvmaf_audioio_sample_buffer.h"
#include "zvmaf/common/zvmaf_conditional_variable.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_thread.h"

namespace zvmaf {
namespace audioio {
namespace render {

// What the ring and queue devices keep queued at the output beyond the buffer being
// refilled: enough to carry the sound over a process that a loaded machine holds still for a
// few tens of milliseconds and then is slow to run again (with 40 ms, stops of 30 ms on a
// busy machine left gaps). The output holds no more than that and one buffer, so a buffer
// filled now is heard that soon.
constexpr int64_t kOutputStallMS = 60;

class Device : private NonCopyable {
 public:
  static constexpr uint32_t BASE_MAGIC = 'DVCE';

  // Output type codes: four characters, the first in the most significant byte; codes of
  // three letters end in a zero byte.
  static constexpr uint32_t TYPE_UNSET = 0;
  static constexpr uint32_t TYPE_NULL = 'NULL';
  static constexpr uint32_t TYPE_CALLBACK = 'CALL';
  static constexpr uint32_t TYPE_DIRECT_SOUND = 'DSND';
  static constexpr uint32_t TYPE_WMME = 'WMME';
  static constexpr uint32_t TYPE_DIRECT_SHOW = 'DSHW';
  static constexpr uint32_t TYPE_WASAPI = 'WASA';
  static constexpr uint32_t TYPE_PORT_AUDIO = 'PORT';
  static constexpr uint32_t TYPE_QUICKTIME = 'QTIM';
  static constexpr uint32_t TYPE_OPENAL = 'OPAL';
  static constexpr uint32_t TYPE_DSP = 'OSS' << 8;
  static constexpr uint32_t TYPE_SOUND_MANAGER = 'SMAN';
  static constexpr uint32_t TYPE_SAR = 'SAR' << 8;
  static constexpr uint32_t TYPE_SDL = 'SDL' << 8;
  static constexpr uint32_t TYPE_ARTS = 'ARTS';
  static constexpr uint32_t TYPE_ALSA = 'ALSA';
  static constexpr uint32_t TYPE_CORE_AUDIO = 'CORE';
  static constexpr uint32_t TYPE_CORE_AUDIO2 = 'CORF';
  static constexpr uint32_t TYPE_CORE_AUDIO3 = 'CORG';
  static constexpr uint32_t TYPE_JACK = 'JACK';
  static constexpr uint32_t TYPE_NAS = 'NAL' << 8;
  static constexpr uint32_t TYPE_ESD = 'ESD' << 8;
  static constexpr uint32_t TYPE_REMOTEIO = 'REMI';

  struct InitParams {
    // 0 or less: the device's default rate.
    int32_t samplerate = 0;
    // 0 or less: the device's default size.
    int32_t bufferSizeInFrames = 0;
    // May be null: the device then renders silence or nothing.
    FillCBFunction fillCBFunction = nullptr;
    void* fillCBData = nullptr;
    // Kept for the callers that pass one; no Linux output uses it.
    void* windowHandle = nullptr;
    uint32_t magic_ = BASE_MAGIC;
  };

  struct Stats {
    int32_t samplerate = 0;
    int32_t bufferSizeInFrames = 0;
    int64_t fillIntervalAverageMS = 0;
    uint64_t droppedBuffers = 0;
    uint64_t renderedBuffers = 0;
    uint64_t renderedFrames = 0;
    uint32_t magic_ = BASE_MAGIC;
  };

  explicit Device(uint32_t outputType);
  virtual ~Device();

  // 0, -1004 for a buffer size the device cannot use, -2000 without memory or thread, -1
  // when the output cannot be opened. Releases any previous state first.
  virtual int Init(const InitParams& initParams) = 0;
  virtual int UnInit() = 0;
  // -1000 without state (the record is then left untouched).
  virtual int GetStats(Stats& stats) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  // Sound may come again (a track started). A device that rests while its fill callback
  // answers STATUS_NOTHING_TO_DO (nothing plays) writes again; the others never rest.
  virtual void Resume() {}

  uint32_t GetOutputType() const { return outputType_; }

  static const char* TypeToString(uint32_t type);
  // The code a value of ZVMAF_AUDIOIO_OUTPUT_TYPE names, without regard to case; 0 for
  // none or a value outside the table.
  static uint32_t TypeFromEnvironmentValue(const char* value);

  // Type 0 lets ZVMAF_AUDIOIO_OUTPUT_TYPE choose and falls back to the default order
  // (PulseAudio, ALSA, callback device); any other type gives that device or null.
  static Device* Create(const InitParams& initParams, uint32_t type);
  static Device* CreateByType(const InitParams& initParams, uint32_t type);
  // The holder forms: the holder is emptied first; true when it holds a device after.
  static bool Create(SharedPointer<Device>& device, const InitParams& initParams, uint32_t type);
  static bool Create(SharedPointer<Device>& device, uint32_t type);

 private:
  uint32_t outputType_;
  uint32_t baseMagic_ = BASE_MAGIC;
};

// What the devices with a private state share: the state is built afresh by Init (the old
// one, with its thread, is dropped first) and dropped by UnInit, and every operation holds
// the device's mutex. State has Init(...), GetStats(Stats&) and SetRunning(bool), and, for
// a device that rests, Resume().
template <typename State>
class DeviceState : private NonCopyable {
 public:
  DeviceState() { mutex_.ConstructorInit(); }
  ~DeviceState() { UnInit(); }

  template <typename... Args>
  int Init(State* fresh, const Args&... args) {
    Mutex::LockGuard guard(mutex_);
    state_.reset();
    if (fresh == nullptr) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
    state_.reset(fresh);
    const int status = state_->Init(args...);
    if (status != STATUS_SUCCESS) {
      state_.reset();
    }
    return status;
  }

  int UnInit() {
    Mutex::LockGuard guard(mutex_);
    state_.reset();
    return STATUS_SUCCESS;
  }

  int GetStats(Device::Stats& stats) {
    Mutex::LockGuard guard(mutex_);
    if (!state_.HasObject()) {
      return STATUS_UNINITIALIZED;
    }
    state_->GetStats(stats);
    return STATUS_SUCCESS;
  }

  int SetRunning(bool running) {
    Mutex::LockGuard guard(mutex_);
    if (!state_.HasObject()) {
      return STATUS_UNINITIALIZED;
    }
    state_->SetRunning(running);
    return STATUS_SUCCESS;
  }

  // For a State that has Resume().
  void Resume() {
    Mutex::LockGuard guard(mutex_);
    if (state_.HasObject()) state_->Resume();
  }

 private:
  Mutex mutex_;
  SharedPointer<State> state_;
};

// The render thread's start and stop handshake under the device state's condition
// variable. All of it is guarded by that condition variable's lock.
class RenderThread : private NonCopyable {
 public:
  static constexpr int32_t STATE_NONE = 0;
  static constexpr int32_t STATE_STARTING = 1;
  static constexpr int32_t STATE_RUNNING = 2;
  static constexpr int32_t STATE_STOPPED = 3;

  // With `guard` holding the lock: starts "AudioRender" running `body` and waits for it to
  // report. 0; -2000 when no thread could be made; -1 when it did not reach running.
  int Start(ConditionalVariable::LockGuard& guard, const std::function<void()>& body);
  // In the thread, holding the lock: true when it may run (the state is then running).
  bool Started(ConditionalVariable::LockGuard& guard);
  // In the thread on its way out, holding the lock.
  void Stopped(ConditionalVariable::LockGuard& guard);
  // With the lock held: asks the thread to stop, waits for it and joins it.
  void Stop(ConditionalVariable::LockGuard& guard);

  bool StopNow() const { return stopNow_; }

 private:
  int32_t state_ = STATE_NONE;
  bool stopNow_ = false;
  SharedPointer<Thread> thread_;
};

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
