// The reader factory: a URL's scheme to its reader kind, opened; wrapped readers; circular
// buffers; SRT readers from explicit settings.
#include "zvmaf/common/zvmaf_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_fileio_reader.h"
#include "zvmaf/common/zvmaf_socketio_reader.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

namespace zvmaf {
namespace {

// A fixed text ending in an opening quote, the URL as the parser recorded it (the given text
// when it recorded none), secrets masked, and the closing "'.".
std::string Quoted(const char* text, const proto::ParsedURI& parsed, const std::string& url) {
  const std::string& recorded = parsed.uri().empty() ? url : parsed.uri();
  return std::string(text) + URI::MaskSecrets(recorded) + "'.";
}

}  // namespace

// ---- records ---------------------------------------------------------------------------------

Reader::Factory::OpenResult::~OpenResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  prompegReader.reset();
  qvtpReader.reset();
  ristReader.reset();
  srtReader.reset();
  socketIOReader.reset();
  fioReader.reset();
  cBufferReader.reset();
  details.clear();
  newReader.reset();
}

void Reader::Factory::OpenResult::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Reader::Factory::OpenParamsWithSRTParams::~OpenParamsWithSRTParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::Factory::OpenParamsWithSRTParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  kovisrt::Reader::OpenParams::ConstructorInit();
}

// ---- by URL ----------------------------------------------------------------------------------

Status Reader::Factory::Create(OpenResult& result, const Reader::OpenParams& givenParams) {
  const Reader::OpenParams params(givenParams);
  result = OpenResult();
  std::string details;
  Status status = STATUS_SUCCESS;
  proto::ParsedURI parsed;

  if (params.url.empty()) {
    details = "Error Parsing Empty URL '" + params.url + "'." + " " + parsed.ShortDebugString();
    result.details = details;
    return STATUS_INVALID_PARAMETERS;
  }
  URI::Parse(&parsed, params.url);
  const std::string& scheme = parsed.scheme();
  const bool fileScheme = scheme.empty() || String::CaseIsEqual(scheme, "file");

  if (fileScheme && parsed.path().empty()) {
    details = Quoted("Error Parsing URL '", parsed, params.url);
    status = STATUS_INVALID_PARAMETERS;
  } else if (fileScheme) {
    FileIO::OpenParams fileParams;
    fileParams.path = parsed.path();
    fileParams.ioMode = FileIO::IOMODE_READ;
    fileParams.binary = true;
    fileParams.noInherit = true;
    fileParams.permissions = 0644;
    fileParams.logErrors = true;
    SharedPointer<FileIO::Reader> fioReader;
    status = FileIO::Reader::Create(fioReader, params, fileParams);
    if (status != STATUS_SUCCESS) {
      details = Quoted("Error Opening URL '", parsed, params.url);
    } else {
      ZVMAF_ASSERT(fioReader.HasObject());
      result.fioReader = fioReader;
      result.newReader = fioReader;
    }
  } else if (String::CaseIsEqual(scheme, "udp") || String::CaseIsEqual(scheme, "tcp")) {
    SharedPointer<SocketIO::Reader> socketIOReader(new SocketIO::Reader());
    status = socketIOReader->Open(params);
    if (status != STATUS_SUCCESS) {
      details = Quoted("Error Opening URL '", parsed, params.url);
    } else {
      ZVMAF_ASSERT(socketIOReader.HasObject());
      result.socketIOReader = socketIOReader;
      result.newReader = socketIOReader;
    }
  } else if (String::CaseIsEqual(scheme, "rtp")) {
    prompeg::Reader::OpenParams prompegParams(params);
    prompegParams.ConstructorInit();
    if (!prompegParams.ParseURL(params.url)) {
      details = Quoted("Error Opening RTP URL '", parsed, params.url);
      status = STATUS_INVALID_STATE;
    } else {
      prompegParams.logger = givenParams.logger;
      prompegParams.interruptCB = givenParams.interruptCB;
      SharedPointer<prompeg::Reader> prompegReader(new prompeg::Reader());
      status = prompegReader->Open(prompegParams);
      if (status != STATUS_SUCCESS) {
        details = Quoted("Error Opening RTP URL '", parsed, params.url);
      } else {
        ZVMAF_ASSERT(prompegReader.HasObject());
        result.prompegReader = prompegReader;
        result.newReader = prompegReader;
      }
    }
  } else if (String::CaseIsEqual(scheme, "srt")) {
    kovisrt::Reader::OpenParams srtParams;
    static_cast<Reader::OpenParams&>(srtParams) = params;
    if (!srtParams.SetUri(parsed)) {
      details = Quoted("Error Opening SRT URL '", parsed, params.url);
      status = STATUS_INVALID_STATE;
    } else {
      srtParams.LogTarget = givenParams.logger;
      srtParams.logger = givenParams.logger;
      srtParams.interruptCB = givenParams.interruptCB;
      SharedPointer<kovisrt::Reader> srtReader(new kovisrt::Reader());
      status = srtReader->Open(srtParams);
      if (status != STATUS_SUCCESS) {
        details = Quoted("Error Opening SRT URL '", parsed, params.url);
      } else {
        ZVMAF_ASSERT(srtReader.HasObject());
        result.srtReader = srtReader;
        result.newReader = srtReader;
      }
    }
  } else if (String::CaseIsEqual(scheme, "rist")) {
    SharedPointer<librist::Reader> ristReader(new librist::Reader());
    status = ristReader->Open(Reader::OpenParams(params));
    if (status != STATUS_SUCCESS) {
      details = Quoted("Error Opening URL '", parsed, params.url);
    } else {
      ZVMAF_ASSERT(ristReader.HasObject());
      result.ristReader = ristReader;
      result.newReader = ristReader;
    }
  } else if (String::CaseIsEqual(scheme, "qvtp")) {
    koviqvtp::Reader::OpenParams qvtpParams(params);
    SharedPointer<koviqvtp::Reader> qvtpReader(new koviqvtp::Reader());
    status = qvtpReader->Open(qvtpParams);
    if (status != STATUS_SUCCESS) {
      details = Quoted("Error Opening QVTP URL '", parsed, params.url);
    } else {
      ZVMAF_ASSERT(qvtpReader.HasObject());
      result.qvtpReader = qvtpReader;
      result.newReader = qvtpReader;
    }
  } else {
    details = Quoted("Error Locating Reader for URL '", parsed, params.url);
    status = STATUS_NOT_FOUND;
  }
  result.details = details;
  return status;
}

