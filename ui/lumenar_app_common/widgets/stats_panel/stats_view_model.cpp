/*
 * Turns the player's statistics into the texts, legends and chart ranges that a statistics view
 * reads. Each chart update reaches updateStats, which stores a new snapshot, rebuilds the row
 * models from it and only then emits signals, so a handler finds rows and snapshot already in
 * step. The getters work from that snapshot and from the chart entry, but engine state, CPU,
 * memory, picture size and programme info are read live from the player each time. Until
 * componentComplete has run there is no registration and no snapshot has been taken.
 */
#include "stats_view_model.h"

#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>

#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"

namespace lumenar {

namespace {

FigureRow Row(const QString& label, const QString& value) { return FigureRow{label, value}; }

QList<bool> Flags(const std::array<bool, 3>& flags) { return {flags[0], flags[1], flags[2]}; }

// Counts print as whole numbers whatever their field's width.
int64_t Count(uint64_t value) {
  // The comparison is done unsigned and anything above INT64_MAX is capped there; a plain cast
  // would turn such a count negative.
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

}  // namespace

StatisticsViewModel::StatisticsViewModel(QObject* parent) : StatisticsViewModel(ServiceRegistry::instance(), parent) {}

StatisticsViewModel::StatisticsViewModel(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {}

StatisticsViewModel::~StatisticsViewModel() {
  // The chart state was handed the address of a member, so it has to let go before entry_ is
  // destroyed. A model that never completed has nothing to withdraw.
  if (registered_) chart().unregisterChartEntry(&entry_);
}

ChartDataState& StatisticsViewModel::chart() const { return registry_.get<ChartDataState>(); }

// QML calls this once the initial properties are set, so overlay_ already has its value when the
// first snapshot is taken. A second call would connect the slot twice.
void StatisticsViewModel::componentComplete() {
  ChartDataState& state = chart();
  connect(&state, &ChartDataState::chartUpdatedChanged, this, &StatisticsViewModel::updateStats);
  state.registerChartEntry(&entry_);
  registered_ = true;
  updateStats();
}

void StatisticsViewModel::setOverlay(bool overlay) {
  if (overlay == overlay_) return;
  overlay_ = overlay;
  // The overlay's graphs are a third as high: two grid intervals instead of three.
  entry_.verticalLines = overlay ? 2 : 3;
  // Before completion only the flags are stored, and componentComplete builds the rows. Afterwards
  // the rows are rebuilt from the held snapshot, because overlay_ decides whether figures go to
  // rows_ or to the columns.
  if (registered_) updateRows();
  emit overlayChanged();
}

void StatisticsViewModel::updateStats() {
  snapshot_ = StatisticsSnapshot::take(registry_.get<VideoPlayerEngine>(), !overlay_);
  updateRows();
  emit changed();
  emit seriesChanged();
}

void StatisticsViewModel::updateRows() {
  // Both targets are refreshed whatever the view, since the builders return empty lists where they
  // do not apply. That is what clears the columns when the overlay goes from text to SRT.
  rows_.setRows(figureRows());
  const std::array<QList<FigureRow>, 3> columns = figureColumns();
  for (int i = 0; i < 3; ++i) columns_[i].setRows(columns[i]);
}

StatisticsViewModel::View StatisticsViewModel::view() const {
  // SRT is tested first, so an SRT end point gets its view even while it has no connection
  // statistics.
  if (snapshot_.srtMode()) return Srt;
  if (!snapshot_.endPoint && !overlay_) return Placeholder;
  return Text;
}

bool StatisticsViewModel::audioOnly() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  // Without programme info this is false, so the picture figures are shown until the streams are
  // known to be audio alone.
  return info && info->videoStreamCount == 0 && info->audioStreamCount > 0;
}

QString StatisticsViewModel::bitrate() const {
  if (!snapshot_.sampleCounter) return QStringLiteral("0");
  const QString text = snapshot_.sampleCounter->bitrateStr();
  return text.isEmpty() ? QStringLiteral("0") : text;
}

QString StatisticsViewModel::memory() const {
  const int64_t bytes = registry_.get<VideoPlayerEngine>().memoryUsage();
  // The two views use different size formats: in the panel 300000000 bytes read "286mb" (300000000
  // / 1048576, about 286.1).
  return overlay_ ? ChartDataState::getSizeString(bytes) : ChartDataState::getByteSizeString(bytes);
}

// Until the player has rendered a picture it has measured no interval (0, which would read
// "Infinity") and knows no picture shape (the fallback ratio, which would read
// "17777/10000"): both figures read N/A then.
QList<FigureRow> StatisticsViewModel::statusRows() const {
  // The order matters to figureColumns, which cuts this list after the fourth row.
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  QList<FigureRow> rows{Row("Status", stats_text::engineState(engine.engineState())),
                    Row("Uptime", stats_text::duration(snapshot_.inputReaderStats.runtimeSeconds()))};
  if (!audioOnly()) {
    // The ratio is compared exactly with the fallback constant, so even a close value counts as
    // real: 1.77777 prints as "177777/100000".
    rows << Row("Resolution", QString::number(static_cast<int64_t>(engine.videoWidth())) + QLatin1Char('x') +
                                  QString::number(static_cast<int64_t>(engine.videoHeight())))
         << Row("Display Rate", engine.avgRenderTime() > 0 ? stats_text::displayRate(engine.avgRenderTime())
                                                             : QStringLiteral("N/A"))
         << Row("Aspect Ratio", engine.aspectRatio() != VideoPlayerEngine::kDefaultAspectRatio
                                    ? stats_text::aspectRatio(engine.aspectRatio())
                                    : QStringLiteral("N/A"));
  }
  return rows;
}

QList<FigureRow> StatisticsViewModel::streamRows() const {
  QList<FigureRow> rows;
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& info = engine.programInfo();
  // Without programme info both IDs are -1, and the audio rows below are left out on that value.
  const int64_t videoId = info ? info->selectedVideoStreamID : -1;
  const int64_t audioId = info ? info->selectedAudioStreamID : -1;
  if (const auto video = snapshot_.videoStreamStats()) {
    rows << Row("Video ID", QString::number(videoId)) << Row("Video Codec", video->format())
         << Row("Frame Rate", video->addFramerate().fpsStr());
  }
  const auto audio = snapshot_.audioStreamStats();
  if (audio && audioId != -1 && !registry_.get<AppPrefs>().prefs().noAudioMode) {
    rows << Row("Audio ID", QString::number(audioId)) << Row("Audio Codec", audio->format())
         << Row("Audio Channel(s)", QString::number(audio->audio().channels()))
         << Row("Audio Sample Rate", QString::number(audio->audio().samplerate()));
  }
  return rows;
}

QList<FigureRow> StatisticsViewModel::figureRows() const {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& stats = snapshot_.connectionStats;
  // The argument is evaluated before the lambda runs, so each call needs its own check of stats to
  // avoid reading an empty optional. A 0 here means no connection statistics; a counter the engine
  // left unset prints as -1.
  const auto count = [&stats](int64_t value) { return stats ? stats_text::grouped(value) : QStringLiteral("0"); };
  const QString packets = count(stats ? stats->pktRecv() : 0);
  const QString dropped = count(stats ? stats->pktDropRecv() : 0);
  const QString lost = count(stats ? stats->pktLostRecv() : 0);
  if (overlay_) {
    // The overlay's text figures go to the three columns, so this list stays empty outside SRT.
    if (view() != Srt) return {};
    return {Row("Packets Received", packets), Row("Dropped Packets", dropped), Row("Lost Packets", lost),
            Row("Bitrate", bitrate())};
  }
  const QString cpu = QString::number(engine.cpuUsage()) + QLatin1Char('%');
  QList<FigureRow> out;
  switch (view()) {
    case Placeholder:
      return {};
    case Text:
      out = statusRows();
      out << Row("Bytes Received", stats_text::grouped(snapshot_.sampleCounter ? Count(snapshot_.sampleCounter->bytes()) : 0))
          << Row("Bitrate", bitrate()) << Row("CPU", cpu) << Row("Memory", memory());
      break;
    case Srt:
      out = statusRows();
      // An end point can be SRT before its connection has statistics. Counters and latency then
      // read 0, while RTT reads N/A because 0 would print as "< 1 ms".
      out << Row("SRT State", stats_text::srtState(snapshot_.connectionState))
          << Row("SRT Mode", stats_text::srtMode(snapshot_.connectionMode)) << Row("Packets Received", packets)
          << Row("Dropped Packets", dropped) << Row("Lost Packets", lost)
          << Row("RTT", stats ? stats_text::rtt(stats->rtt()) : QStringLiteral("N/A"))
          << Row("Latency", stats ? QString::number(stats->msecRecvDelay()) : QStringLiteral("0"))
          << Row("Bitrate", bitrate()) << Row("CPU", cpu) << Row("Memory", memory());
      break;
  }
  out << streamRows();
  return out;
}

std::array<QList<FigureRow>, 3> StatisticsViewModel::figureColumns() const {
  // An empty initializer gives three empty lists, which updateRows uses to clear the columns.
  if (!overlay_ || view() == Srt) return {};
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const QList<FigureRow> status = statusRows();
  // Status and uptime, with resolution and display rate beside them unless audio-only; the
  // aspect ratio heads the second column.
  QList<FigureRow> first = status.mid(0, std::min<qsizetype>(4, status.size()));
  // An audio-only status list has two rows, so mid(4) is empty and this column starts with the
  // bytes received.
  QList<FigureRow> second = status.mid(4);
  second << Row("Bytes Received", stats_text::grouped(snapshot_.sampleCounter ? Count(snapshot_.sampleCounter->bytes()) : 0))
         << Row("Bitrate", bitrate());
  QList<FigureRow> third{Row("CPU", QString::number(engine.cpuUsage()) + QLatin1Char('%')), Row("Memory", memory())};
  return {first, second, third};
}

QStringList StatisticsViewModel::delayLegend() const {
  if (!snapshot_.connectionStats) return {};
  const auto& stats = *snapshot_.connectionStats;
  // The order is that of the line flags: RTT is in the middle, at index 1 of showDelayLines. A
  // round trip of 0 means less than a whole millisecond.
  return {QStringLiteral("RCV BUF ") + stats_text::fixed(stats.msecRecvBuf(), 1),
          QStringLiteral("RTT ") + (stats.rtt() == 0 ? QStringLiteral("<1") : QString::number(stats.rtt())),
          QStringLiteral("LAT ") + QString::number(stats.msecRecvDelay())};
}

QStringList StatisticsViewModel::bandwidthLegend() const {
  if (!snapshot_.connectionStats) return {};
  const auto& stats = *snapshot_.connectionStats;
  // Both rates are scaled to thousands of bits before formatting: 5.0 becomes 5000 and prints
  // "5k", and a link rate of 125000 becomes 125000 * 8 / 1000 = 1000.
  const double recvRate = stats.mbpsRecvRate() * 1000;
  const double link = static_cast<double>(registry_.get<VideoPlayerEngine>().linkRate()) * 8 / 1000;
  const auto whole = [](double value) {
    // Casting NaN or a double outside the int64_t range is undefined behaviour. The limit of
    // 9.0e18 lies just under 2^63, about 9.22e18.
    return std::isfinite(value) && std::fabs(value) < 9.0e18 ? static_cast<int64_t>(value) : int64_t{0};
  };
  return {QStringLiteral("RCV RATE ") + ChartDataState::getSizeString(whole(recvRate)),
          QStringLiteral("RETRANS ") + ChartDataState::getSizeString(Count(stats.byteRetrans())),
          QStringLiteral("LINK ") + ChartDataState::getSizeString(whole(link))};
}

QList<bool> StatisticsViewModel::showDelayLines() const { return Flags(entry_.showDelayLines); }
QList<bool> StatisticsViewModel::showBandwidthLines() const { return Flags(entry_.showBandwidthLines); }

QList<double> StatisticsViewModel::axisValues(Graph graph) const {
  const double top = graph == Delay ? entry_.delayMaxY : entry_.bandwidthMaxY;
  const double interval = graph == Delay ? entry_.delayInterval : entry_.bandwidthInterval;
  QList<double> values;
  // Written as a negation so that NaN is caught too. A zero interval would otherwise fill the list
  // with repeated zeros.
  if (!(interval > 0)) return {0.0};
  // A little slack, so that a top that is a sum of thirds still gets its label.
  for (int i = 0; i <= 1000; ++i) {
    // Multiplying instead of adding up keeps rounding errors from growing along the axis. A top of
    // 120 with interval 60 gives 0, 60 and 120; the loop bound caps the list at 1001 labels.
    const double value = i * interval;
    if (value > top + interval * 1e-9) break;
    values << value;
  }
  return values;
}

QString StatisticsViewModel::axisLabel(double value) const {
  return stats_text::grouped(std::isfinite(value) && std::fabs(value) < 9.0e18 ? static_cast<int64_t>(value) : 0);
}

QVariantMap StatisticsViewModel::xRange(Graph graph) const {
  const auto& shown = graph == Delay ? entry_.showDelayLines : entry_.showBandwidthLines;
  // The loop adds 0 to 2 to this value, so each graph's three series must be consecutive in the
  // Series enum and in the order of its flags.
  const int first = graph == Delay ? ChartDataState::BytesRcv : ChartDataState::Bandwidth;
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    if (!shown[i]) continue;
    for (const QPointF& point : chart().points(static_cast<ChartDataState::Series>(first + i))) {
      low = std::min(low, point.x());
      high = std::max(high, point.x());
    }
  }
  // With no line drawn or no points, low is still infinity and high minus infinity, so the range
  // falls back to 0 to 1. A single x, say 5, widens to 5 to 6 so the axis has a length.
  if (!(low <= high)) low = 0, high = 1;
  if (low == high) high = low + 1;
  return {{"min", low}, {"max", high}};
}

void StatisticsViewModel::fillSeries(QObject* series, int chartSeries) const {
  // The cast yields null for a null object or one of another type, and the call then does nothing.
  // The index is checked because it arrives as a plain int from QML.
  auto* line = qobject_cast<QXYSeries*>(series);
  if (line == nullptr || chartSeries < 0 || chartSeries >= ChartDataState::SeriesCount) return;
  line->replace(chart().points(static_cast<ChartDataState::Series>(chartSeries)));
}

void StatisticsViewModel::toggleDelayLine(int index) {
  if (index < 0 || index >= 3) return;
  // Only the flag of this view's own entry flips. The points stay as they are, so seriesChanged is
  // not emitted.
  entry_.showDelayLines[index] = !entry_.showDelayLines[index];
  emit linesChanged();
  emit changed();
}

void StatisticsViewModel::toggleBandwidthLine(int index) {
  if (index < 0 || index >= 3) return;
  entry_.showBandwidthLines[index] = !entry_.showBandwidthLines[index];
  emit linesChanged();
  emit changed();
}

void StatisticsViewModel::resetStatistics() {
  // The chart state is shared through the registry, so a reset from one view empties the lines of
  // the others too.
  chart().resetChartData();
  registry_.get<VideoPlayerEngine>().clearStats();
  updateRows();
  emit changed();
  emit seriesChanged();
}

}  // namespace lumenar
