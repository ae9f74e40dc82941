// The shell's views, offscreen, over the same fake of the player plugin: the root view loads
// without a QML warning, the main screen's faces and cover follow the player, the page's
// shortcuts reach their actions (P's 250 ms debounce, Ctrl+Up's repeat), and the bottom bar
// trades its two buttons for the more-options menu at 825 pixels.
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtMessageHandler>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>
#include <utility>

#include "lumenar_app/presentation/main_page.h"
#include "lumenar_app/presentation/top_bar.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "shell_fixture.h"
#include "testing/quick_frames.h"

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
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view)) << "the view never became active";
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
  // Anywhere in the window, the overlay's toasts and popups too, through the visual tree.
  QQuickItem* InWindow(const char* name) { return InTree(view.contentItem(), QLatin1String(name)); }
  static QQuickItem* InTree(QQuickItem* item, QLatin1String name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = InTree(child, name)) return found;
    }
    return nullptr;
  }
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
  // The texture may hold the first frame before its events come: no picture is drawn until
  // its shape has been taken in, and then at that shape with the cover gone.
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), -1);
  Event({{"event", "firstFrame"}});
  EXPECT_FALSE(Shown("waitingCover"));
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), -1);
  Event({{"event", "videoRectChanged"}, {"width", int64_t(640)}, {"height", int64_t(480)},
         {"aspectWidth", int64_t(1)}, {"aspectHeight", int64_t(1)}});
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), engine().playerID());
  QQuickItem* picture = qobject_cast<QQuickItem*>(Find("picture"));
  ASSERT_NE(picture, nullptr);
  EXPECT_NEAR(picture->width() / picture->height(), 4.0 / 3, 0.01);
  EXPECT_EQ(Find("streamTitle")->property("text").toString(), "127.0.0.1:6000");
  // A size the plugin told before anyone listened is not told again: the picture is drawn a
  // moment after the first frame's notice all the same.
  Run(engine().closeVideo());
  Play("udp://127.0.0.1:6001");
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
  Event({{"event", "firstFrame"}});
  scheduler.advance(VideoPlayerEngine::kShapeWaitMs - 1);
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), -1);
  scheduler.advance(1);
  EXPECT_EQ(Find("picture")->property("textureId").toLongLong(), engine().playerID());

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

