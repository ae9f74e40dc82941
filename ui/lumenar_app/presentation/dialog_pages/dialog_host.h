// Where the dialogs show: each is a modal layer made from its QML file over the window of the
// given context, or of the application's navigator when the shell passes none. Without a
// window to show in (a shell run without views) nothing opens and the caller goes on as after
// a cancel.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QQuickItem;

namespace lumenar {

// The given context, else the navigator the shell registered with the toast slot.
QQuickItem* resolveDialogContext(QQuickItem* context);

// Opens qrc:/Lumenar/App/dialog_pages/<file>, a popup with the signal finished(var), with the
// properties; onFinished gets its value once it has closed. Null when it cannot open.
QObject* openDialogLayer(QQuickItem* context, const QString& file, const QVariantMap& properties,
                         std::function<void(const QVariant&)> onFinished);

// Runs a function once right after the next frame of the context's window (at once from the
// event loop without a window).
std::function<void(std::function<void()>)> afterFrameFor(QQuickItem* context);

}  // namespace lumenar
