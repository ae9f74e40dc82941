/*
 * Reads the current stream and its program information from VideoPlayerEngine for the top bar, and
 * carries out the choices of the program menu. Nothing is cached here: the getters ask the
 * services on each call, and the one signal changed tells the view to read them again. Menu
 * choices arrive as a single number in chooseMenuValue, which is either an action or a program
 * number. Saving copies the current selection into an ItemData, hands that to the engine and
 * writes it to the stored lists. Dialogs answer later through futures, so their callbacks hold
 * what they need themselves and look up the services again.
 */
#include "lumenar_app/presentation/top_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/ondrel_player_state.h"
#include "lumenar_app_common/services/player_control_state.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/ui_platform.h"

namespace lumenar {

namespace {

// Finds the stream whose sample type and id both match and returns the description at the same
// index, so streamDescriptions has to run parallel to the PMT's streams. The text in none is for
// no match at all; a matching stream without a description gives an empty string.
QString DescriptionOf(const VideoPlayerProgramMapInfo& info, int type, int64_t id, const char* none) {
  const auto& streams = info.pmt.pmtStream();
  for (int i = 0; i < static_cast<int>(streams.size()); ++i) {
    const auto& desc = streams[i].streamDesc();
    if (desc.sampleType().number() == type && desc.programId().programId() == id) {
      return i < info.streamDescriptions.size() ? info.streamDescriptions[i] : QString();
    }
  }
  return QString::fromLatin1(none);
}
}  // namespace

TopBarState::TopBarState(QObject* parent) : TopBarState(ServiceRegistry::instance(), parent) {}

// Program information, player, saved list and control changes all end in the same signal, so any
// of them refreshes every property bound to it.
TopBarState::TopBarState(ServiceRegistry& registry, QObject* parent) : QObject(parent), registry_(registry) {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  connect(&engine, &VideoPlayerEngine::programInfoChanged, this, &TopBarState::changed);
  connect(&engine, &VideoPlayerEngine::playerIDChanged, this, &TopBarState::changed);
  connect(&registry_.get<SavedList>(), &SavedList::listChangedChanged, this, &TopBarState::changed);
  PlayerControlState& controls = registry_.get<PlayerControlState>();
  connect(&controls, &PlayerControlState::controlsVisibleChanged, this, &TopBarState::changed);
  connect(&controls, &PlayerControlState::fullScreenStateChanged, this, &TopBarState::changed);
}

bool TopBarState::hasItem() const { return registry_.get<VideoPlayerEngine>().currentItem().has_value(); }

QString TopBarState::title() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item ? item->getTitle() : QString();
}

QString TopBarState::protocolIcon() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item ? item->getIconNameBasedOffScheme() : QString();
}

bool TopBarState::recognizedScheme() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item && item->recognizedScheme();
}

// Asks the list about the whole item rather than a uuid, so save and saveAs follow the list's own
// idea of a match.
bool TopBarState::onSavedList() const {
  const auto& item = registry_.get<VideoPlayerEngine>().currentItem();
  return item && registry_.get<SavedList>().RecentItemOnSavedList(*item);
}

int TopBarState::programCount() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  return info ? static_cast<int>(info->pat.programMap().size()) : 0;
}

// -1 stands for no program information, which no row's program number equals.
qint64 TopBarState::selectedProgram() const {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  return info ? info->selectedProgramNumber : -1;
}

bool TopBarState::fullScreen() const { return registry_.get<PlayerControlState>().fullScreen(); }
bool TopBarState::controlsVisible() const { return registry_.get<PlayerControlState>().controlsVisible(); }

QString TopBarState::getVideoCodecName(const VideoPlayerProgramMapInfo& info) {
  return DescriptionOf(info, ondrel_glint::media::SampleType::SAMPLE_TYPE_VIDEO_CES, info.selectedVideoStreamID, "Unknown");
}

QString TopBarState::getAudioName(const VideoPlayerProgramMapInfo& info) {
  return DescriptionOf(info, ondrel_glint::media::SampleType::SAMPLE_TYPE_AUDIO_CES, info.selectedAudioStreamID, "Untitled");
}

// Each program gets exactly one entry, an empty one when it has no map, because programRows pairs
// the entries with programs by position.
QStringList TopBarState::buildVideoAudioHeaderText(const VideoPlayerProgramInfoState& info) {
  QStringList headers;
  for (const auto& program : info.pat.programMap()) {
    const VideoPlayerProgramMapInfo* map = info.getProgramMapInfoFromProgramNumber(program.programNumber());
    if (map == nullptr) {
      headers.append(QString());
      continue;
    }
    QString video;
    // A negative id means no stream is selected; 0 counts as an id. Video 256 described as "H.264"
    // with audio "AAC" gives "PID 256, H.264, AAC", and audio alone gives "AAC" without the
    // leading comma.
    if (map->selectedVideoStreamID >= 0) {
      video = QStringLiteral("PID ") + QString::number(map->selectedVideoStreamID) + ", " + getVideoCodecName(*map);
    }
    QString audio;
    if (map->selectedAudioStreamID >= 0) audio = (video.isEmpty() ? QString() : QStringLiteral(", ")) + getAudioName(*map);
    headers.append(video + audio);
  }
  return headers;
}

