// The Pro-MPEG reader as far as it goes: never open.
#include "zvmaf/prompeg/zvmaf_prompeg_reader.h"

#include "common/zvmaf_uri.pb.h"
#include "zvmaf/common/zvmaf_string.h"

namespace zvmaf {
namespace prompeg {

Reader::OpenParams::OpenParams(const ::zvmaf::Reader::OpenParams& params)
    : ::zvmaf::Reader::OpenParams(params) {
  ConstructorInit();
}

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  ::zvmaf::Reader::OpenParams::ConstructorInit();
}

bool Reader::OpenParams::ParseURL(const ::zvmaf::proto::ParsedURI& uri) {
  ConstructorInit();
  if (!String::CaseIsEqual(uri.scheme(), "rtp")) {
    ZVMAF_ERROR_PRINTF("ZVMAF:ProMPEG:Reader: Invalid RTP URL Scheme '%s'.\n", uri.scheme().c_str());
    return false;
  }
  if (uri.port_number() < 1 || uri.port_number() > 65535) {
    ZVMAF_ERROR_PRINTF("ZVMAF:ProMPEG:Reader: Invalid RTP URL Port.\n");
    return false;
  }
  bindHost = uri.host();
  port = uri.port_number();
  return true;
}
Reader::Reader() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

Status Reader::Open(const OpenParams& params) {
  params.ConstructorInit();
  return STATUS_UNIMPLEMENTED;
}

Status Reader::Start() { return STATUS_UNOPENED; }
Status Reader::Pause() { return STATUS_UNOPENED; }
Status Reader::UnPause() { return STATUS_UNOPENED; }
int64_t Reader::Read(void*, size_t) { return -1; }
const Reader::OutputHandle* Reader::Read() { return nullptr; }

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  if (outputHandle != nullptr) *outputHandle = nullptr;
  return STATUS_UNOPENED;
}

Status Reader::GetStatus() { return STATUS_UNOPENED; }
int64_t Reader::Seek(int64_t, int) { return -1; }
Status Reader::Close() { return STATUS_UNOPENED; }

}  // namespace prompeg
}  // namespace zvmaf
