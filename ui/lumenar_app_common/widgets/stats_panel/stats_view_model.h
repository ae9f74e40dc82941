// StatisticsViewModel: what one statistics view (the tray's panel, or the overlay over the
// video when `overlay` is set) shows, in the order it shows it. It owns the view's
// ChartDataEntry and registers it with ChartDataState from the moment the view is complete
// until it goes; at every poll (chartUpdated) it takes a fresh snapshot of the player front's
// statistics and tells the view to update, and it fills the view's chart series from the
// chart data. Rows are maps {"label", "value"} of plain texts.
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/services/chart_state.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "stats_figures.h"

namespace lumenar {

class StatisticsViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
  Q_PROPERTY(View view READ view NOTIFY changed)
  Q_PROPERTY(bool hasConnectionStats READ hasConnectionStats NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QVariantList columns READ columns NOTIFY changed)
  Q_PROPERTY(QStringList delayLegend READ delayLegend NOTIFY changed)
  Q_PROPERTY(QStringList bandwidthLegend READ bandwidthLegend NOTIFY changed)
  Q_PROPERTY(QVariantList showDelayLines READ showDelayLines NOTIFY linesChanged)
  Q_PROPERTY(QVariantList showBandwidthLines READ showBandwidthLines NOTIFY linesChanged)
  Q_PROPERTY(double delayMaxY READ delayMaxY NOTIFY changed)
  Q_PROPERTY(double delayInterval READ delayInterval NOTIFY changed)
  Q_PROPERTY(double bandwidthMaxY READ bandwidthMaxY NOTIFY changed)
  Q_PROPERTY(double bandwidthInterval READ bandwidthInterval NOTIFY changed)

 public:
  // Placeholder: no input end point (the panel only); Text: the figures; Srt: graphs and the
  // SRT figures.
  enum View { Placeholder, Text, Srt };
  Q_ENUM(View)
  enum Graph { Delay, Bandwidth };
  Q_ENUM(Graph)

  explicit StatisticsViewModel(QObject* parent = nullptr);
  explicit StatisticsViewModel(ServiceRegistry& registry, QObject* parent = nullptr);
  ~StatisticsViewModel() override;

  void classBegin() override {}
  // Registers the entry and takes the first snapshot.
  void componentComplete() override;

  bool overlay() const { return overlay_; }
  void setOverlay(bool overlay);
  View view() const;
  bool hasConnectionStats() const { return snapshot_.connectionStats.has_value(); }
  // The panel: every figure row of its view in order (the heading, stream rows' place and
  // reset button are the view's). The overlay: in the SRT view its four figures.
  QVariantList rows() const;
  // The overlay's statistics text: its three columns of rows.
  QVariantList columns() const;
  // The overlay's legends of current values: "RCV BUF 120.0", "RTT <1", "LAT 118"; and
  // "RCV RATE 5k", "RETRANS 0", "LINK 1k".
  QStringList delayLegend() const;
  QStringList bandwidthLegend() const;
  QVariantList showDelayLines() const;
  QVariantList showBandwidthLines() const;
  double delayMaxY() const { return entry_.delayMaxY; }
  double delayInterval() const { return entry_.delayInterval; }
  double bandwidthMaxY() const { return entry_.bandwidthMaxY; }
  double bandwidthInterval() const { return entry_.bandwidthInterval; }
  const ChartDataEntry& entry() const { return entry_; }
  const StatisticsSnapshot& snapshot() const { return snapshot_; }

  // The left axis's label values of a graph: 0, then every interval up to the axis top.
  Q_INVOKABLE QVariantList axisValues(Graph graph) const;
  // A left-axis label: the value truncated and grouped ("1,300").
  Q_INVOKABLE QString axisLabel(double value) const;
  // The smallest and largest x of the graph's drawn series ({"min", "max"}).
  Q_INVOKABLE QVariantMap xRange(Graph graph) const;
  // Replaces the points of a chart line (a QXYSeries) by those of a series of the chart data.
  Q_INVOKABLE void fillSeries(QObject* series, int chartSeries) const;

  Q_INVOKABLE void toggleDelayLine(int index);
  Q_INVOKABLE void toggleBandwidthLine(int index);
  // The reset button: the chart data refilled from now, then the player's statistics reset.
  Q_INVOKABLE void resetStatistics();

  // A fresh snapshot, then an update of the view.
  void updateStats();

 signals:
  void overlayChanged();
  void changed();
  void linesChanged();
  void seriesChanged();

 private:
  bool audioOnly() const;
  QVariantList statusRows() const;
  QVariantList streamRows() const;
  QString bitrate() const;
  QString memory() const;
  ChartDataState& chart() const;

  ServiceRegistry& registry_;
  bool overlay_ = false;
  bool registered_ = false;
  ChartDataEntry entry_;
  StatisticsSnapshot snapshot_;
};

}  // namespace lumenar
