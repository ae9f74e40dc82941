// OndrelVideoPlayerApi: the UI end of the host API. Each operation sends its arguments as a
// list on its own channel ("dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi." + the
// method name + the suffix) with MessorCodec and turns the reply into a value or a
// PlatformException:
//   no reply (no handler, or an empty answer)  "channel-error"
//   a list of more than one element            the plugin's code, message and details
//   [null] for an operation with a value       "null-error"
// A reply of another shape (not a list, no element, a value of the wrong kind) fails with a
// std::runtime_error. No call has a time-out; no state is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "glint/glint_messenger.h"
#include "glint/glint_value.h"
#include "ondrel_glint/ondrel_future.h"
#include "ondrel_glint/ondrel_platform_exception.h"

namespace ondrel_glint {

constexpr const char* kHostApiChannelPrefix = "dev.glint.messor.ondrel_glint.OndrelVideoPlayerApi.";

// The pipeline nodes whose statistics the UI reads, as their four-character codes.
constexpr int64_t kNodeInputReader = 0x52454144;   // 'READ'
constexpr int64_t kNodeDemuxer = 0x44454D58;       // 'DEMX'
constexpr int64_t kNodeVideoDecoder = 0x44454356;  // 'DECV'
constexpr int64_t kNodeAudioDecoder = 0x44454341;  // 'DECA'

// The error of a channel that nobody answered.
PlatformException createConnectionError(const std::string& channelName);

class OndrelVideoPlayerApi {
 public:
  // No messenger: the default one (ondrel_messenger.h), looked up at each call.
  explicit OndrelVideoPlayerApi(glint::Messenger* messenger = nullptr, const std::string& channelSuffix = "");

  Future<int64_t> initialize();
  Future<int64_t> open(const std::string& url, const std::string& decoderName, int64_t deviceID);
  Future<int64_t> close(int64_t pID);
  Future<int64_t> start(int64_t pID);
  Future<int64_t> stop(int64_t pID);
  Future<int64_t> getState(int64_t pID);
  Future<int64_t> resetSRTStats(int64_t pID);
  Future<int64_t> resetIOStats(int64_t pID, int64_t node);
  Future<std::string> getIOStats(int64_t pID, int64_t node);
  Future<int64_t> resetPipeLineIOStats(int64_t pID);
  Future<int64_t> setProgramNumber(int64_t pID, int64_t sNum);
  Future<int64_t> setAudioStreamID(int64_t pID, int64_t programNum, int64_t sID);
  Future<int64_t> setVolume(int64_t pID, int64_t vol);
  Future<int64_t> setLatency(int64_t pID, int64_t lat);
  Future<int64_t> setNoAudio(int64_t pID, bool audio);
  Future<int64_t> getLinkRate();
  Future<int64_t> getMemoryUsage();
  Future<int64_t> getCPUUsage();
  Future<int64_t> getAvgRenderTime(int64_t pID);
  Future<int64_t> rearmFirstFrame(int64_t pID);
  Future<void> shutdownApp();

  const std::string& channelSuffix() const { return suffix_; }

 private:
  // Sends the request and hands back the one element of a successful reply.
  Future<glint::Value> Call(const char* method, glint::Value request);
  // The one element turned into a T (none: the reply is of the wrong kind).
  template <typename T>
  Future<T> CallFor(const char* method, glint::Value request, std::optional<T> (*convert)(const glint::Value&));
  Future<int64_t> CallForInt(const char* method, glint::Value request);

  glint::Messenger* messenger_;
  std::string suffix_;
};

}  // namespace ondrel_glint
