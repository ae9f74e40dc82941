/*
 * Turns the highlights JSON into pages and drives the two start-up dialogs. loadFeatures replaces
 * the page state as a whole; the page readers then look up the entry at index_ on each call, and
 * the paging methods move index_ and emit changed so the view reads again. Dismissing, or going
 * forward from the last page, stores the version key and saves the preferences before the dialog
 * closes. Closing happens once, guarded by closed_. Each static opener owns its dialog object
 * until a layer exists, which then becomes the parent.
 */
#include "lumenar_app/presentation/dialog_pages/whats_new_dialog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>
#include <QVariantMap>

#include <cmath>
#include <cstdio>
#include <exception>

#include "lumenar_app/presentation/dialog_pages/dialog_host.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

namespace {

// Absent and null are the same; a value of another type is the asset's fault.
bool TextMember(const QJsonObject& object, const char* key, QString& out, QString& error) {
  const QJsonValue value = object.value(QLatin1String(key));
  // out is left as it was, so the caller's empty string stands for a missing member.
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isString()) {
    error = QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key));
    return false;
  }
  out = value.toString();
  return true;
}

// A failed save is logged and goes no further, so the dialog still closes; the changed value stays
// in the preferences in memory.
void SavePreferences(ServiceRegistry& registry) {
  try {
    registry.get<AppPrefs>().savePreferences();
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("Preferences: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace

WhatsNewDialog::WhatsNewDialog(ServiceRegistry& registry, const QString& applicationVersion)
    : registry_(registry),
      versionKey_(versionKey(applicationVersion.isEmpty() ? packageInfo().version : applicationVersion)) {}

// Cuts at the last dot; a version without a dot is returned whole. startUpFlow compares the
// recorded key with packageInfo().shortVersion(), so the two forms must agree, or the highlights
// would return at every start.
QString WhatsNewDialog::versionKey(const QString& applicationVersion) {
  const qsizetype dot = applicationVersion.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? applicationVersion : applicationVersion.left(dot);
}

bool WhatsNewDialog::processWhatNewJSONFile(const QString& assetPath) {
  QFile asset(assetPath);
  QString error;
  bool ok = false;
  if (!asset.open(QIODevice::ReadOnly)) {
    error = asset.errorString();
  } else {
    ok = loadFeatures(asset.readAll(), &error);
  }
  if (!ok) {
    const QByteArray line = "Failed to read json file: " + error.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Flushed at once, since standard output may be buffered when it goes to a pipe or file.
    std::fflush(stdout);
  }
  return ok;
}

// Parses into locals and assigns the members only when everything has passed, so a failed load
// keeps the earlier pages and index and emits nothing.
bool WhatsNewDialog::loadFeatures(const QByteArray& json, QString* errorOut) {
  QString error;
  QJsonParseError parse;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
  QString product;
  QString version;
  QVariantList features;
  bool ok = false;
  if (parse.error != QJsonParseError::NoError) {
    error = parse.errorString();
  } else if (!document.isObject()) {
    error = QStringLiteral("the top level is not an object");
  } else {
    const QJsonObject top = document.object();
    const QJsonValue list = top.value(QLatin1String("features"));
    // The check stops at the first bad member, so error names that one.
    ok = TextMember(top, "product", product, error) && TextMember(top, "version", version, error);
    // No list is still a successful load with zero features; ShowWhatsNewDialog tests for that
    // separately.
    if (ok && !list.isUndefined() && !list.isNull()) {
      if (!list.isArray()) {
        error = QStringLiteral("\"features\" is not an array");
        ok = false;
      } else {
        // The entries are not checked here. The readers below test the type of each value they
        // take, so a malformed entry shows as empty text instead of failing the load.
        features = list.toArray().toVariantList();
      }
    }
  }
  if (!ok) {
    if (errorOut != nullptr) *errorOut = error;
    return false;
  }
  product_ = product;
  version_ = version;
  features_ = features;
  // The old index could lie past the end of a shorter list.
  index_ = 0;
  emit changed();
  return true;
}

QString WhatsNewDialog::Field(const char* key) const {
  if (index_ < 0 || index_ >= features_.size()) return QString();
  // toMap() on an entry that is not an object gives an empty map, so the lookup ends in an invalid
  // variant and an empty string.
  const QVariant value = features_[index_].toMap().value(QLatin1String(key));
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString WhatsNewDialog::counter() const { return QStringLiteral("%1 OF %2").arg(index_ + 1).arg(featureCount()); }

QStringList WhatsNewDialog::images() const {
  QStringList images;
  if (index_ < 0 || index_ >= features_.size()) return images;
  for (const QVariant& name : features_[index_].toMap().value(QStringLiteral("images")).toList()) {
    // Entries that are not strings are dropped, and the rest keep their order.
    if (name.typeId() == QMetaType::QString) images << QStringLiteral("qrc:/assets/WhatsNew/") + name.toString();
  }
  return images;
}

QString WhatsNewDialog::linkUrl() const {
  if (index_ < 0 || index_ >= features_.size()) return QString();
  // A page without a link falls through both maps to an empty string, which openLink takes as
  // nothing to open.
  const QVariant url = features_[index_].toMap().value(QStringLiteral("link")).toMap().value(QStringLiteral("url"));
  return url.typeId() == QMetaType::QString ? url.toString() : QString();
}

QString WhatsNewDialog::linkText() const {
  if (index_ < 0 || index_ >= features_.size()) return QString();
  const QVariant text = features_[index_].toMap().value(QStringLiteral("link")).toMap().value(QStringLiteral("text"));
  // The default also comes back for a page with no link at all, so it is linkUrl that tells
  // whether there is one.
  return text.typeId() == QMetaType::QString ? text.toString() : QStringLiteral("LEARN MORE");
}

QStringList WhatsNewDialog::sideTitles() const {
  QStringList titles;
  for (const QVariant& feature : features_) {
    const QVariant title = feature.toMap().value(QStringLiteral("title"));
    // An untitled feature still adds an empty row, which keeps row numbers equal to page indexes.
    titles << (title.typeId() == QMetaType::QString ? title.toString() : QString());
  }
  return titles;
}

void WhatsNewDialog::goBack() {
  if (closed_) return;
  index_ = std::max(0, index_ - 1);
  emit changed();
}

// With two pages, the first call moves index 0 to 1 and the second records and closes. A call
// after closing does nothing.
void WhatsNewDialog::goForward() {
  if (closed_) return;
  if (index_ + 1 < featureCount()) {
    ++index_;
    emit changed();
    return;
  }
  // Recorded before Close emits finished, because a listener could tear down the layer that owns
  // this object.
  Record();
  Close();
}

void WhatsNewDialog::selectPage(int index) {
  if (closed_ || index < 0 || index >= featureCount()) return;
  index_ = index;
  emit changed();
}

void WhatsNewDialog::dismiss() {
  if (closed_) return;
  Record();
  Close();
}

void WhatsNewDialog::closeWithoutRecording() { Close(); }

void WhatsNewDialog::openLink() {
  const QString url = linkUrl();
  if (!url.isEmpty()) launchWebSite(url, uiPlatform().urlLauncher);
}

double WhatsNewDialog::sidePanelTarget(double offset) const {
  // The first visible row, with a fraction when the panel is part-way through a row. At offset 100
  // it is about 1.39, so row 1 counts as cut off and the target is 72.
  const double first = offset / kSideRowHeight;
  if (index_ < first) return index_ * kSideRowHeight;
  if (index_ >= first + kVisibleSideRows) return (index_ - (kVisibleSideRows - 1)) * kSideRowHeight;
  return -1;
}

void WhatsNewDialog::Record() {
  registry_.get<AppPrefs>().prefs().whatsNewVersionShown = versionKey_;
  SavePreferences(registry_);
}

void WhatsNewDialog::Close() {
  if (closed_) return;
  // Set before the signal, so a slot that calls back into the dialog finds it closed and finished
  // is not emitted twice.
  closed_ = true;
  emit finished();
}

Future<void> WhatsNewDialog::ShowWhatsNewDialog(QQuickItem* context) {
  QQuickItem* where = resolveDialogContext(context);
  auto* dialog = new WhatsNewDialog();
  // An unreadable or empty asset shows no dialog and records nothing, so the next start tries
  // again; the future below completes all the same.
  if (!dialog->processWhatNewJSONFile() || dialog->featureCount() == 0) {
    delete dialog;
  } else {
    QObject* layer = openDialogLayer(where, QStringLiteral("WhatsNewDialog.qml"),
                                     {{"dialog", QVariant::fromValue<QObject*>(dialog)}}, nullptr);
    if (layer == nullptr) {
      delete dialog;
    } else {
      // From here the layer deletes the dialog with itself.
      dialog->setParent(layer);
    }
  }
  // The caller goes on behind the dialog (a command-line stream starts under it).
  Promise<void> promise;
  // The lambda holds its own copy of the promise, since the local one is gone when the timer
  // fires.
  QTimer::singleShot(0, [promise] { promise.Set(); });
  return promise.GetFuture();
}

EulaDialog::EulaDialog(ServiceRegistry& registry) : registry_(registry) {
  QFile asset(QString::fromLatin1(kAsset));
  if (asset.open(QIODevice::ReadOnly)) html_ = QString::fromUtf8(asset.readAll());
}

void EulaDialog::okay() {
  // Set here and not on closing, so a licence dialog closed another way leaves the flag as it was.
  registry_.get<AppPrefs>().prefs().eulaDisplayed = true;
  SavePreferences(registry_);
  emit finished();
}

Future<void> showLumenarEulaDialog(QQuickItem* context) {
  auto* dialog = new EulaDialog();
  Promise<void> promise;
  QObject* layer = openDialogLayer(context, QStringLiteral("EulaDialog.qml"),
                                   {{"dialog", QVariant::fromValue<QObject*>(dialog)}},
                                   [promise](const QVariant&) { promise.Set(); });
  if (layer == nullptr) {
    delete dialog;
    // Nothing would ever set the promise without a layer, and startUpFlow would wait on it for
    // good.
    return Future<void>::Ready();
  }
  dialog->setParent(layer);
  return promise.GetFuture();
}

}  // namespace lumenar