// The stream's title takes the top bar's free middle: a long one is shown whole where it fits
// between the logo and the window buttons (a 300-wide menu cut it at 180 px while half the bar
// stood empty), a longer one is cut clear of both, and the face stays in the middle. In full
// screen the band does the same beside its logo.
TEST_F(ViewsTest, TheTopBarsTitleTakesTheFreeWidth) {
  auto shownTitle = [this]() -> QQuickItem* {
    for (QQuickItem* item : view.rootObject()->findChildren<QQuickItem*>("streamTitle")) {
      if (item->isVisible()) return item;
    }
    return nullptr;
  };
  auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
  QQuickItem* sidebar = Find("sidebar_open");
  QQuickItem* minimise = InWindow("windowButton0");
  ASSERT_NE(sidebar, nullptr);
  ASSERT_NE(minimise, nullptr);
  const qreal leftEnd = sceneRect(sidebar->parentItem()).right();
  const qreal rightStart = sceneRect(minimise).left();
  const QString fits = "Camera 1 at the north gate of the third depot, looking east";
  const QString tooLong = QString("Camera 2 on the long road ").repeated(8);
  for (const QString& name : {fits, tooLong}) {
    SCOPED_TRACE(name.toStdString());
    if (engine().playerID() != -1) Run(engine().closeVideo());
    Play(ItemData(name, "udp://127.0.0.1:6004"));
    Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
    ui_testing::Drain();
    view.grabWindow();  // the rows lay their items out as a frame is made
    QQuickItem* title = shownTitle();
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->property("text").toString(), name);
    const qreal whole = title->implicitWidth();
    const QRectF shown = sceneRect(title);
    const QRectF face = sceneRect(title->parentItem());
    std::printf("title %.0f of %.0f px, from %.0f to %.0f, the face from %.0f to %.0f; the sides end at %.0f and begin "
                "at %.0f\n",
                shown.width(), whole, shown.left(), shown.right(), face.left(), face.right(), leftEnd, rightStart);
    if (name == fits) {
      EXPECT_GT(whole, 180.0);
      EXPECT_DOUBLE_EQ(shown.width(), whole) << "a title that fits is cut";
    } else {
      EXPECT_LT(shown.width(), whole);
      EXPECT_GT(shown.width(), (rightStart - leftEnd) / 2) << "a long title is cut short of the free width";
    }
    EXPECT_GT(shown.left(), leftEnd);
    EXPECT_GT(face.left(), leftEnd);
    EXPECT_LT(face.right(), rightStart) << "the face reaches the window buttons";
    EXPECT_NEAR(face.center().x(), view.width() / 2.0, 1.0) << "the face is not in the middle";
  }
  // Full screen: the band's menu, beside its logo at 64 to 158.
  registry().get<PlayerControlState>().setFullScreen(true);
  ui_testing::Drain();
  view.grabWindow();
  QQuickItem* title = shownTitle();
  ASSERT_NE(title, nullptr);
  const QRectF shown = sceneRect(title);
  std::printf("full screen: title %.0f of %.0f px, from %.0f to %.0f\n", shown.width(), title->implicitWidth(),
              shown.left(), shown.right());
  EXPECT_GT(shown.width(), 500.0);
  EXPECT_GT(shown.left(), 158.0);
  EXPECT_LT(sceneRect(title->parentItem()).right(), view.width() - 158.0);
  registry().get<PlayerControlState>().setFullScreen(false);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The top bar's saved-stream toast is one of the bar's own components, made by the toast
// overlay in the context it was declared in; its edit link reaches the bar's state by the bar's
// id and opens the stream's dialog.
TEST_F(ViewsTest, TheTopBarsEditToastReachesTheBar) {
  registry().get<SavedList>().addToList("Rooftop", "udp://127.0.0.1:7200");
  const QString uuid = registry().get<SavedList>().savedList()[0].uuid;
  auto* bar = view.rootObject()->findChild<TopBarState*>();
  ASSERT_NE(bar, nullptr);
  emit bar->showEditToast(uuid);
  const auto until = [this](const char* name) {
    return ui_testing::WaitUntil([this, name] {
      scheduler.advance(10);
      QQuickItem* item = InWindow(name);
      return item != nullptr && item->isVisible();
    });
  };
  ASSERT_TRUE(until("editLink")) << warnings.join("\n").toStdString();
  QQuickItem* toast = InWindow("editToast");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->property("uuid").toString(), uuid);
  ASSERT_TRUE(QMetaObject::invokeMethod(toast, "edit"));
  EXPECT_TRUE(until("stream_name_field")) << warnings.join("\n").toStdString();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

namespace {

glint::Value VolumeArgs(int64_t player, int64_t level) { return glint::ValueList{player, level}; }

}  // namespace

