// The SRT reader as far as it goes: never open.
#include "zvmaf/kovisrt/zvmaf_kovisrt_reader.h"

namespace zvmaf {
namespace kovisrt {

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  io::BaseOpenParams::ConstructorInit();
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
// Not offered by a live SRT input, open or not.
Status Reader::Pause() { return STATUS_UNIMPLEMENTED; }
Status Reader::UnPause() { return STATUS_UNIMPLEMENTED; }
int64_t Reader::Read(void*, size_t) { return -1; }
const Reader::OutputHandle* Reader::Read() { return nullptr; }

Status Reader::ReadNonBlocking(const OutputHandle** outputHandle) {
  ZVMAF_ASSERT(outputHandle != NULL);
  *outputHandle = nullptr;
  return STATUS_UNOPENED;
}

Status Reader::GetStatus() { return STATUS_UNOPENED; }
int64_t Reader::Seek(int64_t, int) { return -1; }
Status Reader::Close() { return STATUS_UNOPENED; }

}  // namespace kovisrt
}  // namespace zvmaf
