// The application's service registry and its start-up: the package information, the
// registration of every UI service as a lazily created singleton, and SetupServices, which
// loads the stored data and applies the command line before the first view is built.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include "glint/glint_messenger.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class ImportDialog;

// The version and build number the build was made with.
struct PackageInfo {
  QString version;
  QString buildNumber;

  // "1.2.0.76"
  QString fullVersion() const { return version + "." + buildNumber; }
  // The version up to its last point ("1.2"): the key of the release highlights shown.
  QString shortVersion() const;
};

const PackageInfo& packageInfo();

// The scheduler the screens' helpers take their time from: the Qt one unless a test sets
// its own (null restores the Qt one).
UiScheduler& appScheduler();
void setAppScheduler(UiScheduler* scheduler);

// The import dialog that is showing, whoever opened it; empty while none is. A second one is
// not opened while it is set.
std::shared_ptr<ImportDialog>& pendingImportDialog();

// Registers the services in their fixed order. The player front listens for events on
// eventMessenger (the default messenger when null).
void registerServices(ServiceRegistry& registry, UiScheduler& scheduler, glint::Messenger* eventMessenger = nullptr);

// Registers the services, sets the documents folder (folder; the platform's when empty),
// starts the interface refresh and the loading of the two lists, reads the preferences, and
// parses and applies the command line.
ondrel_glint::Future<void> SetupServices(const QStringList& arguments, ServiceRegistry& registry = ServiceRegistry::instance(),
                                         UiScheduler& scheduler = UiScheduler::qt(), const QString& folder = QString(),
                                         glint::Messenger* eventMessenger = nullptr);

}  // namespace lumenar
