/*
 * Controls the top-level window around a Glint view and tells listeners when its state, size,
 * position or focus changes. Requests on that window look it up through Window(), which also moves
 * the signal connections over when the view has come into another window. State signals are first
 * compared with the last known states to choose an event; the others go straight to Tell. With no
 * window, requests do nothing or give back an empty value. EdgeFollower resizes by the pointer
 * when the window system declines to.
 */
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <vector>

#include "glint/glint_main_thread.h"
#include "glint/plugins/glint_desktop_plugins.h"
#include "glint/plugins/glint_plugin_support.h"

namespace glint {

WindowListener::~WindowListener() = default;
WindowManager::~WindowManager() = default;

namespace {

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, where a plain cast would give 2 and
// -2.
int Round(double value) { return static_cast<int>(std::lround(value)); }

class WindowManagerPlugin : public PublishedPlugin<WindowManager> {
 public:
  using PublishedPlugin::PublishedPlugin;

  void WaitUntilReadyToShow(std::function<void()> ready) override {
    if (!ready) return;
    // Queued, so ready runs on a later turn of the event loop and never inside this call. With
    // context_ as the receiver, a call still waiting is dropped when the plugin goes.
    QMetaObject::invokeMethod(&context_, [ready = std::move(ready)] { ready(); }, Qt::QueuedConnection);
  }

  void SetTitleBarHidden(bool hidden) override {
    if (QWindow* w = Window()) w->setFlag(Qt::FramelessWindowHint, hidden);
  }

  bool IsFullScreen() override { return Has(Qt::WindowFullScreen); }
  void SetFullScreen(bool fullScreen) override {
    QWindow* w = Window();
    if (w == nullptr || fullScreen == IsFullScreen()) return;
    // Leaving full screen goes back to what the window was before it (maximised or not).
    w->setWindowStates(fullScreen ? (w->windowStates() & ~Qt::WindowMinimized) | Qt::WindowFullScreen
                                  : w->windowStates() & ~Qt::WindowFullScreen);
  }

  bool IsMaximized() override { return Has(Qt::WindowMaximized); }
  void Maximize() override { SetStates((States() & ~Qt::WindowMinimized) | Qt::WindowMaximized); }
  void Unmaximize() override { SetStates(States() & ~Qt::WindowMaximized); }

  bool IsMinimized() override { return Has(Qt::WindowMinimized); }
  // The maximised bit stays set, so the window can come back from the task bar maximised.
  void Minimize() override { SetStates(States() | Qt::WindowMinimized); }
  // Clears both bits, so a window minimised from the maximised state comes back at its normal
  // size. A full-screen bit is left alone.
  void Restore() override { SetStates(States() & ~(Qt::WindowMinimized | Qt::WindowMaximized)); }

  Rect GetBounds() override {
    QWindow* w = Window();
    if (w == nullptr) return {};
    const QRect frame = w->frameGeometry();
    // The position is the frame's corner but the size is the content's, without the frame.
    // SetBounds takes the same pair, so bounds read here can be handed back to it unchanged;
    // change both together.
    return {double(frame.x()), double(frame.y()), double(w->width()), double(w->height())};
  }

  void SetBounds(const Rect& bounds) override {
    QWindow* w = Window();
    if (w == nullptr) return;
    w->setFramePosition(QPoint(Round(bounds.x), Round(bounds.y)));
    w->resize(Round(bounds.width), Round(bounds.height));
  }

  void SetSize(double width, double height) override {
    if (QWindow* w = Window()) w->resize(Round(width), Round(height));
  }

  void SetMinimumSize(double width, double height) override {
    if (QWindow* w = Window()) w->setMinimumSize(QSize(Round(width), Round(height)));
  }

  void Center() override {
    QWindow* w = Window();
    if (w == nullptr) return;
    // The screen under the pointer is preferred, and the primary one is used when the pointer is
    // on none.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    if (area.isEmpty()) area = screen->geometry();
    // The area's own origin is added because a second screen does not start at 0,0. An 800x600
    // window in a 1920x1040 area at 1920,0 goes to 1920 + 560 = 2480 across and 220 down.
    w->setFramePosition(QPoint(area.x() + (area.width() - w->width()) / 2, area.y() + (area.height() - w->height()) / 2));
  }

  void SetBackgroundColor(uint32_t argb) override {
    // The view's window clears with it: in a runner the top-level window is a plain one
    // around the view, which draws nothing of its own.
    View* view = registrar_->GetView();
    QQuickWindow* quick = view != nullptr ? view->GetNativeWindow() : nullptr;
    // fromRgba keeps the alpha byte, which the QColor constructor for a QRgb would ignore:
    // 0x80FF0000 is a half-transparent red.
    if (quick != nullptr) quick->setColor(QColor::fromRgba(argb));
  }

