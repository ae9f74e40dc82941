// The reader factory's SRT forms: srt:// URLs and explicit SRT settings.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace {

// Turns a factory request into an open kovisrt::Reader, by one of two routes. A URL is parsed
// straight onto the reader's record, which the factory's own helper then opens. Named settings are
// first sorted into a settings record; CreateReader lays them over that record's base values
// through ApplyTo and opens the reader itself. RegisterReaders must have run before the factory
// knows either route.
constexpr const char* kFailureText = "Error Opening SRT URL '";

Status CreateFromURL(Reader::Factory::OpenResult& result, const Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  kovisrt::Reader::OpenParams srtParams;
  // Fills the generic reader part only. The SRT part gets its logger from SetLogger and its end
  // point from SetUri.
  static_cast<Reader::OpenParams&>(srtParams) = params;
  srtParams.SetLogger(params.logger);
  if (!srtParams.SetUri(params.url)) {
    details = Reader::Factory::QuotedURL(kFailureText, parsed, params.url);
    return STATUS_INVALID_STATE;
  }
  return Reader::Factory::OpenInto<kovisrt::Reader>(result, srtParams, kFailureText, parsed, params.url, details);
}

// The "srt" settings form: the settings by their names onto the record, then the record's
// opening.
Status CreateFromSettings(Reader::Factory::OpenResult& result, const Reader::Factory::OpenParamsWithSettings& params,
                          std::string& details) {
  kovisrt::OpenParamsWithSRTParams srt;
  static_cast<Reader::OpenParams&>(srt) = static_cast<const Reader::OpenParams&>(params);
  // Each name finds a text field, a number field or neither, so at most one of the two pointers is
  // set. Names must match exactly: "keylength" is unknown. The first bad setting ends the call
  // before anything is opened, with `result` untouched.
  for (const auto& [name, value] : params.settings) {
    std::string* text = name == "mode"         ? &srt.mode
                        : name == "host"       ? &srt.host
                        : name == "keyLength"  ? &srt.keyLength
                        : name == "passphrase" ? &srt.passphrase
                        : name == "interface"  ? &srt.interface
                                               : nullptr;
    int32_t* number = name == "localPort"    ? &srt.localPort
                      : name == "remotePort" ? &srt.remotePort
                      : name == "latency"    ? &srt.latency
                                             : nullptr;
    if (text != nullptr) {
      *text = value;
    } else if (number == nullptr) {
      details = "Unknown SRT Setting '" + name + "'.";
      return STATUS_INVALID_PARAMETERS;
    } else if (!String::ParseInt32(number, value, nullptr)) {
      details = "Invalid SRT Setting '" + name + "'.";
      return STATUS_INVALID_PARAMETERS;
    }
  }
  const Status status = kovisrt::CreateReader(result, srt);
  // CreateReader reports its reason inside `result`; the factory expects it in `details` too. It
  // is empty after a success.
  details = result.details;
  return status;
}

}  // namespace

void kovisrt::RegisterReaders() {
  Reader::Factory::RegisterSchemeCreator("srt", &CreateFromURL);
  Reader::Factory::RegisterSettingsCreator("srt", &CreateFromSettings);
}

// ---- SRT from settings -----------------------------------------------------------------------

kovisrt::OpenParamsWithSRTParams::~OpenParamsWithSRTParams() {
  // This magic_ hides the base's field of the same name, which the base's destructor checks and
  // clears in its turn.
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void kovisrt::OpenParamsWithSRTParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  kovisrt::Reader::OpenParams::ConstructorInit();
}

Status kovisrt::OpenParamsWithSRTParams::ApplyTo(kovisrt::Reader::OpenParams& out,
                                                         std::string& details) const {
  details.clear();
  // The base values go in first, so that the fields below can override them. An unknown mode
  // therefore returns with `out` already holding the base values.
  static_cast<kovisrt::io::BaseOpenParams&>(out) = static_cast<const kovisrt::io::BaseOpenParams&>(*this);
  static_cast<Reader::OpenParams&>(out) = static_cast<const Reader::OpenParams&>(*this);
  // "Listener" and "CALL" both match. An empty mode matches nothing and is refused, even when the
  // base carries a connection mode.
  if (String::CaseStartsWith(mode, "listen")) {
    out.ConnectionMode = kovisrt::io::LISTENER;
  } else if (String::CaseStartsWith(mode, "call")) {
    out.ConnectionMode = kovisrt::io::CALLER;
  } else if (String::CaseStartsWith(mode, "rend")) {
    out.ConnectionMode = kovisrt::io::RENDEZVOUS;
  } else {
    details = "Unknown SRT Connection Mode '" + mode + "'.";
    return STATUS_INVALID_STATE;
  }
  // Must follow the choice of mode, which decides whether the host is the local or the remote end.
  if (!host.empty()) {
    if (out.ConnectionMode == kovisrt::io::LISTENER) {
      out.LocalAddress = host;
    } else {
      out.RemoteHost = host;
    }
  }
  // From here on, an empty text or a number of 0 or less means not given. The base's value then
  // stays, so these fields cannot clear a passphrase or a port set there.
  if (localPort > 0) out.LocalPort = static_cast<uint16_t>(localPort);
  if (remotePort > 0) out.RemotePort = static_cast<uint16_t>(remotePort);
  if (!passphrase.empty()) out.Passphrase = passphrase;
  if (latency > 0) out.Latency = latency;
  if (!interface.empty()) out.Interface = interface;
  if (!keyLength.empty()) {
    // Lengths are given in bits and stored in bytes: "AES-192" ends in "192" and gives 192 / 8 =
    // 24.
    if (String::CaseEndsWith(keyLength, "128")) {
      out.KeyLength = 16;
    } else if (String::CaseEndsWith(keyLength, "192")) {
      out.KeyLength = 24;
    } else {
      out.KeyLength = 32;
    }
  }
  return STATUS_SUCCESS;
}

Status kovisrt::CreateReader(Reader::Factory::OpenResult& result, const OpenParamsWithSRTParams& params) {
  result = Reader::Factory::OpenResult();
  kovisrt::Reader::OpenParams srtParams;
  std::string details;
  Status status = params.ApplyTo(srtParams, details);
  if (status != STATUS_SUCCESS) {
    result.details = details;
    return status;
  }
  SharedPointer<kovisrt::Reader> srtReader(new kovisrt::Reader());
  status = srtReader->Open(srtParams);
  if (status != STATUS_SUCCESS) {
    result.details = "Error Opening SRT Reader.";
    return status;
  }
  ZVMAF_ASSERT(srtReader.HasObject());
  // Set only once the reader is open; on an earlier return the local pointer lets the reader go.
  result.newReader = srtReader;
  return STATUS_SUCCESS;
}

}  // namespace zvmaf
