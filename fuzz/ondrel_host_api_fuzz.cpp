// Random request bytes for every host-API method, decoded by the host-API codec as the channel
// would, then handed to each of the 34 handlers over an interface that answers everything.
// A handler must always answer with a one-element success list or a three-element error list,
// and never throw or crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ondrel_host_api.h"

namespace {

using namespace ondrel_glint;

// Succeeds or fails by the values it is given, like the plugin does for ids it does not know.
class AnsweringApi : public OndrelVideoPlayerApi {
 public:
  HostApiResult<int64_t> Int(int64_t v) {
    if (v % 3 == 0) return HostApiError("x_error", "X failed. No matching engine ID");
    return v;
  }
  HostApiResult<std::string> Text(int64_t v) {
    if (v % 2 == 0) return HostApiError("getstats_error", "GetStats failed.");
    return std::string("{}");
  }

  HostApiResult<int64_t> initialize() override { return 0; }
  HostApiResult<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID) override {
    return Int(static_cast<int64_t>(url.size() + decoderName.size()) + deviceID);
  }
  HostApiResult<int64_t> close(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> start(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> stop(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> pause(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> unPause(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> getState(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> resetSRTStats(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> resetStats(int64_t) override { return HostApiError("resetstats_error", "ResetStats failed."); }
  HostApiResult<std::string> getStats(int64_t p) override { return Text(p); }
  HostApiResult<int64_t> resetInputStats(int64_t p) override { return Int(p); }
  HostApiResult<std::string> getInputStats(int64_t p) override { return Text(p); }
  HostApiResult<int64_t> resetIOStats(int64_t p, int64_t n) override { return Int(p ^ n); }
  HostApiResult<std::string> getIOStats(int64_t p, int64_t n) override { return Text(p ^ n); }
  HostApiResult<int64_t> resetPipeLineIOStats(int64_t p) override { return Int(p); }
  HostApiResult<std::string> getPipeLineIOStats(int64_t p) override { return Text(p); }
  HostApiResult<int64_t> setProgramNumber(int64_t p, int64_t s) override { return Int(p ^ s); }
  HostApiResult<int64_t> setVideoStreamID(int64_t p, int64_t n, int64_t s) override { return Int(p ^ n ^ s); }
  HostApiResult<int64_t> setAudioStreamID(int64_t p, int64_t n, int64_t s) override { return Int(p ^ n ^ s); }
  HostApiResult<int64_t> getVolume(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> setVolume(int64_t p, int64_t v) override { return Int(p ^ v); }
  HostApiResult<int64_t> setMute(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> setUnMute(int64_t p) override { return Int(p); }
  HostApiResult<bool> getMute(int64_t p) override {
    if (p % 3 == 0) return HostApiError("getmute_error", "GetMute failed. No matching engine ID");
    return p % 2 == 0;
  }
  HostApiResult<int64_t> setLatency(int64_t p, int64_t l) override { return Int(p ^ l); }
  HostApiResult<int64_t> getLatency(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> setNoAudio(int64_t p, bool a) override { return Int(p + (a ? 1 : 0)); }
  HostApiResult<int64_t> getLinkRate() override { return 1; }
  HostApiResult<int64_t> getMemoryUsage() override { return 2; }
  HostApiResult<int64_t> getCPUUsage() override { return 3; }
  HostApiResult<int64_t> getAvgRenderTime(int64_t p) override { return Int(p); }
  HostApiResult<int64_t> rearmFirstFrame(int64_t p) override { return Int(p); }
  std::optional<HostApiError> shutdownApp() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnsweringApi api;
  const glint::StandardMessageCodec& codec = OndrelVideoPlayerApi::HostApiCodec();
  glint::Value request;
  // What the codec refuses never reaches a handler.
  if (!codec.Decode(data, size, request)) return 0;
  const HostApiMethod* methods = HostApiMethods();
  for (size_t i = 0; i < kHostApiMethodCount; ++i) {
    const glint::Value reply = methods[i].handle(api, request);
    const auto* list = std::get_if<glint::ValueList>(&reply);
    if (list == nullptr || (list->size() != 1 && list->size() != 3)) std::abort();
    if (list->size() == 3 && !std::holds_alternative<std::string>((*list)[0])) std::abort();
    // The reply goes back over the same codec.
    glint::Value echoed;
    if (!codec.Decode(codec.Encode(reply), echoed) || !(echoed == reply)) std::abort();
  }
  return 0;
}
