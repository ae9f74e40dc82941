/*
 * Runs one toast at a time through insertion, fade-in, timed close and removal. Show always goes
 * through Close, and Insert runs only once the slot is empty; it then arms a fade-in after the
 * next frame and a close after 5 s. Opacity jumps between 0 and 1 here, and a timer merely waits
 * out the time of the fade. Callbacks can arrive after their toast was replaced, so they compare
 * `entry_` with the toast they were made for, and `closing_` stops a late fade-in.
 */
#include "toast_overlay.h"

#include <QHash>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include "kovi_ui_overlay.h"

namespace {

class QtToastScheduler : public ToastScheduler {
 public:
  int Start(int ms, std::function<void()> fn) override {
    const int id = ++lastId_;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    // Qt's default coarse timer may be off by 5%, which is 250 ms on the 5 s delay.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)] {
      // deleteLater, because the timer is still emitting and owns the running lambda with its
      // captures.
      if (QTimer* t = timers_.take(id)) t->deleteLater();
      fn();
    });
    timers_.insert(id, timer);
    timer->start(ms);
    return id;
  }

  void Cancel(int id) override {
    if (QTimer* t = timers_.take(id)) {
      t->stop();
      t->deleteLater();
    }
  }

  void AfterNextFrame(QQuickWindow* window, std::function<void()> fn) override {
    if (!window) {
      QTimer::singleShot(0, std::move(fn));
      return;
    }
    // With the window as context, the callback runs in the window's thread even if the render
    // thread emits the signal, and it is dropped if the window is destroyed.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, std::move(fn), Qt::SingleShotConnection);
    // An idle window may draw no frame by itself, and the callback would wait.
    window->update();
  }

 private:
  int lastId_ = 0;
  QHash<int, QTimer*> timers_;
};

}  // namespace

ToastOverlay::ToastOverlay()
    : defaultScheduler_(std::make_unique<QtToastScheduler>()), scheduler_(defaultScheduler_.get()) {}

ToastOverlay* ToastOverlay::instance() {
  // Never destroyed, so no destructor runs at exit after the application object is gone.
  static ToastOverlay* overlay = new ToastOverlay();
  return overlay;
}

ToastOverlay* ToastOverlay::create(QQmlEngine*, QJSEngine*) {
  ToastOverlay* overlay = instance();
  // Keeps the QML engine from deleting an object that C++ code shares.
  QQmlEngine::setObjectOwnership(overlay, QQmlEngine::CppOwnership);
  return overlay;
}

void ToastOverlay::SetScheduler(ToastScheduler* scheduler) {
  scheduler_ = scheduler ? scheduler : defaultScheduler_.get();
  // An id means nothing to another scheduler, so a pending close has to be cancelled before the
  // switch.
  closeTimer_ = 0;
}

void ToastOverlay::setCenterArea(QQuickItem* item) {
  if (centerArea_ == item) return;
  centerArea_ = item;
  emit centerAreaChanged();
}

void ToastOverlay::setNavigator(QQuickItem* item) {
  if (navigator_ == item) return;
  navigator_ = item;
  emit navigatorChanged();
}

std::function<void()> ToastOverlay::FromJs(const QJSValue& callback) {
  if (!callback.isCallable()) return {};
  return [callback]() mutable { callback.call(); };
}

void ToastOverlay::SetOpacity(qreal opacity) {
  if (opacity_ == opacity) return;
  opacity_ = opacity;
  emit opacityChanged();
}

void ToastOverlay::CancelCloseTimer() {
  if (closeTimer_ != 0) scheduler_->Cancel(closeTimer_);
  closeTimer_ = 0;
}

void ToastOverlay::showToastOverlay(QQuickItem* context, QQmlComponent* toast, const QVariantMap& properties,
                                    const QJSValue& done) {
  Show(context, toast, properties, FromJs(done));
}

void ToastOverlay::closeToastOverlay(const QJSValue& done) { Close(FromJs(done)); }

void ToastOverlay::Show(QQuickItem* context, QQmlComponent* toast, const QVariantMap& properties,
                        std::function<void()> done) {
  // Context and component may be destroyed during the fade. Then nothing is inserted, but `done`
  // still runs.
  QPointer<QQuickItem> safeContext = context ? context : navigator_.data();
  QPointer<QQmlComponent> safeToast = toast;
  Close([this, safeContext, safeToast, properties, done = std::move(done)]() mutable {
    // Another show got in while we waited for the fade: that notice goes first, then ours.
    if (entry_) {
      Show(safeContext, safeToast, properties, std::move(done));
      return;
    }
    if (safeContext && safeToast) Insert(safeContext, safeToast, properties);
    if (done) done();
  });
}

void ToastOverlay::Insert(QQuickItem* context, QQmlComponent* toast, const QVariantMap& properties) {
  QQuickItem* overlay = KoviUIOverlay::overlayFor(context);
  if (!overlay) {
    qWarning("ToastOverlay: the context is not in a window; the toast is not shown.");
    return;
  }
  QQmlContext* creation = toast->creationContext() ? toast->creationContext() : qmlContext(context);
  QObject* object = toast->createWithInitialProperties(properties, creation);
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    qWarning("ToastOverlay: the toast is not a visual item: %s", qPrintable(toast->errorString()));
    delete object;
    return;
  }
  // The QObject parent owns the item; the visual parent puts it on screen. Both are needed.
  item->setParent(overlay);
  item->setParentItem(overlay);
  SetOpacity(0);
  closing_ = false;
  entry_ = item;
  overlay_ = overlay;
  emit toastChanged();
  QPointer<QQuickItem> shown = item;
  // The toast is first drawn at opacity 0, so that its fade has a start to run from.
  scheduler_->AfterNextFrame(overlay->window(), [this, shown] {
    if (shown && entry_ == shown && !closing_) triggerFadeup();
  });
  closeTimer_ = scheduler_->Start(kCloseDelay, [this] {
    // This timer has already fired, so Close must not cancel its id.
    closeTimer_ = 0;
    Close({});
  });
}

void ToastOverlay::Close(std::function<void()> done) {
  CancelCloseTimer();
  if (!entry_) {
    if (done) done();
    return;
  }
  // Something else took the toast off the screen, so there is no fade to wait for.
  if (!entry_->parentItem()) {
    deleteToastOverlay();
    if (done) done();
    return;
  }
  closing_ = true;
  SetOpacity(0);
  QPointer<QQuickItem> fading = entry_;
  // Each close waits for itself; the first to end removes the notice, a later one finds it gone
  // (or finds a newer notice, which is not its to remove).
  scheduler_->Start(kFadeDuration, [this, fading, done = std::move(done)] {
    if (fading && entry_ == fading) {
      // The slot is emptied before `done` runs, because a waiting Show inserts its toast from
      // there.
      QQuickItem* item = entry_;
      item->setParentItem(nullptr);
      item->deleteLater();
      deleteToastOverlay();
    }
    if (done) done();
  });
}

void ToastOverlay::deleteToastOverlay() {
  CancelCloseTimer();
  // `entry_` also reads null once its item was destroyed elsewhere; no change is signalled then.
  const bool had = entry_ != nullptr;
  entry_ = nullptr;
  overlay_ = nullptr;
  closing_ = false;
  if (had) emit toastChanged();
}

void ToastOverlay::triggerFadeup() {
  if (!entry_) return;
  SetOpacity(1);
}

qreal ToastOverlay::centerAreaWidth(QQuickItem* overlay) const {
  if (centerArea_ && centerArea_->window()) return KoviUIOverlay::paintBounds(centerArea_).width();
  return overlay ? overlay->width() : 0;
}
