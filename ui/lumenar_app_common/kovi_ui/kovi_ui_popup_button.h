// The popup menu's arithmetic: the anchor of a menu opened from a button (eight positions), where
// the panel lands inside the screen, and the staggered timing of its opening animation.
// KOVIUIPopupMenuButton.qml, KOVIUIPopupMenu.qml and KOVIUIShowMenu.qml draw with it.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace KOVIUIPopupMenuPosition {
Q_NAMESPACE
QML_ELEMENT
enum Value { Over, Under, OverLeft, UnderLeft, OverCenter, UnderCenter, OverRight, UnderRight };
Q_ENUM_NS(Value)
}  // namespace KOVIUIPopupMenuPosition

// The anchor rectangle as distances from the overlay's four edges. With `fixedLeft` the menu's
// left edge is `left` and it opens rightwards whichever edge is nearer.
struct KOVIUIMenuAnchor {
  Q_GADGET
  QML_VALUE_TYPE(kovimenuanchor)
  Q_PROPERTY(qreal left MEMBER left)
  Q_PROPERTY(qreal top MEMBER top)
  Q_PROPERTY(qreal right MEMBER right)
  Q_PROPERTY(qreal bottom MEMBER bottom)
  Q_PROPERTY(bool fixedLeft MEMBER fixedLeft)

 public:
  qreal left = 0;
  qreal top = 0;
  qreal right = 0;
  qreal bottom = 0;
  bool fixedLeft = false;
  bool operator==(const KOVIUIMenuAnchor&) const = default;
};

class KOVIUIPopupMenuLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int defaultDuration READ defaultDuration CONSTANT)
  Q_PROPERTY(qreal minimumWidth READ minimumWidth CONSTANT)
  Q_PROPERTY(qreal maximumWidth READ maximumWidth CONSTANT)

 public:
  using QObject::QObject;

  int defaultDuration() const { return 200; }
  qreal minimumWidth() const { return 112; }
  qreal maximumWidth() const { return 560; }

  // `button` is the button's box in overlay coordinates; `maxConstraintWidth` < 0 when the
  // button has no size constraints. The icon form opens 8 higher under its button (half its
  // vertical padding).
  Q_INVOKABLE static KOVIUIMenuAnchor anchorFor(QRectF button, QSizeF overlay, QPointF offset, int position,
                                                bool iconForm, qreal maxConstraintWidth);
  // The panel's top left corner on a page of `page` size. `padding` carries the view insets as
  // (left, top, right, bottom) in (x, y, width, height); `avoid` the rectangles that cut the
  // page into sub-screens.
  Q_INVOKABLE static QPointF place(const KOVIUIMenuAnchor& anchor, QSizeF panel, QSizeF page, QRectF padding,
                                   bool rightToLeft, const QVariantList& avoid = {});
  // The page cut into sub-screens by the rectangles to avoid (the page alone when there are none).
  static QList<QRectF> SubScreens(const QRectF& page, const QList<QRectF>& avoid);

  // The share 0..1 of an animation value t that falls in [begin, end].
  Q_INVOKABLE static qreal interval(qreal t, qreal begin, qreal end);
  // u = 1 / (n + 1.5); entry i fades in over [(i + 1) u, (i + 1) u + 1.5 u], the end held to 1.
  Q_INVOKABLE static qreal unit(int count);
  Q_INVOKABLE static qreal entryBegin(int index, int count);
  Q_INVOKABLE static qreal entryEnd(int index, int count);
  // While closing, the reverse animation runs on [0, 2/3]: whole for the first third.
  Q_INVOKABLE static qreal closingValue(qreal value);
};
