// The panels as views, offscreen in the application's root view: every page of the drawer and
// both faces of the tray load without a QML warning, the recent page clears its list only on
// "CLEAR ALL", the log panel draws its newest line at the bottom and keeps the line under the
// pointer still, and the two small controls the dialogs share (the copy icon button, the
// animated collapse) behave.
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtMessageHandler>

#include <algorithm>
#include <vector>

#include "lumenar_app/presentation/dialog_pages/save_stream_dialog.h"
#include "lumenar_app/presentation/panels/left_panels/left_recent_panel.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "panels_fixture.h"
#include "testing/quick_frames.h"

using namespace lumenar;

namespace {

QStringList panelWarnings;
void CapturePanelWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) panelWarnings << message;
}

// Through the visual tree: rows of lists and loaded parts are not QObject children.
QQuickItem* FindItem(QQuickItem* root, const QString& name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = FindItem(child, name)) return found;
  }
  return nullptr;
}

struct ShownRow {
  QString text;
  double bottom = 0;  // in the list's coordinates
};

// The rows of a list of texts that lie in its viewport, the lowest first.
std::vector<ShownRow> RowsFromTheBottom(QQuickItem* list) {
  std::vector<ShownRow> rows;
  for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    const QVariant text = row->property("text");
    if (!row->isVisible() || !text.isValid()) continue;
    const double top = row->mapToItem(list, QPointF(0, 0)).y();
    const double bottom = top + row->height();
    if (bottom > 0 && top < list->height()) rows.push_back({text.toString(), bottom});
  }
  std::sort(rows.begin(), rows.end(), [](const ShownRow& a, const ShownRow& b) { return a.bottom > b.bottom; });
  return rows;
}

}  // namespace

class PanelViewsTest : public panels_testing::PanelsTest {
 protected:
  PanelViewsTest() {
    panelWarnings.clear();
    previous_ = qInstallMessageHandler(CapturePanelWarning);
    registerAppQmlTypes();
    addAppImportPaths(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1073, 720);
    view.setSource(QUrl(QString::fromLatin1(kAppRootView)));
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    scheduler.advance(0);
  }
  ~PanelViewsTest() override {
    view.setSource(QUrl());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
    qInstallMessageHandler(previous_);
  }

  QQuickItem* Find(const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }
  QString Warnings() const { return panelWarnings.join("\n"); }

  // A QML snippet over the app's types, in this view's engine.
  QQuickItem* Make(const QByteArray& qml) {
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Lumenar.App\n" + qml, QUrl("qrc:/Lumenar/App/tests/Snippet.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    EXPECT_NE(item, nullptr) << component.errorString().toStdString();
    if (item != nullptr) item->setParentItem(view.contentItem());
    return item;
  }

