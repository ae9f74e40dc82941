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

#include <algorithm>
#include <functional>
#include <vector>

#include "glint_xvfb.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app/utils/snapshot.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/widgets/toast_overlay.h"
#include "lumenar_app/presentation/main_page.h"
#include "lumenar_app_common/services/small_states.h"
#include "panels_fixture.h"
#include "testing/picture_checks.h"

using namespace lumenar;

namespace {

// The fake window that moves the real one: the tray's requests resize the view.
class ViewWindow : public panels_testing::FakeWindow {
 public:
  // The base class clamps the size to the minimum, records the request and calls the listeners
  // first, so they run while the view still has its old size. The view then takes the clamped
  // `bounds`, not `wanted`: asking for 700 wide with a minimum of 803 makes it 803. SetSize ends
  // up here too, since it calls the virtual SetBounds.
  void SetBounds(const glint::Rect& wanted) override {
    FakeWindow::SetBounds(wanted);
    if (view != nullptr) view->resize(static_cast<int>(bounds.width), static_cast<int>(bounds.height));
  }
  // Not owned. While it is null, requests change only the recorded bounds.
  QQuickView* view = nullptr;
};

QString ShotsDir() {
  const QString dir = qEnvironmentVariable("LUMENAR_SHOTS_DIR", QDir::currentPath());
  QDir().mkpath(dir);
  return dir;
}

}  // namespace

// The base class has already installed its own fake window when this constructor runs, and its
// destructor restores the whole saved platform, so the swap to `realWindow` needs no undoing here.
class PanelShots : public panels_testing::PanelsTest {
 protected:
  PanelShots() {
    lumenar::uiPlatform().windowManager = &realWindow;
    registerAppQmlTypes();
    addAppImportPaths(*view.engine());
    // Linked before the root view loads, so that a request made during loading already reaches the
    // view.
    realWindow.view = &view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The same size as FakeWindow's starting bounds, so the fake and the real window agree before
    // the first request.
    view.resize(1073, 720);
    // The import paths have to be in the engine by now, because the QML imports are resolved
    // during this load.
    view.setSource(QUrl(QString::fromLatin1(kAppRootView)));
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    scheduler.advance(0);
  }
  ~PanelShots() override {
    // Unloads the root view while the registry, the scheduler and the platform fakes its items may
    // use still exist.
    view.setSource(QUrl());
    // Objects released with deleteLater wait for an event loop, and none runs in a destructor, so
    // their deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
  }

  // Both lists put new entries at the head, so the saved page starts with Rooftop and ends with
  // the studio entry. That entry is made from the item the recent list returned, which gives a
  // stream present in both lists; the long name is set on a local copy.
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

  // The page is chosen before the drawer opens, and the wait covers the opening animation. Calling
  // it again with the drawer open switches the page.
  void OpenDrawer(LeftPanelState::LeftPanelStates page) {
    registry().get<LeftPanelState>().setLeftPanelState(page);
    QMetaObject::invokeMethod(view.rootObject()->findChild<QObject*>("leftDrawer"), "open");
    Settle(500);
  }

  // Real time passes for the animations and the pictures.
  void Settle(int ms) {
    // The wait runs the event loop in real time, but the fixture's scheduler has a clock of its
    // own, which a step of 0 leaves where it is.
    QTest::qWait(ms);
    scheduler.advance(0);
  }

  // Keeps the picture and checks that it looks as it should.
  void Shot(const char* name, std::initializer_list<picture_checks::Look> looks = {}) {
    using namespace picture_checks;
    SCOPED_TRACE(name);
    const QImage image = view.grabWindow().convertToFormat(QImage::Format_RGB32);
    // An ASSERT in a helper leaves only the helper: the test goes on to its next picture.
    ASSERT_FALSE(image.isNull());
    // Saved before the looks are checked, so a picture that fails them is still there to see.
    EXPECT_TRUE(image.save(ShotsDir() + "/" + name + ".png"));
    for (const Look& look : looks) {
      SCOPED_TRACE(look.what);
      const QColor fill = Dominant(image, look.area);
      EXPECT_TRUE(Near(fill, look.fill, 3)) << fill.name().toStdString() << ", not " << look.fill.name().toStdString();
      // The contrast is measured against the fill found, not the one wanted, so a wrong background
      // does not also distort the text check.
      if (look.text) {
        EXPECT_GE(TextContrast(image, look.area, fill), 4.5) << "no readable text";
      }
    }
  }

