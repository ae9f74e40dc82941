// ChartDataState: the last five minutes of SRT receive figures as six series of points for
// the two statistics graphs (delay: receive buffer, round trip, latency; bandwidth: receive
// rate, retransmission rate, link). Each statistics poll of the player front appends one
// point to every series and drops the oldest; the service's creation, a player becoming
// ready (or leaving) and a statistics reset fill them with zeros. Every view that draws the graphs registers its
// own ChartDataEntry (which series it shows, and the axis top and grid interval of each
// graph); after each appended point the entries are recomputed, then chartUpdated flips and
// the views rebuild. It also formats the sizes the statistics views show.
//
// Time comes from the scheduler's monotonic clock: x is the poll's distance from the last
// refill, in seconds, moved on by the 300 points of a full window.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"

namespace lumenar {

class ChartDataState;

// One view's graph settings; the view owns it and registers it while it is shown.
class ChartDataEntry {
 public:
  explicit ChartDataEntry(double verticalLines = 3) : verticalLines(verticalLines) {}

  // Both axis tops back to 0; intervals and flags stay.
  void clear();
  // The axis tops and intervals from the service's series and this entry's flags.
  void updateChartData(const ChartDataState& state);

  // "Rcv Buf", "Round Trip", "Lat".
  std::array<bool, 3> showDelayLines{true, true, true};
  // "Rcv Rate", "Retrans Rate", "Link".
  std::array<bool, 3> showBandwidthLines{true, true, true};
  double verticalLines = 3;
  double delayMaxY = 0;
  double bandwidthMaxY = 0;
  double delayInterval = 500;
  double bandwidthInterval = 500;
};

class ChartDataState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool chartUpdated READ chartUpdated NOTIFY chartUpdatedChanged)

 public:
  static constexpr int maxSampleCount = 300;
  // Bytes of payload in one retransmitted packet, as the retransmission rate counts them.
  static constexpr double kRetransPacketBytes = 1456;

  // The six series, in the order of the graphs: delay 0..2, then bandwidth 0..2.
  enum Series { BytesRcv, Rtt, Latency, Bandwidth, RetransRate, Link, SeriesCount };
  Q_ENUM(Series)

  // Subscribes to the player front of registry (made now when it is not yet).
  explicit ChartDataState(ServiceRegistry& registry = ServiceRegistry::instance(),
                          UiScheduler& scheduler = UiScheduler::qt());

  bool chartUpdated() const { return chartUpdated_; }
  const QList<QPointF>& points(Series series) const { return series_[series]; }
  const QList<QPointF>& bytesRcvPoints() const { return series_[BytesRcv]; }
  const QList<QPointF>& rttPoints() const { return series_[Rtt]; }
  const QList<QPointF>& latencyPoints() const { return series_[Latency]; }
  const QList<QPointF>& bandwidthPoints() const { return series_[Bandwidth]; }
  const QList<QPointF>& retransRatePoints() const { return series_[RetransRate]; }
  const QList<QPointF>& linkPoints() const { return series_[Link]; }
  int64_t startTime() const { return startTimeMs_; }
  double lastPktRetransRecv() const { return lastPktRetransRecv_; }
  const std::vector<ChartDataEntry*>& chartEntries() const { return chartEntries_; }

  // One sample from the player front's latest input statistics, when they carry an SRT
  // connection with its statistics; chartUpdated flips in every case.
  void updateStats();
  // Refills the series from now (a player opened, or its first program information).
  void playerReady();
  // Every series becomes maxSampleCount zero points at x = 0, 1, ...; time starts at timeMs.
  void initChartData(int64_t timeMs);
  // The reset button's refill, from now.
  Q_INVOKABLE void resetChartData();

  void registerChartEntry(ChartDataEntry* entry);
  void unregisterChartEntry(ChartDataEntry* entry);

  // Sizes in base 1024 to the nearest whole number, halves away from zero: 1000 gives
  // "1000", 1536 "2k", 1048576 "1m"; below 1 "0". getByteSizeString says "b", "kb", "mb", ...
  // (below 1 "0b"). Sizes of 1024^5 or more stay in the largest unit ("1024t").
  static QString getSizeString(int64_t size);
  static QString getByteSizeString(int64_t size);
  Q_INVOKABLE QString sizeString(qint64 size) const { return getSizeString(size); }
  Q_INVOKABLE QString byteSizeString(qint64 size) const { return getByteSizeString(size); }

  // An axis top raised to two significant digits of its integer part: 1234.5 gives 1300,
  // 101 gives 110, 57.9 gives 57, 7 stays 7.
  static double axisTop(double largest);

 signals:
  void chartUpdatedChanged();

 private:
  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  std::array<QList<QPointF>, SeriesCount> series_;
  bool chartUpdated_ = false;
  int64_t startTimeMs_ = 0;
  std::vector<ChartDataEntry*> chartEntries_;
  double lastPktRetransRecv_ = 0;
};

}  // namespace lumenar
