// AppPrefs: the preference record and its document "AppPreferenceData.json" in the AppData
// folder. Screens change fields of prefs() and then call savePreferences.
#pragma once

#include <QObject>
#include <QString>

#include "lumenar_app_common/data/app_prefs_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class AppPrefs : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool prefsChanged READ prefsChanged NOTIFY prefsChangedChanged)

 public:
  static constexpr const char* kFileName = "AppPreferenceData.json";

  explicit AppPrefs(ServiceRegistry& registry = ServiceRegistry::instance());

  AppPrefsData& prefs() { return prefs_; }
  bool prefsChanged() const { return prefsChanged_; }

  // Reads the document (a missing or invalid one keeps the new-record values and is kept as
  // ".bad" at the next save) and pushes volume and latency to their states.
  ondrel_glint::Future<void> initializePreferences();
  // Writes the document; throws std::runtime_error when that fails (no pulse then).
  void savePreferences();

  // The folder "snapshotDirectory" falls back to and file dialogs start in: the user's downloads
  // folder when it exists, else home.
  static QString downloadsFolder();

 signals:
  void prefsChangedChanged();

 private:
  ServiceRegistry& registry_;
  AppPrefsData prefs_;
  bool prefsChanged_ = false;
};

}  // namespace lumenar
