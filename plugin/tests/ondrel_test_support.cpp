/*
 * Gives the plugin tests an event loop they can wait on, an engine imitated in memory, and a host
 * that runs the plugin and talks to it over its channels. The imitation is a table of plain
 * functions that all work on one FakeEngine: it counts calls by name, returns the results a test
 * has set, and keeps a balance of the records handed out and freed. That object lasts as long as
 * the process, so what one test sets stays until Reset. Channel answers and events arrive only
 * while the event loop runs, which is why Call, Listen and Cancel all go through WaitUntil.
 */
#include "ondrel_test_support.h"

#include <cstring>

#include "glint/glint_method_codec.h"

namespace ondrel_test {

using glint::Value;

// Tests the condition before the clock, so a condition that already holds succeeds even with a
// timeout of 0, and one that comes true during the last sleep still counts. Call it on the thread
// of the Qt application, because the callbacks that change the condition run inside processEvents.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // processEvents returns at once when nothing is queued, so without this sleep the loop would
    // keep a processor busy and leave less time to the threads it waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Spin(int ms) {
  // The condition never holds, so the whole time is spent running events, and the false result
  // means nothing here.
  WaitUntil([] { return false; }, ms);
}

namespace {

// What a sample record's holder keeps alive: the picture's own pixels.
struct FakeHolder {
  std::vector<uint8_t> pixels;
};

// Valid only for handles that came from the fake OpenPlayer, which are FakePlayer pointers in
// disguise.
FakePlayer* AsFake(ZVMAFPlayer* player) { return reinterpret_cast<FakePlayer*>(player); }

// Each call replaces lastArguments, and a call without arguments empties it, so a test has to look
// before the next engine call. SetPlayerVideoStream with 2 and 7 leaves {2, 7}.
int32_t StatusCall(const char* name, ZVMAFPlayer*, std::vector<int64_t> arguments = {}) {
  FakeEngine& engine = FakeEngine::Get();
  engine.Count(name);
  engine.lastArguments = std::move(arguments);
  return engine.status;
}

// The text is copied without a closing zero, so the reader must go by length. When no statsText is
// set the result is null, length is left untouched and nothing is added to the live count.
const char* StatsCall(const char* name, int32_t* length, std::vector<int64_t> arguments = {}) {
  FakeEngine& engine = FakeEngine::Get();
  engine.Count(name);
  engine.lastArguments = std::move(arguments);
  if (!engine.statsText) return nullptr;
  char* text = new char[engine.statsText->size()];
  std::memcpy(text, engine.statsText->data(), engine.statsText->size());
  *length = static_cast<int32_t>(engine.statsText->size());
  ++engine.liveStatsTexts;
  return text;
}

void DeleteStats(const char* name, const char* text) {
  FakeEngine& engine = FakeEngine::Get();
  engine.Count(name);
  // A null text counts as a call but not as a freed text, so liveStatsTexts still balances after a
  // request that gave nothing.
  if (text == nullptr) return;
  --engine.liveStatsTexts;
  delete[] text;
}

// The entries are matched to the fields of EngineApi by position alone. Many have the same
// signature, so two that trade places would still compile and the plugin would reach the wrong
// function.
const ondrel_glint::EngineApi kFakeApi = {
    [] { return StatusCall("Initialize", nullptr); },
    [](const ZVMAFOpenPlayerParams* params) -> ZVMAFPlayer* {
      FakeEngine& engine = FakeEngine::Get();
      engine.Count("OpenPlayer");
      auto player = std::make_unique<FakePlayer>();
      player->params = *params;
      player->url = params->url;
      player->decoderName = params->decoderName;
      player->params.url = nullptr;  // the caller's texts live only during the call
      player->params.decoderName = nullptr;
      // Runs before the player is listed and before the failure is decided, so a test can deliver
      // callbacks during an open, even one that then fails. In that case the player is destroyed
      // on return and its reference must not be kept.
      if (engine.duringOpen) engine.duringOpen(*player);
      if (engine.openFails) return nullptr;
      engine.players.push_back(std::move(player));
      return reinterpret_cast<ZVMAFPlayer*>(engine.players.back().get());
    },
    [](ZVMAFPlayer* p) {
      // The player is only marked; it stays in players until Reset, so a test can still examine it
      // after the close.
      AsFake(p)->closed = true;
      return StatusCall("ClosePlayer", p);
    },
    [](ZVMAFPlayer* p) { return StatusCall("StartPlayer", p); },
    [](ZVMAFPlayer* p) { return StatusCall("StopPlayer", p); },
    [](ZVMAFPlayer* p) { return StatusCall("PausePlayer", p); },
    [](ZVMAFPlayer* p) { return StatusCall("UnpausePlayer", p); },
    [](ZVMAFPlayer* p) { return StatusCall("GetPlayerState", p); },
    [](ZVMAFPlayer* p, int32_t n) { return StatusCall("SetPlayerProgramNumber", p, {n}); },
    [](ZVMAFPlayer* p, int32_t n, int32_t s) { return StatusCall("SetPlayerVideoStream", p, {n, s}); },
    [](ZVMAFPlayer* p, int32_t n, int32_t s) { return StatusCall("SetPlayerAudioStream", p, {n, s}); },
    [](ZVMAFPlayer* p) { return StatusCall("GetPlayerVolume", p); },
    [](ZVMAFPlayer* p, int32_t v) { return StatusCall("SetPlayerVolume", p, {v}); },
    [](ZVMAFPlayer* p) { return StatusCall("MutePlayer", p); },
    [](ZVMAFPlayer* p) { return StatusCall("UnMutePlayer", p); },
    [](ZVMAFPlayer* p) {
      // Called for the count only; the answer comes from mute, since status is a number.
      StatusCall("GetPlayerMute", p);
      return FakeEngine::Get().mute;
    },
    [](ZVMAFPlayer* p) { return static_cast<uint32_t>(StatusCall("GetPlayerLatency", p)); },
    [](ZVMAFPlayer* p, uint32_t l) { return StatusCall("SetPlayerLatency", p, {l}); },
    [](ZVMAFPlayer* p, bool a) { return StatusCall("SetPlayerNoAudio", p, {a ? 1 : 0}); },
    [](ZVMAFPlayer* p, int32_t layout) { return StatusCall("SetPlayerPictureLayout", p, {layout}); },
    [](ZVMAFPlayer*, int32_t* length) { return StatsCall("GetPlayerInputStats", length); },
    [](const char* text) { DeleteStats("DeletePlayerInputStats", text); },
    [](ZVMAFPlayer* p) { return StatusCall("ResetPlayerInputStats", p); },
    [](ZVMAFPlayer* p) { return StatusCall("ResetPlayerInputSRTStats", p); },
    [](ZVMAFPlayer*, int32_t* length, int32_t node) { return StatsCall("GetPlayerIOStats", length, {node}); },
    [](const char* text) { DeleteStats("DeletePlayerIOStats", text); },
    [](ZVMAFPlayer* p, int32_t node) { return StatusCall("ResetPlayerIOStats", p, {node}); },
    [](ZVMAFPlayer*, int32_t* length) { return StatsCall("GetPlayerPipeLineIOStats", length); },
    [](const char* text) { DeleteStats("DeletePlayerPipeLineIOStats", text); },
    [](ZVMAFPlayer* p) { return StatusCall("ResetPlayerPipeLineIOStats", p); },
    [](ZVMAFSample* sample) {
      // Frees both kinds of record: a picture has a holder and no data, a KLV sample has data and
      // no holder, and deleting null does nothing. The holder needs its real type back, or the
      // pixel vector would not be destroyed.
      FakeEngine& engine = FakeEngine::Get();
      engine.Count("DeleteSample");
      --engine.liveSamples;
      delete[] sample->data;
      delete static_cast<FakeHolder*>(sample->holder);
      delete sample;
    },
    [](ZVMAFProgramInfo* info) {
      FakeEngine& engine = FakeEngine::Get();
      engine.Count("DeleteProgramInfo");
      --engine.liveProgramInfos;
      // The texts go before the array that points to them, and count must still be the number
      // NewProgramInfo stored.
      for (int32_t i = 0; i < info->count; ++i) delete[] info->pmts[i];
      delete[] info->pat;
      delete[] info->pmts;
      delete[] info->selectedAudioStreamIds;
      delete[] info->selectedVideoStreamIds;
      delete info;
    },
};

char* Copy(const char* text) {
  // Null stays null, so a test can build program information without a PAT, and the delete[] of it
  // later does nothing.
  if (text == nullptr) return nullptr;
  char* copy = new char[std::strlen(text) + 1];
  std::strcpy(copy, text);
  return copy;
}

}  // namespace

