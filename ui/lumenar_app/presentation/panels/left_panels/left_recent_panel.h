// LeftRecentPanelState: the recent streams page behind its view: one row per entry, newest
// first (title, creation date, whether it is saved, whether the pointer is over its bookmark),
// and what a click, the bookmark and "Clear Recent" do. The list keeps 20 entries when it adds
// one, but a list file may hold more, and every row has its hover flag.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class SaveStreamDialog;

// A row of the recent list. `hovered`: the pointer is over its bookmark (and the entry is not
// saved).
struct RecentStreamRow {
  QString uuid;
  QString streamTitle;
  QString date;
  bool saved = false;
  bool hovered = false;
  // Apart from the list tile's own title and subtitle, which a delegate's roles would shadow.
  static constexpr std::array kRoles{"uuid", "streamTitle", "date", "saved", "hovered"};
  auto fields() const { return std::tie(uuid, streamTitle, date, saved, hovered); }
  const QString& key() const { return uuid; }
};

class LeftRecentPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The rows (RecentStreamRow's roles), in list order.
  Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)

 public:
  explicit LeftRecentPanelState(QObject* parent = nullptr);
  explicit LeftRecentPanelState(ServiceRegistry& registry, QObject* parent = nullptr);
  ~LeftRecentPanelState() override;

  QAbstractListModel* entries() { return &rows_; }
  const RowListModel<RecentStreamRow>& rows() const { return rows_; }
  bool empty() const;
  // The save dialog last opened from this page.
  const std::shared_ptr<SaveStreamDialog>& saveStreamDialog() const { return saveStreamDialog_; }

  // The pointer entered (true) or left the bookmark of row i.
  Q_INVOKABLE void setHover(int index, bool inside);
  // A click on row i: to the head of the list, played, the drawer closed.
  Q_INVOKABLE void play(int index);
  // The bookmark of an entry that is not saved: the save dialog for it. The name saved there is
  // the recent entry's too, so its bookmark shows it saved.
  Q_INVOKABLE void showNewStreamDialog(QQuickItem* context, int index);
  // After "CLEAR ALL" was confirmed.
  Q_INVOKABLE void clearList();

 signals:
  void changed();
  void closeDrawer();

 private:
  // The rows again from the lists, by rows; a row that stays keeps its hover flag.
  void updateRows();

  ServiceRegistry& registry_;
  RowListModel<RecentStreamRow> rows_;
  std::shared_ptr<SaveStreamDialog> saveStreamDialog_;
};

}  // namespace lumenar
