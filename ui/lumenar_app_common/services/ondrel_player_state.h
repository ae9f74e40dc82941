// VideoPlayerEngine: the UI's one front to the player plugin. It opens at most one player at
// a time through the host API, keeps its id, follows the player's event channel and turns
// each event into state, decides when the stream is ready (its first complete program
// information), applies the stream item's remembered program and audio choice or an audio
// stream in the user's language, polls statistics every second while ready, and closes the
// player with a fixed sequence of delays. Screens, panels and the other state services
// observe its properties.
//
// ondrelPlatform() is the host API it calls: the one OndrelGlintPlatform instance.
//
// Everything runs on the UI thread; asynchronous steps interleave only at their waits (host
// replies, delays, timers), so every step tests the player id again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "glint/glint_channels.h"
#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/services/program_info_state.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/messages/iostats/zvmaf_iostats_messages.h"
#include "ondrel_glint/ondrel_glint_platform_interface.h"

namespace lumenar {

ondrel_glint::OndrelGlintPlatform& ondrelPlatform();

class VideoPlayerEngine : public QObject {
  Q_OBJECT

 public:
  enum EngineState { ENGINE_STATE_UNSET, ENGINE_STATE_STOPPED, ENGINE_STATE_PLAYING, ENGINE_STATE_PAUSED };
  Q_ENUM(EngineState)

  static constexpr double kDefaultAspectRatio = 1.7777;
  static constexpr int kCloseIdDelayMs = 5;
  static constexpr int kCloseStopDelayMs = 250;
  static constexpr int kStatsIntervalMs = 1000;
  // How often the input's own figures are read between the statistics polls, for the
  // connection check alone: a sender gone is covered a second after its last bytes, not two.
  static constexpr int kConnectionCheckMs = 250;
  // After the first frame's notice, how long its size may take before the picture is drawn
  // without it: the plugin does not tell a size again to a listener that came after it.
  static constexpr int kShapeWaitMs = 250;

