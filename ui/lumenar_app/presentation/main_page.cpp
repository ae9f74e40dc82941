/*
 * Runs the main page's start-up sequence and carries out its commands. startUp begins a coroutine
 * that waits for the first frame, shows the licence and highlights dialogs as the preferences
 * require, and ends by handing over to the command-line processing, which runs once. The commands
 * look up their services in the registry on each call and act on the engine, the panels or the
 * preferences. The program and audio switches share one pattern: a minimum interval, a check that
 * there is something to switch to, then a step to the next entry with wrap-around and a toast.
 */
#include "lumenar_app/presentation/main_page.h"

#include <QDir>
#include <QFileInfo>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/services/commandline_options.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app/utils/util.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/logger_state.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/right_panel_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {

// One hook for the whole process, shared by all page states. startUpFlow reads it when it runs, so
// it has to be set before startUp.
std::function<void(std::function<void()>)>& AfterFirstFrame() {
  static std::function<void(std::function<void()>)> hook;
  return hook;
}

}  // namespace

LumenarPageState::LumenarPageState(QObject* parent)
    : LumenarPageState(ServiceRegistry::instance(), appScheduler(), parent) {}

LumenarPageState::LumenarPageState(ServiceRegistry& registry, UiScheduler& scheduler, QObject* parent)
    : QObject(parent),
      registry_(registry),
      scheduler_(scheduler),
      nextProgramSwitch_(scheduler.nowMs()),
      nextAudioSwitch_(scheduler.nowMs()) {
  // The page registers itself as the notice presenter, and the destructor has to undo this so that
  // no dangling pointer stays behind.
  setNoticePresenter(this);
}

LumenarPageState::~LumenarPageState() {
  // Another page may have registered since; its registration must survive this one's end.
  if (noticePresenter() == this) setNoticePresenter(nullptr);
}

const QStringList& LumenarPageState::decoderNames() {
  // The engine knows these names (and refuses others); the menu keeps all of them.
  static const QStringList names{"software", "hardware", "cuda",   "drm",          "dxva2",      "d3d12va", "d3d11va",
                                 "opencl",   "qsv",      "vaapi",  "vdpau",        "videotoolbox", "mediacodec", "vulkan"};
  return names;
}

void LumenarPageState::setAfterFirstFrame(std::function<void(std::function<void()>)> hook) {
  AfterFirstFrame() = std::move(hook);
}

void LumenarPageState::startUp() {
  // Repeated calls must not start a second flow with a second set of dialogs.
  if (started_) return;
  started_ = true;
  startUpFlow();
}

ondrel_glint::Future<void> LumenarPageState::startUpFlow() {
  // The page can go away while the flow waits on a frame or a dialog, so each wait below is
  // guarded by this weak pointer.
  std::weak_ptr<const int> alive = lifetime_;
  const QString shortVersion = packageInfo().shortVersion();
  const AppPrefsData& prefs = registry_.get<AppPrefs>().prefs();
  const bool eula = prefs.eulaDisplayed;
  // Nothing to show: the command line is handled without waiting for a frame.
  if (eula && shortVersion == prefs.whatsNewVersionShown) {
    handleStartupCommandlineProcessing();
    co_return;
  }
  // The dialogs come after the first frame.
  ondrel_glint::Promise<void> drawn;
  if (AfterFirstFrame()) {
    AfterFirstFrame()([drawn] { drawn.Set(); });
  } else {
    // With no hook to call back, the wait below would otherwise not end.
    drawn.Set();
  }
  co_await drawn.GetFuture().Guarded(alive);
  // The licence comes first and is waited for until it closes. The highlights' future completes on
  // the next turn of the event loop, so the command line is handled while that dialog may still be
  // open.
  if (!eula) co_await showLumenarEulaDialog(nullptr).Guarded(alive);
  // The preferences are fetched again, as they may have changed during the waits.
  if (shortVersion != registry_.get<AppPrefs>().prefs().whatsNewVersionShown) {
    co_await WhatsNewDialog::ShowWhatsNewDialog(nullptr).Guarded(alive);
  }
  handleStartupCommandlineProcessing();
}

