/*
 * Asks before an export replaces a file, and starts the exports with that question attached. The
 * question is a callback that takes a file name and returns a future, which AnswerRelay completes
 * when the alert finishes. Where no alert can be shown the answer is false, so the existing file
 * is kept.
 */
#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"

#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include "kovi_ui_popups.h"
#include "lumenar_app/presentation/dialog_pages/dialog_host.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

namespace {

// Hands the alert's answer to a promise; any answer but the confirming one is a no.
class AnswerRelay : public QObject {
  Q_OBJECT

 public:
  AnswerRelay(QObject* alert, Promise<bool> promise) : QObject(alert), promise_(std::move(promise)) {}

 public slots:
  void OnFinished(const QVariant& value) {
    const QVariant answer = value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // The type is checked too, because QVariant would convert a text such as "cancel" to true. A
    // repeated finished is ignored once the promise is settled.
    if (!promise_.IsSettled()) promise_.Set(answer.typeId() == QMetaType::Bool && answer.toBool());
  }

 private:
  Promise<bool> promise_;
};

}  // namespace

ReplaceConfirmation replaceFileConfirmation(QQuickItem* context) {
  // Resolved once, when the callback is made, but held weakly, since the item may be gone by the
  // time the question is asked.
  QPointer<QQuickItem> held(resolveDialogContext(context));
  return [held](const QString& fileName) {
    if (!held) return Future<bool>::Ready(false);
    KOVIUIAlerts alerts;
    QObject* alert = alerts.showYesNoAlert(held, QStringLiteral("Replace file?"),
                                           "\"" + fileName + "\" already exists.\nDo you want to replace it?",
                                           QStringLiteral("REPLACE"));
    if (alert == nullptr) return Future<bool>::Ready(false);
    Promise<bool> promise;
    // The relay's copy of the promise outlives this call, and the alert owns the relay.
    auto* relay = new AnswerRelay(alert, promise);
    QObject::connect(alert, SIGNAL(finished(QVariant)), relay, SLOT(OnFinished(QVariant)));
    return promise.GetFuture();
  };
}

Future<bool> exportStreamListItem(const QString& path, const ItemData& item) {
  return exportStreamListItem(path, item, ServiceRegistry::instance(), replaceFileConfirmation());
}

Future<bool> exportStreamListAll(const QString& path) {
  return exportStreamListAll(path, ServiceRegistry::instance(), replaceFileConfirmation());
}

}  // namespace lumenar

#include "dialog_pages.moc"