 private:
  Q_PROPERTY(qint64 playerID READ playerID NOTIFY playerIDChanged)
  Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY aspectRatioChanged)
  Q_PROPERTY(EngineState engineState READ engineState NOTIFY engineStateChanged)
  Q_PROPERTY(bool playerReady READ playerReady NOTIFY playerReadyChanged)
  Q_PROPERTY(bool firstFrameShown READ firstFrameShown NOTIFY firstFrameShownChanged)
  Q_PROPERTY(bool showDebugTime READ showDebugTime WRITE setShowDebugTime NOTIFY showDebugTimeChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
  // Pulses: inverted to say that something new arrived; the fields they cover follow them.
  Q_PROPERTY(bool statsUpdated READ statsUpdated NOTIFY statsUpdatedChanged)
  Q_PROPERTY(bool klvUpdated READ klvUpdated NOTIFY klvUpdatedChanged)
  Q_PROPERTY(bool logUpdated READ logUpdated NOTIFY logUpdatedChanged)
  Q_PROPERTY(QString inputStatsJson READ inputStatsJson NOTIFY statsUpdatedChanged)
  Q_PROPERTY(QString videoDecoderStatsJson READ videoDecoderStatsJson NOTIFY statsUpdatedChanged)
  Q_PROPERTY(QString audioDecoderStatsJson READ audioDecoderStatsJson NOTIFY statsUpdatedChanged)
  Q_PROPERTY(qint64 cpuUsage READ cpuUsage NOTIFY statsUpdatedChanged)
  Q_PROPERTY(qint64 memoryUsage READ memoryUsage NOTIFY statsUpdatedChanged)
  Q_PROPERTY(qint64 linkRate READ linkRate NOTIFY statsUpdatedChanged)
  Q_PROPERTY(qint64 avgRenderTime READ avgRenderTime NOTIFY statsUpdatedChanged)
  Q_PROPERTY(qint64 playTimeMs READ playTimeMs NOTIFY statsUpdatedChanged)
  Q_PROPERTY(QString klvData READ klvData NOTIFY klvUpdatedChanged)
  Q_PROPERTY(QString klvPid READ klvPid NOTIFY klvUpdatedChanged)
  Q_PROPERTY(int klvDataType READ klvDataType NOTIFY klvUpdatedChanged)
  Q_PROPERTY(int klvDataSubType READ klvDataSubType NOTIFY klvUpdatedChanged)
  Q_PROPERTY(qint64 logLevel READ logLevel NOTIFY logUpdatedChanged)
  Q_PROPERTY(QString logMessage READ logMessage NOTIFY logUpdatedChanged)
  Q_PROPERTY(qint64 logErrorNumber READ logErrorNumber NOTIFY logUpdatedChanged)
  Q_PROPERTY(QString logErrorMessage READ logErrorMessage NOTIFY logUpdatedChanged)
  // Why the open player shows no stream, in the engine's words: the last of the engine's own
  // lines that reported a failure while the picture was missing (an error, or a line with an
  // error number or text; never a library's line), without its component tags, the last
  // word of a TCP connection that closed, or what a pipe's end point says of its writer's end.
  // Empty once the stream plays or connects again, and for a new player.
  Q_PROPERTY(QString failureReason READ failureReason NOTIFY failureReasonChanged)
  // The settings of the playing stream's address that set nothing here (another tool's keys),
  // named for the user ("Not used here: transtype"); empty when there are none.
  Q_PROPERTY(QString unusedSettings READ unusedSettings NOTIFY unusedSettingsChanged)
  Q_PROPERTY(double videoWidth READ videoWidth NOTIFY aspectRatioChanged)
  Q_PROPERTY(double videoHeight READ videoHeight NOTIFY aspectRatioChanged)
  Q_PROPERTY(QString decoderName READ decoderName WRITE setDecoderName)
  Q_PROPERTY(qint64 deviceID READ deviceID WRITE setDeviceID)

 public:
  // The services it reads (AppPrefs, VolumeState) come from registry when they are needed.
  explicit VideoPlayerEngine(ServiceRegistry& registry = ServiceRegistry::instance(),
                             UiScheduler& scheduler = UiScheduler::qt(),
                             ondrel_glint::OndrelGlintPlatform& platform = ondrelPlatform(),
                             glint::Messenger* eventMessenger = nullptr);
  ~VideoPlayerEngine() override;

  // Operations.
  ondrel_glint::Future<bool> playVideo(ItemData item);
  ondrel_glint::Future<bool> closeVideo();
  ondrel_glint::Future<bool> openVideoPlayer(QString url);
  ondrel_glint::Future<bool> closeVideoPlayer();
  ondrel_glint::Future<bool> play();
  ondrel_glint::Future<bool> stop();
  Q_INVOKABLE void playPauseVideo();
  ondrel_glint::Future<EngineState> getState();
  // volume 0..255, sent through the volume curve.
  ondrel_glint::Future<bool> setVolume(int64_t volume);
  static int64_t logarithmicVolume(int64_t volume);
  ondrel_glint::Future<bool> setProgramNumber(int64_t programNumber);
  ondrel_glint::Future<bool> setAudioStreamID(int64_t programNumber, int64_t streamID);
  ondrel_glint::Future<void> updatePlayerSettings();
  Q_INVOKABLE void clearStats();
  ondrel_glint::Future<void> handleVideoEvents(glint::ValueMap event);
  void videoReadyToPlay();
  ondrel_glint::Future<void> updateStatsData();
  bool areWeStillConnected() const;
  // Reads the input's figures and runs the connection check, between the statistics polls.
  ondrel_glint::Future<void> checkConnection();

  // Values.
  int64_t playerID() const { return playerID_; }
  double aspectRatio() const { return aspectRatio_; }
  EngineState engineState() const { return engineState_; }
  bool playerReady() const { return playerReady_; }
  bool firstFrameShown() const { return firstFrameShown_; }
  // The picture shown is the input's sender's of now: a picture came since the open, and since
  // the input's connection came back after it was judged lost (the plugin is asked to tell the
  // next picture as a first frame then). Until then the window shows the last picture of a
  // sender that went, and keeps it covered.
  bool pictureCurrent() const { return pictureCurrent_; }
  // The first picture's size and aspect have been taken in since the open: a picture may be
  // drawn. The texture holds a frame before its events reach this thread, and a frame drawn
  // then is placed by the last stream's shape, under the cover it should have lifted.
  bool pictureShaped() const { return pictureShaped_; }
  bool showDebugTime() const { return showDebugTime_; }
  void setShowDebugTime(bool show);
  bool connected() const { return connected_; }
  bool statsUpdated() const { return statsUpdated_; }
  bool klvUpdated() const { return klvUpdated_; }
  bool logUpdated() const { return logUpdated_; }
  const std::shared_ptr<VideoPlayerProgramInfoState>& programInfo() const { return programInfo_; }
  QString inputStatsJson() const { return inputStatsJson_; }
  QString videoDecoderStatsJson() const { return videoDecoderStatsJson_; }
  QString audioDecoderStatsJson() const { return audioDecoderStatsJson_; }
  const ondrel_glint::iostats::IOStats& inputStats() const { return inputStats_; }
  const ondrel_glint::iostats::IOStats& videoDecoderStats() const { return videoDecoderStats_; }
  const ondrel_glint::iostats::IOStats& audioDecoderStats() const { return audioDecoderStats_; }
  EngineState stateBeforeSleep() const { return stateBeforeSleep_; }
  const Stopwatch& playTime() const { return playTime_; }
  qint64 playTimeMs() const { return playTime_.elapsedMs(); }
  QString klvData() const { return klvData_; }
  QString klvPid() const { return klvPid_; }
  int klvDataType() const { return klvDataType_; }
  int klvDataSubType() const { return klvDataSubType_; }
  int64_t logLevel() const { return logLevel_; }
  QString logMessage() const { return logMessage_; }
  int64_t logErrorNumber() const { return logErrorNumber_; }
  QString logErrorMessage() const { return logErrorMessage_; }
  QString failureReason() const { return failureReason_; }
  QString unusedSettings() const { return unusedSettings_; }
  // An address refused before any player opens it: its reason shows on the start face until
  // the next open, and the address given is kept for the stream dialog to be mended in.
  void refuseAddress(const QString& reason, const QString& address = QString()) {
    if (playerID_ != -1) return;
    refusedAddress_ = address;
    setFailureReason(reason);
  }
  QString refusedAddress() const { return refusedAddress_; }
  // The part of an engine line that says what happened: without its component tags
  // ("ZVMAF:KOVISRTIO:Input: ") and its line end.
  static QString withoutTags(const QString& line);
  bool hasStatsTimer() const { return statsTimer_ != nullptr; }
  int64_t cpuUsage() const { return cpuUsage_; }
  int64_t memoryUsage() const { return memoryUsage_; }
  int64_t linkRate() const { return linkRate_; }
  int64_t avgRenderTime() const { return avgRenderTime_; }
  double videoWidth() const { return videoWidth_; }
  double videoHeight() const { return videoHeight_; }
  const std::optional<ItemData>& currentItem() const { return currentItem_; }
  // Replaces the current item's fields (a save of its selection); nothing without one.
  void updateCurrentItem(const ItemData& item) {
    if (currentItem_) currentItem_ = item;
  }
  QString decoderName() const { return decoderName_; }
  void setDecoderName(const QString& name) { decoderName_ = name; }
  int64_t deviceID() const { return deviceID_; }
  void setDeviceID(int64_t id) { deviceID_ = id; }

 signals:
  void playerIDChanged();
  void aspectRatioChanged();
  void engineStateChanged();
  void playerReadyChanged();
  void firstFrameShownChanged();
  void pictureShapedChanged();
  void pictureCurrentChanged();
  void showDebugTimeChanged();
  void connectedChanged();
  void programInfoChanged();
  void statsUpdatedChanged();
  void klvUpdatedChanged();
  void logUpdatedChanged();
  void failureReasonChanged();
  void unusedSettingsChanged();

 private:
  // Sets an observable value, telling its listeners when it changed.
  template <typename T>
  void Update(T& field, const T& value, void (VideoPlayerEngine::*changed)());
  void setPlayerID(int64_t id);
  void setEngineState(EngineState state);
  void setPlayerReady(bool ready);
  void setFirstFrameShown(bool shown);
  void setPictureShaped(bool shaped);
  void setPictureCurrent(bool current);
  void setAspectRatio(double ratio);
  void setConnected(bool connected);
  void setFailureReason(const QString& reason);
  void setUnusedSettings(const QString& text);
  // A line that tells of a failure while no picture plays becomes the failure reason, and
  // the engine's state is read again: an input that gives no stream ends it. A line that says
  // the engine refused the address (its status INVALID-PARAMETERS) takes it out of the recent
  // streams.
  ondrel_glint::Future<void> noteFailure();
  // The recent streams keep no address the engine refused: neither this item's entry nor one a
  // saved stream played made of the same address.
  void forgetRefused(const ItemData& item);
  // For a TCP input whose connection is no longer connected: why its connection ended, in the
  // connection's newest message that says so (else its newest message, empty when it has none),
  // without its time and tags; nothing while it is connected, and for other inputs.
  std::optional<QString> closedConnection(const ondrel_glint::iostats::EndPoint& endpoint) const;
  // For an SRT listener: whether it listens for a caller, none being connected.
  static bool waitsForCaller(const ondrel_glint::iostats::EndPoint& endpoint);
  // The connection check's result made `connected`, and the cover's reason with it.
  void judgeConnection();
  // Whether the current item is judged by what it receives: every input but a file the
  // engine reads on demand (a pipe's end point says it is read as it is written).
  bool judgedByWhatItReceives() const;
  // Starts the check between the statistics polls once the player is ready and its input
  // is judged by what it receives.
  void followConnection();
  // The input end point the check judges: the reader's, else, for an address the demuxer
  // opens itself (http, hls, ftp, rtmp), the demuxer's.
  std::optional<ondrel_glint::iostats::EndPoint> receivingEndPoint() const;
  ondrel_glint::Future<void> pollInputEndPoint();
  void publishProgramInfo(std::shared_ptr<VideoPlayerProgramInfoState> info);
  void resetAfterClose();
  ondrel_glint::Future<void> cancelEventSubscription();
  void subscribeToEvents(int64_t id);
  void handleProgramChanged(const glint::ValueMap& event);
  ondrel_glint::Future<void> handleDidWake();
  ondrel_glint::Future<void> pollIOStats(int64_t node, const char* nodeName, QString& json,
                                         ondrel_glint::iostats::IOStats& stats);
  // Awaits a future for as long as this engine lives.
  template <typename T>
  auto guarded(const ondrel_glint::Future<T>& future) {
    return future.Guarded(lifetime_);
  }
  // Runs task ms from now unless the engine is gone by then.
  void later(int ms, std::function<void()> task);

  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  ondrel_glint::OndrelGlintPlatform& platform_;
  glint::Messenger* eventMessenger_;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);

