/*
 * Answers host-API requests: each handler takes a decoded request value, calls the matching
 * OndrelVideoPlayerApi method and packs the outcome into a reply list. The table pairs every
 * method name with a guarded function, and most of those functions are stamped out from a few
 * templates, one per argument shape. Inside the guard, a decoder reads arguments by position
 * through Arguments, stops at the first null one, and otherwise passes the interface's result to
 * Reply. Nothing is remembered from one request to the next. The remaining functions supply the
 * codec, the channel names and the error texts that go with those handlers.
 */
#include "ondrel_host_api.h"

#include <exception>

namespace ondrel_glint {

using glint::Value;
using glint::ValueList;

namespace {

constexpr char kChannelPrefix[] = "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.";

// A request's arguments, taken in order. Element access is range-checked and each kind is
// taken with std::get, so a short list or a value of the wrong kind throws a standard
// exception, which the handler's guard turns into the error reply.
class Arguments {
 public:
  // Only a reference to the request's list is kept, so an Arguments must not outlive its request.
  // A request that is not a list throws here, before any argument is read.
  explicit Arguments(const Value& request) : list_(std::get<ValueList>(request)) {}

  // Each returns false when the element is null; NullReply() then says which.
  bool Int(size_t index, const char* name, int64_t& out) {
    const Value& value = list_.at(index);
    if (value.IsNull()) return Null(name);
    out = value.AsInt64();
    return true;
  }
  bool Text(size_t index, const char* name, std::string& out) {
    const Value& value = list_.at(index);
    if (value.IsNull()) return Null(name);
    out = std::get<std::string>(value);
    return true;
  }
  bool Bool(size_t index, const char* name, bool& out) {
    const Value& value = list_.at(index);
    if (value.IsNull()) return Null(name);
    out = std::get<bool>(value);
    return true;
  }

  // Meaningful only after a reader returned false; before that the name is still empty.
  Value NullReply() const { return OndrelVideoPlayerApi::MakeErrorReply(NullArgumentText(nullName_)); }

 private:
  // Always false, so a reader can record the name and report the null in one return statement.
  bool Null(const char* name) {
    nullName_ = name;
    return false;
  }

