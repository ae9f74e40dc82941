// StreamInputDialog: the dialog in which a stream is entered to play, or a saved stream is
// added or edited. It edits one stream URL model either as URL text (the Quick view) or field
// by field (the Advanced view, SRT and UDP), keeps the URL text and the fields in step, and
// decides from the fields' rules whether the primary button is enabled. This object is the
// whole state of one opening; StreamInputDialog.qml draws it and reports every edit here, so
// the rules can be driven without a view. A change of the form's validity found while the
// view is being built is applied by a rebuild after the current frame, never during the build.
#pragma once

#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/services/network_interface_state.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"


namespace lumenar {

class StreamInputDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(StreamInputDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(int dialogMode READ dialogMode NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString titleIcon READ titleIcon NOTIFY changed)
  Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
  Q_PROPERTY(bool quickView READ quickView NOTIFY changed)
  Q_PROPERTY(int schemeType READ schemeType NOTIFY changed)
  Q_PROPERTY(int srtMode READ srtMode NOTIFY changed)
  Q_PROPERTY(int udpMode READ udpMode NOTIFY changed)
  Q_PROPERTY(bool encryptionOn READ encryptionOn NOTIFY changed)
  Q_PROPERTY(bool addToSaved READ addToSaved NOTIFY changed)
  Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
  Q_PROPERTY(QString urlText READ urlText NOTIFY changed)
  Q_PROPERTY(QString maskedUrlText READ maskedUrlText NOTIFY changed)
  // The interface menu's entries: "Auto", then "name - address" each.
  Q_PROPERTY(QStringList interfaceLabels READ interfaceLabels NOTIFY changed)
  // The selected entry's name ("Auto" for the first); empty when none is.
  Q_PROPERTY(QString selectedInterfaceName READ selectedInterfaceName NOTIFY changed)
  Q_PROPERTY(int selectedInterfaceIndex READ selectedInterfaceIndex NOTIFY changed)
  Q_PROPERTY(bool interfaceMenuOpen READ interfaceMenuOpen NOTIFY changed)
  Q_PROPERTY(bool closed READ closed NOTIFY changed)

 public:
  // The eleven text fields, in the order the dialog keeps their controllers.
  enum Field {
    StreamURL,
    UDPAddress,
    UDPPort,
    RemoteAddress,
    SRTPort,
    LocalPort,
    Latency,
    ProgramNumber,
    Passphrase,
    StreamID,
    Name,
    FieldCount
  };
  Q_ENUM(Field)
  enum Mode { Play, Edit, Add };
  Q_ENUM(Mode)

  // How the form reaches the frame clock: runs the function after the current frame.
  using AfterFrame = std::function<void(std::function<void()>)>;

  explicit StreamInputDialog(ServiceRegistry& registry = ServiceRegistry::instance(), AfterFrame afterFrame = {});
  ~StreamInputDialog() override;

  // Shows a new dialog over the application's window; none when cancelled. Without an item
  // the Quick field holds `address` (an address to try again), else nothing.
  static ondrel_glint::Future<std::optional<ItemData>> ShowStreamInputDialog(QQuickItem* context,
                                                                             std::optional<ItemData> item,
                                                                             const QString& address = QString());

  // Opening without the view: loads the item (or the address, or the empty form) and waits for
  // the two interface lists. The result arrives through onClose.
  ondrel_glint::Future<void> prepare(std::optional<ItemData> item, const QString& address = QString());
  std::function<void(const std::optional<ItemData>&)> onClose;

  int revision() const { return revision_; }
  int dialogMode() const { return mode_; }
  QString title() const;
  QString titleIcon() const;
  QString actionLabel() const { return mode_ == Play ? QStringLiteral("PLAY") : QStringLiteral("SAVE"); }
  bool quickView() const { return quickView_; }
  int schemeType() const { return static_cast<int>(model_.schemeType); }
  int srtMode() const { return static_cast<int>(model_.srtMode); }
  int udpMode() const { return static_cast<int>(model_.udpMode); }
  bool encryptionOn() const { return encryptionOn_; }
  bool addToSaved() const { return addToSaved_; }
  bool actionEnabled() const { return actionEnabled_; }
  QString urlText() const { return urlText_; }
  // The URL with its secrets blanked, for showing; copying takes urlText.
  QString maskedUrlText() const;
  const QList<InterfaceEntry>& interfaceEntries() const { return interfaceList_; }
  QStringList interfaceLabels() const;
  QString selectedInterfaceName() const;
  int selectedInterfaceIndex() const { return selectedInterfaceIndex_; }
  bool interfaceMenuOpen() const { return interfaceMenuOpen_; }
  bool closed() const { return closed_; }
  const LineupSchemeItem& streamModel() const { return model_; }
  int64_t programNumber() const { return programNumber_; }

  // The text the field's controller holds.
  Q_INVOKABLE QString fieldText(int field) const;
  // Runs the field's rule on its current text, as every build does: sets its flag, follows the
  // form's validity and gives the message to show (empty for none).
  Q_INVOKABLE QString ruleMessage(int field, const QString& text);
  Q_INVOKABLE void fieldEdited(int field, const QString& text);
  Q_INVOKABLE void fieldFocusLost(int field, const QString& text);
  Q_INVOKABLE void submitUrl(const QString& text);
  // 0 Quick, 1 Advanced.
  Q_INVOKABLE void selectView(int index);
  // LineupSchemeType values: 0 SRT, 1 UDP.
  Q_INVOKABLE void selectType(int type);
  Q_INVOKABLE void selectSrtMode(int mode);
  Q_INVOKABLE void selectUdpMode(int mode);
  Q_INVOKABLE void setEncryption(bool on);
  Q_INVOKABLE void setAddToSaved(bool on);
  Q_INVOKABLE void openInterfaceMenu();
  Q_INVOKABLE void chooseInterface(int index);
  Q_INVOKABLE void cancelInterfaceMenu();
  // Marks the dialog as built; the view calls it once it shows.
  Q_INVOKABLE void built();
  Q_INVOKABLE void handleOpenPress();
  Q_INVOKABLE void handleEnterKeyPress();
  Q_INVOKABLE void handleCancel();
  // The whole URL, secrets included, to the clipboard.
  Q_INVOKABLE void copyUrl() const;

  // The rules, public for the view and the tests.
  bool isStreamValid() const;
  static QString isValidURL(const QString& text);
  void updateTextControllers();
  void matchSelectedInterfaceToLocalAddress();
  void updateSrtAddressValidation();
  void updateLocalIPList();

 signals:
  // The dialog rebuilds.
  void changed();
  // The fields' controllers were rewritten from the model.
  void controllersChanged();
  // A field edit or a rewrite of the fields ends the copy button's "copied" state.
  void copiedStateCleared();
  // Every text field gives up its focus (committing its text).
  void unfocusFields();
  void finished();

 private:
  void Rebuild();
  void FollowValidity();
  void RebuildUrlText();
  void openTheURL();
  void closeDialog(const std::optional<ItemData>& result);
  void SetFieldText(Field field, const QString& text);
  void Commit(int field, const QString& text, bool focusLost);
  const InterfaceEntry* SelectedInterface() const;

  ServiceRegistry& registry_;
  AfterFrame afterFrame_;
  LineupSchemeItem model_;
  QString urlText_;
  QString streamName_;
  int64_t programNumber_ = -1;
  std::optional<ItemData> editedItem_;
  Mode mode_ = Play;
  bool quickView_ = true;
  bool encryptionOn_ = false;
  QString savedPassphrase_;
  // A caller's peer, kept while the form is switched to Listener.
  QString peerHost_;
  bool addToSaved_ = false;
  bool nameUntouched_ = true;
  QList<InterfaceEntry> localIpList_;
  QList<InterfaceEntry> interfaceList_;
  int selectedInterfaceIndex_ = 0;
  bool interfaceMenuOpen_ = false;

  bool urlValid_ = false;
  bool remoteAddressValid_ = false;
  bool srtPortValid_ = false;
  bool localPortValid_ = true;
  bool latencyValid_ = true;
  bool passphraseValid_ = false;
  bool multicastAddressValid_ = false;
  bool udpPortValid_ = false;
  bool actionEnabled_ = false;

  std::array<QString, FieldCount> texts_;
  int revision_ = 0;
  // Counts the edits typed into the fields; a pending Enter holds the count it was pressed at.
  int edits_ = 0;
  bool built_ = false;
  bool closed_ = false;
  QMetaObject::Connection interfacesSubscription_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar
