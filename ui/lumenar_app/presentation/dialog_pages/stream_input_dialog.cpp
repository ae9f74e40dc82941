#include "lumenar_app/presentation/dialog_pages/stream_input_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <climits>
#include <exception>

#include "lumenar_app/presentation/dialog_pages/dialog_host.h"
#include "lumenar_app_common/data/stream_address_rules.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::Promise;

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMinLatency = 20;
constexpr int kMaxLatency = 8000;
constexpr int kMinPassphrase = 10;
constexpr int kMaxPassphrase = 79;

// The number the digits stand for; none for an empty text or one beyond a 64-bit integer.
std::optional<int64_t> Digits(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (!ok || value < 0) return std::nullopt;
  return value;
}

// A number for a model field of type int; a larger one counts as not given, like one too
// large for 64 bits.
int ModelNumber(const QString& text, int missing) {
  const std::optional<int64_t> value = Digits(text);
  return value && *value <= INT_MAX ? static_cast<int>(*value) : missing;
}

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// The SRT library counts a passphrase's length in bytes: a letter outside ASCII counts two or
// more, as it does when the engine sets the passphrase.
bool PassphraseLengthValid(const QString& passphrase) {
  return InRange(passphrase.toUtf8().size(), kMinPassphrase, kMaxPassphrase);
}

QString RangeMessage(const char* range) { return QStringLiteral("Valid values (%1)").arg(QLatin1String(range)); }

}  // namespace

StreamInputDialog::StreamInputDialog(ServiceRegistry& registry, AfterFrame afterFrame)
    : registry_(registry), afterFrame_(std::move(afterFrame)) {
  if (!afterFrame_) afterFrame_ = [](std::function<void()> fn) { QTimer::singleShot(0, std::move(fn)); };
  interfacesSubscription_ = connect(&registry_.get<NetworkInterfaceState>(), &NetworkInterfaceState::interfacesChangedChanged,
                                    this, &StreamInputDialog::updateLocalIPList);
}

StreamInputDialog::~StreamInputDialog() { disconnect(interfacesSubscription_); }

Future<void> StreamInputDialog::prepare(std::optional<ItemData> item, const QString& address) {
  std::weak_ptr<const int> alive = lifetime_;
  editedItem_ = item;
  if (!item) {
    urlText_ = address;
    model_.deconstructURL(urlText_);
  } else {
    urlText_ = item->url;
    streamName_ = item->name;
    programNumber_ = item->selectedProgramNumber;
    model_.deconstructURL(urlText_);
    mode_ = item->name.isEmpty() ? Add : Edit;
  }
  NetworkInterfaceState& interfaces = registry_.get<NetworkInterfaceState>();
  localIpList_ = co_await interfaces.getLocalIPList().Guarded(alive);
  interfaceList_ = co_await interfaces.getLocalInterfaceList().Guarded(alive);
  encryptionOn_ = !model_.passphrase.isEmpty();
  updateTextControllers();
}

QString StreamInputDialog::title() const {
  switch (mode_) {
    case Edit: return QStringLiteral("Edit Saved Stream");
    case Add: return QStringLiteral("Add Saved Stream");
    default: return QStringLiteral("Play Stream");
  }
}

QString StreamInputDialog::titleIcon() const {
  switch (mode_) {
    case Edit: return QStringLiteral("assets/images/AR_edit.svg");
    case Add: return QStringLiteral("assets/images/AR_bookmark_add.svg");
    default: return QStringLiteral("assets/images/AR_custom_streams_add_03.svg");
  }
}

QString StreamInputDialog::maskedUrlText() const { return maskUrl(urlText_); }

QStringList StreamInputDialog::interfaceLabels() const {
  QStringList labels;
  for (qsizetype i = 0; i < interfaceList_.size(); ++i) {
    const InterfaceEntry& entry = interfaceList_[i];
    labels.append(i == 0 ? QStringLiteral("Auto") : entry.name + " - " + entry.address);
  }
  return labels;
}

QString StreamInputDialog::selectedInterfaceName() const {
  return selectedInterfaceIndex_ >= 0 && selectedInterfaceIndex_ < interfaceList_.size()
             ? interfaceList_[selectedInterfaceIndex_].name
             : QString();
}