  void SetSkipTaskbar(bool skip) override {
    QWindow* w = Window();
    if (w == nullptr) return;
    // A tool window is what the desktops leave out of their task bars.
    const Qt::WindowFlags flags = w->flags();
    // The window type is one value within the mask, not a set of separate bits, so the old type is
    // cleared before the new one goes in. Hints outside the mask, such as frameless or stay on
    // top, survive.
    w->setFlags((flags & ~Qt::WindowType_Mask) | (skip ? Qt::Tool : Qt::Window));
  }

  void Show() override {
    if (QWindow* w = Window()) w->show();
  }
  void Focus() override {
    if (QWindow* w = Window()) w->requestActivate();
  }

  bool IsAlwaysOnTop() override {
    QWindow* w = Window();
    return w != nullptr && w->flags().testFlag(Qt::WindowStaysOnTopHint);
  }
  void SetAlwaysOnTop(bool onTop) override {
    if (QWindow* w = Window()) w->setFlag(Qt::WindowStaysOnTopHint, onTop);
  }

  void StartDragging() override {
    if (QWindow* w = Window()) w->startSystemMove();
  }

  bool StartResizing(int edges) override {
    QWindow* w = Window();
    // Bits that are not edges are dropped. If none remain, there is nothing to resize and the
    // caller gets false.
    const Qt::Edges wanted = Qt::Edges(edges) & (Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    if (w == nullptr || wanted == Qt::Edges()) return false;
    // The window system gets the first chance; the follower starts only when it declines, and the
    // caller sees true either way.
    if (w->startSystemResize(wanted)) return true;
    resize_.Start(w, wanted);
    return true;
  }

  void AddListener(WindowListener* listener) override {
    Window();  // follow the window the view is in now
    // Null and repeated listeners are ignored, so a listener added twice still hears each event
    // once.
    if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
      listeners_.push_back(listener);
    }
  }
  void RemoveListener(WindowListener* listener) override {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }

 private:
  // The view's top-level window; the runner may have put the view in a window of its own
  // after the plugins were registered, so it is looked up again on every request.
  QWindow* Window() {
    View* view = registrar_->GetView();
    QWindow* window = view != nullptr ? view->GetTopLevelWindow() : nullptr;
    // watched_ becomes null when its window is destroyed, so a new window is noticed even if it
    // lands at the same address.
    if (window != watched_) Watch(window);
    return window;
  }

  Qt::WindowStates States() {
    QWindow* w = Window();
    return w != nullptr ? w->windowStates() : Qt::WindowStates();
  }
  bool Has(Qt::WindowState state) { return States().testFlag(state); }
  void SetStates(Qt::WindowStates states) {
    if (QWindow* w = Window()) w->setWindowStates(states);
  }

  void Watch(QWindow* window) {
    // Without this the window left behind would go on reporting to the listeners.
    for (auto& connection : connections_) QObject::disconnect(connection);
    connections_.clear();
    watched_ = window;
    if (window == nullptr) return;
    // The first change must be compared with this window's own states, not with those of the
    // window followed before.
    lastState_ = window->windowStates();
    connections_.push_back(QObject::connect(window, &QWindow::windowStateChanged, &context_, [this] {
      if (watched_) StateChanged(watched_->windowStates());
    }));
    auto resized = [this] { Tell(&WindowListener::OnWindowResize); };
    auto moved = [this] { Tell(&WindowListener::OnWindowMove); };
    // Width and height have separate signals, so one resize that changes both calls OnWindowResize
    // twice; a move along both axes does the same with OnWindowMove.
    connections_.push_back(QObject::connect(window, &QWindow::widthChanged, &context_, resized));
    connections_.push_back(QObject::connect(window, &QWindow::heightChanged, &context_, resized));
    connections_.push_back(QObject::connect(window, &QWindow::xChanged, &context_, moved));
    connections_.push_back(QObject::connect(window, &QWindow::yChanged, &context_, moved));
    connections_.push_back(QObject::connect(window, &QWindow::activeChanged, &context_, [this] {
      if (watched_) Tell(watched_->isActive() ? &WindowListener::OnWindowFocus : &WindowListener::OnWindowBlur);
    }));
  }

