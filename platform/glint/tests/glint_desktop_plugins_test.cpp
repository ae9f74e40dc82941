// The five desktop plugins, registered the way the runner does, used through the interfaces
// the UI fetches from its engine.
#include <QDesktopServices>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryFile>
#include <QtTest>

#include "glint/plugins/glint_desktop_plugins.h"
#include "glint_stderr_capture.h"

using namespace glint;

namespace {

// An upper bound, not a delay: the QTRY macros poll and go on as soon as the condition holds.
constexpr int kWaitMs = 5000;

struct RecordingListener : WindowListener {
  std::vector<std::string> events;
  void OnWindowMinimize() override { events.push_back("minimize"); }
  void OnWindowMaximize() override { events.push_back("maximize"); }
  void OnWindowUnmaximize() override { events.push_back("unmaximize"); }
  void OnWindowRestore() override { events.push_back("restore"); }
  void OnWindowEnterFullScreen() override { events.push_back("enter-full-screen"); }
  void OnWindowLeaveFullScreen() override { events.push_back("leave-full-screen"); }
};

// setUrlHandler calls its target by slot name, so this has to be a QObject with a public slot
// `open` that takes a QUrl.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace

class GlintDesktopPluginsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ViewController> controller_;

  Engine* engine() { return controller_->GetEngine(); }

 private slots:
  // Qt Test runs init() before and cleanup() after each test function, so every test gets its own
  // engine with freshly registered plugins. A failed check here skips the test itself.
  void init() {
    controller_ = std::make_unique<ViewController>(400, 300, Project("glint_test_data"));
    QVERIFY(engine() != nullptr);
    GlintConnectivityPluginRegisterWithRegistrar(engine()->GetRegistrarForPlugin(kConnectivityPluginName));
    GlintFileDropPluginRegisterWithRegistrar(engine()->GetRegistrarForPlugin(kFileDropPluginName));
    GlintScreenPluginRegisterWithRegistrar(engine()->GetRegistrarForPlugin(kScreenPluginName));
    GlintUrlLauncherPluginRegisterWithRegistrar(engine()->GetRegistrarForPlugin(kUrlLauncherPluginName));
    GlintWindowManagerPluginRegisterWithRegistrar(engine()->GetRegistrarForPlugin(kWindowManagerPluginName));
  }
  void cleanup() { controller_.reset(); }

  void everyInterfaceIsPublishedAndGoesWithTheEngine() {
    QVERIFY(engine()->Find<Connectivity>() != nullptr);
    QVERIFY(engine()->Find<FileDrop>() != nullptr);
    QVERIFY(engine()->Find<ScreenInfo>() != nullptr);
    QVERIFY(engine()->Find<UrlLauncher>() != nullptr);
    QVERIFY(engine()->Find<WindowManager>() != nullptr);
    QVERIFY(!engine()->Find<Connectivity>()->CheckConnectivity().empty());
    StderrCapture err;
    GlintScreenPluginRegisterWithRegistrar(nullptr);
    QVERIFY(err.Text().find("no registrar") != std::string::npos);
  }

