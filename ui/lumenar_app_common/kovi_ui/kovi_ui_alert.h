// What the two modal alerts share: the icon of each alert style and the measuring of the message,
// from which an alert's height follows (measured height + 292, at the message width 524).
#pragma once

#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace AlertStyle {
Q_NAMESPACE
QML_ELEMENT
enum Value { Blank, Warning, Error, Ok, Unassigned };
Q_ENUM_NS(Value)
}  // namespace AlertStyle

class KOVIUIAlert : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(qreal dialogWidth READ dialogWidth CONSTANT)
  Q_PROPERTY(qreal messageWidth READ messageWidth CONSTANT)

 public:
  static constexpr qreal kDialogWidth = 620;
  static constexpr qreal kMessageWidth = 524;  // the dialog less 48 on each side
  static constexpr qreal kFixedHeight = 292;   // 2 × 48, 20, 16, 48, 40, 48 and 24

  using QObject::QObject;

  qreal dialogWidth() const { return kDialogWidth; }
  qreal messageWidth() const { return kMessageWidth; }

  // The size the message takes in Gotham-Book 14, wrapped at `maxWidth`.
  Q_INVOKABLE static QSizeF calculateTextSize(const QString& text, qreal maxWidth);
  Q_INVOKABLE static qreal alertHeight(const QString& message);
  // { name: "assets/images/….svg", color, size: 48 }
  Q_INVOKABLE static QVariantMap getAlertStyleIcon(int style);
};
