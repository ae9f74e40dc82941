// What the panels' tests share: desktop facilities that behave like a window system (a window
// with bounds and a minimum size on a display of a given width, a URL opener that records what
// it opens) put into uiPlatform() for the test's length, over the shell's fixture.
#pragma once

#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

#include "glint/plugins/glint_desktop_plugins.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "shell_fixture.h"

namespace panels_testing {

// A window whose size follows SetBounds within its minimum size, and tells its listeners.
class FakeWindow : public glint::WindowManager {
 public:
  void WaitUntilReadyToShow(std::function<void()> ready) override { ready(); }
  void SetTitleBarHidden(bool) override {}
  bool IsFullScreen() override { return false; }
  void SetFullScreen(bool) override {}
  bool IsMaximized() override { return false; }
  void Maximize() override {}
  void Unmaximize() override {}
  bool IsMinimized() override { return false; }
  void Minimize() override {}
  void Restore() override {}
  glint::Rect GetBounds() override { return bounds; }
  void SetBounds(const glint::Rect& wanted) override {
    bounds = wanted;
    bounds.width = std::max(wanted.width, minimumWidth);
    bounds.height = std::max(wanted.height, minimumHeight);
    requests.push_back(wanted.width);
    for (glint::WindowListener* listener : listeners) listener->OnWindowResize();
  }
  void SetSize(double width, double height) override { SetBounds({bounds.x, bounds.y, width, height}); }
  void SetMinimumSize(double width, double height) override {
    minimumWidth = width;
    minimumHeight = height;
  }
  void Center() override {}
  void SetBackgroundColor(uint32_t) override {}
  void SetSkipTaskbar(bool) override {}
  void Show() override {}
  void Focus() override {}
  bool IsAlwaysOnTop() override { return alwaysOnTop; }
  void SetAlwaysOnTop(bool onTop) override { alwaysOnTop = onTop; }
  void StartDragging() override {}
  bool StartResizing(int) override { return false; }
  void AddListener(glint::WindowListener* listener) override { listeners.push_back(listener); }
  void RemoveListener(glint::WindowListener* listener) override { std::erase(listeners, listener); }

  glint::Rect bounds{10, 10, 1073, 720};
  double minimumWidth = 803;
  double minimumHeight = 568;
  bool alwaysOnTop = false;
  std::vector<double> requests;  // the widths asked for, in order
  std::vector<glint::WindowListener*> listeners;
};

class FakeScreens : public glint::ScreenInfo {
 public:
  std::vector<glint::DisplayInfo> GetAllDisplays() override { return {GetPrimaryDisplay()}; }
  glint::DisplayInfo GetPrimaryDisplay() override {
    glint::DisplayInfo display;
    display.bounds = {0, 0, width, 1080};
    display.visibleBounds = display.bounds;
    return display;
  }
  glint::Point GetCursorScreenPoint() override { return {}; }

  double width = 1920;
};

// Opens web, mail and file addresses (files only when they exist), and records them.
class FakeLauncher : public glint::UrlLauncher {
 public:
  bool CanLaunch(const std::string& url) override {
    const QUrl address(QString::fromStdString(url));
    if (address.isLocalFile()) return QFileInfo::exists(address.toLocalFile());
    return address.scheme() == "https" || address.scheme() == "mailto";
  }
  bool Launch(const std::string& url) override {
    if (!CanLaunch(url)) return false;
    launched << QString::fromStdString(url);
    return true;
  }

  QStringList launched;
};

class PanelsTest : public shell_testing::ShellTest {
 protected:
  PanelsTest() {
    saved_ = lumenar::uiPlatform();
    lumenar::uiPlatform().windowManager = &window;
    lumenar::uiPlatform().screens = &screens;
    lumenar::uiPlatform().urlLauncher = &launcher;
  }
  ~PanelsTest() override { lumenar::uiPlatform() = saved_; }

  FakeWindow window;
  FakeScreens screens;
  FakeLauncher launcher;

 private:
  lumenar::UiPlatform saved_;
};

}  // namespace panels_testing
