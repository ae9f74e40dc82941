// What the statistics panel and the statistics overlay share: the snapshot of the player
// front's statistics that a view takes at each refresh, and the texts of its figures. Every
// number is written the same way whatever the user's locale: counts grouped in threes with
// ",", fractions with "." and halves rounded away from zero.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "ondrel_glint/messages/iostats/zvmaf_iostats_messages.h"
#include "ondrel_glint/messages/iostats/zvmaf_kovisrt_messages.h"

namespace lumenar {

class VideoPlayerEngine;

struct StatisticsSnapshot {
  // The first end point of the input reader, with what hangs off it; none without one.
  ondrel_glint::iostats::IOStats inputReaderStats;
  std::optional<ondrel_glint::iostats::EndPoint> endPoint;
  std::optional<ondrel_glint::iostats::SampleCounter> sampleCounter;
  std::optional<ondrel_glint::kovisrt::ConnectionInfo> connectionInfo;
  int connectionState = 0;
  int connectionMode = 0;
  std::optional<ondrel_glint::kovisrt::ConnectionStats> connectionStats;
  // Taken by the panel only.
  ondrel_glint::iostats::IOStats videoDecoderStats;
  ondrel_glint::iostats::IOStats audioDecoderStats;

  // withDecoders: also the decoders' statistics (the panel's stream rows).
  static StatisticsSnapshot take(const VideoPlayerEngine& engine, bool withDecoders);

  // An SRT end point: connection information with a mode other than unset.
  bool srtMode() const { return connectionInfo.has_value() && connectionMode != 0; }
  // The first elementary stream of each decoder, when it reports one.
  std::optional<ondrel_glint::iostats::ESStats> videoStreamStats() const;
  std::optional<ondrel_glint::iostats::ESStats> audioStreamStats() const;
};

namespace stats_text {

// "1w, 2d, 3h, 4min, 5s" with the parts that are not zero; "0s" for 0. A missing run time
// (negative) reads "N/A".
QString duration(int64_t seconds);
// The value as the first continued-fraction convergent within 1e-12 of it: "16/9",
// "177777/100000", "2" for 2/1; "N/A" for a ratio that is not finite.
QString aspectRatio(double ratio);
// Frames per second from the average interval between rendered frames in microseconds,
// two decimals ("62.50"); "Infinity" for an interval of 0.
QString displayRate(int64_t intervalMicros);
// "1,234,567".
QString grouped(int64_t value);
// digits decimals, halves away from zero.
QString fixed(double value, int digits);
QString engineState(int state);
QString srtState(int state);
QString srtMode(int mode);
// "12 ms", "< 1 ms" for 0.
QString rtt(int64_t milliseconds);

}  // namespace stats_text

}  // namespace lumenar
