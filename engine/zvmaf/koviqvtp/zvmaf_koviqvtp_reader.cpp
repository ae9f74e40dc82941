// The qvtp reader as far as it goes: never open.
#include "zvmaf/koviqvtp/zvmaf_koviqvtp_reader.h"

namespace zvmaf {
namespace koviqvtp {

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

}  // namespace koviqvtp
}  // namespace zvmaf
