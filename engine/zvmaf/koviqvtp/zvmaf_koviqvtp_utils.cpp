/*
 * Checks qvtp URLs, extracts their key and rewrites them for the socket layer, while keeping key
 * text out of what is printed. NormalizeAndParseParams comes first: it fills the parsed form and
 * the raw key, and ComposeSocketURL then works from that same parsed form. URLs shown in a report
 * go through PrintableURL, and a form that failed to parse goes through PrintableParsedURI.
 * Nothing here keeps state between calls; results live in the arguments and the OpenParams object.
 */
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_utils.h"

#include <google/protobuf/text_format.h>

#include <cstdio>
#include <cstring>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_keys.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

namespace zvmaf {
namespace koviqvtp {

namespace {

constexpr char kKeySeparators[] = " \t\v\n:;,.%#-_";

// The value a printed query pair shows: "OBSCURED" for a key, the engine's marker for any
// other name the masking rule counts as secret.
std::string PrintableValue(const std::string& name, const std::string& value) {
  // Tested before the probe, so that a key shows this transport's marker and not the engine's
  // default one.
  if (IsKeyName(name)) return kKeyMarker;
  // Asks the masking rule about the name alone by putting it in a throwaway URL with the value
  // "v". If the URL comes back unchanged the name is no secret, and the real value may be shown.
  const std::string probe = "qvtp://h:1?" + name + "=v";
  return URI::MaskSecrets(probe) == probe ? value : URI::kDefaultSecretMarker;
}

// The parsed form as the parse-failure line prints it, with every secret hidden.
std::string PrintableParsedURI(const proto::ParsedURI& parsed) {
  // The masking edits a copy, so the caller's parsed form keeps its real values.
  proto::ParsedURI copy(parsed);
  copy.set_uri(PrintableURL(copy.uri()));
  copy.set_uri_escaped(PrintableURL(copy.uri_escaped()));
  copy.set_uri_normalized(PrintableURL(copy.uri_normalized()));
  if (!copy.query().empty()) {
    const std::string masked = PrintableURL("qvtp://h:1?" + copy.query());
    copy.set_query(masked.substr(std::strlen("qvtp://h:1?")));
  }
  // The pairs hold the query's values a second time, so masking the query text alone would still
  // print the key here.
  for (auto& pair : *copy.mutable_query_pair()) pair.set_value(PrintableValue(pair.key(), pair.value()));
  std::string text;
  google::protobuf::TextFormat::PrintToString(copy, &text);
  return text;
}

}  // namespace

// An empty result means the text gave no key; NormalizeAndParseParams relies on that to refuse the
// pair.
std::string ParseHexKey(const std::string& text) {
  // The text is read up to its first NUL; a NUL is no separator, so a key holding one is no key.
  if (text.find('\0') != std::string::npos) return std::string();
  return String::FromHexString(text, kKeySeparators, false);
}

bool IsKeyName(const std::string& name) { return String::CaseIsEqual(name, "key"); }

std::string PrintableURL(const std::string& url) { return URI::MaskSecrets(url, kKeyMarker); }

bool ComposeSocketURL(const proto::ParsedURI& parsed, std::string& out) {
  proto::ParsedURI socketURI(parsed);
  socketURI.set_scheme("udp");
  // The pairs are cleared and added again in their old order; when the key appears several times,
  // every one of its pairs is dropped.
  socketURI.clear_query_pair();
  for (const auto& pair : parsed.query_pair()) {
    if (!IsKeyName(pair.key())) *socketURI.add_query_pair() = pair;
  }
  return URI::ToString(&out, socketURI);
}

void ReportOpenFailure(const SharedPointer<Logger>& logger, const char* tag, const char* what, Status status,
                       const std::string* url) {
  // The line is built once, so standard output and the logger carry the same text.
  std::string line;
  if (url == nullptr) {
    String::SetF(line, "%s: Error '%s' Opening %s.\n", tag, StatusToCString(status), what);
  } else {
    String::SetF(line, "%s: Error '%s' Opening %s '%s'.\n", tag, StatusToCString(status), what, PrintableURL(*url).c_str());
  }
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  Logger::Log(logger, Logger::LEVEL_NOTICE, line, 0, nullptr);
}

// The checks run in order and the first that fails logs its line and ends the call.
bool Reader::OpenParams::NormalizeAndParseParams(proto::ParsedURI& parsed) {
  ConstructorInit();
  // A text whose first byte is NUL counts as empty too, and neither case is logged.
  if (url.empty() || url[0] == '\0') return false;
  constexpr char kFn[] = "NormalizeAndParseParams";
  if (!URI::Parse(&parsed, url)) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: Error Parsing URI:\n%s\n", kUtilsTag,
                       PrintableParsedURI(parsed).c_str());
    return false;
  }
  // This happens before the remaining checks, so a later false return leaves the parser's text in
  // `url`, and perhaps a changed `key`.
  url = parsed.uri();
  if (!String::CaseIsEqual(parsed.scheme(), "qvtp")) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: Invalid QVTP URI scheme: %s\n", kUtilsTag, parsed.scheme().c_str());
    return false;
  }
  if (!parsed.user_info().empty()) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: QVTP URI doesn't support user/password.\n", kUtilsTag);
    return false;
  }
  if (!parsed.path().empty()) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: QVTP URI doesn't support a path.\n", kUtilsTag);
    return false;
  }
  // Ports 0 and 65536 both fail here: a UDP port has 16 bits, and 0 names no port to send to.
  if (parsed.port_number() < 1 || parsed.port_number() > 65535) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: QVTP URI has missing or invalid port number\n", kUtilsTag);
    return false;
  }
  if (parsed.host().empty()) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: QVTP URI has missing or invalid host address\n", kUtilsTag);
    return false;
  }
  for (const auto& pair : parsed.query_pair()) {
    // A name one slip off the key's, or naming a secret, would send the stream unencrypted.
    if (URI::JudgeKey(URI::KeyScheme::kQVTP, pair.key()) == URI::KeyVerdict::kNearMiss) {
      ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: Unrecognized QVTP URI parameter: '%s'\n", kUtilsTag,
                         URI::ShownKey(URI::KeyScheme::kQVTP, pair.key(), kKeyMarker).c_str());
      return false;
    }
    if (!IsKeyName(pair.key())) {
      // A "?" or ";" in a setting is settings run together, the key among them perhaps.
      if (URI::RunsSettingsTogether(pair.value())) {
        ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: QVTP URI settings run together in the value of '%s'\n", kUtilsTag,
                           URI::ShownKey(URI::KeyScheme::kQVTP, pair.key(), kKeyMarker).c_str());
        return false;
      }
      // Other settings are not judged further here; ComposeSocketURL passes them on to the socket
      // layer.
      continue;
    }
    // Each key pair overwrites `key`, including one the caller had set. Every pair must parse,
    // even one that a later pair replaces.
    key = ParseHexKey(pair.value());
    if (key.empty()) {
      ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: Error parsing crypto key\n", kUtilsTag);
      return false;
    }
  }
  // Tested after the loop, so it also covers a key the caller supplied when the URL has none. Size
  // 0 passes and means no encryption; 32 hexadecimal digits give 16 bytes, a 128-bit key.
  if (key.size() != 0 && key.size() != 16 && key.size() != 24 && key.size() != 32) {
    ZVMAF_LOG_ERROR_IN(logger, kFn, "%s: Crypto key must be 128, 192, or 256 bits\n", kUtilsTag);
    return false;
  }
  return true;
}

}  // namespace koviqvtp
}  // namespace zvmaf
