#include "lumenar_app/presentation/panels/left_panels/left_saved_panel.h"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <QUrl>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/import_export/stream_list_file.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {

QString ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace

LeftSavedPanelState::LeftSavedPanelState(QObject* parent) : LeftSavedPanelState(ServiceRegistry::instance(), parent) {}

LeftSavedPanelState::LeftSavedPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry), rows_(this) {
  connect(&registry_.get<SavedList>(), &SavedList::listChangedChanged, this, &LeftSavedPanelState::updateRows);
  updateRows();
}

void LeftSavedPanelState::updateRows() {
  QList<SavedStreamRow> next;
  for (const ItemData& item : registry_.get<SavedList>().savedList()) {
    next.append({item.uuid, item.name, streamRowDate(item.creationDate)});
  }
  rows_.setRows(next);
  emit changed();
}

void LeftSavedPanelState::setEditMode(bool on) {
  if (on == editMode_) return;
  editMode_ = on;
  emit changed();
}

bool LeftSavedPanelState::hasEntries() const { return !registry_.get<SavedList>().savedList().isEmpty(); }

void LeftSavedPanelState::play(int index) {
  const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
  if (index < 0 || index >= saved.size()) return;
  const ItemData entry = saved[index];
  guardedWrite("play", [&] { registry_.get<RecentList>().addItemToList(entry); });
  registry_.get<VideoPlayerEngine>().playVideo(entry);
  emit closeDrawer();
}

void LeftSavedPanelState::reorder(int oldIndex, int newIndex) {
  SavedList& saved = registry_.get<SavedList>();
  const int count = static_cast<int>(saved.savedList().size());
  if (oldIndex == newIndex || oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count) return;
  if (oldIndex < newIndex) --newIndex;
  if (oldIndex == newIndex) return;
  // The list has no move of its own: rebuild it by replacing the entries in place.
  QList<ItemData> order = saved.savedList();
  order.move(oldIndex, newIndex);
  for (int i = 0; i < count; ++i) saved.setItem(i, order[i]);
  guardedWrite("reorder", [&] { saved.saveList(); });
}

QString LeftSavedPanelState::uuidAt(int index) const {
  const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
  return index >= 0 && index < saved.size() ? saved[index].uuid : QString();
}

void LeftSavedPanelState::leaveEditModeWhenEmpty() {
  if (registry_.get<SavedList>().savedList().isEmpty()) setEditMode(false);
}

void LeftSavedPanelState::deleteSaved(const QString& uuid) {
  if (uuid.isEmpty()) return;
  guardedWrite("deleteSaved", [&] { registry_.get<SavedList>().removeUUIDFromList(uuid); });
  leaveEditModeWhenEmpty();
}

void LeftSavedPanelState::deleteEverywhere(const QString& uuid) {
  if (uuid.isEmpty()) return;
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (engine.currentItem() && engine.currentItem()->uuid == uuid) engine.closeVideo();
  guardedWrite("deleteEverywhere", [&] {
    registry_.get<SavedList>().removeUUIDFromList(uuid);
    registry_.get<RecentList>().removeUUIDFromList(uuid);
  });
  leaveEditModeWhenEmpty();
}

void LeftSavedPanelState::deleteAll() {
  guardedWrite("deleteAll", [&] { registry_.get<SavedList>().clearList(); });
  setEditMode(false);
}

void LeftSavedPanelState::edit(QQuickItem* context, int index) {
  const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
  if (index < 0 || index >= saved.size()) return;
  ServiceRegistry* registry = &registry_;
  StreamInputDialog::ShowStreamInputDialog(context, saved[index]).Then([registry](const auto& done) {
    if (done.HasError() || !done.Get()) return;
    SavedList& list = registry->get<SavedList>();
    const qsizetype at = list.indexOfMatch(*done.Get());
    if (at >= 0) list.setItem(at, *done.Get());
    guardedWrite("edit", [&] { list.saveList(); });
  });
}

void LeftSavedPanelState::duplicate(int index) {
  SavedList& saved = registry_.get<SavedList>();
  if (index < 0 || index >= saved.savedList().size()) return;
  const ItemData entry = saved.savedList()[index];
  guardedWrite("duplicate", [&] { saved.addToList(entry.name + "2", entry.url); });
}

void LeftSavedPanelState::addToSaved(QQuickItem* context) {
  ServiceRegistry* registry = &registry_;
  StreamInputDialog::ShowStreamInputDialog(context, ItemData(QString(), QString())).Then([registry](const auto& done) {
    if (done.HasError() || !done.Get()) return;
    guardedWrite("addToSaved", [&] { registry->get<SavedList>().addItemToList(*done.Get()); });
  });
}

bool LeftSavedPanelState::importStreams(QQuickItem* context) {
  std::shared_ptr<ImportDialog>& slot = pendingImportDialog();
  if (slot) return false;
  auto dialog = std::make_shared<ImportDialog>(ImportOptions::MergeStreams);
  slot = dialog;
  dialog->ShowImportDialog(context, false).Then([dialog](const auto&) {
    if (pendingImportDialog() == dialog) pendingImportDialog().reset();
  });
  return true;
}

QString LeftSavedPanelState::exportFileName(int index) const {
  if (index < 0) return QStringLiteral("lumenar-streams");
  const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
  return index < saved.size() ? sanitizeFilename(saved[index].name) : QString();
}

QUrl LeftSavedPanelState::exportFolder() const { return QUrl::fromLocalFile(AppPrefs::downloadsFolder()); }

QUrl LeftSavedPanelState::exportSuggestion(int index) const {
  return QUrl::fromLocalFile(QDir(AppPrefs::downloadsFolder()).filePath(exportFileName(index) + ".lumenar"));
}

void LeftSavedPanelState::exportDialogOpening() { registry_.get<ModalBarrierState>().setShowing(true); }

void LeftSavedPanelState::exportDialogClosed(const QString& path, const QString& uuid, const QUrl& folder) {
  registry_.get<ModalBarrierState>().setShowing(false);
  if (path.isEmpty()) return;
  QString file = path.startsWith(QLatin1String("file:")) ? QUrl(path).toLocalFile() : path;
  // The dialog joins its folder and the typed name with a "/"; a typed whole path then follows
  // the folder with a second one, and is taken as typed.
  const QString shown = folder.isLocalFile() ? folder.toLocalFile() : QString();
  if (!shown.isEmpty() && file.startsWith(shown + QLatin1String("//"))) file = file.mid(shown.size() + 1);
  ondrel_glint::Future<bool> written;
  if (uuid.isEmpty()) {
    written = exportStreamListAll(file);
  } else {
    const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
    const auto entry = std::find_if(saved.begin(), saved.end(), [&](const ItemData& item) { return item.uuid == uuid; });
    if (entry == saved.end()) return;
    written = exportStreamListItem(file, *entry);
  }
  QPointer<LeftSavedPanelState> self(this);
  written.Then([self](const auto& done) {
    if (self && done.HasError()) emit self->exportFailed(ErrorText(done.Error()));
  });
}

}  // namespace lumenar