// The slider and the pill behind it rise with the showing flag and follow the volume; a drag
// sets the volume as it goes, holds the controls up, and is not moved by the volume meanwhile.
TEST_F(ViewsTest, TheVolumeSliderAndItsBackgroundFollowTheVolume) {
  Play("udp://127.0.0.1:6010");
  Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256), services_testing::AudioStream(257, "eng")})}, {256}, {257}, 1));
  QQuickItem* control = Find("volumeControl");
  QQuickItem* pill = Find("volumeBackground");
  QQuickItem* slider = Find("volumeSlider");
  ASSERT_TRUE(control && pill && slider);
  EXPECT_EQ(control->height(), 0);
  EXPECT_EQ(pill->height(), 0);
  registry().get<VolumeShowingState>().setShowing(true);
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return control->height() == 240 && pill->height() == 300; }));
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return control->opacity() == 1 && std::abs(pill->opacity() - 0.9) < 1e-6; }));

  VolumeState& volume = registry().get<VolumeState>();
  const struct {
    double volume;
    const char* number;
    double position;  // of the thumb, 0 at the top
    int64_t sent;     // to the player
  } cases[] = {{37.6, "37", 1 - 0.376, 35}, {0, "0", 1, 0}, {100, "100", 0, 253}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume);
    host.ClearCalls();
    volume.setVolume(c.volume);
    scheduler.advance(0);
    EXPECT_EQ(Find("volumeNumber")->property("text").toString(), c.number);
    EXPECT_NEAR(slider->property("visualPosition").toDouble(), c.position, 1e-9);
    ui_testing::Drain();
    QQuickItem* thumb = slider->property("handle").value<QQuickItem*>();
    QQuickItem* number = Find("volumeNumber");
    ASSERT_TRUE(thumb && number);
    const QRectF knob = thumb->mapRectToScene(QRectF(0, 0, thumb->width(), thumb->height()));
    const QRectF figure = number->mapRectToScene(QRectF(0, 0, number->width(), number->height()));
    EXPECT_FALSE(knob.intersects(figure)) << "the thumb covers the number: thumb from " << knob.top() << " to "
                                          << knob.bottom() << ", number from " << figure.top() << " to "
                                          << figure.bottom();
    ASSERT_FALSE(host.CallsOf("setVolume").empty());
    EXPECT_EQ(host.CallsOf("setVolume").back().request, VolumeArgs(engine().playerID(), c.sent));
  }

  // A drag from the thumb at 0 to the top of the track.
  volume.setVolume(0);
  scheduler.advance(0);
  QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
  ASSERT_NE(handle, nullptr);
  const QPoint thumb = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, thumb);
  EXPECT_TRUE(registry().get<PlayerControlState>().lockOutHidingControls());
  QTest::mouseMove(&view, thumb - QPoint(0, 100));
  scheduler.advance(0);
  const double dragged = volume.volume();
  EXPECT_GT(dragged, 30);
  const double thumbAt = slider->property("value").toDouble();
  volume.setVolume(5);  // from elsewhere, while dragged
  scheduler.advance(0);
  EXPECT_EQ(slider->property("value").toDouble(), thumbAt);
  EXPECT_EQ(Find("volumeNumber")->property("text").toString(), "5");  // the number follows any change
  QTest::mouseMove(&view, thumb - QPoint(0, 400));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, thumb - QPoint(0, 400));
  scheduler.advance(0);
  EXPECT_EQ(volume.volume(), 100);
  EXPECT_FALSE(registry().get<PlayerControlState>().lockOutHidingControls());

  registry().get<VolumeShowingState>().setShowing(false);
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return control->height() == 0 && pill->height() == 0 && pill->opacity() == 0; }));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

namespace {

// The hover tip of a control of the bar, and a rest of the pointer on the control (its place
// taken afresh, as the tray moves the bar's right row); whether the tip came up.
QQuickItem* TipOf(QQuickItem* control) {
  for (QQuickItem* child : control != nullptr ? control->childItems() : QList<QQuickItem*>()) {
    if (child->property("suppressed").isValid()) return child;
  }
  return nullptr;
}
bool RestOn(QQuickView& view, QQuickItem* control) {
  ui_testing::Drain();
  const QPoint on = control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
  QTest::mouseMove(&view, on - QPoint(0, 200));
  QTest::mouseMove(&view, on);
  return ui_testing::WaitUntil([&] { return TipOf(control)->property("shown").toBool(); });
}

}  // namespace

