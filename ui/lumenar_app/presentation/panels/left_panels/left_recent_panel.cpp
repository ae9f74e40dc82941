#include "lumenar_app/presentation/panels/left_panels/left_recent_panel.h"

#include <QHash>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/stream_lists.h"

namespace lumenar {

LeftRecentPanelState::LeftRecentPanelState(QObject* parent) : LeftRecentPanelState(ServiceRegistry::instance(), parent) {}

LeftRecentPanelState::LeftRecentPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry), rows_(this) {
  connect(&registry_.get<RecentList>(), &RecentList::listChangedChanged, this, &LeftRecentPanelState::updateRows);
  connect(&registry_.get<SavedList>(), &SavedList::listChangedChanged, this, &LeftRecentPanelState::updateRows);
  updateRows();
}

LeftRecentPanelState::~LeftRecentPanelState() = default;

void LeftRecentPanelState::updateRows() {
  const SavedList& saved = registry_.get<SavedList>();
  const QList<ItemData>& items = registry_.get<RecentList>().recentList();
  QHash<QString, bool> hovered;
  for (const RecentStreamRow& row : rows_.rows()) {
    if (row.hovered) hovered.insert(row.uuid, true);
  }
  QList<RecentStreamRow> next;
  next.reserve(items.size());
  for (const ItemData& item : items) {
    const bool onSaved = saved.RecentItemOnSavedList(item);
    next.append({item.uuid, item.getTitle(), streamRowDate(item.creationDate), onSaved,
                 !onSaved && hovered.value(item.uuid, false)});
  }
  rows_.setRows(next);
  emit changed();
}

bool LeftRecentPanelState::empty() const { return registry_.get<RecentList>().recentList().isEmpty(); }

void LeftRecentPanelState::setHover(int index, bool inside) {
  const QList<ItemData>& items = registry_.get<RecentList>().recentList();
  if (index < 0 || index >= items.size() || index >= rows_.size()) return;
  // A saved entry's bookmark is inert: it never lights up.
  RecentStreamRow row = rows_.at(index);
  row.hovered = inside && !registry_.get<SavedList>().RecentItemOnSavedList(items[index]);
  rows_.setRow(index, row);
}

void LeftRecentPanelState::play(int index) {
  RecentList& recent = registry_.get<RecentList>();
  if (index < 0 || index >= recent.recentList().size()) return;
  const ItemData entry = recent.recentList()[index];
  guardedWrite("play", [&] { recent.moveToTop(index); });
  registry_.get<VideoPlayerEngine>().playVideo(entry);
  emit closeDrawer();
}

void LeftRecentPanelState::showNewStreamDialog(QQuickItem* context, int index) {
  const QList<ItemData>& items = registry_.get<RecentList>().recentList();
  if (index < 0 || index >= items.size()) return;
  saveStreamDialog_ = std::make_shared<SaveStreamDialog>();
  auto entry = std::make_shared<ItemData>(items[index]);
  ServiceRegistry* registry = &registry_;
  saveStreamDialog_->ShowSaveStreamDialog(context, entry).Then([registry, entry](const auto& done) {
    if (done.HasError() || !done.Get()) return;
    RecentList& recent = registry->get<RecentList>();
    const qsizetype at = recent.indexOfMatch(*entry);
    if (at < 0) return;
    recent.setItem(at, *entry);
    guardedWrite("saveStream", [&] { recent.saveList(); });
  });
}

void LeftRecentPanelState::clearList() {
  guardedWrite("clearList", [this] { registry_.get<RecentList>().clearList(); });
}

}  // namespace lumenar
