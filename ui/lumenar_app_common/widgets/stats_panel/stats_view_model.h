// StatisticsViewModel: what one statistics view (the tray's panel, or the overlay over the
// video when `overlay` is set) shows, in the order it shows it. It owns the view's
// ChartDataEntry and registers it with ChartDataState from the moment the view is complete
// until it goes; at every poll (chartUpdated) it takes a fresh snapshot of the player front's
// statistics and tells the view to update, and it fills the view's chart series from the
// chart data. Its figure lists are list models of rows {label, value} of plain texts, taken in
// by rows at every poll: a figure whose value changes is told changed, the others stay.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <tuple>

#include "lumenar_app_common/services/chart_state.h"
#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "stats_figures.h"

namespace lumenar {

// A figure of a statistics view.
struct FigureRow {
  QString label;
  QString value;
  static constexpr std::array kRoles{"label", "value"};
  auto fields() const { return std::tie(label, value); }
  const QString& key() const { return label; }
};

using FigureRowsModel = RowListModel<FigureRow>;

class StatisticsViewModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
  Q_PROPERTY(View view READ view NOTIFY changed)
  Q_PROPERTY(bool hasConnectionStats READ hasConnectionStats NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* rows READ rowsModel CONSTANT)
  // The overlay's three columns of figures (empty in the SRT view and in the panel).
  Q_PROPERTY(QAbstractListModel* statusColumn READ statusColumn CONSTANT)
  Q_PROPERTY(QAbstractListModel* transferColumn READ transferColumn CONSTANT)
  Q_PROPERTY(QAbstractListModel* loadColumn READ loadColumn CONSTANT)
  Q_PROPERTY(QStringList delayLegend READ delayLegend NOTIFY changed)
  Q_PROPERTY(QStringList bandwidthLegend READ bandwidthLegend NOTIFY changed)
  // Whether each of a graph's three lines is drawn.
  Q_PROPERTY(QList<bool> showDelayLines READ showDelayLines NOTIFY linesChanged)
  Q_PROPERTY(QList<bool> showBandwidthLines READ showBandwidthLines NOTIFY linesChanged)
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
  const FigureRowsModel* rows() const { return &rows_; }
  // The overlay's statistics text: its three columns of rows.
  std::array<const FigureRowsModel*, 3> columns() const { return {&columns_[0], &columns_[1], &columns_[2]}; }
  QAbstractListModel* rowsModel() { return &rows_; }
  QAbstractListModel* statusColumn() { return &columns_[0]; }
  QAbstractListModel* transferColumn() { return &columns_[1]; }
  QAbstractListModel* loadColumn() { return &columns_[2]; }
  // The overlay's legends of current values: "RCV BUF 120.0", "RTT <1", "LAT 118"; and
  // "RCV RATE 5k", "RETRANS 0", "LINK 1k".
  QStringList delayLegend() const;
  QStringList bandwidthLegend() const;
  QList<bool> showDelayLines() const;
  QList<bool> showBandwidthLines() const;
  double delayMaxY() const { return entry_.delayMaxY; }
  double delayInterval() const { return entry_.delayInterval; }
  double bandwidthMaxY() const { return entry_.bandwidthMaxY; }
  double bandwidthInterval() const { return entry_.bandwidthInterval; }
  const ChartDataEntry& entry() const { return entry_; }
  const StatisticsSnapshot& snapshot() const { return snapshot_; }

  // The left axis's label values of a graph: 0, then every interval up to the axis top.
  Q_INVOKABLE QList<double> axisValues(Graph graph) const;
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
  // The figure lists from the snapshot, taken in by rows.
  void updateRows();
  QList<FigureRow> figureRows() const;
  std::array<QList<FigureRow>, 3> figureColumns() const;
  bool audioOnly() const;
  QList<FigureRow> statusRows() const;
  QList<FigureRow> streamRows() const;
  QString bitrate() const;
  QString memory() const;
  ChartDataState& chart() const;

  ServiceRegistry& registry_;
  bool overlay_ = false;
  bool registered_ = false;
  ChartDataEntry entry_;
  StatisticsSnapshot snapshot_;
  FigureRowsModel rows_{this};
  FigureRowsModel columns_[3]{FigureRowsModel(this), FigureRowsModel(this), FigureRowsModel(this)};
};

}  // namespace lumenar