// The bar's tips come up on a rest while the controls show, and are held back while they are
// hidden (in full screen, once the pointer has left them for a while).
TEST_F(ViewsTest, TheBarsTipsShowWithTheControls) {
  QQuickItem* button = Find("fullScreenButton");
  QQuickItem* tip = TipOf(button);
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(RestOn(view, button)) << "no tip on a rest";
  // The pointer's leaving is taken in (the tip gone and the hover's end handled) before the
  // controls' hiding time runs: handled late, it would start that time afresh.
  QTest::mouseMove(&view, QPoint(500, 100));
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return !tip->property("shown").toBool(); })) << "the tip stays";
  ui_testing::Drain();
  PlayerControlState& controls = registry().get<PlayerControlState>();
  controls.setFullScreen(true);
  scheduler.advance(PlayerControlState::kHideMs);
  ASSERT_FALSE(controls.controlsVisible());
  // The band, now under the resting pointer, fades out: each frame of the fade hovers it again
  // at the pointer's place, which is no movement.
  QQuickItem* band = Find("fullScreenBand");
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return band->opacity() == 0; })) << "the band came back";
  ASSERT_FALSE(controls.controlsVisible());
  EXPECT_TRUE(tip->property("suppressed").toBool());
  controls.setFullScreen(false);
  EXPECT_FALSE(tip->property("suppressed").toBool());
}