FakeEngine& FakeEngine::Get() {
  static FakeEngine engine;
  return engine;
}

const ondrel_glint::EngineApi& FakeEngine::Api() { return kFakeApi; }

// Destroys the players, so the plugin must have let go of their handles by now. The live counts
// are set to 0 without freeing anything: a record still out and freed later would take its count
// below zero.
void FakeEngine::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  openFails = false;
  status = 0;
  mute = false;
  statsText = std::string("{}");
  duringOpen = nullptr;
  lastArguments.clear();
  players.clear();
  liveSamples = 0;
  liveProgramInfos = 0;
  liveStatsTexts = 0;
}

// A function that was never called gives 0 and is not entered in the map.
int FakeEngine::Calls(const std::string& function) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = calls_.find(function);
  return it != calls_.end() ? it->second : 0;
}

// Locked because the plugin may call the engine from more than one thread while a test reads the
// counts.
void FakeEngine::Count(const std::string& function) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[function];
}

// Lays out all planes in one buffer that belongs to the holder; the caller gets a record that
// DeleteSample must free. For a YUV picture of 5 x 3 with padding 2 the rows take 5, 3 and 3
// bytes, the strides are 7, 5 and 5, and the planes start at 0, 28 and 43 of 53 bytes.
ZVMAFSample* FakeEngine::NewPicture(int32_t width, int32_t height, int32_t aspectWidth, int32_t aspectHeight,
                                    int32_t pixelFormat, int32_t padding) {
  auto* holder = new FakeHolder;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const bool rgba = pixelFormat == ondrel_glint::kPixelFormatRgba;
  const size_t planes = rgba ? 1 : 3;
  // The chroma sizes are rounded up, so an odd width or height keeps its last column or row: 5
  // luma columns need 3 chroma columns.
  const size_t rowBytes[3] = {rgba ? w * 4 : w, (w + 1) / 2, (w + 1) / 2};
  const size_t rows[3] = {h, (h + 1) / 2, (h + 1) / 2};
  const size_t pad = static_cast<size_t>(padding);
  size_t offsets[3] = {};
  size_t bytes = 0;
  for (size_t i = 0; i < planes; ++i) {
    offsets[i] = bytes;
    // A padded plane also has a padded row below it, as a decoder's planes do.
    bytes += (rowBytes[i] + pad) * rows[i] + (pad > 0 && i + 1 < planes ? rowBytes[i] + pad : 0);
  }
  // The buffer gets its final size here, before any pointer into it is taken; resizing it later
  // would leave pixels and planes dangling.
  holder->pixels.assign(bytes, 0x7f);
  auto* sample = new ZVMAFSample{};
  sample->width = width;
  sample->height = height;
  sample->aspectWidth = aspectWidth;
  sample->aspectHeight = aspectHeight;
  sample->pixelFormat = pixelFormat;
  sample->pixels = holder->pixels.data();
  for (size_t i = 0; i < planes; ++i) {
    sample->planes[i] = holder->pixels.data() + offsets[i];
    sample->strides[i] = static_cast<int32_t>(rowBytes[i] + pad);
  }
  // Covers the whole buffer with its padding, not just the visible bytes.
  sample->dataLength = static_cast<int32_t>(holder->pixels.size());
  sample->holder = holder;
  sample->data = nullptr;
  ++liveSamples;
  return sample;
}

