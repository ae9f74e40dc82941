/*
 * Works out where a popup menu goes and how its entries are staggered, purely from the arguments.
 * `anchorFor` turns the button's rectangle into distances from the overlay's four edges; `place`
 * turns those into the panel's top-left corner, fitted to the piece from `SubScreens` whose centre
 * is nearest the anchor. The overlay size and the page size must agree, or the right and bottom
 * distances point elsewhere. `interval` underlies the timing of closing, while the entry functions
 * give each entry its own span.
 */
#include "kovi_ui_popup_button.h"

#include <QLineF>
#include <algorithm>

namespace {

bool IsUnder(int position) {
  return position == KOVIUIPopupMenuPosition::Under || position == KOVIUIPopupMenuPosition::UnderLeft ||
         position == KOVIUIPopupMenuPosition::UnderCenter || position == KOVIUIPopupMenuPosition::UnderRight;
}

}  // namespace

KOVIUIMenuAnchor KOVIUIPopupMenuLayout::anchorFor(QRectF button, QSizeF overlay, QPointF offset, int position,
                                                  bool iconForm, qreal maxConstraintWidth) {
  QPointF shift = offset;
  // An under position starts at the button's bottom edge, or 8 above it in icon form: a 40-high
  // icon button shifts by 32.
  if (IsUnder(position)) shift += QPointF(0, button.height() - (iconForm ? 8 : 0));
  const QRectF r = button.translated(shift);
  KOVIUIMenuAnchor a;
  a.left = r.left();
  a.top = r.top();
  // Right and bottom are insets from the far edges, not coordinates.
  a.right = overlay.width() - r.right();
  a.bottom = overlay.height() - r.bottom();
  // A negative width means no limit is given; the horizontal variants are then not applied and
  // `place` picks the side from the distances.
  if (maxConstraintWidth >= 0) {
    switch (position) {
      case KOVIUIPopupMenuPosition::OverCenter:
      case KOVIUIPopupMenuPosition::UnderCenter:
      case KOVIUIPopupMenuPosition::OverRight:
      case KOVIUIPopupMenuPosition::UnderRight:
        // Centring uses the maximum width, not the panel's real one: a button at 100, 40 wide,
        // with a maximum of 200 gives 20.
        a.left = r.left() + button.width() / 2 - maxConstraintWidth / 2;
        a.fixedLeft = true;
        break;
      case KOVIUIPopupMenuPosition::OverLeft:
      case KOVIUIPopupMenuPosition::UnderLeft:
        a.fixedLeft = true;
        break;
      default: break;
    }
  }
  return a;
}

QList<QRectF> KOVIUIPopupMenuLayout::SubScreens(const QRectF& page, const QList<QRectF>& avoid) {
  // Each feature cuts the pieces left by the earlier ones. A full-height hinge from 490 to 510 on
  // a page 1000 wide leaves 0–490 and 510–1000.
  QList<QRectF> screens{page};
  for (const QRectF& cut : avoid) {
    QList<QRectF> next;
    for (const QRectF& s : screens) {
      if (!s.intersects(cut)) {
        next.append(s);
        continue;
      }
      // A feature that crosses the whole screen (a hinge) leaves the two sides of it.
      if (cut.top() <= s.top() && cut.bottom() >= s.bottom()) {
        if (cut.left() > s.left()) next.append(QRectF(QPointF(s.left(), s.top()), QPointF(cut.left(), s.bottom())));
        if (cut.right() < s.right()) next.append(QRectF(QPointF(cut.right(), s.top()), s.bottomRight()));
      } else if (cut.left() <= s.left() && cut.right() >= s.right()) {
        if (cut.top() > s.top()) next.append(QRectF(s.topLeft(), QPointF(s.right(), cut.top())));
        if (cut.bottom() < s.bottom()) next.append(QRectF(QPointF(s.left(), cut.bottom()), s.bottomRight()));
      } else {
        // A feature that does not cross the piece from edge to edge, such as a corner notch,
        // leaves it whole.
        next.append(s);
      }
    }
    // The list must never be empty, because `place` takes its first element; when nothing is left,
    // the whole page returns.
    screens = next.isEmpty() ? QList<QRectF>{page} : next;
  }
  return screens;
}

QPointF KOVIUIPopupMenuLayout::place(const KOVIUIMenuAnchor& anchor, QSizeF panel, QSizeF page, QRectF padding,
                                     bool rightToLeft, const QVariantList& avoid) {
  // The rectangle carries four insets: its width and height are the right and bottom ones, not a
  // size.
  const qreal padLeft = padding.x(), padTop = padding.y(), padRight = padding.width(), padBottom = padding.height();
  // The panel may take the page less the insets, no more.
  panel = panel.boundedTo(QSizeF(qMax<qreal>(0, page.width() - padLeft - padRight),
                                 qMax<qreal>(0, page.height() - padTop - padBottom)));
  qreal x;
  if (anchor.fixedLeft) {
    x = anchor.left;
  } else if (anchor.left > anchor.right) {
    x = page.width() - anchor.right - panel.width();
  } else if (anchor.left < anchor.right) {
    x = anchor.left;
  } else {
    x = rightToLeft ? page.width() - anchor.right - panel.width() : anchor.left;
  }
  qreal y = anchor.top;

  QList<QRectF> cuts;
  for (const QVariant& v : avoid) cuts.append(v.toRectF());
  const QPointF anchorPoint((anchor.left + page.width() - anchor.right) / 2, (anchor.top + page.height() - anchor.bottom) / 2);
  const QList<QRectF> screens = SubScreens(QRectF(QPointF(0, 0), page), cuts);
  QRectF screen = screens.first();
  for (const QRectF& s : screens) {
    // The strict comparison keeps the earlier piece on a tie.
    if (QLineF(s.center(), anchorPoint).length() < QLineF(screen.center(), anchorPoint).length()) screen = s;
  }

  // The insets count from the chosen piece's edges, so they also hold beside a hinge. On a page
  // 400 wide with a right inset of 8, a 120-wide panel at 300 moves back to 272.
  if (x < screen.left() + padLeft)
    x = screen.left() + padLeft;
  else if (x + panel.width() > screen.right() - padRight)
    x = screen.right() - panel.width() - padRight;
  if (y < screen.top() + padTop)
    y = screen.top() + padTop;
  else if (y + panel.height() > screen.bottom() - padBottom)
    y = screen.bottom() - panel.height() - padBottom;
  return {x, y};
}

qreal KOVIUIPopupMenuLayout::interval(qreal t, qreal begin, qreal end) {
  // An empty or reversed span becomes a step at `end`, which also avoids dividing by zero.
  if (end <= begin) return t >= end ? 1 : 0;
  return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

// Entries start one unit apart and last 1.5 units, so neighbours overlap by half a unit and the
// last one ends at 1. For 3 entries the unit is about 0.222: the first runs from 0.222 to 0.556,
// the last from 0.667 to 1.
qreal KOVIUIPopupMenuLayout::unit(int count) { return 1.0 / (std::max(count, 0) + 1.5); }

qreal KOVIUIPopupMenuLayout::entryBegin(int index, int count) { return (index + 1) * unit(count); }

qreal KOVIUIPopupMenuLayout::entryEnd(int index, int count) {
  return std::clamp(entryBegin(index, count) + 1.5 * unit(count), 0.0, 1.0);
}

// The result stays at 1 until the value drops below two thirds, then falls to 0 with it; one third
// gives 0.5.
qreal KOVIUIPopupMenuLayout::closingValue(qreal value) { return interval(value, 0, 2.0 / 3.0); }
