// What the qvtp reader and writer share beside the URL check (Reader::OpenParams::
// NormalizeAndParseParams, defined in zvmaf_koviqvtp_utils.cpp): the hexadecimal key text,
// the "udp" URL the socket layer is opened with, the printed form of a URL (its keys as
// "OBSCURED") and the two-sided report lines (standard error, then the logger).
#pragma once

#include <cstdarg>
#include <string>

#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/common/zvmaf_uri_proto_fwd.h"

namespace zvmaf {

class Logger;

namespace koviqvtp {

inline constexpr char kUtilsTag[] = "ZVMAF:KOVIQVTP:Utils";
// What a printed URL shows in place of every key.
inline constexpr char kKeyMarker[] = "OBSCURED";

// The bytes that hexadecimal key text gives: pairs of digits, high digit first, with the
// separators " \t\v\n:;,.%#-_" allowed between pairs. Anything else (another character, an
// odd digit, a separator inside a pair) gives no bytes at all.
std::string ParseHexKey(const std::string& text);

// True for the query name that carries the key: "key", in any case.
bool IsKeyName(const std::string& name);

// `url` as it may be printed: the value of every key pair reads "OBSCURED", other secrets
// are masked the engine's way.
std::string PrintableURL(const std::string& url);

// The "udp" URL of a checked qvtp URL: the same host, port and query pairs, the key pairs
// left out (the socket layer has no use for them and would only carry them further). False
// when the parser cannot compose it.
bool ComposeSocketURL(const ::zvmaf::proto::ParsedURI& parsed, std::string& out);

// What a failed Create says: "<tag>: Error '<status>' Opening <what> '<url>'." on standard
// output and to `logger` as a notice, the URL printable; without a URL (null) the quoted part
// is left out.
void ReportOpenFailure(const SharedPointer<Logger>& logger, const char* tag, const char* what, Status status,
                       const std::string* url = nullptr);

}  // namespace koviqvtp
}  // namespace zvmaf
