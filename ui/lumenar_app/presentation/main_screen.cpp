/*
 * Works out nearly every value the main screen shows at the moment it is read, straight from the
 * registry's services. The constructor ties the services' signals to the single changed() signal,
 * and that makes the views read the getters again. The object itself keeps the local address list,
 * the picked index and the address of a failed stream. The list is refreshed through
 * readAddresses(), whose answer comes through a future. User actions go the other way, into the
 * services, and their effect comes back through the same signals.
 */
#include "lumenar_app/presentation/main_screen.h"

#include <QClipboard>
#include <QGuiApplication>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"

namespace lumenar {

MainScreenState::MainScreenState(QObject* parent) : MainScreenState(ServiceRegistry::instance(), parent) {}

MainScreenState::MainScreenState(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  // The getters cache no engine values, so an engine signal left out of this list would leave the
  // views showing an old value until some other change came along.
  for (auto signal : {&VideoPlayerEngine::engineStateChanged, &VideoPlayerEngine::programInfoChanged,
                      &VideoPlayerEngine::connectedChanged, &VideoPlayerEngine::firstFrameShownChanged,
                      &VideoPlayerEngine::aspectRatioChanged, &VideoPlayerEngine::showDebugTimeChanged,
                      &VideoPlayerEngine::playerReadyChanged, &VideoPlayerEngine::failureReasonChanged,
                      &VideoPlayerEngine::pictureShapedChanged, &VideoPlayerEngine::unusedSettingsChanged,
                      &VideoPlayerEngine::pictureCurrentChanged}) {
    connect(&engine, signal, this, &MainScreenState::changed);
  }
  // A new player ID also changes the face, which readAddresses() announces at once through its own
  // changed(). Passing false leaves an open address menu alone; the network change below passes
  // true to close it.
  connect(&engine, &VideoPlayerEngine::playerIDChanged, this, [this] { readAddresses(false); });
  connect(&registry_.get<PlayerControlState>(), &PlayerControlState::controlsVisibleChanged, this, &MainScreenState::changed);
  connect(&registry_.get<PlayerControlState>(), &PlayerControlState::fullScreenStateChanged, this, &MainScreenState::changed);
  connect(&registry_.get<StatsOverlayState>(), &StatsOverlayState::showingChanged, this, &MainScreenState::changed);
  connect(&registry_.get<VideoPlayerKLVDataState>(), &VideoPlayerKLVDataState::showKLVOverlayChanged, this,
          &MainScreenState::changed);
  connect(&registry_.get<NetworkInterfaceState>(), &NetworkInterfaceState::interfacesChangedChanged, this,
          [this] { readAddresses(true); });
  localAddresses_ = registry_.get<NetworkInterfaceState>().localIPList();
}

// Asks for a fresh address list and swaps it in when the future completes. The changed() at the
// end does not depend on that answer: it reports the event that led here, such as a new player ID,
// even if the reading fails.
void MainScreenState::readAddresses(bool network) {
  // The continuation may run after this object is gone. lifetime_ dies with the object, so the
  // weak pointer is tested before any member is touched.
  std::weak_ptr<const int> alive = lifetime_;
  registry_.get<NetworkInterfaceState>().getLocalIPList().Then([this, alive, network](const auto& done) {
    // After a failed reading the former list and the picked index both stay as they were.
    if (alive.expired() || done.HasError()) return;
    localAddresses_ = done.Get();
    if (network) emit closeAddressMenu();
    // The old position may name a different address in the new list, so the pick returns to the
    // first one. List and index are both set before changed(), so the views read a matching pair.
    selectedAddressIndex_ = 0;
    emit changed();
  });
  emit changed();
}

// The order of the tests decides. A player ID of -1 means no player, whatever else the engine
// reports. Sound only is tested before playerReady(), so a program with 0 video and 1 audio stream
// gets AudioOnlyFace even while the player is not ready.
MainScreenState::Face MainScreenState::face() const {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (engine.playerID() == -1) return StartFace;
  if (audioOnly()) return AudioOnlyFace;
  return engine.playerReady() ? VideoFace : ConnectingFace;
}

// Without program info, or with 0 video and 0 audio streams, the answer is false, so such a stream
// stays on the connecting or video face.
bool MainScreenState::audioOnly() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  return info && info->videoStreamCount == 0 && info->audioStreamCount > 0;
}