  void windowRequestsReachTheTopLevelWindow() {
    WindowManager* windows = engine()->Find<WindowManager>();
    QQuickWindow* window = controller_->GetView()->GetNativeWindow();
    bool ready = false;
    // The callback is deferred to the event loop: it has not run when the call returns. Waiting
    // for it also matters because it writes to a local of this function.
    windows->WaitUntilReadyToShow([&] { ready = true; });
    QVERIFY(!ready);
    QTRY_VERIFY_WITH_TIMEOUT(ready, kWaitMs);

    windows->SetTitleBarHidden(true);
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    windows->SetSize(300, 200);
    windows->SetMinimumSize(250, 150);
    QCOMPARE(window->minimumSize(), QSize(250, 150));
    // Centring needs the final size, so it follows SetSize; the minimum of 250 by 150 lies below
    // 300 by 200 and leaves it alone. The halving below is in integers: an available width of 1920
    // from x 0 gives (1920 - 300) / 2 = 810, and so does 1921.
    windows->Center();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const Rect bounds = windows->GetBounds();
    QCOMPARE(bounds.width, 300.0);
    QCOMPARE(bounds.height, 200.0);
    QCOMPARE(bounds.x, double(area.x() + (area.width() - 300) / 2));
    QCOMPARE(bounds.y, double(area.y() + (area.height() - 200) / 2));
    windows->SetBounds({10, 20, 320, 240});
    QCOMPARE(windows->GetBounds().x, 10.0);
    QCOMPARE(window->size(), QSize(320, 240));
    windows->SetBackgroundColor(0xFF33333C);
    QCOMPARE(window->color(), QColor::fromRgba(0xFF33333C));
    windows->SetAlwaysOnTop(true);
    QVERIFY(windows->IsAlwaysOnTop());
    windows->SetAlwaysOnTop(false);
    QVERIFY(!windows->IsAlwaysOnTop());
    // Leaving the task bar changes the window type to Qt::Tool. The type shares one flags word
    // with the hints, hence the mask, and the frameless hint set earlier must survive both
    // changes.
    windows->SetSkipTaskbar(true);
    QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Tool);
    windows->SetSkipTaskbar(false);
    QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(window->flags().testFlag(Qt::FramelessWindowHint));
    windows->Show();
    windows->Focus();
    QVERIFY(QTest::qWaitForWindowExposed(window));
  }

  void windowEventsFollowItsStates() {
    WindowManager* windows = engine()->Find<WindowManager>();
    RecordingListener listener;
    windows->AddListener(&listener);
    windows->Show();
    QVERIFY(QTest::qWaitForWindowExposed(controller_->GetView()->GetNativeWindow()));
    using Step = std::pair<std::function<void()>, std::string>;
    // The steps form a chain: each starts from the state that the one before it left, so moving
    // one changes the event expected from its neighbours.
    const std::vector<Step> steps = {
        {[&] { windows->Maximize(); }, "maximize"},
        {[&] { windows->Minimize(); }, "minimize"},
        // Back from the task bar into the maximised state: a maximise, with no restore.
        {[&] { windows->Maximize(); }, "maximize"},
        {[&] { windows->Unmaximize(); }, "unmaximize"},
        {[&] { windows->Minimize(); }, "minimize"},
        {[&] { windows->Restore(); }, "restore"},
        {[&] { windows->SetFullScreen(true); }, "enter-full-screen"},
        {[&] { windows->SetFullScreen(false); }, "leave-full-screen"},
    };
    for (const auto& [step, expected] : steps) {
      // Each step must bring exactly one event. The count is taken before the step because the
      // event may arrive during the call or later from the event loop.
      const size_t before = listener.events.size();
      step();
      QTRY_COMPARE_WITH_TIMEOUT(listener.events.size(), before + 1, kWaitMs);
      QCOMPARE(listener.events.back(), expected);
    }
    QVERIFY(!windows->IsFullScreen());
    QVERIFY(!windows->IsMaximized());
    QVERIFY(!windows->IsMinimized());
    // The listener is a local while the window manager lives until cleanup(), so it has to be
    // removed before the function ends. The last Maximize shows that removal works: the count
    // stays at the eight events of the steps.
    windows->RemoveListener(&listener);
    windows->Maximize();
    QCoreApplication::processEvents();
    QCOMPARE(listener.events.size(), steps.size());
  }

  void screensAndPointer() {
    ScreenInfo* screens = engine()->Find<ScreenInfo>();
    const DisplayInfo primary = screens->GetPrimaryDisplay();
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(primary.bounds.width, double(geometry.width()));
    QCOMPARE(primary.bounds.height, double(geometry.height()));
    QVERIFY(primary.visibleBounds.width > 0);
    QCOMPARE(screens->GetAllDisplays().size(), size_t(QGuiApplication::screens().size()));
    QCOMPARE(screens->GetAllDisplays()[0].id, QGuiApplication::screens()[0]->name().toStdString());
    QCursor::setPos(QPoint(5, 6));
    const Point at = screens->GetCursorScreenPoint();
    // Compared with where Qt says the pointer is, not with 5, so the test holds even where setPos
    // does not move it.
    QCOMPARE(at.x, double(QCursor::pos().x()));
  }

  void onlyWebMailAndExistingFilesAreLaunched() {
    UrlLauncher* launcher = engine()->Find<UrlLauncher>();
    QTemporaryFile file;
    QVERIFY(file.open());
    const std::string existing = QUrl::fromLocalFile(file.fileName()).toString().toStdString();
    // Acceptance depends on more than the scheme: http needs a host, and a file URL needs a file
    // that is there.
    const std::pair<std::string, bool> cases[] = {
        {"https://example.org/help", true},
        {"http://example.org", true},
        {"mailto:feedback@example.org?subject=Lumenar%20Viewer%20Feedback", true},
        {existing, true},
        {"file:///nonexistent/snapshot.png", false},
        {"http://", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"smb://host/share", false},
        {"not a url at all", false},
        {"", false},
    };
    for (const auto& [url, launchable] : cases) QCOMPARE(launcher->CanLaunch(url), launchable);

    UrlCatcher catcher;
    // Takes https links away from the desktop, so that no browser opens. The handler is registered
    // for the whole process and is therefore removed once the launches are done.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QVERIFY(launcher->Launch("https://example.org/help"));
    QVERIFY(!launcher->Launch("ftp://example.org/x"));
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.opened.size(), size_t{1});
    QCOMPARE(catcher.opened[0], QUrl("https://example.org/help"));
  }

  void droppedFilesReachTheListeners() {
    FileDrop* drops = engine()->Find<FileDrop>();
    std::vector<std::string> seen;
    std::vector<std::string> dropped;
    // The callbacks write to locals by reference, so the RemoveListener at the end is needed: the
    // plugin outlives this function.
    const int id = drops->AddListener({[&](double, double) { seen.push_back("enter"); },
                                       [&](double, double) { seen.push_back("move"); },
                                       [&] { seen.push_back("exit"); },
                                       [&](const std::vector<std::string>& paths, double x, double) {
                                         dropped = paths;
                                         seen.push_back("drop@" + std::to_string(int(x)));
                                       }});
    QQuickWindow* window = controller_->GetView()->GetNativeWindow();
    QMimeData files;
    // One local file and one web link: the listener must get the first alone, as a plain path and
    // not as a URL.
    files.setUrls({QUrl::fromLocalFile("/tmp/list.lumenar"), QUrl("https://example.org/x")});
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers within the call, so no waiting is needed before `seen` is compared.
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(QPoint(20, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    // This drop follows a leave with no new enter and is still reported, with x 30 as "drop@30".
    // The plain-text enter after it adds nothing to `seen`, because it carries no files.
    QDropEvent drop(QPointF(30, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &textEnter);
    QCOMPARE(seen, (std::vector<std::string>{"enter", "move", "exit", "drop@30"}));
    QCOMPARE(dropped, std::vector<std::string>{"/tmp/list.lumenar"});
    drops->RemoveListener(id);
  }
};

QTEST_MAIN(GlintDesktopPluginsTest)
#include "glint_desktop_plugins_test.moc"
