// LoggerPanelState: the application log as its panel shows it: newest line first (the list is
// laid out from the bottom), every line with the secrets of the URLs in it blanked, and the
// COPY button's copied flag, which the next change of the log resets. New lines come in as
// rows at the head and lines dropped at the cap leave at the end, so a row keeps its line.
// While the rows are held (the pointer over them) they stay as they are, and take the lines
// that came meanwhile once let go: a click opens the line it was aimed at.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

// A line of the log, masked.
struct LogLine {
  QString line;
  static constexpr std::array kRoles{"line"};
  auto fields() const { return std::tie(line); }
  const QString& key() const { return line; }
};

class LoggerPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The lines (LogLine's role), newest first.
  Q_PROPERTY(QAbstractListModel* lines READ lines CONSTANT)
  Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
  Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY heldChanged)

 public:
  explicit LoggerPanelState(QObject* parent = nullptr);
  explicit LoggerPanelState(ServiceRegistry& registry, QObject* parent = nullptr);

  QAbstractListModel* lines() { return &rows_; }
  int lineCount() const { return static_cast<int>(rows_.size()); }
  bool copied() const { return copied_; }
  bool held() const { return held_; }
  void setHeld(bool held);

  // Row i of the list: the line i places before the newest.
  QString lineAt(int row) const;
  // COPY: every line, oldest first, on the clipboard; the label turns to "COPIED".
  Q_INVOKABLE void copy();
  // The close button: hides the log, and closes the tray when it was opened for the log.
  Q_INVOKABLE void hide();

 signals:
  void copiedChanged();
  void heldChanged();

 private:
  void updateData();

  ServiceRegistry& registry_;
  // The log's lines, oldest first, as the rows last took them in.
  QList<QString> shown_;
  RowListModel<LogLine> rows_;
  bool copied_ = false;
  bool held_ = false;
  // Lines came while the rows were held.
  bool pending_ = false;
};

}  // namespace lumenar