bool MainScreenState::waiting() const {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  // Covered until the picture is the sender's of now: after its connection was lost, the one
  // on the screen is the last of a sender that went, until a picture comes again.
  const bool pictureOrSound = audioOnly() || engine.pictureCurrent();
  // Both the media and the connection must be there to lift the cover. With a current picture but
  // connected() false it stays up; a sound-only stream needs just the connection. A stopped engine
  // is never waiting.
  return engine.playerReady() && engine.engineState() != VideoPlayerEngine::ENGINE_STATE_STOPPED &&
         !(pictureOrSound && engine.connected());
}

QString MainScreenState::failureReason() const { return registry_.get<VideoPlayerEngine>().failureReason(); }
QString MainScreenState::unusedSettings() const { return registry_.get<VideoPlayerEngine>().unusedSettings(); }

// A failure reason alone is not enough: while the engine is in any state but stopped, the reason
// may be shown but the input is not given up.
bool MainScreenState::gaveUp() const {
  const VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  return !engine.failureReason().isEmpty() && engine.engineState() == VideoPlayerEngine::ENGINE_STATE_STOPPED;
}

// Parses the current item's URL on each call. SRT counts in every mode but caller, so rendezvous
// is included; UDP counts in unicast mode alone; other schemes give false.
bool MainScreenState::listening() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  if (!item) return false;
  LineupSchemeItem scheme;
  scheme.deconstructURL(item->url);
  if (scheme.schemeType == LineupSchemeType::srt) return scheme.srtMode != SRTMode::caller;
  if (scheme.schemeType == LineupSchemeType::udp) return scheme.udpMode == UDPMode::unicast;
  return false;
}

bool MainScreenState::playing() const {
  return registry_.get<VideoPlayerEngine>().engineState() == VideoPlayerEngine::ENGINE_STATE_PLAYING;
}

qint64 MainScreenState::textureId() const { return registry_.get<VideoPlayerEngine>().playerID(); }
double MainScreenState::aspectRatio() const { return registry_.get<VideoPlayerEngine>().aspectRatio(); }
bool MainScreenState::pictureShaped() const { return registry_.get<VideoPlayerEngine>().pictureShaped(); }

// An item without a name gives an empty title; getTitle() is not asked for a substitute.
QString MainScreenState::title() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item && !item->name.isEmpty() ? item->getTitle().toUpper() : QString();
}

QString MainScreenState::urlName() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item ? item->getURLName() : QString();
}

QString MainScreenState::loaderAnimation() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item ? item->getAnimationNameBasedOffScheme() : QStringLiteral("assets/animations/tactical-square-loader.json");
}

bool MainScreenState::showStatistics() const { return registry_.get<StatsOverlayState>().showing(); }

// Statistics take precedence when both overlays are switched on. The KLV flag itself is left
// untouched, so the metadata shows again once the statistics are hidden.
bool MainScreenState::showMetadata() const {
  return !showStatistics() && registry_.get<VideoPlayerKLVDataState>().showKLVOverlay();
}

bool MainScreenState::showLatencyClock() const { return registry_.get<VideoPlayerEngine>().showDebugTime(); }
bool MainScreenState::fullScreen() const { return registry_.get<PlayerControlState>().fullScreen(); }
bool MainScreenState::controlsVisible() const { return registry_.get<PlayerControlState>().controlsVisible(); }
QString MainScreenState::versionText() const { return QStringLiteral("v") + packageInfo().fullVersion(); }