  QQuickView view;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(PanelViewsTest, EveryPageAndTrayFaceLoadsWithoutWarnings) {
  registry().get<RecentList>().addUrlToList("udp://127.0.0.1:7001");
  registry().get<SavedList>().addToList("Camera 1", "udp://127.0.0.1:7002");
  QObject* drawer = view.rootObject()->findChild<QObject*>("leftDrawer");
  ASSERT_NE(drawer, nullptr);
  QMetaObject::invokeMethod(drawer, "open");
  ui_testing::Drain();
  QQuickItem* page = Find("leftPanelPage");
  ASSERT_NE(page, nullptr);
  LeftPanelState& pages = registry().get<LeftPanelState>();
  for (auto state : {LeftPanelState::recentShowing, LeftPanelState::savedShowing, LeftPanelState::settingsShowing,
                     LeftPanelState::helpCenterShowing, LeftPanelState::nothingShowing}) {
    SCOPED_TRACE(int(state));
    pages.setLeftPanelState(state);
    ui_testing::Drain();
    EXPECT_NE(page->property("item").value<QQuickItem*>(), nullptr);
  }
  // The saved page in edit mode, with its handles and delete buttons.
  pages.setLeftPanelState(LeftPanelState::savedShowing);
  ui_testing::Drain();
  QObject* saved = page->property("item").value<QObject*>();
  ASSERT_NE(saved, nullptr);
  saved->property("savedState").value<QObject*>()->setProperty("editMode", true);
  ui_testing::Drain();
  EXPECT_NE(FindItem(qobject_cast<QQuickItem*>(saved), "dragHandle"), nullptr);
  EXPECT_NE(FindItem(qobject_cast<QQuickItem*>(saved), "trashButton"), nullptr);

  // The tray, with its views and with the log; the views stand in line with the title, not on
  // the tray's edge.
  registry().get<RightPanelState>().open();
  ui_testing::Drain();
  EXPECT_EQ(Find("rightTray")->width(), 390);
  for (const char* name : {"statisticsView", "trayTitle"}) {
    SCOPED_TRACE(name);
    QQuickItem* item = Find(name);
    ASSERT_NE(item, nullptr);
    EXPECT_GE(item->mapToItem(Find("rightTray"), QPointF(0, 0)).x(), 16);
  }
  registry().get<LoggerState>().setLoggerShowing(true);
  ui_testing::Drain();
  EXPECT_FALSE(Find("trayViews")->isVisible());
  EXPECT_TRUE(panelWarnings.isEmpty()) << Warnings().toStdString();
}

TEST_F(PanelViewsTest, ClearAllRecentStreamsActsOnlyOnItsConfirmation) {
  RecentList& recent = registry().get<RecentList>();
  recent.addUrlToList("udp://127.0.0.1:7003");
  registry().get<LeftPanelState>().setLeftPanelState(LeftPanelState::recentShowing);
  QMetaObject::invokeMethod(view.rootObject()->findChild<QObject*>("leftDrawer"), "open");
  ui_testing::Drain();
  QObject* page = Find("leftPanelPage")->property("item").value<QObject*>();
  ASSERT_NE(page, nullptr);
  for (const QVariant& answer : {QVariant(false), QVariant(), QVariant(true)}) {
    QVariant alert;
    ASSERT_TRUE(QMetaObject::invokeMethod(page, "confirmClear", Q_RETURN_ARG(QVariant, alert)));
    QObject* dialog = alert.value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->property("title").toString(), "Clear All Recent Streams?");
    EXPECT_EQ(dialog->property("actionLabel").toString(), "CLEAR ALL");
    QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, answer));
    ui_testing::Drain();
    EXPECT_EQ(recent.recentList().isEmpty(), answer.isValid() && answer.toBool());
  }
  EXPECT_EQ(ReadFile("RecentListData.json").indexOf("7003"), -1);
  EXPECT_TRUE(Find("leftPanelPage")->findChild<QQuickItem*>("recentEmpty")->isVisible());
  EXPECT_TRUE(panelWarnings.isEmpty()) << Warnings().toStdString();
}

// Lines logged before the log is shown, after it is made but before its first frame, and once
// it is drawn; each time the newest line ends up as the lowest row, its bottom on the list's
// bottom edge, the line before it above.
TEST_F(PanelViewsTest, TheLogListDrawsTheNewestLineAtTheBottom) {
  const struct {
    const char* what;
    int beforeShown;
    int beforeFirstFrame;
    int onceDrawn;
  } cases[] = {
      {"lines logged before it is shown", 30, 0, 0},
      {"lines arriving before its first frame", 30, 3, 0},
      {"lines arriving once it is drawn", 30, 0, 5},
      {"more lines than it holds", 100, 0, 1},
      {"the first line of an empty log", 0, 0, 1},
      {"a line arriving at the cap, the count unchanged", LoggerState::kMaxLines, 0, 1},
  };
  LoggerState& log = registry().get<LoggerState>();
  RightPanelState& tray = registry().get<RightPanelState>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.setLoggerShowing(false);
    log.clear();
    int newest = 0;
    auto logLines = [&](int count) {
      for (int i = 0; i < count; ++i) log.log(QString("line %1").arg(++newest));
    };
    logLines(c.beforeShown);
    log.setLoggerShowing(true);
    if (tray.isClosed()) tray.open();  // as the log's shortcut does
    logLines(c.beforeFirstFrame);
    ASSERT_TRUE(ui_testing::DrawFrame(view));
    logLines(c.onceDrawn);
    ASSERT_TRUE(ui_testing::DrawFrame(view));

    QQuickItem* list = Find("logList");
    ASSERT_NE(list, nullptr);
    const std::vector<ShownRow> rows = RowsFromTheBottom(list);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].text, QString("line %1").arg(newest));
    EXPECT_NEAR(rows[0].bottom, list->height(), 0.5);
    if (newest > 1) {
      ASSERT_GE(rows.size(), 2u);
      EXPECT_EQ(rows[1].text, QString("line %1").arg(newest - 1));
    }
  }
}

