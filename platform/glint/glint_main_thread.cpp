#include "glint/glint_main_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

namespace glint {

namespace {

class MainThreadQueue {
 public:
  MainThreadQueue() {
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("glint: eventfd");
      return;
    }
    // Parented to the application, so it goes with it; the queue itself lives on.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { Drain(); });
  }

  bool Post(std::function<void()> task) {
    if (fd_ < 0 || notifier_.isNull()) return false;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake = tasks_.empty();
      tasks_.push_back(std::move(task));
    }
    if (wake) {
      const uint64_t one = 1;
      // A full counter still leaves it readable, which is all the wake needs.
      [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof(one));
    }
    return true;
  }

 private:
  void Drain() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof(count));
    // A task that runs an event loop of its own drains from inside this one: that batch gets
    // a list of its own.
    std::vector<std::function<void()>> nested;
    std::vector<std::function<void()>>& batch = draining_ ? nested : batch_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(tasks_);
    }
    const bool outer = !draining_;
    draining_ = true;
    // What these tasks post lands in the next batch, after them. The two lists swap places
    // and keep their room, so a steady flow of tasks allocates no list.
    for (auto& task : batch) task();
    batch.clear();
    if (outer) draining_ = false;
  }

  int fd_ = -1;
  QPointer<QSocketNotifier> notifier_;
  std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
  // Main thread only: the tasks being run, and whether a drain is running.
  std::vector<std::function<void()>> batch_;
  bool draining_ = false;
};

std::mutex gQueueMutex;
MainThreadQueue* gQueue = nullptr;  // made once on the main thread, never freed

}  // namespace

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && app->thread() == QThread::currentThread();
}

void PrepareMainThreadQueue() {
  if (!IsMainThread()) return;
  std::lock_guard<std::mutex> lock(gQueueMutex);
  if (gQueue == nullptr) gQueue = new MainThreadQueue();
}

bool PostToMainThread(std::function<void()> task) {
  MainThreadQueue* queue = nullptr;
  {
    std::lock_guard<std::mutex> lock(gQueueMutex);
    queue = gQueue;
  }
  if (queue == nullptr && IsMainThread()) {
    PrepareMainThreadQueue();
    std::lock_guard<std::mutex> lock(gQueueMutex);
    queue = gQueue;
  }
  if (queue == nullptr) {
    std::fprintf(stderr, "glint: nothing runs on the main thread yet; a task was dropped\n");
    return false;
  }
  return queue->Post(std::move(task));
}

}  // namespace glint
