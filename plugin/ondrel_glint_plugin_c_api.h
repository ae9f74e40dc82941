// The player plugin's C registration function, called by the runner with the registrar that
// the engine issued for "OndrelGlintPluginCApi". It is the only thing the library exports.
#pragma once

#include "glint/glint_engine.h"

#define ONDREL_GLINT_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {
ONDREL_GLINT_PLUGIN_EXPORT void OndrelGlintPluginCApiRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
}
