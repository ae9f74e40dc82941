// What the desktop plugins share: registration through the C handle, publishing their
// interface on the engine for as long as they live.
#pragma once

#include <cstdio>
#include <memory>

#include "glint/glint_engine.h"

namespace glint {

template <typename Interface>
class PublishedPlugin : public Plugin, public Interface {
 public:
  explicit PublishedPlugin(PluginRegistrar* registrar) : registrar_(registrar) {
    registrar_->GetEngine()->PublishInterface(Interface::kInterfaceName, static_cast<Interface*>(this));
  }
  ~PublishedPlugin() override {
    Engine* engine = registrar_->GetEngine();
    if (engine->FindInterface(Interface::kInterfaceName) == static_cast<Interface*>(this)) {
      engine->PublishInterface(Interface::kInterfaceName, nullptr);
    }
  }

 protected:
  PluginRegistrar* registrar_;
};

template <typename Implementation>
void RegisterPublishedPlugin(GlintPluginRegistrarRef handle, const char* what) {
  PluginRegistrar* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(handle);
  if (registrar == nullptr) {
    std::fprintf(stderr, "glint: %s plugin given no registrar; not registered\n", what);
    return;
  }
  registrar->AddPlugin(std::make_unique<Implementation>(registrar));
}

}  // namespace glint