QString StreamInputDialog::fieldText(int field) const {
  return field >= 0 && field < FieldCount ? texts_[static_cast<size_t>(field)] : QString();
}

void StreamInputDialog::SetFieldText(Field field, const QString& text) { texts_[field] = text; }

QString StreamInputDialog::ruleMessage(int field, const QString& text) {
  QString message;
  const std::optional<int64_t> number = Digits(text);
  switch (field) {
    case StreamURL: {
      const QString invalid = isValidURL(text);
      urlValid_ = !text.isEmpty() && invalid.isEmpty();
      if (!text.isEmpty()) message = invalid;
      break;
    }
    case Name:
      if (text.isEmpty() && !nameUntouched_) message = QStringLiteral("Must enter a name");
      break;
    case RemoteAddress:
      remoteAddressValid_ = model_.srtMode == SRTMode::listener || (!text.isEmpty() && hostOpenable(text));
      if (model_.srtMode != SRTMode::listener && !text.isEmpty() && !remoteAddressValid_) {
        message = QStringLiteral("Invalid address");
      }
      break;
    case SRTPort:
      srtPortValid_ = InRange(number.value_or(0), 1, kMaxPort);
      if (!srtPortValid_) message = RangeMessage("1 - 65535");
      break;
    case LocalPort:
      localPortValid_ = InRange(number.value_or(0), 0, kMaxPort);
      if (!localPortValid_) message = RangeMessage("0 - 65535");
      break;
    case Latency:
      latencyValid_ = InRange(number.value_or(0), kMinLatency, kMaxLatency);
      if (!latencyValid_) message = RangeMessage("20 - 8000");
      break;
    case Passphrase:
      passphraseValid_ = PassphraseLengthValid(text);
      if (text.isEmpty()) {
        message = QStringLiteral("Required field");
      } else if (!passphraseValid_) {
        message = RangeMessage("10 - 79 characters");
      }
      break;
    case UDPAddress:
      multicastAddressValid_ = LineupSchemeItem::isMulticast(text);
      if (!multicastAddressValid_ && !text.isEmpty()) message = QStringLiteral("Invalid multicast address");
      break;
    case UDPPort:
      udpPortValid_ = InRange(number.value_or(1), 1, kMaxPort);
      if (!udpPortValid_) message = RangeMessage("1 - 65535");
      break;
    case ProgramNumber:
      if (!text.isEmpty() && !InRange(number.value_or(-1), 0, kMaxPort)) message = RangeMessage("0 - 65535");
      break;
    default:
      break;
  }
  FollowValidity();
  return message;
}

void StreamInputDialog::FollowValidity() {
  const bool valid = isStreamValid();
  if (valid == actionEnabled_) return;
  actionEnabled_ = valid;
  // Rules run while the view builds: the button follows in the next build.
  std::weak_ptr<const int> alive = lifetime_;
  afterFrame_([this, alive] {
    if (!alive.expired()) Rebuild();
  });
}

bool StreamInputDialog::isStreamValid() const {
  if (quickView_) return urlValid_;
  if (model_.schemeType == LineupSchemeType::srt) {
    if ((encryptionOn_ && !passphraseValid_) || !latencyValid_) return false;
    if (model_.srtMode != SRTMode::listener && !localPortValid_) return false;
    if (!remoteAddressValid_) return false;
    return srtPortValid_;
  }
  if (model_.schemeType == LineupSchemeType::udp) {
    if (model_.udpMode == UDPMode::multicast && !multicastAddressValid_) return false;
    return udpPortValid_;
  }
  return false;
}

QString StreamInputDialog::isValidURL(const QString& text) {
  // The address rules take the latencies the Advanced view takes, for the command line too.
  const AddressVerdict verdict = checkStreamAddress(text);
  return verdict.accepted ? QString() : verdict.message();
}

void StreamInputDialog::Rebuild() {
  ++revision_;
  emit changed();
}

void StreamInputDialog::RebuildUrlText() { urlText_ = model_.constructURL(); }

