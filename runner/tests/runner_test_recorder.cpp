// Preloaded into lumenar_app by the tests: it stands in front of the six plugins' registration
// functions, records each call (the registrar's name, whether a window was visible yet) and
// passes it on to the real plugin. For the player plugin it also records every top-level
// window message its delegate sees, with the thread, and offers the player plugin's shut-down
// request (a destroy message sent to the top-level window from inside a channel handler).
#include <dlfcn.h>

#include <QGuiApplication>
#include <QWindow>

#include <memory>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "glint/glint_main_thread.h"
#include "glint/glint_window_messages.h"
#include "runner_test_record.h"

#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Register = void (*)(GlintPluginRegistrarRef);

bool AnyWindowVisible() {
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->isVisible()) return true;
  }
  return false;
}

glint::PluginRegistrar* Forward(const char* function, GlintPluginRegistrarRef handle) {
  glint::PluginRegistrar* registrar = glint::PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
  Record("register %s visible=%d", registrar != nullptr ? registrar->Name().c_str() : "?", AnyWindowVisible() ? 1 : 0);
  auto real = reinterpret_cast<Register>(::dlsym(RTLD_NEXT, function));
  if (real != nullptr) real(handle);
  return registrar;
}

// Whether the plugin still exists when its handler's destroy message has been handled: the
// window must not take the UI runtime down under the handler's feet.
bool gShutdownPluginAlive = false;

struct ShutdownPlugin : glint::Plugin {
  explicit ShutdownPlugin(glint::PluginRegistrar* registrar)
      : channel(registrar->GetMessenger(), "test.shutdownApp") {
    gShutdownPluginAlive = true;
    channel.SetMessageHandler([registrar](const glint::Value&, const glint::MessageReply& reply) {
      reply(glint::Value());
      glint::View* view = registrar->GetView();
      if (view == nullptr) return;
      view->SendTopLevelMessage(glint::kWindowMessageDestroy, 0, 0);
      Record("shutdown-handled alive=%d", gShutdownPluginAlive ? 1 : 0);
    });
  }
  ~ShutdownPlugin() override { gShutdownPluginAlive = false; }
  glint::BasicMessageChannel channel;
};

}  // namespace

RECORDER_EXPORT void GlintConnectivityPluginRegisterWithRegistrar(GlintPluginRegistrarRef r) {
  Forward(__func__, r);
}
RECORDER_EXPORT void GlintFileDropPluginRegisterWithRegistrar(GlintPluginRegistrarRef r) { Forward(__func__, r); }
RECORDER_EXPORT void GlintScreenPluginRegisterWithRegistrar(GlintPluginRegistrarRef r) { Forward(__func__, r); }
RECORDER_EXPORT void GlintUrlLauncherPluginRegisterWithRegistrar(GlintPluginRegistrarRef r) { Forward(__func__, r); }
RECORDER_EXPORT void GlintWindowManagerPluginRegisterWithRegistrar(GlintPluginRegistrarRef r) {
  Forward(__func__, r);
}

RECORDER_EXPORT void OndrelGlintPluginCApiRegisterWithRegistrar(GlintPluginRegistrarRef r) {
  glint::PluginRegistrar* registrar = Forward(__func__, r);
  if (registrar == nullptr) return;
  registrar->RegisterTopLevelWindowProcDelegate(
      [](QWindow*, uint32_t message, uint64_t wparam, int64_t) -> std::optional<int64_t> {
        Record("message 0x%x %llu main=%d", message, static_cast<unsigned long long>(wparam),
               glint::IsMainThread() ? 1 : 0);
        return std::nullopt;
      });
  registrar->AddPlugin(std::make_unique<ShutdownPlugin>(registrar));
}
