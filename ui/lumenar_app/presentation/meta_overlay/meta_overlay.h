// MetaDataOverlayModel: what the metadata overlay draws over the video for the PID that the
// KLV state's overlay selection names: the lines of its six boxes (each a map {"pre",
// "value", "post"} of plain texts), the top-left box's width from its widest line, the
// compass bearing from the platform heading and the sensor's relative azimuth, and the
// distance from the edges (wider in full screen). It follows klvChanged (at most four times
// a second) and rebuilds when the player controls show or hide.
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class MetaDataOverlayModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(double margin READ margin NOTIFY changed)
  Q_PROPERTY(double bearing READ bearing NOTIFY changed)
  Q_PROPERTY(bool bearingValid READ bearingValid NOTIFY changed)
  Q_PROPERTY(double topLeftWidth READ topLeftWidth NOTIFY changed)
  Q_PROPERTY(QVariantList topLeft READ topLeft NOTIFY changed)
  Q_PROPERTY(QVariantList topCenter READ topCenter NOTIFY changed)
  Q_PROPERTY(QVariantList topRight READ topRight NOTIFY changed)
  Q_PROPERTY(QVariantList bottomLeft READ bottomLeft NOTIFY changed)
  Q_PROPERTY(QVariantList bottomCenter READ bottomCenter NOTIFY changed)
  Q_PROPERTY(QVariantList bottomRight READ bottomRight NOTIFY changed)

 public:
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
  QVariantList topLeft() const;
  QVariantList topCenter() const;
  QVariantList topRight() const;
  QVariantList bottomLeft() const;
  QVariantList bottomCenter() const;
  QVariantList bottomRight() const;

  // The selected PID's lists from the state, and the bearing from them.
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
};

}  // namespace lumenar
