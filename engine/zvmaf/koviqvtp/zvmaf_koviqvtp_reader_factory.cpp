// The reader factory's qvtp:// scheme.
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

Status CreateFromURL(::zvmaf::Reader::Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  const Reader::OpenParams qvtpParams(params);
  SharedPointer<Reader> reader(new Reader());
  const Status status = reader->Open(qvtpParams);
  if (status != STATUS_SUCCESS) {
    details = ::zvmaf::Reader::Factory::QuotedURL("Error Opening QVTP URL '", parsed, params.url);
    return status;
  }
  result.qvtpReader = reader;
  result.newReader = reader;
  return STATUS_SUCCESS;
}

// Registered at load, so the engine library opens qvtp:// as soon as it is loaded.
const struct RegisterAtLoad {
  RegisterAtLoad() { RegisterReaders(); }
} registerAtLoad;

}  // namespace

void RegisterReaders() { ::zvmaf::Reader::Factory::RegisterSchemeCreator("qvtp", &CreateFromURL); }

}  // namespace koviqvtp
}  // namespace zvmaf
