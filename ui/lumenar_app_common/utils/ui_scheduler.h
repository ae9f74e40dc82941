// UiScheduler: where the UI's delays, timers and stopwatches get their time. The UI's rules
// are full of them (a close waits 5 ms and then 250 ms, statistics are polled every second,
// full-screen controls hide after 3 s), so every class with such a rule is given a scheduler
// instead of reading the clock: the application passes the Qt one (QTimer, monotonic
// QElapsedTimer), tests a ManualScheduler that they move by hand.
//
// All of it is for the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

// A timer started by a scheduler; destroying it cancels it.
class UiTimer {
 public:
  virtual ~UiTimer();
  virtual void cancel() = 0;
  virtual bool isActive() const = 0;
  // Starts the interval again from now (a one-shot timer fires once more).
  virtual void restart() = 0;
};

class UiScheduler {
 public:
  virtual ~UiScheduler();

  // The application's scheduler, over QTimer.
  static UiScheduler& qt();

  // Runs task once, ms from now; the scheduler keeps it until then. Destroying the scheduler
  // drops what is pending without running it.
  virtual void runLater(int ms, std::function<void()> task) = 0;
  // A timer that runs task after ms (periodic: every ms) until cancelled or destroyed.
  virtual std::unique_ptr<UiTimer> startTimer(int ms, bool periodic, std::function<void()> task) = 0;
  // Monotonic milliseconds.
  virtual int64_t nowMs() const = 0;
};

// A future that completes ms from now.
ondrel_glint::Future<void> delay(UiScheduler& scheduler, int ms);

// Counts the time it runs, on its scheduler's clock.
class Stopwatch {
 public:
  explicit Stopwatch(UiScheduler& scheduler) : scheduler_(&scheduler) {}

  void start();
  void stop();
  void reset();
  bool isRunning() const { return running_; }
  int64_t elapsedMs() const;

 private:
  UiScheduler* scheduler_;
  bool running_ = false;
  int64_t startedAt_ = 0;
  int64_t accumulated_ = 0;
};

}  // namespace lumenar
