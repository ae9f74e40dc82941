/*
 * Ties the UI runtime's life to the native window's. AfterWindowMade creates controller_ and
 * BeforeTearDown drops it; between the two, OnWindowMessage offers each message to the controller
 * before Win32Window. Outside that span controller_ is null, so the message path tests it first.
 */
#include "glint_window.h"

#include <QQuickWindow>

#include "glint/glint_window_messages.h"
#include "glint/plugins/glint_desktop_plugins.h"
#include "ondrel_glint_plugin_c_api.h"

GlintWindow::GlintWindow(const glint::Project& project) : project_(project) {}

// Once the base destructor runs, virtual calls no longer reach this class's BeforeTearDown, so the
// controller is released here; after an earlier reset this does nothing.
GlintWindow::~GlintWindow() { controller_.reset(); }

bool GlintWindow::AfterWindowMade() {
  if (!Win32Window::AfterWindowMade()) return false;
  const QRect client = ClientRect();
  // Assignment alone would build the new controller while the old one still lived.
  controller_.reset();
  controller_ = std::make_unique<glint::ViewController>(client.width(), client.height(), project_);
  if (controller_->GetEngine() == nullptr || controller_->GetView() == nullptr) return false;
  RegisterAllPlugins(controller_->GetEngine());
  EmbedChild(controller_->GetView()->GetNativeWindow());
  // Hidden until the UI has built its root, so that the first frame shown carries it.
  controller_->GetEngine()->SetNextFrameCallback([this] { ShowNormal(); });
  controller_->ForceRedraw();
  return true;
}

int64_t GlintWindow::OnWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (controller_) {
    // An answer ends the handling: neither the font reload nor the base class sees the message.
    if (std::optional<int64_t> answer = controller_->HandleTopLevelWindowProc(window, message, wparam, lparam)) {
      return *answer;
    }
  }
  if (message == glint::kWindowMessageFontChange && controller_) controller_->GetEngine()->ReloadSystemFonts();
  return Win32Window::OnWindowMessage(window, message, wparam, lparam);
}

void GlintWindow::BeforeTearDown() { controller_.reset(); }

// Uses engine at once, so it must not be null; AfterWindowMade checks that before calling.
void RegisterAllPlugins(glint::Engine* engine) {
  GlintConnectivityPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(glint::kConnectivityPluginName));
  GlintFileDropPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(glint::kFileDropPluginName));
  OndrelGlintPluginCApiRegisterWithRegistrar(engine->GetRegistrarForPlugin("OndrelGlintPluginCApi"));
  GlintScreenPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(glint::kScreenPluginName));
  GlintUrlLauncherPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(glint::kUrlLauncherPluginName));
  GlintWindowManagerPluginRegisterWithRegistrar(engine->GetRegistrarForPlugin(glint::kWindowManagerPluginName));
}
