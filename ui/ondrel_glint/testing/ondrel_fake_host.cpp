/*
 * Puts one handler per table method on the messenger and answers requests from the public fields.
 * A request goes from the messenger to Handle, which decodes it, records it and checks its
 * arguments against the table. Answer then picks the reply and opens, closes or updates players.
 * The encoded reply leaves at once or waits in held_ until ReleaseHeld. Listens and cancels on a
 * player's event channel go into the same call list as the requests, so a test can read one order
 * across both. The handlers capture this, so the messenger has to outlive the object.
 */
#include "ondrel_glint/testing/ondrel_fake_host.h"

#include <cctype>
#include <stdexcept>

namespace ondrel_glint::fakes {

namespace {

// Has to equal kHostApiChannelPrefix in messages.g.h. If the two differ, the UI's requests find no
// handler and end as "channel-error".
constexpr const char* kPrefix = "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.";

// The kind picks which std::get or conversion Handle applies to an argument.
enum class Kind { kInt, kText, kBool };
struct Arg {
  const char* name;
  Kind kind;
};

// Arguments are matched by position, so their order here has to be the order in which the UI puts
// them in the list. The names serve the null-argument text. The same table drives registration,
// removal and checking, so a method added here gets its channel too, and without a branch in
// Answer it is treated as a call on a player.
const std::map<std::string, std::vector<Arg>>& MethodTable() {
  static const std::map<std::string, std::vector<Arg>> methods = {
      {"initialize", {}},
      {"open", {{"url", Kind::kText}, {"decoderName", Kind::kText}, {"deviceID", Kind::kInt}}},
      {"close", {{"pID", Kind::kInt}}},
      {"start", {{"pID", Kind::kInt}}},
      {"stop", {{"pID", Kind::kInt}}},
      {"pause", {{"pID", Kind::kInt}}},
      {"unPause", {{"pID", Kind::kInt}}},
      {"getState", {{"pID", Kind::kInt}}},
      {"resetSRTStats", {{"pID", Kind::kInt}}},
      {"resetStats", {{"pID", Kind::kInt}}},
      {"getStats", {{"pID", Kind::kInt}}},
      {"resetInputStats", {{"pID", Kind::kInt}}},
      {"getInputStats", {{"pID", Kind::kInt}}},
      {"resetIOStats", {{"pID", Kind::kInt}, {"node", Kind::kInt}}},
      {"getIOStats", {{"pID", Kind::kInt}, {"node", Kind::kInt}}},
      {"resetPipeLineIOStats", {{"pID", Kind::kInt}}},
      {"getPipeLineIOStats", {{"pID", Kind::kInt}}},
      {"setProgramNumber", {{"pID", Kind::kInt}, {"sNum", Kind::kInt}}},
      {"setVideoStreamID", {{"pID", Kind::kInt}, {"programNum", Kind::kInt}, {"sID", Kind::kInt}}},
      {"setAudioStreamID", {{"pID", Kind::kInt}, {"programNum", Kind::kInt}, {"sID", Kind::kInt}}},
      {"getVolume", {{"pID", Kind::kInt}}},
      {"setVolume", {{"pID", Kind::kInt}, {"vol", Kind::kInt}}},
      {"setMute", {{"pID", Kind::kInt}}},
      {"setUnMute", {{"pID", Kind::kInt}}},
      {"getMute", {{"pID", Kind::kInt}}},
      {"setLatency", {{"pID", Kind::kInt}, {"lat", Kind::kInt}}},
      {"getLatency", {{"pID", Kind::kInt}}},
      {"setNoAudio", {{"pID", Kind::kInt}, {"audio", Kind::kBool}}},
      {"getLinkRate", {}},
      {"getMemoryUsage", {}},
      {"getCPUUsage", {}},
      {"getAvgRenderTime", {{"pID", Kind::kInt}}},
      {"rearmFirstFrame", {{"pID", Kind::kInt}}},
      {"shutdownApp", {}},
  };
  return methods;
}

// "deviceID" -> "device_i_d_arg unexpectedly null."
std::string NullText(const char* name) {
  std::string out;
  for (const char* c = name; *c != '\0'; ++c) {
    if (std::isupper(static_cast<unsigned char>(*c))) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    } else {
      out += *c;
    }
  }
  return out + "_arg unexpectedly null.";
}

// Three elements are what makes the UI read the reply as an error, since a success has exactly
// one. The details are null here.
glint::Value ErrorReply(const std::string& code, const glint::Value& message) {
  return glint::ValueList{code, message, glint::Value()};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The sink is set by a listen and reset by a cancel, so a null sink means that nobody listens.
struct FakeOndrelHost::Player {
  std::unique_ptr<glint::EventChannel> channel;
  std::unique_ptr<glint::EventSink> sink;
};

FakeOndrelHost::FakeOndrelHost(glint::Messenger* nativeEnd) : messenger_(nativeEnd) {
  for (const auto& [method, args] : MethodTable()) {
    // A structured binding cannot be captured by a lambda in C++17, hence the named copy.
    const std::string name = method;
    messenger_->SetMessageHandler(kPrefix + name, [this, name](const std::vector<uint8_t>& bytes, const glint::Reply& reply) {
      Handle(name, bytes, reply);
    });
  }
  registered_ = true;
}

// The stream handlers point at this object and at its players, so they are taken off before either
// goes away.
FakeOndrelHost::~FakeOndrelHost() {
  Unregister();
  for (auto& [id, player] : players_) player->channel->SetStreamHandler(nullptr);
}

void FakeOndrelHost::Unregister() {
  // A test may call Unregister itself before the destructor does. The flag keeps the second call
  // from clearing handlers that someone else has since put on these channels.
  if (!registered_) return;
  for (const auto& [method, args] : MethodTable()) messenger_->SetMessageHandler(kPrefix + method, nullptr);
  registered_ = false;
}

std::vector<HostCall> FakeOndrelHost::CallsOf(const std::string& method) const {
  std::vector<HostCall> out;
  for (const auto& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

std::vector<std::string> FakeOndrelHost::Methods() const {
  std::vector<std::string> out;
  for (const auto& call : calls_) out.push_back(call.method);
  return out;
}

bool FakeOndrelHost::IsListening(int64_t playerId) const {
  auto found = players_.find(playerId);
  return found != players_.end() && found->second->sink != nullptr;
}

// An unknown player and a player without a listener give the same false. Events sent are not
// recorded in calls_.
bool FakeOndrelHost::SendEvent(int64_t playerId, const glint::ValueMap& event) {
  auto found = players_.find(playerId);
  if (found == players_.end() || found->second->sink == nullptr) return false;
  found->second->sink->Success(event);
  return true;
}

void FakeOndrelHost::ReleaseHeld(const std::string& method) {
  // The hold is lifted and the list moved out before the first answer goes. An answer may make the
  // UI send the same method again, and that request is then answered directly instead of growing
  // the list being walked.
  hold.erase(method);
  auto pending = std::move(held_[method]);
  held_.erase(method);
  for (auto& answer : pending) answer();
}

void FakeOndrelHost::Handle(const std::string& method, const std::vector<uint8_t>& bytes, const glint::Reply& reply) {
  const auto& codec = glint::StandardMessageCodec::GetInstance();
  glint::Value request;
  if (!codec.Decode(bytes, request)) {
    // An empty reply is what the UI turns into "channel-error". Such a request does not show up in
    // calls().
    reply.Send({});
    return;
  }
  // Recorded before the checks, so requests that end in an error reply are seen by the tests as
  // well.
  calls_.push_back({method, request, now ? now() : 0, bytes});
  glint::Value answer;
  try {
    const auto& parameters = MethodTable().at(method);
    glint::ValueList args;
    if (!parameters.empty()) {
      const auto& list = std::get<glint::ValueList>(request);
      for (size_t i = 0; i < parameters.size(); ++i) {
        // A list that is too short makes at() throw, and an element of the wrong type makes
        // std::get throw. Both end in the catch below, with the exception's text as the error
        // code. Extra elements are ignored.
        const glint::Value& element = list.at(i);
        if (element.IsNull()) {
          answer = ErrorReply(NullText(parameters[i].name), "Error");
          break;
        }
        switch (parameters[i].kind) {
          case Kind::kInt: args.emplace_back(element.AsInt64()); break;
          case Kind::kText: args.emplace_back(std::get<std::string>(element)); break;
          case Kind::kBool: args.emplace_back(std::get<bool>(element)); break;
        }
      }
    }
    // A non-null answer here is the reply of a failed null check, and Answer must then not run,
    // because it could open or change a player.
    if (answer.IsNull()) answer = Answer(method, args);
  } catch (const std::exception& error) {
    answer = ErrorReply(error.what(), "Error");
  }
  // Encoded before the hold is looked at, so a held reply keeps the values of its arrival even if
  // the test changes the fields before releasing it.
  std::vector<uint8_t> encoded = codec.Encode(answer);
  // The count comes first because operator[] alone would add an entry for every method asked
  // about.
  if (hold.count(method) != 0 && hold[method]) {
    held_[method].push_back([reply, encoded] { reply.Send(encoded); });
    return;
  }
  reply.Send(std::move(encoded));
}

glint::Value FakeOndrelHost::Answer(const std::string& method, const glint::ValueList& args) {
  // Forced errors come before any effect: a forced "open" uses up no player id, and a forced
  // "stop" leaves engineState alone. The argument checks in Handle still come first.
  auto forced = forcedErrors.find(method);
  if (forced != forcedErrors.end()) return ErrorReply(forced->second.first, forced->second.second);

  if (method == "initialize") return glint::ValueList{initializeStatus};
  if (method == "getLinkRate") return glint::ValueList{linkRate};
  if (method == "getMemoryUsage") return glint::ValueList{memoryUsage};
  if (method == "getCPUUsage") return glint::ValueList{cpuUsage};
  if (method == "shutdownApp") return glint::ValueList{glint::Value()};
  // These two fail whatever the player id is, since they return before the lookup.
  if (method == "resetStats") return ErrorReply("resetstats_error", "ResetStats failed.");
  if (method == "getStats") return ErrorReply("getstats_error", "GetStats failed.");
  if (method == "open") {
    if (openFails) return ErrorReply("open_error", "Open failed.");
    const int64_t id = nextPlayerId++;
    auto player = std::make_unique<Player>();
    player->channel = std::make_unique<glint::EventChannel>(messenger_, "com.varnholt.lumenar/videoEvents" + std::to_string(id));
    // The handlers keep the bare pointer. It stays good when the unique_ptr moves into players_,
    // as the Player itself does not move.
    Player* raw = player.get();
    player->channel->SetStreamHandler(std::make_unique<glint::StreamHandlerFunctions>(
        [this, raw, id](const glint::Value&, std::unique_ptr<glint::EventSink> sink) -> std::optional<glint::StreamHandlerError> {
          raw->sink = std::move(sink);
          calls_.push_back({"<listen>", glint::ValueList{id}, now ? now() : 0, {}});
          return std::nullopt;
        },
        [this, raw, id](const glint::Value&) -> std::optional<glint::StreamHandlerError> {
          raw->sink.reset();
          calls_.push_back({"<cancel>", glint::ValueList{id}, now ? now() : 0, {}});
          return std::nullopt;
        }));
    players_[id] = std::move(player);
    return glint::ValueList{id};
  }

  // Every other method names a player first.
  const int64_t id = std::get<int64_t>(args.at(0));
  auto found = players_.find(id);
  if (found == players_.end()) {
    // For "setVolume" the code is "setvolume_error" and the message "SetVolume failed. No matching
    // engine ID".
    std::string title = method;
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    return ErrorReply(Lower(method) + "_error", title + " failed. No matching engine ID");
  }
  if (method == "close") {
    // Taken off before the erase, because the handlers point into the Player that the erase
    // destroys.
    found->second->channel->SetStreamHandler(nullptr);
    players_.erase(found);
    return glint::ValueList{int64_t{0}};
  }
  // The engine state is one value shared by all players, so stopping one changes what getState
  // answers for the others.
  if (method == "start" && followStartStop) engineState = 2;
  if (method == "stop" && followStartStop) engineState = 1;
  if (method == "getState") return glint::ValueList{engineState};
  if (method == "getAvgRenderTime") return glint::ValueList{avgRenderTime};
  if (method == "getMute") return glint::ValueList{false};
  if (method == "getIOStats") {
    auto json = ioStatsJson.find(std::get<int64_t>(args.at(1)));
    return glint::ValueList{json != ioStatsJson.end() ? json->second : std::string("{}")};
  }
  if (method == "getInputStats" || method == "getPipeLineIOStats") return glint::ValueList{std::string("{}")};
  // The remaining methods, getters such as getVolume included, answer 0 and keep nothing of what
  // was set.
  return glint::ValueList{int64_t{0}};
}

}  // namespace ondrel_glint::fakes
