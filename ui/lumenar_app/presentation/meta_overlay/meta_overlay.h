// MetaDataOverlayModel: what the metadata overlay draws over the video for the PID that the
// KLV state's overlay selection names: the lines of its six boxes (list models of rows {pre,
// value, post} of plain texts, taken in by rows), the top-left box's width from its widest line, the
// compass bearing from the platform heading and the sensor's relative azimuth, and the
// distance from the edges (wider in full screen). It follows klvChanged (at most four times
// a second) and rebuilds when the player controls show or hide.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

// A line of an overlay box: the value between its prefix and suffix.
struct OverlayLine {
  QString pre;
  QString value;
  QString post;
  static constexpr std::array kRoles{"pre", "value", "post"};
  auto fields() const { return std::tie(pre, value, post); }
  // A line keeps its place by its prefix and suffix; its value is what changes.
  QString key() const { return pre + QChar(0x1f) + post; }
};

using OverlayLinesModel = RowListModel<OverlayLine>;

class MetaDataOverlayModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(double margin READ margin NOTIFY changed)
  Q_PROPERTY(double bearing READ bearing NOTIFY changed)
  Q_PROPERTY(bool bearingValid READ bearingValid NOTIFY changed)
  Q_PROPERTY(double topLeftWidth READ topLeftWidth NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* topLeft READ topLeft CONSTANT)
  Q_PROPERTY(QAbstractListModel* topCenter READ topCenter CONSTANT)
  Q_PROPERTY(QAbstractListModel* topRight READ topRight CONSTANT)
  Q_PROPERTY(QAbstractListModel* bottomLeft READ bottomLeft CONSTANT)
  Q_PROPERTY(QAbstractListModel* bottomCenter READ bottomCenter CONSTANT)
  Q_PROPERTY(QAbstractListModel* bottomRight READ bottomRight CONSTANT)

 public:
  enum Box { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight, BoxCount };

  static constexpr double kMargin = 25;
  static constexpr double kFullScreenMargin = 120;

  explicit MetaDataOverlayModel(QObject* parent = nullptr);
  explicit MetaDataOverlayModel(ServiceRegistry& registry, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  double margin() const;
  double bearing() const { return bearing_; }
  bool bearingValid() const { return bearingValid_; }
  double topLeftWidth() const;
  OverlayLinesModel* topLeft() { return &boxes_[TopLeft]; }
  OverlayLinesModel* topCenter() { return &boxes_[TopCenter]; }
  OverlayLinesModel* topRight() { return &boxes_[TopRight]; }
  OverlayLinesModel* bottomLeft() { return &boxes_[BottomLeft]; }
  OverlayLinesModel* bottomCenter() { return &boxes_[BottomCenter]; }
  OverlayLinesModel* bottomRight() { return &boxes_[BottomRight]; }

  // The selected PID's lists from the state, the boxes' lines and the bearing from them.
  void updateKLV();
  // 360 - ((heading + relative azimuth) mod 360), above 0 and at most 360, when records "5"
  // and "18" both hold numbers; otherwise 0 and not valid.
  static double getBearing(const QVariantList& entries, bool& valid);
  // The text between a line's prefix and suffix: its header, else its overlayDisplayValue,
  // else its value, else "n/a".
  static QString getValue(const QVariantMap& line);
  // The widest line's prefix, value and suffix in the line font; 0 for no lines.
  static double calculateKLVItemWidth(const QVariantList& lines);

 signals:
  void changed();

 private:
  ServiceRegistry& registry_;
  QVariantList entries_;
  QVariantList securityItems_;
  double bearing_ = 0;
  bool bearingValid_ = false;
  OverlayLinesModel boxes_[BoxCount]{OverlayLinesModel(this), OverlayLinesModel(this), OverlayLinesModel(this),
                                     OverlayLinesModel(this), OverlayLinesModel(this), OverlayLinesModel(this)};
};

}  // namespace lumenar
