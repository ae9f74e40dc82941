/*
 * Carries the UI's player requests to the engine's function table and brings player events back to
 * the players. A request names a player by id; the id is looked up in players_, the matching
 * engine function is called, and its status or value becomes the reply, while an unknown id
 * becomes an error. Events travel the other way as window messages, which the window procedure
 * delegate claims and hands to the player they name. A player enters the map in open and leaves it
 * in close, and both end its engine side before disposing of the object, because the engine's
 * callbacks hold a pointer to it.
 */
#include "ondrel_glint_plugin.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "glint/glint_window_messages.h"

namespace ondrel_glint {

namespace {

constexpr int32_t kProbeSizeBytes = 2500000;
constexpr uint32_t kMaxAnalyzeDurationSeconds = 20;
constexpr int32_t kScanAllPmts = -1;

// Each way open can fail gives this same error, so the caller cannot tell from the reply which
// step failed.
HostApiError OpenFailed() { return HostApiError("open_error", "Open failed."); }

// Integers arrive as 64 bits; the engine takes their low 32.
int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

}  // namespace

// Builds both texts from the operation's name: "unPause" gives the code "unpause_error" and the
// message "UnPause failed. No matching engine ID". Letters are changed by ASCII arithmetic, so the
// locale has no effect, and an empty name is not indexed.
HostApiError NoMatchingPlayerError(const std::string& operation) {
  std::string code;
  for (char c : operation) code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string message = operation;
  if (!message.empty() && message[0] >= 'a' && message[0] <= 'z') message[0] = static_cast<char>(message[0] - 'a' + 'A');
  return HostApiError(code + "_error", message + " failed. No matching engine ID");
}

// The delegate and the channel handlers are given the plugin's plain address before ownership
// moves to the registrar. Moving the unique_ptr leaves the object where it is, so those addresses
// stay good; after the move plugin.get() would be null, so the order matters.
void OndrelGlintPlugin::RegisterWithRegistrar(glint::PluginRegistrar* registrar, const EngineApi& engineApi) {
  auto plugin = std::make_unique<OndrelGlintPlugin>(registrar, engineApi);
  plugin->RegisterWindowProcDelegate();
  OndrelVideoPlayerApi::RegisterChannels(registrar->GetMessenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
}

OndrelGlintPlugin::OndrelGlintPlugin(glint::PluginRegistrar* registrar, const EngineApi& engineApi,
                                     SystemMetrics& metrics)
    : registrar_(registrar), engine_(engineApi), metrics_(metrics) {}

// Ways in are closed before leftovers are cleared: first window messages, then channel requests,
// then the players' posting, and last the events already posted.
OndrelGlintPlugin::~OndrelGlintPlugin() {
  if (windowProcDelegateId_ != -1) registrar_->UnregisterTopLevelWindowProcDelegate(windowProcDelegateId_);
  // The handlers point at this object; requests still on their way must find none.
  OndrelVideoPlayerApi::RegisterChannels(registrar_->GetMessenger(), nullptr);
  // Players still open stay as they are (the process is ending), but their engine threads
  // must not post to a view that goes away with the engine.
  for (auto& [id, player] : players_) player->StopPosting();
  // Comes after the StopPosting loop; done earlier, an engine thread could still post an event for
  // this plugin behind it.
  DropPostedEvents(this);
}

// The delegate captures this, so the id it gets is kept for the destructor to unregister it.
void OndrelGlintPlugin::RegisterWindowProcDelegate() {
  windowProcDelegateId_ = registrar_->RegisterTopLevelWindowProcDelegate(
      [this](QWindow* window, uint32_t message, uint64_t wparam, int64_t lparam) -> std::optional<int64_t> {
        // The runtime's message loop must not see an exception of ours.
        try {
          return HandleWindowMessage(window, message, wparam, lparam);
        } catch (const std::exception& e) {
          // A failed message is logged and then answered as one this plugin did not handle, so the
          // loop carries on.
          std::fprintf(stderr, "OndrelGlintPlugin::HandleWindowMessage: %s\n", e.what());
          return std::nullopt;
        }
      });
}

// Gives null for an id that is not open. The pointer is good only until close disposes of the
// player, so look it up again for each request instead of keeping it.
PlayerEngineObject* OndrelGlintPlugin::FindPlayer(int64_t pID) const {
  const auto it = players_.find(pID);
  return it != players_.end() ? it->second : nullptr;
}

// Returns no value even for messages it acted on, so it never claims a message for itself.
std::optional<int64_t> OndrelGlintPlugin::HandleWindowMessage(QWindow*, uint32_t message, uint64_t wparam, int64_t) {
  if (message == kPlayerEventMessage) {
    // wparam identifies the posted event, and this plugin's address goes with it to the claim. A
    // null result means there is nothing to deliver; otherwise the unique_ptr frees the event
    // after delivery.
    if (std::unique_ptr<PostedPlayerEvent> posted = ClaimPostedEvent(wparam, this)) DeliverPostedEvent(*posted);
  } else if (message == glint::kWindowMessagePowerBroadcast) {
    // Other power broadcasts leave event null, and the players hear nothing of them.
    const char* event = wparam == glint::kPowerBroadcastSuspend         ? "willSleep"
                        : wparam == glint::kPowerBroadcastResumeSuspend ? "didWake"
                                                                        : nullptr;
    if (event != nullptr) {
      for (auto& [id, player] : players_) player->SendEvent(event);
    }
  }
  return std::nullopt;
}

// A player can be closed between the posting of its event and the delivery. The event carries an
// id, not a pointer, so a late one finds no player and is dropped.
void OndrelGlintPlugin::DeliverPostedEvent(const PostedPlayerEvent& posted) {
  if (PlayerEngineObject* player = FindPlayer(posted.playerId)) player->Deliver(posted);
}

// Runs fn on the player and wraps what it returns as a successful result. An engine status that
// signals failure therefore reaches the caller as a value; only an unknown id becomes an error
// here. fn finishes before this returns, so the callers' lambdas can capture their arguments by
// reference.
template <typename T, typename Fn>
HostApiResult<T> OndrelGlintPlugin::WithPlayer(int64_t pID, const char* operation, Fn fn) {
  PlayerEngineObject* player = FindPlayer(pID);
  if (player == nullptr) return NoMatchingPlayerError(operation);
  return HostApiResult<T>(fn(*player));
}

// Fetches a text the engine allocated, copies it and gives it back through free, which here is the
// caller's deleter and not the C library function. Each caller must pair a getter with the
// engine's delete function for the same kind of text.
template <typename Get, typename Delete>
HostApiResult<std::string> OndrelGlintPlugin::StatsText(int64_t pID, const char* operation, Get get, Delete free) {
  PlayerEngineObject* player = FindPlayer(pID);
  if (player == nullptr) return NoMatchingPlayerError(operation);
  int32_t length = 0;
  const char* text = get(player->engine, &length);
  // A player that exists but has no text to give is reported with the same error as an unknown id.
  if (text == nullptr) return NoMatchingPlayerError(operation);
  // The length decides the copy's size, not a terminator. Zero or less gives an empty string;
  // without the test, -1 would turn into the largest size_t and the string constructor would throw
  // before the text was freed.
  std::string copy(text, length > 0 ? static_cast<size_t>(length) : 0);
  free(text);
  return copy;
}

HostApiResult<int64_t> OndrelGlintPlugin::initialize() {
  // The first reading is the base the UI's first link rate is measured from.
  metrics_.LinkRate();
  // With the real engine table, the first call waits here until the engine library has loaded.
  return int64_t{engine_.Initialize()};
}

HostApiResult<int64_t> OndrelGlintPlugin::open(const std::string& url, const std::string& decoderName,
                                               int64_t deviceID) {
  // Created before the engine player because the engine needs its address as the callbacks'
  // userData.
  auto* player = new PlayerEngineObject(registrar_, registrar_->GetMessenger(), registrar_->GetTextureRegistrar(),
                                        engine_, this);
  ZVMAFOpenPlayerParams params{};
  params.probeSizeBytes = kProbeSizeBytes;
  params.maxAnalyzeDuration = kMaxAnalyzeDurationSeconds;
  params.scanAllPmts = kScanAllPmts;
  params.url = url.c_str();
  params.decoderName = decoderName.c_str();
  // Low32 keeps the bit pattern: -1 stays -1, and 4294967297 becomes 1.
  params.deviceId = Low32(deviceID);
  params.pixelFormat = kPixelFormatYuv420;
  params.sampleCallback = &PlayerEngineObject::OnSample;
  params.programInfoCallback = &PlayerEngineObject::OnProgramInfo;
  params.logCallback = &PlayerEngineObject::OnLogLine;
  params.userData = player;
  player->engine = engine_.OpenPlayer(&params);
  if (player->engine == nullptr) {
    // A plain delete is enough here: this function has not yet set up a texture, an event channel
    // or a worker for the player.
    delete player;
    return OpenFailed();
  }
  // Before the start, so every picture comes so: the texture reads the planes where the
  // decoder left them. An engine that refuses keeps the packed form, which the texture reads
  // as well.
  engine_.SetPlayerPictureLayout(player->engine, ZVMAF_PICTURE_LAYOUT_PLANES);
  // From here a failure undoes the open: the engine player is closed (no callback runs after
  // that) and nothing of the player is left registered.
  const int64_t id = RegisterPlayerTexture(*player);
  if (id == -1) {
    // The engine is closed first; disposing first would leave its callbacks pointing at a freed
    // object.
    engine_.ClosePlayer(player->engine);
    PlayerEngineObject::Dispose(player);
    return OpenFailed();
  }
  // The map entry comes before the channel and the worker, since an event is delivered only when
  // its id is found here.
  players_[id] = player;
  player->OpenEventChannel();
  if (!StartPlayerWorker(*player)) {
    engine_.ClosePlayer(player->engine);
    // Erased before the object goes, so that no entry is left pointing at it.
    players_.erase(id);
    PlayerEngineObject::Dispose(player);
    return OpenFailed();
  }
  return id;
}

// The engine player is closed first, which ends the callbacks, then the worker is stopped, and
// only then is the object disposed of. This happens whatever status the engine returns, so a
// second close of the same id gets "close_error".
HostApiResult<int64_t> OndrelGlintPlugin::close(int64_t pID) {
  PlayerEngineObject* player = FindPlayer(pID);
  if (player == nullptr) return NoMatchingPlayerError("close");
  const int32_t status = engine_.ClosePlayer(player->engine);
  player->StopWorker();
  players_.erase(pID);
  PlayerEngineObject::Dispose(player);
  return int64_t{status};
}

HostApiResult<int64_t> OndrelGlintPlugin::start(int64_t pID) {
  return WithPlayer<int64_t>(pID, "start", [&](PlayerEngineObject& p) { return int64_t{engine_.StartPlayer(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::stop(int64_t pID) {
  return WithPlayer<int64_t>(pID, "stop", [&](PlayerEngineObject& p) {
    const int32_t status = engine_.StopPlayer(p.engine);
    // Done after the engine's stop and whatever its status, so the next start can report a first
    // frame again.
    p.RearmFirstFrame();
    return int64_t{status};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::pause(int64_t pID) {
  return WithPlayer<int64_t>(pID, "pause", [&](PlayerEngineObject& p) { return int64_t{engine_.PausePlayer(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::unPause(int64_t pID) {
  return WithPlayer<int64_t>(pID, "unPause",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.UnpausePlayer(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::getState(int64_t pID) {
  return WithPlayer<int64_t>(pID, "getState",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.GetPlayerState(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::resetSRTStats(int64_t pID) {
  return WithPlayer<int64_t>(pID, "resetSRTStats",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.ResetPlayerInputSRTStats(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::resetStats(int64_t) {
  return HostApiError("resetstats_error", "ResetStats failed.");
}

HostApiResult<std::string> OndrelGlintPlugin::getStats(int64_t) {
  return HostApiError("getstats_error", "GetStats failed.");
}

HostApiResult<int64_t> OndrelGlintPlugin::resetInputStats(int64_t pID) {
  return WithPlayer<int64_t>(pID, "resetInputStats",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.ResetPlayerInputStats(p.engine)}; });
}

HostApiResult<std::string> OndrelGlintPlugin::getInputStats(int64_t pID) {
  return StatsText(
      pID, "getInputStats", [&](ZVMAFPlayer* e, int32_t* length) { return engine_.GetPlayerInputStats(e, length); },
      [&](const char* text) { engine_.DeletePlayerInputStats(text); });
}

HostApiResult<int64_t> OndrelGlintPlugin::resetIOStats(int64_t pID, int64_t node) {
  return WithPlayer<int64_t>(pID, "resetIOStats", [&](PlayerEngineObject& p) {
    return int64_t{engine_.ResetPlayerIOStats(p.engine, Low32(node))};
  });
}

HostApiResult<std::string> OndrelGlintPlugin::getIOStats(int64_t pID, int64_t node) {
  // The engine takes the node after the length, while StatsText supplies only the player and the
  // length; the lambda fills in the node.
  return StatsText(
      pID, "getIOStats",
      [&](ZVMAFPlayer* e, int32_t* length) { return engine_.GetPlayerIOStats(e, length, Low32(node)); },
      [&](const char* text) { engine_.DeletePlayerIOStats(text); });
}

HostApiResult<int64_t> OndrelGlintPlugin::resetPipeLineIOStats(int64_t pID) {
  return WithPlayer<int64_t>(pID, "resetPipeLineIOStats", [&](PlayerEngineObject& p) {
    return int64_t{engine_.ResetPlayerPipeLineIOStats(p.engine)};
  });
}

HostApiResult<std::string> OndrelGlintPlugin::getPipeLineIOStats(int64_t pID) {
  return StatsText(
      pID, "getPipeLineIOStats",
      [&](ZVMAFPlayer* e, int32_t* length) { return engine_.GetPlayerPipeLineIOStats(e, length); },
      [&](const char* text) { engine_.DeletePlayerPipeLineIOStats(text); });
}

HostApiResult<int64_t> OndrelGlintPlugin::setProgramNumber(int64_t pID, int64_t sNum) {
  return WithPlayer<int64_t>(pID, "setProgramNumber", [&](PlayerEngineObject& p) {
    return int64_t{engine_.SetPlayerProgramNumber(p.engine, Low32(sNum))};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::setVideoStreamID(int64_t pID, int64_t programNum, int64_t sID) {
  return WithPlayer<int64_t>(pID, "setVideoStreamID", [&](PlayerEngineObject& p) {
    return int64_t{engine_.SetPlayerVideoStream(p.engine, Low32(programNum), Low32(sID))};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) {
  return WithPlayer<int64_t>(pID, "setAudioStreamID", [&](PlayerEngineObject& p) {
    return int64_t{engine_.SetPlayerAudioStream(p.engine, Low32(programNum), Low32(sID))};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::getVolume(int64_t pID) {
  return WithPlayer<int64_t>(pID, "getVolume",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.GetPlayerVolume(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::setVolume(int64_t pID, int64_t vol) {
  return WithPlayer<int64_t>(pID, "setVolume", [&](PlayerEngineObject& p) {
    return int64_t{engine_.SetPlayerVolume(p.engine, Low32(vol))};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::setMute(int64_t pID) {
  return WithPlayer<int64_t>(pID, "setMute", [&](PlayerEngineObject& p) { return int64_t{engine_.MutePlayer(p.engine)}; });
}

HostApiResult<int64_t> OndrelGlintPlugin::setUnMute(int64_t pID) {
  return WithPlayer<int64_t>(pID, "setUnMute",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.UnMutePlayer(p.engine)}; });
}

HostApiResult<bool> OndrelGlintPlugin::getMute(int64_t pID) {
  return WithPlayer<bool>(pID, "getMute", [&](PlayerEngineObject& p) { return engine_.GetPlayerMute(p.engine); });
}

HostApiResult<int64_t> OndrelGlintPlugin::setLatency(int64_t pID, int64_t lat) {
  return WithPlayer<int64_t>(pID, "setLatency", [&](PlayerEngineObject& p) {
    // The second cast undoes the sign Low32 may give: 3000000000 becomes -1294967296 and then
    // 3000000000 again.
    return int64_t{engine_.SetPlayerLatency(p.engine, static_cast<uint32_t>(Low32(lat)))};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::getLatency(int64_t pID) {
  // The engine's value is unsigned 32-bit, so widening it to 64 bits never makes it negative.
  return WithPlayer<int64_t>(pID, "getLatency",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.GetPlayerLatency(p.engine)}; });
}

// Despite its name, audio is passed on as the engine's noAudio flag: true asks for no sound.
HostApiResult<int64_t> OndrelGlintPlugin::setNoAudio(int64_t pID, bool audio) {
  return WithPlayer<int64_t>(pID, "setNoAudio",
                             [&](PlayerEngineObject& p) { return int64_t{engine_.SetPlayerNoAudio(p.engine, audio)}; });
}

// This reading and the two after it come from metrics_ and need no open player.
HostApiResult<int64_t> OndrelGlintPlugin::getLinkRate() { return metrics_.LinkRate(); }

HostApiResult<int64_t> OndrelGlintPlugin::getMemoryUsage() { return metrics_.MemoryUsage(); }

HostApiResult<int64_t> OndrelGlintPlugin::getCPUUsage() { return metrics_.CpuUsage(); }

HostApiResult<int64_t> OndrelGlintPlugin::rearmFirstFrame(int64_t pID) {
  return WithPlayer<int64_t>(pID, "rearmFirstFrame", [](PlayerEngineObject& p) {
    p.RearmFirstFrame();
    // No engine call is made, so there is no status to pass on; 0 stands for done.
    return int64_t{0};
  });
}

HostApiResult<int64_t> OndrelGlintPlugin::getAvgRenderTime(int64_t pID) {
  // The player object supplies this figure itself, without asking the engine.
  return WithPlayer<int64_t>(pID, "getAvgRenderTime", [](PlayerEngineObject& p) { return p.AverageRenderInterval(); });
}

// Asks the top-level window to be destroyed instead of ending the process here. With no view,
// nothing is sent, and the empty reply still means no error.
std::optional<HostApiError> OndrelGlintPlugin::shutdownApp() {
  if (glint::View* view = registrar_->GetView()) view->SendTopLevelMessage(glint::kWindowMessageDestroy, 0, 0);
  return std::nullopt;
}

}  // namespace ondrel_glint
