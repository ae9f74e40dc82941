/*
 * Opens alerts and popup menus as QML layers over a window and hands each outcome to a JavaScript
 * callback. The public methods only gather initial properties and name a QML file; OpenLayer
 * creates the layer, wires a ResultRelay to it and calls its "open". When the layer emits
 * finished, the relay calls back and schedules the layer's deletion, so a returned pointer must
 * not be kept past closing. A null return means that nothing opened and the callback will not run.
 */
#include "kovi_ui_popups.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include "kovi_ui_alert.h"
#include "kovi_ui_overlay.h"

namespace {

// Hands a layer's `finished` signal to the caller's callback once, then lets the layer go.
class ResultRelay : public QObject {
  Q_OBJECT

 public:
  // Parented to the layer, so the relay is destroyed with it and parent() is the layer to release.
  ResultRelay(QObject* layer, QJSValue onResult, bool chosenFlag)
      : QObject(layer), onResult_(std::move(onResult)), chosenFlag_(chosenFlag) {}

 public slots:
  void OnFinished(const QVariant& value) { Deliver(value); }
  void OnFinishedChosen(const QVariant& value, bool chosen) { Deliver(chosen ? value : QVariant()); }

 private:
  // Runs inside the layer's own signal emission, hence deleteLater: an immediate delete would
  // destroy the sender and this relay mid-call. An invalid value reaches the callback as
  // undefined.
  void Deliver(const QVariant& value) {
    QObject* layer = parent();
    if (onResult_.isCallable()) {
      QJSEngine* engine = qjsEngine(layer);
      onResult_.call({value.isValid() && engine ? engine->toScriptValue(value) : QJSValue(QJSValue::UndefinedValue)});
    }
    layer->deleteLater();
  }

  QJSValue onResult_;
  bool chosenFlag_;
};

QObject* OpenLayer(QQuickItem* context, const char* file, const QVariantMap& properties, const QJSValue& onResult,
                   bool menu) {
  QQuickItem* overlay = KoviUIOverlay::overlayFor(context);
  QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
  // An item not created from QML has no engine of its own, so its window's is tried.
  if (!engine && context && context->window()) engine = qmlEngine(context->window());
  if (!overlay || !engine) {
    qWarning("KoviUI: %s needs a context item in a window of a QML engine.", file);
    return nullptr;
  }
  QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Lumenar/Common/KoviUI/") + QLatin1String(file)));
  QVariantMap withParent = properties;
  withParent.insert(QStringLiteral("parent"), QVariant::fromValue(overlay));
  QObject* layer = component.createWithInitialProperties(withParent, qmlContext(overlay) ? qmlContext(overlay) : engine->rootContext());
  if (!layer) {
    qWarning("KoviUI: %s: %s", file, qPrintable(component.errorString()));
    return nullptr;
  }
  // The "parent" property above is the visual parent; this sets the QObject parent, so the layer
  // also goes when the overlay is destroyed.
  layer->setParent(overlay);
  QQmlEngine::setObjectOwnership(layer, QQmlEngine::CppOwnership);
  auto* relay = new ResultRelay(layer, onResult, menu);
  // The signal is declared in QML, so it is matched by its signature text at run time; a menu's
  // carries an extra bool. Connecting before "open" keeps an early finish from being missed.
  if (menu)
    QObject::connect(layer, SIGNAL(finished(QVariant, bool)), relay, SLOT(OnFinishedChosen(QVariant, bool)));
  else
    QObject::connect(layer, SIGNAL(finished(QVariant)), relay, SLOT(OnFinished(QVariant)));
  QMetaObject::invokeMethod(layer, "open");
  return layer;
}

}  // namespace

QObject* KOVIUIAlerts::showOkayAlert(QQuickItem* context, const QString& title, const QString& message,
                                     const QJSValue& onResult) {
  return OpenLayer(context, "KOVIUIAlertDialog.qml",
                   {{"style", int(AlertStyle::Error)}, {"title", title}, {"message", message}}, onResult, false);
}

QObject* KOVIUIAlerts::showYesNoAlert(QQuickItem* context, const QString& title, const QString& message,
                                      const QString& actionLabel, const QJSValue& onResult) {
  return OpenLayer(context, "KOVIUIAlertDialog.qml",
                   {{"style", int(AlertStyle::Warning)}, {"title", title}, {"message", message}, {"actionLabel", actionLabel}},
                   onResult, false);
}

QObject* KOVIUIShowMenu::show(QQuickItem* context, const QVariantList& entries, const KOVIUIMenuAnchor& anchor,
                              const QVariantMap& options, const QJSValue& onResult) {
  if (entries.isEmpty()) return nullptr;
  QVariantMap properties{{"entries", entries}, {"anchor", QVariant::fromValue(anchor)}};
  static const std::pair<const char*, const char*> kOptions[] = {
      {"color", "color"}, {"surfaceTintColor", "surfaceTintColor"}, {"elevation", "elevation"},
      {"constraints", "constraints"}, {"clip", "clipContent"}, {"animationStyle", "animationStyle"}};
  for (const auto& [option, property] : kOptions) {
    const QVariant v = options.value(QLatin1String(option));
    // An unset or null option is left out, so the QML file's own default stands.
    if (v.isValid() && !v.isNull()) properties.insert(QLatin1String(property), v);
  }
  return OpenLayer(context, "KOVIUIPopupMenu.qml", properties, onResult, true);
}

#include "kovi_ui_popups.moc"
