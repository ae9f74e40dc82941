// PlayerControlState: the player controls' auto-hide and the full-screen state. In full
// screen a restartable 3-second timer hides the controls after the last pointer movement
// unless hiding is locked out (a menu or the volume slider is open); leaving full screen
// shows them. The always-on-top preference is suspended while in full screen.
//
// A movement is a change of the pointer's place. Qt Quick hovers the items under a resting
// pointer again, at its last place, on every frame in which something on screen changed, and
// an item that appears under a resting pointer is hovered too; so the views report where the
// pointer is and this state compares that with the last place seen.
#pragma once

#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class PlayerControlState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
  Q_PROPERTY(bool fullScreenState READ fullScreenState NOTIFY fullScreenStateChanged)
  Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen)
  Q_PROPERTY(bool lockOutHidingControls READ lockOutHidingControls WRITE setLockOutHidingControls)

 public:
  static constexpr int kHideMs = 3000;
  static constexpr int kToggleDelayMs = 250;

  explicit PlayerControlState(ServiceRegistry& registry = ServiceRegistry::instance(),
                              UiScheduler& scheduler = UiScheduler::qt());

  // The main page's left drawer, which this state closes before going full screen; the
  // shell sets both.
  std::function<bool()> isLeftDrawerOpen;
  std::function<void()> closeLeftDrawer;

  bool controlsVisible() const { return controlsVisible_; }
  bool fullScreenState() const { return fullScreenState_; }
  bool fullScreen() const { return fullScreen_; }
  void setFullScreen(bool fullScreen);
  bool lockOutHidingControls() const { return lockOutHidingControls_; }
  void setLockOutHidingControls(bool lockOut);
  bool hasHideTimer() const { return hideTimer_ != nullptr; }

  ondrel_glint::Future<void> onPressToggleFullScreen();
  Q_INVOKABLE void toggleFullScreen() { onPressToggleFullScreen(); }
  Q_INVOKABLE void exitFullScreen();
  Q_INVOKABLE void mouseMovedResetTimer();
  // The pointer is at this place of the window's scene, hovering a part where its movement
  // shows the controls (the full-screen band, the picture): mouseMovedResetTimer() if the
  // place differs from the last one seen (or none was seen yet).
  Q_INVOKABLE void pointerMovedTo(QPointF scenePosition);
  // The pointer is at this place, seen anywhere in the window: only remembered, so that a part
  // appearing later under the resting pointer takes no movement for it.
  Q_INVOKABLE void pointerSeenAt(QPointF scenePosition) { lastPointer_ = scenePosition; }
  Q_INVOKABLE void mouseOffControlStartTimer();
  Q_INVOKABLE void mouseOnControlStopTimer();

 signals:
  void controlsVisibleChanged();
  void fullScreenStateChanged();

 private:
  void setControlsVisible(bool visible);
  bool alwaysOnTop() const;
  void tellWindowManager();

  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  std::unique_ptr<UiTimer> hideTimer_;
  bool controlsVisible_ = true;
  bool fullScreenState_ = false;
  bool fullScreen_ = false;
  bool lockOutHidingControls_ = false;
  std::optional<QPointF> lastPointer_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
