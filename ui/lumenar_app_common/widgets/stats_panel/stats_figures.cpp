/*
 * Collects the player's input and decoder statistics into one snapshot and turns raw figures into
 * display texts. take follows the first end point down to its first connection statistics, leaving
 * the optional fields empty where the chain ends. The stream getters pick the first stream from
 * the decoder statistics stored in the snapshot. The text functions keep no state between calls
 * apart from one constant locale, and displayRate shares its rounding with fixed.
 */
#include "stats_figures.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

#include "lumenar_app_common/services/ondrel_player_state.h"

namespace lumenar {

StatisticsSnapshot StatisticsSnapshot::take(const VideoPlayerEngine& engine, bool withDecoders) {
  StatisticsSnapshot snapshot;
  snapshot.inputReaderStats = engine.inputStats();
  if (withDecoders) {
    snapshot.videoDecoderStats = engine.videoDecoderStats();
    snapshot.audioDecoderStats = engine.audioDecoderStats();
  }
  const auto endpoints = snapshot.inputReaderStats.inputStats().endpoints();
  // With no end point the connection state and mode stay 0, so srtMode() is false.
  if (endpoints.isEmpty()) return snapshot;
  snapshot.endPoint = endpoints.first();
  snapshot.sampleCounter = snapshot.endPoint->addCounter();
  snapshot.connectionInfo = snapshot.endPoint->srtStats();
  snapshot.connectionState = snapshot.connectionInfo->state().number();
  snapshot.connectionMode = snapshot.connectionInfo->mode().number();
  const auto stats = snapshot.connectionInfo->stats();
  if (!stats.isEmpty()) snapshot.connectionStats = stats.first();
  return snapshot;
}

std::optional<ondrel_glint::iostats::ESStats> StatisticsSnapshot::videoStreamStats() const {
  const auto streams = videoDecoderStats.inputStats().esstats();
  if (streams.isEmpty()) return std::nullopt;
  return streams.first();
}

std::optional<ondrel_glint::iostats::ESStats> StatisticsSnapshot::audioStreamStats() const {
  const auto streams = audioDecoderStats.inputStats().esstats();
  if (streams.isEmpty()) return std::nullopt;
  return streams.first();
}

namespace stats_text {

namespace {

QString Named(const QStringList& names, int value) {
  // A number outside the list is shown as it is: srtState(7) gives "7".
  return value >= 0 && value < names.size() ? names.at(value) : QString::number(value);
}

// The remainder of a truncating division, made non-negative.
int64_t Rest(int64_t value, int64_t divisor) {
  const int64_t rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

}  // namespace

// Weeks are not wrapped, the smaller units are. Zero parts are dropped even in the middle: 3605
// gives "1h, 5s".
QString duration(int64_t seconds) {
  if (seconds < 0) return QStringLiteral("N/A");
  const struct {
    int64_t value;
    const char* unit;
  } parts[] = {
      {seconds / 604800, "w"},
      {Rest(seconds / 86400, 7), "d"},
      {Rest(seconds / 3600, 24), "h"},
      {Rest(seconds / 60, 60), "min"},
      {Rest(seconds, 60), "s"},
  };
  QStringList out;
  for (const auto& part : parts) {
    if (part.value != 0) out << QString::number(part.value) + QLatin1String(part.unit);
  }
  return out.isEmpty() ? QStringLiteral("0s") : out.join(QStringLiteral(", "));
}

QString aspectRatio(double ratio) {
  if (!std::isfinite(ratio)) return QStringLiteral("N/A");
  // Convergents h/k of the continued fraction, until one lies within the tolerance or the
  // terms would no longer fit a 64-bit count.
  double rest = ratio;
  double term = std::floor(rest);
  // The starting pair 1/0 makes the recurrence work from the first step. For 2.25 the first
  // convergent is 2/1; the fraction 0.25 gives the next term 4, so h = 4*2+1 = 9 and k = 4*1+0 =
  // 4, written "9/4".
  double h = term, k = 1, hPrev = 1, kPrev = 0;
  for (int i = 0; i < 64; ++i) {
    if (std::fabs(ratio - h / k) <= 1e-12 * std::fabs(ratio)) break;
    const double fraction = rest - term;
    // The fraction is used up, and going on would divide by zero.
    if (fraction == 0) break;
    rest = 1 / fraction;
    term = std::floor(rest);
    const double hNext = term * h + hPrev;
    const double kNext = term * k + kPrev;
    // Tested before h and k are replaced, so the previous convergent remains as the result.
    if (std::fabs(hNext) > 9.0e15 || kNext > 9.0e15) break;
    hPrev = h;
    kPrev = k;
    h = hNext;
    k = kNext;
  }
  const QString numerator = QString::number(static_cast<int64_t>(h));
  return k == 1 ? numerator : numerator + QLatin1Char('/') + QString::number(static_cast<int64_t>(k));
}

QString displayRate(int64_t intervalMicros) {
  if (intervalMicros == 0) return QStringLiteral("Infinity");
  // 16000 microseconds are 0.016 s, which gives "62.50".
  return fixed(1.0 / (static_cast<double>(intervalMicros) / 1000000.0), 2);
}

QString grouped(int64_t value) {
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(static_cast<qlonglong>(value));
}

QString fixed(double value, int digits) {
  // NaN fails both comparisons and so reaches the last text.
  if (!std::isfinite(value)) return value > 0 ? QStringLiteral("Infinity") : value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("NaN");
  const double scale = std::pow(10.0, digits);
  // Rounding happens before formatting: 0.125 with two digits becomes 12.5, then 13, then "0.13",
  // and -0.125 gives "-0.13".
  const double rounded = std::round(value * scale) / scale;
  // A negative zero compares equal to 0 and is replaced, so -0.001 with two digits is written
  // "0.00" without a sign.
  return QString::number(rounded == 0 ? 0.0 : rounded, 'f', digits);
}

// In these three lists a name's position is its number, so reordering them would mislabel states.
QString engineState(int state) { return Named({"Unset", "Stopped", "Playing", "Paused"}, state); }
QString srtState(int state) { return Named({"Closed", "Connecting", "Connected", "Failed", "Closing"}, state); }
QString srtMode(int mode) { return Named({"Unset", "Caller", "Listener", "Rendezvous"}, mode); }

QString rtt(int64_t milliseconds) {
  return milliseconds == 0 ? QStringLiteral("< 1 ms") : QString::number(milliseconds) + QStringLiteral(" ms");
}

}  // namespace stats_text

}  // namespace lumenar
