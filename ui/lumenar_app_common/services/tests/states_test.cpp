// The small state services: the log, the right panel, full screen and the controls' hiding,
// and the network interfaces.
#include <QClipboard>
#include <QGuiApplication>

#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "services_fixture.h"

using namespace lumenar;
using services_testing::Pat;
using services_testing::Pmt;
using services_testing::ProgramChanged;
using services_testing::ServicesTest;
using services_testing::VideoStream;

namespace {

// A window whose state is held in public fields, so a test can set the bounds directly and read
// back what the services did. Operations without a field here do nothing.
class FakeWindows : public glint::WindowManager {
 public:
  // The callback runs at once, within the call, so no waiting is needed in tests.
  void WaitUntilReadyToShow(std::function<void()> ready) override { ready(); }
  void SetTitleBarHidden(bool) override {}
  bool IsFullScreen() override { return fullScreen; }
  // Calls are recorded even when the value doesn't change, so a test can check the sequence as
  // well as the final state.
  void SetFullScreen(bool value) override {
    fullScreen = value;
    fullScreenCalls.push_back(value);
  }
  bool IsMaximized() override { return false; }
  void Maximize() override {}
  void Unmaximize() override {}
  bool IsMinimized() override { return false; }
  void Minimize() override {}
  void Restore() override {}
  glint::Rect GetBounds() override { return bounds; }
  void SetBounds(const glint::Rect& b) override { bounds = b; }
  void SetSize(double w, double h) override { bounds.width = w, bounds.height = h; }
  void SetMinimumSize(double, double) override {}
  void Center() override {}
  void SetBackgroundColor(uint32_t) override {}
  void SetSkipTaskbar(bool) override {}
  void Show() override {}
  void Focus() override {}
  bool IsAlwaysOnTop() override { return onTop; }
  void SetAlwaysOnTop(bool value) override {
    onTop = value;
    onTopCalls.push_back(value);
  }
  void StartDragging() override {}
  bool StartResizing(int) override { return false; }
  void AddListener(glint::WindowListener*) override {}
  void RemoveListener(glint::WindowListener*) override {}

  // The width of 1073 leaves room on the 1920 wide display for a panel of 390, as 1073 + 390 =
  // 1463.
  glint::Rect bounds{10, 20, 1073, 720};
  bool fullScreen = false;
  bool onTop = false;
  std::vector<bool> fullScreenCalls, onTopCalls;
};

// One display at the origin, whose width a test can change through the field.
class FakeScreens : public glint::ScreenInfo {
 public:
  std::vector<glint::DisplayInfo> GetAllDisplays() override { return {GetPrimaryDisplay()}; }
  glint::DisplayInfo GetPrimaryDisplay() override {
    glint::DisplayInfo display;
    display.bounds = {0, 0, width, 1080};
    return display;
  }
  glint::Point GetCursorScreenPoint() override { return {}; }
  double width = 1920;
};

// Adds the window and screen fakes to the shared services. They are reached through the global
// uiPlatform(), so the pointers are set before any service is asked for.
class StatesTest : public ServicesTest {
 protected:
  StatesTest() {
    uiPlatform().windowManager = &windows;
    uiPlatform().screens = &screens;
    registry.registerLazySingleton<PlayerControlState>(
        [this] { return std::make_unique<PlayerControlState>(registry, scheduler); });
  }
  // This body runs before windows and screens are destroyed, and the base destructor resets the
  // registry only after that. Clearing the global here means that services being destroyed find no
  // pointer to a fake that is already gone.
  ~StatesTest() override { uiPlatform() = UiPlatform(); }

  // The order is fixed: playing opens the player and gives it the ID that Event() needs, and the
  // programChanged event then makes it ready. Video 256 is selected and audio is -1, which is
  // enough for playerReady().
  void ReadyPlayer() {
    ASSERT_TRUE(Run(engine().playVideo(ItemData("", "udp://:5000"))).Get());
    scheduler.advance(0);
    Event(ProgramChanged(Pat({1}), {Pmt(1, {VideoStream(256)})}, {256}, {-1}, 1));
    ASSERT_TRUE(engine().playerReady());
  }

