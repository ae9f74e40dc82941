/*
 * Makes a stereo sine and measures the pitch, level and peak of 16-bit stereo audio. AnalyseTone
 * works in one pass over the samples, while PeakFrequency runs one pass for each candidate
 * frequency. ToneRMSDB gives the level AnalyseTone should find for a sine of that amplitude.
 */
#include "zvmaf_audioio_tone_helper.h"

#include <cmath>
#include <cstdlib>

namespace zvmaf_test {

std::vector<int16_t> StereoTone(double frequencyHz, int32_t rate, uint64_t frames, int16_t amplitude) {
  std::vector<int16_t> samples(2 * frames);
  for (uint64_t i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / rate);
    samples[2 * i] = static_cast<int16_t>(std::lround(value));
    samples[2 * i + 1] = samples[2 * i];
  }
  return samples;
}

ToneAnalysis AnalyseTone(const std::vector<int16_t>& samples, int32_t rate, uint64_t skipFrames) {
  ToneAnalysis result;
  const uint64_t frames = samples.size() / 2;
  // At least two frames have to remain after the skip. This also keeps the unsigned subtraction
  // below from wrapping; shorter input returns the defaults.
  if (frames <= skipFrames + 1) {
    return result;
  }
  double sumSquares = 0.0;
  double firstCrossing = -1.0;
  double lastCrossing = -1.0;
  uint64_t crossings = 0;
  for (uint64_t i = skipFrames; i < frames; ++i) {
    const double left = samples[2 * i];
    sumSquares += left * left;
    // Widened first, because the magnitude of -32768 does not fit in 16 bits.
    result.peak = std::max(result.peak, std::abs(static_cast<int32_t>(samples[2 * i])));
    result.peak = std::max(result.peak, std::abs(static_cast<int32_t>(samples[2 * i + 1])));
    if (i > skipFrames) {
      const double previous = samples[2 * (i - 1)];
      // Counting just the rising crossings gives one per period. With -100 at frame 9 and 300 at
      // frame 10 the crossing lies at 9.25.
      if (previous < 0.0 && left >= 0.0) {
        // Where the line between the two samples crosses zero.
        const double at = static_cast<double>(i - 1) + (-previous) / (left - previous);
        if (firstCrossing < 0.0) {
          firstCrossing = at;
        }
        lastCrossing = at;
        ++crossings;
      }
    }
  }
  const double rms = std::sqrt(sumSquares / static_cast<double>(frames - skipFrames));
  // The logarithm of zero is minus infinity, so silence gets a fixed floor.
  result.rmsDB = rms > 0.0 ? 20.0 * std::log10(rms / 32768.0) : -200.0;
  if (crossings >= 2 && lastCrossing > firstCrossing) {
    // Crossings enclose one period fewer than their number: 11 of them over 480 frames at 48000 Hz
    // give 10 * 48000 / 480 = 1000 Hz.
    result.frequencyHz = static_cast<double>(crossings - 1) * rate / (lastCrossing - firstCrossing);
  }
  return result;
}

double PeakFrequency(const std::vector<int16_t>& samples, int32_t rate, uint64_t skipFrames,
                     double lowHz, double highHz) {
  double best = 0.0;
  double bestPower = -1.0;
  const uint64_t frames = samples.size() / 2;
  for (double f = lowHz; f <= highHz; f += 1.0) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * f / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (uint64_t i = skipFrames; i < frames; ++i) {
      const double s0 = samples[2 * i] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The squared magnitude at this frequency follows from the last two filter states alone.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // On a tie the lower frequency stays, so silence returns lowHz.
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// A sine's RMS is its peak over the square root of two; 16000 gives about -9.24 dB.
double ToneRMSDB(double amplitude) { return 20.0 * std::log10(amplitude / std::sqrt(2.0) / 32768.0); }

}  // namespace zvmaf_test
