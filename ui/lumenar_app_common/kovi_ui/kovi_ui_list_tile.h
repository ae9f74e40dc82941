// The list tile's layout: where the leading, title, subtitle and trailing parts of a compact,
// fixed-height row go, and how tall the row is. KOVIUIListTile.qml places its parts with it.
#pragma once

#include <QObject>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

struct KOVIUIListTileInput {
  qreal width = 0;        // W, the width inside the content padding
  qreal tileHeight = 0;   // H
  qreal gap = 16;         // horizontal title gap
  qreal minVerticalPadding = 8;
  qreal minLeadingWidth = 24;
  bool centred = true;    // the newer design centres leading and trailing parts
  bool rightToLeft = false;
  bool hasLeading = false;
  QSizeF leading;
  bool hasTrailing = false;
  QSizeF trailing;
  qreal titleHeight = 0;
  qreal titleBaseline = 0;
  bool hasSubtitle = false;
  qreal subtitleHeight = 0;
  qreal subtitleBaseline = 0;
};

struct KOVIUIListTileGeometry {
  Q_GADGET
  QML_VALUE_TYPE(kovilisttilegeometry)
  Q_PROPERTY(qreal height MEMBER height)
  Q_PROPERTY(qreal titleWidth MEMBER titleWidth)
  Q_PROPERTY(qreal leadingX MEMBER leadingX)
  Q_PROPERTY(qreal leadingY MEMBER leadingY)
  Q_PROPERTY(qreal leadingHeight MEMBER leadingHeight)
  Q_PROPERTY(qreal titleX MEMBER titleX)
  Q_PROPERTY(qreal titleY MEMBER titleY)
  Q_PROPERTY(qreal subtitleY MEMBER subtitleY)
  Q_PROPERTY(qreal trailingX MEMBER trailingX)
  Q_PROPERTY(qreal trailingY MEMBER trailingY)
  Q_PROPERTY(qreal trailingHeight MEMBER trailingHeight)
  Q_PROPERTY(qreal baseline MEMBER baseline)

 public:
  qreal height = 0;
  qreal titleWidth = 0;
  qreal leadingX = 0, leadingY = 0, leadingHeight = 0;
  qreal titleX = 0, titleY = 0, subtitleY = 0;
  qreal trailingX = 0, trailingY = 0, trailingHeight = 0;
  qreal baseline = 0;
};

class KOVIUIListTileLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // Dense with vertical density -3: leading and trailing parts are at most 48 - 12 high.
  static constexpr qreal kMaxSideHeight = 36;

  using QObject::QObject;

  static KOVIUIListTileGeometry Layout(const KOVIUIListTileInput& in);
  // Minimum or maximum intrinsic width, given the parts' intrinsic widths (0 when absent).
  static qreal IntrinsicWidth(bool hasLeading, qreal leading, qreal title, qreal subtitle, qreal trailing, qreal gap,
                              qreal minLeadingWidth);

  // The same for QML: the keys are the input's member names.
  Q_INVOKABLE static KOVIUIListTileGeometry layout(const QVariantMap& in);
  Q_INVOKABLE static qreal intrinsicWidth(bool hasLeading, qreal leading, qreal title, qreal subtitle, qreal trailing,
                                          qreal gap, qreal minLeadingWidth);
};
