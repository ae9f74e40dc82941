// The decisions the session router takes from its configuration alone: which input method a
// session runs, whether a URL carries a transport stream, what kind of output an endpoint is,
// the input URL with its socket keys, and the pacing method in force. Plain functions of the
// messages and parsed URLs, so the router's run loop, its tests and the fuzz target share one
// reading of the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace proto {
class ParsedURI;
}  // namespace proto

namespace zviorouter {
namespace proto {
class IOEndPoint;
class IOEndPointSocketConfig;
class SessionConfig;
}  // namespace proto

enum InputMethod : int32_t {
  INPUT_METHOD_DEFAULT = 0,
  INPUT_METHOD_READER = 1,
  INPUT_METHOD_DEMUXER = 2,
  INPUT_METHOD_ZVMF = 3,
  INPUT_METHOD_API_CALLBACK = 4,
  INPUT_METHOD_API_READER = 5,
  INPUT_METHOD_PUSH_SAMPLE = 6,
};

enum OutputKind : int32_t {
  OUTPUT_KIND_UNHANDLED = 0,
  // Delivered by the TS output (file, udp, tcp, srt, rist, qvtp).
  OUTPUT_KIND_TRANSPORT_STREAM = 1,
  OUTPUT_KIND_ZVMF = 2,
  // rtp and srtp, through a TS muxer of their own.
  OUTPUT_KIND_RTP = 3,
  OUTPUT_KIND_FFMPEG = 4,
};

// The input method named by `input_method` and the caller's callbacks. A named API method
// whose callback or reader is missing gives INVALID-PARAMETERS with its error line in
// `error`; everything else succeeds.
struct InputMethodChoice {
  int32_t method = INPUT_METHOD_DEFAULT;
  Status status = STATUS_SUCCESS;
  const char* error = nullptr;
};
InputMethodChoice ChooseInputMethod(const proto::SessionConfig& config, bool haveAPICallback,
                                    bool haveAPIReader);

// The method a session still undecided at the end of its set-up runs: the bare reader for a
// network transport stream nobody needs demuxed, the demuxer otherwise.
int32_t ResolveDefaultInputMethod(const ::zvmaf::proto::ParsedURI& input, bool haveSampleOutputCallback);

// The endpoint has SRT settings: an srt sub-message with a non-empty mode.
bool HasSRTSettings(const proto::IOEndPoint& endPoint);
// A file path ending ".ts" or ".m2ts" (no scheme, or one beginning "file"), or a qv…, tcp,
// udp, srt or rist URL.
bool IsTransportStreamURL(const ::zvmaf::proto::ParsedURI& url);
// No scheme, "file" or "ftp", or a scheme beginning "http".
bool IsFileLikeURL(const ::zvmaf::proto::ParsedURI& url);
// A local recording: no scheme or "file", and a path ending ".zvmf".
bool IsZVMFURL(const ::zvmaf::proto::ParsedURI& url);
// rtmp… and rtsp… outputs stream to a server.
bool IsStreamingOutputScheme(const std::string& scheme);

// The kind of one output endpoint. `parsed` receives the parsed URL (empty without one);
// `parseFailed` tells that the URL did not parse, in which case the kind follows from what
// was parsed.
OutputKind ClassifyOutput(const proto::IOEndPoint& endPoint, ::zvmaf::proto::ParsedURI& parsed,
                          bool& parseFailed);

// Adds the socket keys "interface" (unless it begins "AUTO") and "ssm" of the input's socket
// settings to a network input URL; files get neither. True when the text changed.
bool AddInputSocketKeys(std::string& url, const ::zvmaf::proto::ParsedURI& parsed,
                        const proto::IOEndPointSocketConfig& socketConfig);

// The pacing method in force once the input says whether its source paces it: the configured
// one when set, else SOURCE for a source-paced input and DESTINATION otherwise.
int32_t ChoosePacingMethod(int32_t configured, bool sourcePaced);
// A transport stream in a local file (no scheme, or file:).
bool IsLocalTransportStreamFile(const ::zvmaf::proto::ParsedURI& input);
// Whether a transport stream passed through as read goes out at the pace of its own program
// clock: a local TS file, unless the session asks for no pacing or for the source's.
bool PacesPassThroughByItsClock(int32_t configuredPacing, const ::zvmaf::proto::ParsedURI& input);
// "NONE", "SOURCE", "DESTINATION", "UNSET"; "UNKNOWN" for a number without a name.
const char* PacingMethodName(int32_t method);
// "UNSET", "TRUE", "FALSE"; "UNKNOWN" for a number without a name.
const char* TriStateName(int32_t value);

}  // namespace zviorouter
}  // namespace zvmaf