// Lines that arrive while the pointer rests on the log leave the line under it where it is, so
// a click opens the line aimed at; once the pointer leaves, the newest line is at the bottom.
TEST_F(PanelViewsTest, TheLogLineUnderThePointerStaysWhileLinesArrive) {
  LoggerState& log = registry().get<LoggerState>();
  int newest = 0;
  auto logLines = [&](int count) {
    for (int i = 0; i < count; ++i) log.log(QString("line %1").arg(++newest));
  };
  logLines(30);
  log.setLoggerShowing(true);
  registry().get<RightPanelState>().open();
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  QQuickItem* list = Find("logList");
  ASSERT_NE(list, nullptr);
  const std::vector<ShownRow> rows = RowsFromTheBottom(list);
  ASSERT_GE(rows.size(), 4u);
  // The middle of the third row from the bottom, in the window.
  const QPoint aim = list->mapToScene(QPointF(list->width() / 2, rows[2].bottom - 6)).toPoint();
  auto lineAt = [&](QPoint at) {
    for (const ShownRow& row : RowsFromTheBottom(list)) {
      const double y = list->mapFromScene(QPointF(at)).y();
      if (y < row.bottom && y >= row.bottom - 14) return row.text;
    }
    return QString();
  };
  ASSERT_EQ(lineAt(aim), rows[2].text);
  QTest::mouseMove(&view, aim);
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  logLines(5);
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  EXPECT_EQ(lineAt(aim), rows[2].text) << "the log moved under the pointer";
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, aim);
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  QQuickItem* opened = list->property("currentItem").value<QQuickItem*>();
  ASSERT_NE(opened, nullptr) << "the click opened no line";
  EXPECT_EQ(opened->property("text").toString(), rows[2].text);

  QTest::mouseMove(&view, QPoint(10, 10));
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  ASSERT_TRUE(ui_testing::DrawFrame(view));
  const std::vector<ShownRow> after = RowsFromTheBottom(list);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0].text, QString("line %1").arg(newest));
  EXPECT_TRUE(panelWarnings.isEmpty()) << Warnings().toStdString();
}

TEST_F(PanelViewsTest, CopyIconButtonKeepsItsCheckMarkUntilCleared) {
  QQuickItem* button = Make("CopyIconButton { text: \"ops@example.test\" }");
  ASSERT_NE(button, nullptr);
  QGuiApplication::clipboard()->setText("before");
  QMetaObject::invokeMethod(button, "press");
  QMetaObject::invokeMethod(button, "press");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ops@example.test");
  EXPECT_TRUE(button->property("copied").toBool());
  QQuickItem* icon = button->findChild<QQuickItem*>("copyIcon");
  EXPECT_EQ(icon->property("name").toString(), "assets/images/AR_checkmark.svg");
  scheduler.advance(10000);
  QTest::qWait(50);
  EXPECT_TRUE(button->property("copied").toBool());  // no timer clears it
  QMetaObject::invokeMethod(button, "clearCopiedState");
  EXPECT_EQ(icon->property("name").toString(), "assets/images/AR_copy.svg");
  button->setProperty("text", "");
  QMetaObject::invokeMethod(button, "press");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
  delete button;
}

