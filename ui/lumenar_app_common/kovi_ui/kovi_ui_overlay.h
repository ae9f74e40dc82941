// Where the kit puts what floats above the screen (menus, alerts, toasts, tooltips): the window's
// overlay layer when the controls have made one, else the window's root item. Both cover the
// whole window, so positions in them are window coordinates.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class KoviUIOverlay : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE static QQuickItem* overlayFor(QQuickItem* context);
  Q_INVOKABLE static QSizeF windowSize(QQuickItem* context);
  // The rectangle in window coordinates in which the item is painted; an empty rectangle when
  // there is no item or it is not in a window.
  Q_INVOKABLE static QRectF paintBounds(QQuickItem* item);
};
