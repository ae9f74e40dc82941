/*
 * Keeps one handler per window in a process-wide table and runs it on the main thread, either at
 * once or through that thread's queue. Each installed handler lives in a shared Port, and a queued
 * message holds the Port it was posted to. Replacing or removing the handler closes that Port, so
 * a message queued earlier is dropped instead of reaching the successor. The mutex guards the map
 * alone and is released before a handler runs.
 */
#include "glint/glint_window_messages.h"

#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "glint/glint_main_thread.h"

namespace glint {

namespace {

struct Port {
  WindowProcedure procedure;  // main thread only
  std::atomic<bool> open{true};
};

struct Ports {
  std::mutex mutex;
  std::map<QWindow*, std::shared_ptr<Port>> byWindow;

  std::shared_ptr<Port> Find(QWindow* window) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = byWindow.find(window);
    return found == byWindow.end() ? nullptr : found->second;
  }

  void Remove(QWindow* window) {
    // Takes the port out of the map so that the last reference, and whatever the procedure
    // captured, goes after the lock is released; a captured object whose destructor came back to
    // this table would otherwise lock the mutex twice.
    std::shared_ptr<Port> port;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto found = byWindow.find(window);
      if (found == byWindow.end()) return;
      port = std::move(found->second);
      byWindow.erase(found);
    }
    port->open = false;
  }
};

Ports& ThePorts() {
  static Ports* ports = new Ports();  // outlives every window
  return *ports;
}

}  // namespace

void SetWindowProcedure(QWindow* window, WindowProcedure procedure) {
  if (window == nullptr || !IsMainThread()) return;
  Ports& ports = ThePorts();
  ports.Remove(window);
  if (!procedure) return;
  PrepareMainThreadQueue();
  auto port = std::make_shared<Port>();
  port->procedure = std::move(procedure);
  {
    std::lock_guard<std::mutex> lock(ports.mutex);
    ports.byWindow[window] = port;
  }
  QObject::connect(window, &QObject::destroyed, [window, weak = std::weak_ptr<Port>(port)] {
    auto alive = weak.lock();
    // Each installation adds its own connection, so an older one may fire while a newer port is in
    // place; the comparison keeps it from removing that one.
    if (alive && ThePorts().Find(window) == alive) ThePorts().Remove(window);
  });
}

bool HasWindowProcedure(QWindow* window) { return ThePorts().Find(window) != nullptr; }

int64_t SendWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (!IsMainThread()) return 0;
  std::shared_ptr<Port> port = ThePorts().Find(window);
  if (!port || !port->procedure) return 0;
  WindowProcedure procedure = port->procedure;  // it may replace itself while it runs
  return procedure(window, message, wparam, lparam);
}

bool PostWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
  std::shared_ptr<Port> port = ThePorts().Find(window);
  if (!port) return false;
  return PostToMainThread([port, window, message, wparam, lparam] {
    if (!port->open || !port->procedure) return;
    WindowProcedure procedure = port->procedure;
    procedure(window, message, wparam, lparam);
  });
}

QWindow* RootAncestor(QWindow* window) {
  while (window != nullptr && window->parent() != nullptr) window = window->parent();
  return window;
}

int GetDpiForScreen(const QScreen* screen) {
  if (screen == nullptr) return 96;
  // Rounded to the nearest whole number: a ratio of 1.25 gives 120, 1.5 gives 144.
  return static_cast<int>(std::lround(96.0 * screen->devicePixelRatio()));
}

}  // namespace glint
