// zvmaf::audioio::render::DirectSoundDevice ('DSND'): the factory's first choice. It keeps
// a ring of 14 or 20 chunks (ZVMAF_AUDIOIO_DS, over PulseAudio here) whose thread fills the
// next chunk through the fill callback whenever the output has room for it within its lead,
// and hands the fill callback the time until the chunk is heard (what the output holds ahead
// of it, read at each fill, the first one included).
#pragma once

#include <cstdint>

#include "zvmaf/audioio/zvmaf_audioio_render_device.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace audioio {
namespace render {

class DirectSoundDevice : public Device {
 public:
  static constexpr uint32_t MAGIC = 'DSHW';

  class PIMPL;

  // The fill interval runs on `clock` (the steady clock when empty).
  explicit DirectSoundDevice(const SharedPointer<Clock>& clock = SharedPointer<Clock>());
  ~DirectSoundDevice() override;

  int Init(const InitParams& initParams) override;
  int UnInit() override;
  int GetStats(Stats& stats) override;
  int Start() override;
  int Stop() override;
  // The ring rests while the fill callback answers STATUS_NOTHING_TO_DO (or the device is
  // stopped): Resume, or a start, has it write again.
  void Resume() override;

 private:
  SharedPointer<Clock> clock_;
  DeviceState<PIMPL> state_;
  uint32_t magic_ = MAGIC;
};

}  // namespace render
}  // namespace audioio
}  // namespace zvmaf
