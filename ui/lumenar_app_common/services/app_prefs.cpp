/*
 * Loads the preference document into the record, hands its volume and latency to the shared
 * states, and writes the record back on a save. initializePreferences has to run before the first
 * save, because a save writes the record as it stands and would put defaults over stored values.
 */
#include "lumenar_app_common/services/app_prefs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

AppPrefs::AppPrefs(ServiceRegistry& registry) : registry_(registry) {}

QString AppPrefs::downloadsFolder() {
  // A new profile often has no downloads folder yet: a file dialog would open on a folder it
  // cannot list, and a file written there would fail.
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return downloads.isEmpty() || !QFileInfo(downloads).isDir() ? QDir::homePath() : downloads;
}

ondrel_glint::Future<void> AppPrefs::initializePreferences() {
  AppData& data = registry_.get<AppData>();
  const QString text = data.read(kFileName);
  if (!text.isEmpty()) {
    std::string error;
    if (auto read = AppPrefsData::fromJsonText(text.toStdString(), downloadsFolder(), &error)) {
      // Assigned only when the parse gave a record, so a rejected document leaves the defaults
      // untouched.
      prefs_ = *read;
    } else {
      debugLog(QString("AppPrefs: %1 is not readable, the defaults are used: %2")
                   .arg(QString::fromLatin1(kFileName), QString::fromStdString(error)));
      data.keepUnreadable(kFileName);
    }
  }
  // Also reached without a usable document, so both states then get the defaults. A stored volume
  // of 0.5 is passed on as 50.
  registry_.get<VolumeState>().setVolume(prefs_.volume * 100);
  registry_.get<LatencyState>().setLatencyFromValue(prefs_.latency);
  return ondrel_glint::Future<void>::Ready();
}

void AppPrefs::savePreferences() {
  registry_.get<AppData>().write(kFileName, QString::fromStdString(prefs_.toJsonText()));
  // The value itself means nothing: flipping it gives bindings a change on each save.
  prefsChanged_ = !prefsChanged_;
  emit prefsChangedChanged();
}

}  // namespace lumenar
