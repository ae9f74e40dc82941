/*
 * Works out the widths and positions for showing, hiding and dragging a side panel, and moves the
 * panel through its states. open(), close() and startDragging() read the window's bounds afresh,
 * fill the geometry fields and only then change the state. The fields have no change signals, so
 * the state change and the pulse are a listener's cue to read them.
 */
#include "lumenar_app_common/services/right_panel_state.h"

#include <algorithm>

#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

namespace {

QRectF WindowBounds() {
  glint::WindowManager* windows = uiPlatform().windowManager;
  if (windows == nullptr) return QRectF();
  const glint::Rect bounds = windows->GetBounds();
  return QRectF(bounds.x, bounds.y, bounds.width, bounds.height);
}

QRectF DisplayBounds() {
  glint::ScreenInfo* screens = uiPlatform().screens;
  if (screens == nullptr) return QRectF();
  const glint::Rect bounds = screens->GetPrimaryDisplay().bounds;
  return QRectF(bounds.x, bounds.y, bounds.width, bounds.height);
}

double DisplayWidth() { return DisplayBounds().width(); }

}  // namespace

void RightPanelState::setPanelState(SidePanelState state) {
  if (state == panelState_) return;
  panelState_ = state;
  emit panelStateChanged();
}

void RightPanelState::pulse() {
  // Flipping the value gives listeners a change on every call, even when setPanelState() stayed
  // silent because the state was the same.
  animationTrigger_ = !animationTrigger_;
  emit animationTriggerChanged();
}

void RightPanelState::open() {
  windowBounds = WindowBounds();
  barWidth = windowBounds.width() - panelWidth;
  const QRectF screen = DisplayBounds();
  const double display = screen.width();
  const double w = windowBounds.width();
  // With a 1920 display and a 1600 window, 1990 would be needed, so the video area shrinks to 1210
  // instead.
  if (display <= w + kPanelWidth) {
    centerWidth = w - kPanelWidth;
    windowBounds.setWidth(w - kPanelWidth);
  } else {
    centerWidth = w;
    // The window grows to the right: one near the screen's right edge moves left as far as it
    // would pass it, so that the panel opens on the screen, not beyond it.
    const double past = windowBounds.x() + w + kPanelWidth - (screen.x() + display);
    // A window at 900, 800 wide, on a 1920 display starting at 0 would pass the edge by 170 and
    // moves to 730; max() stops it at the display's left edge.
    if (past > 0) windowBounds.moveLeft(std::max(screen.x(), windowBounds.x() - past));
  }
  setPanelState(SidePanelState::opening);
  pulse();
}

void RightPanelState::close() {
  windowBounds = WindowBounds();
  const double display = DisplayWidth();
  const double w = windowBounds.width();
  // Saved first, because the branch for a window as wide as the display sets panelWidth to 0.
  closingFromWidth = panelWidth;
  if (w != display) {
    barWidth = w - panelWidth;
    centerWidth = w - panelWidth;
  } else {
    barWidth = w;
    centerWidth = w;
    panelWidth = 0;
  }
  setPanelState(SidePanelState::closing);
  pulse();
}

void RightPanelState::startDragging() {
  dragStartBounds = WindowBounds();
  barWidth = dragStartBounds.width() - panelWidth;
  centerWidth = barWidth;
  setPanelState(SidePanelState::dragging);
}

}  // namespace lumenar
