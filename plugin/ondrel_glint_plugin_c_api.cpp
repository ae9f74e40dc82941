#include "ondrel_glint_plugin_c_api.h"

// Nothing is registered yet: the players, their host-API channels and the window-procedure
// delegate come with the plugin itself.
void OndrelGlintPluginCApiRegisterWithRegistrar(GlintPluginRegistrarRef) {}
