/*
 * Writes the preferences and lists, closes the player and ends the process through a replaceable
 * exit function. The writes come before the first co_await, so a close that fails or never
 * finishes cannot cost the user their changes. A std::exception from the preference write or the
 * close is logged and the shutdown goes on.
 */
#include "lumenar_app/utils/util.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

namespace {

void EndProcess(int status) {
  // _exit does not write out stdio buffers, so they are flushed here first; nullptr means every
  // open output stream.
  std::fflush(nullptr);
  ::_exit(status);
}

std::function<void(int)>& ProcessExit() {
  static std::function<void(int)> exit = EndProcess;
  return exit;
}

}  // namespace

void setProcessExit(std::function<void(int)> exit) { ProcessExit() = exit ? std::move(exit) : EndProcess; }

ondrel_glint::Future<void> shutDownApplication(ServiceRegistry& registry, UiScheduler& scheduler) {
  AppPrefs& prefs = registry.get<AppPrefs>();
  prefs.prefs().volume = registry.get<VolumeState>().volume() / 100.0;
  try {
    prefs.savePreferences();
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("shutDownApplication: ") + QString::fromUtf8(error.what()));
  }
  // A list whose last save failed has one more chance to keep what the user changed.
  registry.get<RecentList>().saveIfUnsaved();
  registry.get<SavedList>().saveIfUnsaved();
  VideoPlayerEngine& engine = registry.get<VideoPlayerEngine>();
  if (engine.playerID() != -1) {
    try {
      co_await engine.closeVideoPlayer();
    } catch (const std::exception& error) {
      debugLog(QStringLiteral("shutDownApplication close: ") + QString::fromUtf8(error.what()));
    }
    // Outside the try, so the wait also follows a close that threw.
    co_await delay(scheduler, kQuitAfterCloseMs);
  }
  // Not awaited: the process ends now whatever the native side does.
  ondrelPlatform().shutdownApp();
  ProcessExit()(0);
}

}  // namespace lumenar
