// zvmaf::media::VideoProcessor: the interface of the engine's video processors (the FFmpeg
// video filter graph: deinterlace, scale, letterbox, pixel-format conversion), which the
// player's video service drives.
#pragma once

#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample.h"

namespace zvmaf {
namespace media {

class VideoProcessor {
 public:
  class InitParams {
   public:
    static constexpr uint32_t MAGIC = 'VPRO';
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

  virtual ~VideoProcessor() = 0;
  // Each answers STATUS_UNINITIALIZED before initialisation.
  virtual Status Process(const Sample& input) = 0;
  virtual Status Finalize() = 0;
  virtual Status GetOutput(MutableSample& output) = 0;
};

}  // namespace media
}  // namespace zvmaf
