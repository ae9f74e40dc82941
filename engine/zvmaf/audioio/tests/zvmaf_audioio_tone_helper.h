// Test tones and their measurement: a sine written as interleaved 16-bit stereo, and the
// frequency and level found in recorded or converted audio.
#pragma once

#include <cstdint>
#include <vector>

namespace zvmaf_test {

// `frames` frames of a sine of `frequencyHz` and peak `amplitude` on both channels.
std::vector<int16_t> StereoTone(double frequencyHz, int32_t rate, uint64_t frames, int16_t amplitude);

struct ToneAnalysis {
  // From the rising zero crossings of the left channel; 0 when there are fewer than two.
  double frequencyHz = 0.0;
  // RMS of the left channel relative to full scale (32768), in dB; -200 for silence.
  double rmsDB = -200.0;
  // The largest magnitude of either channel.
  int32_t peak = 0;
};

// Measures the interleaved stereo `samples` after skipping `skipFrames` frames.
ToneAnalysis AnalyseTone(const std::vector<int16_t>& samples, int32_t rate, uint64_t skipFrames);

// The frequency between `lowHz` and `highHz` (in 1 Hz steps) where the left channel has
// the most energy, by a Goertzel filter per step: unlike zero crossings, a dropout or a
// repeated stretch of audio does not move it.
double PeakFrequency(const std::vector<int16_t>& samples, int32_t rate, uint64_t skipFrames,
                     double lowHz, double highHz);

// The RMS level in dB that a sine of peak `amplitude` has.
double ToneRMSDB(double amplitude);

}  // namespace zvmaf_test