  int64_t playerID_ = -1;
  double aspectRatio_ = 1.77777;
  EngineState engineState_ = ENGINE_STATE_UNSET;
  bool playerReady_ = false;
  bool firstFrameShown_ = false;
  bool pictureShaped_ = false;
  bool pictureCurrent_ = false;
  bool showDebugTime_ = false;
  std::shared_ptr<VideoPlayerProgramInfoState> programInfo_;
  bool statsUpdated_ = false;
  bool connected_ = false;
  QString inputStatsJson_, videoDecoderStatsJson_, audioDecoderStatsJson_;
  ondrel_glint::iostats::IOStats inputStats_, videoDecoderStats_, audioDecoderStats_;
  // The demuxer's statistics, read only for an input it opens itself.
  ondrel_glint::iostats::IOStats demuxerStats_;
  EngineState stateBeforeSleep_ = ENGINE_STATE_UNSET;
  Stopwatch playTime_;
  bool klvUpdated_ = false;
  QString klvData_, klvPid_;
  int klvDataType_ = 0;
  int klvDataSubType_ = 0;
  bool logUpdated_ = false;
  int64_t logLevel_ = 0;
  QString logMessage_;
  int64_t logErrorNumber_ = 0;
  QString logErrorMessage_;
  QString failureReason_;
  QString unusedSettings_;
  QString refusedAddress_;
  std::unique_ptr<UiTimer> statsTimer_;
  std::unique_ptr<UiTimer> connectionTimer_;
  int64_t cpuUsage_ = 0, memoryUsage_ = 0, linkRate_ = 0;
  int64_t avgRenderTime_ = 16000;
  double videoWidth_ = 1.0, videoHeight_ = 1.0;
  std::unique_ptr<glint::EventSubscription> eventSubscription_;
  std::optional<ItemData> currentItem_;
  QString decoderName_;
  int64_t deviceID_ = -1;
};

}  // namespace lumenar
