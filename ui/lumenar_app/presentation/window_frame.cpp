/*
 * Keeps one flag in step with the window: the listener callbacks rerun Update, which signals only
 * on a real change, while a null manager counts as framed yet refuses to resize.
 */
#include "lumenar_app/presentation/window_frame.h"

#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

WindowFrame::WindowFrame(QObject* parent) : WindowFrame(uiPlatform().windowManager, parent) {}

WindowFrame::WindowFrame(glint::WindowManager* windows, QObject* parent) : QObject(parent), windows_(windows) {
  if (windows_ != nullptr) windows_->AddListener(this);
  // The window may already be maximised here, before a callback has come.
  Update();
}

WindowFrame::~WindowFrame() {
  if (windows_ != nullptr) windows_->RemoveListener(this);
}

bool WindowFrame::startResizing(int edges) {
  if (windows_ == nullptr || !framed_) return false;
  return windows_->StartResizing(edges);
}

void WindowFrame::Update() {
  const bool framed = windows_ == nullptr || (!windows_->IsMaximized() && !windows_->IsFullScreen());
  if (framed == framed_) return;
  framed_ = framed;
  emit framedChanged();
}

}  // namespace lumenar
