/*
 * Listens to window events to repair the layout of a restored maximised window, and separately
 * tells second presses from first ones by their times.
 */
#include "lumenar_app/presentation/middle_area.h"

#include "lumenar_app/services/services.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

MiddleAreaWindowEvents::MiddleAreaWindowEvents(QObject* parent)
    : MiddleAreaWindowEvents(uiPlatform().windowManager, appScheduler(), parent) {}

MiddleAreaWindowEvents::MiddleAreaWindowEvents(glint::WindowManager* windows, UiScheduler& scheduler, QObject* parent)
    : QObject(parent), windows_(windows), scheduler_(scheduler) {
  if (windows_ != nullptr) windows_->AddListener(this);
}

MiddleAreaWindowEvents::~MiddleAreaWindowEvents() {
  if (windows_ != nullptr) windows_->RemoveListener(this);
}

void MiddleAreaWindowEvents::OnWindowMaximize() {
  // The flags still hold the state before this event. windowMinimized_ is cleared below, so the
  // delayed Maximize() does not start another repair.
  if (windowMaximized_ && windowMinimized_ && windows_ != nullptr) {
    std::weak_ptr<const int> alive = lifetime_;
    glint::WindowManager* windows = windows_;
    scheduler_.runLater(kRepairDelayMs, [alive, windows] {
      if (alive.expired()) return;
      windows->Unmaximize();
      windows->Maximize();
    });
  }
  windowMinimized_ = false;
  windowMaximized_ = true;
}

bool DoubleClickWindow::press(qint64 nowMs) {
  // After a press at 1000, one at 1499 returns true, while one at 1500 returns false and starts a
  // new window.
  if (nowMs - lastClickMilliseconds_ > kWindowMs) {
    lastClickMilliseconds_ = nowMs;
    return false;
  }
  return true;
}

}  // namespace lumenar
