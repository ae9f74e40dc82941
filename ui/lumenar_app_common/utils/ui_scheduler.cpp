#include "lumenar_app_common/utils/ui_scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace lumenar {

UiTimer::~UiTimer() = default;
UiScheduler::~UiScheduler() = default;

namespace {

class QtTimer : public UiTimer {
 public:
  QtTimer(int ms, bool periodic, std::function<void()> task) : task_(std::move(task)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(!periodic);
    timer_.setInterval(ms);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The task may destroy this timer: run a copy.
      auto task = task_;
      task();
    });
    timer_.start();
  }
  void cancel() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  void restart() override { timer_.start(); }

 private:
  QTimer timer_;
  std::function<void()> task_;
};

class QtScheduler : public UiScheduler {
 public:
  QtScheduler() { clock_.start(); }

  void runLater(int ms, std::function<void()> task) override {
    QTimer::singleShot(ms, Qt::PreciseTimer, &context_, std::move(task));
  }
  std::unique_ptr<UiTimer> startTimer(int ms, bool periodic, std::function<void()> task) override {
    return std::make_unique<QtTimer>(ms, periodic, std::move(task));
  }
  int64_t nowMs() const override { return clock_.elapsed(); }

 private:
  QObject context_;
  QElapsedTimer clock_;
};

}  // namespace

UiScheduler& UiScheduler::qt() {
  // Lives as long as the process, like the services that use it.
  static QtScheduler* const scheduler = new QtScheduler();
  return *scheduler;
}

ondrel_glint::Future<void> delay(UiScheduler& scheduler, int ms) {
  ondrel_glint::Promise<void> promise;
  scheduler.runLater(ms, [promise] { promise.Set(); });
  return promise.GetFuture();
}

void Stopwatch::start() {
  if (running_) return;
  running_ = true;
  startedAt_ = scheduler_->nowMs();
}

void Stopwatch::stop() {
  if (!running_) return;
  accumulated_ += scheduler_->nowMs() - startedAt_;
  running_ = false;
}

void Stopwatch::reset() {
  accumulated_ = 0;
  startedAt_ = scheduler_->nowMs();
}

int64_t Stopwatch::elapsedMs() const {
  return accumulated_ + (running_ ? scheduler_->nowMs() - startedAt_ : 0);
}

}  // namespace lumenar
