// What CopyIconButton.qml needs of the desktop: the clipboard, as plain text.
#pragma once

#include <QObject>
#include <QString>

namespace lumenar {

class Clipboard : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // The empty text too: the clipboard then holds an empty text.
  Q_INVOKABLE static void setText(const QString& text);
  Q_INVOKABLE static QString text();
};

}  // namespace lumenar
