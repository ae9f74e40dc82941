// The router's translations between its configuration schema and the parameter records of
// the components that do the work: HLS, DASH and MP4 settings into the media muxer's
// configurations (for the FFmpeg muxer outputs), an endpoint into SRT parameters and an srt://
// URL (for an SRT input and the TS output's SRT destinations), and an SRT connection state into
// a statistics state. Free functions without state.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/kovisrt/zvmaf_kovisrt_io.h"
#include "zvmaf/media/zvmaf_media_muxer.h"

namespace zvmaf {
namespace zviorouter {
namespace proto {
class HLSOutputConfig;
class DASHOutputConfig;
class MP4OutputConfig;
class IOEndPoint;
}  // namespace proto

// What an endpoint's conversion into SRT parameters found.
class SRTOpenConverionStatus {
 public:
  static constexpr uint32_t MAGIC = ZVMAF_MAGIC('UTIL');
  SRTOpenConverionStatus() { ConstructorInit(); }
  SRTOpenConverionStatus(const SRTOpenConverionStatus&) = default;
  SRTOpenConverionStatus& operator=(const SRTOpenConverionStatus&) = default;
  ~SRTOpenConverionStatus();
  void ConstructorInit() const;
  void Reset();

  bool succeeded = false;
  // The endpoint carried a non-empty URL.
  bool urlGiven = false;
  bool socketConfigUsed = false;
  bool srtConfigUsed = false;
  // The srt:// URL of the result, passphrase included; only for the component it opens.
  std::string uri;
  // The same with the passphrase written "OBSCURED": the one to show.
  std::string uriObscured;
  // Why it failed, or a note.
  std::string message;
  uint32_t magic_ = MAGIC;
};

// Each first resets `out` to the muxer's defaults, then takes every field present in `in`.
// A number the schema has no name for leaves the default and is reported on standard error.
// The pointer forms leave `out` untouched for a null message.
void Convert(media::Muxer::HLSConfig& out, const proto::HLSOutputConfig& in);
void Convert(media::Muxer::HLSConfig& out, const proto::HLSOutputConfig* in);
void Convert(media::Muxer::DASHConfig& out, const proto::DASHOutputConfig& in);
void Convert(media::Muxer::DASHConfig& out, const proto::DASHOutputConfig* in);
void Convert(media::Muxer::MP4Config& out, const proto::MP4OutputConfig& in);
void Convert(media::Muxer::MP4Config& out, const proto::MP4OutputConfig* in);

// The endpoint's URL, then its socket settings, then its SRT settings, into `out` (whose logger
// stays) as an input (not sending) or an output (sending); the result is `status.succeeded`.
// Nothing is logged: callers log `status.message`.
bool ConvertSRTInput(kovisrt::io::BaseOpenParams& out, const proto::IOEndPoint& endPoint,
                     SRTOpenConverionStatus& status);
bool ConvertSRTOutput(kovisrt::io::BaseOpenParams& out, const proto::IOEndPoint& endPoint,
                      SRTOpenConverionStatus& status);

// The statistics state of an SRT connection state (zvmaf.kovisrt.proto.ConnectionState).
int32_t SRTConnectionStateToIOStatsState(uint32_t connectionState);

}  // namespace zviorouter
}  // namespace zvmaf