  const ValueList& list_;
  std::string nullName_;
};

// The reply's value kind follows T, so getMute answers a bool and getStats a string. The error
// test must come first, because value() throws when the result holds an error.
template <typename T>
Value Reply(const HostApiResult<T>& result) {
  if (result.has_error()) return OndrelVideoPlayerApi::MakeErrorReply(result.error());
  return ValueList{Value(result.value())};
}

using Api = OndrelVideoPlayerApi;
using Body = Value (*)(Api&, const Value&);

// Every handler runs inside this guard: whatever standard exception the decoding or the
// operation raises becomes [its text, "Error", null], and nothing escapes into the runtime.
template <Body body>
Value Guarded(Api& api, const Value& request) {
  try {
    // The body is a template argument, not a captured value, so each instantiation is a plain
    // function that fits HostApiMethod::handle.
    return body(api, request);
  } catch (const std::exception& e) {
    return Api::MakeErrorReply(std::string(e.what()));
  }
}

// These names serve only the null-argument text; arguments are found by position. They are named
// arrays because a string literal cannot be a template argument, which PlayerAndInt needs.
constexpr char kPID[] = "pID";
constexpr char kNode[] = "node";
constexpr char kSNum[] = "sNum";
constexpr char kProgramNum[] = "programNum";
constexpr char kSID[] = "sID";
constexpr char kVol[] = "vol";
constexpr char kLat[] = "lat";

// The request is ignored, so whatever it holds is accepted.
template <auto method>
Value NoArguments(Api& api, const Value&) {
  return Reply((api.*method)());
}

template <auto method>
Value PlayerOnly(Api& api, const Value& request) {
  Arguments args(request);
  int64_t pID = 0;
  if (!args.Int(0, kPID, pID)) return args.NullReply();
  return Reply((api.*method)(pID));
}

template <auto method, const char* name>
Value PlayerAndInt(Api& api, const Value& request) {
  Arguments args(request);
  int64_t pID = 0, value = 0;
  // The order of the tests matters: || stops at the first null, so [null] is answered with the
  // text for pID and index 1 is never touched, while [5] throws at index 1 and gets the guard's
  // reply.
  if (!args.Int(0, kPID, pID) || !args.Int(1, name, value)) return args.NullReply();
  return Reply((api.*method)(pID, value));
}

template <auto method>
Value PlayerProgramStream(Api& api, const Value& request) {
  Arguments args(request);
  int64_t pID = 0, programNum = 0, sID = 0;
  if (!args.Int(0, kPID, pID) || !args.Int(1, kProgramNum, programNum) || !args.Int(2, kSID, sID)) {
    return args.NullReply();
  }
  // Only presence and kind were checked; the numbers go on at full 64-bit width, and judging their
  // range is left to the implementation.
  return Reply((api.*method)(pID, programNum, sID));
}

Value Open(Api& api, const Value& request) {
  Arguments args(request);
  std::string url, decoderName;
  int64_t deviceID = 0;
  // Empty strings pass; only null is refused.
  if (!args.Text(0, "url", url) || !args.Text(1, "decoderName", decoderName) || !args.Int(2, "deviceID", deviceID)) {
    return args.NullReply();
  }
  return Reply(api.open(url, decoderName, deviceID));
}

Value SetNoAudio(Api& api, const Value& request) {
  Arguments args(request);
  int64_t pID = 0;
  bool audio = false;
  if (!args.Int(0, kPID, pID) || !args.Bool(1, "audio", audio)) return args.NullReply();
  return Reply(api.setNoAudio(pID, audio));
}

Value ShutdownApp(Api& api, const Value&) {
  // An engaged optional means failure here, the reverse of a usual optional result.
  const std::optional<HostApiError> error = api.shutdownApp();
  if (error) return Api::MakeErrorReply(*error);
  return ValueList{Value()};
}

// The count fixes the array's size: an extra entry does not compile, but a missing one would leave
// a last entry with null name and handler, so change both together.
const HostApiMethod kMethods[kHostApiMethodCount] = {
    {"initialize", &Guarded<&NoArguments<&Api::initialize>>},
    {"open", &Guarded<&Open>},
    {"close", &Guarded<&PlayerOnly<&Api::close>>},
    {"start", &Guarded<&PlayerOnly<&Api::start>>},
    {"stop", &Guarded<&PlayerOnly<&Api::stop>>},
    {"pause", &Guarded<&PlayerOnly<&Api::pause>>},
    {"unPause", &Guarded<&PlayerOnly<&Api::unPause>>},
    {"getState", &Guarded<&PlayerOnly<&Api::getState>>},
    {"resetSRTStats", &Guarded<&PlayerOnly<&Api::resetSRTStats>>},
    {"resetStats", &Guarded<&PlayerOnly<&Api::resetStats>>},
    {"getStats", &Guarded<&PlayerOnly<&Api::getStats>>},
    {"resetInputStats", &Guarded<&PlayerOnly<&Api::resetInputStats>>},
    {"getInputStats", &Guarded<&PlayerOnly<&Api::getInputStats>>},
    {"resetIOStats", &Guarded<&PlayerAndInt<&Api::resetIOStats, kNode>>},
    {"getIOStats", &Guarded<&PlayerAndInt<&Api::getIOStats, kNode>>},
    {"resetPipeLineIOStats", &Guarded<&PlayerOnly<&Api::resetPipeLineIOStats>>},
    {"getPipeLineIOStats", &Guarded<&PlayerOnly<&Api::getPipeLineIOStats>>},
    {"setProgramNumber", &Guarded<&PlayerAndInt<&Api::setProgramNumber, kSNum>>},
    {"setVideoStreamID", &Guarded<&PlayerProgramStream<&Api::setVideoStreamID>>},
    {"setAudioStreamID", &Guarded<&PlayerProgramStream<&Api::setAudioStreamID>>},
    {"getVolume", &Guarded<&PlayerOnly<&Api::getVolume>>},
    {"setVolume", &Guarded<&PlayerAndInt<&Api::setVolume, kVol>>},
    {"setMute", &Guarded<&PlayerOnly<&Api::setMute>>},
    {"setUnMute", &Guarded<&PlayerOnly<&Api::setUnMute>>},
    {"getMute", &Guarded<&PlayerOnly<&Api::getMute>>},
    {"setLatency", &Guarded<&PlayerAndInt<&Api::setLatency, kLat>>},
    {"getLatency", &Guarded<&PlayerOnly<&Api::getLatency>>},
    {"setNoAudio", &Guarded<&SetNoAudio>},
    {"getLinkRate", &Guarded<&NoArguments<&Api::getLinkRate>>},
    {"getMemoryUsage", &Guarded<&NoArguments<&Api::getMemoryUsage>>},
    {"getCPUUsage", &Guarded<&NoArguments<&Api::getCPUUsage>>},
    {"getAvgRenderTime", &Guarded<&PlayerOnly<&Api::getAvgRenderTime>>},
    {"rearmFirstFrame", &Guarded<&PlayerOnly<&Api::rearmFirstFrame>>},
    {"shutdownApp", &Guarded<&ShutdownApp>},
};

}  // namespace

const MessorInternalCodecSerializer& MessorInternalCodecSerializer::GetInstance() {
  // Static lifetime keeps the pointer handed to the codec valid; initialisation on first use is
  // thread-safe.
  static const MessorInternalCodecSerializer instance;
  return instance;
}

void MessorInternalCodecSerializer::WriteValue(const Value& value, glint::ByteWriter& writer) const {
  glint::StandardSerializer::WriteValue(value, writer);
}

bool MessorInternalCodecSerializer::ReadValueOfTag(uint8_t tag, glint::ByteReader& reader, Value& out) const {
  return glint::StandardSerializer::ReadValueOfTag(tag, reader, out);
}

const glint::StandardMessageCodec& OndrelVideoPlayerApi::HostApiCodec() {
  return glint::StandardMessageCodec::GetInstance(&MessorInternalCodecSerializer::GetInstance());
}

Value OndrelVideoPlayerApi::MakeErrorReply(const HostApiError& error) {
  return ValueList{Value(error.code), Value(error.message), error.details};
}

Value OndrelVideoPlayerApi::MakeErrorReply(const std::string& text) {
  return ValueList{Value(text), Value("Error"), Value()};
}

// There is no end marker, so callers must stop at kHostApiMethodCount.
const HostApiMethod* HostApiMethods() { return kMethods; }

std::string HostApiChannelName(const std::string& method, const std::string& suffix) {
  // The prefix already ends in a dot, so "open" with suffix "2" ends in
  // "OndrelVideoPlayerApi.open.2".
  std::string name = kChannelPrefix + method;
  if (!suffix.empty()) name += "." + suffix;
  return name;
}

std::string NullArgumentText(const std::string& argumentName) {
  std::string text;
  for (char c : argumentName) {
    // Every capital is split off by itself, even in a run: "programNum" becomes "program_num" and
    // "deviceID" becomes "device_i_d".
    if (c >= 'A' && c <= 'Z') {
      text += '_';
      text += static_cast<char>(c - 'A' + 'a');
    } else {
      text += c;
    }
  }
  return text + "_arg unexpectedly null.";
}

}  // namespace ondrel_glint
