// The reader factory's qvtp:// scheme.
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

namespace zvmaf {
namespace koviqvtp {
namespace {

using Factory = ::zvmaf::Reader::Factory;

// Converts the factory's general parameters into this transport's OpenParams, the type Reader's
// Open takes, and leaves the opening and the failure text to OpenInto.
Status CreateFromURL(Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  return Factory::OpenInto<Reader>(result, Reader::OpenParams(params),
                           "Error Opening QVTP URL '", parsed, params.url, details);
}

}  // namespace

// CreateFromURL is local to the unnamed namespace, so the factory reaches it through this pointer.
void RegisterReaders() { Factory::RegisterSchemeCreator("qvtp", &CreateFromURL); }

}  // namespace koviqvtp
}  // namespace zvmaf
