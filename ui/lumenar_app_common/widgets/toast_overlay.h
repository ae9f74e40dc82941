// The application's single toast slot: one notice at a time in the window's overlay, faded in
// and out in 130 ms and closed 5 s after it was shown. Notices are QML components that read
// `opacity`; showing one closes the one before it first.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

// The slot's sense of time: one-shot timers and "after the next frame". Tests drive it by hand.
class ToastScheduler {
 public:
  virtual ~ToastScheduler() = default;
  // Runs `fn` once after `ms` milliseconds; the id is for Cancel and never 0.
  virtual int Start(int ms, std::function<void()> fn) = 0;
  virtual void Cancel(int id) = 0;
  // Runs `fn` once right after the window's next frame has been drawn.
  virtual void AfterNextFrame(QQuickWindow* window, std::function<void()> fn) = 0;
};

class ToastOverlay : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(ToastOverlay* instance READ instance CONSTANT)
  Q_PROPERTY(qreal opacity READ opacity NOTIFY opacityChanged)
  Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)
  Q_PROPERTY(int closeDelay READ closeDelay CONSTANT)
  Q_PROPERTY(QQuickItem* toast READ toast NOTIFY toastChanged)
  // Set by the shell: the video area, over which notices centre themselves.
  Q_PROPERTY(QQuickItem* centerArea READ centerArea WRITE setCenterArea NOTIFY centerAreaChanged)
  // Set by the shell: the navigator, the context of notices shown from code without one.
  Q_PROPERTY(QQuickItem* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)

 public:
  static constexpr int kFadeDuration = 130;
  static constexpr int kCloseDelay = 5000;

  static ToastOverlay* instance();
  static ToastOverlay* create(QQmlEngine*, QJSEngine*);

  // Tests give their own clock; null restores the real one.
  void SetScheduler(ToastScheduler* scheduler);

  qreal opacity() const { return opacity_; }
  int fadeDuration() const { return kFadeDuration; }
  int closeDelay() const { return kCloseDelay; }
  QQuickItem* toast() const { return entry_; }
  QQuickItem* centerArea() const { return centerArea_; }
  void setCenterArea(QQuickItem* item);
  QQuickItem* navigator() const { return navigator_; }
  void setNavigator(QQuickItem* item);

  // Closes the current notice (waiting for its fade), then shows `toast`, made with
  // `properties`, in the overlay of `context` (the navigator when null). `done` runs once the new
  // notice is inserted.
  Q_INVOKABLE void showToastOverlay(QQuickItem* context, QQmlComponent* toast,
                                    const QVariantMap& properties = {}, const QJSValue& done = QJSValue());
  // Fades out and removes the current notice; `done` runs when it is gone (at once with none).
  Q_INVOKABLE void closeToastOverlay(const QJSValue& done = QJSValue());
  // Forgets the notice, its overlay and its timer, without touching what is drawn.
  Q_INVOKABLE void deleteToastOverlay();
  Q_INVOKABLE void triggerFadeup();
  // The width of the centre area as it is painted, or of the whole window without one.
  Q_INVOKABLE qreal centerAreaWidth(QQuickItem* overlay) const;

  void Show(QQuickItem* context, QQmlComponent* toast, const QVariantMap& properties, std::function<void()> done);
  void Close(std::function<void()> done);

 signals:
  void opacityChanged();
  void toastChanged();
  void centerAreaChanged();
  void navigatorChanged();

 private:
  ToastOverlay();
  void SetOpacity(qreal opacity);
  void Insert(QQuickItem* context, QQmlComponent* toast, const QVariantMap& properties);
  void CancelCloseTimer();
  static std::function<void()> FromJs(const QJSValue& callback);

  std::unique_ptr<ToastScheduler> defaultScheduler_;
  ToastScheduler* scheduler_ = nullptr;
  QPointer<QQuickItem> entry_;
  QPointer<QQuickItem> overlay_;
  QPointer<QQuickItem> centerArea_;
  QPointer<QQuickItem> navigator_;
  qreal opacity_ = 0;
  bool closing_ = false;
  int closeTimer_ = 0;
};