TEST_F(PanelViewsTest, AnimatedCollapseGrowsShrinksAndReversesWithoutAJump) {
  QQuickItem* shown = Make("AnimatedCollapse { duration: 400; Rectangle { implicitWidth: 50; implicitHeight: 100 } }");
  QQuickItem* folded =
      Make("AnimatedCollapse { collapsed: true; duration: 400; Rectangle { implicitWidth: 50; implicitHeight: 100 } }");
  ASSERT_TRUE(shown && folded);
  EXPECT_LT(shown->height(), 100);  // an expanded child grows into view
  EXPECT_EQ(folded->height(), 0);
  EXPECT_EQ(folded->width(), 50);  // across the axis it keeps its size
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return shown->height() == 100; }, 3000)) << shown->height();
  QTest::qWait(200);
  EXPECT_EQ(folded->height(), 0);

  folded->setProperty("collapsed", false);
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return folded->height() > 30; }, 3000));
  const double reached = folded->height();
  folded->setProperty("collapsed", true);
  QTest::qWait(20);
  EXPECT_LE(folded->height(), reached + 1e-9);
  EXPECT_GT(folded->height(), reached - 40);  // from where it stood, not from the end
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return folded->height() == 0; }, 3000)) << folded->height();
  delete shown;
  delete folded;
}

TEST_F(PanelViewsTest, TheDrawerClosesOnAnOutsideClickAndKeepsItsPage) {
  QObject* drawer = view.rootObject()->findChild<QObject*>("leftDrawer");
  registry().get<LeftPanelState>().setLeftPanelState(LeftPanelState::settingsShowing);
  QMetaObject::invokeMethod(drawer, "open");
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return drawer->property("opened").toBool(); }, 3000));
  // A press on the menu reaches it.
  registry().get<LeftPanelState>().setLeftPanelState(LeftPanelState::nothingShowing);
  ui_testing::Drain();
  QQuickItem* settings = FindItem(view.contentItem(), "settingsButton");
  ASSERT_NE(settings, nullptr);
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, settings->mapToScene(QPointF(40, 13)).toPoint());
  ui_testing::Drain();
  EXPECT_EQ(registry().get<LeftPanelState>().leftPanelState(), LeftPanelState::settingsShowing);

  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(800, 300));
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return !drawer->property("visible").toBool(); }, 3000));
  EXPECT_EQ(registry().get<LeftPanelState>().leftPanelState(), LeftPanelState::settingsShowing);
  EXPECT_TRUE(panelWarnings.isEmpty()) << Warnings().toStdString();
}

TEST_F(PanelViewsTest, ABookmarkSavedWithANameShowsTheRecentEntrySaved) {
  RecentList& recent = registry().get<RecentList>();
  recent.addUrlToList("udp://127.0.0.1:7010");
  LeftRecentPanelState page(registry());
  page.showNewStreamDialog(view.rootObject(), 0);
  ui_testing::Drain();
  ASSERT_NE(page.saveStreamDialog(), nullptr);
  page.saveStreamDialog()->handleSave();  // an empty name: nothing
  ui_testing::Drain();
  EXPECT_FALSE(page.rows().at(0).saved);
  page.saveStreamDialog()->nameFocusLost("Studio B");
  page.saveStreamDialog()->handleSave();
  ui_testing::Drain();
  EXPECT_EQ(recent.recentList()[0].name, "Studio B");
  EXPECT_EQ(registry().get<SavedList>().savedList().front().uuid, recent.recentList()[0].uuid);
  EXPECT_TRUE(page.rows().at(0).saved);
  EXPECT_NE(ReadFile("RecentListData.json").indexOf("Studio B"), -1);
}
