// The reader factory: a URL's scheme to its reader kind, opened; wrapped readers; circular
// buffers; the table of the transports' schemes.
#include "zvmaf/common/zvmaf_reader_factory.h"

#include <mutex>
#include <utility>
#include <vector>

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_cbuffer_reader.h"
#include "zvmaf/common/zvmaf_fileio_reader.h"
#include "zvmaf/common/zvmaf_socketio_reader.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_uri.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace zvmaf {
namespace {

// The transports' schemes. Registration runs at load, before any reader is opened, but a
// lock keeps a late registration safe beside a Create on another thread.
struct SchemeTable {
  // Guards `creators`, both for lookups and for registrations.
  std::mutex mutex;
  // Names are unique apart from letter case, because registration replaces a match instead of
  // adding a second entry.
  std::vector<std::pair<std::string, Reader::Factory::SchemeCreator>> creators;
};

SchemeTable& Schemes() {
  static SchemeTable table;  // Built on first use: registrations run during static start-up.
  return table;
}

// Returns the function pointer by value, so the lock is released before the creator runs and a
// slow open does not hold up other threads. Null means that no transport has registered the
// scheme.
Reader::Factory::SchemeCreator FindSchemeCreator(const std::string& scheme) {
  SchemeTable& table = Schemes();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (const auto& [name, creator] : table.creators) {
    if (String::CaseIsEqual(name, scheme)) return creator;
  }
  return nullptr;
}

}  // namespace

// `text` must bring the opening quote: "Error Opening URL '" gives "Error Opening URL '<masked
// URL>'.". Masking is applied after choosing between the recorded and the given URL, so the
// fallback is masked too.
std::string Reader::Factory::QuotedURL(const char* text, const proto::ParsedURI& parsed, const std::string& url) {
  const std::string& recorded = parsed.uri().empty() ? url : parsed.uri();
  return std::string(text) + URI::MaskSecrets(recorded) + "'.";
}

void Reader::Factory::RegisterSchemeCreator(const char* scheme, SchemeCreator creator) {
  ZVMAF_ASSERT(scheme != nullptr && *scheme != '\0' && creator != nullptr);
  SchemeTable& table = Schemes();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto& [name, existing] : table.creators) {
    if (String::CaseIsEqual(name, scheme)) {
      // Only the creator changes; the entry keeps the spelling it was first registered with.
      existing = creator;
      return;
    }
  }
  table.creators.emplace_back(scheme, creator);
}

// ---- records ---------------------------------------------------------------------------------

Reader::Factory::OpenResult::~OpenResult() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the tag makes a later check on this destroyed object see 0 instead of MAGIC.
  magic_ = 0;
  // The typed pointers go first and newReader last, the reverse of their declaration, so the
  // record's final reference to its reader is dropped through the abstract interface.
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

// The member initialiser has already set `magic_` when a constructor body calls this, so it only
// checks.
void Reader::Factory::OpenResult::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- by URL ----------------------------------------------------------------------------------

Status Reader::Factory::Create(OpenResult& result, const Reader::OpenParams& givenParams) {
  // Copied before `result` is reset, since the reset may release an old reader on which the
  // caller's parameters depend.
  const Reader::OpenParams params(givenParams);
  result = OpenResult();
  std::string details;
  Status status = STATUS_SUCCESS;
  proto::ParsedURI parsed;

  // Returns before anything is parsed, so it has to store its own details instead of reaching the
  // common ending.
  if (params.url.empty()) {
    details = "Error Parsing Empty URL '" + params.url + "'." + " " + parsed.ShortDebugString();
    result.details = details;
    return STATUS_INVALID_PARAMETERS;
  }
  URI::Parse(&parsed, params.url);
  const std::string& scheme = parsed.scheme();
  // A URL without a scheme is taken as a plain file path.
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
      // The result is filled only once the file reader is open, with the same reader in the typed
      // slot and the abstract one.
      result.fioReader = fioReader;
      result.newReader = fioReader;
    }
  } else if (String::CaseIsEqual(scheme, "udp") || String::CaseIsEqual(scheme, "tcp")) {
    // Both schemes share one reader class, which gets the full URL in `params` to tell them apart.
    // The member pointer tells OpenInto which typed slot to fill.
    status = OpenInto(result, &OpenResult::socketIOReader, params, "Error Opening URL '", parsed, params.url, details);
  } else if (const SchemeCreator creator = FindSchemeCreator(scheme)) {
    // The table is consulted after the built-in schemes, so a creator registered for "file", "udp"
    // or "tcp" is not reached from here.
    status = creator(result, params, parsed, details);
    // Drops anything a failed creator left in the result. Its explanation survives because
    // `details` is a local string.
    if (status != STATUS_SUCCESS) result = OpenResult();
  } else {
    details = QuotedURL("Error Locating Reader for URL '", parsed, params.url);
    status = STATUS_NOT_FOUND;
  }
  // Stored last, as the reset after a failed creator would otherwise wipe it.
  result.details = details;
  return status;
}

// ---- wrapping and buffers --------------------------------------------------------------------

Status Reader::Factory::Create(OpenResult& result, const SharedPointer<Reader>& reader) {
  // `reader` may be result.newReader itself: take it before the reset lets it go.
  const SharedPointer<Reader> kept = reader;
  result = OpenResult();
  // Only newReader is set; the concrete class of a wrapped reader is not known here, so the typed
  // slots stay empty.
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
  // This creation reports only true or false, so each failure becomes the same status and text.
  if (!CBufferReader::Create(cBufferReader, params)) {
    result.details = "Error Creating CBufferReader.";
    return STATUS_ERROR;
  }
  ZVMAF_ASSERT(cBufferReader.HasObject());
  result.cBufferReader = cBufferReader;
  result.newReader = cBufferReader;
  return STATUS_SUCCESS;
}

}  // namespace zvmaf
