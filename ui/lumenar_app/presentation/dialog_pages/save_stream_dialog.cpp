/*
 * Runs one showing of the save dialog: prepare loads the item's name, losing the focus commits the
 * typed text, and handleSave writes it to the shared item and the lists. Every ending goes through
 * Close, and closed_ is never reset, so one object serves one showing. The layer does not become
 * the owner here, so delayed callbacks test a weak reference to lifetime_ before they touch the
 * dialog.
 */
#include "lumenar_app/presentation/dialog_pages/save_stream_dialog.h"

#include <QTimer>

#include <exception>

#include "lumenar_app/presentation/dialog_pages/dialog_host.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

SaveStreamDialog::SaveStreamDialog(ServiceRegistry& registry) : registry_(registry) {}

void SaveStreamDialog::prepare(std::shared_ptr<ItemData> item) {
  item_ = std::move(item);
  enteredName_ = item_ ? item_->name : QString();
}

Future<bool> SaveStreamDialog::ShowSaveStreamDialog(QQuickItem* context, std::shared_ptr<ItemData> item) {
  prepare(std::move(item));
  Promise<bool> promise;
  QQuickItem* where = resolveDialogContext(context);
  afterFrame = afterFrameFor(where);
  onClose = [promise](std::optional<bool> result) {
    // The close icon and the barrier give no value: the pending result is dropped unset.
    if (result) promise.Set(*result);
  };
  // The layer may report its closing after this object is gone; the token expires with the object.
  // If the dialog lives on but has already closed, Close ignores the call.
  std::weak_ptr<const int> alive = lifetime_;
  QObject* layer = openDialogLayer(where, QStringLiteral("SaveStreamDialog.qml"), {{"dialog", QVariant::fromValue<QObject*>(this)}},
                                   [this, alive](const QVariant&) {
                                     if (!alive.expired()) closeWithoutValue();
                                   });
  if (layer == nullptr) return Future<bool>::Ready(false);
  return promise.GetFuture();
}

QString SaveStreamDialog::nameMessage(const QString& text) const {
  // An untouched empty field shows no message; the same empty text does once the focus has left it
  // or a save was tried.
  return text.isEmpty() && !namePristine_ ? QStringLiteral("Must enter a name.") : QString();
}

void SaveStreamDialog::nameFocusLost(const QString& text) {
  if (closed_) return;
  enteredName_ = text;
  namePristine_ = false;
  emit changed();
}

void SaveStreamDialog::handleSave() {
  if (closed_ || !item_) return;
  if (enteredName_.isEmpty()) {
    // The press took the focus to commit the field: it goes back there, for the name asked.
    namePristine_ = false;
    emit changed();
    emit nameRequired();
    return;
  }
  // The item is shared with the caller, who sees the new name too. It is set before the list is
  // given the item.
  item_->name = enteredName_;
  try {
    registry_.get<SavedList>().addItemToList(*item_);
    registry_.get<RecentList>().saveList();
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("SaveStreamDialog: ") + QString::fromUtf8(error.what()));
  }
  Close(true);
}

void SaveStreamDialog::handleCancel() { Close(false); }

void SaveStreamDialog::handleEnterKeyPress() {
  if (closed_) return;
  // Losing the focus commits the field through nameFocusLost. The save waits a frame, since run at
  // once it could still read the previous enteredName_.
  emit unfocusName();
  std::weak_ptr<const int> alive = lifetime_;
  auto later = [this, alive] {
    if (!alive.expired()) handleSave();
  };
  if (afterFrame) {
    afterFrame(later);
  } else {
    // Without a frame hook, a zero timer defers the save until control is back in the event loop.
    QTimer::singleShot(0, later);
  }
}

void SaveStreamDialog::closeWithoutValue() { Close(std::nullopt); }

// The first call wins: a layer closing after Save or Cancel changes nothing. The callback is moved
// into a local, so it stays valid while it runs even if it destroys the dialog.
void SaveStreamDialog::Close(std::optional<bool> result) {
  if (closed_) return;
  closed_ = true;
  emit finished();
  // Last: the caller may let go of this dialog as soon as it has its result.
  if (auto done = std::move(onClose)) done(result);
}

}  // namespace lumenar
