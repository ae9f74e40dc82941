// The reader factory's rtp:// scheme.
#include "zvmaf/prompeg/zvmaf_prompeg_reader_factory.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_reader_factory.h"
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

namespace zvmaf {
namespace prompeg {
namespace {

Status CreateFromURL(::zvmaf::Reader::Factory::OpenResult& result, const ::zvmaf::Reader::OpenParams& params,
                     const ::zvmaf::proto::ParsedURI& parsed, std::string& details) {
  Reader::OpenParams prompegParams(params);
  prompegParams.ConstructorInit();
  if (!prompegParams.ParseURL(params.url)) {
    details = ::zvmaf::Reader::Factory::QuotedURL("Error Opening RTP URL '", parsed, params.url);
    return STATUS_INVALID_STATE;
  }
  SharedPointer<Reader> reader(new Reader());
  const Status status = reader->Open(prompegParams);
  if (status != STATUS_SUCCESS) {
    details = ::zvmaf::Reader::Factory::QuotedURL("Error Opening RTP URL '", parsed, params.url);
    return status;
  }
  result.prompegReader = reader;
  result.newReader = reader;
  return STATUS_SUCCESS;
}

// Registered at load, so the engine library opens rtp:// as soon as it is loaded.
const struct RegisterAtLoad {
  RegisterAtLoad() { RegisterReaders(); }
} registerAtLoad;

}  // namespace

void RegisterReaders() { ::zvmaf::Reader::Factory::RegisterSchemeCreator("rtp", &CreateFromURL); }

}  // namespace prompeg
}  // namespace zvmaf
