#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

UiPlatform& uiPlatform() {
  static UiPlatform platform;
  return platform;
}

void bindUiPlatform(glint::Engine& engine) {
  UiPlatform& platform = uiPlatform();
  platform.windowManager = engine.Find<glint::WindowManager>();
  platform.screens = engine.Find<glint::ScreenInfo>();
  platform.connectivity = engine.Find<glint::Connectivity>();
  platform.urlLauncher = engine.Find<glint::UrlLauncher>();
}

}  // namespace lumenar