// The bytes have no closing zero, so dataLength is the only end mark. Null pixels are what sets
// this record apart from a picture.
ZVMAFSample* FakeEngine::NewKlv(const std::string& text, int32_t pid) {
  auto* sample = new ZVMAFSample{};
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  sample->data = data;
  sample->dataLength = static_cast<int32_t>(text.size());
  sample->pid = pid;
  sample->dataType = 3;
  sample->dataSubType = 1;
  sample->pixels = nullptr;
  sample->holder = nullptr;
  ++liveSamples;
  return sample;
}

ZVMAFProgramInfo* FakeEngine::NewProgramInfo(const char* pat, const std::vector<const char*>& pmts,
                                             const std::vector<int32_t>& videoIds,
                                             const std::vector<int32_t>& audioIds, int32_t selectedProgramNumber) {
  auto* info = new ZVMAFProgramInfo{};
  info->pat = Copy(pat);
  info->count = static_cast<int32_t>(pmts.size());
  // The three arrays run side by side, one entry for each PMT, and count is the length of them
  // all.
  info->pmts = new char*[pmts.size()];
  info->selectedVideoStreamIds = new int32_t[pmts.size()];
  info->selectedAudioStreamIds = new int32_t[pmts.size()];
  for (size_t i = 0; i < pmts.size(); ++i) {
    info->pmts[i] = Copy(pmts[i]);
    // at throws when a test gives fewer ids than PMTs, instead of reading past the end; ids beyond
    // the last PMT are ignored.
    info->selectedVideoStreamIds[i] = videoIds.at(i);
    info->selectedAudioStreamIds[i] = audioIds.at(i);
  }
  info->selectedProgramNumber = selectedProgramNumber;
  ++liveProgramInfos;
  return info;
}

