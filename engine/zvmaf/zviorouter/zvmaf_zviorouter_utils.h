// The router's translations between its configuration schema and the parameter records of
// the components that do the work: HLS, DASH and MP4 settings into the media muxer's
// configurations (for the FFmpeg muxer outputs), and an SRT connection state into a
// statistics state (for the TS output's SRT destinations). Free functions without state.
#pragma once

#include <cstdint>

#include "zvmaf/media/zvmaf_media_muxer.h"

namespace zvmaf {
namespace zviorouter {
namespace proto {
class HLSOutputConfig;
class DASHOutputConfig;
class MP4OutputConfig;
}  // namespace proto

// Each first resets `out` to the muxer's defaults, then takes every field present in `in`.
// A number the schema has no name for leaves the default and is reported on standard error.
// The pointer forms leave `out` untouched for a null message.
void Convert(media::Muxer::HLSConfig& out, const proto::HLSOutputConfig& in);
void Convert(media::Muxer::HLSConfig& out, const proto::HLSOutputConfig* in);
void Convert(media::Muxer::DASHConfig& out, const proto::DASHOutputConfig& in);
void Convert(media::Muxer::DASHConfig& out, const proto::DASHOutputConfig* in);
void Convert(media::Muxer::MP4Config& out, const proto::MP4OutputConfig& in);
void Convert(media::Muxer::MP4Config& out, const proto::MP4OutputConfig* in);

// The statistics state of an SRT connection state (zvmaf.kovisrt.proto.ConnectionState).
int32_t SRTConnectionStateToIOStatsState(uint32_t connectionState);

}  // namespace zviorouter
}  // namespace zvmaf
