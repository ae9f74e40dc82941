// How the session router writes its lines: every line goes to the console and to the logger
// the router was given. An error goes to standard error after "ERROR:file:line:function(): "
// and to the logger at 'EROR'; a warning to standard output after "WARN:file:line:function(): "
// and at 'WARN'; a notice or an informational line to standard output without prefix, at
// 'NOTC' or 'INFO'. A missing logger only drops the logger's copy.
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

void RouterErrorIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                   const char* format, ...) __attribute__((format(printf, 5, 6)));
void RouterWarnIn(const SharedPointer<Logger>& logger, const char* file, int line, const char* function,
                  const char* format, ...) __attribute__((format(printf, 5, 6)));
void RouterNotice(const SharedPointer<Logger>& logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void RouterInfo(const SharedPointer<Logger>& logger, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The URL text with its secrets masked.
std::string MaskedURL(const std::string& url);
// The endpoint as one line of protobuf text, with its URL masked and its passphrase obscured.
std::string EndPointText(const proto::IOEndPoint& endPoint);
// The same copy as a message, for callers that print it another way.
void RedactEndPoint(proto::IOEndPoint& endPoint);

}  // namespace zviorouter
}  // namespace zvmaf

#define ZVMAF_ROUTER_ERROR(logger, ...) \
  ::zvmaf::zviorouter::RouterErrorIn((logger), __FILE__, __LINE__, __func__, __VA_ARGS__)
#define ZVMAF_ROUTER_ERROR_IN(logger, function, ...) \
  ::zvmaf::zviorouter::RouterErrorIn((logger), __FILE__, __LINE__, (function), __VA_ARGS__)
#define ZVMAF_ROUTER_WARN(logger, ...) \
  ::zvmaf::zviorouter::RouterWarnIn((logger), __FILE__, __LINE__, __func__, __VA_ARGS__)
