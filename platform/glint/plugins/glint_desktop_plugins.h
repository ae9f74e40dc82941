// The five desktop plugins the runner registers beside the player's own: network
// connectivity, file drop, screen information, URL launching and window management. Each
// publishes a small interface on its engine, which the UI application fetches by type:
//
//   glint::WindowManager* windows = engine->Find<glint::WindowManager>();
//
// (UI tests hand the UI fakes of these interfaces instead.) All methods are for the main
// thread; listeners are called there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "glint/glint_engine.h"
#include "glint/glint_export.h"

extern "C" {
GLINT_EXPORT void GlintConnectivityPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
GLINT_EXPORT void GlintFileDropPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
GLINT_EXPORT void GlintScreenPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
GLINT_EXPORT void GlintUrlLauncherPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
GLINT_EXPORT void GlintWindowManagerPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar);
}

namespace glint {

// Plugin names the runner registers them under.
constexpr const char* kConnectivityPluginName = "GlintConnectivityPlugin";
constexpr const char* kFileDropPluginName = "GlintFileDropPlugin";
constexpr const char* kScreenPluginName = "GlintScreenPlugin";
constexpr const char* kUrlLauncherPluginName = "GlintUrlLauncherPlugin";
constexpr const char* kWindowManagerPluginName = "GlintWindowManagerPlugin";

// ---- Network connectivity (QNetworkInformation) ----

enum class ConnectivityKind { kNone, kWifi, kEthernet, kMobile, kBluetooth, kOther };

class GLINT_EXPORT Connectivity {
 public:
  static constexpr const char* kInterfaceName = "glint.connectivity";
  using Listener = std::function<void(const std::vector<ConnectivityKind>& kinds)>;

  virtual ~Connectivity();
  // The kinds of connection the machine has now; {kNone} when offline. Without a network
  // information backend the answer is {kOther}.
  virtual std::vector<ConnectivityKind> CheckConnectivity() = 0;
  virtual int AddListener(Listener listener) = 0;
  virtual void RemoveListener(int id) = 0;
};

// ---- Files dropped onto the window ----

struct FileDropListener {
  std::function<void(double x, double y)> onEnter;  // logical pixels in the view
  std::function<void(double x, double y)> onMove;
  std::function<void()> onExit;
  std::function<void(const std::vector<std::string>& paths, double x, double y)> onDrop;
};

class GLINT_EXPORT FileDrop {
 public:
  static constexpr const char* kInterfaceName = "glint.file_drop";

  virtual ~FileDrop();
  // Only drags that carry local files are reported; the view's own drop areas still get them.
  virtual int AddListener(FileDropListener listener) = 0;
  virtual void RemoveListener(int id) = 0;
};

// ---- Screens (QScreen) ----

struct Point {
  double x = 0;
  double y = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct DisplayInfo {
  std::string id;  // the screen's name, stable while it is connected
  std::string name;
  Rect bounds;         // logical pixels on the virtual desktop
  Rect visibleBounds;  // less the panels and docks
  double scaleFactor = 1;
};

class GLINT_EXPORT ScreenInfo {
 public:
  static constexpr const char* kInterfaceName = "glint.screen";

  virtual ~ScreenInfo();
  virtual std::vector<DisplayInfo> GetAllDisplays() = 0;
  virtual DisplayInfo GetPrimaryDisplay() = 0;
  virtual Point GetCursorScreenPoint() = 0;
};

// ---- Opening URLs with the desktop's programs (QDesktopServices) ----

class GLINT_EXPORT UrlLauncher {
 public:
  static constexpr const char* kInterfaceName = "glint.url_launcher";

  virtual ~UrlLauncher();
  // Web and mail addresses, and file URLs of things that exist; nothing else is handed to the
  // desktop, so no text can start an arbitrary handler.
  virtual bool CanLaunch(const std::string& url) = 0;
  // False when the URL is not launchable or the desktop refused it.
  virtual bool Launch(const std::string& url) = 0;
};

// ---- The top-level window ----

class GLINT_EXPORT WindowListener {
 public:
  virtual ~WindowListener();
  virtual void OnWindowMinimize() {}
  virtual void OnWindowMaximize() {}
  virtual void OnWindowUnmaximize() {}
  virtual void OnWindowRestore() {}
  virtual void OnWindowEnterFullScreen() {}
  virtual void OnWindowLeaveFullScreen() {}
  virtual void OnWindowResize() {}
  virtual void OnWindowMove() {}
  virtual void OnWindowFocus() {}
  virtual void OnWindowBlur() {}
};

// Requests on the view's top-level window. Sizes and positions are logical pixels; they take
// effect at once as far as Qt knows (the window system may adjust them later, which the
// listeners then hear).
class GLINT_EXPORT WindowManager {
 public:
  static constexpr const char* kInterfaceName = "glint.window_manager";

  virtual ~WindowManager();

  // Calls ready (from the event loop) once the window exists and may be shown.
  virtual void WaitUntilReadyToShow(std::function<void()> ready) = 0;
  // Hidden: a frameless window, without the system's title bar and buttons.
  virtual void SetTitleBarHidden(bool hidden) = 0;
  virtual bool IsFullScreen() = 0;
  virtual void SetFullScreen(bool fullScreen) = 0;
  virtual bool IsMaximized() = 0;
  virtual void Maximize() = 0;
  virtual void Unmaximize() = 0;
  virtual bool IsMinimized() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual Rect GetBounds() = 0;
  virtual void SetBounds(const Rect& bounds) = 0;
  virtual void SetSize(double width, double height) = 0;
  virtual void SetMinimumSize(double width, double height) = 0;
  // Centres the window in the visible area of the screen under the pointer, else of the
  // primary screen (its whole area when no visible area is known).
  virtual void Center() = 0;
  virtual void SetBackgroundColor(uint32_t argb) = 0;
  virtual void SetSkipTaskbar(bool skip) = 0;
  virtual void Show() = 0;
  virtual void Focus() = 0;
  virtual bool IsAlwaysOnTop() = 0;
  virtual void SetAlwaysOnTop(bool onTop) = 0;
  // Lets the window system move the window with the pointer (a press must be under way).
  virtual void StartDragging() = 0;
  // Lets the window system move the given edges (Qt::Edges bits: 1 top, 2 left, 4 right,
  // 8 bottom) with the pointer while the press that is under way lasts. Where the window
  // system offers no such move (an X server without a window manager), the window follows the
  // pointer itself, never smaller than its minimum size. False when nothing follows.
  virtual bool StartResizing(int edges) = 0;
  // The listener stays the caller's; remove it before it goes.
  virtual void AddListener(WindowListener* listener) = 0;
  virtual void RemoveListener(WindowListener* listener) = 0;
};

}  // namespace glint
