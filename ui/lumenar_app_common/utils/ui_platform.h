// The desktop facilities the UI's services use, as the runtime's plugins publish them
// (window manager, screens, network connectivity, URL launching). The application fills
// uiPlatform() at start from its engine; tests put fakes there. A facility that is missing
// (null) is simply not used.
#pragma once

#include "glint/plugins/glint_desktop_plugins.h"

namespace lumenar {

struct UiPlatform {
  glint::WindowManager* windowManager = nullptr;
  glint::ScreenInfo* screens = nullptr;
  glint::Connectivity* connectivity = nullptr;
  glint::UrlLauncher* urlLauncher = nullptr;
};

UiPlatform& uiPlatform();

// Fills it from the interfaces an engine's plugins published.
void bindUiPlatform(glint::Engine& engine);

}  // namespace lumenar
