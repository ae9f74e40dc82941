// The video processor interface's record.
#include "zvmaf/media/zvmaf_media_video_processor.h"

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace media {

VideoProcessor::~VideoProcessor() = default;

VideoProcessor::InitParams::~InitParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void VideoProcessor::InitParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

}  // namespace media
}  // namespace zvmaf
