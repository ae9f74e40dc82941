#include "ondrel_glint_plugin_c_api.h"

#include <cstdio>
#include <exception>

#include "ondrel_glint_plugin.h"

void OndrelGlintPluginCApiRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  // Nothing may unwind into the runner's C call.
  try {
    glint::PluginRegistrar* plugins = glint::PluginRegistrarManager::GetInstance()->GetRegistrar(registrar);
    if (plugins == nullptr) {
      std::fprintf(stderr, "OndrelGlintPluginCApiRegisterWithRegistrar: unknown registrar\n");
      return;
    }
    // The engine library loads on a thread of its own while the UI comes up; the player's
    // first call waits for it.
    ondrel_glint::StartLoadingEngineLibrary();
    ondrel_glint::OndrelGlintPlugin::RegisterWithRegistrar(plugins);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "OndrelGlintPluginCApiRegisterWithRegistrar: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "OndrelGlintPluginCApiRegisterWithRegistrar: unknown exception\n");
  }
}
