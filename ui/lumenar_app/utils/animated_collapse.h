// What AnimatedCollapse.qml needs beyond QML: the value of an easing curve at a point, so the
// control can run its animation linearly and draw the child at the curved size (a reversal then
// continues from where the linear value stands).
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lumenar {

class AnimatedCollapseCurve : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // type: a QEasingCurve::Type (QML's Easing.* values); t is held to 0..1.
  Q_INVOKABLE static double valueAt(int type, double t);
};

}  // namespace lumenar
