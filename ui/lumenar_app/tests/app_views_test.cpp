// The shell's views, offscreen, over the same fake of the player plugin: the root view loads
// without a QML warning, the main screen's faces and cover follow the player, the page's
// shortcuts reach their actions (P's 250 ms debounce, Ctrl+Up's repeat), and the bottom bar
// trades its two buttons for the more-options menu at 825 pixels.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtMessageHandler>

#include "lumenar_app/qml_types.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "shell_fixture.h"

using namespace lumenar;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::VideoStream;
using shell_testing::ShellTest;

namespace {

QStringList warnings;
void Capture(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) warnings << message;
}

}  // namespace

class ViewsTest : public ShellTest {
 protected:
  ViewsTest() {
    warnings.clear();
    previous_ = qInstallMessageHandler(Capture);
    registerAppQmlTypes();
    addAppImportPaths(*view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1073, 720);
    view.setSource(QUrl(QString::fromLatin1(kAppRootView)));
    view.show();
    view.requestActivate();
    QTest::qWaitForWindowActive(&view);
    scheduler.advance(0);
  }
  ~ViewsTest() override {
    view.setSource(QUrl());
    // The old items go now, shortcuts with them: two live sets would be ambiguous.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui_testing::Drain();
    qInstallMessageHandler(previous_);
  }

  QQuickItem* Find(const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); }
  bool Shown(const char* name) {
    QQuickItem* item = Find(name);
    return item != nullptr && item->isVisible();
  }
  // Through the window system's path, where shortcuts are matched.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&view, key, modifiers);
    scheduler.advance(0);
  }

  QQuickView view;
  QtMessageHandler previous_ = nullptr;
};

TEST_F(ViewsTest, LoadsWithoutWarningsAndFollowsThePlayer) {
  ASSERT_NE(view.rootObject(), nullptr);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
  EXPECT_TRUE(Shown("startFace"));
  EXPECT_EQ(Find("versionText")->property("text").toString(), "v" + packageInfo().fullVersion());
  EXPECT_EQ(Find("elapsedTime")->property("text").toString(), "00:00:00");

  Play("udp://127.0.0.1:6000");
  EXPECT_FALSE(Shown("startFace"));
  EXPECT_TRUE(Shown("connectingFace"));
  EXPECT_TRUE(Shown("localAddressRow"));  // unicast UDP waits for its sender

  SetConnected(true);
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256)}), Pmt(2, {VideoStream(512)})}, {256, 512}, {-1, -1}, 1));
  EXPECT_TRUE(Shown("videoFace"));
  EXPECT_TRUE(Shown("waitingCover"));  // no picture yet
  Event({{"event", "firstFrame"}});
  EXPECT_FALSE(Shown("waitingCover"));
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), engine().playerID());
  EXPECT_EQ(Find("streamTitle")->property("text").toString(), "127.0.0.1:6000");

  Run(engine().closeVideo());
  EXPECT_TRUE(Shown("startFace"));

  // Audio only: its own face as soon as the program information says so.
  Play("udp://127.0.0.1:6003");
  Event(ProgramChanged(Pat({1}), {Pmt(1, {services_testing::AudioStream(257, "eng")})}, {-1}, {257}, 1));
  EXPECT_TRUE(Shown("audioOnlyFace"));
  EXPECT_FALSE(Shown("videoFace"));
  Run(engine().closeVideo());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(ViewsTest, ShortcutsReachTheirActions) {
  ASSERT_EQ(QGuiApplication::focusWindow(), &view);
  Play("udp://127.0.0.1:6001");
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256)}), Pmt(2, {VideoStream(512)})}, {256, 512}, {-1, -1}, 1));
  host.ClearCalls();
  scheduler.advance(300);
  Key(Qt::Key_P);
  scheduler.advance(100);
  Key(Qt::Key_P);  // within 250 ms
  Key(Qt::Key_P, Qt::ShiftModifier);  // not P
  EXPECT_EQ(host.CallsOf("setProgramNumber").size(), 1u) << warnings.join("\n").toStdString();

  registry().get<VolumeState>().setVolume(50);
  Key(Qt::Key_Up, Qt::ControlModifier);
  Key(Qt::Key_Up, Qt::ControlModifier);
  Key(Qt::Key_Up, Qt::ControlModifier);
  Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(registry().get<VolumeState>().volume(), 52);

  // While the barrier is up no shortcut works.
  registry().get<ModalBarrierState>().setShowing(true);
  Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(registry().get<VolumeState>().volume(), 52);
  registry().get<ModalBarrierState>().setShowing(false);

  Key(Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(engine().showDebugTime());
  EXPECT_TRUE(Shown("latencyTime"));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();  // the switch's notice too
}

TEST_F(ViewsTest, TheBottomBarFoldsItsButtonsAt825) {
  for (const auto& [width, wide] : {std::pair{825, false}, std::pair{826, true}}) {
    SCOPED_TRACE(width);
    view.resize(width, 720);
    ui_testing::Drain();
    EXPECT_EQ(Shown("snapshotButton"), wide);
    EXPECT_EQ(Shown("audioTracksButton"), wide);
    EXPECT_EQ(Shown("moreOptionsButton"), !wide);
  }
}

TEST_F(ViewsTest, TheProgramAndOverlayMenusOpenWithTheirEntries) {
  Play("udp://127.0.0.1:6002");
  Event(ProgramChanged(Pat({1, 2}), {Pmt(1, {VideoStream(256)}), Pmt(2, {VideoStream(512)})}, {256, 512}, {-1, -1}, 1));
  for (const char* name : {"programMenuButton", "overlaysButton"}) {
    SCOPED_TRACE(name);
    QQuickItem* button = Find(name);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "showButtonMenu"));
    ui_testing::Drain();
    QObject* menu = button->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr) << "no menu opened";
    EXPECT_TRUE(registry().get<PlayerControlState>().lockOutHidingControls());
    QMetaObject::invokeMethod(menu, "close");
    ui_testing::Drain();
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
