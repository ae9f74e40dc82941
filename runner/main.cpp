// lumenar_app: opens the program's window, starts the UI runtime with the UI application of
// the "data" folder beside the program and the command line, and runs the event loop until
// the window goes. Exit status 0 then; 1 when the window or the UI runtime cannot be set up.
#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "glint/glint_engine.h"
#include "glint_window.h"
#include "termination_signals.h"
#include "utils.h"

namespace {

// Placing the window and keeping it on top need X11; a Wayland session still has XWayland.
void PreferX11() {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0' && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
  }
}

// Qt draws a window that asks to be redrawn only after a 5 ms timer, to gather the requests
// of that time. A picture asks once, and an animation at the pace of its own timer, so the
// timer gathers nothing: it wakes the main thread a second time for each picture, 5 ms after
// the picture was ready. A value the user set is kept.
void DrawWhenAsked() { ::setenv("QT_QPA_UPDATE_IDLE_TIME", "0", 0); }

}  // namespace

int main(int argc, char** argv) {
  BlockTerminationSignals();  // before any thread exists
  // The command line is the UI application's: Qt sees only the program's name, so that no
  // argument (-qwindowtitle, -platform, ...) is taken as one of Qt's own.
  std::vector<std::string> arguments = Utf8CommandLineArguments(argc, argv);
  PreferX11();
  DrawWhenAsked();

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  // A widgets application: the chart types of the UI need one.
  QApplication application(qtArgc, qtArgv);
  // Qt has taken the user's locale for everything; numbers that the engine writes into its
  // texts must not follow it ("29,97").
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setOrganizationName("com.varnholt");
  QApplication::setApplicationName("lumenar_app");
  QApplication::setApplicationVersion("1.2.0+76");
  QGuiApplication::setDesktopFileName("lumenar_app");
  QGuiApplication::setQuitOnLastWindowClosed(false);  // the window's destroy message ends the loop

  // Never the working folder: the UI application is code that the program runs.
  const std::string folder = glint::ExecutableDirectory();
  if (folder.empty()) {
    std::fprintf(stderr, "lumenar_app: cannot find its own folder (/proc/self/exe)\n");
    return 1;
  }
  glint::Project project(folder + "/data");
  project.arguments = std::move(arguments);

  auto window = std::make_unique<GlintWindow>(project);
  TerminationSignals terminations([&window](int) { window->RequestClose(); });
  int status = 1;
  if (window->MakeWindow("Lumenar Viewer", {10, 10}, {1280, 720})) {
    window->SetQuitOnDestroy(true);
    status = QApplication::exec();
  }
  window.reset();
  return status;
}