// When the selected program has no map, the item keeps its earlier stream ids, but the program
// number and the modified date are still set.
void TopBarState::copyProgramInfoToItem(const VideoPlayerProgramInfoState& info, ItemData& item) {
  if (const VideoPlayerProgramMapInfo* map = info.getProgramMapInfoFromProgramNumber(info.selectedProgramNumber)) {
    item.selectedVideoStreamID = map->selectedVideoStreamID;
    item.selectedAudioStreamID = map->selectedAudioStreamID;
  }
  item.selectedProgramNumber = info.selectedProgramNumber;
  item.modifiedDate = DateTime::now();
}

QVariantList TopBarState::programRows() const {
  QVariantList rows;
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  if (!info) return rows;
  const QStringList headers = buildVideoAudioHeaderText(*info);
  int i = 0;
  for (const auto& program : info->pat.programMap()) {
    const VideoPlayerProgramMapInfo* map = info->getProgramMapInfoFromProgramNumber(program.programNumber());
    rows.append(QVariantMap{{"number", static_cast<qint64>(program.programNumber())},
                            {"header", headers.value(i++)},
                            {"selected", program.programNumber() == info->selectedProgramNumber},
                            {"audioStreams", map ? static_cast<qint64>(map->audioStreamCount) : 0}});
  }
  return rows;
}

// While the menu is open the controls must not hide. The lock is released by menuDismissed or by
// chooseMenuValue, whichever way the menu ends.
void TopBarState::menuOpened() { registry_.get<PlayerControlState>().setLockOutHidingControls(true); }
void TopBarState::menuDismissed() { registry_.get<PlayerControlState>().setLockOutHidingControls(false); }

// The lock goes first, so the early return for a missing item cannot leave it set. The action
// values start at 65537, above the 16-bit program numbers of an MPEG transport stream, so one
// number can carry both; negative values do nothing.
void TopBarState::chooseMenuValue(qint64 value) {
  registry_.get<PlayerControlState>().setLockOutHidingControls(false);
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (value == kSave) {
    save();
  } else if (value == kSaveAs) {
    saveAs();
  } else if (value == kCopyUrl) {
    if (!engine.currentItem()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(engine.currentItem()->url);
    emit showCopyToast();
  } else if (value >= 0) {
    emit changed();
    engine.setProgramNumber(value);
  }
}

// Works only for a stream that is already saved and has program information; otherwise it returns
// without a toast. The engine gets the new selection before the lists are touched, so it keeps it
// even when writing them fails.
void TopBarState::save() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (!engine.currentItem() || !engine.programInfo() || !onSavedList()) return;
  ItemData item = *engine.currentItem();
  copyProgramInfoToItem(*engine.programInfo(), item);
  engine.updateCurrentItem(item);
  // A stream matched by its URL can have another uuid than its saved entry. The toast needs the
  // entry's uuid, since editSaved looks it up by that.
  QString savedUuid = item.uuid;
  // The saved entry of this stream (its own uuid, else its URL) takes the selection, so the
  // toast's "updated" is true; the recent entry too.
  try {
    SavedList& saved = registry_.get<SavedList>();
    const qsizetype at = saved.indexOfMatch(item);
    if (at >= 0) savedUuid = saved.savedList()[at].uuid;
    if (at >= 0) {
      // Only the selection and the date are copied over, so the entry keeps its own uuid and its
      // other fields.
      ItemData entry = saved.savedList()[at];
      entry.selectedProgramNumber = item.selectedProgramNumber;
      entry.selectedVideoStreamID = item.selectedVideoStreamID;
      entry.selectedAudioStreamID = item.selectedAudioStreamID;
      entry.modifiedDate = item.modifiedDate;
      saved.setItem(at, entry);
    }
    saved.saveList();
    RecentList& recent = registry_.get<RecentList>();
    for (qsizetype i = 0; i < recent.recentList().size(); ++i) {
      // Recent entries are matched by uuid alone and replaced whole, unlike the saved entry above.
      if (recent.recentList()[i].uuid == item.uuid) recent.setItem(i, item);
    }
    recent.saveList();
  } catch (const std::exception& error) {
    // A failed write is logged and ends here, so the toast does not claim an update.
    debugLog(QStringLiteral("Save: ") + QString::fromUtf8(error.what()));
    return;
  }
  emit showEditToast(savedUuid);
}

