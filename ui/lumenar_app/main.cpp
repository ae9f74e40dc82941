// The UI application's entry, "data/app.so": start-up in the order the shell needs it (the
// services and the stored data first, then the window, the engine and the root view), the
// file-handler channel and the window's close request routed to the one quit path.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QQmlComponent>
#include <QPointer>
#include <QTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "lumenar_app/presentation/dialog_pages/file_handler.h"
#include "lumenar_app/presentation/main_page.h"
#include "lumenar_app/qml_types.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "lumenar_app_common/widgets/toast_overlay.h"
#include "ondrel_glint/ondrel_glint_platform_interface.h"
#include "ondrel_glint/ondrel_messenger.h"

namespace lumenar {

namespace {

constexpr uint32_t kWindowMessageClose = 0x0010;
constexpr uint32_t kWindowColour = 0xFF33333C;
void SetUpWindow() {
  glint::WindowManager* windows = uiPlatform().windowManager;
  if (windows == nullptr) return;
  windows->WaitUntilReadyToShow([windows] {
    windows->SetTitleBarHidden(true);
    if (windows->IsFullScreen()) windows->SetFullScreen(false);
    if (windows->IsMaximized()) windows->Unmaximize();
    if (windows->IsMinimized()) windows->Restore();
    windows->SetSize(1073, 720);
    windows->Center();
    windows->SetMinimumSize(803, 568);
    windows->SetFullScreen(false);
    windows->SetBackgroundColor(kWindowColour);
    windows->SetSkipTaskbar(false);
    windows->Show();
    windows->Focus();
  });
}

// For the responsiveness checks: with LUMENAR_MAIN_THREAD_PROBE naming a file, a 10 ms timer
// on the UI thread, started with the first frame, writes the largest gap between two of its runs (ms) there whenever it
// grows, followed by when that gap ended (ms since the probe started), so a stall shows even when the process ends
// abruptly and can be placed among the steps that caused it.
void StartMainThreadProbe() {
  const QString path = qEnvironmentVariable("LUMENAR_MAIN_THREAD_PROBE");
  if (path.isEmpty()) return;
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  auto* largest = new qint64(0);
  auto* since = new QElapsedTimer;
  since->start();
  clock->start();
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, [path, clock, largest, since] {
    const qint64 gap = clock->restart();
    if (gap <= *largest) return;
    *largest = gap;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::number(gap) + " " + QByteArray::number(since->elapsed()) + "\n");
  });
  timer->start(10);
}

// The file dialogs draw their chosen row on a tint of the window's selection colour, in the
// colour of selected text: white on pale blue, unreadable. Selected text takes the text's own
// colour, which also reads on the full selection colour of menus and fields.
void UseReadableSelections(QQuickWindow* window) {
  QObject* palette = window != nullptr ? window->property("palette").value<QObject*>() : nullptr;
  if (palette != nullptr) palette->setProperty("highlightedText", palette->property("text"));
}

ondrel_glint::Future<void> Main(glint::Engine* engine) {
  ondrel_glint::SetDefaultMessenger(engine->GetUiMessenger());
  bindUiPlatform(*engine);
  // The runner shows the window as soon as this start first waits, long before the window is
  // set up: its first frame already clears with the window's colour.
  if (glint::WindowManager* windows = uiPlatform().windowManager) windows->SetBackgroundColor(kWindowColour);
  QStringList arguments;
  for (const std::string& argument : engine->GetArguments()) arguments << QString::fromStdString(argument);

  try {
    co_await SetupServices(arguments);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumenar_app: start-up failed: %s\n", error.what());
  }
  // The window's close (the desktop's button, Alt+F4, SIGTERM) takes the one quit path.
  auto* registrar = glint::PluginRegistrarManager::GetInstance()->GetRegistrar(engine->GetRegistrarForPlugin("LumenarApp"));
  if (registrar != nullptr) {
    registrar->RegisterTopLevelWindowProcDelegate([](QWindow*, uint32_t message, uint64_t, int64_t) -> std::optional<int64_t> {
      if (message != kWindowMessageClose) return std::nullopt;
      shutDownApplication();
      return 0;
    });
  }

  SetUpWindow();
  try {
    co_await ondrelPlatform().initialize();
  } catch (const std::exception& error) {
    // A player plugin that cannot start leaves the UI up, without a player.
    std::fprintf(stderr, "lumenar_app: the player engine did not start: %s\n", error.what());
  }

  LumenarPageState::setAfterFirstFrame([engine](std::function<void()> done) { engine->RunAfterFirstFrame(done); });
  registerAppQmlTypes();
  QQmlEngine* qml = engine->GetQmlEngine();
  addAppImportPaths(*qml);
  QQmlComponent component(qml, QUrl(QString::fromLatin1(kAppRootView)));
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (root == nullptr) {
    std::fprintf(stderr, "lumenar_app: %s\n", component.errorString().toUtf8().constData());
    co_return;
  }
  engine->SetRootItem(root);
  // Going full screen closes the left drawer first.
  if (QObject* drawer = root->findChild<QObject*>("leftDrawer")) {
    QPointer<QObject> held(drawer);
    PlayerControlState& controls = ServiceRegistry::instance().get<PlayerControlState>();
    controls.isLeftDrawerOpen = [held] { return held && held->property("opened").toBool(); };
    controls.closeLeftDrawer = [held] {
      if (held) QMetaObject::invokeMethod(held, "close");
    };
  }
  // From the first frame on: building the views is start-up, not a stall.
  engine->RunAfterFirstFrame(StartMainThreadProbe);
  engine->RunAfterFirstFrame([held = QPointer<QQuickItem>(root)] {
    if (held) UseReadableSelections(held->window());
  });
  // The types of the views the first frame does not show load while the window waits to play.
  engine->RunAfterFirstFrame([held = QPointer<QQuickItem>(root)] {
    if (held) QMetaObject::invokeMethod(held, "loadDeferredTypes");
  });

  // Kept for the life of the process: the process ends with _exit, never by tearing it down.
  QPointer<QQuickItem> rootHeld(root);
  FileHandler::Hooks hooks;
  hooks.afterFirstFrame = [engine](std::function<void()> run) { engine->RunAfterFirstFrame(std::move(run)); };
  hooks.nextFrame = [engine](std::function<void()> run) { engine->SetNextFrameCallback(std::move(run)); };
  hooks.closeDrawer = [rootHeld] {
    if (QObject* drawer = rootHeld ? rootHeld->findChild<QObject*>("leftDrawer") : nullptr) {
      QMetaObject::invokeMethod(drawer, "close");
    }
  };
  auto* fileHandler = new FileHandler(engine->GetUiMessenger(), std::move(hooks));
  fileHandler->offerStartUpImport(arguments);
}

}  // namespace

}  // namespace lumenar

extern "C" __attribute__((visibility("default"))) int GlintAppMain(glint::Engine* engine) {
  lumenar::Main(engine);
  return 0;
}
