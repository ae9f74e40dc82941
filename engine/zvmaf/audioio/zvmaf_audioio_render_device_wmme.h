// zvmaf::audioio::render::WMMEDevice ('WMME'): the factory's second choice. Twenty audio
// buffers circulate between its render thread, which fills free buffers through the fill
// callback and queues them, and the output (WaveOut, over ALSA here), which plays them in
// order; the thread polls every 10 ms for buffers played out and hands the fill callback
// the time a buffer spends queued, averaged.
#pragma once

#include <cstdint>

#include "zvmaf/audioio/zvmaf_audioio_render_device.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace audioio {
namespace render {

class WMMEDevice : public Device {
 public:
  static constexpr uint32_t MAGIC = 'DSHW';
  static constexpr int BUFFER_COUNT = 20;

  class PIMPL;

  // The buffers' queue times, the fill interval and the waits between passes run on `clock`
  // (the steady clock when empty).
  explicit WMMEDevice(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~WMMEDevice() override;

  int Init(const InitParams& initParams) override;
  int UnInit() override;
  int GetStats(Stats& stats) override;
  int Start() override;
  int Stop() override;

 private:
  SharedPointer<Clock> clock_;
  DeviceState<PIMPL> state_;
  uint32_t magic_ = MAGIC;
};

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
