#include "kovi_ui_tooltip.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQmlEngine>
#include <QWindow>

namespace {

// (position / span) * 2 - 1, taken as 0 (centred) when the part fills the whole span: an element
// as wide as the window leaves no room to slide along and must not divide by zero.
qreal Alignment(qreal position, qreal span) {
  if (span <= 0) return 0;
  return position / span * 2 - 1;
}

}  // namespace

KOVIUITooltipPlacement KOVIUITooltipLayout::place(QSizeF window, QRectF child) {
  const qreal W = window.width(), H = window.height();
  const qreal x = child.x(), y = child.y(), w = child.width(), h = child.height();
  KOVIUITooltipPlacement p;
  const bool fitsAbove = y - kMinimumRoom >= 0;
  const bool fitsBelow = y + h + kMinimumRoom <= H;
  if (fitsAbove || !fitsBelow) {
    // With room on neither side it still stands above the element, touching its top edge.
    p.hasBottom = true;
    p.bottom = H - y;
  } else {
    p.hasTop = true;
    p.top = y + h;
  }
  p.inverted = p.hasTop;
  p.verticalAlignment = p.inverted ? 1 : -1;
  p.tooltipAlignment = Alignment(x, W - w);
  p.arrowAlignment = Alignment(x + w / 2, W - kArrowSize);
  return p;
}

qreal KOVIUITooltipLayout::alignedLeft(qreal alignment, qreal outer, qreal part) {
  return (alignment + 1) / 2 * (outer - part);
}

KoviUIPointerListener::KoviUIPointerListener() { QCoreApplication::instance()->installEventFilter(this); }

KoviUIPointerListener* KoviUIPointerListener::instance() {
  static KoviUIPointerListener* listener = new KoviUIPointerListener();
  return listener;
}

KoviUIPointerListener* KoviUIPointerListener::create(QQmlEngine*, QJSEngine*) {
  KoviUIPointerListener* listener = instance();
  QQmlEngine::setObjectOwnership(listener, QQmlEngine::CppOwnership);
  return listener;
}

void KoviUIPointerListener::SetPointerDown(bool down) {
  if (pointerDown_ == down) return;
  pointerDown_ = down;
  emit pointerDownChanged();
}

bool KoviUIPointerListener::eventFilter(QObject* watched, QEvent* event) {
  // Qt Quick hands each pointer event on from the window to its items; counting it once, at the
  // window, keeps one press one press.
  if (!watched->isWindowType()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      SetPointerDown(true);
      emit pressed();
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletRelease:
      SetPointerDown(false);
      emit released();
      break;
    default: break;
  }
  return false;
}