  // What a change of the window's states tells the listeners. Coming back from the task bar
  // into the maximised state is a maximise, not a restore.
  void StateChanged(Qt::WindowStates now) {
    const Qt::WindowStates before = lastState_;
    // Stored before anyone is told, so a listener that changes the window's state from its
    // callback is compared with the new states.
    lastState_ = now;
    const bool wasFull = before.testFlag(Qt::WindowFullScreen);
    const bool isFull = now.testFlag(Qt::WindowFullScreen);
    // Full screen is judged apart from the other states, so one change can give two events, such
    // as leaving full screen and being minimised.
    if (wasFull != isFull) {
      Tell(isFull ? &WindowListener::OnWindowEnterFullScreen : &WindowListener::OnWindowLeaveFullScreen);
    }
    const bool wasMin = before.testFlag(Qt::WindowMinimized);
    const bool isMin = now.testFlag(Qt::WindowMinimized);
    const bool wasMax = before.testFlag(Qt::WindowMaximized);
    const bool isMax = now.testFlag(Qt::WindowMaximized);
    // At most one of these four fires. Going from maximised to minimised and maximised is a
    // minimise; going back has wasMin and isMax, so it is a maximise. With neither bit left,
    // wasMin is tested before wasMax, which makes it a restore.
    if (isMin && !wasMin) {
      Tell(&WindowListener::OnWindowMinimize);
    } else if (!isMin && isMax && (wasMin || !wasMax)) {
      Tell(&WindowListener::OnWindowMaximize);
    } else if (!isMin && !isMax && wasMin) {
      Tell(&WindowListener::OnWindowRestore);
    } else if (!isMin && !isMax && wasMax) {
      Tell(&WindowListener::OnWindowUnmaximize);
    }
  }

  void Tell(void (WindowListener::*event)()) {
    const std::vector<WindowListener*> listeners = listeners_;  // one may remove itself
    for (WindowListener* listener : listeners) {
      // The copy keeps the loop valid while listeners_ changes. Looking again in the live list
      // skips a listener that an earlier one removed in this round, and may since have destroyed.
      if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) (listener->*event)();
    }
  }

  // The window's edges following the pointer until the button comes up, where the window
  // system does not do it. The events are only looked at, never taken.
  class EdgeFollower : public QObject {
   public:
    // A filter on the application sees the press whichever object receives it, so press_ is
    // already known when Start is called. The application object must exist before the plugin is
    // made.
    EdgeFollower() { qApp->installEventFilter(this); }

    void Start(QWindow* window, Qt::Edges edges) {
      window_ = window;
      edges_ = edges;
      from_ = window->geometry();
      // Where the press was, not where the pointer is now: a busy UI thread may see the press
      // after the pointer has gone on.
      pointer_ = press_;
      following_ = true;
    }

   protected:
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress) {
        press_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
      }
      if (!following_) return false;
      if (event->type() == QEvent::MouseButtonRelease) {
        following_ = false;
      } else if (event->type() == QEvent::MouseMove) {
        // Follow gets the whole distance from the press and applies it to the starting geometry,
        // so skipped moves or rounding cannot add up.
        Follow(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      }
      return false;
    }

   private:
    void Follow(QPoint pointer) {
      // The window may be destroyed in the middle of a drag; the QPointer is then null and
      // following ends.
      if (!window_) {
        following_ = false;
        return;
      }
      const QPoint moved = pointer - pointer_;
      const QSize least = window_->minimumSize();
      QRect to = from_;
      // QRect's right() is left + width - 1, hence the ones here. From left 100 and width 400,
      // right is 499; with a least width of 200, left stops at 499 + 1 - 200 = 300 however far the
      // pointer goes. The right edge stays put.
      if (edges_ & Qt::LeftEdge) to.setLeft(std::min(from_.left() + moved.x(), from_.right() + 1 - least.width()));
      // The same limit from the other side: with left at 100 and a least width of 200, right never
      // goes below 299.
      if (edges_ & Qt::RightEdge) to.setRight(std::max(from_.right() + moved.x(), from_.left() + least.width() - 1));
      if (edges_ & Qt::TopEdge) to.setTop(std::min(from_.top() + moved.y(), from_.bottom() + 1 - least.height()));
      if (edges_ & Qt::BottomEdge) to.setBottom(std::max(from_.bottom() + moved.y(), from_.top() + least.height() - 1));
      if (to != window_->geometry()) window_->setGeometry(to);
    }

    QPointer<QWindow> window_;
    Qt::Edges edges_;
    QRect from_;
    QPoint pointer_;
    QPoint press_;
    bool following_ = false;
  };

  // Receiver of the queued call and of the window's signals, so that both end with the plugin.
  QObject context_;
  EdgeFollower resize_;
  QPointer<QWindow> watched_;
  std::vector<QMetaObject::Connection> connections_;
  Qt::WindowStates lastState_;
  std::vector<WindowListener*> listeners_;
};

}  // namespace

}  // namespace glint

void GlintWindowManagerPluginRegisterWithRegistrar(GlintPluginRegistrarRef registrar) {
  glint::RegisterPublishedPlugin<glint::WindowManagerPlugin>(registrar, "window manager");
}
