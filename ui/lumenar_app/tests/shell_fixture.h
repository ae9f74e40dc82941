// What the shell's tests share: the application's registry filled as the program fills it,
// on a manual clock, with the host API answered by a fake of the plugin, a temporary
// documents folder, the command line's output and the process's exit caught.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "glint/glint_messenger.h"
#include "lumenar_app/services/commandline_options.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/app_data.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/src/messages.g.h"
#include "ondrel_glint/testing/ondrel_fake_host.h"
#include "services_fixture.h"
#include "testing/manual_scheduler.h"
#include "testing/ui_test_support.h"

namespace shell_testing {

// A window manager that records what it is asked.
class FakeWindows : public glint::WindowManager {
 public:
  void WaitUntilReadyToShow(std::function<void()> ready) override { ready(); }
  void SetTitleBarHidden(bool) override {}
  // The one piece of window state that reads back what was set; maximized and minimized stay false
  // even after the matching request, so those are checked through `calls`.
  bool IsFullScreen() override { return fullScreen; }
  void SetFullScreen(bool on) override { fullScreen = on; }
  bool IsMaximized() override { return false; }
  void Maximize() override { calls << "maximize"; }
  void Unmaximize() override { calls << "unmaximize"; }
  bool IsMinimized() override { return false; }
  void Minimize() override { calls << "minimize"; }
  void Restore() override {}
  glint::Rect GetBounds() override { return {}; }
  void SetBounds(const glint::Rect&) override {}
  void SetSize(double, double) override {}
  void SetMinimumSize(double, double) override {}
  void Center() override {}
  void SetBackgroundColor(uint32_t) override {}
  void SetSkipTaskbar(bool) override {}
  void Show() override {}
  void Focus() override {}
  bool IsAlwaysOnTop() override { return false; }
  void SetAlwaysOnTop(bool) override {}
  void StartDragging() override {}
  // The edges are logged as a plain number: a request with 5 adds "resize 5".
  bool StartResizing(int edges) override {
    calls << QStringLiteral("resize %1").arg(edges);
    return true;
  }
  void AddListener(glint::WindowListener*) override {}
  void RemoveListener(glint::WindowListener*) override {}

  QStringList calls;
  bool fullScreen = false;
};

// The machine's network interfaces as the test gives them (IPv4 only).
class FakeInterfaces : public lumenar::NetworkInterfaceSource {
 public:
  // Any family other than IPv4 gets an empty list, so IPv6 looks absent.
  QList<Interface> interfaces(QAbstractSocket::NetworkLayerProtocol family) override {
    return family == QAbstractSocket::IPv4Protocol ? v4 : QList<Interface>();
  }
  std::vector<glint::ConnectivityKind> connectivity() override { return {glint::ConnectivityKind::kEthernet}; }
  QList<Interface> v4{{"eth0", {QHostAddress("192.168.1.10")}}, {"eth1", {QHostAddress("10.1.0.7")}}};
};

// The registry, default messenger, scheduler and exit hook are process-wide: the constructor
// installs them and the destructor takes them down, so two of these fixtures must not be alive at
// once.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    ondrel_glint::SetDefaultMessenger(hub.UiEnd());
    // The fake host reads the same manual clock, so its time moves only when a test advances the
    // scheduler.
    host.now = [this] { return scheduler.nowMs(); };
    lumenar::setAppScheduler(&scheduler);
    // The status is recorded and control returns to the caller, so code after an exit request
    // still runs here.
    lumenar::setProcessExit([this](int status) { exits.push_back(status); });
    // Before the others: a service is registered once, the first time.
    registry().registerLazySingleton<lumenar::NetworkInterfaceState>(
        [this] { return std::make_unique<lumenar::NetworkInterfaceState>(scheduler, interfaces); });
    lumenar::registerServices(registry(), scheduler, hub.UiEnd());
    // Set before a test body runs; ReadFile() relies on the same "data" subfolder.
    registry().get<lumenar::AppData>().setPath(folder.filePath("data"));
    options().writeLine = [this](const QString& line) { lines << line; };
  }
  ~ShellTest() override {
    // Services go first, while the scheduler, hub and interfaces they were built with still exist;
    // members are destroyed only after this body.
    registry().reset();
    // The installed hook captures this fixture and would dangle if left in place.
    lumenar::setProcessExit(nullptr);
    lumenar::setAppScheduler(nullptr);
    ondrel_glint::SetDefaultMessenger(nullptr);
  }

  static lumenar::ServiceRegistry& registry() { return lumenar::ServiceRegistry::instance(); }
  lumenar::VideoPlayerEngine& engine() { return registry().get<lumenar::VideoPlayerEngine>(); }
  lumenar::AppPrefs& prefs() { return registry().get<lumenar::AppPrefs>(); }
  lumenar::CommandLineOptions& options() { return registry().get<lumenar::CommandLineOptions>(); }

  // Steps the clock 1 ms at a time until the future settles. One already settled costs no time;
  // with the default limit at most 3001 steps run, since the bound is inclusive. On a timeout the
  // expectation fails but the unsettled future is still returned.
  template <typename T>
  ondrel_glint::Future<T> Run(ondrel_glint::Future<T> future, int limitMs = 3000) {
    for (int waited = 0; !future.IsSettled() && waited <= limitMs; ++waited) scheduler.advance(1);
    EXPECT_TRUE(future.IsSettled());
    return future;
  }

  void Play(const lumenar::ItemData& item) {
    EXPECT_TRUE(Run(engine().playVideo(item)).Get());
    scheduler.advance(0);
  }
  void Play(const QString& url) { Play(lumenar::ItemData(QString(), url)); }

  // The player's ID is read at each call. A failed assertion leaves only this function, so the
  // calling test carries on.
  void Event(const glint::ValueMap& event) {
    ASSERT_TRUE(host.SendEvent(engine().playerID(), event)) << "nobody listens";
    scheduler.advance(0);
  }

  // The input reader's statistics at the next poll: a live or a dead UDP link.
  void SetConnected(bool connected) {
    // Replaces the whole reader statistics; connected gives
    // {"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":"1"}}]}}, with the rate as a
    // string.
    host.ioStatsJson[ondrel_glint::kNodeInputReader] =
        std::string(R"({"input_stats":{"endpoints":[{"add_counter":{"bitrate_bps":")") + (connected ? "1" : "0") + "\"}}]}}";
  }

  // A file that cannot be opened reads as an empty string, the same as an empty file.
  QString ReadFile(const char* name) {
    QFile file(folder.filePath(QStringLiteral("data/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Parsed from disk, not from the live preferences; a missing or malformed file gives an empty
  // object.
  QJsonObject StoredPrefs() { return QJsonDocument::fromJson(ReadFile(lumenar::AppPrefs::kFileName).toUtf8()).object(); }

  // Declared before `host`, which is built from its native end and so must also be destroyed
  // first.
  glint::MessageHub hub;
  ui_testing::ManualScheduler scheduler;
  FakeInterfaces interfaces;
  ondrel_glint::fakes::FakeOndrelHost host{hub.NativeEnd()};
  QTemporaryDir folder;
  QStringList lines;
  std::vector<int> exits;
};

}  // namespace shell_testing