// In full screen a pointer resting over the band or the picture is hovered again, at its place,
// at each frame in which something on screen changed, and when the band or the picture appears
// under it: no movement, so the controls hide on time. A move there shows them and starts their
// hiding time afresh.
TEST_F(ViewsTest, OnlyAMoveOfThePointerHoldsTheControls) {
  PlayerControlState& controls = registry().get<PlayerControlState>();
  // One frame with the picture changed, the hovers that Qt Quick makes at that frame done.
  auto redraw = [&] { return ui_testing::DrawFrame(view, Find("picture")); };
  const struct {
    const char* where;
    QPoint at;
  } places[] = {{"the band", {500, 100}}, {"the picture", {500, 450}}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.where);
    Play("udp://127.0.0.1:6004");
    SetConnected(true);
    QTest::mouseMove(&view, place.at);
    ui_testing::Drain();
    controls.setFullScreen(true);
    ASSERT_TRUE(redraw());
    scheduler.advance(1000);
    Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
    Event({{"event", "firstFrame"}});
    ASSERT_TRUE(Shown("videoFace"));
    ASSERT_TRUE(redraw());
    scheduler.advance(1000);
    ASSERT_TRUE(redraw());
    scheduler.advance(PlayerControlState::kHideMs - 2000);
    EXPECT_FALSE(controls.controlsVisible());
    ASSERT_TRUE(redraw());
    EXPECT_FALSE(controls.controlsVisible());

    QTest::mouseMove(&view, place.at + QPoint(3, 0));
    EXPECT_TRUE(controls.controlsVisible());
    scheduler.advance(1000);
    QTest::mouseMove(&view, place.at);
    ASSERT_TRUE(redraw());
    scheduler.advance(PlayerControlState::kHideMs - 1);
    EXPECT_TRUE(controls.controlsVisible());
    scheduler.advance(1);
    EXPECT_FALSE(controls.controlsVisible());
    controls.setFullScreen(false);
    Run(engine().closeVideo());
  }
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The tray toggle's tip goes as soon as the tray sets off (from a shortcut or the log, say, with
// the pointer still on the toggle); once the tray stands still again a rest brings back the tip
// with its other text.
TEST_F(ViewsTest, TheTrayTogglesTipHidesWhileTheTrayMoves) {
  QQuickItem* toggle = Find("bottom_bar_tray_toggle");
  QQuickItem* tip = TipOf(toggle);
  ASSERT_NE(tip, nullptr);
  auto shown = [&] { return tip->property("shown").toBool(); };
  RightPanelState& tray = registry().get<RightPanelState>();
  bool suppressedOnTheWay = false;
  QObject::connect(&tray, &RightPanelState::panelStateChanged, tip, [&] {
    if (tray.isAnimating()) suppressedOnTheWay = tip->property("suppressed").toBool();
  });

  ASSERT_TRUE(RestOn(view, toggle)) << "no tip on a rest";
  EXPECT_EQ(tip->property("message").toString(), "Open Tray");
  tray.open();
  EXPECT_TRUE(suppressedOnTheWay);
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return !shown(); })) << "the tip stays over the opening tray";
  ASSERT_TRUE(tray.isOpen());
  ASSERT_TRUE(RestOn(view, toggle)) << "no tip over the open tray's toggle";
  EXPECT_EQ(tip->property("message").toString(), "Close Tray");
  suppressedOnTheWay = false;
  tray.close();
  EXPECT_TRUE(suppressedOnTheWay);
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return !shown(); })) << "the tip stays over the closing tray";
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The file dialog raises the barrier (no shortcut works) and starts in the last folder; a chosen
// file heads the recent list, becomes the last folder and plays; a cancel changes nothing.
TEST_F(ViewsTest, TheOpenFileDialogPlaysTheChosenFile) {
  QTemporaryDir media;
  const QString clip = media.filePath("clip one.ts");
  QFile(clip).open(QIODevice::WriteOnly);
  prefs().prefs().lastFilePath = media.path();
  QObject* dialog = view.rootObject()->findChild<QObject*>("openFileDialog");
  ASSERT_NE(dialog, nullptr);
  ModalBarrierState& barrier = registry().get<ModalBarrierState>();
  VolumeState& volume = registry().get<VolumeState>();
  volume.setVolume(50);

  for (const bool choose : {false, true}) {
    SCOPED_TRACE(choose);
    Key(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(barrier.showing());
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(media.path()));
    EXPECT_TRUE(Shown("modalBarrier"));
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(volume.volume(), 50);
    ASSERT_TRUE(ui_testing::WaitUntil([&] { return dialog->property("visible").toBool(); }));
    if (choose) {
      // The dialog of Qt's own drawing: the file picked in its list, then its Open.
      QObject* picker = nullptr;
      for (QObject* object : view.contentItem()->window()->findChildren<QObject*>()) {
        if (object->inherits("QQuickFileDialogImpl")) picker = object;
      }
      ASSERT_NE(picker, nullptr);
      picker->setProperty("selectedFile", QUrl::fromLocalFile(clip));
      EXPECT_TRUE(QMetaObject::invokeMethod(picker, "accept"));
    } else {
      EXPECT_TRUE(QMetaObject::invokeMethod(dialog, "reject"));
    }
    ui_testing::WaitUntil([&] { return !barrier.showing(); }, 2000);
    scheduler.advance(10);
    EXPECT_FALSE(barrier.showing());
    EXPECT_FALSE(Shown("modalBarrier"));
  }
  const QString uri = QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded);
  ASSERT_FALSE(registry().get<RecentList>().recentList().isEmpty());
  EXPECT_EQ(registry().get<RecentList>().recentList()[0].url, uri);
  EXPECT_EQ(registry().get<RecentList>().recentList().size(), 1);  // the cancel added nothing
  EXPECT_EQ(prefs().prefs().lastFilePath, media.path() + "/");
  EXPECT_EQ(StoredPrefs().value("lastFilePath").toString(), media.path() + "/");
  ASSERT_EQ(host.CallsOf("open").size(), 1u);
  EXPECT_EQ(std::get<glint::ValueList>(host.CallsOf("open")[0].request)[0], glint::Value(uri.toStdString()));
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// The hidden decoder menu: the fourteen decoders in order in the middle of the window, none
// marked until one is chosen; the choice is the player's decoder, a dismissal changes nothing.
TEST_F(ViewsTest, TheDecoderPopupChoosesThePlayersDecoder) {
  QQuickItem* page = Find("lumenarPage");
  auto open = [&] {
    QVariant menu;
    QMetaObject::invokeMethod(page, "showHWPopupMenu", Q_RETURN_ARG(QVariant, menu));
    ui_testing::Drain();
    return menu.value<QObject*>();
  };
  auto entries = [](QObject* menu) {
    QStringList texts, marked;
    for (const QVariant& entry : menu->property("entries").toList()) {
      const QVariantMap fields = entry.toMap();
      texts << fields.value("text").toString();
      if (fields.value("isCurrentChoice").toBool()) marked << fields.value("text").toString();
      EXPECT_EQ(fields.value("height").toInt(), 48);
      EXPECT_EQ(fields.value("isCurrentChoice").toBool(), fields.value("checked").toBool());
    }
    return std::pair{texts, marked};
  };
  QObject* menu = open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(entries(menu).first, LumenarPageState::decoderNames());
  EXPECT_TRUE(entries(menu).second.isEmpty());
  // 48 + 40 per entry, at most half the window, centred on the window's middle.
  EXPECT_EQ(menu->property("height").toDouble(), 360);
  EXPECT_EQ(menu->property("y").toDouble(), 360 - 180);
  QPointer<QObject> closing(menu);
  QMetaObject::invokeMethod(menu, "close");
  ui_testing::WaitUntil([&] { return !closing || !closing->property("visible").toBool(); });
  ui_testing::Drain();
  EXPECT_EQ(engine().decoderName(), "");

  menu = open();
  QMetaObject::invokeMethod(menu, "choose", Q_ARG(QVariant, QVariant("vaapi")));
  EXPECT_TRUE(ui_testing::WaitUntil([&] { return engine().decoderName() == "vaapi"; })) << "after the menu's close";
  menu = open();
  EXPECT_EQ(entries(menu).second, QStringList{"vaapi"});
  QMetaObject::invokeMethod(menu, "close");
  ui_testing::Drain();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

// A stream that waits for its sender offers the local addresses: the picker marks the chosen
// one, the copy button copies it, and a change of the network closes the open menu and goes
// back to the first address.
TEST_F(ViewsTest, TheAddressPickerCopiesTheChosenAddressAndStartsOverOnANetworkChange) {
  registry().get<NetworkInterfaceState>().updateLocalIPList();
  Play("udp://:6020");
  scheduler.advance(1000);
  ASSERT_TRUE(Shown("localAddressRow"));
  QQuickItem* button = Find("addressMenuButton");
  ASSERT_TRUE(ui_testing::WaitUntil([&] {
    scheduler.advance(10);
    return button != nullptr && button->isVisible();
  })) << "no menu for two addresses";
  auto open = [&] {
    QMetaObject::invokeMethod(button, "showButtonMenu");
    ui_testing::Drain();
    return button->property("menu").value<QObject*>();
  };
  QObject* menu = open();
  ASSERT_NE(menu, nullptr);
  const QVariantList shown = menu->property("entries").toList();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].toMap().value("text").toString(), "eth0 - 192.168.1.10");
  EXPECT_EQ(shown[1].toMap().value("text").toString(), "eth1 - 10.1.0.7");
  EXPECT_TRUE(shown[0].toMap().value("checked").toBool());
  EXPECT_EQ(shown[0].toMap().value("contentWidth").toDouble(), 376);
  QMetaObject::invokeMethod(menu, "choose", Q_ARG(QVariant, QVariant(1)));
  ASSERT_TRUE(ui_testing::WaitUntil([&] { return !button->property("menu").value<QObject*>(); }));
  QQuickItem* copy = Find("addressCopyButton");
  const QPointF centre = copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.1.0.7");
  menu = open();
  EXPECT_TRUE(menu->property("entries").toList()[1].toMap().value("checked").toBool());

  interfaces.v4 = {{"eth0", {QHostAddress("192.168.1.10")}}, {"wlan0", {QHostAddress("172.16.0.3")}}};
  registry().get<NetworkInterfaceState>().updateLocalIPList();
  EXPECT_TRUE(ui_testing::WaitUntil([&] {
    scheduler.advance(10);
    return !button->property("menu").value<QObject*>();
  })) << "the menu of the old list stays open";
  menu = open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->property("entries").toList()[1].toMap().value("text").toString(), "wlan0 - 172.16.0.3");
  EXPECT_TRUE(menu->property("entries").toList()[0].toMap().value("checked").toBool());
  QMetaObject::invokeMethod(menu, "close");
  ui_testing::Drain();
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}
