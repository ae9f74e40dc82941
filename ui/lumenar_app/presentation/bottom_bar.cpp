/*
 * Turns the state of the shared services into what the playback bar shows, and the bar's buttons
 * into calls on those services. The getters keep no copies: each call reads the services in the
 * registry afresh, so views have to read again whenever changed() is emitted. The constructor
 * routes the services' signals to that one signal, some of them through update() or
 * updateEngineState(), which first correct state that no longer fits. The menu builders and the
 * choose methods form pairs, since the "value" of an entry is what its choose method expects back.
 */
#include "lumenar_app/presentation/bottom_bar.h"

#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/small_states.h"

namespace lumenar {

BottomBarState::BottomBarState(QObject* parent) : BottomBarState(ServiceRegistry::instance(), parent) {}

// Signals that can take away the reason for showing the volume slider (program, preferences,
// visibility of the controls) go to update(). Those that only alter what the getters return go
// straight to changed().
BottomBarState::BottomBarState(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  // The braces need one pointer type, so a signal with other parameters can't join this list and
  // has to be connected on its own.
  for (auto signal : {&VideoPlayerEngine::playerReadyChanged, &VideoPlayerEngine::statsUpdatedChanged,
                      &VideoPlayerEngine::programInfoChanged, &VideoPlayerEngine::playerIDChanged}) {
    connect(&engine, signal, this, &BottomBarState::update);
  }
  connect(&engine, &VideoPlayerEngine::engineStateChanged, this, &BottomBarState::updateEngineState);
  connect(&registry_.get<AppPrefs>(), &AppPrefs::prefsChangedChanged, this, &BottomBarState::update);
  PlayerControlState& controls = registry_.get<PlayerControlState>();
  connect(&controls, &PlayerControlState::controlsVisibleChanged, this, &BottomBarState::update);
  connect(&controls, &PlayerControlState::fullScreenStateChanged, this, &BottomBarState::changed);
  connect(&registry_.get<RightPanelState>(), &RightPanelState::panelStateChanged, this, &BottomBarState::changed);
  connect(&registry_.get<StatsOverlayState>(), &StatsOverlayState::showingChanged, this, &BottomBarState::changed);
  VideoPlayerKLVDataState& klv = registry_.get<VideoPlayerKLVDataState>();
  connect(&klv, &VideoPlayerKLVDataState::klvChangedChanged, this, &BottomBarState::changed);
  connect(&klv, &VideoPlayerKLVDataState::showKLVOverlayChanged, this, &BottomBarState::changed);
}

// The slider is closed before changed() goes out, so views that read again on that signal already
// find it closed.
void BottomBarState::update() {
  VolumeShowingState& slider = registry_.get<VolumeShowingState>();
  if (slider.showing() && !volumeEnabled()) slider.setShowing(false);
  // Hidden full-screen controls take the slider with them.
  if (slider.showing() && fullScreen() && !controlsVisible()) slider.setShowing(false);
  emit changed();
}

// The service offers a toggle here, not a setter, so the fullScreen() test is essential: without
// it, an engine becoming unset in a window would switch to full screen.
void BottomBarState::updateEngineState() {
  if (fullScreen() && registry_.get<VideoPlayerEngine>().engineState() == VideoPlayerEngine::ENGINE_STATE_UNSET) {
    registry_.get<PlayerControlState>().onPressToggleFullScreen();
  }
  emit changed();
}

bool BottomBarState::engineSet() const {
  return registry_.get<VideoPlayerEngine>().engineState() != VideoPlayerEngine::ENGINE_STATE_UNSET;
}

bool BottomBarState::playing() const {
  return registry_.get<VideoPlayerEngine>().engineState() == VideoPlayerEngine::ENGINE_STATE_PLAYING;
}

// False while there is no program info. A program with 0 video and 1 audio stream counts, one with
// no streams at all doesn't.
bool BottomBarState::audioOnly() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  return info && info->videoStreamCount == 0 && info->audioStreamCount > 0;
}

// An audio-only program is active even when the player doesn't report ready; otherwise its elapsed
// time would stay at zero.
bool BottomBarState::active() const {
  return engineSet() && (registry_.get<VideoPlayerEngine>().playerReady() || audioOnly());
}

