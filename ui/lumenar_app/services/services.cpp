/*
 * Wires the UI's services into one registry and starts them in a set order. registerServices only
 * stores factories, so a service is built when it is first asked for and can reach its siblings
 * through the registry. SetupServices then sets the folder, starts the two list loads, waits for
 * the preferences and only after that parses and applies the command line, so that options win
 * over stored values. The scheduler override and the pending import dialog are single slots shared
 * by the whole process.
 */
#include "lumenar_app/services/services.h"

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/services/commandline_options.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/chart_state.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"

#ifndef LUMENAR_VERSION
#define LUMENAR_VERSION "0.0.0"
#endif
#ifndef LUMENAR_BUILD_NUMBER
#define LUMENAR_BUILD_NUMBER "0"
#endif

namespace lumenar {

QString PackageInfo::shortVersion() const {
  // "1.2.0" gives "1.2"; a version without a point comes back whole.
  const qsizetype point = version.lastIndexOf(QLatin1Char('.'));
  return point < 0 ? version : version.left(point);
}

const PackageInfo& packageInfo() {
  static const PackageInfo info{QStringLiteral(LUMENAR_VERSION), QStringLiteral(LUMENAR_BUILD_NUMBER)};
  return info;
}

namespace {
// Not owned: whoever sets a scheduler must put null back before destroying it, since appScheduler
// dereferences this pointer.
UiScheduler* scheduler_ = nullptr;
}  // namespace

UiScheduler& appScheduler() { return scheduler_ != nullptr ? *scheduler_ : UiScheduler::qt(); }
void setAppScheduler(UiScheduler* scheduler) { scheduler_ = scheduler; }

// Hands out the slot itself, so callers set and clear the dialog by assigning to it and share one
// state.
std::shared_ptr<ImportDialog>& pendingImportDialog() {
  static std::shared_ptr<ImportDialog> pending;
  return pending;
}

void registerServices(ServiceRegistry& registry, UiScheduler& scheduler, glint::Messenger* eventMessenger) {
  // The factories run later, at a first get, and hold these addresses, so the registry and the
  // scheduler must outlive them.
  ServiceRegistry* r = &registry;
  UiScheduler* s = &scheduler;
  registry.registerLazySingleton<CommandLineOptions>([r, s] { return std::make_unique<CommandLineOptions>(*r, *s); });
  registry.registerLazySingleton<ModalBarrierState>();
  registry.registerLazySingleton<NetworkInterfaceState>([s] { return std::make_unique<NetworkInterfaceState>(*s); });
  registry.registerLazySingleton<RightPanelState>();
  registry.registerLazySingleton<LeftPanelState>();
  registry.registerLazySingleton<VideoPlayerEngine>(
      [r, s, eventMessenger] { return std::make_unique<VideoPlayerEngine>(*r, *s, ondrelPlatform(), eventMessenger); });
  registry.registerLazySingleton<VideoPlayerKLVDataState>(
      [r, s] { return std::make_unique<VideoPlayerKLVDataState>(*r, *s); });
  registry.registerLazySingleton<VolumeShowingState>();
  registry.registerLazySingleton<VolumeState>([r] { return std::make_unique<VolumeState>(*r); });
  registry.registerLazySingleton<LatencyState>();
  registry.registerLazySingleton<ChartDataState>([r, s] { return std::make_unique<ChartDataState>(*r, *s); });
  registry.registerLazySingleton<StatsOverlayState>([r] { return std::make_unique<StatsOverlayState>(*r); });
  registry.registerLazySingleton<PlayerControlState>([r, s] { return std::make_unique<PlayerControlState>(*r, *s); });
  registry.registerLazySingleton<AppData>();
  registry.registerLazySingleton<RecentList>([r] { return std::make_unique<RecentList>(*r); });
  registry.registerLazySingleton<SavedList>([r] { return std::make_unique<SavedList>(*r); });
  registry.registerLazySingleton<AppPrefs>([r] { return std::make_unique<AppPrefs>(*r); });
  registry.registerLazySingleton<EncryptionPassphrase>();
  registry.registerLazySingleton<LoggerState>([r] { return std::make_unique<LoggerState>(*r); });
}

// A coroutine keeps a reference parameter as a reference, and arguments is read after the wait:
// the caller's list must live until the future is done.
ondrel_glint::Future<void> SetupServices(const QStringList& arguments, ServiceRegistry& registry, UiScheduler& scheduler,
                                         const QString& folder, glint::Messenger* eventMessenger) {
  registerServices(registry, scheduler, eventMessenger);
  const QString path = folder.isEmpty() ? AppData::platformFolder() : folder;
  registry.get<NetworkInterfaceState>().initialize();
  // Set before the loads below start, because the stored files are looked for under this path.
  registry.get<AppData>().setPath(path);
  // Both lists fill in a little later; nothing waits for them.
  registry.get<RecentList>().initializeRecentList();
  registry.get<SavedList>().initializeSavedList();
  co_await registry.get<AppPrefs>().initializePreferences();
  CommandLineOptions& options = registry.get<CommandLineOptions>();
  // Applying does nothing unless the parse succeeded, so a rejected line leaves the preferences as
  // they were just loaded.
  options.parseCommandLine(arguments);
  options.applyCommandLineOptions();
}

}  // namespace lumenar
