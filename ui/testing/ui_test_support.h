// Small helpers of the UI's tests: running the Qt event loop until a condition holds, with a
// bound on the time it may take.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QString>

#include <functional>
#include <ostream>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ui_testing {

// Processes events until done() holds or timeoutMs passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Processes what is queued now (and what that queues, a few rounds deep).
inline void Drain(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace ui_testing
