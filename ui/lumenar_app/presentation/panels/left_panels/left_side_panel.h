// LeftSidePanelState: the left drawer's content behind its view: which page it shows (the main
// menu or one of four pages, held by LeftPanelState), the main menu's quick links to the three
// newest recent streams and the first three saved ones, and what those links and "Play
// Stream" do. Starting a stream asks the drawer to close at once; the play is not awaited.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

class DateTime;

// A stream row's date: "2024-03-05, 02:07 pm".
QString streamRowDate(const DateTime& time);

// Runs a change of a stored list or of the preferences from a view's action: a document that
// cannot be written throws, which must not reach QML; it becomes a debug line naming action.
void guardedWrite(const char* action, const std::function<void()>& change);

class LeftSidePanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
  Q_PROPERTY(QStringList recentLinks READ recentLinks NOTIFY listsChanged)
  Q_PROPERTY(QStringList savedLinks READ savedLinks NOTIFY listsChanged)

 public:
  static constexpr int kQuickLinks = 3;
  // The pages, as LeftPanelState names them.
  enum Page { MainMenu, Recent, Saved, Settings, HelpCenter };
  Q_ENUM(Page)

  explicit LeftSidePanelState(QObject* parent = nullptr);
  explicit LeftSidePanelState(ServiceRegistry& registry, QObject* parent = nullptr);

  // A LeftPanelState::LeftPanelStates value.
  int page() const;
  void setPage(int page);
  // The titles of the first entries of each list (name, else the URL's short form).
  QStringList recentLinks() const;
  QStringList savedLinks() const;

  Q_INVOKABLE void playRecent(int index);
  Q_INVOKABLE void playSaved(int index);
  // "Play Stream": the stream input dialog for a new stream; a stream that comes back plays.
  Q_INVOKABLE void showNewStreamDialog(QQuickItem* context);

 signals:
  void pageChanged();
  void listsChanged();
  void closeDrawer();

 private:
  ServiceRegistry& registry_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
