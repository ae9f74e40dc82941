// LeftSavedPanelState: the saved streams page behind its view: the rows in the user's order,
// the edit mode with its reordering and deleting, and the actions of the row and header
// menus (edit, duplicate, export, delete; add, import, export all, delete all). The view asks
// the confirmations and opens the file dialogs; this state acts on their answers.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <tuple>

#include "lumenar_app_common/utils/row_list_model.h"
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

// A row of the saved list: its name and creation date.
struct SavedStreamRow {
  QString uuid;
  QString name;
  QString subtitle;
  static constexpr std::array kRoles{"uuid", "name", "subtitle"};
  auto fields() const { return std::tie(uuid, name, subtitle); }
  const QString& key() const { return uuid; }
};

class LeftSavedPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool editMode READ editMode WRITE setEditMode NOTIFY changed)
  // The rows (SavedStreamRow's roles), in list order.
  Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
  Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY changed)

 public:
  explicit LeftSavedPanelState(QObject* parent = nullptr);
  explicit LeftSavedPanelState(ServiceRegistry& registry, QObject* parent = nullptr);

  bool editMode() const { return editMode_; }
  void setEditMode(bool on);
  QAbstractListModel* entries() { return &rows_; }
  const RowListModel<SavedStreamRow>& rows() const { return rows_; }
  bool hasEntries() const;

  // A click on row i, in either mode: into the recent list, played, the drawer closed.
  Q_INVOKABLE void play(int index);
  // A finished drag from old to new, new counted before the removal.
  Q_INVOKABLE void reorder(int oldIndex, int newIndex);
  Q_INVOKABLE QString uuidAt(int index) const;
  // The edit-mode delete, confirmed: the entry with that uuid goes from the saved list only.
  Q_INVOKABLE void deleteSaved(const QString& uuid);
  // The row menu's delete, confirmed: a playing stream of that identity closes, and the entry
  // goes from both lists.
  Q_INVOKABLE void deleteEverywhere(const QString& uuid);
  Q_INVOKABLE void deleteAll();
  Q_INVOKABLE void edit(QQuickItem* context, int index);
  Q_INVOKABLE void duplicate(int index);
  Q_INVOKABLE void addToSaved(QQuickItem* context);
  // False when an import dialog is showing already.
  Q_INVOKABLE bool importStreams(QQuickItem* context);

  // The save-file dialog of an export: the barrier goes up before it opens and down when it
  // returns; the suggested name of row i (-1: the whole list).
  Q_INVOKABLE QString exportFileName(int index) const;
  // The folder the dialog opens in (the downloads folder when it exists, else home) and the
  // file it proposes there.
  Q_INVOKABLE QUrl exportFolder() const;
  Q_INVOKABLE QUrl exportSuggestion(int index) const;
  Q_INVOKABLE void exportDialogOpening();
  // path: the chosen file, empty when cancelled; uuid: the entry chosen when the dialog opened,
  // empty for the whole list; folder: the folder the dialog showed, which it puts before a
  // typed name even when that name is a whole path. A failure comes back as exportFailed; a
  // written file shows nothing.
  Q_INVOKABLE void exportDialogClosed(const QString& path, const QString& uuid, const QUrl& folder = QUrl());

 signals:
  void changed();
  void closeDrawer();
  void exportFailed(const QString& message);

 private:
  void leaveEditModeWhenEmpty();
  void updateRows();

  ServiceRegistry& registry_;
  RowListModel<SavedStreamRow> rows_;
  bool editMode_ = false;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
