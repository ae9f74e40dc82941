#include "win32_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "desktop_color_scheme.h"
#include "glint/glint_window_messages.h"

// Turns Qt's events into the window's messages. A plain window, drawn by no one: its content
// window covers it whole, and a Qt Quick window here would keep a window-sized image of its
// own (shared with the X server under software rendering, a render loop under OpenGL) for a
// scene nobody sees.
class Win32Window::NativeWindow : public QWindow {
 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Close) {
      // Never closed by Qt itself: the close message decides, and the destroy message ends it.
      event->ignore();
      glint::SendWindowMessage(this, kWindowMessageClose, 0, 0);
      return true;
    }
    return QWindow::event(event);
  }

  void resizeEvent(QResizeEvent* event) override {
    QWindow::resizeEvent(event);
    const int64_t size = (event->size().width() & 0xFFFF) | (int64_t{event->size().height() & 0xFFFF} << 16);
    glint::SendWindowMessage(this, kWindowMessageSize, 0, size);
  }

  void focusInEvent(QFocusEvent* event) override {
    QWindow::focusInEvent(event);
    glint::SendWindowMessage(this, kWindowMessageActivate, 1, 0);
  }
};

Win32Window::Win32Window() = default;

Win32Window::~Win32Window() { TearDown(); }

bool Win32Window::MakeWindow(const std::string& title, const Point& origin, const Size& size) {
  TearDown();
  if (!colorScheme_) {
    colorScheme_ = std::make_unique<DesktopColorScheme>();
    QObject::connect(colorScheme_.get(), &DesktopColorScheme::Changed, &context_, [this] {
      if (window_) glint::SendWindowMessage(window_.get(), kWindowMessageThemeChanged, 0, 0);
    });
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, &context_, [this] {
      if (window_) glint::SendWindowMessage(window_.get(), glint::kWindowMessageFontChange, 0, 0);
    });
  }

  window_ = std::make_unique<NativeWindow>();
  const QPoint at(origin.x, origin.y);
  if (QScreen* screen = QGuiApplication::screenAt(at)) window_->setScreen(screen);
  window_->setTitle(QString::fromStdString(title));
  window_->setIcon(QIcon(QStringLiteral(":/lumenar_app/lumenar_app.svg")));
  window_->resize(size.width, size.height);
  window_->setFramePosition(at);
  glint::SetWindowProcedure(window_.get(), [this](QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return OnWindowMessage(window, message, wparam, lparam);
  });
  window_->create();
  if (window_->handle() == nullptr) {
    window_.reset();
    return false;
  }
  ApplyTitleBarTheme(window_.get(), colorScheme_->PrefersDark());
  return AfterWindowMade();
}

void Win32Window::TearDown() {
  BeforeTearDown();
  if (window_) {
    glint::SetWindowProcedure(window_.get(), nullptr);
    window_.reset();
  }
  child_ = nullptr;
  destroying_ = false;
}

void Win32Window::EmbedChild(QWindow* content) {
  child_ = content;
  if (!window_ || content == nullptr) return;
  content->setParent(window_.get());
  content->setGeometry(ClientRect());
  content->setVisible(true);  // seen once the window is
  content->requestActivate();
}

QRect Win32Window::ClientRect() const { return window_ ? QRect(QPoint(0, 0), window_->size()) : QRect(); }

bool Win32Window::ShowNormal() {
  if (!window_) return false;
  window_->showNormal();
  return true;
}

void Win32Window::RequestClose() {
  if (window_ && !destroying_) glint::SendWindowMessage(window_.get(), kWindowMessageClose, 0, 0);
}

QWindow* Win32Window::GetHandle() const { return window_.get(); }

int64_t Win32Window::OnWindowMessage(QWindow* window, uint32_t message, uint64_t, int64_t) {
  switch (message) {
    case glint::kWindowMessageDestroy:
      Destroyed();
      return 0;
    case kWindowMessageSize:
      if (child_) child_->setGeometry(ClientRect());
      return 0;
    case kWindowMessageActivate:
      if (child_) child_->requestActivate();
      return 0;
    case kWindowMessageThemeChanged:
      if (window_) ApplyTitleBarTheme(window_.get(), colorScheme_->PrefersDark());
      return 0;
    default:
      return DefaultWindowProcedure(window, message);
  }
}

int64_t Win32Window::DefaultWindowProcedure(QWindow* window, uint32_t message) {
  if (message == kWindowMessageClose) glint::SendWindowMessage(window, glint::kWindowMessageDestroy, 0, 0);
  return 0;
}

void Win32Window::Destroyed() {
  if (!window_ || destroying_) return;
  destroying_ = true;
  window_->hide();
  glint::SetWindowProcedure(window_.get(), nullptr);  // what is still queued for it is dropped
  // The message may come from inside a plugin's own handler (the UI's request to shut down):
  // the UI runtime and its plugins are released once that handler has returned.
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        TearDown();
        if (quitOnDestroy_) QCoreApplication::exit(0);
      },
      Qt::QueuedConnection);
}

void ApplyTitleBarTheme(QWindow* window, bool dark) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (window == nullptr || x11 == nullptr) return;
  // The offscreen platform answers for X11 too, without a connection.
  xcb_connection_t* connection = x11->connection();
  if (connection == nullptr) return;
  auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  };
  const xcb_atom_t variant = atom("_GTK_THEME_VARIANT");
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  if (variant == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
  const char* value = dark ? "dark" : "light";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), variant, utf8,
                      8, static_cast<uint32_t>(std::strlen(value)), value);
  xcb_flush(connection);
}
