// The drawer's pages, the tray with its two faces and the snapshot toast in the application's
// root view in a real window on a private X server, each kept as a picture (in
// LUMENAR_SHOTS_DIR, else the working folder) for a look.
#include <QDir>
#include <QApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "glint_xvfb.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app/utils/snapshot.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/widgets/toast_overlay.h"
#include "panels_fixture.h"

using namespace lumenar;

namespace {

// The fake window that moves the real one: the tray's requests resize the view.
class ViewWindow : public panels_testing::FakeWindow {
 public:
  void SetBounds(const glint::Rect& wanted) override {
    FakeWindow::SetBounds(wanted);
    if (view != nullptr) view->resize(static_cast<int>(bounds.width), static_cast<int>(bounds.height));
  }
  QQuickView* view = nullptr;
};

QString ShotsDir() {
  const QString dir = qEnvironmentVariable("LUMENAR_SHOTS_DIR", QDir::currentPath());
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

class PanelShots : public panels_testing::PanelsTest {
 protected:
  PanelShots() {
    lumenar::uiPlatform().windowManager = &realWindow;
    registerAppQmlTypes();
    addAppImportPaths(*view.engine());
    realWindow.view = &view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1073, 720);
    view.setSource(QUrl(QString::fromLatin1(kAppRootView)));
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    scheduler.advance(0);
  }
  ~PanelShots() override {
    view.setSource(QUrl());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
  }

  void Fill() {
    RecentList& recent = registry().get<RecentList>();
    SavedList& saved = registry().get<SavedList>();
    recent.addUrlToList("udp://239.10.10.1:5000");
    recent.addUrlToList("srt://192.0.2.5:9000?mode=caller");
    ItemData studio = recent.addUrlToList("srt://192.0.2.7:9001");
    studio.name = "Studio A - evening news contribution feed from the north building";
    saved.addItemToList(studio);
    recent.addUrlToList("rtp://127.0.0.1:6000");
    saved.addToList("Camera 1", "udp://127.0.0.1:7100");
    saved.addToList("Rooftop", "srt://192.0.2.9:9100");
  }

  void OpenDrawer(LeftPanelState::LeftPanelStates page) {
    registry().get<LeftPanelState>().setLeftPanelState(page);
    QMetaObject::invokeMethod(view.rootObject()->findChild<QObject*>("leftDrawer"), "open");
    Settle(500);
  }

  // Real time passes for the animations and the pictures.
  void Settle(int ms) {
    QTest::qWait(ms);
    scheduler.advance(0);
  }

  void Shot(const char* name) {
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(ShotsDir() + "/" + name + ".png"));
  }

  ViewWindow realWindow;
  QQuickView view;
};

TEST_F(PanelShots, DrawerPages) {
  Fill();
  OpenDrawer(LeftPanelState::nothingShowing);
  Shot("drawer_main_menu");
  OpenDrawer(LeftPanelState::recentShowing);
  Shot("drawer_recent");
  OpenDrawer(LeftPanelState::savedShowing);
  Shot("drawer_saved");
  QObject* saved = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  saved->property("savedState").value<QObject*>()->setProperty("editMode", true);
  Settle(300);
  Shot("drawer_saved_edit");
  prefs().prefs().latency = 100;
  prefs().prefs().snapshotDirectory = "/home/operator/Pictures/Lumenar snapshots/a folder with a rather long name "
                                      "that wraps over more than three lines of the settings page to show its cut";
  OpenDrawer(LeftPanelState::settingsShowing);
  Shot("drawer_settings");
  OpenDrawer(LeftPanelState::helpCenterShowing);
  Shot("drawer_help_center");
  QObject* help = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  for (QQuickItem* child : help->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child->inherits("QQuickFlickable")) {
      child->setProperty("contentY", child->property("contentHeight").toDouble() - child->height());
    }
  }
  Settle(200);
  Shot("drawer_help_center_end");
  OpenDrawer(LeftPanelState::recentShowing);
  QObject* recent = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  QVariant alert;
  QMetaObject::invokeMethod(recent, "confirmClear", Q_RETURN_ARG(QVariant, alert));
  Settle(400);
  Shot("drawer_recent_clear_alert");
}

TEST_F(PanelShots, TrayFacesAndTheSnapshotToast) {
  registry().get<RightPanelState>().open();
  Settle(300);
  EXPECT_EQ(view.width(), 1073 + 390);
  Shot("tray_statistics");
  QObject* toggle = view.rootObject()->findChild<QQuickItem*>("right_panel_stats_toggle");
  QMetaObject::invokeMethod(toggle, "pressed", Q_ARG(int, 1));
  Settle(300);
  Shot("tray_metadata");

  LoggerState& log = registry().get<LoggerState>();
  for (int i = 1; i <= 60; ++i) log.log(QString("2025-03-07 09:05:%1 player: read %2 packets").arg(i % 60, 2, 10, QChar('0')).arg(i * 100));
  log.log("Unable to Open 'srt://192.0.2.5:9000?passphrase=topsecret1234&latency=120'");
  log.setLoggerShowing(true);
  Settle(300);
  QObject* copy = view.rootObject()->findChild<QQuickItem*>("logCopyButton");
  ASSERT_NE(copy, nullptr);
  QMetaObject::invokeMethod(copy, "clicked");
  Settle(300);
  Shot("tray_log_copied");

  log.setLoggerShowing(false);
  registry().get<RightPanelState>().close();
  Settle(300);
  EXPECT_EQ(view.width(), 1073);
  ToastOverlay::instance()->Show(nullptr, new QQmlComponent(view.engine(), QUrl("qrc:/lumenar_app/utils/SnapshotToastWidget.qml"), &view),
                                 {{"path", "/tmp/20250307-090502-srt-Studio A.png"}}, nullptr);
  Settle(500);
  Shot("snapshot_toast");
}

int main(int argc, char** argv) {
  glint_testing::Xvfb xvfb("1920x1080x24");
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  testing::InitGoogleTest(&argc, argv);
  // A widgets application, as the runner's: the statistics panel's charts draw through it.
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
