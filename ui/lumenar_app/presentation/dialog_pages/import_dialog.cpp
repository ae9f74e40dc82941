#include "lumenar_app/presentation/dialog_pages/import_dialog.h"

#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <exception>

#include "lumenar_app/presentation/dialog_pages/dialog_host.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "toast_overlay.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

ImportDialog::ImportDialog(ImportOptions options, ServiceRegistry& registry)
    : registry_(registry), importOption_(options), import_(registry) {}

Future<void> ImportDialog::ShowImportDialog(QQuickItem* context, bool showToast) {
  QQuickItem* where = resolveDialogContext(context);
  QPointer<QQuickItem> held(where);
  if (showToast) {
    toast = [held](const std::optional<ItemData>& item) {
      if (held) showImportToast(held, item);
    };
  }
  Promise<void> promise;
  // From the event loop: the close is told from inside the view's handlers, and the one who
  // waits for it may let this dialog go, which must not happen while they run.
  auto settle = [promise] {
    QTimer::singleShot(0, [promise] {
      if (!promise.IsSettled()) promise.Set();
    });
  };
  onClose = settle;
  QPointer<ImportDialog> self(this);
  QObject* layer = openDialogLayer(where, QStringLiteral("ImportDialog.qml"), {{"dialog", QVariant::fromValue<QObject*>(this)}},
                                   [self, settle](const QVariant&) {
                                     if (self) self->Close();
                                     // An import still running closes the dialog, and tells
                                     // the one who waits, when it ends.
                                     if (!self || !self->importing()) settle();
                                   });
  if (layer == nullptr) return Future<void>::Ready();
  return promise.GetFuture();
}

void ImportDialog::built() { built_ = true; }

void ImportDialog::setFile(const QString& path) {
  if (!built_ || closed_) return;
  const ImportValidation validation = checkImportFile(path);
  fileValid_ = validation.valid;
  if (fileValid_) {
    chosenFile_ = path;
    errorText_.clear();
    skippedText_ = validation.refused.join(QLatin1Char('\n'));
  } else {
    chosenFile_.clear();
    skippedText_.clear();
    // Why, in the reader's words, under the dialog's own.
    errorText_ = validation.refusal.isEmpty() ? QStringLiteral("Not a valid import file.\n") + validation.error
                                              : validation.refusal;
  }
  emit changed();
}

void ImportDialog::setFileUrl(const QUrl& url) { setFile(url.isLocalFile() ? url.toLocalFile() : url.toString()); }

void ImportDialog::dropUrls(const QVariantList& urls) {
  if (urls.isEmpty()) return;
  setFileUrl(urls.first().toUrl());
}

void ImportDialog::clearFile() {
  chosenFile_.clear();
  skippedText_.clear();
  fileValid_ = false;
  emit changed();
}

void ImportDialog::setImportOption(int option) {
  importOption_ = option == static_cast<int>(ImportOptions::ReplaceStreams) ? ImportOptions::ReplaceStreams
                                                                           : ImportOptions::MergeStreams;
  emit changed();
}

void ImportDialog::setModalBarrier(bool showing) {
  if (!showing && !barrierRaised_) return;
  barrierRaised_ = showing;
  registry_.get<ModalBarrierState>().setShowing(showing);
}

QUrl ImportDialog::browseFolder() const { return QUrl::fromLocalFile(AppPrefs::downloadsFolder()); }

void ImportDialog::setDragHovering(bool on) {
  if (on == dragHovering_) return;
  dragHovering_ = on;
  emit changed();
}

QString ImportDialog::chosenFileName() const { return QFileInfo(chosenFile_).fileName(); }

void ImportDialog::doImport() {
  if (closed_ || !fileValid_ || chosenFile_.isEmpty()) return;
  QPointer<ImportDialog> self(this);
  const bool started = import_.start(chosenFile_, importOption_, toast, [self](bool ok, const QString& failure) {
    if (!self) return;
    if (ok || self->closeAfterImport_) {
      self->Close();
      return;
    }
    // The file changed since it was checked, or the list could not be stored: the dialog
    // stays and says so, rather than closing as if the streams had come in.
    self->chosenFile_.clear();
    self->fileValid_ = false;
    self->errorText_ = failure;
    emit self->changed();
  });
  // A second press while one import runs is not a second import.
  if (started) emit changed();
}

void ImportDialog::handleCancel() { Close(); }

void ImportDialog::Close() {
  if (closed_) return;
  // The file's streams are on their way into the saved list: the dialog goes once they are in.
  if (import_.running()) {
    closeAfterImport_ = true;
    return;
  }
  closed_ = true;
  setModalBarrier(false);
  // The view closes first, and this dialog is not touched after it: the one who waits for the
  // close may hold the last reference to it and let it go.
  std::function<void()> done = std::move(onClose);
  onClose = nullptr;
  emit finished();
  if (done) done();
}

void ImportToastActions::play(const QVariant& value) {
  const ItemData item = value.value<ItemData>();
  try {
    const ItemData entry = registry_.get<RecentList>().addItemToList(item);
    registry_.get<VideoPlayerEngine>().playVideo(entry);
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("Import toast: ") + QString::fromUtf8(error.what()));
  }
}

void ImportToastActions::view(QQuickItem* context) {
  registry_.get<LeftPanelState>().setLeftPanelState(LeftPanelState::savedShowing);
  QQuickItem* where = resolveDialogContext(context);
  QQuickItem* root = where != nullptr && where->window() != nullptr ? where->window()->contentItem() : nullptr;
  if (QObject* drawer = root != nullptr ? root->findChild<QObject*>(QStringLiteral("leftDrawer")) : nullptr) {
    QMetaObject::invokeMethod(drawer, "open");
  }
}

void showImportToast(QQuickItem* context, const std::optional<ItemData>& item) {
  QQuickItem* where = resolveDialogContext(context);
  QQmlEngine* engine = where != nullptr ? qmlEngine(where) : nullptr;
  if (engine == nullptr || ToastOverlay::instance() == nullptr) return;
  auto* component =
      new QQmlComponent(engine, QUrl(QStringLiteral("qrc:/Lumenar/App/dialog_pages/ImportToastWidget.qml")), where);
  if (!component->isReady()) {
    qWarning("ImportToastWidget: %s", qPrintable(component->errorString()));
    delete component;
    return;
  }
  auto* actions = new ImportToastActions(ServiceRegistry::instance(), component);
  QVariantMap properties{{"actions", QVariant::fromValue<QObject*>(actions)}, {"hasItem", item.has_value()}};
  if (item) properties.insert(QStringLiteral("item"), QVariant::fromValue(*item));
  ToastOverlay::instance()->Show(where, component, properties, nullptr);
}

}  // namespace lumenar
