// ResampleAudioStereo: the mixer's stateless nearest-sample rate converter for interleaved
// signed 16-bit stereo, which applies a volume on the way. The mixer runs every fill
// response through it: for a track's playback-rate adjustment and volume after the real rate
// conversion, as the only conversion of a track without a resampler object, and with equal
// rates for the master volume.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace audioio {

// The rates both sides must lie in, inclusive.
inline constexpr int32_t kResampleMinRate = 1000;
inline constexpr int32_t kResampleMaxRate = 64000;

// Converts `inputFrames` frames at `inputRate` into `outputAudioBuffer` at `outputRate`,
// scaling by `volume`/256 (255 and 256 copy unchanged). `*outputFrames` is the capacity on
// the way in and the frames produced on the way out. The buffers may be the same. Each
// output frame is one input frame, stepped through in 16.16 fixed point: no filtering.
// 0; -100 for a null buffer or count; -2000 for a rate outside 1000..64000; -1001 (with 0
// produced) when the capacity is below the frames the conversion gives.
int ResampleAudioStereo(int32_t* outputAudioBuffer, uint64_t* outputFrames, int32_t outputRate,
                        const int32_t* inputAudioBuffer, uint64_t inputFrames, int32_t inputRate,
                        uint32_t volume);

// How many frames ResampleAudioStereo makes of `inputFrames` frames from `inputRate` to
// `outputRate` (0 for a rate out of range).
uint64_t ResampledFrameCount(uint64_t inputFrames, int32_t inputRate, int32_t outputRate);

// An output rate within 1000..64000 at which ResampleAudioStereo makes exactly
// `outputFrames` frames of `inputFrames` frames at `inputRate`, as close as it gets to the
// rate those counts stand for; 0 when there is none. A whole rate gives whole frames per
// buffer: the mixer asks for the count a track's rate adjustment adds up to instead, so that
// an adjustment of less than a frame per buffer is not lost and one of a frame and a half is
// not made two.
int32_t OutputRateForFrames(uint64_t inputFrames, int32_t inputRate, uint64_t outputFrames);

}  // namespace audioio
}  // namespace zvmaf
