// The option lists of the FFmpeg muxer's outputs: the ordered key/value texts that become the
// dictionary handed to avio_open2 and avformat_write_header, and the format context's
// metadata. One function per output family; each appends in a fixed order and may change
// the configuration it was given (an unknown code is stored back as the default it stands
// for). Texts alone: no FFmpeg call is made here.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_protobuf_fwd.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_uri_proto_fwd.h"
#include "zvmaf/media/zvmaf_media_muxer.h"

namespace zvmaf {
namespace FFMPEG {

using OptionList = google::protobuf::RepeatedPtrField<::zvmaf::proto::KeyValuePair>;

// The service name and provider a transport stream carries when the caller names none.
extern const char* const DefaultServiceName;
extern const char* const DefaultServiceProvider;

void AppendOption(OptionList& list, const std::string& key, const std::string& value);
// The value of the last entry of that key, or null.
const std::string* FindOption(const OptionList& list, const std::string& key);

// An rtp:// output: "localport" becomes "localrtpport", the keys FFmpeg's rtp protocol reads
// stay in the query, Pro-MPEG FEC items become the "fec" option, every other pair leaves.
// The URL text is rebuilt from what stays (left as it was when that fails).
void ApplyRTPOutputURL(::zvmaf::proto::ParsedURI& parsedURL, std::string& url, OptionList& writeHeaderOptions,
                       const SharedPointer<Logger>& logger);

// The PMT and first elementary PIDs an output's program id asks for: true with both set when
// its PMT PID lies in 32 to 7936.
bool ChooseTSPIDs(int32_t requestedPMTPID, int32_t& pmtPID, int32_t& esStartPID);

class TSOptionsParams {
 public:
  bool hls = false;
  bool rtpMPEGTS = false;
  bool m2tsMode = false;
  // The program id's PMT PID.
  int32_t pmtPID = -1;
  std::string title;
  std::string serviceName;
  std::string providerName;
};

// Transport-stream outputs (and the transport-stream items of HLS segments, which go into
// `hlsTSOptions`); sets `pmtPID` and `esStartPID` when the program id named a PMT PID.
void BuildTSOptions(const TSOptionsParams& params, OptionList& metadata, OptionList& writeHeaderOptions,
                    std::string& hlsTSOptions, int32_t& pmtPID, int32_t& esStartPID);

// What an HLS configuration asks of the rest of the muxer.
struct HLSEffects {
  bool convertADTSToASC = false;
  bool dataStreamsUnsupported = false;
  uint32_t moovFragmentor = 0;
};
HLSEffects BuildHLSOptions(media::Muxer::HLSConfig& config, const std::string& hlsTSOptions,
                           OptionList& writeHeaderOptions);
void BuildDASHOptions(media::Muxer::DASHConfig& config, OptionList& writeHeaderOptions);
// "movflags" of an MP4-family output.
void BuildMovFlags(uint32_t moovFragmentor, OptionList& writeHeaderOptions);

// Milliseconds as seconds with three decimals ("2.000").
std::string MillisecondsToSeconds(int64_t milliseconds);

}  // namespace FFMPEG
}  // namespace zvmaf