  // Declared before the view and so destroyed after it: the platform's window pointer stays valid
  // while the view goes down.
  ViewWindow realWindow;
  QQuickView view;
};

namespace {

using picture_checks::Look;
// These colours must stay above the looks that copy them, as globals in one file are initialised
// in order.
const QColor kShotsSurface(0x33, 0x33, 0x3C);
const QColor kShotsDrawer(0x25, 0x26, 0x2C);
// The drawer over the page, which it does not dim.
const Look kDrawerOpen{"drawer", QRect(0, 100, 320, 600), kShotsDrawer, true};
// It starts at x = 400, right of the 320 pixels sampled for the drawer, so it sees the page alone.
const Look kPageUndimmed{"top bar", QRect(400, 5, 300, 40), kShotsSurface};

}  // namespace

// One window serves all the pictures and state carries over from step to step. The alert comes
// last because it stays open and dims the page, which would fail the undimmed look in any later
// picture.
TEST_F(PanelShots, DrawerPages) {
  Fill();
  OpenDrawer(LeftPanelState::nothingShowing);
  Shot("drawer_main_menu", {kDrawerOpen, kPageUndimmed});
  OpenDrawer(LeftPanelState::recentShowing);
  Shot("drawer_recent", {kDrawerOpen, kPageUndimmed});
  OpenDrawer(LeftPanelState::savedShowing);
  Shot("drawer_saved", {kDrawerOpen, kPageUndimmed});
  // `item` is the page showing now, so it is looked up again after each change of page.
  QObject* saved = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  saved->property("savedState").value<QObject*>()->setProperty("editMode", true);
  Settle(300);
  Shot("drawer_saved_edit", {kDrawerOpen, kPageUndimmed});
  // Set before the settings page opens, so that the page finds these values when it is shown.
  prefs().prefs().latency = 100;
  prefs().prefs().snapshotDirectory = "/home/operator/Pictures/Lumenar snapshots/a folder with a rather long name "
                                      "that wraps over more than three lines of the settings page to show its cut";
  OpenDrawer(LeftPanelState::settingsShowing);
  Shot("drawer_settings", {kDrawerOpen, kPageUndimmed});
  OpenDrawer(LeftPanelState::helpCenterShowing);
  // This page has its own fill, 5 lighter in each channel than kShotsDrawer (0x2A against 0x25),
  // which is more than the tolerance of 3.
  Shot("drawer_help_center", {{"drawer", QRect(0, 100, 320, 600), QColor(0x2A, 0x2B, 0x31), true}, kPageUndimmed});
  QObject* help = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  for (QQuickItem* child : help->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Matched by class name, which also finds types derived from Flickable, without needing Qt's
    // private header.
    if (child->inherits("QQuickFlickable")) {
      // The furthest scroll position: content 900 high in a view 600 high gives 300.
      child->setProperty("contentY", child->property("contentHeight").toDouble() - child->height());
    }
  }
  Settle(200);
  Shot("drawer_help_center_end", {kPageUndimmed});
  OpenDrawer(LeftPanelState::recentShowing);
  QObject* recent = view.rootObject()->findChild<QQuickItem*>("leftPanelPage")->property("item").value<QObject*>();
  QVariant alert;
  // An untyped QML function returns its value as a QVariant, so the return argument must have that
  // type. The look below is centred on the window (300 + 470 / 2 = 535 of 1073), and the dimmed
  // bar keeps about 55 percent of each channel: 0x33 becomes 0x1C.
  QMetaObject::invokeMethod(recent, "confirmClear", Q_RETURN_ARG(QVariant, alert));
  Settle(400);
  // The alert in the middle, the page dimmed behind it.
  Shot("drawer_recent_clear_alert", {{"alert", QRect(300, 220, 470, 280), kShotsSurface, true},
                                     {"dimmed top bar", QRect(400, 5, 300, 40), QColor(0x1C, 0x1C, 0x21)}});
}

