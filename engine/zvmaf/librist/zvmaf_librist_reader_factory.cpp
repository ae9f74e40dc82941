// The reader factory's rist:// scheme.
#include "zvmaf/librist/zvmaf_librist_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/librist/zvmaf_librist_reader.h"

namespace zvmaf {
namespace librist {
namespace {

using Factory = ::zvmaf::Reader::Factory;

// Leaves opening and error text to the factory's shared OpenInto, naming this transport's Reader
// as the type to make.
Status CreateFromURL(Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const proto::ParsedURI& parsed, std::string& details) {
  return Factory::OpenInto<Reader>(result, params, "Error Opening URL '", parsed, params.url,
                           details);
}

}  // namespace

void RegisterReaders() { Factory::RegisterSchemeCreator("rist", &CreateFromURL); }

}  // namespace librist
}  // namespace zvmaf
