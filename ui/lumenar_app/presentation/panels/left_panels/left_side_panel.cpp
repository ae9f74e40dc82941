#include "lumenar_app/presentation/panels/left_panels/left_side_panel.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/date_time.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

namespace {

QStringList FirstTitles(const QList<ItemData>& items, int count) {
  QStringList titles;
  for (qsizetype i = 0; i < items.size() && i < count; ++i) titles << items[i].getTitle();
  return titles;
}

static_assert(int(LeftSidePanelState::MainMenu) == int(LeftPanelState::nothingShowing) &&
              int(LeftSidePanelState::Recent) == int(LeftPanelState::recentShowing) &&
              int(LeftSidePanelState::Saved) == int(LeftPanelState::savedShowing) &&
              int(LeftSidePanelState::Settings) == int(LeftPanelState::settingsShowing) &&
              int(LeftSidePanelState::HelpCenter) == int(LeftPanelState::helpCenterShowing));

}  // namespace

QString streamRowDate(const DateTime& time) {
  const DateTime::Fields f = time.fields();
  const QDateTime local(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second));
  return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd, hh:mm a")).toLower();
}

void guardedWrite(const char* action, const std::function<void()>& change) {
  try {
    change();
  } catch (const std::exception& error) {
    debugLog(QString::fromLatin1(action) + " catch: " + QString::fromStdString(error.what()));
  }
}

LeftSidePanelState::LeftSidePanelState(QObject* parent) : LeftSidePanelState(ServiceRegistry::instance(), parent) {}

LeftSidePanelState::LeftSidePanelState(ServiceRegistry& registry, QObject* parent)
    : QObject(parent), registry_(registry) {
  connect(&registry_.get<LeftPanelState>(), &LeftPanelState::leftPanelStateChanged, this,
          &LeftSidePanelState::pageChanged);
  connect(&registry_.get<RecentList>(), &RecentList::listChangedChanged, this, &LeftSidePanelState::listsChanged);
  connect(&registry_.get<SavedList>(), &SavedList::listChangedChanged, this, &LeftSidePanelState::listsChanged);
}

int LeftSidePanelState::page() const { return registry_.get<LeftPanelState>().leftPanelState(); }

void LeftSidePanelState::setPage(int page) {
  if (page < LeftPanelState::nothingShowing || page > LeftPanelState::helpCenterShowing) return;
  registry_.get<LeftPanelState>().setLeftPanelState(static_cast<LeftPanelState::LeftPanelStates>(page));
}

QStringList LeftSidePanelState::recentLinks() const {
  return FirstTitles(registry_.get<RecentList>().recentList(), kQuickLinks);
}

QStringList LeftSidePanelState::savedLinks() const {
  return FirstTitles(registry_.get<SavedList>().savedList(), kQuickLinks);
}

void LeftSidePanelState::playRecent(int index) {
  RecentList& recent = registry_.get<RecentList>();
  if (index < 0 || index >= recent.recentList().size()) return;
  const ItemData entry = recent.recentList()[index];
  guardedWrite("playRecent", [&] { recent.moveToTop(index); });
  registry_.get<VideoPlayerEngine>().playVideo(entry);
  emit closeDrawer();
}

void LeftSidePanelState::playSaved(int index) {
  const QList<ItemData>& saved = registry_.get<SavedList>().savedList();
  if (index < 0 || index >= saved.size()) return;
  const ItemData entry = saved[index];
  guardedWrite("playSaved", [&] { registry_.get<RecentList>().addItemToList(entry); });
  registry_.get<VideoPlayerEngine>().playVideo(entry);
  emit closeDrawer();
}

void LeftSidePanelState::showNewStreamDialog(QQuickItem* context) {
  std::weak_ptr<const int> alive = lifetime_;
  QPointer<LeftSidePanelState> self(this);
  ServiceRegistry* registry = &registry_;
  StreamInputDialog::ShowStreamInputDialog(context, std::nullopt).Then([alive, self, registry](const auto& done) {
    if (done.HasError() || !done.Get()) return;
    registry->get<VideoPlayerEngine>().playVideo(*done.Get());
    if (!alive.expired() && self) emit self->closeDrawer();
  });
}

}  // namespace lumenar