TEST_F(PanelShots, TrayFacesAndTheSnapshotToast) {
  registry().get<RightPanelState>().open();
  Settle(300);
  // Shows that the request went all the way from the tray state through the fake window to the
  // view. The tray now covers x from 1073 to 1463, and the looks sample 1080 to 1460 inside it.
  EXPECT_EQ(view.width(), 1073 + 390);
  Shot("tray_statistics", {{"tray", QRect(1080, 100, 380, 500), kShotsSurface, true}});
  QObject* toggle = view.rootObject()->findChild<QQuickItem*>("right_panel_stats_toggle");
  // Invoking a signal emits it, so this acts as a press on the toggle's second face.
  QMetaObject::invokeMethod(toggle, "pressed", Q_ARG(int, 1));
  Settle(300);
  Shot("tray_metadata", {{"tray", QRect(1080, 100, 380, 500), kShotsSurface, true}});

  LoggerState& log = registry().get<LoggerState>();
  // i = 7 gives second 07 and 700 packets; i = 60 wraps to second 00.
  for (int i = 1; i <= 60; ++i) log.log(QString("2025-03-07 09:05:%1 player: read %2 packets").arg(i % 60, 2, 10, QChar('0')).arg(i * 100));
  // Logged last, so this line is in the bottom row, where the picture shows how its passphrase is
  // displayed.
  log.log("Unable to Open 'srt://192.0.2.5:9000?passphrase=topsecret1234&latency=120'");
  log.setLoggerShowing(true);
  Settle(300);
  QObject* copy = view.rootObject()->findChild<QQuickItem*>("logCopyButton");
  ASSERT_NE(copy, nullptr);
  // No line may be logged between this and the picture, since the next one resets the copied
  // label.
  QMetaObject::invokeMethod(copy, "clicked");
  Settle(300);
  Shot("tray_log_copied", {{"log", QRect(1080, 100, 380, 500), QColor(0x15, 0x16, 0x18), true}});

  // Changing the logger's state directly leaves the tray open, so the tray is closed separately.
  log.setLoggerShowing(false);
  registry().get<RightPanelState>().close();
  Settle(300);
  EXPECT_EQ(view.width(), 1073);
  // The view is the component's parent and deletes it.
  ToastOverlay::instance()->Show(nullptr, new QQmlComponent(view.engine(), QUrl("qrc:/Lumenar/App/utils/SnapshotToastWidget.qml"), &view),
                                 {{"path", "/tmp/20250307-090502-srt-Studio A.png"}}, nullptr);
  Settle(500);
  // The toast above the bottom bar, its green bar at its left edge.
  Shot("snapshot_toast", {kPageUndimmed});
  const QImage toast = view.grabWindow().convertToFormat(QImage::Format_RGB32);
  // The bar is too thin to be a dominant colour, so its share is counted: 0.001 of 1073 x 90
  // pixels is about 97 pixels.
  EXPECT_GT(picture_checks::ShareNear(toast, QRect(0, 560, 1073, 90), QColor(0x69, 0xE3, 0x88), 20), 0.001) << "no toast";
}

namespace {

// The items of `name` under `root`, down the item tree, in order of their place on screen.
QList<QQuickItem*> ItemsNamed(QQuickItem* root, const QString& name) {
  QList<QQuickItem*> found;
  // Follows the visual children rather than the QObject children, because items created by views
  // and repeaters need not be QObject children of the item they appear in.
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->objectName() == name) found << item;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  if (root != nullptr) walk(root);
  // Only the vertical place counts; items at the same height come in no fixed order.
  std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
  });
  return found;
}
// The topmost match that is really shown, or null. Visibility includes that of the ancestors, and
// the width test skips items that are there but empty.
QQuickItem* ShownChild(QQuickItem* root, const QString& name) {
  for (QQuickItem* item : ItemsNamed(root, name)) {
    if (item->isVisible() && item->width() > 0) return item;
  }
  return nullptr;
}
// Rounds outwards to whole pixels: x = 10.5 with width 20 covers 10 to 31.
QRect OnScreen(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect(); }

