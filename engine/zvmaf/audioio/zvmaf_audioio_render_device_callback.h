// zvmaf::audioio::render::CallbackDevice and NullDevice: render devices paced by the clock
// alone. The callback device's thread fills two alternating buffers (PING and PONG) through
// the fill callback whenever one falls due and hands each to an optional render callback of
// the host; nothing is played. The factory falls back to one without render callback when
// no audio output opens, so the mixer keeps pulling audio at the right rate; the null
// device ('NULL') wraps such a device.
#pragma once

#include <cstdint>

#include "zvmaf/audioio/zvmaf_audioio_render_device.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace audioio {
namespace render {

// Called after each fill with the same frames.
using RenderCBFunction = int (*)(int32_t* frames, uint64_t frameCount, uint32_t samplerate,
                                 void* renderCBData);

class CallbackDevice : public Device {
 public:
  static constexpr uint32_t MAGIC = 'NULL';

  struct InitParams {
    RenderCBFunction renderCBFunction = nullptr;
    void* renderCBData = nullptr;
    uint32_t magic_ = MAGIC;
  };

  class PIMPL;

  // A device after a successful Init, or null.
  static Device* Create(const Device::InitParams& initParams, const InitParams& callbackParams,
                        const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  static bool Create(SharedPointer<Device>& device, const Device::InitParams& initParams,
                     const InitParams& callbackParams,
                     const SharedPointer<Clock>& clock = SharedPointer<Clock>());

  explicit CallbackDevice(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~CallbackDevice() override;

  int Init(const Device::InitParams& initParams) override;
  int Init(const Device::InitParams& initParams, const InitParams& callbackParams);
  int UnInit() override;
  int GetStats(Stats& stats) override;
  int Start() override;
  int Stop() override;

 private:
  SharedPointer<Clock> clock_;
  DeviceState<PIMPL> state_;
  uint32_t magic_ = MAGIC;
};

class NullDevice : public Device {
 public:
  static constexpr uint32_t MAGIC = 'NULL';

  explicit NullDevice(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~NullDevice() override;

  int Init(const Device::InitParams& initParams) override;
  int UnInit() override;
  int GetStats(Stats& stats) override;
  int Start() override;
  int Stop() override;

 private:
  Mutex mutex_;
  SharedPointer<Clock> clock_;
  SharedPointer<Device> inner_;
  uint32_t magic_ = MAGIC;
};

// A frame count `frames` at `rateFrom` as a count at `rateTo`, by the mixer's 16.16 step;
// 0 when a rate lies outside 1000..64000. In 64 bits, so large counts do not wrap.
uint64_t ConvertFrameCount(uint64_t frames, int32_t rateFrom, int32_t rateTo);

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
