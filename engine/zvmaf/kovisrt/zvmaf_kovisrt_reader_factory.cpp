// The reader factory's SRT forms: srt:// URLs and explicit SRT settings.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace {

constexpr const char* kFailureText = "Error Opening SRT URL '";

Status CreateFromURL(Reader::Factory::OpenResult& result, const Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  kovisrt::Reader::OpenParams srtParams;
  static_cast<Reader::OpenParams&>(srtParams) = params;
  srtParams.SetLogger(params.logger);
  if (!srtParams.SetUri(params.url)) {
    details = Reader::Factory::QuotedURL(kFailureText, parsed, params.url);
    return STATUS_INVALID_STATE;
  }
  return Reader::Factory::OpenInto(result, &Reader::Factory::OpenResult::srtReader, srtParams, kFailureText, parsed,
                                   params.url, details);
}

// Registered at load, so the engine library opens srt:// as soon as it is loaded.
const struct RegisterAtLoad {
  RegisterAtLoad() { kovisrt::RegisterReaders(); }
} registerAtLoad;

}  // namespace

void kovisrt::RegisterReaders() { Reader::Factory::RegisterSchemeCreator("srt", &CreateFromURL); }

// ---- SRT from settings -----------------------------------------------------------------------

Reader::Factory::OpenParamsWithSRTParams::~OpenParamsWithSRTParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::Factory::OpenParamsWithSRTParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  kovisrt::Reader::OpenParams::ConstructorInit();
}

Status Reader::Factory::OpenParamsWithSRTParams::ApplyTo(kovisrt::Reader::OpenParams& out,
                                                         std::string& details) const {
  details.clear();
  static_cast<kovisrt::io::BaseOpenParams&>(out) = static_cast<const kovisrt::io::BaseOpenParams&>(*this);
  static_cast<Reader::OpenParams&>(out) = static_cast<const Reader::OpenParams&>(*this);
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
  if (!host.empty()) {
    if (out.ConnectionMode == kovisrt::io::LISTENER) {
      out.LocalAddress = host;
    } else {
      out.RemoteHost = host;
    }
  }
  if (localPort > 0) out.LocalPort = static_cast<uint16_t>(localPort);
  if (remotePort > 0) out.RemotePort = static_cast<uint16_t>(remotePort);
  if (!passphrase.empty()) out.Passphrase = passphrase;
  if (latency > 0) out.Latency = latency;
  if (!interface.empty()) out.Interface = interface;
  if (!keyLength.empty()) {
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

Status Reader::Factory::Create(OpenResult& result, const OpenParamsWithSRTParams& params) {
  result = OpenResult();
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
  result.srtReader = srtReader;
  result.newReader = srtReader;
  return STATUS_SUCCESS;
}

}  // namespace zvmaf