void StreamInputDialog::Commit(int field, const QString& text, bool focusLost) {
  switch (field) {
    case SRTPort:
    case UDPPort: model_.port = ModelNumber(text, 1); break;
    case LocalPort: model_.localport = ModelNumber(text, 0); break;
    case Latency: model_.latency = ModelNumber(text, kMinLatency); break;
    case Passphrase: model_.passphrase = text; break;
    case StreamID: model_.streamid = text; break;
    // Each address field writes the host only where it is the host's field: the UDP Address
    // is a group's in Multicast (in Unicast it holds a local address for show), the Remote
    // Address a caller's or rendezvous peer's. A field the view only made, or hides, binds
    // nothing.
    case RemoteAddress:
      if (model_.srtMode == SRTMode::listener) return;
      model_.host = text;
      break;
    case UDPAddress:
      if (model_.udpMode != UDPMode::multicast) return;
      model_.host = text;
      break;
    default: return;
  }
  if (field >= 0 && field < FieldCount) texts_[static_cast<size_t>(field)] = text;
  RebuildUrlText();
  emit copiedStateCleared();
  if (focusLost) updateTextControllers();
  Rebuild();
}

void StreamInputDialog::fieldEdited(int field, const QString& text) {
  if (closed_ || field < 0 || field >= FieldCount) return;
  ++edits_;
  if (field == ProgramNumber) {
    texts_[ProgramNumber] = text;
    const std::optional<int64_t> number = Digits(text);
    programNumber_ = number.value_or(-1);
    return;
  }
  if (field == StreamURL || field == Name) {
    texts_[static_cast<size_t>(field)] = text;
    return;
  }
  Commit(field, text, false);
}

void StreamInputDialog::fieldFocusLost(int field, const QString& text) {
  if (closed_ || field < 0 || field >= FieldCount) return;
  switch (field) {
    case ProgramNumber:
      fieldEdited(field, text);
      Rebuild();
      return;
    case Name:
      texts_[Name] = text;
      streamName_ = text;
      nameUntouched_ = false;
      Rebuild();
      return;
    case StreamURL: {
      texts_[StreamURL] = text;
      ParsedUrl parsed;
      if (!parseUrl(text, parsed)) return;
      model_.deconstructURL(text);
      peerHost_.clear();
      urlText_ = text;
      if (!model_.passphrase.isEmpty()) encryptionOn_ = true;
      updateTextControllers();
      Rebuild();
      return;
    }
    default:
      Commit(field, text, true);
  }
}

void StreamInputDialog::submitUrl(const QString& text) {
  if (closed_) return;
  texts_[StreamURL] = text;
  // Enter opens only what the primary button would: a text that fails the field's rule
  // (a transport URL without its port, say) stays in the field with its message.
  if (!isValidURL(text).isEmpty()) {
    urlValid_ = false;
    FollowValidity();
    Rebuild();
    return;
  }
  model_.deconstructURL(text);
  urlText_ = text;
  urlValid_ = true;
  if (!model_.passphrase.isEmpty()) encryptionOn_ = true;
  openTheURL();
}

void StreamInputDialog::updateTextControllers() {
  texts_[Name] = streamName_;
  texts_[StreamURL] = urlText_;
  if (model_.udpMode == UDPMode::unicast) {
    texts_[UDPAddress] = localIpList_.isEmpty() ? QString() : localIpList_.first().address;
  } else {
    texts_[UDPAddress] = model_.host;
  }
  texts_[UDPPort] = QString::number(model_.port);
  texts_[SRTPort] = QString::number(model_.port);
  texts_[RemoteAddress] = model_.host;
  texts_[LocalPort] = QString::number(model_.localport);
  texts_[Latency] = QString::number(model_.latency);
  texts_[ProgramNumber] = programNumber_ < 0 ? QString() : QString::number(programNumber_);
  texts_[Passphrase] = model_.passphrase;
  texts_[StreamID] = model_.streamid;
  emit copiedStateCleared();
  matchSelectedInterfaceToLocalAddress();
  emit controllersChanged();
}