// What an open menu's entry shows, in menu order.
struct ShownEntry {
  QString text;
  bool icon;     // a picture left of the text
  bool checked;  // the green check mark
  // Separate from `greyed`: a heading such as PROGRAM is disabled but readable, while Save is
  // disabled and grey.
  bool enabled;
  bool greyed = false;  // drawn in the disabled grey
};

}  // namespace

// An open menu: its entries with their texts at 4.5:1 against the panel (the disabled ones in
// the disabled grey), their pictures in their tints and the check mark of the current choice.
void CheckOpenMenu(const QImage& picture, QObject* menu, const std::vector<ShownEntry>& wanted, QColor panelColour) {
  using namespace picture_checks;
  ASSERT_NE(menu, nullptr) << "no menu opened";
  QQuickItem* page = menu->property("contentItem").value<QQuickItem*>();
  QQuickItem* panel = ShownChild(page, "menuPanel");
  ASSERT_NE(panel, nullptr);
  const QColor background = Dominant(picture, OnScreen(panel));
  EXPECT_TRUE(Near(background, panelColour, 3)) << background.name().toStdString();
  const QList<QQuickItem*> entries = ItemsNamed(page, "menuEntry");
  // Fatal, because the loop below indexes the entries by the wanted list.
  ASSERT_EQ(entries.size(), static_cast<qsizetype>(wanted.size()));
  for (size_t i = 0; i < wanted.size(); ++i) {
    QQuickItem* entry = entries[static_cast<qsizetype>(i)];
    SCOPED_TRACE(wanted[i].text.toStdString());
    QQuickItem* text = ShownChild(entry, "menuEntryText");
    ASSERT_NE(text, nullptr);
    // Text and enabled state come from the item itself, so they are checked for scrolled-out
    // entries too; the checks after the skip need pixels.
    EXPECT_EQ(text->property("text").toString(), wanted[i].text);
    EXPECT_EQ(entry->isEnabled(), wanted[i].enabled);
    // Entries scrolled out of the panel are not on the picture.
    if (!OnScreen(panel).contains(OnScreen(entry))) continue;
    const QRect textArea = OnScreen(text);
    if (!wanted[i].greyed) {
      EXPECT_GE(TextContrast(picture, textArea, background), 4.5) << "unreadable";
    } else {
      // The disabled grey reaches only about 1.4:1 on the menu panel's colour, so the colour
      // itself is compared instead of the contrast.
      EXPECT_TRUE(Near(Strongest(picture, textArea, background), QColor(0x52, 0x53, 0x62), 10)) << "not in the disabled grey";
    }
    QQuickItem* icon = ShownChild(entry, "menuEntryIcon");
    // Fails on an unexpected icon as well as on a missing one.
    EXPECT_EQ(icon != nullptr, wanted[i].icon);
    if (icon != nullptr) {
      const QColor tint = entry->property("entryIconColor").value<QColor>();
      EXPECT_TRUE(Near(Strongest(picture, OnScreen(icon), background), tint, 16))
          << "icon not drawn in " << tint.name().toStdString();
    }
    QQuickItem* check = ShownChild(entry, "menuEntryCheck");
    EXPECT_EQ(check != nullptr, wanted[i].checked);
    if (check != nullptr) {
      EXPECT_GE(ShareNear(picture, OnScreen(check), QColor(0x69, 0xE3, 0x88), 24), 0.15) << "no green check mark";
    }
    EXPECT_EQ(entry->property("isCurrentChoice").toBool(), wanted[i].checked);
  }
}

