// SaveStreamDialog: names a stream and puts that very item at the top of the saved list. The
// name is taken from the field when it loses the focus (a button press takes the focus first),
// so the name saved is the one in the field; an empty name keeps the dialog open.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"


namespace lumenar {

class SaveStreamDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SaveStreamDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(QString initialName READ initialName CONSTANT)
  Q_PROPERTY(bool namePristine READ namePristine NOTIFY changed)
  Q_PROPERTY(QString enteredName READ enteredName NOTIFY changed)

 public:
  using AfterFrame = std::function<void(std::function<void()>)>;

  explicit SaveStreamDialog(ServiceRegistry& registry = ServiceRegistry::instance());

  // True once saved, false after CANCEL or Escape, none after the close icon or the barrier.
  ondrel_glint::Future<bool> ShowSaveStreamDialog(QQuickItem* context, std::shared_ptr<ItemData> item);

  // The state of one showing, without the view.
  void prepare(std::shared_ptr<ItemData> item);
  std::function<void(std::optional<bool>)> onClose;
  AfterFrame afterFrame;

  QString initialName() const { return item_ ? item_->name : QString(); }
  bool namePristine() const { return namePristine_; }
  QString enteredName() const { return enteredName_; }

  Q_INVOKABLE QString nameMessage(const QString& text) const;
  Q_INVOKABLE void nameFocusLost(const QString& text);
  Q_INVOKABLE void handleSave();
  Q_INVOKABLE void handleCancel();
  Q_INVOKABLE void handleEnterKeyPress();
  Q_INVOKABLE void closeWithoutValue();

 signals:
  void changed();
  void unfocusName();
  // A save without a name: the name field takes the keyboard focus again.
  void nameRequired();
  void finished();

 private:
  void Close(std::optional<bool> result);

  ServiceRegistry& registry_;
  std::shared_ptr<ItemData> item_;
  QString enteredName_;
  bool namePristine_ = true;
  bool closed_ = false;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
