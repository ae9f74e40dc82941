// The picture an item shows, made from a producer's frame: converted to the form the scene
// graph draws and stretched or shrunk to the item's own pixel size in one go, with libyuv. At
// the frame's own size only the conversion runs, so the pixels are exactly the frame's.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

#include "glint/glint_texture_registrar.h"

namespace glint {
namespace detail {

// The form the picture is made in: the raster paint engine's own 32-bit pixels (B, G, R, A in
// memory here), or RGBA for the GPU backends.
enum class PictureForm { kRaster, kRgba };

// The image format a picture of `pixels` gets: opaque for YUV frames, premultiplied for RGBA.
QImage::Format PictureFormat(PixelFormat pixels, PictureForm form);

class PictureMaker {
 public:
  // `size` pixels of the frame in `pixels`, filtered bilinearly when `smooth`, else sampled at
  // the nearest pixel. `reuse` is written into when it has that size and format and nothing
  // else holds it, so a stream of frames needs no fresh memory. A null image when the frame
  // has no pixels, or either size is empty or above 16384.
  QImage Make(const PixelBuffer& pixels, const QSize& size, bool smooth, PictureForm form, QImage reuse = QImage());

 private:
  std::vector<uint8_t> scratch_;  // the planes at the target size, or its RGBA before the swap
};

}  // namespace detail
}  // namespace glint
