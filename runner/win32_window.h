// The program's one top-level window, a plain window that holds one child window (the UI's
// view) as its whole content. Everything that happens to it arrives as a top-level window
// message (glint_window_messages.h) through OnWindowMessage, so that a derived window can put
// others (the UI runtime and its plugins) in front of the window's own handling: a close
// request from the desktop, Ctrl-C or kill, a resize, activation, a change of the system's
// fonts or of the desktop's light or dark preference. The window goes with the destroy
// message, after which the event loop ends when quit-on-destroy is set.
//
// Positions and sizes are logical pixels; Qt applies the screen's scale.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>

class QWindow;
class DesktopColorScheme;

// The messages the window itself handles, beside the runtime's (the numbers are those of the
// desktop the program was first written for, as the runtime's are).
constexpr uint32_t kWindowMessageSize = 0x0005;      // lparam: width | height << 16
constexpr uint32_t kWindowMessageActivate = 0x0006;  // the window got the keyboard focus
constexpr uint32_t kWindowMessageClose = 0x0010;     // unanswered, the window is destroyed
constexpr uint32_t kWindowMessageThemeChanged = 0x0320;

class Win32Window {
 public:
  struct Point {
    int32_t x = 0;
    int32_t y = 0;
  };
  struct Size {
    int32_t width = 0;
    int32_t height = 0;
  };

  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Makes the window, hidden, on the screen under origin (the frame's top-left corner); size
  // is the content's. At most one window at a time: one made before goes first. False when the
  // window or AfterWindowMade fails.
  bool MakeWindow(const std::string& title, const Point& origin, const Size& size);
  // BeforeTearDown, then the window goes.
  void TearDown();
  void SetQuitOnDestroy(bool quitOnDestroy) { quitOnDestroy_ = quitOnDestroy; }
  // The content: kept filling the window and given the keyboard focus.
  void EmbedChild(QWindow* content);
  QRect ClientRect() const;
  // Shows the window in its normal state; false without a window.
  bool ShowNormal();
  // What the desktop's close button asks: the close message, whose default destroys the window.
  void RequestClose();

  QWindow* GetHandle() const;

 protected:
  virtual int64_t OnWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam);
  // Runs once the window exists, still hidden; false fails MakeWindow.
  virtual bool AfterWindowMade() { return true; }
  virtual void BeforeTearDown() {}

 private:
  class NativeWindow;

  int64_t DefaultWindowProcedure(QWindow* window, uint32_t message);
  void Destroyed();

  bool quitOnDestroy_ = false;
  bool destroying_ = false;
  std::unique_ptr<NativeWindow> window_;
  QPointer<QWindow> child_;
  std::unique_ptr<DesktopColorScheme> colorScheme_;
  QObject context_;  // the window's connections and queued work
};

// Tells the window manager to draw the window's frame dark or light (the _GTK_THEME_VARIANT
// hint on X11; nothing elsewhere).
void ApplyTitleBarTheme(QWindow* window, bool dark);