  FakeWindows windows;
  FakeScreens screens;
};

class FakeInterfaces : public NetworkInterfaceSource {
 public:
  // Any family other than IPv4 gets the v6 list.
  QList<Interface> interfaces(QAbstractSocket::NetworkLayerProtocol family) override {
    return family == QAbstractSocket::IPv4Protocol ? v4 : v6;
  }
  std::vector<glint::ConnectivityKind> connectivity() override { return kinds; }
  QList<Interface> v4, v6;
  std::vector<glint::ConnectivityKind> kinds{glint::ConnectivityKind::kWifi};
};

}  // namespace

TEST_F(StatesTest, LogKeepsTheLast2000LinesAndCopiesThemJoined) {
  LoggerState& logger = registry.get<LoggerState>();
  // The clipboard starts with other text, so the check shows that copying an empty log overwrites
  // it with an empty string.
  QGuiApplication::clipboard()->setText("old");
  logger.copyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
  // 2001 lines go in, numbered 0 to 2000, so the oldest is dropped and "1\n" moves to index 0. The
  // lines bring their own newlines, so the copied text is joined without a separator.
  for (int i = 0; i < 2001; ++i) logger.log(QString("%1\n").arg(i));
  EXPECT_EQ(logger.lines().size(), 2000);
  EXPECT_EQ(logger.lines().get(0), QString("1\n"));
  logger.copyToClipboard();
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("1\n2\n3\n"));
  EXPECT_FALSE(logger.loggerShowing());
}

TEST_F(StatesTest, RightPanelGrowsTheWindowWhereTheDisplayAllows) {
  RightPanelState& panel = registry.get<RightPanelState>();
  // The trigger is a value that flips, not a flag that is set, so it has to be compared with the
  // value from before.
  bool pulse = panel.animationTrigger();
  panel.open();
  EXPECT_TRUE(panel.isOpening());
  EXPECT_NE(panel.animationTrigger(), pulse);
  // The window can grow to 1463 within 1920, so the video area keeps its whole 1073.
  EXPECT_EQ(panel.centerWidth, 1073);
  EXPECT_EQ(panel.windowBounds.width(), 1073);
  panel.opened();
  EXPECT_TRUE(panel.isOpen());

  // A maximised window keeps its width: the panel takes it from the video area.
  windows.bounds = {0, 0, 1920, 1080};
  panel.panelWidth = 0;
  panel.open();
  EXPECT_EQ(panel.centerWidth, 1920 - 390);
  EXPECT_EQ(panel.windowBounds.width(), 1920 - 390);

  // No animation runs in this test, so the width it would have reached is set by hand. close()
  // keeps it in closingFromWidth before panelWidth goes to 0.
  panel.panelWidth = 390;
  panel.close();
  EXPECT_TRUE(panel.isClosing() && panel.isAnimating());
  EXPECT_EQ(panel.panelWidth, 0);  // the window fills the display
  EXPECT_EQ(panel.closingFromWidth, 390);
  // Here the window is narrower than the display, so closing takes the panel's width off the
  // window: 1463 - 390 leaves a bar of 1073, and panelWidth stays at 390.
  windows.bounds = {0, 0, 1463, 720};
  panel.panelWidth = 390;
  panel.close();
  EXPECT_EQ(panel.barWidth, 1073);
  EXPECT_EQ(panel.panelWidth, 390);
  panel.openedForLog = true;
  panel.closed();
  EXPECT_TRUE(panel.isClosed());
  EXPECT_FALSE(panel.openedForLog);
  // Dragging starts from the window's bounds at this moment, hence 1463 and not the 1073 of the
  // bar.
  panel.startDragging();
  EXPECT_TRUE(panel.isDragging());
  EXPECT_EQ(panel.dragStartBounds.width(), 1463);
}

