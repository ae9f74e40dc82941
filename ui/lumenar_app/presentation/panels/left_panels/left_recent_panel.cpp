#include "lumenar_app/presentation/panels/left_panels/left_recent_panel.h"

#include <QVariantMap>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/stream_lists.h"

namespace lumenar {

LeftRecentPanelState::LeftRecentPanelState(QObject* parent) : LeftRecentPanelState(ServiceRegistry::instance(), parent) {}

LeftRecentPanelState::LeftRecentPanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {
  hoverFlags_.resize(registry_.get<RecentList>().recentList().size(), false);
  connect(&registry_.get<RecentList>(), &RecentList::listChangedChanged, this, &LeftRecentPanelState::recentListChanged);
  connect(&registry_.get<SavedList>(), &SavedList::listChangedChanged, this, &LeftRecentPanelState::changed);
}

LeftRecentPanelState::~LeftRecentPanelState() = default;

void LeftRecentPanelState::recentListChanged() {
  hoverFlags_.resize(registry_.get<RecentList>().recentList().size(), false);
  emit changed();
  emit hoverChanged();
}

QVariantList LeftRecentPanelState::hover() const {
  QVariantList flags;
  for (bool flag : hoverFlags_) flags.append(flag);
  return flags;
}

QVariantList LeftRecentPanelState::entries() const {
  const SavedList& saved = registry_.get<SavedList>();
  const QList<ItemData>& items = registry_.get<RecentList>().recentList();
  QVariantList rows;
  for (qsizetype i = 0; i < items.size(); ++i) {
    rows.append(QVariantMap{{"title", items[i].getTitle()},
                            {"subtitle", streamRowDate(items[i].creationDate)},
                            {"saved", saved.RecentItemOnSavedList(items[i])}});
  }
  return rows;
}

bool LeftRecentPanelState::empty() const { return registry_.get<RecentList>().recentList().isEmpty(); }

void LeftRecentPanelState::setHover(int index, bool inside) {
  const QList<ItemData>& items = registry_.get<RecentList>().recentList();
  if (index < 0 || index >= items.size()) return;
  hoverFlags_.resize(items.size(), false);
  // A saved entry's bookmark is inert: it never lights up.
  const bool flag = inside && !registry_.get<SavedList>().RecentItemOnSavedList(items[index]);
  if (hoverFlags_[index] == flag) return;
  hoverFlags_[index] = flag;
  emit hoverChanged();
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
  saveStreamDialog_->ShowSaveStreamDialog(context, std::make_shared<ItemData>(items[index]));
}

void LeftRecentPanelState::clearList() {
  guardedWrite("clearList", [this] { registry_.get<RecentList>().clearList(); });
}

}  // namespace lumenar
