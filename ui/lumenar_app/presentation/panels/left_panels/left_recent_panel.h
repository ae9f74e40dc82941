// LeftRecentPanelState: the recent streams page behind its view: one row per entry, newest
// first (title, creation date, whether it is saved), the bookmark's hover flags, and what a
// click, the bookmark and "Clear Recent" do. The hover flags follow the list's length: the
// list keeps 20 entries when it adds one, but a list file may hold more, and every row has
// its flag.
#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class SaveStreamDialog;

class LeftRecentPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // { title, subtitle, saved } per entry, in list order.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // One flag per entry: the pointer is over its bookmark (and the entry is not saved). Apart
  // from the entries, so that hovering redraws the bookmark without rebuilding the rows.
  Q_PROPERTY(QVariantList hover READ hover NOTIFY hoverChanged)

 public:
  explicit LeftRecentPanelState(QObject* parent = nullptr);
  explicit LeftRecentPanelState(ServiceRegistry& registry, QObject* parent = nullptr);
  ~LeftRecentPanelState() override;

  QVariantList entries() const;
  bool empty() const;
  const QList<bool>& hoverFlags() const { return hoverFlags_; }
  // The save dialog last opened from this page.
  const std::shared_ptr<SaveStreamDialog>& saveStreamDialog() const { return saveStreamDialog_; }
  QVariantList hover() const;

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
  void hoverChanged();
  void closeDrawer();

 private:
  void recentListChanged();

  ServiceRegistry& registry_;
  QList<bool> hoverFlags_;
  std::shared_ptr<SaveStreamDialog> saveStreamDialog_;
};

}  // namespace lumenar
