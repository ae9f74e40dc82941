// The reader factory: a URL's scheme to its reader kind, opened; wrapped readers; circular
// buffers; the transports' schemes and settings forms.
#include "zvmaf/io/zvmaf_reader_factory.h"

#include <mutex>
#include <utility>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/io/zvmaf_cbuffer_reader.h"
#include "zvmaf/io/zvmaf_fileio_reader.h"
#include "zvmaf/io/zvmaf_socketio_reader.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace zvmaf {
namespace {

// The transports' schemes and settings forms, each by its name. The libraries and programs
// that link a transport register it as they set up, perhaps while another thread already
// opens a reader: a lock keeps the two apart.
template <class Creator>
class CreatorTable {
 public:
  void Register(const char* name, Creator creator) {
    ZVMAF_ASSERT(name != nullptr && *name != '\0' && creator != nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [known, existing] : creators_) {
      if (String::CaseIsEqual(known, name)) {
        existing = creator;
        return;
      }
    }
    creators_.emplace_back(name, creator);
  }

  Creator Find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [known, creator] : creators_) {
      if (String::CaseIsEqual(known, name)) return creator;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Creator>> creators_;
};

// Built on first use, whenever the first registration comes.
CreatorTable<Reader::Factory::SchemeCreator>& Schemes() {
  static CreatorTable<Reader::Factory::SchemeCreator> table;
  return table;
}

CreatorTable<Reader::Factory::SettingsCreator>& SettingsForms() {
  static CreatorTable<Reader::Factory::SettingsCreator> table;
  return table;
}

}  // namespace

std::string Reader::Factory::QuotedURL(const char* text, const proto::ParsedURI& parsed, const std::string& url) {
  const std::string& recorded = parsed.uri().empty() ? url : parsed.uri();
  return std::string(text) + URI::MaskSecrets(recorded) + "'.";
}

void Reader::Factory::RegisterSchemeCreator(const char* scheme, SchemeCreator creator) {
  Schemes().Register(scheme, creator);
}

void Reader::Factory::RegisterSettingsCreator(const char* form, SettingsCreator creator) {
  SettingsForms().Register(form, creator);
}

// ---- records ---------------------------------------------------------------------------------

Reader::Factory::OpenResult::~OpenResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
  details.clear();
  newReader.reset();
}

void Reader::Factory::OpenResult::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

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
    details = QuotedURL("Error Parsing URL '", parsed, params.url);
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
      details = QuotedURL("Error Opening URL '", parsed, params.url);
    } else {
      ZVMAF_ASSERT(fioReader.HasObject());
      result.newReader = fioReader;
    }
  } else if (String::CaseIsEqual(scheme, "udp") || String::CaseIsEqual(scheme, "tcp")) {
    status = OpenInto<SocketIO::Reader>(result, params, "Error Opening URL '", parsed, params.url, details);
  } else if (const SchemeCreator creator = Schemes().Find(scheme)) {
    status = creator(result, params, parsed, details);
    if (status != STATUS_SUCCESS) result = OpenResult();
  } else {
    details = QuotedURL("Error Locating Reader for URL '", parsed, params.url);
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
  result.newReader = cBufferReader;
  return STATUS_SUCCESS;
}

// ---- by settings -----------------------------------------------------------------------------

Status Reader::Factory::Create(OpenResult& result, const OpenParamsWithSettings& params) {
  result = OpenResult();
  const SettingsCreator creator = SettingsForms().Find(params.form);
  if (creator == nullptr) {
    result.details = "Error Locating Reader for Settings Form '" + params.form + "'.";
    return STATUS_NOT_FOUND;
  }
  std::string details;
  const Status status = creator(result, params, details);
  if (status != STATUS_SUCCESS) result = OpenResult();
  result.details = details;
  return status;
}

}  // namespace zvmaf