TEST_F(StatesTest, FullScreenHidesTheControlsUnlessLockedOut) {
  PlayerControlState& controls = registry.get<PlayerControlState>();
  // With this preference on, going full screen has to drop the on-top state and leaving has to
  // bring it back, which onTopCalls shows below.
  registry.get<AppPrefs>().prefs().alwaysOnTop = true;
  Run(controls.onPressToggleFullScreen());
  EXPECT_FALSE(controls.fullScreen());  // no ready player: nothing

  ReadyPlayer();
  RightPanelState& panel = registry.get<RightPanelState>();
  panel.open();
  panel.opened();
  bool drawerClosed = false;
  controls.isLeftDrawerOpen = [] { return true; };
  controls.closeLeftDrawer = [&] { drawerClosed = true; };
  // The future is kept and not passed to Run(), which would move the clock past the delay under
  // test. The panel and the drawer are closed before any time passes; full screen follows after
  // 250 ms, so 249 is still too early.
  auto toggling = controls.onPressToggleFullScreen();
  EXPECT_TRUE(panel.closeImmediately);
  EXPECT_TRUE(panel.isClosing());
  EXPECT_TRUE(drawerClosed);
  scheduler.advance(249);
  EXPECT_FALSE(controls.fullScreen());
  scheduler.advance(1);
  EXPECT_TRUE(controls.fullScreen() && controls.fullScreenState());
  EXPECT_TRUE(windows.fullScreen);
  EXPECT_EQ(windows.onTopCalls, std::vector<bool>{false});

  // The hiding time of 3000 ms already runs from entering full screen, without any pointer
  // movement.
  scheduler.advance(3000);
  EXPECT_FALSE(controls.controlsVisible());
  controls.mouseMovedResetTimer();
  EXPECT_TRUE(controls.controlsVisible());
  // Locking out holds the controls visible however long it lasts. Releasing it starts a whole new
  // hiding time: still visible at 2999 ms, hidden at 3000.
  controls.setLockOutHidingControls(true);
  scheduler.advance(10000);
  EXPECT_TRUE(controls.controlsVisible());
  controls.setLockOutHidingControls(false);
  scheduler.advance(2999);
  EXPECT_TRUE(controls.controlsVisible());
  scheduler.advance(1);
  EXPECT_FALSE(controls.controlsVisible());
  // This shows the hidden controls again and leaves no timer running, so they outlast the usual
  // 3000 ms.
  controls.mouseOnControlStopTimer();
  scheduler.advance(5000);
  EXPECT_TRUE(controls.controlsVisible());

  // Leaving takes effect without advancing the clock, and no hiding timer may be left behind.
  controls.exitFullScreen();
  EXPECT_FALSE(controls.fullScreen() || windows.fullScreen || controls.hasHideTimer());
  EXPECT_EQ(windows.onTopCalls, (std::vector<bool>{false, true}));
}

// Only a change of the pointer's place is a movement: a report of the place last seen (Qt Quick
// hovers a resting pointer again on each frame in which something changed, and when a part
// appears under it) leaves the hiding time running, and so does a place seen anywhere else in
// the window before.
TEST_F(StatesTest, OnlyAChangeOfThePointersPlaceRestartsTheHidingTime) {
  PlayerControlState& controls = registry.get<PlayerControlState>();
  // Full screen is set directly, so this test needs neither a ready player nor the delay of the
  // toggle.
  controls.setFullScreen(true);
  const QPointF band(500, 100), nudged(500.5, 100), elsewhere(20, 700);
  const struct {
    const char* what;
    QPointF at;
    bool seenByTheWindow;  // else reported by the band
    bool movement;
  } steps[] = {
      {"a first place", band, false, true},
      {"the same place again", band, false, false},
      {"half a pixel on", nudged, false, true},
      {"a place seen by the window", elsewhere, true, false},
      {"that place, now over the band", elsewhere, false, false},
      {"back to the first place", band, false, true},
  };
  // The steps share one PlayerControlState, and each is judged against the place left by the step
  // before, so their order is part of the test.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    controls.mouseOnControlStopTimer();
    controls.mouseOffControlStartTimer();  // shown, with the whole hiding time ahead
    scheduler.advance(1000);
    if (step.seenByTheWindow) {
      // Seeing a place only remembers it: the timer runs on, and a later report of the same place
      // by the band is no movement.
      controls.pointerSeenAt(step.at);
    } else {
      controls.pointerMovedTo(step.at);
    }
    // This reaches kHideMs since the timer started. Without a movement the controls hide now; a
    // movement at 1000 ms restarted the time, so with 3000 ms they hide at 4000, which the next
    // advance reaches.
    scheduler.advance(PlayerControlState::kHideMs - 1000);
    EXPECT_EQ(controls.controlsVisible(), step.movement);  // a movement put the hiding a second later
    scheduler.advance(1000);
    EXPECT_FALSE(controls.controlsVisible());
  }
}