void StreamInputDialog::matchSelectedInterfaceToLocalAddress() {
  selectedInterfaceIndex_ = 0;
  const bool srt = model_.schemeType == LineupSchemeType::srt;
  // Shown is what the input binds: an SRT listener's host before its local address and its
  // interface; a unicast UDP address's host where it names no interface.
  const bool byHost = !model_.host.isEmpty() && (srt ? model_.srtMode == SRTMode::listener
                                                     : model_.udpMode == UDPMode::unicast && model_.interface.isEmpty());
  const bool byAddress = srt && (!model_.localaddress.isEmpty() || model_.interface.isEmpty());
  for (qsizetype i = 1; i < interfaceList_.size(); ++i) {
    const InterfaceEntry& entry = interfaceList_[i];
    if (byHost      ? entry.address == model_.host
        : byAddress ? entry.address == model_.localaddress
                    : entry.name == model_.interface) {
      selectedInterfaceIndex_ = static_cast<int>(i);
      return;
    }
  }
}

void StreamInputDialog::selectView(int index) {
  if (closed_) return;
  if (index != 0 && !urlText_.isEmpty()) {
    // The fields would show the model's defaults in place of the settings it cannot read, and
    // play those, or keep a key the transport does not read where no field shows it: the Quick
    // view stays, its field saying why.
    if (!checkStoredAddress(urlText_).accepted) {
      Rebuild();
      return;
    }
  }
  quickView_ = index == 0;
  if (quickView_) {
    RebuildUrlText();
  } else {
    peerHost_.clear();
    if (!urlText_.isEmpty()) {
      model_.deconstructURL(urlText_);
    } else {
      // Nothing typed: the form starts from the model's own defaults, not from what an
      // address typed and emptied again left of its host.
      model_ = LineupSchemeItem();
      RebuildUrlText();
    }
    if (model_.schemeType == LineupSchemeType::srt) {
      passphraseValid_ = encryptionOn_ && PassphraseLengthValid(model_.passphrase);
      if (model_.srtMode != SRTMode::listener) localPortValid_ = InRange(model_.localport, 0, kMaxPort);
      srtPortValid_ = InRange(model_.port, 1, kMaxPort);
      remoteAddressValid_ = true;
    } else if (model_.schemeType == LineupSchemeType::udp) {
      multicastAddressValid_ = true;
      if (model_.udpMode == UDPMode::multicast && !LineupSchemeItem::isMulticast(model_.host)) model_.host.clear();
      udpPortValid_ = InRange(model_.port, 1, kMaxPort);
    }
  }
  updateTextControllers();
  Rebuild();
}

const InterfaceEntry* StreamInputDialog::SelectedInterface() const {
  if (selectedInterfaceIndex_ <= 0 || selectedInterfaceIndex_ >= interfaceList_.size()) return nullptr;
  return &interfaceList_[selectedInterfaceIndex_];
}

void StreamInputDialog::selectType(int type) {
  if (closed_) return;
  const InterfaceEntry* selected = SelectedInterface();
  if (type == static_cast<int>(LineupSchemeType::udp)) {
    // A caller's host is its peer's, never the local address a unicast input binds; a
    // listener's is the address it binds, and stays so.
    if (model_.udpMode == UDPMode::unicast && model_.srtMode != SRTMode::listener) model_.host.clear();
    if (selected != nullptr) {
      model_.localaddress.clear();
      model_.interface = selected->name;
    }
    model_.schemeType = LineupSchemeType::udp;
  } else if (type == static_cast<int>(LineupSchemeType::srt)) {
    if (selected != nullptr) {
      model_.localaddress = selected->address;
      model_.interface.clear();
    }
    model_.schemeType = LineupSchemeType::srt;
  } else {
    return;
  }
  RebuildUrlText();
  model_.deconstructURL(urlText_);
  updateTextControllers();
  Rebuild();
}

void StreamInputDialog::updateSrtAddressValidation() {
  remoteAddressValid_ =
      model_.srtMode == SRTMode::listener || (!model_.host.isEmpty() && hostOpenable(model_.host));
}