// ---- wrapping and buffers --------------------------------------------------------------------

Status Reader::Factory::Create(OpenResult& result, const SharedPointer<Reader>& reader) {
  // `reader` may be result.newReader itself: take it before the reset lets it go.
  const SharedPointer<Reader> kept = reader;
  result = OpenResult();
  result.newReader = kept;
  if (!kept.HasObject()) {
    result.details = "Error Reader is not defined.";
    return STATUS_INVALID_PARAMETERS;
  }
  return STATUS_SUCCESS;
}

Status Reader::Factory::Create(OpenResult& result, const CBufferReader::OpenParams& params) {
  result = OpenResult();
  SharedPointer<CBufferReader> cBufferReader;
  if (!CBufferReader::Create(cBufferReader, params)) {
    result.details = "Error Creating CBufferReader.";
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT(cBufferReader.HasObject());
  result.cBufferReader = cBufferReader;
  result.newReader = cBufferReader;
  return STATUS_SUCCESS;
}

// ---- SRT from settings -----------------------------------------------------------------------

Status Reader::Factory::ApplySRTParams(kovisrt::Reader::OpenParams& out,
                                       const OpenParamsWithSRTParams& params, std::string& details) {
  details.clear();
  static_cast<kovisrt::io::BaseOpenParams&>(out) = static_cast<const kovisrt::io::BaseOpenParams&>(params);
  static_cast<Reader::OpenParams&>(out) = static_cast<const Reader::OpenParams&>(params);
  if (String::CaseStartsWith(params.mode, "listen")) {
    out.ConnectionMode = kovisrt::io::LISTENER;
  } else if (String::CaseStartsWith(params.mode, "call")) {
    out.ConnectionMode = kovisrt::io::CALLER;
  } else if (String::CaseStartsWith(params.mode, "rend")) {
    out.ConnectionMode = kovisrt::io::RENDEZVOUS;
  } else {
    details = "Unknown SRT Connection Mode '" + params.mode + "'.";
    return STATUS_INVALID_STATE;
  }
  if (!params.host.empty()) {
    if (out.ConnectionMode == kovisrt::io::LISTENER) {
      out.LocalAddress = params.host;
    } else {
      out.RemoteHost = params.host;
    }
  }
  if (params.localPort > 0) out.LocalPort = static_cast<uint16_t>(params.localPort);
  if (params.remotePort > 0) out.RemotePort = static_cast<uint16_t>(params.remotePort);
  if (!params.passphrase.empty()) out.Passphrase = params.passphrase;
  if (params.latency > 0) out.Latency = params.latency;
  if (!params.interface.empty()) out.Interface = params.interface;
  if (!params.keyLength.empty()) {
    if (String::CaseEndsWith(params.keyLength, "128")) {
      out.KeyLength = 16;
    } else if (String::CaseEndsWith(params.keyLength, "192")) {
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
  Status status = ApplySRTParams(srtParams, params, details);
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
