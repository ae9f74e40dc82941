// The native end of the host API: the 34 request/reply methods that the UI sends to the player
// plugin, each on a message channel of its own. OndrelVideoPlayerApi is the interface the
// plugin implements; the handlers here decode a request, call the interface and encode its
// reply. Requests come from outside the process's trust in the sense that any bytes the
// standard codec accepts reach a handler, so every argument is checked before use and a
// malformed request is answered with an error, never with a crash.
//
// Reply shapes: success is [value] (for shutdownApp [null]); failure is [code, message,
// details]. The UI end tells the two apart by length alone.
//
// The handler table needs only the codec; registering the channels (the messenger) is kept in
// a unit of its own, so the fuzz target can drive every handler without the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "glint/glint_message_codec.h"
#include "glint/glint_value.h"

namespace glint {
class Messenger;
}

namespace ondrel_glint {

struct HostApiError {
  HostApiError(std::string code, std::string message, glint::Value details = glint::Value())
      : code(std::move(code)), message(std::move(message)), details(std::move(details)) {}

  std::string code;
  std::string message;
  glint::Value details;
};

// What an operation returns: a value or an error.
template <typename T>
class HostApiResult {
 public:
  HostApiResult(T value) : v_(std::move(value)) {}
  HostApiResult(HostApiError error) : v_(std::move(error)) {}

  bool has_error() const { return std::holds_alternative<HostApiError>(v_); }
  const T& value() const { return std::get<T>(v_); }
  const HostApiError& error() const { return std::get<HostApiError>(v_); }

 private:
  std::variant<T, HostApiError> v_;
};

// The standard serializer, unchanged in both directions; the host-API channels share one codec
// bound to it.
class MessorInternalCodecSerializer : public glint::StandardSerializer {
 public:
  static const MessorInternalCodecSerializer& GetInstance();

  void WriteValue(const glint::Value& value, glint::ByteWriter& writer) const override;

 protected:
  bool ReadValueOfTag(uint8_t tag, glint::ByteReader& reader, glint::Value& out) const override;
};

class OndrelVideoPlayerApi {
 public:
  virtual ~OndrelVideoPlayerApi() = default;

  virtual HostApiResult<int64_t> initialize() = 0;
  virtual HostApiResult<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID) = 0;
  virtual HostApiResult<int64_t> close(int64_t pID) = 0;
  virtual HostApiResult<int64_t> start(int64_t pID) = 0;
  virtual HostApiResult<int64_t> stop(int64_t pID) = 0;
  virtual HostApiResult<int64_t> pause(int64_t pID) = 0;
  virtual HostApiResult<int64_t> unPause(int64_t pID) = 0;
  virtual HostApiResult<int64_t> getState(int64_t pID) = 0;
  virtual HostApiResult<int64_t> resetSRTStats(int64_t pID) = 0;
  virtual HostApiResult<int64_t> resetStats(int64_t pID) = 0;
  virtual HostApiResult<std::string> getStats(int64_t pID) = 0;
  virtual HostApiResult<int64_t> resetInputStats(int64_t pID) = 0;
  virtual HostApiResult<std::string> getInputStats(int64_t pID) = 0;
  virtual HostApiResult<int64_t> resetIOStats(int64_t pID, int64_t node) = 0;
  virtual HostApiResult<std::string> getIOStats(int64_t pID, int64_t node) = 0;
  virtual HostApiResult<int64_t> resetPipeLineIOStats(int64_t pID) = 0;
  virtual HostApiResult<std::string> getPipeLineIOStats(int64_t pID) = 0;
  virtual HostApiResult<int64_t> setProgramNumber(int64_t pID, int64_t sNum) = 0;
  virtual HostApiResult<int64_t> setVideoStreamID(int64_t pID, int64_t programNum, int64_t sID) = 0;
  virtual HostApiResult<int64_t> setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID) = 0;
  virtual HostApiResult<int64_t> getVolume(int64_t pID) = 0;
  virtual HostApiResult<int64_t> setVolume(int64_t pID, int64_t vol) = 0;
  virtual HostApiResult<int64_t> setMute(int64_t pID) = 0;
  virtual HostApiResult<int64_t> setUnMute(int64_t pID) = 0;
  virtual HostApiResult<bool> getMute(int64_t pID) = 0;
  virtual HostApiResult<int64_t> setLatency(int64_t pID, int64_t lat) = 0;
  virtual HostApiResult<int64_t> getLatency(int64_t pID) = 0;
  virtual HostApiResult<int64_t> setNoAudio(int64_t pID, bool audio) = 0;
  virtual HostApiResult<int64_t> getLinkRate() = 0;
  virtual HostApiResult<int64_t> getMemoryUsage() = 0;
  virtual HostApiResult<int64_t> getCPUUsage() = 0;
  virtual HostApiResult<int64_t> getAvgRenderTime(int64_t pID) = 0;
  // The player's next picture is told as a first one ("firstFrame") again: the UI asks once it
  // covered a picture of a sender that went and the input receives again.
  virtual HostApiResult<int64_t> rearmFirstFrame(int64_t pID) = 0;
  virtual std::optional<HostApiError> shutdownApp() = 0;

  // The codec of every host-API channel.
  static const glint::StandardMessageCodec& HostApiCodec();

  // Installs the 34 handlers on the messenger (main thread); a null api removes them. The
  // api must outlive the handlers.
  static void RegisterChannels(glint::Messenger* messenger, OndrelVideoPlayerApi* api);
  static void RegisterChannels(glint::Messenger* messenger, OndrelVideoPlayerApi* api,
                               const std::string& messageChannelSuffix);

  static glint::Value MakeErrorReply(const HostApiError& error);
  // [text, "Error", null]: the text goes where the code would be.
  static glint::Value MakeErrorReply(const std::string& text);
};

// One method of the host API: its name and the handler that answers a decoded request.
struct HostApiMethod {
  const char* name;
  glint::Value (*handle)(OndrelVideoPlayerApi& api, const glint::Value& request);
};

// The 34 methods in the interface's order.
constexpr size_t kHostApiMethodCount = 34;
const HostApiMethod* HostApiMethods();

// "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.<method>", with "." and the suffix
// appended when the suffix is not empty.
std::string HostApiChannelName(const std::string& method, const std::string& suffix = std::string());

// The reply to a request whose argument of that name is null: "pID" gives
// "p_i_d_arg unexpectedly null.".
std::string NullArgumentText(const std::string& argumentName);

}  // namespace ondrel_glint
