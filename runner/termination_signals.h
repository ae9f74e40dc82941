// Ctrl-C, kill and the end of the session as requests to close the window.
//
// The engine library installs handlers for SIGINT and SIGTERM that only raise a flag of its
// own, which nothing in this program can read. So the program blocks these signals (and
// SIGHUP, which a closing terminal sends) in every thread, before the first thread starts, and
// reads them from a signalfd on the Qt event loop instead: they never reach a handler.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// Call first thing in main, while the process has one thread: threads made later inherit the
// blocked set. Processes the program starts get the signals unblocked again (where they are
// started with fork).
void BlockTerminationSignals();

// Calls onSignal once for each blocked termination signal that arrives, from the event loop.
class TerminationSignals : public QObject {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals() override;

 private:
  void Drain();

  int fd_ = -1;
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};
