// The memory of one video decoder's pictures: each picture in one block, its planes one after
// another at the strides and with the rows the codec asks for, so that a picture can leave the
// decoder as that single buffer, its planes found by offset and stride, instead of as a packed
// copy. Blocks of one size come from a pool and go back to it with their last reference (the
// codec's, or that of a sample sharing the picture), so a stream needs no fresh memory once
// running; a block may outlive its decoder.
//
// Installed as the codec context's get_buffer2. Hardware surfaces, palette and bitstream
// formats, and codecs that cannot decode into memory given to them keep FFmpeg's own
// allocation. Thread safe, as a codec with threads of its own needs.
//
// Private to the decoder unit.
#pragma once

#include <cstddef>
#include <mutex>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_libav.h"

namespace zvmaf {
namespace FFMPEG {

class PictureBlocks {
 public:
  PictureBlocks() = default;
  ~PictureBlocks();
  PictureBlocks(const PictureBlocks&) = delete;
  PictureBlocks& operator=(const PictureBlocks&) = delete;

  // get_buffer2 for `context`: `frame` (format and size set) gets its planes; 0 or an AVERROR.
  int Get(AVCodecContext* context, AVFrame* frame, int flags);

  // Where the planes of a picture go within its block, from its first plane on.
  struct Layout {
    int linesizes[4] = {};
    size_t offsets[4] = {};
    size_t size = 0;  // the block, with room to align its start
  };
  // The layout of a picture of `format`, `width` x `height` for `context`; false for a format
  // or size FFmpeg cannot lay out.
  static bool LayOut(AVCodecContext* context, enum AVPixelFormat format, int width, int height, Layout& out);

 private:
  AVBufferRef* Take(size_t size);

  std::mutex mutex_;
  AVBufferPool* pool_ = nullptr;
  size_t poolBlockSize_ = 0;
};

}  // namespace FFMPEG
}  // namespace zvmaf
