/*
 * Evaluates an easing curve at a clamped point, with plain linear progress for a type number out
 * of range.
 */
#include "lumenar_app/utils/animated_collapse.h"

#include <algorithm>

namespace lumenar {

double AnimatedCollapseCurve::valueAt(int type, double t) {
  const double clamped = std::clamp(t, 0.0, 1.0);
  if (type < 0 || type >= QEasingCurve::NCurveTypes) return clamped;
  return QEasingCurve(static_cast<QEasingCurve::Type>(type)).valueForProgress(clamped);
}

}  // namespace lumenar