// Looks the entry up by uuid, opens the dialog on it and returns before the user has answered. The
// future gives false when the uuid is unknown, the dialog fails or returns no item, or the write
// throws. The registry is held by plain pointer, so it has to outlive the dialog.
ondrel_glint::Future<bool> TopBarState::editSavedStream(ServiceRegistry& registry, const QString& uuid) {
  ondrel_glint::Promise<bool> written;
  const QList<ItemData>& saved = registry.get<SavedList>().savedList();
  qsizetype at = -1;
  for (qsizetype i = 0; i < saved.size() && at < 0; ++i) {
    if (saved[i].uuid == uuid) at = i;
  }
  if (at < 0) {
    written.Set(false);
    return written.GetFuture();
  }
  ServiceRegistry* held = &registry;
  StreamInputDialog::ShowStreamInputDialog(nullptr, saved[at]).Then([held, uuid, written](const auto& done) {
    if (done.HasError() || !done.Get()) {
      written.Set(false);
      return;
    }
    SavedList& list = held->get<SavedList>();
    ItemData edited = *done.Get();
    edited.uuid = uuid;  // the entry it was opened with, whatever the dialog did with the URL
    // The position is looked up again, because the list may have changed while the dialog was open
    // and the index found earlier may no longer fit.
    const qsizetype index = list.indexOfMatch(edited);
    try {
      if (index >= 0) list.setItem(index, edited);
      list.saveList();
      written.Set(true);
    } catch (const std::exception& error) {
      debugLog(QStringLiteral("Edit: ") + QString::fromUtf8(error.what()));
      written.Set(false);
    }
  });
  return written.GetFuture();
}

// The result is dropped here; a failed write shows up only in the debug log.
void TopBarState::editSaved(const QString& uuid) { editSavedStream(registry_, uuid); }

void TopBarState::saveAs() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (!engine.currentItem() || !engine.programInfo()) return;
  auto item = std::make_shared<ItemData>(*engine.currentItem());
  // A stream that is already saved gets a fresh uuid, so that the copy is told apart from the
  // existing entry.
  if (onSavedList()) item->uuid = newUuid();
  copyProgramInfoToItem(*engine.programInfo(), *item);
  // An unsaved stream takes the selection at once, even if the dialog is then cancelled. For a
  // saved one the engine keeps its old item, and so its old uuid, until the dialog confirms.
  if (!onSavedList()) engine.updateCurrentItem(*item);
  ServiceRegistry* registry = &registry_;
  auto dialog = std::make_shared<SaveStreamDialog>();
  // The callback shares ownership of the item, which it reads once the dialog is done, and of the
  // dialog object, which would otherwise be released when this method returns.
  dialog->ShowSaveStreamDialog(nullptr, item).Then([registry, item, dialog](const auto& done) {
    if (!done.HasError() && done.Get()) registry->get<VideoPlayerEngine>().updateCurrentItem(*item);
  });
  emit changed();
}

bool TopBarState::noAudioMode() const { return registry_.get<AppPrefs>().prefs().noAudioMode; }

void TopBarState::openAudioSelect() {
  VideoPlayerEngine& engine = registry_.get<VideoPlayerEngine>();
  if (!engine.programInfo()) return;
  ServiceRegistry* registry = &registry_;
  // The top bar may be gone by the time the dialog answers. The audio choice still reaches the
  // engine then, and only the signal is skipped.
  QPointer<TopBarState> self(this);
  AudioSelectDialog::ShowAudioSelectDialog(nullptr, engine.programInfo()).Then([registry, self](const auto& done) {
    if (done.HasError() || !done.Get()) return;
    VideoPlayerEngine& engine = registry->get<VideoPlayerEngine>();
    // The program is read again at the answer, since the selection may have moved on while the
    // dialog was open; -1 is passed when the program information is gone.
    const auto& info = engine.programInfo();
    engine.setAudioStreamID(info ? info->selectedProgramNumber : -1, *done.Get());
    if (self) emit self->changed();
  });
}

void TopBarState::openProgramInfo(qint64 programNumber) {
  const auto& info = registry_.get<VideoPlayerEngine>().programInfo();
  if (!info) return;
  // A program without a map opens no dialog.
  if (const VideoPlayerProgramMapInfo* map = info->getProgramMapInfoFromProgramNumber(programNumber)) {
    ProgramInfoDialog::ShowProgramInfoDialog(nullptr, *map);
  }
}

void TopBarState::openSidebar() {
  // The state is set before the signal, so whatever openDrawer runs already finds nothingShowing.
  registry_.get<LeftPanelState>().setLeftPanelState(LeftPanelState::nothingShowing);
  emit openDrawer();
}

void TopBarState::minimize() {
  if (glint::WindowManager* windows = uiPlatform().windowManager) windows->Minimize();
}

// Asks the window for its state on each call instead of keeping a flag, so it stays right when the
// window was maximized by other means.
void TopBarState::toggleMaximize() {
  glint::WindowManager* windows = uiPlatform().windowManager;
  if (windows == nullptr) return;
  if (windows->IsMaximized()) {
    windows->Unmaximize();
  } else {
    windows->Maximize();
  }
}

void TopBarState::startDragging() {
  if (glint::WindowManager* windows = uiPlatform().windowManager) windows->StartDragging();
}

void TopBarState::pointerMoved(QPointF scenePosition) {
  registry_.get<PlayerControlState>().pointerMovedTo(scenePosition);
}

}  // namespace lumenar
