// Qt's log lines while the object lives (qDebug, qWarning and friends), for the tests that
// check what the interface logged and what it kept out of the log. One at a time: the
// handler is the process's.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ui_testing {

class QtLogCapture {
 public:
  QtLogCapture() {
    {
      QMutexLocker lock(&Mutex());
      Kept().clear();
    }
    previous_ = qInstallMessageHandler(&QtLogCapture::Keep);
  }
  ~QtLogCapture() { Stop(); }
  QtLogCapture(const QtLogCapture&) = delete;
  QtLogCapture& operator=(const QtLogCapture&) = delete;

  // Gives the log back to the handler that was there before; what was kept stays.
  void Stop() {
    if (!installed_) return;
    qInstallMessageHandler(previous_);
    installed_ = false;
  }

  QStringList lines() const {
    QMutexLocker lock(&Mutex());
    return Kept();
  }

  bool HasLineStartingWith(const QString& start) const {
    for (const QString& line : lines()) {
      if (line.startsWith(start)) return true;
    }
    return false;
  }

 private:
  static QMutex& Mutex() {
    static QMutex mutex;
    return mutex;
  }
  static QStringList& Kept() {
    static QStringList kept;
    return kept;
  }
  static void Keep(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&Mutex());
    Kept() << message;
  }

  QtMessageHandler previous_ = nullptr;
  bool installed_ = true;
};

}  // namespace ui_testing
