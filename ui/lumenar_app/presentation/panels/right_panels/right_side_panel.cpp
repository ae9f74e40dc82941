/*
 * Turns the state changes of the shared RightPanelState into window sizes, and resize events back
 * into a panel width. A flip of the animation trigger requests the new window width and settles
 * the panel at once; onWindowResize follows the real window while the panel still counts as
 * animating. Dragging goes through dragStart, dragUpdate and dragEnd in that order. All routes
 * write panelWidth in the shared state, and SetMinimumSize reads it, so the width has to be set
 * first.
 */
#include "lumenar_app/presentation/panels/right_panels/right_side_panel.h"

#include <cmath>

#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

AnimatedContainerRightPanelState::AnimatedContainerRightPanelState(QObject* parent)
    : AnimatedContainerRightPanelState(ServiceRegistry::instance(), parent) {}

AnimatedContainerRightPanelState::AnimatedContainerRightPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry), windows_(uiPlatform().windowManager) {
  RightPanelState& panel = registry_.get<RightPanelState>();
  connect(&panel, &RightPanelState::animationTriggerChanged, this, &AnimatedContainerRightPanelState::animationTriggered);
  connect(&panel, &RightPanelState::panelStateChanged, this, &AnimatedContainerRightPanelState::changed);
  connect(&registry_.get<LoggerState>(), &LoggerState::loggerShowingChanged, this,
          &AnimatedContainerRightPanelState::changed);
  // The window manager is given this raw pointer, so the destructor has to take it back. Without a
  // window manager the panel state still changes, but no window request is made.
  if (windows_ != nullptr) windows_->AddListener(this);
}

AnimatedContainerRightPanelState::~AnimatedContainerRightPanelState() {
  if (windows_ != nullptr) windows_->RemoveListener(this);
}

double AnimatedContainerRightPanelState::panelWidth() const { return registry_.get<RightPanelState>().panelWidth; }
double AnimatedContainerRightPanelState::centerWidth() const { return registry_.get<RightPanelState>().centerWidth; }

bool AnimatedContainerRightPanelState::moving() const {
  const RightPanelState& panel = registry_.get<RightPanelState>();
  return panel.isAnimating() || panel.isDragging();
}

bool AnimatedContainerRightPanelState::loggerShowing() const { return registry_.get<LoggerState>().loggerShowing(); }

void AnimatedContainerRightPanelState::SetMinimumSize() {
  if (windows_ != nullptr) {
    windows_->SetMinimumSize(kMinimumWidth + registry_.get<RightPanelState>().panelWidth, kMinimumHeight);
  }
}

// Position and height stay those of origin, so only the right edge moves.
void AnimatedContainerRightPanelState::SetWindowWidth(const QRectF& origin, double width) {
  if (windows_ != nullptr) windows_->SetBounds({origin.x(), origin.y(), width, origin.height()});
}

void AnimatedContainerRightPanelState::animationTriggered() {
  RightPanelState& panel = registry_.get<RightPanelState>();
  const QRectF saved = panel.windowBounds;
  if (panel.closeImmediately) {
    // The request is used up here, so the next trigger opens or closes the usual way.
    panel.closeImmediately = false;
    if (windows_ != nullptr) windows_->SetMinimumSize(kMinimumWidth, kMinimumHeight);
    SetWindowWidth(saved, saved.width() - panel.panelWidth);
    panel.panelWidth = 0;
    panel.closed();
    emit changed();
    return;
  }
  // With saved bounds 1000 wide, opening asks for 1390 and a minimum of 803 + 390 = 1193. Closing
  // from 1390 with a 390 panel asks for 1000 and a minimum of 803.
  double target = 0;
  if (panel.isOpening()) {
    panel.panelWidth = RightPanelState::kPanelWidth;
    target = saved.width() + RightPanelState::kPanelWidth;
    panel.opened();
  } else {
    // The target needs the old panel width, so it is worked out before panelWidth becomes 0.
    target = saved.width() - panel.panelWidth;
    SetWindowWidth(saved, target);
    panel.panelWidth = 0;
    panel.closed();
  }
  // Closing asks for the size both before and after the minimum comes down, so the window
  // shrinks whichever the window system applies first.
  SetMinimumSize();
  SetWindowWidth(saved, target);
  emit changed();
}

void AnimatedContainerRightPanelState::onWindowResize() {
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (!panel.isAnimating() || windows_ == nullptr) return;
  const glint::Rect bounds = windows_->GetBounds();
  const double saved = panel.windowBounds.width();
  if (panel.isOpening()) {
    // The panel gets what the window has gained so far: saved at 1000 and now 1200 wide, it is
    // 200.
    panel.panelWidth = bounds.width - saved;
    if (panel.panelWidth == RightPanelState::kPanelWidth) {
      panel.opened();
      SetMinimumSize();
    }
  } else {
    // Closing takes the window's loss off the starting width: from 390, with the window down from
    // 1390 to 1100, 100 is left.
    panel.panelWidth = panel.closingFromWidth - (saved - bounds.width);
    if (panel.panelWidth <= 0) {
      panel.closed();
      SetMinimumSize();
    }
  }
  emit changed();
}

void AnimatedContainerRightPanelState::chooseView(int index) {
  if (index < 0 || index > 1) return;
  selection_[0] = index == 0;
  selection_[1] = index == 1;
  emit changed();
}

void AnimatedContainerRightPanelState::dragStart() {
  registry_.get<RightPanelState>().startDragging();
  dragOffset_ = 0;
  emit changed();
}

void AnimatedContainerRightPanelState::dragUpdate(double dx) {
  // Movement is added up even when the update is refused below, so the edge stays with the pointer
  // when it comes back.
  dragOffset_ += dx;
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (!panel.isDragging()) return;
  const QRectF start = panel.dragStartBounds;
  // Measured from the bounds at the start of the drag, not from the last update. A 1400 window
  // with a 1010 center, dragged by 50, gives a panel of 440.
  const double width = std::floor(start.width() + dragOffset_ - panel.centerWidth);
  // The panel never gets narrower than it opens.
  if (width < RightPanelState::kPanelWidth) return;
  SetWindowWidth(start, start.width() + dragOffset_);
  panel.panelWidth = width;
  emit changed();
}

void AnimatedContainerRightPanelState::dragEnd() {
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (!panel.isDragging()) return;
  panel.opened();
  // The minimum follows the dragged width only now; a panel of 440 makes it 1243.
  SetMinimumSize();
  emit changed();
}

}  // namespace lumenar