void StreamInputDialog::selectSrtMode(int mode) {
  if (closed_ || mode < 0 || mode > static_cast<int>(SRTMode::rendezvous)) return;
  const SRTMode was = model_.srtMode;
  model_.srtMode = static_cast<SRTMode>(mode);
  // A caller's host is its peer's, never the address a listener binds: it is put aside while
  // the form listens (on the interface chosen) and comes back with the call.
  if (model_.srtMode == SRTMode::listener && was != SRTMode::listener) {
    peerHost_ = model_.host;
    model_.host.clear();
  } else if (model_.srtMode != SRTMode::listener && was == SRTMode::listener && model_.host.isEmpty()) {
    model_.host = peerHost_;
  }
  matchSelectedInterfaceToLocalAddress();
  updateSrtAddressValidation();
  RebuildUrlText();
  emit copiedStateCleared();
  Rebuild();
}

void StreamInputDialog::selectUdpMode(int mode) {
  if (closed_) return;
  if (mode == static_cast<int>(UDPMode::multicast)) {
    multicastAddressValid_ = true;
    if (!LineupSchemeItem::isMulticast(model_.host)) model_.host.clear();
    texts_[UDPAddress] = model_.host;
    model_.udpMode = UDPMode::multicast;
  } else if (mode == static_cast<int>(UDPMode::unicast)) {
    // A group address is no local address to bind.
    if (LineupSchemeItem::isMulticast(model_.host)) model_.host.clear();
    model_.udpMode = UDPMode::unicast;
    texts_[UDPAddress] = localIpList_.isEmpty() ? QString() : localIpList_.first().address;
  } else {
    return;
  }
  RebuildUrlText();
  emit copiedStateCleared();
  emit controllersChanged();
  Rebuild();
}

void StreamInputDialog::setEncryption(bool on) {
  if (closed_) return;
  encryptionOn_ = on;
  if (on) {
    model_.passphrase = savedPassphrase_;
  } else {
    savedPassphrase_ = model_.passphrase;
    model_.passphrase.clear();
  }
  passphraseValid_ = !on;
  RebuildUrlText();
  emit copiedStateCleared();
  Rebuild();
}

void StreamInputDialog::setAddToSaved(bool on) {
  if (closed_) return;
  addToSaved_ = on;
  if (!on) nameUntouched_ = true;
  Rebuild();
}

void StreamInputDialog::openInterfaceMenu() {
  if (closed_) return;
  interfaceMenuOpen_ = true;
  Rebuild();
}

void StreamInputDialog::chooseInterface(int index) {
  if (closed_ || index < 0 || index >= interfaceList_.size()) return;
  interfaceMenuOpen_ = false;
  selectedInterfaceIndex_ = index;
  const InterfaceEntry& entry = interfaceList_[index];
  if (model_.schemeType == LineupSchemeType::srt) {
    model_.localaddress = index == 0 ? QString() : entry.address;
    model_.interface.clear();
    // A listener binds the interface chosen, or every one for Auto, not a host typed.
    if (model_.srtMode == SRTMode::listener) model_.host.clear();
  } else {
    model_.interface = index == 0 ? QString() : entry.name;
    model_.localaddress.clear();
    // A unicast input binds the interface chosen, or every one for Auto, not a host typed.
    if (model_.udpMode == UDPMode::unicast) model_.host.clear();
  }
  RebuildUrlText();
  updateTextControllers();
  Rebuild();
}

void StreamInputDialog::cancelInterfaceMenu() {
  if (!interfaceMenuOpen_) return;
  interfaceMenuOpen_ = false;
  Rebuild();
}

void StreamInputDialog::built() { built_ = true; }

void StreamInputDialog::updateLocalIPList() {
  if (!built_ || closed_) return;
  std::weak_ptr<const int> alive = lifetime_;
  NetworkInterfaceState& interfaces = registry_.get<NetworkInterfaceState>();
  interfaces.getLocalInterfaceList().Then([this, alive, &interfaces](const Future<QList<InterfaceEntry>>& list) {
    if (alive.expired() || closed_ || list.HasError()) return;
    interfaceList_ = list.Get();
    interfaces.getLocalIPList().Then([this, alive](const Future<QList<InterfaceEntry>>& ips) {
      if (alive.expired() || closed_ || ips.HasError()) return;
      localIpList_ = ips.Get();
      interfaceMenuOpen_ = false;
      selectedInterfaceIndex_ = 0;
      Rebuild();
    });
  });
}

