/*
 * Runs the timer that hides the player controls in full screen and switches the window through the
 * platform's window manager. The timer object exists only between setFullScreen(true) and
 * setFullScreen(false), so the pointer and lock-out methods test it for null to learn whether
 * there is anything to restart or cancel. Pointer reports come in through pointerMovedTo(), which
 * passes on real changes of place to mouseMovedResetTimer().
 */
#include "lumenar_app_common/services/player_control_state.h"

#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

PlayerControlState::PlayerControlState(ServiceRegistry& registry, UiScheduler& scheduler)
    : registry_(registry), scheduler_(scheduler) {}

void PlayerControlState::setControlsVisible(bool visible) {
  if (visible == controlsVisible_) return;
  controlsVisible_ = visible;
  emit controlsVisibleChanged();
}

bool PlayerControlState::alwaysOnTop() const {
  return registry_.isRegistered<AppPrefs>() && registry_.get<AppPrefs>().prefs().alwaysOnTop;
}

void PlayerControlState::tellWindowManager() {
  if (glint::WindowManager* windows = uiPlatform().windowManager) windows->SetFullScreen(fullScreen_);
}

void PlayerControlState::setFullScreen(bool fullScreen) {
  fullScreen_ = fullScreen;
  glint::WindowManager* windows = uiPlatform().windowManager;
  if (fullScreen) {
    // Always-on-top is dropped before the window enters full screen and, at the end of this
    // method, set again only after the window has left it.
    if (alwaysOnTop() && windows != nullptr) windows->SetAlwaysOnTop(false);
    // The lock flag is read when the timer fires and is itself the new visibility: locked out
    // keeps the controls shown, otherwise they hide. Assigning here also replaces a timer from an
    // earlier call.
    hideTimer_ = scheduler_.startTimer(kHideMs, false, [this] { setControlsVisible(lockOutHidingControls_); });
  } else {
    hideTimer_.reset();
    setControlsVisible(true);
  }
  if (fullScreen != fullScreenState_) {
    fullScreenState_ = fullScreen;
    emit fullScreenStateChanged();
  }
  if (windows != nullptr) {
    windows->SetFullScreen(fullScreen);
    if (!fullScreen && alwaysOnTop()) windows->SetAlwaysOnTop(true);
  }
}

void PlayerControlState::setLockOutHidingControls(bool lockOut) {
  lockOutHidingControls_ = lockOut;
  if (hideTimer_ == nullptr) return;
  if (lockOut) {
    hideTimer_->cancel();
    setControlsVisible(true);
  } else {
    hideTimer_->restart();
  }
}

ondrel_glint::Future<void> PlayerControlState::onPressToggleFullScreen() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (engine.playerID() == -1 || !engine.playerReady()) co_return;
  if (!fullScreen_) {
    if (registry_.isRegistered<RightPanelState>()) {
      RightPanelState& panel = registry_.get<RightPanelState>();
      if (panel.isOpen()) {
        // Set before close(), which emits its signals synchronously, so listeners already find the
        // flag.
        panel.closeImmediately = true;
        panel.close();
      }
    }
    if (isLeftDrawerOpen && isLeftDrawerOpen() && closeLeftDrawer) closeLeftDrawer();
  }
  co_await delay(scheduler_, kToggleDelayMs).Guarded(lifetime_);
  // fullScreen_ is read after the wait, so the direction follows the state at that moment, not the
  // one at the press.
  setFullScreen(!fullScreen_);
  tellWindowManager();
}

void PlayerControlState::exitFullScreen() {
  if (registry_.get<VideoPlayerEngine>().playerID() == -1 || !fullScreen_) return;
  setFullScreen(false);
  tellWindowManager();
}

void PlayerControlState::mouseMovedResetTimer() {
  if (hideTimer_ != nullptr) {
    if (lockOutHidingControls_) {
      hideTimer_->cancel();
    } else {
      hideTimer_->restart();
    }
  }
  setControlsVisible(true);
}

void PlayerControlState::pointerMovedTo(QPointF scenePosition) {
  // An empty optional equals no point, so the first report counts as a movement.
  if (lastPointer_ == scenePosition) return;
  lastPointer_ = scenePosition;
  mouseMovedResetTimer();
}

void PlayerControlState::mouseOffControlStartTimer() {
  if (hideTimer_ != nullptr && !lockOutHidingControls_) hideTimer_->restart();
}

void PlayerControlState::mouseOnControlStopTimer() {
  if (hideTimer_ != nullptr) hideTimer_->cancel();
  setControlsVisible(true);
}

}  // namespace lumenar