TEST(NetworkInterfaceState, ListsRefreshAndNotifyOnlyOnChange) {
  ui_testing::ManualScheduler scheduler;
  // The scheduler and the source are declared before the state that refers to them, so they are
  // destroyed after it.
  FakeInterfaces source;
  // The entries cover the filters: eth0 has two addresses and only the first is listed, Ethernet
  // is left out while the connection is Wi-Fi, and an interface without addresses is skipped.
  source.v4 = {{"eth0", {QHostAddress("10.0.0.2"), QHostAddress("10.0.0.3")}},
               {"Wi-Fi", {QHostAddress("192.168.1.5")}},
               {"Ethernet", {QHostAddress("172.16.0.1")}},
               {"empty", {}}};
  source.v6 = {{"eth0", {QHostAddress("2001:db8::2")}}};
  NetworkInterfaceState state(scheduler, source);
  int notified = 0;
  QObject::connect(&state, &NetworkInterfaceState::interfacesChangedChanged, [&] { ++notified; });
  state.initialize();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(state.localIPList(), (QList<InterfaceEntry>{{"IPv4", "eth0", "10.0.0.2"},
                                                        {"IPv4", "Wi-Fi", "192.168.1.5"},
                                                        {"IPv6", "eth0", "2001:db8::2"}}));
  // This list holds IPv4 only and starts with an Auto entry whose address is empty, while
  // localIPList() covers both families and has no Auto.
  EXPECT_EQ(state.localInterfaceList(),
            (QList<InterfaceEntry>{{"IPv4", "Auto", ""}, {"IPv4", "eth0", "10.0.0.2"}, {"IPv4", "Wi-Fi", "192.168.1.5"}}));
  // The lists are read again after 5000 ms, but equal results send no signal.
  scheduler.advance(5000);
  EXPECT_EQ(notified, 1);  // the same lists

  // The connection kind and an IPv6 address change together, yet one refresh sends one
  // notification, so the count goes from 1 to 2. Ethernet takes the place of Wi-Fi, and eth0 is
  // listed in both cases.
  source.kinds = {glint::ConnectivityKind::kEthernet};  // Wi-Fi lost, Ethernet up
  source.v6 = {{"eth0", {QHostAddress("2001:db8::9")}}};
  scheduler.advance(5000);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(state.localInterfaceList(), (QList<InterfaceEntry>{{"IPv4", "Auto", ""},
                                                               {"IPv4", "eth0", "10.0.0.2"},
                                                               {"IPv4", "Ethernet", "172.16.0.1"}}));
  EXPECT_EQ(state.getLocalAddressForNetworkInterface("Ethernet"), "172.16.0.1");
  // Auto and an unknown name both give an empty string, so a caller can't tell them apart by the
  // result.
  EXPECT_EQ(state.getLocalAddressForNetworkInterface("Auto"), "");
  EXPECT_EQ(state.getLocalAddressForNetworkInterface("nope"), "");
  // The future is settled on return, without advancing the clock. Its three entries are eth0 and
  // Ethernet for IPv4 and eth0 for IPv6.
  auto list = state.getLocalIPList();
  ASSERT_TRUE(list.IsSettled());
  EXPECT_EQ(list.Get().size(), 3);
}
