#include "zvmaf/audioio/zvmaf_audioio_resample.h"

#include <cstdint>
#include <cstring>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace audioio {

namespace {

// A frame moves as its two samples; copies go through memcpy so that the buffers' 32-bit
// words and their 16-bit samples never alias.
struct Frame {
  int16_t left;
  int16_t right;
};

Frame ReadFrame(const int32_t* buffer, uint64_t index) {
  Frame frame;
  std::memcpy(&frame, buffer + index, sizeof(frame));
  return frame;
}

void WriteFrame(int32_t* buffer, uint64_t index, Frame frame) {
  std::memcpy(buffer + index, &frame, sizeof(frame));
}

int16_t Scale(int16_t sample, uint32_t volume) {
  // The low 16 bits of the arithmetically shifted product: -1 stays -1 at half volume.
  return static_cast<int16_t>((static_cast<int32_t>(sample) * static_cast<int32_t>(volume)) >> 8);
}

Frame Scale(Frame frame, uint32_t volume) {
  return Frame{Scale(frame.left, volume), Scale(frame.right, volume)};
}

bool RateInRange(int32_t rate) { return rate >= kResampleMinRate && rate <= kResampleMaxRate; }

// 16.16 fixed point in 64 bits: the step fits 32 bits for every rate in range, and the frame
// counts and positions of any buffer fit the wider type. For counts below 65536 this gives
// the same frames as 32-bit arithmetic; above, it does not wrap.
uint64_t Step(int32_t inputRate, int32_t outputRate) {
  return (static_cast<uint64_t>(inputRate) * 65536 + 32767) / static_cast<uint64_t>(outputRate);
}

uint64_t Produced(uint64_t inputFrames, uint64_t step) { return (inputFrames * 65536 + 32767) / step; }

}  // namespace

uint64_t ResampledFrameCount(uint64_t inputFrames, int32_t inputRate, int32_t outputRate) {
  if (!RateInRange(inputRate) || !RateInRange(outputRate) || inputFrames == 0) {
    return 0;
  }
  return Produced(inputFrames, Step(inputRate, outputRate));
}

int32_t OutputRateForFrames(uint64_t inputFrames, int32_t inputRate, uint64_t outputFrames) {
  if (!RateInRange(inputRate) || inputFrames == 0 || outputFrames == 0) {
    return 0;
  }
  const double rate = static_cast<double>(inputRate) * static_cast<double>(outputFrames) /
                      static_cast<double>(inputFrames);
  if (rate < kResampleMinRate - 1 || rate > kResampleMaxRate + 1) {
    return 0;
  }
  // The count falls with the step and the step with the rate: near the rate the counts stand
  // for, a few whole rates either side make that count.
  const int32_t nearest = static_cast<int32_t>(rate + 0.5);
  for (int32_t offset = 0; offset <= 64; ++offset) {
    for (const int32_t candidate : {nearest + offset, nearest - offset}) {
      if (RateInRange(candidate) && ResampledFrameCount(inputFrames, inputRate, candidate) == outputFrames) {
        return candidate;
      }
    }
  }
  return 0;
}

int ResampleAudioStereo(int32_t* outputAudioBuffer, uint64_t* outputFrames, int32_t outputRate,
                        const int32_t* inputAudioBuffer, uint64_t inputFrames, int32_t inputRate,
                        uint32_t volume) {
  if (outputAudioBuffer == nullptr || outputFrames == nullptr || inputAudioBuffer == nullptr) {
    return STATUS_SIGNAL;
  }
  if (!RateInRange(inputRate) || !RateInRange(outputRate)) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  if (inputFrames == 0) {
    *outputFrames = 0;
    return STATUS_SUCCESS;
  }
  if (reinterpret_cast<uintptr_t>(inputAudioBuffer) % 4 != 0) {
    ZVMAF_ERROR_PRINTF("inputAudioBuffer is not properly aligned.\n");
  }
  if (reinterpret_cast<uintptr_t>(outputAudioBuffer) % 4 != 0) {
    ZVMAF_ERROR_PRINTF("outputAudioBuffer is not properly aligned.\n");
  }

  const uint64_t step = Step(inputRate, outputRate);
  const uint64_t produced = Produced(inputFrames, step);
  if (*outputFrames < produced) {
    *outputFrames = 0;
    return STATUS_UNOPENED;
  }

  const bool unity = volume == 255 || volume == 256;
  if (outputRate < inputRate) {
    for (uint64_t i = 0; i < produced; ++i) {
      const Frame frame = ReadFrame(inputAudioBuffer, (32767 + i * step) >> 16);
      WriteFrame(outputAudioBuffer, i, unity ? frame : Scale(frame, volume));
    }
  } else if (outputRate > inputRate) {
    // From the end, so that the output may overlap the input in place while it expands.
    // Above twice the input rate the last positions lie past the input; they take its last
    // frame instead of reading beyond the buffer.
    uint64_t position = inputFrames * 65536 + 32767 - step;
    for (uint64_t i = produced; i > 0; --i) {
      uint64_t index = position >> 16;
      if (index >= inputFrames) {
        index = inputFrames - 1;
      }
      const Frame frame = ReadFrame(inputAudioBuffer, index);
      WriteFrame(outputAudioBuffer, i - 1, unity ? frame : Scale(frame, volume));
      position -= step;
    }
  } else if (!unity) {
    for (uint64_t i = 0; i < produced; ++i) {
      WriteFrame(outputAudioBuffer, i, Scale(ReadFrame(inputAudioBuffer, i), volume));
    }
  } else if (outputAudioBuffer != inputAudioBuffer) {
    std::memcpy(outputAudioBuffer, inputAudioBuffer, produced * sizeof(int32_t));
  }
  *outputFrames = produced;
  return STATUS_SUCCESS;
}

}  // namespace audioio
}  // namespace zvmaf
