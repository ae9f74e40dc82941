/*
 * Sends each host call as a message on a channel of its own and settles a future from the reply.
 * Methods with a result go through CallFor, which checks its type; Call underneath picks the
 * messenger, sends, and has ErrorOfReply tell results from errors. A missing connection, a
 * malformed reply or a wrong type is set on the future, not thrown. The reply callback holds the
 * promise: if it is dropped without running, the future is abandoned, and so is the one built on
 * it.
 */
#include "ondrel_glint/src/messages.g.h"

#include <stdexcept>

#include "glint/glint_channels.h"
#include "ondrel_glint/ondrel_messenger.h"
#include "ondrel_glint/ondrel_messor_codec.h"

namespace ondrel_glint {

namespace {

// The order of the values is their order in the message, so it is part of the contract with the
// host. Calls without arguments send a null value, not an empty list.
glint::Value Args(std::initializer_list<glint::Value> values) { return glint::ValueList(values); }

// Turns a reply into the one element of a success, or the error it stands for.
std::exception_ptr ErrorOfReply(const std::string& channelName, const glint::Value& reply,
                                glint::Value& element) {
  // A wholly null reply counts as no connection; a null result comes as a list holding one null
  // and passes as a success below.
  if (reply.IsNull()) return std::make_exception_ptr(createConnectionError(channelName));
  const auto* list = std::get_if<glint::ValueList>(&reply);
  if (list == nullptr) {
    return std::make_exception_ptr(std::runtime_error("Reply on " + channelName + " is not a list"));
  }
  // The length alone tells success from error: [5] yields 5, while ["busy", "try later", null]
  // becomes a PlatformException with the code busy.
  if (list->size() > 1) {
    const auto* code = std::get_if<std::string>(&(*list)[0]);
    if (code == nullptr) {
      return std::make_exception_ptr(std::runtime_error("Error reply on " + channelName + " has no code"));
    }
    std::optional<std::string> message;
    if (const auto* text = std::get_if<std::string>(&(*list)[1])) {
      message = *text;
    } else if (!(*list)[1].IsNull()) {
      return std::make_exception_ptr(std::runtime_error("Error reply on " + channelName + " has a bad message"));
    }
    // Details may be left out: a two-element error gets null ones.
    glint::Value details = list->size() > 2 ? (*list)[2] : glint::Value();
    return std::make_exception_ptr(PlatformException(*code, std::move(message), std::move(details)));
  }
  if (list->empty()) {
    return std::make_exception_ptr(std::runtime_error("Reply on " + channelName + " is an empty list"));
  }
  element = (*list)[0];
  return nullptr;
}

std::exception_ptr NullError() {
  return std::make_exception_ptr(
      PlatformException("null-error", std::string("Host platform returned null value for non-null return value.")));
}

}  // namespace

// Serves both ways a connection can be missing: no messenger to send on, and a null reply.
PlatformException createConnectionError(const std::string& channelName) {
  return PlatformException("channel-error",
                           "Unable to establish connection on channel: \"" + channelName + "\".");
}

// The dot is added only for a non-empty suffix: "a" is stored as ".a", so the channel name for
// open ends in "open.a".
OndrelVideoPlayerApi::OndrelVideoPlayerApi(glint::Messenger* messenger, const std::string& channelSuffix)
    : messenger_(messenger), suffix_(channelSuffix.empty() ? std::string() : "." + channelSuffix) {}

Future<glint::Value> OndrelVideoPlayerApi::Call(const char* method, glint::Value request) {
  const std::string channelName = std::string(kHostApiChannelPrefix) + method + suffix_;
  Promise<glint::Value> promise;
  // Looked up on each call, so a client made without a messenger follows later changes of the
  // default.
  glint::Messenger* messenger = messenger_ != nullptr ? messenger_ : DefaultMessenger();
  if (messenger == nullptr) {
    promise.SetException(createConnectionError(channelName));
    return promise.GetFuture();
  }
  glint::BasicMessageChannel channel(messenger, channelName, &MessorCodec());
  // The callback owns copies of the promise and the name, because the locals here may be gone when
  // the reply comes.
  channel.Send(request, [promise, channelName](const glint::Value& reply) {
    glint::Value element;
    if (std::exception_ptr error = ErrorOfReply(channelName, reply, element)) {
      promise.SetError(error);
      return;
    }
    promise.Set(std::move(element));
  });
  return promise.GetFuture();
}

template <typename T>
Future<T> OndrelVideoPlayerApi::CallFor(const char* method, glint::Value request,
                                        std::optional<T> (*convert)(const glint::Value&)) {
  Promise<T> promise;
  std::string name = method;
  // If the call has failed already, as with no messenger, this callback runs before Then returns.
  // If the inner future is abandoned, the callback is dropped and the last promise with it, so the
  // outer future is abandoned too.
  Call(method, std::move(request)).Then([promise, name, convert](const Future<glint::Value>& reply) {
    if (reply.HasError()) {
      promise.SetError(reply.Error());
      return;
    }
    const glint::Value& value = reply.Get();
    // Null is tested before convert runs, so it gives null-error and not the wrong-kind error.
    if (value.IsNull()) {
      promise.SetError(NullError());
    } else if (std::optional<T> converted = convert(value)) {
      promise.Set(std::move(*converted));
    } else {
      promise.SetException(std::runtime_error("Reply of " + name + " is of the wrong kind"));
    }
  });
  return promise.GetFuture();
}

Future<int64_t> OndrelVideoPlayerApi::CallForInt(const char* method, glint::Value request) {
  return CallFor<int64_t>(method, std::move(request), [](const glint::Value& value) -> std::optional<int64_t> {
    // The result may hold either integer width; both become int64_t. A bool or a double is
    // refused, not converted.
    if (std::holds_alternative<int32_t>(value) || std::holds_alternative<int64_t>(value)) return value.AsInt64();
    return std::nullopt;
  });
}

Future<int64_t> OndrelVideoPlayerApi::initialize() { return CallForInt("initialize", glint::Value()); }

Future<int64_t> OndrelVideoPlayerApi::open(const std::string& url, const std::string& decoderName, int64_t deviceID) {
  return CallForInt("open", Args({url, decoderName, deviceID}));
}

Future<int64_t> OndrelVideoPlayerApi::close(int64_t pID) { return CallForInt("close", Args({pID})); }
Future<int64_t> OndrelVideoPlayerApi::start(int64_t pID) { return CallForInt("start", Args({pID})); }
Future<int64_t> OndrelVideoPlayerApi::stop(int64_t pID) { return CallForInt("stop", Args({pID})); }
Future<int64_t> OndrelVideoPlayerApi::getState(int64_t pID) { return CallForInt("getState", Args({pID})); }

Future<int64_t> OndrelVideoPlayerApi::resetSRTStats(int64_t pID) {
  return CallForInt("resetSRTStats", Args({pID}));
}

Future<int64_t> OndrelVideoPlayerApi::resetIOStats(int64_t pID, int64_t node) {
  return CallForInt("resetIOStats", Args({pID, node}));
}

Future<std::string> OndrelVideoPlayerApi::getIOStats(int64_t pID, int64_t node) {
  return CallFor<std::string>("getIOStats", Args({pID, node}), [](const glint::Value& value) {
    // A result that is not text becomes nullopt, which CallFor reports as the wrong kind; an empty
    // string is a valid result.
    const auto* text = std::get_if<std::string>(&value);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
  });
}

Future<int64_t> OndrelVideoPlayerApi::resetPipeLineIOStats(int64_t pID) {
  return CallForInt("resetPipeLineIOStats", Args({pID}));
}

Future<int64_t> OndrelVideoPlayerApi::setProgramNumber(int64_t pID, int64_t sNum) {
  return CallForInt("setProgramNumber", Args({pID, sNum}));
}

Future<int64_t> OndrelVideoPlayerApi::setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) {
  return CallForInt("setAudioStreamID", Args({pID, programNum, sID}));
}

