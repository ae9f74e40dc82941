// The window that hosts the UI: once the window exists it starts the UI runtime (the view
// controller, whose engine runs the UI application), registers the six plugins, puts the view
// in as the window's content and shows the window when the UI is ready to draw. The runtime
// and its plugins see every window message before the window does.
#pragma once

#include <memory>

#include "glint/glint_engine.h"
#include "win32_window.h"

class GlintWindow : public Win32Window {
 public:
  explicit GlintWindow(const glint::Project& project);
  ~GlintWindow() override;

 protected:
  bool AfterWindowMade() override;
  int64_t OnWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) override;
  void BeforeTearDown() override;

 private:
  glint::Project project_;
  std::unique_ptr<glint::ViewController> controller_;
};

// The desktop plugins and the player's, in the order the UI expects them: connectivity, file
// drop, the player ("OndrelGlintPluginCApi"), screens, URL launching, window management.
void RegisterAllPlugins(glint::Engine* engine);
