#include "lumenar_app/presentation/panels/left_panels/left_setting_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app/utils/snapshot.h"
#include "lumenar_app_common/data/latency_states.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

namespace {

constexpr LatencyStates::Value kPresets[] = {LatencyStates::UltraLowLatency, LatencyStates::LowLatency,
                                             LatencyStates::BalancedLatency, LatencyStates::HighQualityLatency};

bool FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

LeftSettingPanelState::LeftSettingPanelState(QObject* parent) : LeftSettingPanelState(ServiceRegistry::instance(), parent) {}

LeftSettingPanelState::LeftSettingPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {
  connect(&registry_.get<AppPrefs>(), &AppPrefs::prefsChangedChanged, this, &LeftSettingPanelState::changed);
  connect(&registry_.get<LatencyState>(), &LatencyState::latencyStateChanged, this, &LeftSettingPanelState::changed);
}

bool LeftSettingPanelState::alwaysOnTop() const { return registry_.get<AppPrefs>().prefs().alwaysOnTop; }
bool LeftSettingPanelState::noAudioMode() const { return registry_.get<AppPrefs>().prefs().noAudioMode; }
bool LeftSettingPanelState::saveMetadata() const { return registry_.get<AppPrefs>().prefs().snapshotSaveMetadata; }
bool LeftSettingPanelState::saveStats() const { return registry_.get<AppPrefs>().prefs().snapshotSaveStats; }
bool LeftSettingPanelState::includeOverlay() const {
  return registry_.get<AppPrefs>().prefs().snapshotIncludeMetaOverlay;
}
QString LeftSettingPanelState::snapshotDirectory() const {
  return snapshotFolder(registry_.get<AppPrefs>().prefs().snapshotDirectory);
}

bool LeftSettingPanelState::isPreset() const {
  const int64_t latency = registry_.get<AppPrefs>().prefs().latency;
  for (LatencyStates::Value preset : kPresets) {
    if (LatencyStates::milliseconds(preset) == latency) return true;
  }
  return false;
}

QString LeftSettingPanelState::latencyText() const {
  if (isPreset()) return LatencyStates::label(registry_.get<LatencyState>().latencyState());
  return QString::number(registry_.get<AppPrefs>().prefs().latency);
}

QVariantList LeftSettingPanelState::latencyEntries() const {
  const bool preset = isPreset();
  const LatencyStates::Value current = registry_.get<LatencyState>().latencyState();
  QVariantList entries;
  for (LatencyStates::Value value : kPresets) {
    entries.append(QVariantMap{{"value", int(value)},
                               {"text", LatencyStates::label(value)},
                               {"marked", preset && value == current}});
  }
  return entries;
}

void LeftSettingPanelState::Save() {
  guardedWrite("savePreferences", [this] { registry_.get<AppPrefs>().savePreferences(); });
}

void LeftSettingPanelState::setAlwaysOnTop(bool on) {
  registry_.get<AppPrefs>().prefs().alwaysOnTop = on;
  Save();
  if (glint::WindowManager* windows = uiPlatform().windowManager) windows->SetAlwaysOnTop(on);
}

void LeftSettingPanelState::setNoAudioMode(bool on) {
  registry_.get<AppPrefs>().prefs().noAudioMode = on;
  Save();
  registry_.get<VideoPlayerEngine>().updatePlayerSettings();
}

void LeftSettingPanelState::setSaveMetadata(bool on) {
  registry_.get<AppPrefs>().prefs().snapshotSaveMetadata = on;
  Save();
}

void LeftSettingPanelState::setSaveStats(bool on) {
  registry_.get<AppPrefs>().prefs().snapshotSaveStats = on;
  Save();
}

void LeftSettingPanelState::setIncludeOverlay(bool on) {
  registry_.get<AppPrefs>().prefs().snapshotIncludeMetaOverlay = on;
  Save();
}

void LeftSettingPanelState::chooseLatency(int value) {
  if (value < LatencyStates::UltraLowLatency || value > LatencyStates::HighQualityLatency) return;
  const auto preset = static_cast<LatencyStates::Value>(value);
  registry_.get<LatencyState>().setLatencyState(preset);
  registry_.get<AppPrefs>().prefs().latency = LatencyStates::milliseconds(preset);
  Save();
  registry_.get<VideoPlayerEngine>().updatePlayerSettings();
  emit changed();
}

bool LeftSettingPanelState::openFolder() const {
  const QString folder = snapshotDirectory();
  if (!FolderExists(folder)) return false;
  glint::UrlLauncher* launcher = uiPlatform().urlLauncher;
  if (launcher == nullptr) return false;
  return launcher->Launch(QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded).toStdString());
}

QUrl LeftSettingPanelState::selectLocationFolder() const {
  const QString stored = snapshotDirectory();
  return QUrl::fromLocalFile(FolderExists(stored) ? stored : AppPrefs::downloadsFolder());
}

void LeftSettingPanelState::selectLocationOpening() { registry_.get<ModalBarrierState>().setShowing(true); }

void LeftSettingPanelState::selectLocationClosed(const QUrl& folder) {
  registry_.get<ModalBarrierState>().setShowing(false);
  if (folder.isEmpty()) return;
  registry_.get<AppPrefs>().prefs().snapshotDirectory =
      QDir::toNativeSeparators(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
  emit changed();
}

}  // namespace lumenar
