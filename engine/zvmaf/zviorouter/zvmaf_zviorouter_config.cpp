/*
 * Turns the session configuration and parsed URLs into choices: input method, output kind, socket
 * keys on the input URL and pacing. The functions keep no state and open nothing, so a result
 * depends on the arguments alone. ChooseInputMethod may leave the default method, which
 * ResolveDefaultInputMethod then settles from the input URL. ClassifyOutput parses an endpoint's
 * URL and puts it to the URL predicates in a fixed order in which the first match wins. Schemes
 * and path endings are compared without regard to case.
 */
#include "zvmaf/zviorouter/zvmaf_zviorouter_config.h"

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zviorouter/zvmaf_zviorouter.pb.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"

namespace zvmaf {
namespace zviorouter {

namespace {

namespace S = ::zvmaf::String;

// The scheme must equal "file" here, whereas IsTransportStreamURL accepts a scheme that merely
// begins with it.
bool NoSchemeOrFile(const ::zvmaf::proto::ParsedURI& url) {
  return url.scheme().empty() || S::CaseIsEqual(url.scheme(), "file");
}

// The enum's first name for the number without its prefix; "UNKNOWN" without a name.
template <typename Descriptor>
const char* ShortEnumName(const Descriptor* descriptor, int32_t value, size_t prefixLength) {
  const auto* entry = descriptor->FindValueByNumber(value);
  if (entry == nullptr) return "UNKNOWN";
  const std::string& name = entry->name();
  // The pointer leads into the descriptor's own string, so the caller must not free it. The length
  // check keeps the offset inside the name.
  return name.size() > prefixLength ? name.c_str() + prefixLength : name.c_str();
}

}  // namespace

InputMethodChoice ChooseInputMethod(const proto::SessionConfig& config, bool haveAPICallback,
                                    bool haveAPIReader) {
  InputMethodChoice choice;
  // With both a callback and a reader present, the callback wins.
  const int32_t automatic = haveAPICallback ? INPUT_METHOD_API_CALLBACK
                            : haveAPIReader ? INPUT_METHOD_API_READER
                                            : INPUT_METHOD_DEFAULT;
  choice.method = automatic;
  if (!config.has_input_method()) return choice;
  const std::string& text = config.input_method();
  // Prefixes decide, so "auto" and "default" both give the automatic choice, which is the API
  // callback when one is present. Text that matches no branch keeps that choice too and is not an
  // error.
  if (S::CaseStartsWith(text, "def") || S::CaseStartsWith(text, "au") || S::CaseStartsWith(text, "un")) {
    choice.method = automatic;
  } else if (S::CaseStartsWith(text, "re")) {
    choice.method = INPUT_METHOD_READER;
  } else if (S::CaseStartsWith(text, "dem")) {
    choice.method = INPUT_METHOD_DEMUXER;
  } else if (S::CaseStartsWith(text, "zvm")) {
    choice.method = INPUT_METHOD_ZVMF;
  } else if (S::CaseStartsWith(text, "apic")) {
    choice.method = INPUT_METHOD_API_CALLBACK;
    if (!haveAPICallback) {
      choice.status = STATUS_INVALID_PARAMETERS;
      // The text is a printf format whose %s the caller has to fill. The method stays set although
      // the status is a failure, so the status must be looked at first.
      choice.error = "%s: Input API Callback Required for Input Mode.\n";
    }
  } else if (S::CaseStartsWith(text, "apir")) {
    choice.method = INPUT_METHOD_API_READER;
    if (!haveAPIReader) {
      choice.status = STATUS_INVALID_PARAMETERS;
      choice.error = "%s: Input API Reader Required for Input Mode.\n";
    }
  } else if (S::CaseStartsWith(text, "push")) {
    choice.method = INPUT_METHOD_PUSH_SAMPLE;
  }
  return choice;
}

int32_t ResolveDefaultInputMethod(const ::zvmaf::proto::ParsedURI& input, bool haveSampleOutputCallback) {
  // A udp URL without a sample callback gives READER. A local clip.ts gives DEMUXER although it is
  // a transport stream, and so does the udp URL once a sample callback wants its samples.
  if (IsTransportStreamURL(input) && !NoSchemeOrFile(input) && !haveSampleOutputCallback) {
    return INPUT_METHOD_READER;
  }
  return INPUT_METHOD_DEMUXER;
}

bool HasSRTSettings(const proto::IOEndPoint& endPoint) {
  return endPoint.has_srt() && !endPoint.srt().mode().empty();
}

bool IsTransportStreamURL(const ::zvmaf::proto::ParsedURI& url) {
  const std::string& scheme = url.scheme();
  if (scheme.empty() || S::CaseStartsWith(scheme, "file")) {
    return S::CaseEndsWith(url.path(), ".ts") || S::CaseEndsWith(url.path(), ".m2ts");
  }
  return S::CaseStartsWith(scheme, "qv") || S::CaseIsEqual(scheme, "tcp") || S::CaseIsEqual(scheme, "udp") ||
         S::CaseIsEqual(scheme, "srt") || S::CaseIsEqual(scheme, "rist");
}

bool IsFileLikeURL(const ::zvmaf::proto::ParsedURI& url) {
  const std::string& scheme = url.scheme();
  return scheme.empty() || S::CaseIsEqual(scheme, "file") || S::CaseIsEqual(scheme, "ftp") ||
         S::CaseStartsWith(scheme, "http");
}

bool IsZVMFURL(const ::zvmaf::proto::ParsedURI& url) {
  return NoSchemeOrFile(url) && S::CaseEndsWith(url.path(), ".zvmf");
}

bool IsStreamingOutputScheme(const std::string& scheme) {
  return S::CaseStartsWith(scheme, "rtmp") || S::CaseStartsWith(scheme, "rtsp");
}

OutputKind ClassifyOutput(const proto::IOEndPoint& endPoint, ::zvmaf::proto::ParsedURI& parsed,
                          bool& parseFailed) {
  parsed.Clear();
  parseFailed = false;
  const std::string& url = endPoint.url().url();
  // An endpoint without a URL can still be an SRT output described by its settings alone.
  if (url.empty()) return HasSRTSettings(endPoint) ? OUTPUT_KIND_TRANSPORT_STREAM : OUTPUT_KIND_UNHANDLED;
  parseFailed = !URI::Parse(&parsed, url);
  // This test comes before the FFmpeg fallback, so a local out.ts goes to the TS output. An http
  // URL ending ".ts" fails it, because the ending counts for files only, and falls through to
  // FFmpeg.
  if (IsTransportStreamURL(parsed)) return OUTPUT_KIND_TRANSPORT_STREAM;
  if (parsed.uri().empty()) return OUTPUT_KIND_UNHANDLED;
  if (IsZVMFURL(parsed)) return OUTPUT_KIND_ZVMF;
  if (S::CaseIsEqual(parsed.scheme(), "rtp") || S::CaseIsEqual(parsed.scheme(), "srtp")) return OUTPUT_KIND_RTP;
  return OUTPUT_KIND_FFMPEG;
}

bool AddInputSocketKeys(std::string& url, const ::zvmaf::proto::ParsedURI& parsed,
                        const proto::IOEndPointSocketConfig& socketConfig) {
  if (NoSchemeOrFile(parsed)) return false;
  const std::string before = url;
  const std::string& interface = socketConfig.interface();
  if (!interface.empty() && !S::CaseStartsWith(interface, "AUTO")) {
    URI::AddQueryParameter(url, "interface", interface, true);
  }
  if (!socketConfig.ssm().empty()) URI::AddQueryParameter(url, "ssm", socketConfig.ssm(), true);
  // Comparing the text means that a key which leaves the URL as it was does not count as a change.
  return url != before;
}

int32_t ChoosePacingMethod(int32_t configured, bool sourcePaced) {
  // A configured number is passed on as it is, even one without a name in the enum.
  if (configured != ::zvmaf::proto::PACING_METHOD_UNSET) return configured;
  return sourcePaced ? ::zvmaf::proto::PACING_METHOD_SOURCE : ::zvmaf::proto::PACING_METHOD_DESTINATION;
}

bool IsLocalTransportStreamFile(const ::zvmaf::proto::ParsedURI& input) {
  return NoSchemeOrFile(input) && IsTransportStreamURL(input);
}

bool PacesPassThroughByItsClock(int32_t configuredPacing, const ::zvmaf::proto::ParsedURI& input) {
  if (configuredPacing != ::zvmaf::proto::PACING_METHOD_UNSET &&
      configuredPacing != ::zvmaf::proto::PACING_METHOD_DESTINATION) {
    return false;
  }
  return IsLocalTransportStreamFile(input);
}

const char* PacingMethodName(int32_t method) {
  // sizeof counts the terminating zero, hence the - 1: the prefix is 14 characters, and
  // "PACING_METHOD_SOURCE" becomes "SOURCE".
  return ShortEnumName(::zvmaf::proto::PacingMethod_descriptor(), method, sizeof("PACING_METHOD_") - 1);
}

const char* TriStateName(int32_t value) {
  return ShortEnumName(::zvmaf::proto::TriState_descriptor(), value, sizeof("TRISTATE_") - 1);
}

}  // namespace zviorouter
}  // namespace zvmaf
