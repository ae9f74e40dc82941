// What the session router's lines are made of: the tags of its parts and the shown forms of
// status codes and endpoints. The lines go out through the engine's report forms
// (zvmaf/common/zvmaf_log.h), to the console and to the logger the router was given.
//
// Endpoints and URLs never reach a line as they stand: EndPointText and MaskedURL give the
// copies that may be shown (URL secrets masked, an SRT passphrase written "OBSCURED").
#pragma once

#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace zviorouter {

namespace proto {
class IOEndPoint;
}  // namespace proto

// The first argument of every line of a part of the router.
inline constexpr const char kRouterTag[] = "ZVMAF:ZVIORouter";
inline constexpr const char kRouterIOStatsTag[] = "ZVMAF:ZVIORouter:IOStats";
inline constexpr const char kTSMuxerTag[] = "ZVIORouter:TSMuxer";
inline constexpr const char kMuxerTag[] = "ZVIORouter:Muxer";
inline constexpr const char kTSOutputTag[] = "ZVIORouter:TSOutput";

// What an SRT passphrase is written as wherever an endpoint is shown.
inline constexpr const char kObscured[] = "OBSCURED";

// The fixed name of a status code as the router's lines print it.
const char* StatusName(int status);

// The URL text with its secrets masked.
std::string MaskedURL(const std::string& url);
// The endpoint as one line of protobuf text, with its URL masked and its passphrase obscured.
std::string EndPointText(const proto::IOEndPoint& endPoint);
// The same copy as a message, for callers that print it another way.
void RedactEndPoint(proto::IOEndPoint& endPoint);

}  // namespace zviorouter
}  // namespace zvmaf