// The list behind the address picker: empty unless the stream waits for its sender, a single entry
// when the URL fixes the local address, and otherwise all the local addresses.
QList<InterfaceEntry> MainScreenState::Shown() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  if (!item || !listening()) return {};
  LineupSchemeItem scheme;
  scheme.deconstructURL(item->url);
  // A listener bound to one address is reached there alone. A rendezvous host is the peer's.
  const bool anyHost = scheme.host.isEmpty() || scheme.host == "0.0.0.0" || scheme.host == "::";
  // listening() has already ruled out UDP modes other than unicast, so a UDP host here is the
  // local address to bind. For SRT that holds in listener mode only; a rendezvous stream with a
  // host but no local address or interface falls through to the full list.
  const bool boundToHost = !anyHost && (scheme.schemeType == LineupSchemeType::udp || scheme.srtMode == SRTMode::listener);
  if (boundToHost || !scheme.localaddress.isEmpty() || !scheme.interface.isEmpty()) {
    // The bound host wins over the localaddress setting, and that wins over the interface, which
    // is looked up only when the other two give nothing.
    const QString address =
        boundToHost ? scheme.host
        : !scheme.localaddress.isEmpty()
            ? scheme.localaddress
            : registry_.get<NetworkInterfaceState>().getLocalAddressForNetworkInterface(scheme.interface);
    return {InterfaceEntry{QStringLiteral("IPv4"), QString(), address}};
  }
  return localAddresses_;
}

// Keeps the order of Shown(), because the picker's row number is used as selectedAddressIndex_ to
// index that same list.
QStringList MainScreenState::addressChoices() const {
  QStringList out;
  for (const InterfaceEntry& entry : Shown()) out.append(entry.name + " - " + entry.address);
  return out;
}

void MainScreenState::setSelectedAddressIndex(int index) {
  selectedAddressIndex_ = index;
  emit changed();
}

// The index is stored unchecked and tested here, since Shown() can shrink after the pick: index 2
// with a single entry left gives an empty string instead of a read past the end.
QString MainScreenState::selectedAddress() const {
  const QList<InterfaceEntry> shown = Shown();
  return selectedAddressIndex_ >= 0 && selectedAddressIndex_ < shown.size() ? shown[selectedAddressIndex_].address : QString();
}

QString MainScreenState::clockText(const QDateTime& time) {
  const QDate date = time.date();
  const QTime clock = time.time();
  // Fixed padding keeps the text's width steady while the clock runs: 47 ms is written as 047.
  return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d.%03d", date.year(), date.month(), date.day(), clock.hour(),
                           clock.minute(), clock.second(), clock.msec());
}

QString MainScreenState::latencyText() const {
  // The player sends no frame times of its own, so the first line stays empty.
  return QStringLiteral("\n") + clockText(QDateTime::currentDateTime());
}

void MainScreenState::playStream() {
  // The dialog can outlive this object. The registry is captured on its own so that the chosen
  // stream is still played then; it must outlive the dialog.
  ServiceRegistry* registry = &registry_;
  std::weak_ptr<const int> alive = lifetime_;
  // The address that failed, or one refused before it was opened, is mended, not typed again.
  const QString address = failedAddress_.isEmpty() ? registry_.get<VideoPlayerEngine>().refusedAddress() : failedAddress_;
  StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt, address).Then([this, alive, registry](const auto& done) {
    if (done.HasError()) return;
    // No item means nothing was chosen. failedAddress_ is then kept, so the next dialog offers the
    // address again.
    if (const std::optional<ItemData>& item = done.Get()) {
      if (!alive.expired()) failedAddress_.clear();
      registry->get<VideoPlayerEngine>().playVideo(*item);
    }
  });
}

void MainScreenState::showRecentStreams() {
  // The page is set before the signal, so the drawer does not open on the previous one.
  registry_.get<LeftPanelState>().setLeftPanelState(LeftPanelState::recentShowing);
  emit openDrawer();
}

void MainScreenState::cancel() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& item = engine.currentItem();
  // Item and reason describe the open stream, so they are read before closeVideo() ends it.
  // Cancelling a stream that had not failed clears the remembered address.
  failedAddress_ = item && !engine.failureReason().isEmpty() ? item->url : QString();
  engine.closeVideo();
}
void MainScreenState::hideVolume() { registry_.get<VolumeShowingState>().setShowing(false); }
void MainScreenState::pointerMoved(QPointF scenePosition) {
  registry_.get<PlayerControlState>().pointerMovedTo(scenePosition);
}

void MainScreenState::copySelectedAddress() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedAddress());
}

}  // namespace lumenar
