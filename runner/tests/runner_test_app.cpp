// The tests' UI application, "app.so" of the bundle's data folder. It builds a small QML root,
// reports what it was started with and what happens to its window, and takes commands, one a
// line, on standard input:
//   post-event        a player event (0x8100) posted to the top-level window from another thread
//   sync-system-bus   a round trip on the system bus, after which its signals are subscribed
//   add-font PATH     a font added to the font database
//   intercept-close   from now on the UI answers the close message and quits on its own
//   shutdown          the UI's quit path: the player plugin's shut-down request
//   spawn-status      a child process that prints its blocked signals
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <memory>
#include <string>
#include <thread>

#include "glint/glint_channels.h"
#include "glint/glint_engine.h"
#include "glint/glint_window_messages.h"
#include "runner_test_record.h"

namespace {

constexpr uint32_t kPlayerEvent = 0x8100;
constexpr uint32_t kClose = 0x0010;

class TestApp : public QObject {
 public:
  explicit TestApp(glint::Engine* engine)
      : engine_(engine), shutdown_(engine->GetUiMessenger(), "test.shutdownApp"), input_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&input_, &QSocketNotifier::activated, this, [this] { ReadCommands(); });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ApplicationFontChange) Record("fonts-reloaded");
    return false;
  }

 private:
  void ReadCommands() {
    char buffer[512];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got <= 0) {
      input_.setEnabled(false);
      return;
    }
    pending_.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const std::string command = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      Run(command);
    }
  }

  void Run(const std::string& command) {
    glint::View* view = engine_->GetView();
    if (command == "post-event") {
      std::thread poster([view] { Record("posted %d", view->PostTopLevelMessage(kPlayerEvent, 42, 0) ? 1 : 0); });
      poster.join();
    } else if (command == "sync-system-bus") {
      QDBusConnection::systemBus().call(QDBusMessage::createMethodCall(
          "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
      Record("system-bus-synced");
    } else if (command.rfind("add-font ", 0) == 0) {
      Record("font-added %d", QFontDatabase::addApplicationFont(QString::fromStdString(command.substr(9))) >= 0 ? 1 : 0);
    } else if (command == "intercept-close") {
      auto* registrar =
          glint::PluginRegistrarManager::GetInstance()->GetRegistrar(engine_->GetRegistrarForPlugin("TestApp"));
      registrar->RegisterTopLevelWindowProcDelegate(
          [this](QWindow*, uint32_t message, uint64_t, int64_t) -> std::optional<int64_t> {
            if (message != kClose) return std::nullopt;
            Record("close-intercepted");
            shutdown_.Send(glint::Value());
            return 0;
          });
      Record("intercepting");
    } else if (command == "shutdown") {
      shutdown_.Send(glint::Value());
    } else if (command == "spawn-status") {
      const pid_t child = ::fork();
      if (child == 0) {
        // A bare environment: nothing of the tests' preloading reaches the child.
        char* const argv[] = {const_cast<char*>("grep"), const_cast<char*>("SigBlk"),
                              const_cast<char*>("/proc/self/status"), nullptr};
        char* const envp[] = {nullptr};
        ::execve("/bin/grep", argv, envp);
        ::_exit(127);
      }
      ::waitpid(child, nullptr, 0);
      Record("spawned");
    }
  }

  glint::Engine* engine_;
  glint::BasicMessageChannel shutdown_;
  QSocketNotifier input_;
  std::string pending_;
};

const char* Describe(QWindow* window, glint::View* view) {
  if (window == nullptr) return "none";
  if (window == view->GetNativeWindow()) return "view";
  return window == view->GetTopLevelWindow() ? "top" : "other";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int GlintAppMain(glint::Engine* engine) {
  glint::View* view = engine->GetView();
  QWindow* top = view->GetTopLevelWindow();
  Record("app-main visible=%d embedded=%d", top->isVisible() ? 1 : 0, top != view->GetNativeWindow() ? 1 : 0);
  const std::vector<std::string>& arguments = engine->GetArguments();
  for (size_t i = 0; i < arguments.size(); ++i) Record("arg %zu %s", i, Hex(arguments[i]).c_str());
  Record("args %zu", arguments.size());
  char number[32];
  std::snprintf(number, sizeof(number), "%.2f", 29.97);
  Record("number %s", number);

  QQmlComponent component(engine->GetQmlEngine());
  component.setData("import QtQuick\nRectangle { color: \"#204060\" }", QUrl());
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (root == nullptr) return 2;
  engine->SetRootItem(root);

  auto* app = new TestApp(engine);
  app->setParent(root);  // gone with the UI
  view->GetNativeWindow()->installEventFilter(app);
  QObject::connect(top, &QWindow::visibleChanged, app, [view](bool visible) {
    QQuickWindow* window = view->GetNativeWindow();
    Record("shown %d root=%d", visible ? 1 : 0, window->contentItem()->childItems().isEmpty() ? 0 : 1);
  });
  QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, app,
                   [view](QWindow* window) { Record("focus %s", Describe(window, view)); });
  Record("root-ready");
  return 0;
}