void LumenarPageState::handleStartupCommandlineProcessing() {
  if (startupHandled_) return;
  startupHandled_ = true;
  registry_.get<CommandLineOptions>().handleStartupCommandlineProcessing();
}

void LumenarPageState::moveToNextProgramNumber() {
  const int64_t now = scheduler_.nowMs();
  // Presses up to and including the deadline are dropped silently. The constructor sets the
  // deadline to the current time, so the first press is accepted from the next millisecond on.
  if (now <= nextProgramSwitch_) return;
  // Moved on even when the call ends in a toast alone, so a held key does not flood the page with
  // toasts.
  nextProgramSwitch_ = now + kSwitchIntervalMs;
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& info = engine.programInfo();
  const int64_t selected = info ? info->selectedProgramNumber : -1;
  // Fewer than two programs leave nothing to switch to, so the toast just names the current one,
  // or -1 when there is no program info.
  if (!engine.currentItem() || !engine.playerReady() || !info || info->pat.programMap().size() < 2) {
    emit showToast(QStringLiteral("Program ") + QString::number(selected));
    return;
  }
  const auto& programs = info->pat.programMap();
  const int count = static_cast<int>(programs.size());
  for (int i = 0; i < count; ++i) {
    if (programs[i].programNumber() != selected) continue;
    // Steps in the order of the program map and wraps: with programs 1, 2 and 5 and 5 selected, i
    // is 2 and (2 + 1) % 3 gives entry 0, program 1. If the selected number is not in the map, the
    // loop ends with no change and no toast.
    const int64_t target = programs[(i + 1) % count].programNumber();
    engine.setProgramNumber(target);
    emit showToast(QStringLiteral("Program ") + QString::number(target));
    return;
  }
}

void LumenarPageState::moveToNextAudioStream() {
  const int64_t now = scheduler_.nowMs();
  if (now <= nextAudioSwitch_) return;
  // A deadline of its own, so switching programs does not hold back an audio switch.
  nextAudioSwitch_ = now + kSwitchIntervalMs;
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  const auto& info = engine.programInfo();
  const int64_t selected = info ? info->selectedAudioStreamID : -1;
  if (!engine.currentItem() || !engine.playerReady() || !info || info->audioStreamCount < 2) {
    emit showToast(QStringLiteral("Audio Stream ") + QString::number(selected));
    return;
  }
  // The ids of the current program's audio streams, in the order of its stream table; other stream
  // types are left out.
  QList<int64_t> audio;
  for (const auto& stream : info->currentPMT.pmtStream()) {
    if (stream.streamDesc().sampleType().number() == ondrel_glint::media::SampleType::SAMPLE_TYPE_AUDIO_CES) audio.append(stream.streamDesc().programId().programId());
  }
  const qsizetype at = audio.indexOf(selected);
  // Also catches an empty list, which would make the modulo below divide by zero.
  if (at < 0) return;
  // With ids 257 and 258 and 258 selected, at is 1 and (1 + 1) % 2 leads back to 257.
  const int64_t target = audio[(at + 1) % audio.size()];
  engine.setAudioStreamID(info->selectedProgramNumber, target);
  emit showToast(QStringLiteral("Audio Stream ") + QString::number(target));
}

void LumenarPageState::volumeUp() {
  VolumeState& volume = registry_.get<VolumeState>();
  volume.setVolume(volume.volume() + 1);
}

void LumenarPageState::volumeDown() {
  VolumeState& volume = registry_.get<VolumeState>();
  volume.setVolume(volume.volume() - 1);
}

void LumenarPageState::showHideLogger() {
  // Full screen ignores the command in both directions, so the logger's state stays as it was.
  if (registry_.get<PlayerControlState>().fullScreen()) return;
  LoggerState& logger = registry_.get<LoggerState>();
  RightPanelState& panel = registry_.get<RightPanelState>();
  if (logger.loggerShowing()) {
    logger.setLoggerShowing(false);
    // The panel closes with the logger only if it was opened for it; a panel the user already had
    // open stays.
    if (panel.openedForLog && panel.isOpen()) panel.close();
    return;
  }
  logger.setLoggerShowing(true);
  if (panel.isClosed()) {
    // Set before open(), so whatever reacts to the opening already sees the reason.
    panel.openedForLog = true;
    panel.open();
  }
}

