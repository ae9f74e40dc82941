#include "lumenar_app_common/services/ondrel_player_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/data/stream_address_rules.h"
#include "lumenar_app_common/services/app_prefs.h"
#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/services/small_states.h"
#include "lumenar_app_common/services/stream_lists.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/util.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/ondrel_platform_exception.h"
#include "ondrel_glint/src/messages.g.h"

namespace lumenar {

using ondrel_glint::Future;
using ondrel_glint::PlatformException;
using ondrel_glint::iostats::IOStats;

ondrel_glint::OndrelGlintPlatform& ondrelPlatform() { return ondrel_glint::OndrelGlintPlatform::instance(); }

namespace {

constexpr const char* kEventChannelPrefix = "com.varnholt.lumenar/videoEvents";

const glint::Value& Field(const glint::ValueMap& event, const char* key) {
  auto found = event.find(key);
  if (found == event.end()) throw std::out_of_range(std::string("event has no ") + key);
  return found->second;
}

int64_t IntField(const glint::ValueMap& event, const char* key) { return Field(event, key).AsInt64(); }

QString TextField(const glint::ValueMap& event, const char* key) {
  return QString::fromStdString(std::get<std::string>(Field(event, key)));
}

// The plugin sends a typed list of 32-bit integers; a plain list of integers reads as well.
std::vector<int64_t> IntListField(const glint::ValueMap& event, const char* key) {
  const glint::Value& value = Field(event, key);
  std::vector<int64_t> out;
  if (const auto* typed = std::get_if<std::vector<int32_t>>(&value)) {
    out.assign(typed->begin(), typed->end());
  } else if (const auto* wide = std::get_if<std::vector<int64_t>>(&value)) {
    out.assign(wide->begin(), wide->end());
  } else {
    for (const glint::Value& element : std::get<glint::ValueList>(value)) out.push_back(element.AsInt64());
  }
  return out;
}

double RatioOrDefault(double ratio) {
  return std::isfinite(ratio) && ratio > 0 ? ratio : VideoPlayerEngine::kDefaultAspectRatio;
}

template <typename T>
void Discard(const Future<T>&) {}

bool isFileUrl(const QString& url) { return url.startsWith("file://") || !url.contains("://"); }

// How the engine describes the end point of a file input it reads as it is written (a pipe,
// a device): such an input is judged by what it receives, as a live one is.
const QString kStreamEndPoint = QStringLiteral("Stream");

// The engine's four-character log levels.
constexpr int64_t Level(char a, char b, char c, char d) { return (a << 24) | (b << 16) | (c << 8) | d; }
constexpr int64_t kLevelError = Level('E', 'R', 'O', 'R');
constexpr int64_t kLevelAlert = Level('A', 'L', 'R', 'T');
constexpr int64_t kLevelFatal = Level('F', 'A', 'T', 'L');
// The status the engine's lines carry when it refuses an address or a setting of one.
constexpr int64_t kStatusInvalidParameters = -1004;

}  // namespace

VideoPlayerEngine::VideoPlayerEngine(ServiceRegistry& registry, UiScheduler& scheduler,
                                     ondrel_glint::OndrelGlintPlatform& platform, glint::Messenger* eventMessenger)
    : registry_(registry),
      scheduler_(scheduler),
      platform_(platform),
      eventMessenger_(eventMessenger),
      programInfo_(std::make_shared<VideoPlayerProgramInfoState>()),
      inputStats_(IOStats::create()),
      videoDecoderStats_(IOStats::create()),
      audioDecoderStats_(IOStats::create()),
      playTime_(scheduler) {}

VideoPlayerEngine::~VideoPlayerEngine() {
  // Waiting coroutines see the token gone and end without resuming.
  lifetime_.reset();
}

void VideoPlayerEngine::later(int ms, std::function<void()> task) {
  std::weak_ptr<const int> alive = lifetime_;
  scheduler_.runLater(ms, [alive, task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

// ---- Observable setters ----

template <typename T>
void VideoPlayerEngine::Update(T& field, const T& value, void (VideoPlayerEngine::*changed)()) {
  if (field == value) return;
  field = value;
  emit(this->*changed)();
}

void VideoPlayerEngine::setPlayerID(int64_t id) { Update(playerID_, id, &VideoPlayerEngine::playerIDChanged); }
void VideoPlayerEngine::setEngineState(EngineState state) {
  Update(engineState_, state, &VideoPlayerEngine::engineStateChanged);
}
void VideoPlayerEngine::setPlayerReady(bool ready) { Update(playerReady_, ready, &VideoPlayerEngine::playerReadyChanged); }
void VideoPlayerEngine::setFirstFrameShown(bool shown) {
  Update(firstFrameShown_, shown, &VideoPlayerEngine::firstFrameShownChanged);
}
void VideoPlayerEngine::setPictureShaped(bool shaped) {
  Update(pictureShaped_, shaped, &VideoPlayerEngine::pictureShapedChanged);
}
void VideoPlayerEngine::setPictureCurrent(bool current) {
  Update(pictureCurrent_, current, &VideoPlayerEngine::pictureCurrentChanged);
}
void VideoPlayerEngine::setAspectRatio(double ratio) {
  Update(aspectRatio_, ratio, &VideoPlayerEngine::aspectRatioChanged);
}
void VideoPlayerEngine::setConnected(bool connected) {
  Update(connected_, connected, &VideoPlayerEngine::connectedChanged);
}
void VideoPlayerEngine::setFailureReason(const QString& reason) {
  Update(failureReason_, reason, &VideoPlayerEngine::failureReasonChanged);
}
void VideoPlayerEngine::setUnusedSettings(const QString& text) {
  Update(unusedSettings_, text, &VideoPlayerEngine::unusedSettingsChanged);
}
void VideoPlayerEngine::setShowDebugTime(bool show) {
  Update(showDebugTime_, show, &VideoPlayerEngine::showDebugTimeChanged);
}

void VideoPlayerEngine::publishProgramInfo(std::shared_ptr<VideoPlayerProgramInfoState> info) {
  programInfo_ = std::move(info);
  emit programInfoChanged();
}

// ---- Opening and closing ----

Future<bool> VideoPlayerEngine::playVideo(ItemData item) {
  co_await guarded(closeVideo());
  bool opened = false;
  try {
    opened = co_await guarded(openVideoPlayer(item.url));
  } catch (const PlatformException&) {
    // The engine refused the address before a player was made: no player will name it, so the
    // start face does, and the recent streams do not keep what cannot be opened: neither this
    // entry nor one a saved stream played made of the same address.
    setFailureReason(QStringLiteral("Unable to Open '") + maskUrl(item.url) + "'");
    forgetRefused(item);
    throw;
  }
  if (opened) {
    currentItem_ = item;
    const QStringList unused = lumenar::unusedSettings(item.url);
    setUnusedSettings(unused.isEmpty() ? QString() : QStringLiteral("Not used here: ") + unused.join(QStringLiteral(", ")));
    co_await guarded(play());
  }
  co_return opened;
}

Future<bool> VideoPlayerEngine::closeVideo() {
  const bool closed = co_await guarded(closeVideoPlayer());
  currentItem_.reset();
  co_return closed;
}

Future<bool> VideoPlayerEngine::openVideoPlayer(QString url) {
  try {
    co_await guarded(closeVideoPlayer());
    playTime_.stop();
    playTime_.reset();
    setPlayerReady(false);
    setFirstFrameShown(false);
    setPictureCurrent(false);
    setPictureShaped(false);
    setFailureReason(QString());
    refusedAddress_.clear();
    const int64_t id = co_await guarded(platform_.open(url.toStdString(), decoderName_.toStdString(), deviceID_));
    setPlayerID(id);
    const AppPrefsData& prefs = registry_.get<AppPrefs>().prefs();
    Discard(setVolume(static_cast<int64_t>(registry_.get<VolumeState>().volume() * 2.55)));
    Discard(platform_.setLatency(id, prefs.latency));
    Discard(platform_.setNoAudio(id, prefs.noAudioMode));
    subscribeToEvents(id);
    co_return true;
  } catch (const PlatformException& error) {
    debugLog(QString("openVideoPlayer PlatformException: ") + maskLine(QString::fromStdString(error.what())));
    throw;
  } catch (const std::exception& error) {
    debugLog(QString("openVideoPlayer catch: ") + maskLine(QString::fromStdString(error.what())));
  }
  co_return false;
}

void VideoPlayerEngine::subscribeToEvents(int64_t id) {
  glint::Messenger* messenger = eventMessenger_ != nullptr ? eventMessenger_ : ondrel_glint::DefaultMessenger();
  if (messenger == nullptr) return;
  eventSubscription_ = std::make_unique<glint::EventSubscription>(messenger, kEventChannelPrefix + std::to_string(id),
                                                                  &glint::StandardMethodCodec::GetInstance());
  QPointer<VideoPlayerEngine> self(this);
  glint::EventSubscription::Listener listener;
  listener.onEvent = [self](const glint::Value& event) {
    if (self.isNull()) return;
    if (const auto* map = std::get_if<glint::ValueMap>(&event)) Discard(self->handleVideoEvents(*map));
  };
  eventSubscription_->Listen(std::move(listener));
}

Future<void> VideoPlayerEngine::cancelEventSubscription() {
  ondrel_glint::Promise<void> done;
  if (eventSubscription_ == nullptr) {
    done.Set();
    return done.GetFuture();
  }
  // The subscription goes with the answer; a later close may start a new one meanwhile.
  std::shared_ptr<glint::EventSubscription> subscription(std::move(eventSubscription_));
  subscription->Cancel(glint::Value(), [done, subscription](const glint::Envelope*) mutable { done.Set(); });
  return done.GetFuture();
}

Future<bool> VideoPlayerEngine::closeVideoPlayer() {
  if (playerID_ == -1) co_return false;
  const int64_t id = playerID_;
  statsTimer_.reset();
  connectionTimer_.reset();
  co_await guarded(delay(scheduler_, kCloseIdDelayMs));
  setPlayerID(-1);
  co_await guarded(delay(scheduler_, kCloseStopDelayMs));
  // A failing stop or close must not leave the UI believing a player is still open: both are
  // logged, and the player is always closed and the state reset.
  try {
    co_await guarded(platform_.stop(id));
  } catch (const std::exception& error) {
    debugLog(QString("closeVideoPlayer stop catch: ") + error.what());
  }
  co_await guarded(cancelEventSubscription());
  try {
    co_await guarded(platform_.close(id));
  } catch (const std::exception& error) {
    debugLog(QString("closeVideoPlayer close catch: ") + error.what());
  }
  resetAfterClose();
  co_return true;
}

void VideoPlayerEngine::resetAfterClose() {
  // A program event that came during the close may have started the poll again.
  statsTimer_.reset();
  connectionTimer_.reset();
  setAspectRatio(kDefaultAspectRatio);
  currentItem_.reset();
  setPlayerReady(false);
  setFirstFrameShown(false);
  setPictureCurrent(false);
  setPictureShaped(false);
  setFailureReason(QString());
  setUnusedSettings(QString());
  setEngineState(ENGINE_STATE_UNSET);
  playTime_.stop();
  playTime_.reset();
  publishProgramInfo(std::make_shared<VideoPlayerProgramInfoState>());
  inputStats_ = IOStats::create();
  demuxerStats_ = IOStats::create();
  videoDecoderStats_ = IOStats::create();
  audioDecoderStats_ = IOStats::create();
  statsUpdated_ = !statsUpdated_;
  emit statsUpdatedChanged();
}

// ---- Playing ----

Future<bool> VideoPlayerEngine::play() {
  if (playerID_ == -1) co_return false;
  setEngineState(ENGINE_STATE_PLAYING);
  setFirstFrameShown(false);
  setPictureCurrent(false);
  co_await guarded(platform_.start(playerID_));
  playTime_.start();
  setEngineState(co_await guarded(getState()));
  co_return true;
}

Future<bool> VideoPlayerEngine::stop() {
  if (playerID_ == -1) co_return false;
  co_await guarded(platform_.stop(playerID_));
  playTime_.stop();
  setEngineState(co_await guarded(getState()));
  co_return true;
}

void VideoPlayerEngine::playPauseVideo() {
  switch (engineState_) {
    case ENGINE_STATE_PLAYING: Discard(stop()); break;
    case ENGINE_STATE_STOPPED:
    case ENGINE_STATE_PAUSED: Discard(play()); break;
    case ENGINE_STATE_UNSET: break;
  }
}

Future<VideoPlayerEngine::EngineState> VideoPlayerEngine::getState() {
  if (playerID_ == -1) co_return ENGINE_STATE_UNSET;
  const int64_t state = co_await guarded(platform_.getState(playerID_));
  // The engine answers only 0..3; anything else is taken as no state.
  co_return state >= ENGINE_STATE_UNSET && state <= ENGINE_STATE_PAUSED ? static_cast<EngineState>(state)
                                                                        : ENGINE_STATE_UNSET;
}

int64_t VideoPlayerEngine::logarithmicVolume(int64_t volume) {
  return static_cast<int64_t>(static_cast<double>(volume * volume) / 255.0);
}

Future<bool> VideoPlayerEngine::setVolume(int64_t volume) {
  if (playerID_ == -1) co_return false;
  co_await guarded(platform_.setVolume(playerID_, logarithmicVolume(volume)));
  co_return true;
}

Future<bool> VideoPlayerEngine::setProgramNumber(int64_t programNumber) {
  if (playerID_ == -1) co_return false;
  co_await guarded(platform_.setProgramNumber(playerID_, programNumber));
  co_return true;
}

Future<bool> VideoPlayerEngine::setAudioStreamID(int64_t programNumber, int64_t streamID) {
  if (playerID_ == -1) co_return false;
  co_await guarded(platform_.setAudioStreamID(playerID_, programNumber, streamID));
  co_return true;
}

Future<void> VideoPlayerEngine::updatePlayerSettings() {
  if (playerID_ == -1) co_return;
  const bool wasPlaying = engineState_ == ENGINE_STATE_PLAYING;
  if (wasPlaying) co_await guarded(stop());
  const AppPrefsData& prefs = registry_.get<AppPrefs>().prefs();
  Discard(platform_.setLatency(playerID_, prefs.latency));
  Discard(platform_.setNoAudio(playerID_, prefs.noAudioMode));
  if (wasPlaying) co_await guarded(play());
}

void VideoPlayerEngine::clearStats() {
  Discard(platform_.resetIOStats(playerID_, ondrel_glint::kNodeInputReader));
  Discard(platform_.resetIOStats(playerID_, ondrel_glint::kNodeVideoDecoder));
  Discard(platform_.resetIOStats(playerID_, ondrel_glint::kNodeAudioDecoder));
  Discard(platform_.resetPipeLineIOStats(playerID_));
  Discard(platform_.resetSRTStats(playerID_));
}

// ---- Events ----

Future<void> VideoPlayerEngine::handleVideoEvents(glint::ValueMap event) {
  // An event of the wrong shape changes nothing beyond the steps already done.
  try {
    const std::string name = std::get<std::string>(Field(event, "event"));
    if (name == "readyToPlay") {
      setEngineState(co_await guarded(getState()));
    } else if (name == "firstFrame") {
      setFirstFrameShown(true);
      setPictureCurrent(true);
      setFailureReason(QString());
      const int64_t id = playerID_;
      later(kShapeWaitMs, [this, id] {
        if (playerID_ == id && firstFrameShown_) setPictureShaped(true);
      });
    } else if (name == "videoRectChanged") {
      const double aspectWidth = static_cast<double>(IntField(event, "aspectWidth"));
      const double aspectHeight = static_cast<double>(IntField(event, "aspectHeight"));
      videoWidth_ = static_cast<double>(IntField(event, "width"));
      videoHeight_ = static_cast<double>(IntField(event, "height"));
      setAspectRatio(RatioOrDefault((aspectWidth / aspectHeight) * (videoWidth_ / videoHeight_)));
      setPictureShaped(true);
    } else if (name == "aspectRatioChanged") {
      const double width = static_cast<double>(IntField(event, "width"));
      const double height = static_cast<double>(IntField(event, "height"));
      setAspectRatio(RatioOrDefault((width / height) * (videoWidth_ / videoHeight_)));
    } else if (name == "KLVJSONMetadata") {
      klvData_ = TextField(event, "data");
      klvPid_ = QString::number(IntField(event, "pid"));
      const int64_t type = IntField(event, "type");
      if (type >= 1 && type <= 6) klvDataType_ = static_cast<int>(type);
      const int64_t subType = IntField(event, "subType");
      if (subType == 1 || subType == 2 || subType == 100) klvDataSubType_ = static_cast<int>(subType);
      klvUpdated_ = !klvUpdated_;
      emit klvUpdatedChanged();
    } else if (name == "playerLogger") {
      logLevel_ = IntField(event, "level");
      logMessage_ = TextField(event, "msg");
      logErrorNumber_ = IntField(event, "pErrorNO");
      logErrorMessage_ = TextField(event, "pErrorMsg");
      logUpdated_ = !logUpdated_;
      emit logUpdatedChanged();
      // A library's own line (FFmpeg's, librist's) comes with "library:" and its name for its
      // error text: what the library saw fails no stream until the engine says so itself.
      const bool engineLine = !logErrorMessage_.startsWith(QLatin1String("library:"));
      const bool failure = engineLine && (logLevel_ == kLevelError || logLevel_ == kLevelAlert ||
                                          logLevel_ == kLevelFatal || logErrorNumber_ != 0 ||
                                          !logErrorMessage_.isEmpty());
      // Only while the picture is missing: the cover is where the reason shows.
      if (failure && playerID_ != -1 && (!playerReady_ || !connected_ || !firstFrameShown_)) {
        co_await guarded(noteFailure());
      }
    } else if (name == "programChanged") {
      handleProgramChanged(event);
    } else if (name == "willSleep") {
      stateBeforeSleep_ = engineState_;
      if (playerID_ != -1 && stateBeforeSleep_ == ENGINE_STATE_PLAYING) co_await guarded(stop());
    } else if (name == "didWake") {
      co_await guarded(handleDidWake());
    }
  } catch (const std::exception&) {
  }
}

void VideoPlayerEngine::handleProgramChanged(const glint::ValueMap& event) {
  const std::string patText = std::get<std::string>(Field(event, "pat"));
  const auto& pmtTexts = std::get<glint::ValueList>(Field(event, "pmtArray"));
  const std::vector<int64_t> videoIds = IntListField(event, "selectedVideoStreamIDArray");
  const std::vector<int64_t> audioIds = IntListField(event, "selectedAudioStreamIDArray");
  const int64_t selectedProgram = IntField(event, "selectedProgramNumber");

  auto info = std::make_shared<VideoPlayerProgramInfoState>(ondrel_glint::media::PAT::fromJsonText(patText),
                                                            selectedProgram);
  for (size_t i = 0; i < pmtTexts.size(); ++i) {
    const std::string& pmtText = std::get<std::string>(pmtTexts[i]);
    info->programMapInfos.append(VideoPlayerProgramMapInfo(ondrel_glint::media::PMT::fromJsonText(pmtText),
                                                           videoIds.at(i), audioIds.at(i), prettyJson(pmtText, 4)));
  }
  if (info->programMapInfos.size() == info->pat.programMap().size()) {
    info->updateInfo();
    publishProgramInfo(info);
  }
  const VideoPlayerProgramInfoState& shown = *programInfo_;
  // Only an open player becomes ready: an event that arrives while a close is under way
  // must not start a poll that would outlive it.
  if (statsTimer_ == nullptr && playerID_ != -1 && shown.audioStreamCount + shown.videoStreamCount > 0 &&
      shown.programMapInfos.size() == shown.pat.programMap().size()) {
    setPlayerReady(true);
    Discard(updateStatsData());
    videoReadyToPlay();
    QPointer<VideoPlayerEngine> self(this);
    statsTimer_ = scheduler_.startTimer(kStatsIntervalMs, true, [self] {
      if (!self.isNull()) Discard(self->updateStatsData());
    });
    followConnection();
  }
}

void VideoPlayerEngine::followConnection() {
  // A file is there for as long as it plays: nothing between the polls is worth a wake-up.
  if (connectionTimer_ != nullptr || statsTimer_ == nullptr || !judgedByWhatItReceives()) return;
  QPointer<VideoPlayerEngine> self(this);
  connectionTimer_ = scheduler_.startTimer(kConnectionCheckMs, true, [self] {
    if (!self.isNull()) Discard(self->checkConnection());
  });
}

bool VideoPlayerEngine::judgedByWhatItReceives() const {
  if (!currentItem_) return false;
  if (!isFileUrl(currentItem_->url)) return true;
  const auto endpoint = receivingEndPoint();
  return endpoint && endpoint->description() == kStreamEndPoint;
}

QString VideoPlayerEngine::withoutTags(const QString& line) {
  static const QRegularExpression tags(QStringLiteral("^(?:[A-Za-z0-9_]+:(?=[ A-Za-z0-9_]))+ *"));
  QString text = line.trimmed();
  text.remove(tags);
  return text;
}

void VideoPlayerEngine::forgetRefused(const ItemData& item) {
  try {
    RecentList& recent = registry_.get<RecentList>();
    QStringList refused;
    for (const ItemData& entry : recent.recentList()) {
      if (entry.uuid == item.uuid || entry.url == item.url) refused.append(entry.uuid);
    }
    for (const QString& uuid : refused) recent.removeUUIDFromList(uuid);
  } catch (const std::exception& error) {
    debugLog(QString("forgetRefused: ") + error.what());
  }
}

Future<void> VideoPlayerEngine::noteFailure() {
  setFailureReason(maskLine(withoutTags(logMessage_)));
  // The engine refused the address, or a setting of it: no attempt will open it.
  if (logErrorNumber_ == kStatusInvalidParameters && logErrorMessage_ == QLatin1String("INVALID-PARAMETERS") &&
      currentItem_) {
    forgetRefused(*currentItem_);
  }
  // An input that gives no stream after its attempts stops the engine; the faces tell a
  // stopped engine's failure from one that is still being retried.
  if (!playerReady_) setEngineState(co_await guarded(getState()));
}

Future<void> VideoPlayerEngine::handleDidWake() {
  if (playerID_ == -1) co_return;
  if (currentItem_) {
    ParsedUrl url;
    if (!parseUrl(currentItem_->url, url)) co_return;
    if (LineupSchemeItem::isMulticast(url.host)) {
      const ItemData remembered = *currentItem_;
      co_await guarded(closeVideoPlayer());
      co_await guarded(delay(scheduler_, 500));
      co_await guarded(playVideo(remembered));
      co_return;
    }
  }
  if (stateBeforeSleep_ == ENGINE_STATE_PLAYING) co_await guarded(play());
}

void VideoPlayerEngine::videoReadyToPlay() {
  if (!currentItem_) return;
  VideoPlayerProgramInfoState& info = *programInfo_;
  int64_t program = info.selectedProgramNumber;
  const ItemData& item = *currentItem_;
  if (item.selectedProgramNumber != -1 && item.selectedProgramNumber != program) {
    if (info.getProgramMapInfoFromProgramNumber(item.selectedProgramNumber) == nullptr) {
      const QString message =
          "Program " + QString::number(item.selectedProgramNumber) + " not found.  Playing default program.";
      later(20, [message] {
        if (NoticePresenter* presenter = noticePresenter()) {
          presenter->closeNotice();
          presenter->showProgramNotFound(message);
        } else {
          debugLog(message);
        }
      });
    } else {
      program = item.selectedProgramNumber;
      info.selectedProgramNumber = program;
      info.updateInfo();
      later(20, [this, program] { Discard(setProgramNumber(program)); });
    }
  }
  if (item.selectedAudioStreamID != -1 && info.validateAudioStreamID(program, item.selectedAudioStreamID)) {
    const int64_t stream = item.selectedAudioStreamID;
    later(100, [this, program, stream] { Discard(setAudioStreamID(program, stream)); });
  } else if (auto pid = info.getAudioProgramIDThatMatchesOurLocale()) {
    const int64_t stream = *pid;
    later(100, [this, program, stream] { Discard(setAudioStreamID(program, stream)); });
  }
}

// ---- Statistics ----

Future<void> VideoPlayerEngine::pollIOStats(int64_t node, const char* nodeName, QString& json, IOStats& stats) {
  try {
    const std::string text = co_await guarded(platform_.getIOStats(playerID_, node));
    json = QString::fromStdString(text);
    stats = IOStats::fromJsonText(text);
  } catch (const std::exception& error) {
    debugLog(QString("getIOStats ") + nodeName + " catch: " + error.what());
  }
}

Future<void> VideoPlayerEngine::updateStatsData() {
  QPointer<VideoPlayerEngine> self(this);
  if (playerID_ == -1) co_return;
  platform_.getCPUUsage().Then([self](const Future<int64_t>& v) {
    if (self && !v.HasError()) self->cpuUsage_ = v.Get();
  });
  platform_.getMemoryUsage().Then([self](const Future<int64_t>& v) {
    if (self && !v.HasError()) self->memoryUsage_ = v.Get();
  });
  platform_.getLinkRate().Then([self](const Future<int64_t>& v) {
    if (self && !v.HasError()) self->linkRate_ = v.Get();
  });
  if (playerID_ == -1) co_return;
  platform_.getAvgRenderTime(playerID_).Then([self](const Future<int64_t>& v) {
    if (self && !v.HasError()) self->avgRenderTime_ = v.Get();
  });
  if (playerID_ == -1) co_return;
  setEngineState(co_await guarded(getState()));
  if (playerID_ == -1) co_return;
  co_await guarded(pollIOStats(ondrel_glint::kNodeInputReader, "PLNODEID_INPUT_READER", inputStatsJson_, inputStats_));
  if (playerID_ == -1) co_return;
  co_await guarded(
      pollIOStats(ondrel_glint::kNodeVideoDecoder, "PLNODEID_DECODER_VIDEO", videoDecoderStatsJson_, videoDecoderStats_));
  if (playerID_ == -1) co_return;
  co_await guarded(
      pollIOStats(ondrel_glint::kNodeAudioDecoder, "PLNODEID_DECODER_AUDIO", audioDecoderStatsJson_, audioDecoderStats_));
  if (playerID_ == -1) co_return;
  statsUpdated_ = !statsUpdated_;
  emit statsUpdatedChanged();
  judgeConnection();
}

Future<void> VideoPlayerEngine::pollInputEndPoint() {
  co_await guarded(
      pollIOStats(ondrel_glint::kNodeInputReader, "PLNODEID_INPUT_READER", inputStatsJson_, inputStats_));
  if (playerID_ == -1 || !inputStats_.inputStats().endpoints().isEmpty()) co_return;
  // Only an address the demuxer opens itself has its bytes counted there.
  QString demuxerJson;
  co_await guarded(pollIOStats(ondrel_glint::kNodeDemuxer, "PLNODEID_DEMUXER", demuxerJson, demuxerStats_));
}

Future<void> VideoPlayerEngine::checkConnection() {
  if (playerID_ == -1 || !judgedByWhatItReceives()) co_return;
  co_await guarded(pollInputEndPoint());
  if (playerID_ == -1) co_return;
  judgeConnection();
}

void VideoPlayerEngine::judgeConnection() {
  const bool wasConnected = connected_;
  setConnected(areWeStillConnected());
  // The picture on the screen is now the last of a sender that went: the cover stays over it
  // until a picture comes once the input receives again, not only until bytes do, which come a
  // key frame and more before it. Pictures the decoder still gave out of the sender that went
  // came before: the plugin is asked for the next one only now.
  if (wasConnected && !connected_) setPictureCurrent(false);
  if (!wasConnected && connected_ && firstFrameShown_ && !pictureCurrent_) {
    Discard(platform_.rearmFirstFrame(playerID_));
  }
  if (connected_ && firstFrameShown_) setFailureReason(QString());
  // A TCP sender that closed its connection, a pipe's writer that closed it, an SRT listener
  // whose caller went: the cover says why nothing comes.
  const auto endpoint = receivingEndPoint();
  if (!connected_ && endpoint) {
    const auto closed = closedConnection(*endpoint);
    if (closed && !closed->isEmpty()) {
      setFailureReason(*closed);
    } else if (endpoint->description() == kStreamEndPoint && !endpoint->stateMsg().isEmpty()) {
      setFailureReason(maskLine(endpoint->stateMsg()));
    } else if (failureReason_.isEmpty() && waitsForCaller(*endpoint)) {
      // An SRT listener listening again says so, and where, as the face names it, unless a
      // failure the engine told says more.
      setFailureReason(QStringLiteral("Waiting for a caller on ") + currentItem_->getURLName());
    }
  }
  followConnection();
}

bool VideoPlayerEngine::waitsForCaller(const ondrel_glint::iostats::EndPoint& endpoint) {
  const auto srt = endpoint.srtStats();
  return srt.mode().number() == ondrel_glint::kovisrt::ConnectionMode::CONNECTION_MODE_LISTENER &&
         srt.state().number() == ondrel_glint::kovisrt::ConnectionState::CONNECTION_STATE_CONNECTING;
}

std::optional<ondrel_glint::iostats::EndPoint> VideoPlayerEngine::receivingEndPoint() const {
  auto endpoints = inputStats_.inputStats().endpoints();
  if (endpoints.isEmpty()) endpoints = demuxerStats_.inputStats().endpoints();
  if (endpoints.isEmpty()) return std::nullopt;
  return endpoints.first();
}

bool VideoPlayerEngine::areWeStillConnected() const {
  if (playerID_ == -1 || !playerReady_ || !currentItem_) return false;
  // A file is there for as long as it plays; a live input, one served over the network, and
  // a pipe are only as connected as what they receive, whatever carries them.
  if (!judgedByWhatItReceives()) return true;
  const auto endpoint = receivingEndPoint();
  if (!endpoint) return true;
  const auto& first = *endpoint;
  // An SRT connection outlives a sender that stopped by the peer-idle time, seconds in which
  // nothing arrives: it is judged by what it receives as any other input is, and a connection
  // that is not up receives nothing.
  const auto srt = first.srtStats();
  if (srt.mode().number() != ondrel_glint::kovisrt::ConnectionMode::CONNECTION_MODE_UNSET &&
      srt.state().number() != ondrel_glint::kovisrt::ConnectionState::CONNECTION_STATE_CONNECTED) {
    return false;
  }
  if (closedConnection(first)) return false;
  // A second without bytes is a sender gone: a live stream's packets come many times a
  // second, and the bit rate alone stays above 0 for seconds after the last of them.
  return first.lastSeenSeconds() < 1 && first.addCounter().bitrateBps() > 0;
}

std::optional<QString> VideoPlayerEngine::closedConnection(
    const ondrel_glint::iostats::EndPoint& endpoint) const {
  if (!currentItem_ || !currentItem_->url.startsWith("tcp://")) return std::nullopt;
  const auto connections = endpoint.socketioStats().connStats();
  for (const auto& connection : connections) {
    if (connection.state().number() == ondrel_glint::socketio::ConnectionState::CONNECTION_STATE_CONNECTED) {
      return std::nullopt;
    }
  }
  // Oldest first, each after its time ("20261231:05.21.35(GMT):"); why a connection ended is
  // the latest message that says it closes it.
  static const QRegularExpression stamp(QStringLiteral("^\\d{8}:\\d\\d\\.\\d\\d\\.\\d\\d\\([A-Z]+\\):"));
  const QList<QString> messages = connections.isEmpty() ? QList<QString>() : connections.last().messages();
  QString why = messages.isEmpty() ? QString() : messages.last();
  for (auto message = messages.crbegin(); message != messages.crend(); ++message) {
    if (message->endsWith(QLatin1String("Closing Connection."))) {
      why = *message;
      break;
    }
  }
  return withoutTags(QString(why).remove(stamp));
}

}  // namespace lumenar
