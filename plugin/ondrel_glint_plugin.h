// The player plugin: answers the UI's host-API calls and keeps one PlayerEngineObject per open
// stream, keyed by its player id (the id of its texture), in ascending id order. It also
// delivers the players' posted events and the machine's sleep and wake, which reach it as
// top-level window messages. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "glint/glint_engine.h"
#include "ondrel_engine_api.h"
#include "ondrel_host_api.h"
#include "ondrel_player_engine_object.h"
#include "ondrel_system_metrics.h"

class QWindow;

namespace ondrel_glint {

class OndrelGlintPlugin : public glint::Plugin, public OndrelVideoPlayerApi {
 public:
  // Creates the plugin over the given engine functions, installs its window-message delegate
  // and host-API channels and hands it to the registrar, which owns it from then on.
  static void RegisterWithRegistrar(glint::PluginRegistrar* registrar, const EngineApi& engineApi = RealEngineApi());

  OndrelGlintPlugin(glint::PluginRegistrar* registrar, const EngineApi& engineApi = RealEngineApi(),
                    SystemMetrics& metrics = SystemMetrics::Process());
  ~OndrelGlintPlugin() override;

  // The window-procedure delegate's body; never answers, so the window's own handling follows.
  std::optional<int64_t> HandleWindowMessage(QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam);

  // Installs the window-message delegate (done by RegisterWithRegistrar).
  void RegisterWindowProcDelegate();

  const std::map<int64_t, PlayerEngineObject*>& Players() const { return players_; }
  PlayerEngineObject* FindPlayer(int64_t pID) const;

  HostApiResult<int64_t> initialize() override;
  HostApiResult<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID) override;
  HostApiResult<int64_t> close(int64_t pID) override;
  HostApiResult<int64_t> start(int64_t pID) override;
  HostApiResult<int64_t> stop(int64_t pID) override;
  HostApiResult<int64_t> pause(int64_t pID) override;
  HostApiResult<int64_t> unPause(int64_t pID) override;
  HostApiResult<int64_t> getState(int64_t pID) override;
  HostApiResult<int64_t> resetSRTStats(int64_t pID) override;
  HostApiResult<int64_t> resetStats(int64_t pID) override;
  HostApiResult<std::string> getStats(int64_t pID) override;
  HostApiResult<int64_t> resetInputStats(int64_t pID) override;
  HostApiResult<std::string> getInputStats(int64_t pID) override;
  HostApiResult<int64_t> resetIOStats(int64_t pID, int64_t node) override;
  HostApiResult<std::string> getIOStats(int64_t pID, int64_t node) override;
  HostApiResult<int64_t> resetPipeLineIOStats(int64_t pID) override;
  HostApiResult<std::string> getPipeLineIOStats(int64_t pID) override;
  HostApiResult<int64_t> setProgramNumber(int64_t pID, int64_t sNum) override;
  HostApiResult<int64_t> setVideoStreamID(int64_t pID, int64_t programNum, int64_t sID) override;
  HostApiResult<int64_t> setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) override;
  HostApiResult<int64_t> getVolume(int64_t pID) override;
  HostApiResult<int64_t> setVolume(int64_t pID, int64_t vol) override;
  HostApiResult<int64_t> setMute(int64_t pID) override;
  HostApiResult<int64_t> setUnMute(int64_t pID) override;
  HostApiResult<bool> getMute(int64_t pID) override;
  HostApiResult<int64_t> setLatency(int64_t pID, int64_t lat) override;
  HostApiResult<int64_t> getLatency(int64_t pID) override;
  HostApiResult<int64_t> setNoAudio(int64_t pID, bool audio) override;
  HostApiResult<int64_t> getLinkRate() override;
  HostApiResult<int64_t> getMemoryUsage() override;
  HostApiResult<int64_t> getCPUUsage() override;
  HostApiResult<int64_t> getAvgRenderTime(int64_t pID) override;
  HostApiResult<int64_t> rearmFirstFrame(int64_t pID) override;
  std::optional<HostApiError> shutdownApp() override;

 protected:
  // The two steps of open that can fail after the engine opened; a test makes them fail.
  virtual int64_t RegisterPlayerTexture(PlayerEngineObject& player) { return player.RegisterTexture(); }
  virtual bool StartPlayerWorker(PlayerEngineObject& player) { return player.StartWorker(); }

 private:
  // Runs fn with the player of pID, or answers the operation's error without a call.
  template <typename T, typename Fn>
  HostApiResult<T> WithPlayer(int64_t pID, const char* operation, Fn fn);
  template <typename Get, typename Delete>
  HostApiResult<std::string> StatsText(int64_t pID, const char* operation, Get get, Delete free);
  void DeliverPostedEvent(const PostedPlayerEvent& posted);

  glint::PluginRegistrar* registrar_;
  const EngineApi& engine_;
  SystemMetrics& metrics_;
  std::map<int64_t, PlayerEngineObject*> players_;
  int32_t windowProcDelegateId_ = -1;
};

// The error of a per-player operation whose id is not open: "SetVolume failed. No matching
// engine ID" with the code "setvolume_error".
HostApiError NoMatchingPlayerError(const std::string& operation);

}  // namespace ondrel_glint
