/*
 * Turns each statistics signal of the player engine into one point per series, then recomputes the
 * axis tops and grid intervals of the registered entries before it signals the views. The series
 * start as full windows of zeros, so dropping one point for each one appended keeps their length
 * constant. Entries are held as bare pointers, so a view must unregister its entry before
 * destroying it.
 */
#include "lumenar_app_common/services/chart_state.h"

#include <algorithm>
#include <cmath>

#include "lumenar_app_common/services/ondrel_player_state.h"

namespace lumenar {

namespace {

// The largest y of a series, never below 0 (negative readings are missing fields).
double MaxY(const QList<QPointF>& points) {
  double largest = 0;
  for (const QPointF& point : points) largest = std::max(largest, point.y());
  return largest;
}

// The three series of a graph stand next to each other in the enum, so shown[i] belongs to series
// first + i. A hidden series does not stretch the axis, and with none shown the top is 0.
double GraphTop(const ChartDataState& state, const std::array<bool, 3>& shown, ChartDataState::Series first) {
  double largest = 0;
  for (int i = 0; i < 3; ++i) {
    if (shown[i]) largest = std::max(largest, MaxY(state.points(static_cast<ChartDataState::Series>(first + i))));
  }
  return ChartDataState::axisTop(largest);
}

QString SizeText(int64_t size, const char* const suffixes[5], const char* zero) {
  // The logarithm below needs a positive value.
  if (size < 1) return QString::fromLatin1(zero);
  const double value = static_cast<double>(size);
  // The unit is chosen before rounding: 1048575 has power 1 and shows as "1024k", not "1m".
  const int power = std::min(4, static_cast<int>(std::floor(std::log(value) / std::log(1024.0))));
  const double scaled = std::round(value / std::pow(1024.0, power));
  return QString::number(static_cast<int64_t>(scaled)) + QString::fromLatin1(suffixes[power]);
}

}  // namespace

void ChartDataEntry::clear() {
  delayMaxY = 0;
  bandwidthMaxY = 0;
}

void ChartDataEntry::updateChartData(const ChartDataState& state) {
  delayMaxY = GraphTop(state, showDelayLines, ChartDataState::BytesRcv);
  bandwidthMaxY = GraphTop(state, showBandwidthLines, ChartDataState::Bandwidth);
  delayInterval = delayMaxY / verticalLines;
  bandwidthInterval = bandwidthMaxY / verticalLines;
  // A graph that is all zeros or shows no series has a top of 0, which would leave the grid with a
  // step of 0.
  if (delayInterval == 0) delayInterval = 1;
  if (bandwidthInterval == 0) bandwidthInterval = 1;
}

ChartDataState::ChartDataState(ServiceRegistry& registry, UiScheduler& scheduler)
    : registry_(registry), scheduler_(scheduler), startTimeMs_(scheduler.nowMs()) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  connect(&engine, &VideoPlayerEngine::statsUpdatedChanged, this, &ChartDataState::updateStats);
  connect(&engine, &VideoPlayerEngine::playerReadyChanged, this, &ChartDataState::playerReady);
  // The service is first asked for when a statistics view opens, mostly while a stream is
  // already ready: empty series would then keep one point each (every poll drops the oldest)
  // and no graph would ever draw a line.
  initChartData(startTimeMs_);
}

void ChartDataState::updateStats() {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto endpoints = engine.inputStats().inputStats().endpoints();
  if (!endpoints.isEmpty()) {
    const auto info = endpoints.first().srtStats();
    const auto stats = info.stats();
    if (info.mode().number() != 0 && !stats.isEmpty()) {
      const auto& connection = stats.first();
      const int64_t elapsedMs = scheduler_.nowMs() - startTimeMs_;
      // The zero points fill x = 0 to 299, so a sample taken 2 seconds after the refill lands to
      // their right, at 302.
      const double x = static_cast<double>(elapsedMs + maxSampleCount * 1000) / 1000.0;
      const double retrans = connection.pktRetransRecv();
      // The order must match the Series enum, since the index picks the series. The packet counter
      // is cumulative, so its growth since the last sample is used: 10 more packets give 10 * 1456
      // * 8 / 1000 = 116.48.
      const double values[SeriesCount] = {
          static_cast<double>(connection.msecRecvBuf()),
          static_cast<double>(connection.rtt()),
          static_cast<double>(connection.msecRecvDelay()),
          connection.mbpsRecvRate() * 1000,
          (retrans - lastPktRetransRecv_) * kRetransPacketBytes * 8 / 1000,
          static_cast<double>(engine.linkRate()) * 8 / 1000,
      };
      lastPktRetransRecv_ = retrans;
      for (int i = 0; i < SeriesCount; ++i) {
        if (!series_[i].isEmpty()) series_[i].removeFirst();
        series_[i].append(QPointF(x, values[i]));
      }
      for (ChartDataEntry* entry : chartEntries_) entry->updateChartData(*this);
    }
  }
  chartUpdated_ = !chartUpdated_;
  emit chartUpdatedChanged();
}

void ChartDataState::playerReady() { initChartData(scheduler_.nowMs()); }

void ChartDataState::resetChartData() { initChartData(scheduler_.nowMs()); }

void ChartDataState::initChartData(int64_t timeMs) {
  startTimeMs_ = timeMs;
  for (QList<QPointF>& points : series_) {
    points.clear();
    points.reserve(maxSampleCount);
    for (int i = 0; i < maxSampleCount; ++i) points.append(QPointF(i, 0));
  }
  for (ChartDataEntry* entry : chartEntries_) entry->clear();
}

void ChartDataState::registerChartEntry(ChartDataEntry* entry) { chartEntries_.push_back(entry); }

void ChartDataState::unregisterChartEntry(ChartDataEntry* entry) {
  // Removes each occurrence, so an entry registered twice goes in one call, and one that was not
  // registered changes nothing.
  chartEntries_.erase(std::remove(chartEntries_.begin(), chartEntries_.end(), entry), chartEntries_.end());
}

QString ChartDataState::getSizeString(int64_t size) {
  static const char* const kSuffixes[5] = {"", "k", "m", "g", "t"};
  return SizeText(size, kSuffixes, "0");
}

QString ChartDataState::getByteSizeString(int64_t size) {
  static const char* const kSuffixes[5] = {"b", "kb", "mb", "gb", "tb"};
  return SizeText(size, kSuffixes, "0b");
}

double ChartDataState::axisTop(double largest) {
  // Beyond the range of a 64-bit count the axis keeps the value as it is.
  if (!(largest < 9.0e18)) return largest;
  // The negated comparison above also returns NaN as it is, which has no defined conversion to an
  // integer.
  int64_t top = static_cast<int64_t>(largest);
  const int digits = static_cast<int>(QString::number(top).size());
  if (digits >= 2) {
    // For 1234 the four digits give a step of 100; the remainder is 34, so 66 is added to reach
    // 1300. An exact multiple stays, and rounding up may add a digit: 995 becomes 1000.
    int64_t step = 1;
    for (int i = 0; i < digits - 2; ++i) step *= 10;
    if (top % step != 0) top += step - top % step;
  }
  return static_cast<double>(top);
}

}  // namespace lumenar
