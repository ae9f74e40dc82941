// The reader factory's rtp:// scheme.
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/io/zvmaf_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

namespace zvmaf {
namespace prompeg {
namespace {

using Factory = ::zvmaf::Reader::Factory;

constexpr char kFailureText[] = "Error Opening RTP URL '";

Status CreateFromURL(Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const ::zvmaf::proto::ParsedURI& parsed, std::string& details) {
  Reader::OpenParams prompegParams(params);
  // The generic parameters were copied in the line above; the receiver's fields still stand at
  // their defaults until ParseURL fills them.
  prompegParams.ConstructorInit();
  // A URL that does not parse ends here with STATUS_INVALID_STATE and the quoted URL in `details`,
  // before any reader is created.
  if (!prompegParams.ParseURL(params.url)) {
    details = Factory::QuotedURL(kFailureText, parsed, params.url);
    return STATUS_INVALID_STATE;
  }
  return Factory::OpenInto<Reader>(result, prompegParams, kFailureText, parsed, params.url,
                           details);
}

}  // namespace

// Binds the scheme name to CreateFromURL.
void RegisterReaders() { Factory::RegisterSchemeCreator("rtp", &CreateFromURL); }

}  // namespace prompeg
}  // namespace zvmaf
