// A UiScheduler whose clock moves only when a test says so. advance() runs what falls due in
// time order, each at its own due time, and processes the Qt events that those tasks cause
// (channel messages and replies) before moving on.
#pragma once

#include <QCoreApplication>

#include <map>
#include <memory>
#include <utility>

#include "lumenar_app_common/utils/ui_scheduler.h"

namespace ui_testing {

class ManualScheduler : public lumenar::UiScheduler {
 public:
  ~ManualScheduler() override { entries_.clear(); }

  void runLater(int ms, std::function<void()> task) override {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    Schedule(entry, ms);
  }

  std::unique_ptr<lumenar::UiTimer> startTimer(int ms, bool periodic, std::function<void()> task) override {
    auto entry = std::make_shared<Entry>();
    entry->task = std::move(task);
    entry->interval = ms;
    entry->periodic = periodic;
    Schedule(entry, ms);
    return std::make_unique<Timer>(this, entry);
  }

  int64_t nowMs() const override { return now_; }

  // Moves the clock by ms, running every task that falls due.
  void advance(int64_t ms) {
    const int64_t end = now_ + ms;
    Settle();
    while (!entries_.empty() && entries_.begin()->first.first <= end) {
      auto node = entries_.extract(entries_.begin());
      std::shared_ptr<Entry> entry = node.mapped();
      now_ = node.key().first;
      if (entry->cancelled) continue;
      if (entry->periodic) {
        Schedule(entry, entry->interval);
      } else {
        entry->scheduled = false;
      }
      auto task = entry->task;
      ++wakeUps_;
      task();
      Settle();
    }
    now_ = end;
  }

  size_t pending() const { return entries_.size(); }
  // How many tasks and timer ticks have run: each one a wake-up of the UI thread.
  uint64_t wakeUps() const { return wakeUps_; }

 private:
  struct Entry {
    std::function<void()> task;
    int interval = 0;
    bool periodic = false;
    bool cancelled = false;
    bool scheduled = false;
  };

  class Timer : public lumenar::UiTimer {
   public:
    Timer(ManualScheduler* owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
    ~Timer() override { cancel(); }
    void cancel() override {
      entry_->cancelled = true;
      entry_->scheduled = false;
      owner_->Remove(entry_);
    }
    bool isActive() const override { return entry_->scheduled && !entry_->cancelled; }
    void restart() override {
      owner_->Remove(entry_);
      entry_->cancelled = false;
      owner_->Schedule(entry_, entry_->interval);
    }

   private:
    ManualScheduler* owner_;
    std::shared_ptr<Entry> entry_;
  };

  void Schedule(const std::shared_ptr<Entry>& entry, int64_t ms) {
    entry->scheduled = true;
    entries_.emplace(std::make_pair(now_ + ms, sequence_++), entry);
  }

  void Remove(const std::shared_ptr<Entry>& entry) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = it->second == entry ? entries_.erase(it) : std::next(it);
    }
  }

  // Lets queued channel messages and their replies go round.
  static void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  int64_t now_ = 0;
  uint64_t sequence_ = 0;
  uint64_t wakeUps_ = 0;
  std::multimap<std::pair<int64_t, uint64_t>, std::shared_ptr<Entry>> entries_;
};

}  // namespace ui_testing
