// zvmaf::URI: turns a stream address (URL, Windows or POSIX path, any spelling of a file:
// URL, a uuid: address) into the ParsedURI message every transport reads, rebuilds an
// address from that message, escapes and unescapes text, and classifies an address by how
// its input is paced. Parsing is done by uriparser between a pre-processing stage (Windows
// paths, file: forms, unescaped queries) and a post-processing stage (file paths, UUIDs).
// A text without a scheme that names an existing file (not a folder) is that file: its path is
// the name as it stands, whatever it holds ('%', '#', '?', ';', blanks at its ends). Any other
// plain path, and a file: URL, is read as a URI (escapes, a query such as "?programnumber=3",
// path parameters), the bytes a URI cannot hold and a path means nothing by (letters past
// ASCII, '[' and ']', control bytes) taken as letters of the name. ToString writes a path
// alone as the name.
//
// MaskSecrets comes with it (zvmaf_uri_mask.h): every URL text that leaves a component (log
// lines, error texts, statistics, debug text) goes through it so passphrases and keys never
// appear in the clear.
#pragma once

#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/common/zvmaf_uri_proto_fwd.h"

namespace zvmaf {
namespace URI {

using ParsedURI = ::zvmaf::proto::ParsedURI;

// Options of Parse. Callers that parse SRT, RIST and socket URLs turn path parameters off.
class ParseParams {
 public:
  static constexpr uint32_t MAGIC = 0x55524900;  // 'URI\0'

  ParseParams();
  ParseParams(const ParseParams& other);
  ParseParams& operator=(const ParseParams& other);
  virtual ~ParseParams();
  void ConstructorInit();
  void CheckMagic() const;

  // Written between two path segments when the path field is assembled.
  std::string pathSeparator_ = "/";
  // The first segment holding ";" ends the path; the rest of it becomes the parameters.
  bool parsePathParameters_ = true;
  uint32_t magic_ = MAGIC;
};

// True exactly when result->parser_status() ends as PARSER_STATUS_SUCCESS. Any text gives a
// status; a failure is also written as one error line naming the (masked) address. A text
// without a scheme is looked up on the file system first (above).
bool Parse(ParsedURI* result, const char* text, const ParseParams& options);
bool Parse(ParsedURI* result, const std::string& text, const ParseParams& options);
bool Parse(ParsedURI* result, const std::string& text);
bool Parse(ParsedURI* result, const char* text);

// Replace the text (Normalize) or set *out (GetNormalized) to uri_normalized on success.
bool Normalize(std::string& text);
bool GetNormalized(std::string* out, const char* text);
bool GetNormalized(std::string* out, const std::string& text);

// Appends "?key=value" or "&key=value", both escaped.
bool AddQueryParameter(std::string& address, const char* key, const std::string& value,
                       bool trim);
bool AddQueryParameter(std::string& address, const std::string& key, const char* value,
                       bool trim);
bool AddQueryParameter(std::string& address, const char* key, const char* value, bool trim);

// Rebuilds the address of a successfully parsed message; path segments, path parameters and
// query pairs are escaped again so that their values survive the round trip.
bool ToString(std::string* out, const ParsedURI& parsed);

// PACING_METHOD_SOURCE for addresses whose input arrives at the sender's pace (udp, rtp,
// srt, rist, ...), PACING_METHOD_DESTINATION for the rest, PACING_METHOD_UNSET for no text.
::zvmaf::proto::PacingMethod PacingMethodFromURI(const char* text);
::zvmaf::proto::PacingMethod PacingMethodFromURI(const std::string& text);

// "PARSER_STATUS_SUCCESS" and its siblings; "UNKNOWN" for a number without a name.
const char* ParserStatusToFullCString(int32_t status);
const char* ParserStatusToFullCString(const ParsedURI& parsed);
// The same without the "PARSER_STATUS_" prefix ("SUCCESS", "SYNTAX_ERROR").
const char* ParserStatusToCString(int32_t status);
const char* ParserStatusToCString(const ParsedURI& parsed);

// Percent escaping: every byte outside letters, digits and "-._~" becomes %XX, line breaks
// become %0D%0A. False (and an empty output) only for a null text.
bool Escape(std::string& out, const char* text);
bool Escape(std::string& out, const std::string& text);
bool EscapeInPlace(std::string& text);
// %XX sequences become their bytes; "+" stays "+".
bool Unescape(std::string& out, const char* text);
bool Unescape(std::string& out, const std::string& text);
bool UnescapeInPlace(std::string& text);
bool NeedsEscape(char c);

}  // namespace URI
}  // namespace zvmaf
