// Frames shared between a filter graph's sink and its stage's output queue: a handle that
// owns one FFmpeg frame and frees it with its last reference.
#pragma once

#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"

namespace zvmaf {
namespace FFMPEG {

// Replaces what `frame` held with a newly allocated frame; false (and empty) when FFmpeg
// cannot allocate one.
inline bool AllocSharedFrame(SharedPointer<AVFrame>& frame) {
  frame.reset();
  AVFrame* allocated = ffmpeg.av_frame_alloc();
  if (allocated == nullptr) return false;
  frame = SharedPointer<AVFrame>(allocated, [](AVFrame* owned) { ffmpeg.av_frame_free(&owned); });
  return frame.HasObject();
}

}  // namespace FFMPEG
}  // namespace zvmaf
