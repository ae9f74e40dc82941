#include "lumenar_app_common/services/right_panel_state.h"

#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

namespace {

QRectF WindowBounds() {
  glint::WindowManager* windows = uiPlatform().windowManager;
  if (windows == nullptr) return QRectF();
  const glint::Rect bounds = windows->GetBounds();
  return QRectF(bounds.x, bounds.y, bounds.width, bounds.height);
}

double DisplayWidth() {
  glint::ScreenInfo* screens = uiPlatform().screens;
  return screens != nullptr ? screens->GetPrimaryDisplay().bounds.width : 0;
}

}  // namespace

void RightPanelState::setPanelState(SidePanelState state) {
  if (state == panelState_) return;
  panelState_ = state;
  emit panelStateChanged();
}

void RightPanelState::pulse() {
  animationTrigger_ = !animationTrigger_;
  emit animationTriggerChanged();
}

void RightPanelState::open() {
  windowBounds = WindowBounds();
  barWidth = windowBounds.width() - panelWidth;
  const double display = DisplayWidth();
  const double w = windowBounds.width();
  if (display <= w + kPanelWidth) {
    centerWidth = w - kPanelWidth;
    windowBounds.setWidth(w - kPanelWidth);
  } else {
    centerWidth = w;
  }
  setPanelState(SidePanelState::opening);
  pulse();
}

void RightPanelState::close() {
  windowBounds = WindowBounds();
  const double display = DisplayWidth();
  const double w = windowBounds.width();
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
