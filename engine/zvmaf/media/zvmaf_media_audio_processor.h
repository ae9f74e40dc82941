// zvmaf::media::AudioProcessor: the interface of the engine's audio processors (the FFmpeg
// audio filter graph: downmix, volume, format conversion), which the player's audio service
// drives. InterleaveSamples makes a media sample with its own copy of an LPCM audio
// sample's payload. The media namespace's alignment tests sit here too.
#pragma once

#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class AudioProcessor {
 public:
  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'APRO';
    InitParams() { ConstructorInit(); }
    InitParams(const InitParams& other) = default;
    InitParams& operator=(const InitParams& other) = default;
    virtual ~InitParams();
    void ConstructorInit() const;

    // Kept by the implementations; nothing calls it.
    std::function<void()> callback;
    // When set, the processor hands every finished output to it instead of queueing it.
    std::function<void(const MutableSample&)> outputCallback;
    uint32_t magic_ = MAGIC;
  };

  virtual ~AudioProcessor() = 0;
  // Each answers STATUS_UNINITIALIZED before initialisation.
  virtual Status Process(const Sample& input) = 0;
  virtual Status Finalize() = 0;
  virtual Status GetOutput(MutableSample& output) = 0;

  // STATUS_UNSUPPORTED_MEDIA_TYPE unless `input` is LPCM audio of a known sample width;
  // `output` is empty on every failure.
  static Status InterleaveSamples(MutableSample& output, const Sample& input, uint64_t align, uint64_t padd);
};

// True when the pointer (value) is a multiple of the alignment, and also for null (0) or an
// alignment below 2.
bool IsPointerAligned(const void* pointer, uint64_t alignment);
bool IsValueAligned(int64_t value, uint64_t alignment);
bool IsValueAligned(uint64_t value, uint64_t alignment);

}  // namespace media
}  // namespace zvmaf