void StreamInputDialog::handleOpenPress() {
  if (closed_ || !actionEnabled_) return;
  if ((mode_ == Play && !addToSaved_) || !streamName_.isEmpty()) {
    openTheURL();
    return;
  }
  nameUntouched_ = false;
  Rebuild();
}

void StreamInputDialog::handleEnterKeyPress() {
  if (closed_) return;
  emit unfocusFields();
  // The press is for the form as it stands now, its fields just committed. Typing before the
  // frame has passed voids it: the field would hold text that the model, and so the URL played,
  // does not have yet, and that was never confirmed.
  std::weak_ptr<const int> alive = lifetime_;
  const int edits = edits_;
  afterFrame_([this, alive, edits] {
    if (!alive.expired() && edits == edits_) handleOpenPress();
  });
}

void StreamInputDialog::handleCancel() { closeDialog(std::nullopt); }

void StreamInputDialog::copyUrl() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(urlText_);
}

void StreamInputDialog::openTheURL() {
  RebuildUrlText();
  std::optional<ItemData> result;
  try {
    if (editedItem_) {
      editedItem_->url = urlText_;
      editedItem_->name = streamName_;
      editedItem_->selectedProgramNumber = programNumber_;
      editedItem_->modifiedDate = DateTime::now();
      result = editedItem_;
    } else if (addToSaved_) {
      SavedList& saved = registry_.get<SavedList>();
      ItemData entry = saved.addToList(streamName_, urlText_);
      // The number is stored with the entry, not left for some later write of the list.
      entry.selectedProgramNumber = programNumber_;
      saved.setItem(0, entry);
      saved.saveList();
      registry_.get<RecentList>().addItemToList(entry);
      result = entry;
    } else {
      RecentList& recent = registry_.get<RecentList>();
      ItemData entry = recent.addUrlToList(urlText_);
      entry.selectedProgramNumber = programNumber_;
      recent.setItem(0, entry);
      recent.saveList();
      result = entry;
    }
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("StreamInputDialog: ") + QString::fromUtf8(error.what()));
    if (!result) result = ItemData(streamName_, urlText_);
  }
  closeDialog(result);
}

void StreamInputDialog::closeDialog(const std::optional<ItemData>& result) {
  if (closed_) return;
  closed_ = true;
  disconnect(interfacesSubscription_);
  Rebuild();
  // The result first: the view's closing reports "no value" to whoever has none yet.
  if (auto done = std::move(onClose)) done(result);
  emit finished();
}

}  // namespace lumenar

namespace lumenar {

Future<std::optional<ItemData>> StreamInputDialog::ShowStreamInputDialog(QQuickItem* context,
                                                                         std::optional<ItemData> item,
                                                                         const QString& address) {
  QQuickItem* where = resolveDialogContext(context);
  if (where == nullptr || where->window() == nullptr) return Future<std::optional<ItemData>>::Ready(std::nullopt);
  // One object per opening, let go once its layer has closed.
  auto* dialog = new StreamInputDialog(ServiceRegistry::instance(), afterFrameFor(where));
  Promise<std::optional<ItemData>> promise;
  dialog->onClose = [promise](const std::optional<ItemData>& result) { promise.Set(result); };
  QPointer<QQuickItem> held(where);
  dialog->prepare(std::move(item), address).Then([dialog, held, promise](const Future<void>&) {
    QObject* layer = held ? openDialogLayer(held, QStringLiteral("StreamInputDialog.qml"),
                                            {{"dialog", QVariant::fromValue<QObject*>(dialog)}},
                                            [dialog](const QVariant&) { dialog->handleCancel(); })
                          : nullptr;
    if (layer == nullptr) {
      dialog->handleCancel();
      dialog->deleteLater();
      return;
    }
    dialog->setParent(layer);
  });
  return promise.GetFuture();
}

}  // namespace lumenar