void LumenarPageState::toggleDebugTimeText() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  engine.setShowDebugTime(!engine.showDebugTime());
}

void LumenarPageState::onPressPlayPause() { registry_.get<VideoPlayerEngine>().playPauseVideo(); }

void LumenarPageState::exitFullScreen() {
  PlayerControlState& controls = registry_.get<PlayerControlState>();
  if (registry_.get<VideoPlayerEngine>().playerID() != -1) {
    controls.exitFullScreen();
    return;
  }
  // Without a player the controls' own exit does nothing, which would leave a window that
  // went full screen before its player closed without a way back.
  glint::WindowManager* windows = uiPlatform().windowManager;
  // Either sign is enough, as the controls and the window may disagree; the window manager can be
  // null.
  if (controls.fullScreen() || (windows != nullptr && windows->IsFullScreen())) controls.setFullScreen(false);
}

void LumenarPageState::toggleFullScreen() { registry_.get<PlayerControlState>().onPressToggleFullScreen(); }

void LumenarPageState::showNewStreamDialog() {
  // The callback captures the registry and not the page, because the dialog may finish after the
  // page is gone.
  ServiceRegistry* registry = &registry_;
  StreamInputDialog::ShowStreamInputDialog(nullptr, std::nullopt).Then([registry](const auto& done) {
    if (done.HasError()) return;
    // An empty result plays nothing.
    if (const std::optional<ItemData>& item = done.Get()) registry->get<VideoPlayerEngine>().playVideo(*item);
  });
}

QString LumenarPageState::currentDecoderName() const { return registry_.get<VideoPlayerEngine>().decoderName(); }

void LumenarPageState::chooseDecoder(const QString& name) {
  // Names outside the list are ignored and the current decoder stays.
  if (decoderNames().contains(name)) registry_.get<VideoPlayerEngine>().setDecoderName(name);
}

QUrl LumenarPageState::openFileFolder() const {
  const QString folder = registry_.get<AppPrefs>().prefs().lastFilePath;
  // The remembered folder may have been removed or replaced by a file since, so it is checked at
  // each opening, with the home directory as the fallback.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QUrl::fromLocalFile(QDir::homePath());
  return QUrl::fromLocalFile(folder);
}

// Must be paired with openFileDialogClosed, also when the user cancels, or the barrier state stays
// on.
void LumenarPageState::openFileDialogOpening() { registry_.get<ModalBarrierState>().setShowing(true); }

void LumenarPageState::openFileDialogClosed(const QUrl& file) {
  // Lowered before the checks, so a cancelled dialog or a file that is not local still clears it.
  registry_.get<ModalBarrierState>().setShowing(false);
  if (file.isEmpty() || !file.isLocalFile()) return;
  // Every byte of the name but letters, digits, "-._~" and the slashes escaped: the URL leaves
  // nothing a reader could take for part of a URI ("clip [1].ts", whose brackets Qt's own
  // encoding keeps as they are).
  const QString uri =
      QStringLiteral("file://") + QString::fromLatin1(QUrl::toPercentEncoding(file.toLocalFile(), "/"));
  try {
    // An exception in any of these steps skips the rest: if the recent list or the save throws,
    // the file is not played and the reason goes to the debug log.
    const ItemData item = registry_.get<RecentList>().addUrlToList(uri);
    AppPrefs& prefs = registry_.get<AppPrefs>();
    prefs.prefs().lastFilePath = getDirectoryFromFileUri(uri);
    prefs.savePreferences();
    registry_.get<VideoPlayerEngine>().playVideo(item);
  } catch (const std::exception& error) {
    debugLog(QStringLiteral("showOpenFileDialog: ") + QString::fromUtf8(error.what()));
  }
}

// The qualifier picks the free function; the plain name would find this member first, which takes
// no arguments.
void LumenarPageState::shutDownApplication() { lumenar::shutDownApplication(registry_, scheduler_); }

}  // namespace lumenar
