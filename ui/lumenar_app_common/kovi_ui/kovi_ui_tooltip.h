// The hover tooltip's arithmetic (where it opens and how its body and arrow line up with the
// element) and the application-wide pointer listener that closes tooltips on any press.
#pragma once

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Where a tooltip opens: at `top` from the window's top (hanging below the element, inverted) or
// at `bottom` from the window's bottom (standing above it). Alignments run from -1 (left) to +1.
struct KOVIUITooltipPlacement {
  Q_GADGET
  QML_VALUE_TYPE(kovitooltipplacement)
  Q_PROPERTY(bool hasTop MEMBER hasTop)
  Q_PROPERTY(qreal top MEMBER top)
  Q_PROPERTY(bool hasBottom MEMBER hasBottom)
  Q_PROPERTY(qreal bottom MEMBER bottom)
  Q_PROPERTY(bool inverted MEMBER inverted)
  Q_PROPERTY(qreal tooltipAlignment MEMBER tooltipAlignment)
  Q_PROPERTY(qreal arrowAlignment MEMBER arrowAlignment)
  Q_PROPERTY(qreal verticalAlignment MEMBER verticalAlignment)

 public:
  bool hasTop = false;
  qreal top = 0;
  bool hasBottom = false;
  qreal bottom = 0;
  bool inverted = false;
  qreal tooltipAlignment = 0;
  qreal arrowAlignment = 0;
  qreal verticalAlignment = -1;
};

class KOVIUITooltipLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(qreal minimumRoom MEMBER minimumRoom_ CONSTANT)
  Q_PROPERTY(qreal arrowSize MEMBER arrowSize_ CONSTANT)

 public:
  static constexpr qreal kMinimumRoom = 140;
  static constexpr qreal kArrowSize = 10;

  using QObject::QObject;

  // `child` is the element's rectangle in window coordinates.
  Q_INVOKABLE static KOVIUITooltipPlacement place(QSizeF window, QRectF child);
  // The left edge of a part `part` wide placed by `alignment` across `outer`.
  Q_INVOKABLE static qreal alignedLeft(qreal alignment, qreal outer, qreal part);

 private:
  qreal minimumRoom_ = kMinimumRoom;
  qreal arrowSize_ = kArrowSize;
};

// Sees every press and release of a pointer anywhere in the application (an application event
// filter) and tells whether a pointer is down.
class KoviUIPointerListener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool pointerDown READ pointerDown NOTIFY pointerDownChanged)

 public:
  static KoviUIPointerListener* instance();
  static KoviUIPointerListener* create(QQmlEngine*, QJSEngine*);

  bool pointerDown() const { return pointerDown_; }

 signals:
  void pressed();
  void released();
  void pointerDownChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KoviUIPointerListener();
  void SetPointerDown(bool down);

  bool pointerDown_ = false;
};