TEST_F(PanelShots, OpenMenusAreReadable) {
  using services_testing::AudioStream;
  using services_testing::Pat;
  using services_testing::Pmt;
  using services_testing::ProgramChanged;
  using services_testing::VideoStream;
  Play("udp://127.0.0.1:6100");
  // Two programs, the first with two audio tracks and the second with none (-1); the final 1 makes
  // Program 1 the checked entry.
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256), AudioStream(257, "eng"), AudioStream(258, "deu")}),
                                     Pmt(2, {VideoStream(512)})},
                       {256, 512}, {257, -1}, 1));
  Event({{"event", "firstFrame"}});
  Settle(300);
  const QColor menuPanel(0x3C, 0x3D, 0x48);
  // Until the menu has grown and its entries have faded in, and a frame more.
  auto opened = [&](QObject* menu) {
    // A null menu ends the wait at once and is reported by CheckOpenMenu.
    ui_testing::WaitUntil([&] { return menu == nullptr || menu->property("progress").toDouble() >= 1; });
    Settle(150);
    return menu;
  };
  auto open = [&](const char* button) -> QObject* {
    QQuickItem* item = view.rootObject()->findChild<QQuickItem*>(button);
    if (item == nullptr || !QMetaObject::invokeMethod(item, "showButtonMenu")) return nullptr;
    // Read only after showButtonMenu has run, so that it is the menu just opened.
    return opened(item->property("menu").value<QObject*>());
  };
  auto close = [&](QObject* menu) {
    if (menu != nullptr) QMetaObject::invokeMethod(menu, "close");
    Settle(400);
  };

  QObject* menu = open("programMenuButton");
  QImage picture = view.grabWindow();
  picture.save(ShotsDir() + "/menu_program.png");
  CheckOpenMenu(picture, menu,
                {{"PROGRAM", false, false, false},
                 {"Program 1", false, true, true},
                 {"Program 2", false, false, true},
                 {"ACTIONS", false, false, false},
                 {"Save", true, false, false, true},
                 {"Save As", true, false, true},
                 {"Copy URL", true, false, true}},
                menuPanel);
  close(menu);

  // Set before the menu opens, so that Statistics is the checked entry.
  registry().get<StatsOverlayState>().setShowing(true);
  menu = open("overlaysButton");
  picture = view.grabWindow();
  picture.save(ShotsDir() + "/menu_overlays.png");
  CheckOpenMenu(picture, menu,
                {{"Metadata", true, false, false, true}, {"Statistics", true, true, true}, {"Off", true, false, true}},
                menuPanel);
  close(menu);

  // Resizes the view directly, past the fake window, whose bounds stay as they were.
  view.resize(820, 720);  // narrow: the more-options menu
  Settle(300);
  menu = open("moreOptionsButton");
  picture = view.grabWindow();
  picture.save(ShotsDir() + "/menu_more_options.png");
  CheckOpenMenu(picture, menu, {{"Snapshot", true, false, true}, {"Audio Tracks", true, false, true}}, menuPanel);
  close(menu);
  view.resize(1073, 720);

  QVariant decoders;
  // Chosen first, so that the menu opens with this decoder checked.
  registry().get<VideoPlayerEngine>().setDecoderName("drm");
  ASSERT_TRUE(QMetaObject::invokeMethod(view.rootObject()->findChild<QQuickItem*>("lumenarPage"), "showHWPopupMenu",
                                        Q_RETURN_ARG(QVariant, decoders)));
  opened(decoders.value<QObject*>());
  picture = view.grabWindow();
  picture.save(ShotsDir() + "/menu_decoders.png");
  std::vector<ShownEntry> names;
  // Built from the page's own list, so a decoder added there is expected here too.
  for (const QString& name : LumenarPageState::decoderNames()) names.push_back({name, false, name == "drm", true});
  CheckOpenMenu(picture, decoders.value<QObject*>(), names, menuPanel);
  close(decoders.value<QObject*>());
}

int main(int argc, char** argv) {
  // The display must be running before QApplication is constructed, as the xcb platform connects
  // to it then.
  glint_testing::Xvfb xvfb("1920x1080x24");
  if (!xvfb.Running()) return 1;
  qputenv("QT_QPA_PLATFORM", "xcb");
  testing::InitGoogleTest(&argc, argv);
  // A widgets application, as the runner's: the statistics panel's charts draw through it.
  QApplication app(argc, argv);
  // Has to follow the QApplication, whose constructor takes the locale from the environment on
  // Unix; a decimal comma could otherwise get into C number parsing and printing.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
