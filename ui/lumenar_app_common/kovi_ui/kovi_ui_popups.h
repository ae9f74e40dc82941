// Opening the kit's modal layers from code: the two alerts and a popup menu at an anchor. Each
// is shown over the window of the given context and reports once, through `onResult`, when it
// closes. Made in C++ so that QML files of the kit and of the screens can call them without
// importing each other in a circle.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "kovi_ui_popup_button.h"

class KOVIUIAlerts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // `onResult` gets true for "OK", or undefined after a click on the backdrop.
  Q_INVOKABLE QObject* showOkayAlert(QQuickItem* context, const QString& title, const QString& message,
                                     const QJSValue& onResult = QJSValue());
  // `onResult` gets true for the action, false for "CANCEL", undefined after a click on the
  // backdrop. Callers act only on true.
  Q_INVOKABLE QObject* showYesNoAlert(QQuickItem* context, const QString& title, const QString& message,
                                      const QString& actionLabel, const QJSValue& onResult = QJSValue());
};

class KOVIUIShowMenu : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // entries: records { value, enabled, isCurrentChoice, height, padding, text, content };
  // options: { color, surfaceTintColor, elevation, constraints, clip, animationStyle }.
  // `onResult` gets the chosen value, or undefined when the menu is dismissed. Nothing opens for
  // an empty list. Returns the open menu.
  Q_INVOKABLE QObject* show(QQuickItem* context, const QVariantList& entries, const KOVIUIMenuAnchor& anchor,
                            const QVariantMap& options = {}, const QJSValue& onResult = QJSValue());
};