PluginHarness::PluginHarness(const ondrel_glint::EngineApi& api, Factory factory) {
  controller_ = std::make_unique<glint::ViewController>(64, 64, glint::Project(ONDREL_TEST_PROJECT_DIR));
  // Without an engine there is no registrar to ask for, so the harness stops here with no plugin
  // made. Tests have to check Ready() first.
  if (controller_->GetEngine() == nullptr) return;
  glint::PluginRegistrar* registrar = glint::PluginRegistrarManager::GetInstance()->GetRegistrar(
      controller_->GetEngine()->GetRegistrarForPlugin("OndrelGlintPluginCApi"));
  // A factory decides by itself which engine its plugin gets; api is used only without one.
  std::unique_ptr<ondrel_glint::OndrelGlintPlugin> plugin =
      factory ? factory(registrar) : std::make_unique<ondrel_glint::OndrelGlintPlugin>(registrar, api);
  plugin->RegisterWindowProcDelegate();
  ondrel_glint::OndrelVideoPlayerApi::RegisterChannels(registrar->GetMessenger(), plugin.get());
  // The plain pointer is taken before the move below hands the plugin to the registrar, which owns
  // it from then on.
  plugin_ = plugin.get();
  registrar_ = registrar;
  registrar->AddPlugin(std::move(plugin));
}

PluginHarness::~PluginHarness() {
  // Texture unregistrations and posted events still queued run before the engine goes.
  Spin(20);
}

// Sends the request from the UI end, as the application would, and runs the event loop until the
// answer is there. If none comes in time the result is a default Value, which looks the same as a
// null answer.
Value PluginHarness::Call(const std::string& method, const Value& request, const glint::StandardMessageCodec* codec) {
  glint::BasicMessageChannel channel(UiEnd(), ondrel_glint::HostApiChannelName(method), codec);
  bool answered = false;
  Value reply;
  channel.Send(request, [&](const Value& value) {
    reply = value;
    answered = true;
  });
  WaitUntil([&] { return answered; });
  return reply;
}

EventRecorder::EventRecorder(glint::Messenger* uiEnd, int64_t playerId)
    : subscription_(uiEnd, ondrel_glint::PlayerEventChannelName(playerId)) {}

glint::EventSubscription::Listener EventRecorder::Recording() {
  glint::EventSubscription::Listener listener;
  // The listener keeps a pointer to this recorder, so the recorder must stay in place while it is
  // subscribed. Events that are not maps are dropped.
  listener.onEvent = [this](const Value& event) {
    if (const auto* map = std::get_if<glint::ValueMap>(&event)) events.push_back(*map);
  };
  return listener;
}

bool EventRecorder::Listen() {
  // The flags are shared with the callback, so an answer that comes after the timeout still writes
  // to live memory. The result is true only for an answer that arrived in time and reports
  // success.
  auto answered = std::make_shared<bool>(false);
  auto ok = std::make_shared<bool>(false);
  subscription_.Listen(Recording(), Value(), [answered, ok](const glint::Envelope* answer) {
    *ok = answer != nullptr && answer->success;
    *answered = true;
  });
  return WaitUntil([&] { return *answered; }) && *ok;
}

// Sends the cancel and the new listen back to back without waiting for either answer, so the
// plugin meets them in direct succession. Events recorded earlier stay in the list.
void EventRecorder::Relisten() {
  subscription_.Cancel();
  subscription_.Listen(Recording());
}

// Waits for the plugin's answer, so after true the cancel has been handled on its side and not
// merely sent.
bool EventRecorder::Cancel() {
  auto answered = std::make_shared<bool>(false);
  auto ok = std::make_shared<bool>(false);
  subscription_.Cancel(Value(), [answered, ok](const glint::Envelope* answer) {
    *ok = answer != nullptr && answer->success;
    *answered = true;
  });
  return WaitUntil([&] { return *answered; }) && *ok;
}

std::vector<std::string> EventRecorder::Names() const {
  std::vector<std::string> names;
  for (const glint::ValueMap& event : events) {
    const auto it = event.find("event");
    // An event without a name still takes its place, so the names keep the same indexes as events.
    names.push_back(it != event.end() ? Text(it->second) : std::string("?"));
  }
  return names;
}

// Gives a marker instead of throwing, so a value of the wrong type shows up in the message of the
// failed comparison.
std::string Text(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr ? *text : std::string("<not a text>");
}

}  // namespace ondrel_test
