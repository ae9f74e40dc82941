// LoggerPanelState: the application log as its panel shows it: newest line first (the list is
// laid out from the bottom), every line with the secrets of the URLs in it blanked, and the
// COPY button's copied flag, which the next change of the log resets.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class LoggerPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)
  // Changes with every change of the log; rows hand it to lineAt, so that they read their line
  // again.
  Q_PROPERTY(int revision READ revision NOTIFY linesChanged)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

 public:
  explicit LoggerPanelState(QObject* parent = nullptr);
  explicit LoggerPanelState(ServiceRegistry& registry, QObject* parent = nullptr);

  int lineCount() const;
  int revision() const { return revision_; }
  bool copied() const { return copied_; }

  // Row i of the list: the line i places before the newest. The revision is there for the row's
  // binding: passed in, it makes the row read again at every change of the log, also at the
  // 2000-line cap, where the row count stays and the rows are kept while their lines move.
  Q_INVOKABLE QString lineAt(int row, int revision) const;
  // COPY: every line, oldest first, on the clipboard; the label turns to "COPIED".
  Q_INVOKABLE void copy();
  // The close button: hides the log, and closes the tray when it was opened for the log.
  Q_INVOKABLE void hide();

 signals:
  void linesChanged();
  void copiedChanged();

 private:
  void updateData();

  ServiceRegistry& registry_;
  int revision_ = 0;
  bool copied_ = false;
};

}  // namespace lumenar