// A single audio stream offers no choice, hence the minimum of two.
bool BottomBarState::audioSelectable() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  return info && info->audioStreamCount >= 2 && active() && !registry_.get<AppPrefs>().prefs().noAudioMode;
}

bool BottomBarState::fullScreen() const { return registry_.get<PlayerControlState>().fullScreen(); }
bool BottomBarState::controlsVisible() const { return registry_.get<PlayerControlState>().controlsVisible(); }

// Negative times count as zero and part seconds are cut off. 3725999 ms gives 3725 s, formatted as
// "1:02:05" and padded to "01:02:05". From 100 hours on the text simply grows to nine characters.
QString BottomBarState::formatElapsed(qint64 milliseconds) {
  const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
  QString text = QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                                   static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  while (text.size() < 8) text.prepend(QLatin1Char('0'));
  return text;
}

QString BottomBarState::elapsedText() const {
  return active() ? formatElapsed(registry_.get<VideoPlayerEngine>().playTimeMs()) : QStringLiteral("00:00:00");
}

// An ID of -1 means no audio track is selected; missing program info is treated the same way.
bool BottomBarState::volumeEnabled() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  const int64_t audio = info ? info->selectedAudioStreamID : -1;
  return audio != -1 && !registry_.get<AppPrefs>().prefs().noAudioMode;
}

// The preference is tested first because volumeEnabled() is false in that case too, and the icon
// would then claim that the audio is missing. volumeTooltip() keeps the same order so that text
// and icon agree.
QString BottomBarState::volumeIcon() const {
  if (registry_.get<AppPrefs>().prefs().noAudioMode) return QStringLiteral("assets/images/AR_audio_off_alt.svg");
  return volumeEnabled() ? QStringLiteral("assets/images/AR_audio.svg") : QStringLiteral("assets/images/AR_audio_not_present.svg");
}

QString BottomBarState::volumeTooltip() const {
  if (registry_.get<AppPrefs>().prefs().noAudioMode) return QStringLiteral("Audio Playback Disabled");
  return volumeEnabled() ? QStringLiteral("Volume") : QStringLiteral("Audio Not Present");
}

bool BottomBarState::trayOpen() const {
  const RightPanelState& panel = registry_.get<RightPanelState>();
  return panel.isOpen() || panel.isDragging();
}

bool BottomBarState::trayMoving() const { return registry_.get<RightPanelState>().isAnimating(); }

// While the panel moves, its own centerWidth counts; at rest the width follows from the window.
// With an open panel of 400 in a window of 1200, 800 is compared, and a width equal to the limit
// isn't wide.
bool BottomBarState::isWide(double windowWidth) const {
  const RightPanelState& panel = registry_.get<RightPanelState>();
  const double main = panel.isAnimating() || panel.isDragging() ? panel.centerWidth
                      : panel.isClosed()                        ? windowWidth
                                                                : windowWidth - panel.panelWidth;
  return main > kWideWidth;
}

QVariantList BottomBarState::overlayMenuEntries() const {
  const VideoPlayerKLVDataState& klv = registry_.get<VideoPlayerKLVDataState>();
  QVariantList entries;
  if (!klv.klvItems().empty()) {
    for (const auto& [pid, item] : klv.klvItems()) {
      // Every subtype other than the asynchronous one is labelled SYNC.
      const QString kind = item.subType == VideoPlayerKLVDataState::DATA_SUBTYPE_KLV_ASYNC ? "ASYNC" : "SYNC";
      entries.append(QVariantMap{{"value", pid},
                                 {"text", QStringLiteral("ST 0601, ") + kind + " - " + pid},
                                 {"icon", "assets/images/AR_metadata.svg"},
                                 {"enabled", true},
                                 {"marked", klv.showKLVOverlay() && klv.selectedPID() == pid}});
    }
  } else {
    // The empty value marks a placeholder: chooseOverlay() changes neither overlay for it.
    entries.append(QVariantMap{{"value", ""},
                               {"text", "Metadata"},
                               {"icon", "assets/images/AR_metadata.svg"},
                               {"enabled", false},
                               {"marked", klv.showKLVOverlay()}});
  }
  entries.append(QVariantMap{{"value", "Statistics"},
                             {"text", "Statistics"},
                             {"icon", "assets/images/AR_stats_2.svg"},
                             {"enabled", true},
                             {"marked", registry_.get<StatsOverlayState>().showing()}});
  entries.append(QVariantMap{
      {"value", "Off"}, {"text", "Off"}, {"icon", "assets/images/AR_close.svg"}, {"enabled", true}, {"marked", false}});
  return entries;
}

