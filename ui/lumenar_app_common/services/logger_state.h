// LoggerState: the application log fed by the engine's log events: at most 2000 lines,
// oldest first, and whether the log panel is shown. Closing a player empties and hides it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

// An ordered list, oldest first.
template <typename T>
class StackCollection {
 public:
  std::optional<T> get(qsizetype index) const {
    if (items_.isEmpty() || index < 0 || index >= items_.size()) return std::nullopt;
    return items_[index];
  }
  template <typename F>
  void forEach(F action) const {
    for (const T& item : items_) action(item);
  }
  void clear() { items_.clear(); }
  std::optional<T> popTop() {
    if (items_.isEmpty()) return std::nullopt;
    return items_.takeFirst();
  }
  void push(T item) { items_.append(std::move(item)); }
  qsizetype size() const { return items_.size(); }
  const QList<T>& items() const { return items_; }

 private:
  QList<T> items_;
};

class LoggerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool linesChanged READ linesChanged NOTIFY linesChangedChanged)
  Q_PROPERTY(QStringList lines READ lineList NOTIFY linesChangedChanged)
  Q_PROPERTY(bool loggerShowing READ loggerShowing WRITE setLoggerShowing NOTIFY loggerShowingChanged)

 public:
  static constexpr qsizetype kMaxLines = 2000;

  explicit LoggerState(ServiceRegistry& registry = ServiceRegistry::instance());

  const StackCollection<QString>& lines() const { return lines_; }
  QStringList lineList() const { return lines_.items(); }
  bool linesChanged() const { return linesChanged_; }
  // True: the application log is shown.
  bool loggerShowing() const { return loggerShowing_; }
  void setLoggerShowing(bool showing);

  Q_INVOKABLE void log(const QString& line);
  // Empties the log without telling anyone.
  void clear() { lines_.clear(); }
  // All lines, oldest first, joined as they are (secrets of URLs blanked), on the clipboard.
  Q_INVOKABLE void copyToClipboard() const;

 signals:
  void linesChangedChanged();
  void loggerShowingChanged();

 private:
  StackCollection<QString> lines_;
  bool linesChanged_ = false;
  bool loggerShowing_ = false;
};

}  // namespace lumenar
