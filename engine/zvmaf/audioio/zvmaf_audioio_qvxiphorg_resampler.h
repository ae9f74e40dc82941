// zvmaf::audioio::xiphorg::Resampler: a stateful band-limited rate converter for interleaved
// signed 16-bit stereo over the speexdsp resampler. Mixer tracks whose resampler type is
// 'XIPH' convert their audio to the device rate with one, on the render thread under the
// track's lock; its own mutex serialises every operation all the same.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace audioio {
namespace xiphorg {

class Resampler : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = 'RSMP';

  class PIMPL;

  struct InitParams {
    // Rates below 1 mean 48000.
    int32_t inputSamplerate = -1;
    int32_t outputSamplerate = -1;
    // speexdsp quality, clamped to 0..10.
    int32_t quality = 5;
    // Skip the converter's leading zeros.
    bool dropLeadingSilence = false;
    uint32_t magic_ = MAGIC;
  };

  struct ResampleParams {
    int16_t* output = nullptr;
    uint64_t outputFrames = 0;  // capacity
    const int16_t* input = nullptr;
    uint64_t inputFrames = 0;
  };

  struct ResampleResponse {
    int32_t inputSampleRate = 0;
    uint64_t inputFrames = 0;  // consumed
    int32_t inputLatency = 0;  // frames
    int32_t outputSampleRate = 0;
    uint64_t outputFrames = 0;  // written
    int32_t outputLatency = 0;  // frames
  };

  // A new resampler in `resampler` after a successful Init; on failure the holder is
  // emptied and Init's status returned (-2000 when no object could be made).
  static int Create(SharedPointer<Resampler>& resampler, const InitParams& initParams);

  Resampler();
  ~Resampler();

  void ConstructorInit();

  // 0; -1 when speexdsp refuses the set-up; -2000 without memory.
  int Init(const InitParams& initParams);
  int UnInit();
  // A rate above 0 replaces that side's rate, 0 or less keeps it; then the converter is
  // set to the stored rates. 0, -1, or -1000 before Init.
  int SetRate(int32_t inputSamplerate, int32_t outputSamplerate);
  int SetInputRate(int32_t inputSamplerate);
  // Converts as many frames as fit the output; the response says how many were consumed
  // and written. 0, -1, or -1000 before Init.
  int Resample(const ResampleParams& params, ResampleResponse& response);

  // The rates the converter uses; 0 before Init.
  int32_t GetInputSamplerate();
  int32_t GetOutputSamplerate();

 private:
  void UnInitActual();

  Mutex mutex_;
  SharedPointer<PIMPL> pimpl_;
  uint32_t magic_ = MAGIC;
};

}  // namespace xiphorg
}  // namespace audioio
}  // namespace zvmaf