// Each PID adds 40: one gives 150, the same as the lone placeholder row, and three give 230.
double BottomBarState::overlayMenuOffset() const {
  const size_t pids = registry_.get<VideoPlayerKLVDataState>().klvItems().size();
  return pids > 0 ? 110.0 + 40.0 * static_cast<double>(pids) : 150.0;
}

// The two overlays exclude each other, so each choice sets both. The lock on hiding the controls
// is released first, whatever the choice.
void BottomBarState::chooseOverlay(const QVariant& value) {
  lockControls(false);
  StatsOverlayState& stats = registry_.get<StatsOverlayState>();
  VideoPlayerKLVDataState& klv = registry_.get<VideoPlayerKLVDataState>();
  const QString choice = value.toString();
  if (choice == QLatin1String("Off")) {
    stats.setShowing(false);
    klv.setShowKLVOverlay(false);
  } else if (choice == QLatin1String("Statistics")) {
    stats.setShowing(true);
    klv.setShowKLVOverlay(false);
  } else if (!choice.isEmpty()) {
    stats.setShowing(false);
    // The PID is set before the overlay is shown, because showing it signals changed() and the
    // menu would otherwise mark the previous PID.
    klv.setSelectedPID(choice);
    klv.setShowKLVOverlay(true);
  }
  emit changed();
}

// Two counters run here: i is the position among all streams and finds the description, n numbers
// audio tracks only. With video, audio, audio, the entries are Track 1 and Track 2, described by
// items 1 and 2 of the list.
QVariantList BottomBarState::audioTrackEntries() const {
  QVariantList entries;
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  if (!info) return entries;
  int n = 0;
  const auto& streams = info->currentPMT.pmtStream();
  for (int i = 0; i < static_cast<int>(streams.size()); ++i) {
    const auto& desc = streams[i].streamDesc();
    if (desc.sampleType().number() != ondrel_glint::media::SampleType::SAMPLE_TYPE_AUDIO_CES) continue;
    const qint64 id = desc.programId().programId();
    // The description list may be shorter than the stream list; such a track keeps its number and
    // gets an empty description.
    const QString description = i < info->streamDescriptions.size() ? info->streamDescriptions[i] : QString();
    entries.append(QVariantMap{{"value", id},
                               {"text", QStringLiteral("Track %1 - %2").arg(++n).arg(description)},
                               {"marked", id == info->selectedAudioStreamID}});
  }
  return entries;
}

// Takes the "value" of an audioTrackEntries() entry. Without program info, -1 is passed as the
// program number.
void BottomBarState::chooseAudioTrack(qint64 streamId) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& info = engine.programInfo();
  engine.setAudioStreamID(info ? info->selectedProgramNumber : -1, streamId);
}

void BottomBarState::lockControls(bool lock) { registry_.get<PlayerControlState>().setLockOutHidingControls(lock); }

// Views are told at once; a later change of the engine's state reaches them again through
// updateEngineState().
void BottomBarState::playPause() {
  registry_.get<VideoPlayerEngine>().playPauseVideo();
  emit changed();
}

void BottomBarState::toggleFullScreen() { registry_.get<PlayerControlState>().onPressToggleFullScreen(); }

void BottomBarState::toggleVolume() {
  VolumeShowingState& slider = registry_.get<VolumeShowingState>();
  slider.setShowing(!slider.showing());
}

// The argument is ignored. A panel being dragged counts as open, as in trayOpen(), and one that is
// neither open, dragged nor closed is left alone.
void BottomBarState::toggleTray(double) {
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (panel.isOpen() || panel.isDragging()) {
    panel.close();
  } else if (panel.isClosed()) {
    panel.open();
  }
}

void BottomBarState::pointerOnControls(bool on) {
  PlayerControlState& controls = registry_.get<PlayerControlState>();
  if (on) {
    controls.mouseOnControlStopTimer();
  } else {
    controls.mouseOffControlStartTimer();
  }
}

}  // namespace lumenar
