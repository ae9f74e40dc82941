/*
 * Loads a dialog's QML file as a child of the window's overlay, opens it and passes its answer
 * back through a relay object owned by the layer. When openDialogLayer returns null the callback
 * never runs, so a caller must end its own waiting, as ImportDialog does with a ready future.
 * afterFrameFor stands apart and ties a function to a window's next frame.
 */
#include "lumenar_app/presentation/dialog_pages/dialog_host.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "kovi_ui_overlay.h"
#include "toast_overlay.h"

namespace lumenar {

namespace {

// Hands the layer's finished(var) to the caller once, then lets the layer go.
class LayerRelay : public QObject {
  Q_OBJECT

 public:
  LayerRelay(QObject* layer, std::function<void(const QVariant&)> onFinished)
      : QObject(layer), onFinished_(std::move(onFinished)) {}

 public slots:
  void OnFinished(const QVariant& value) {
    // The callback is moved out first, so a second finished finds nothing to call. deleteLater
    // keeps the layer alive while its own signal is still being delivered.
    auto onFinished = std::move(onFinished_);
    onFinished_ = nullptr;
    parent()->deleteLater();
    // QML may wrap the value in a QJSValue; unwrapping gives callers plain types, a script object
    // becoming a QVariantMap.
    if (onFinished) onFinished(value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value);
  }

 private:
  std::function<void(const QVariant&)> onFinished_;
};

}  // namespace

QQuickItem* resolveDialogContext(QQuickItem* context) {
  if (context != nullptr) return context;
  return ToastOverlay::instance() != nullptr ? ToastOverlay::instance()->navigator() : nullptr;
}

QObject* openDialogLayer(QQuickItem* context, const QString& file, const QVariantMap& properties,
                         std::function<void(const QVariant&)> onFinished) {
  context = resolveDialogContext(context);
  if (context == nullptr || context->window() == nullptr) return nullptr;
  QQuickItem* overlay = KoviUIOverlay::overlayFor(context);
  QQmlEngine* engine = qmlEngine(context);
  if (overlay == nullptr || engine == nullptr) return nullptr;
  QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Lumenar/App/dialog_pages/") + file));
  if (!component.isReady()) {
    qWarning("Dialog %s: %s", qPrintable(file), qPrintable(component.errorString()));
    return nullptr;
  }
  QVariantMap withParent = properties;
  withParent.insert(QStringLiteral("parent"), QVariant::fromValue(overlay));
  QQmlContext* parentContext = qmlContext(overlay) != nullptr ? qmlContext(overlay) : engine->rootContext();
  QObject* layer = component.createWithInitialProperties(withParent, parentContext);
  if (layer == nullptr) {
    qWarning("Dialog %s: %s", qPrintable(file), qPrintable(component.errorString()));
    return nullptr;
  }
  layer->setParent(overlay);
  // Keeps the JavaScript collector from deleting the layer; its parent or the relay ends it.
  QQmlEngine::setObjectOwnership(layer, QQmlEngine::CppOwnership);
  auto* relay = new LayerRelay(layer, std::move(onFinished));
  // Connected by name because the signal is declared in QML, and before open so that an early
  // close is heard.
  QObject::connect(layer, SIGNAL(finished(QVariant)), relay, SLOT(OnFinished(QVariant)));
  QMetaObject::invokeMethod(layer, "open");
  return layer;
}

std::function<void(std::function<void()>)> afterFrameFor(QQuickItem* context) {
  QPointer<QQuickWindow> window = context != nullptr ? context->window() : nullptr;
  return [window](std::function<void()> fn) {
    if (window.isNull()) {
      QTimer::singleShot(0, std::move(fn));
      return;
    }
    // frameSwapped may come from the render thread; queuing brings fn to the window's thread, and
    // the window as receiver drops it if the window dies first. An idle window may draw nothing,
    // hence the update below.
    QObject::connect(window.data(), &QQuickWindow::frameSwapped, window.data(), std::move(fn),
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
  };
}

}  // namespace lumenar

#include "dialog_host.moc"
