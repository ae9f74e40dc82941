// The application's one quit path and what it ends the process with.
#pragma once

#include <functional>

#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

// Keeps the volume in the preferences and writes them, closes an open player (then waits
// 300 ms), asks the native side to shut down without waiting, and ends the process with
// status 0. The preference write is synchronous, so nothing is pending at the end.
ondrel_glint::Future<void> shutDownApplication(ServiceRegistry& registry = ServiceRegistry::instance(),
                                               UiScheduler& scheduler = UiScheduler::qt());

// How the process ends: standard output and error flushed, then _exit(0). The process is
// not killed by its own signal, which would report every quit as a crash (status 137).
// Tests put their own function here; null restores the real one.
void setProcessExit(std::function<void(int)> exit);

constexpr int kQuitAfterCloseMs = 300;

}  // namespace lumenar
