// What the video area keeps of the window: a maximised window that comes back from the task
// bar is unmaximised and maximised again 200 ms later, which repairs its layout; and the
// double-click window of the drag areas, shared by all of them.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/ui_scheduler.h"

namespace lumenar {

class MiddleAreaWindowEvents : public QObject, public glint::WindowListener {
  Q_OBJECT
  QML_ELEMENT

 public:
  static constexpr int kRepairDelayMs = 200;

  explicit MiddleAreaWindowEvents(QObject* parent = nullptr);
  MiddleAreaWindowEvents(glint::WindowManager* windows, UiScheduler& scheduler, QObject* parent = nullptr);
  ~MiddleAreaWindowEvents() override;

  void OnWindowMinimize() override { windowMinimized_ = true; }
  void OnWindowMaximize() override;
  void OnWindowUnmaximize() override { windowMaximized_ = false; }
  void OnWindowRestore() override {
    windowMinimized_ = false;
    windowMaximized_ = false;
  }

  bool windowMinimized() const { return windowMinimized_; }
  bool windowMaximized() const { return windowMaximized_; }

 private:
  glint::WindowManager* windows_;
  UiScheduler& scheduler_;
  bool windowMinimized_ = false;
  bool windowMaximized_ = false;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

class DoubleClickWindow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static constexpr qint64 kWindowMs = 499;

  // True when this press (ms since the epoch) is the second of a double click; a press that
  // starts a new window is remembered, a second press is not.
  Q_INVOKABLE bool press(qint64 nowMs);

 private:
  qint64 lastClickMilliseconds_ = QDateTime::currentMSecsSinceEpoch() - 1000;
};

}  // namespace lumenar
