// The demultiplexer interface's integrity checks.
#include "zvmaf/media/zvmaf_media_demuxer.h"

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace media {

DeMuxer::~DeMuxer() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void DeMuxer::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void DeMuxer::OpenParams::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

DeMuxer::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Clearing the magic lets the integrity check catch a record that is used or destroyed again
  // after this point.
  magic_ = 0;
}

}  // namespace media
}  // namespace zvmaf
