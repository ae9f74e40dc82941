// What CopyIconButton.qml needs of the desktop: the clipboard, as plain text.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumenar {

class Clipboard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The empty text too: the clipboard then holds an empty text.
  Q_INVOKABLE static void setText(const QString& text);
  Q_INVOKABLE static QString text();
};

}  // namespace lumenar
