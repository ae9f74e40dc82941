// The reader factory's rist:// scheme.
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"

namespace zvmaf {
namespace librist {
namespace {

Status CreateFromURL(::zvmaf::Reader::Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  SharedPointer<Reader> reader(new Reader());
  const Status status = reader->Open(params);
  if (status != STATUS_SUCCESS) {
    details = ::zvmaf::Reader::Factory::QuotedURL("Error Opening URL '", parsed, params.url);
    return status;
  }
  result.ristReader = reader;
  result.newReader = reader;
  return STATUS_SUCCESS;
}

// Registered at load, so the engine library opens rist:// as soon as it is loaded.
const struct RegisterAtLoad {
  RegisterAtLoad() { RegisterReaders(); }
} registerAtLoad;

}  // namespace

void RegisterReaders() { ::zvmaf::Reader::Factory::RegisterSchemeCreator("rist", &CreateFromURL); }

}  // namespace librist
}  // namespace zvmaf