Future<int64_t> OndrelVideoPlayerApi::setVolume(int64_t pID, int64_t vol) {
  return CallForInt("setVolume", Args({pID, vol}));
}

Future<int64_t> OndrelVideoPlayerApi::setLatency(int64_t pID, int64_t lat) {
  return CallForInt("setLatency", Args({pID, lat}));
}

Future<int64_t> OndrelVideoPlayerApi::setNoAudio(int64_t pID, bool audio) {
  return CallForInt("setNoAudio", Args({pID, audio}));
}

Future<int64_t> OndrelVideoPlayerApi::getLinkRate() { return CallForInt("getLinkRate", glint::Value()); }
Future<int64_t> OndrelVideoPlayerApi::getMemoryUsage() { return CallForInt("getMemoryUsage", glint::Value()); }
Future<int64_t> OndrelVideoPlayerApi::getCPUUsage() { return CallForInt("getCPUUsage", glint::Value()); }

Future<int64_t> OndrelVideoPlayerApi::getAvgRenderTime(int64_t pID) {
  return CallForInt("getAvgRenderTime", Args({pID}));
}

Future<int64_t> OndrelVideoPlayerApi::rearmFirstFrame(int64_t pID) {
  return CallForInt("rearmFirstFrame", Args({pID}));
}

Future<void> OndrelVideoPlayerApi::shutdownApp() {
  Promise<void> promise;
  // Goes to Call directly because CallFor turns a null result into an error, whereas here any
  // one-element reply, null included, is a success.
  Call("shutdownApp", glint::Value()).Then([promise](const Future<glint::Value>& reply) {
    if (reply.HasError()) {
      promise.SetError(reply.Error());
    } else {
      promise.Set();
    }
  });
  return promise.GetFuture();
}

}  // namespace ondrel_glint
